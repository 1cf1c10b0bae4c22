#include "text/regex_syntax.h"

#include "text/escape_rules.h"

namespace vokari {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letter escapes the classic engines give a meaning; PCRE2 handles these the
// same way under the regex object's compile options, except \v.
bool isClassicLetterEscape(char16_t c) {
    return std::u16string_view(u"bBdDwWsSfnrtvcxu").find(c) != std::u16string_view::npos;
}

// Whether the "(" at `at` opens a numbered group, as PCRE2 counts them
// (its named groups included, so the numbers agree).
bool opensCapture(std::u16string_view pattern, std::size_t at) {
    const std::u16string_view rest = pattern.substr(at + 1);
    if (rest.empty() || rest[0] == u'*') return rest.empty();  // "(*" starts a verb, no group
    if (rest[0] != u'?') return true;
    if (rest.starts_with(u"?P<") || rest.starts_with(u"?'")) return true;
    return rest.starts_with(u"?<") && rest.size() > 2 && rest[2] != u'=' && rest[2] != u'!';
}

}  // namespace

int countCaptureGroups(std::u16string_view pattern) {
    int groups = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            ++i;
        } else if (inClass) {
            inClass = c != u']';
        } else if (c == u'[') {
            inClass = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') ++i;
        } else if (c == u'(' && opensCapture(pattern, i)) {
            ++groups;
        }
    }
    return groups;
}

namespace {

// Rewrites one pattern into PCRE2's syntax where the two differ. Escapes: the
// classic engines read an unknown letter escape as the letter itself, where
// PCRE2 gives many letters a meaning of its own (\h, \R, \Q, \K, \e ...) or
// rejects them; \v is the vertical tab alone, not a class; "\c" without a
// letter is a backslash and a "c"; \N is a back reference only when the
// pattern has N groups, else an octal character code (\8 and \9 the digits).
// Inside a class "[" is an ordinary character, never a POSIX class. With
// multiline a carriage return ends a line for "^" and "$" as a line feed
// does, though "." still crosses it.
class EngineSyntax {
public:
    EngineSyntax(std::u16string_view pattern, bool multiline)
        : pattern_(pattern), groups_(countCaptureGroups(pattern)), multiline_(multiline) {}

    std::u16string rewrite() {
        out_.reserve(pattern_.size());
        while (at_ < pattern_.size()) {
            const char16_t c = pattern_[at_++];
            if (c == u'\\' && at_ < pattern_.size()) {
                escape();
            } else if (inClass_) {
                if (c == u'[') out_ += u'\\';
                out_ += c;
                inClass_ = c != u']';
            } else if (multiline_ && c == u'^') {
                out_ += u"(?:^|(?<=\r))";
            } else if (multiline_ && c == u'$') {
                out_ += u"(?:$|(?=\r))";
            } else {
                out_ += c;
                if (c == u'[') openClass();
            }
        }
        return std::move(out_);
    }

private:
    void openClass() {
        inClass_ = true;
        if (at_ < pattern_.size() && pattern_[at_] == u'^') out_ += pattern_[at_++];
    }

    void escape() {
        const char16_t next = pattern_[at_];
        if (next != u'0' && isDecimalDigit(next)) return digitEscape();
        ++at_;
        if (next == u'v') {
            out_ += u"\\x0B";
        } else if (next == u'c' && !(at_ < pattern_.size() && isAsciiLetter(pattern_[at_]))) {
            out_ += u"\\\\c";
        } else if (isAsciiLetter(next) && !isClassicLetterEscape(next)) {
            out_ += next;
        } else {
            out_ += u'\\';
            out_ += next;
        }
    }

    void digitEscape() {
        std::size_t end = at_;
        long number = 0;
        while (end < pattern_.size() && isDecimalDigit(pattern_[end])) {
            if (number <= groups_) number = number * 10 + (pattern_[end] - u'0');
            ++end;
        }
        if (!inClass_ && number <= groups_) {
            out_ += u"\\g{" + toUtf16Digits(number) + u"}";
            at_ = end;
        } else {
            octalOrDigit();
        }
    }

    // \1 to \377 in octal, read as far as it stays within one byte.
    void octalOrDigit() {
        if (!isOctalDigit(pattern_[at_])) {
            out_ += pattern_[at_++];
            return;
        }
        const OctalEscape octal = readOctalEscape(pattern_, at_);
        at_ += octal.digits;
        static constexpr char16_t hex[] = u"0123456789ABCDEF";
        out_ += u"\\u00";
        out_ += hex[octal.value >> 4];
        out_ += hex[octal.value & 0xF];
    }

    static std::u16string toUtf16Digits(long number) {
        std::u16string digits;
        for (const char d : std::to_string(number)) digits += static_cast<char16_t>(d);
        return digits;
    }

    std::u16string_view pattern_;
    long groups_;
    bool multiline_;
    std::u16string out_;
    std::size_t at_ = 0;
    bool inClass_ = false;
};

}  // namespace

std::u16string engineSyntax(std::u16string_view pattern, bool multiline) {
    return EngineSyntax(pattern, multiline).rewrite();
}

}  // namespace vokari
