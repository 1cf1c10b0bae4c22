#include "net/transfer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "net/curl_exchange.h"
#include "net/address_policy.h"
#include "net/fetch_support.h"
#include "net/network_wait.h"
#include "net/response_head.h"
#include "net/wire_address.h"

namespace vokari {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for socket activity before the network-wait hook runs
// again. The window is promised a turn every 50 ms; the rest of the margin
// covers the work libcurl does between two waits.
constexpr int kWaitSliceMs = 40;
// A response head larger than this, interim heads included, is no response
// we can use.
constexpr std::size_t kMaxHeadBytes = 1u << 20;
// Thirty days: never reached unless the window held a transfer that long.
constexpr long kLibcurlConnectBackstopMs = 30L * 24 * 3600 * 1000;

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- one exchange --------------------------------------------------------------

// One hop of a request: where it goes, with which verb and body.
struct Hop {
    std::string address;  // on the wire
    std::string method;
    bool sendBody = false;
    const Bytes* body = nullptr;
    bool first = true;
};

// Everything the callbacks learn while the exchange runs.
struct ExchangeState {
    const TransferRequest* request = nullptr;
    CURL* easy = nullptr;
    bool isHead = false;
    std::string head;            // the head being received
    std::size_t headBytes = 0;   // all head bytes of this exchange, interim heads included
    long status = 0;
    std::string location;
    bool requestSent = false;    // a connection stands and the request is going out
    bool redirectHeadDone = false;
    bool finalHeadDone = false;  // the head of the response we keep is complete
    bool sinkRefused = false;
    std::string finalHead;
    long finalStatus = 0;
    Bytes body;
    std::uint64_t bodyBytes = 0;
    // Bytes that count as progress for the stall rule: the final head and the
    // body. Interim (1xx) heads do not, so an endless stream of them stalls.
    std::uint64_t progress = 0;
};

std::optional<std::uint64_t> declaredLength(CURL* easy) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

// A body of declared length goes into one buffer of that size: grown by
// doubling, a 50 MB download would be copied again and again and hold up to
// twice its size. The length is the server's word, so it is held to what the
// request accepts, and a refused reservation leaves the buffer to grow.
void reserveDeclaredLength(ExchangeState& s) {
    const auto length = declaredLength(s.easy);
    if (!length || *length == 0) return;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*length, s.request->maxBodyBytes));
    try {
        s.body.reserve(wanted);
    } catch (const std::bad_alloc&) {
    }
}

// The head of the response that is kept: the sink, if any, hears of it now.
bool takeFinalHead(ExchangeState& s) {
    s.finalHead = s.head;
    s.finalStatus = s.status;
    s.finalHeadDone = true;
    if (s.isHead) return true;
    if (!s.request->sink) {
        reserveDeclaredLength(s);
        return true;
    }
    if (s.request->sink->begin({s.status, declaredLength(s.easy), s.finalHead})) return true;
    s.sinkRefused = true;
    return false;
}

// A status line starts a new response: interim (1xx) and followed redirect
// heads are replaced by the one after them, so only the final head stays.
bool takeHeaderLine(ExchangeState& s, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (startsWithFolded(line, "HTTP/")) {
        s.head.clear();
        s.location.clear();
        s.status = statusOfLine(line);
    }
    s.head.append(line).append("\r\n");
    if (auto location = headerLineValue(line, "Location")) s.location = std::move(*location);
    if (!line.empty() || s.status < 200) return true;
    if (s.request->followRedirects && !s.location.empty() && isFollowedRedirect(s.status)) {
        s.redirectHeadDone = true;
        return true;
    }
    return takeFinalHead(s);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<ExchangeState*>(user);
    const std::size_t n = size * count;
    try {
        s.headBytes += n;
        if (s.headBytes > kMaxHeadBytes) return 0;
        if (!takeHeaderLine(s, std::string_view(data, n))) return 0;
        if (s.status >= 200) s.progress += n;
        return n;
    } catch (...) {
        return 0;
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<ExchangeState*>(user);
    const std::size_t n = size * count;
    try {
        s.progress += n;
        // A HEAD answer has no body, a redirect's body belongs to nobody.
        if (s.isHead || s.redirectHeadDone || !s.finalHeadDone) return n;
        if (s.request->sink) {
            if (!s.request->sink->write(std::string_view(data, n))) {
                s.sinkRefused = true;
                return 0;
            }
        } else {
            if (s.bodyBytes + n > s.request->maxBodyBytes) return 0;
            s.body.append(data, n);
        }
        s.bodyBytes += n;
        return n;
    } catch (...) {
        return 0;
    }
}

int onRequestReady(void* user, char*, char*, int, int) noexcept {
    static_cast<ExchangeState*>(user)->requestSent = true;
    return CURL_PREREQFUNC_OK;
}

bool hasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        if (startsWithFolded(line, name) && line.size() > name.size() && line[name.size()] == ':') return true;
    }
    return false;
}

// libcurl reads "Name:" with nothing after it as "drop this header" and sends
// an empty header only when it is written "Name;". Lines without a colon are
// no header at all and are left out, as are lines holding a line break.
std::optional<std::string> curlHeaderLine(const std::string& line) {
    // A line break inside a line would start a header of its own.
    if (holdsLineBreak(line)) return std::nullopt;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
    return line.substr(0, colon) + ";";
}

// The request carries the caller's lines and nothing of libcurl's own but
// Host and a body's Content-Length. A hop to another origin than the first
// request's leaves the caller's cookies and credentials behind.
bool setHeaders(CurlExchange& x, const TransferRequest& r, bool firstOrigin) {
    for (const std::string& line : r.headerLines) {
        if (!firstOrigin && (startsWithFolded(line, "cookie:") || startsWithFolded(line, "authorization:"))) continue;
        if (auto curlLine = curlHeaderLine(line); curlLine && !x.addHeader(*curlLine)) return false;
    }
    for (const char* name : {"Accept", "Expect", "Content-Type", "Proxy-Connection"}) {
        if (!hasHeaderNamed(r.headerLines, name) && !x.addHeader(std::string(name) + ":")) return false;
    }
    return curl_easy_setopt(x.easy(), CURLOPT_HTTPHEADER, x.headers()) == CURLE_OK;
}

void setMethodAndBody(CURL* h, const Hop& hop) {
    if (hop.sendBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body->data());
    }
    // A POST with a body is libcurl's own POST; other verbs with a body keep
    // their name. HEAD goes out by name too: libcurl's own HEAD would drop the body.
    if (hop.method == "POST" && hop.sendBody) return;
    if (hop.method == "GET" && !hop.sendBody) return;
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
}

// Options that keep the exchange safe: refused, the exchange does not start.
bool setSafetyOptions(CURL* h, ExchangeState& s) {
    return curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           // Cleaning up must not wait for a name lookup still under way on
           // the resolver's thread: a time-out or a closing window returns at once.
           curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onRequestReady) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_PREREQDATA, &s) == CURLE_OK &&
           // Every connection, a proxy's too, is opened through the address
           // policy, after the name lookup.
           applyAddressPolicy(h);
}

bool setConnection(CURL* h, const TransferRequest& r, const Target& target, bool sendServerCredentials) {
    std::string proxy;
    if (!r.proxy.empty() && !(r.proxyScope == ProxyScope::HttpOnly && target.origin.scheme == "https")) {
        const auto host = proxyHost(r.proxy);
        if (!host) return false;
        proxy = *host;
        // The proxy, not this program, connects to the target: the address
        // policy must judge the target before it is handed over.
        if (!hostAllowedThroughProxy(target.origin.host)) return false;
    }
    // An empty proxy name keeps proxies named in the environment away; an
    // empty exception list lets no host bypass the proxy that was given.
    if (curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") != CURLE_OK) {
        return false;
    }
    if (!proxy.empty()) {
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!r.proxyLogin.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.proxyLogin.user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.proxyLogin.password.c_str());
        }
    }
    if (sendServerCredentials && !r.server.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, r.server.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, r.server.password.c_str());
    }
    // The connect time-out is kept by run(), which does not count the time
    // the window spends in the network-wait hook; libcurl's own is only a
    // backstop far beyond it.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kLibcurlConnectBackstopMs);
    return true;
}

bool configure(CurlExchange& x, const TransferRequest& r, const Hop& hop, const Target& target, bool firstOrigin,
               ExchangeState& s) {
    CURL* h = x.easy();
    if (curl_easy_setopt(h, CURLOPT_URL, target.url.c_str()) != CURLE_OK || !setSafetyOptions(h, s) ||
        !setConnection(h, r, target, firstOrigin)) {
        return false;
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // Bodies arrive as the server encoded them; only chunking is undone.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A user agent with a line break would add a line of its own: it is left
    // out, as such a header line is.
    if (!r.userAgent.empty() && !holdsLineBreak(r.userAgent)) curl_easy_setopt(h, CURLOPT_USERAGENT, r.userAgent.c_str());
    setMethodAndBody(h, hop);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    return setHeaders(x, r, firstOrigin);
}

TransferFailure classify(CURLcode rc, const ExchangeState& s) {
    if (rc == CURLE_OK) return TransferFailure::None;
    // A HEAD ends with its head; what the server does after that is no concern.
    if (s.isHead && s.finalHeadDone) return TransferFailure::None;
    if (s.sinkRefused) return TransferFailure::BodyRead;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT) return TransferFailure::NoResponseHead;
    if (!s.requestSent || rc == CURLE_SEND_ERROR) return TransferFailure::Connect;
    return s.finalHeadDone ? TransferFailure::BodyRead : TransferFailure::NoResponseHead;
}

// Drives the exchange in slices of at most kWaitSliceMs, running the
// network-wait hook between them and ending the exchange when nothing has
// moved for the stall time. Only silence ends it, never slowness. A redirect
// ends it as soon as its head is complete: its body is nobody's.
TransferFailure run(CurlExchange& x, const TransferRequest& r, ExchangeState& s) {
    if (!x.start()) return TransferFailure::Connect;
    auto connectDeadline = Clock::now() + std::chrono::milliseconds(r.connectTimeoutMs);
    auto lastMove = Clock::now();
    std::uint64_t lastProgress = 0;
    curl_off_t lastSent = 0;
    bool lastRequestSent = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(x.multi(), &running) != CURLM_OK) return classify(CURLE_RECV_ERROR, s);
        if ((s.isHead && s.finalHeadDone) || s.redirectHeadDone) return TransferFailure::None;
        if (running == 0) {
            int left = 0;
            CURLMsg* msg = curl_multi_info_read(x.multi(), &left);
            return classify(msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_RECV_ERROR, s);
        }
        // Time the window spends in the hook (a command it runs meanwhile, a
        // dialog) is no silence of the server's: the bytes wait in the socket.
        const auto hookStarted = Clock::now();
        if (!networkWaitContinue()) return TransferFailure::Stopped;
        const auto inHook = Clock::now() - hookStarted;
        lastMove += inHook;
        connectDeadline += inHook;
        if (!s.requestSent && Clock::now() >= connectDeadline) return TransferFailure::Connect;
        curl_off_t sent = 0;
        curl_easy_getinfo(x.easy(), CURLINFO_SIZE_UPLOAD_T, &sent);
        if (s.progress != lastProgress || sent != lastSent || s.requestSent != lastRequestSent) {
            lastProgress = s.progress;
            lastSent = sent;
            lastRequestSent = s.requestSent;
            lastMove = Clock::now();
        } else if (s.requestSent && Clock::now() - lastMove >= std::chrono::milliseconds(r.stallTimeoutMs)) {
            return s.finalHeadDone ? TransferFailure::BodyRead : TransferFailure::NoResponseHead;
        }
        curl_multi_poll(x.multi(), nullptr, 0, kWaitSliceMs, nullptr);
    }
}

// How one hop ended: with the final response, a failure, or a redirect.
struct HopOutcome {
    TransferResult result;
    std::optional<std::string> location;  // set for a redirect to follow
};

HopOutcome exchange(const TransferRequest& r, const Hop& hop, const Origin& firstOrigin) {
    HopOutcome out;
    const auto target = targetOf(hop.address);
    if (!target) {
        out.result.failure = TransferFailure::BadAddress;
        return out;
    }
    ExchangeState state;
    state.request = &r;
    state.isHead = hop.method == "HEAD";
    CurlExchange x;
    state.easy = x.easy();
    if (!x.valid() || !configure(x, r, hop, *target, hop.first || target->origin == firstOrigin, state)) {
        out.result.failure = TransferFailure::Connect;
        return out;
    }
    out.result.failure = run(x, r, state);
    if (state.redirectHeadDone && out.result.failure == TransferFailure::None) {
        out.location = state.location;
        out.result.statusCode = state.status;
        return out;
    }
    if (state.finalHeadDone) {
        out.result.headerBlock = std::move(state.finalHead);
        out.result.statusCode = state.finalStatus;
    }
    out.result.body = std::move(state.body);
    out.result.bodyBytes = state.bodyBytes;
    return out;
}

// The next hop after a redirect: 303 asks for the new address with GET (a
// HEAD stays a HEAD), 301 and 302 turn a POST into a GET as browsers do, 307
// and 308 repeat the request as it was. Never from https down to http.
std::optional<Hop> nextHop(const Hop& hop, long status, const std::string& location, const Bytes& noBody) {
    const auto address = redirectAddress(hop.address, location);
    if (!address) return std::nullopt;
    const auto to = targetOf(*address);
    const auto from = targetOf(hop.address);
    if (!to || !from || (from->origin.scheme == "https" && to->origin.scheme == "http")) return std::nullopt;
    Hop next = hop;
    next.address = *address;
    next.first = false;
    const bool toGet = (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.sendBody = false;
        next.body = &noBody;
    }
    return next;
}

}  // namespace

TransferResult performTransfer(const TransferRequest& request) {
    const auto url = wireAddress(request.address);
    const auto first = url ? targetOf(*url) : std::nullopt;
    if (!first) return {.failure = TransferFailure::BadAddress};
    initialiseCurlOnce();
    const Bytes noBody;
    Hop hop{*url, request.method, request.sendBody, &request.body, true};
    for (long redirects = 0;; ++redirects) {
        HopOutcome out = exchange(request, hop, first->origin);
        if (!hop.first && (out.result.failure == TransferFailure::Connect || out.result.failure == TransferFailure::BadAddress)) {
            // The request was answered; what failed is the answer's redirect.
            out.result.failure = TransferFailure::NoResponseHead;
        }
        if (!out.location) return std::move(out.result);
        const long status = out.result.statusCode;
        auto next = redirects < kMaxRedirects ? nextHop(hop, status, *out.location, noBody) : std::nullopt;
        if (!next) return {.failure = TransferFailure::NoResponseHead};
        hop = *next;
    }
}

void ignoreBrokenPipeSignals() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace vokari
