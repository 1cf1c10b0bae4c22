// The one HTTP exchange the three fetchers share, over libcurl. Each fetcher
// describes its request as a TransferRequest; the outcome comes back as a
// value naming the step that failed, never as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vokari {

// The step at which an exchange stopped. The fetchers turn these into their
// own failure rules (fetchText into its numbered messages).
enum class TransferFailure {
    None,            // a complete response
    BadAddress,      // refused before anything was sent
    Connect,         // resolve, connect, proxy, TLS handshake or sending the request
    NoResponseHead,  // no complete response head: silence, early close, a failed redirect
    BodyRead,        // the head arrived, the body did not arrive whole (or its sink refused it)
    Stopped,         // the network-wait hook asked to stop
};

struct Credentials {
    std::string user;
    std::string password;
    bool empty() const { return user.empty() && password.empty(); }
};

// Which addresses the proxy serves: every one, or plain http ones only (an
// https hop then goes direct).
enum class ProxyScope { AllSchemes, HttpOnly };

// What a sink learns of the final response before the first byte of its body.
struct ResponseStart {
    long status = 0;
    std::optional<std::uint64_t> declaredLength;  // Content-Length, when the server gave one
    std::string_view head;                        // the final head, as TransferResult::headerBlock
};

// Takes the body of the final response piece by piece instead of the
// result's `body`. Either call may refuse; the exchange then ends at once as
// a failed read. No exception may leave either call.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool begin(const ResponseStart& start) = 0;
    virtual bool write(std::string_view piece) = 0;
};

struct TransferRequest {
    std::string address;                   // as the caller wrote it
    std::string method = "GET";
    bool sendBody = false;                 // sends `body` (even an empty one) with a Content-Length
    Bytes body;
    std::vector<std::string> headerLines;  // "Name: value", sent in this order after Host
    std::string userAgent;                 // empty: none, unless a header line brings one
    bool followRedirects = true;
    std::string proxy;                     // host:port; empty is a direct connection
    ProxyScope proxyScope = ProxyScope::AllSchemes;
    Credentials server;                    // basic scheme, sent with the first request and to its origin only
    Credentials proxyLogin;                // basic scheme
    long connectTimeoutMs = 30000;         // resolve, connect and TLS handshake together
    long stallTimeoutMs = 30000;           // longest wait without a byte of the response or the request moving
    // A longer body ends the exchange as a failed read. A sink keeps a bound
    // of its own instead, so it can tell "too large" apart from a broken read.
    std::size_t maxBodyBytes = 64u << 20;
    BodySink* sink = nullptr;              // null: the body is collected into the result
};

struct TransferResult {
    TransferFailure failure = TransferFailure::None;
    // The final response's head as it arrived: the status line and the header
    // lines, each ending CR LF, then the empty line. Empty when none arrived.
    std::string headerBlock;
    long statusCode = 0;
    Bytes body;                   // as much of the body as arrived (nothing when a sink took it)
    std::uint64_t bodyBytes = 0;  // how many body bytes arrived, wherever they went
};

// Redirects followed at most, for every fetcher.
inline constexpr long kMaxRedirects = 10;

// Certificates are always checked; redirects (301, 302, 303, 307 and 308
// with a Location) are followed here hop by hop, each hop a fresh exchange
// under the same time-out rules, never from https to http.
TransferResult performTransfer(const TransferRequest& request);

// A broken connection must never end the program by its signal: the window
// program and the command-line program both call this first thing.
void ignoreBrokenPipeSignals();

}  // namespace vokari
