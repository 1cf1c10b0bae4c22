// A page of the service as the query needs to know it: the text, and
// whether the service answered with it at all, with a success, and whole.
#pragma once

#include <functional>

#include "service/fetch_settings.h"
#include "text/text.h"

namespace vokari {

struct PageAnswer {
    Text page;
    bool answered = false;  // a response head came
    int statusCode = 0;
    Text statusText;        // "404 Not Found": the status line from its tenth byte
    bool whole = false;     // nothing cut off by the connection or by a zero byte
    bool cut = false;       // the connection broke off in the body
    bool had() const { return answered && statusCode >= 200 && statusCode <= 299; }
};

// fetchText of `address` with every option of its own left out, and what
// its outputs tell of the answer.
PageAnswer fetchPage(const Text& address);

// The same through the settings' proxy, asked again by their retry policy
// when no answer came, the body was cut, or the status says "not now".
// `stopRequested` ends a pause between tries at once (the fetch itself
// ends by this thread's network-wait hook); the last answer is returned.
PageAnswer fetchPage(const Text& address, const FetchSettings& settings,
                     const std::function<bool()>& stopRequested = {});

}  // namespace vokari
