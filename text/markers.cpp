/*
 * Cuts and counts pieces of GBK text by marker strings, with positions as 1-based byte offsets as
 * findText gives them. textBetween returns one field, allTextBetween gathers every field into a
 * list, countOccurrences counts non-overlapping hits and replaceMany chains replaceText calls. The
 * field walk runs the event pump on every pass.
 */
#include "text/escape_rules.h"
#include "text/pending_events.h"
#include "text/text.h"

namespace vokari {

namespace {

// Every "#引号" in a marker becomes a double quote before textBetween searches for it.
Text withQuotes(const Text& marker) { return replaceText(marker, kQuoteMarker, "\"", 1, std::nullopt, true); }

}  // namespace

Text textBetween(const Text& text, const Text& left, const Text& right, int start, bool ignoreCase) {
    const Text leftMarker = withQuotes(left);
    const Text rightMarker = withQuotes(right);
    // l is moved past the left marker so the right marker is looked for only after it; a missing
    // marker gives the empty text.
    int l = findText(text, leftMarker, start, ignoreCase);
    if (l != -1) l += textLength(leftMarker);
    int r = findText(text, rightMarker, l, ignoreCase);
    if (l == -1 || r == -1) return {};
    return textMid(text, l, r - l);
}

int allTextBetween(const Text& text, const Text& left, const Text& right, TextList& list,
                   const AllTextBetweenOptions& options) {
    list.clear();
    // An empty marker is found everywhere, so the walk below would never move
    // on; there is no field to cut with one.
    if (left.empty() || right.empty()) return 0;
    const bool ignoreCase = !options.caseSensitive;
    int pos = options.start;
    while (true) {
        const int l = findText(text, left, pos, ignoreCase);
        if (l == -1) break;
        const int afterLeft = l + textLength(left);
        const int r = findText(text, right, afterLeft, ignoreCase);
        if (r == -1) break;
        pos = afterLeft;
        // pos - 1 turns the 1-based offset into an index: in "[a][b]" with "[" and "]", l is 1,
        // afterLeft 2, r 3 and the piece "a"; the walk resumes at 3 and then finds "b".
        const std::string_view piece =
            trimSpacesView(text.view().substr(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(r - pos)));
        std::string bytes;
        bytes.reserve(options.prefix.size() + piece.size() + options.suffix.size());
        bytes.append(options.prefix.view()).append(piece).append(options.suffix.view());
        Text field(std::move(bytes));
        // A prefix or suffix alone makes a field non-empty; an empty field leaves pos just after
        // its left marker.
        if (!field.empty()) {
            if (options.keepLeft) field = left + field;
            if (options.keepRight) field += right;
            if (options.lengthLimit != 0) {
                // With a limit, only fields shorter than it in bytes are kept.
                if (textLength(field) < options.lengthLimit) list.push_back(std::move(field));
                processPendingEvents();
            } else {
                list.push_back(std::move(field));
            }
            // Resuming at the right marker lets it also serve as the next left marker.
            pos = r;
        }
        // Running the pump on each pass lets the window repaint and take input during a long walk.
        processPendingEvents();
        processPendingEvents();
        processPendingEvents();
    }
    return static_cast<int>(list.size());
}

int countOccurrences(const Text& text, const Text& sub, bool caseSensitive) {
    if (text.empty() || sub.empty()) return 0;
    int count = 0;
    for (int p = findText(text, sub, 1, !caseSensitive); p != -1;
         p = findText(text, sub, p + textLength(sub), !caseSensitive)) {
        ++count;
    }
    return count;
}

Text replaceMany(const Text& text, const std::vector<Replacement>& replacements, const ReplaceManyOptions& options) {
    const int start = options.start == 0 ? 1 : options.start;
    Text result = text;
    for (const Replacement& pair : replacements) {
        // Pairs apply in order, each to the previous result, so a later pair can rewrite an
        // earlier pair's replacement.
        result = replaceText(result, pair.find, pair.replace, start, options.count, options.caseSensitive);
    }
    return result;
}

}  // namespace vokari
