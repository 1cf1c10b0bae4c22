/*
 * Fetches a page and reads from fetchText's outputs whether a head came, its status code and line,
 * and whether the body was cut or holds a zero byte; fetchPage repeats that under the retry
 * policy.
 */
#include "service/page_answer.h"

#include <chrono>

#include "net/fetch.h"
#include "service/fetch_retry.h"

namespace vokari {

namespace {

PageAnswer fetchOnce(const Text& address, const Text& proxy, Text& head) {
    PageAnswer a;
    Text status;
    Bytes body;
    a.page = fetchText(address, {.responseHeaders = &head, .proxy = proxy, .status = &status, .rawBody = &body});
    a.answered = !head.empty();
    if (a.answered) {
        const int lineEnd = findText(head, "\r\n");
        a.statusText = textMid(head, 10, (lineEnd == -1 ? textLength(head) + 1 : lineEnd) - 10);
        a.statusCode = textToInteger(textLeft(a.statusText, 3));
    }
    // Being cut is read from fetchText's status output, not from the head's status code.
    a.cut = a.answered && status.str().starts_with("713");
    a.whole = a.answered && !a.cut && body.find('\0') == Bytes::npos;
    return a;
}

bool worthAnotherTry(const PageAnswer& a) { return !a.answered || a.cut || statusWorthRetrying(a.statusCode); }

}  // namespace

PageAnswer fetchPage(const Text& address) { return fetchPage(address, FetchSettings{}); }

PageAnswer fetchPage(const Text& address, const FetchSettings& settings, const std::function<bool()>& stopRequested) {
    const auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
    // retry counts the request just made, so with retries 2 there are at most three requests, and
    // the pause before the second is pauseBefore's first.
    for (int retry = 1;; ++retry) {
        Text head;
        PageAnswer a = fetchOnce(address, settings.proxy, head);
        if (retry > settings.retry.retries || !worthAnotherTry(a) || stopped()) return a;
        const auto pause = pauseBefore(settings.retry, retry, head.view(), std::chrono::system_clock::now());
        if (!pauseUnlessStopped(pause, stopRequested)) return a;
    }
}

}  // namespace vokari
