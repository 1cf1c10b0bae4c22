#include "service/page_answer.h"

#include "net/fetch.h"

namespace vokari {

PageAnswer fetchPage(const Text& address) {
    PageAnswer a;
    Text status;
    Text head;
    Bytes body;
    a.page = fetchText(address, {.responseHeaders = &head, .status = &status, .rawBody = &body});
    a.answered = !head.empty();
    if (a.answered) {
        const int lineEnd = findText(head, "\r\n");
        a.statusText = textMid(head, 10, (lineEnd == -1 ? textLength(head) + 1 : lineEnd) - 10);
        a.statusCode = textToInteger(textLeft(a.statusText, 3));
    }
    a.whole = a.answered && !status.str().starts_with("713") && body.find('\0') == Bytes::npos;
    return a;
}

}  // namespace vokari
