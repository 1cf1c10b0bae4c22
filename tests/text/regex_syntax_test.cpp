// The pattern dialect on its own: what reaches PCRE2 for each construct the
// two languages read differently, and the group count behind \N.
#include "text/regex_syntax.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

namespace vokari {
namespace {

// One row of the group-count table: a UTF-16 pattern and the number of capture groups it should be
// found to hold.
struct GroupCase {
    VOKARI_PRINT_CASE_BY_NAME(GroupCase)
    const char* name;
    std::u16string_view pattern;
    int groups;
};

class CaptureGroupCount : public testing::TestWithParam<GroupCase> {};

TEST_P(CaptureGroupCount, CountsAsPcre2Numbers) {
    // By the table, escaped parentheses, parentheses inside a class, look-arounds, "(?:" and
    // "(*VERB)" openers count for nothing. Named groups in all three spellings count, and so does
    // a "(" left open at the end. For example, "(?<n>a)(?P<m>b)(?'o'c)" gives 3.
    EXPECT_EQ(countCaptureGroups(GetParam().pattern), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureGroupCount,
    testing::Values(GroupCase{"None", u"abc", 0}, GroupCase{"Plain", u"(a)(b(c))", 3},
                    GroupCase{"NonCapturing", u"(?:a)(?=b)(?!c)(?<=d)(?<!e)", 0},
                    GroupCase{"Named", u"(?<n>a)(?P<m>b)(?'o'c)", 3}, GroupCase{"EscapedParen", u"\\(a\\)", 0},
                    GroupCase{"ParenInClass", u"[(]([^)])", 1}, GroupCase{"Verb", u"(*UTF)(a)", 1},
                    GroupCase{"TrailingParen", u"a(", 1}),
    testing_support::caseName);

// One row of the rewrite table: the input pattern, whether multiline anchors are asked for, and
// the exact text expected to reach PCRE2.
struct SyntaxCase {
    VOKARI_PRINT_CASE_BY_NAME(SyntaxCase)
    const char* name;
    std::u16string_view pattern;
    // When true, "^" and "$" also match beside a carriage return, so "^a$" becomes
    // "(?:^|(?<=\r))a(?:$|(?=\r))". When false, the anchors are left as written.
    bool multiline;
    std::u16string_view pcre2;
};

class EngineSyntaxTest : public testing::TestWithParam<SyntaxCase> {};

TEST_P(EngineSyntaxTest, RewritesWhereTheDialectsDiffer) {
    const SyntaxCase& c = GetParam();
    EXPECT_EQ(engineSyntax(c.pattern, c.multiline), c.pcre2);
}

// An octal escape takes digits only while the value fits one byte: "\400" reads "\40" (0x20) and
// then a plain "0".
INSTANTIATE_TEST_SUITE_P(
    Table, EngineSyntaxTest,
    testing::Values(
        SyntaxCase{"Unchanged", u"a+b*[a-z]\\d\\w", false, u"a+b*[a-z]\\d\\w"},
        // Unknown letter escapes are the letter; PCRE2 gives \h, \R, \Q meanings.
        SyntaxCase{"UnknownLetterEscape", u"\\h\\R\\Q\\e", false, u"hRQe"},
        SyntaxCase{"VerticalTab", u"\\v", false, u"\\x0B"},
        SyntaxCase{"ControlWithoutLetter", u"\\c1", false, u"\\\\c1"},
        SyntaxCase{"ControlLetter", u"\\cA", false, u"\\cA"},
        SyntaxCase{"BackReference", u"(a)\\1", false, u"(a)\\g{1}"},
        // Without that many groups, \N is an octal code, \8 and \9 plain digits.
        SyntaxCase{"OctalWithoutGroup", u"\\101", false, u"\\u0041"},
        SyntaxCase{"OctalStopsAtOneByte", u"\\400", false, u"\\u00200"},
        SyntaxCase{"EightIsADigit", u"\\8", false, u"8"},
        SyntaxCase{"OctalInClass", u"(a)[\\1]", false, u"(a)[\\u0001]"},
        SyntaxCase{"BracketInClass", u"[[:alpha:]]", false, u"[\\[:alpha:]]"},
        SyntaxCase{"NegatedClassKeepsCaret", u"[^[]", false, u"[^\\[]"},
        SyntaxCase{"MultilineTakesCarriageReturn", u"^a$", true, u"(?:^|(?<=\r))a(?:$|(?=\r))"},
        SyntaxCase{"SingleLineAnchorsStay", u"^a$", false, u"^a$"}),
    testing_support::caseName);

}  // namespace
}  // namespace vokari
