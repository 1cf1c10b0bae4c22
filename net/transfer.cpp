#include "net/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "net/address_policy.h"
#include "net/fetch_support.h"
#include "net/network_wait.h"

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

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (foldAscii(text[i]) != foldAscii(prefix[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- addresses ---------------------------------------------------------------

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// The parts of an address that decide where it goes.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

// An address ready to go on the wire: http or https with a host, and the
// user name and password an address may carry taken out, since no fetcher
// sends credentials that came in an address.
struct Target {
    std::string url;
    Origin origin;
};

std::optional<Target> targetOf(const std::string& wire) {
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, wire.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Target t;
    t.origin = {urlPart(parsed.get(), CURLUPART_SCHEME), urlPart(parsed.get(), CURLUPART_HOST),
                urlPart(parsed.get(), CURLUPART_PORT)};
    if (t.origin.host.empty() || (t.origin.scheme != "http" && t.origin.scheme != "https")) return std::nullopt;
    const bool credentials = !urlPart(parsed.get(), CURLUPART_USER).empty() ||
                             !urlPart(parsed.get(), CURLUPART_PASSWORD).empty() ||
                             !urlPart(parsed.get(), CURLUPART_OPTIONS).empty();
    if (!credentials) {
        // The address goes out as written, so its request line stays the caller's.
        t.url = wire;
        return t;
    }
    curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0);
    t.url = urlPart(parsed.get(), CURLUPART_URL);
    if (t.url.empty()) return std::nullopt;
    return t;
}

// A Location value read against the address that gave it.
std::optional<std::string> redirectAddress(const std::string& from, const std::string& location) {
    const auto wire = wireAddress(location);
    if (!wire) return std::nullopt;
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, wire->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string resolved = urlPart(url.get(), CURLUPART_URL);
    if (resolved.empty()) return std::nullopt;
    return resolved;
}

// A proxy is "host:port"; a user name in front of it would be sent as proxy
// credentials, which come from the fetcher's options only.
std::optional<std::string> proxyHost(const std::string& proxy) {
    if (holdsLineBreak(proxy) || std::any_of(proxy.begin(), proxy.end(), [](unsigned char c) { return c < 0x20; })) {
        return std::nullopt;
    }
    const auto at = proxy.rfind('@');
    return at == std::string::npos ? proxy : proxy.substr(at + 1);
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

// The status code of a status line read as libcurl reads it: after the
// version, spaces, then up to three digits.
long statusOf(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::size_t at = line.find_first_not_of(' ', space);
    long status = 0;
    for (int digits = 0; at < line.size() && digits < 3 && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        status = status * 10 + (line[at] - '0');
    }
    return status;
}

// A status line starts a new response: interim (1xx) and followed redirect
// heads are replaced by the one after them, so only the final head stays.
bool takeHeaderLine(ExchangeState& s, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (startsWithFolded(line, "HTTP/")) {
        s.head.clear();
        s.location.clear();
        s.status = statusOf(line);
    }
    s.head.append(line).append("\r\n");
    if (startsWithFolded(line, "location:")) s.location = std::string(trimmed(line.substr(9)));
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
        if (s.bodyBytes + n > s.request->maxBodyBytes) return 0;
        if (s.request->sink) {
            if (!s.request->sink->write(std::string_view(data, n))) {
                s.sinkRefused = true;
                return 0;
            }
        } else {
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

// The easy handle, its header list and the multi handle that drives it,
// given back together and in the right order.
class CurlExchange {
public:
    CurlExchange() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
    ~CurlExchange() {
        if (added_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (headers_) curl_slist_free_all(headers_);
    }
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    bool valid() const { return easy_ && multi_; }
    CURL* easy() const { return easy_; }
    CURLM* multi() const { return multi_; }

    bool addHeader(const std::string& line) {
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        if (!grown) return false;
        headers_ = grown;
        return true;
    }
    curl_slist* headers() const { return headers_; }

    bool start() {
        added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        return added_;
    }

private:
    CURL* easy_;
    CURLM* multi_;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
};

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

std::optional<std::string> wireAddress(const std::string& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (unsigned char c : address) {
        if (c == '\r' || c == '\n') return std::nullopt;
        if (c <= 0x20 || c == 0x7F || c >= 0x80) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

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
