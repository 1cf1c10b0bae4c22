#include "sim/server.h"

#include "sim/connection.h"
#include "sim/reply_bodies.h"
#include "sim/pages.h"
#include "sim/request_log.h"
#include "sim/site.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vokari::sim {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::size_t kChunk = 64 * 1024;

// Sleeps that end early when the server stops, so a stalled reply or a long
// latency never holds up a clean shutdown.
class Pauses {
public:
    // False when the server began stopping during the pause.
    bool sleep(int ms) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }
    void stopAll() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// What a request asked of ranges: the Range header as the library parsed it,
// and the If-Range that makes it conditional, when sent.
struct RangeAsk {
    httplib::Ranges ranges;
    std::optional<std::string> ifRange;
};

std::string safeHost(const std::string& host, int port) {
    const bool ok = !host.empty() && host.size() < 256 &&
                    host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                        std::string::npos;
    return ok ? host : std::string(kLoopback) + ":" + std::to_string(port);
}

// What a request asks for. A client that takes the simulator for its proxy
// names the whole address on the request line ("GET http://host:port/path
// HTTP/1.1"); the simulator then plays the proxy and the server at once and
// answers as if asked directly, so only its log tells the two apart.
struct AskedTarget {
    std::string path;    // decoded, as the library gives it
    std::string target;  // path and query as sent, in origin form
    std::string host;
    std::string sent;    // the request line's target as it came
};

AskedTarget askedTargetOf(const httplib::Request& request, int port) {
    constexpr std::string_view kScheme = "http://";
    if (!request.target.starts_with(kScheme)) {
        return {request.path, request.target, safeHost(request.get_header_value("Host"), port), request.target};
    }
    const auto authorityEnd = request.target.find_first_of("/?", kScheme.size());
    const std::string authority = request.target.substr(kScheme.size(), authorityEnd - kScheme.size());
    std::string target = authorityEnd == std::string::npos ? "/" : request.target.substr(authorityEnd);
    if (target.front() == '?') target.insert(0, "/");
    const auto pathStart = request.path.find('/', kScheme.size());
    const std::string path = pathStart == std::string::npos ? "/" : request.path.substr(pathStart);
    return {path, std::move(target), safeHost(authority, port), request.target};
}

}  // namespace

std::optional<FaultRule> parseFaultRule(std::string_view text) {
    const auto eq = text.rfind('=');
    // A prefix names a path, or (for requests through the simulator as a
    // proxy) the start of a whole address.
    if (eq == std::string_view::npos || eq == 0 || (text[0] != '/' && !text.starts_with("http://"))) return std::nullopt;
    const auto mode = faultModeFromName(text.substr(eq + 1));
    if (!mode) return std::nullopt;
    return FaultRule{std::string(text.substr(0, eq)), *mode};
}

// The HTTP library's server with the connection handling replaced, so each
// connection reads through a Connection (see connection.h).
class LoopbackHttpServer final : public httplib::Server {
public:
    explicit LoopbackHttpServer(Pauses& pauses) : pauses_(pauses) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        Connection connection(sock, static_cast<int>(read_timeout_sec_), static_cast<int>(write_timeout_sec_));
        CurrentConnection mark(connection);
        bool ok = false;
        for (std::size_t left = keep_alive_max_count_; left > 0 && nextRequestArrives(connection); --left) {
            connection.beginRequest();
            bool closed = false;
            ok = process_request(connection, left == 1, closed, [&connection](httplib::Request& request) {
                // Bodies go out as they are: byte-exact answers matter more here than size.
                request.headers.erase("Accept-Encoding");
                // The library answers a range past the end with 206 and a
                // made-up Content-Range; ranges are answered in send() instead.
                connection.keepRanges(std::move(request.ranges));
                request.ranges.clear();
            });
            if (!ok || closed || connection.closing()) break;
        }
        return ok;
    }

    // Waits for the next request of a kept-alive connection, giving up on
    // the idle time-out or when the server stops.
    bool nextRequestArrives(const Connection& connection) {
        if (connection.hasBufferedBytes()) return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET && !pauses_.stopping()) {
            pollfd p{connection.socket(), POLLIN, 0};
            const int rc = poll(&p, 1, 50);
            if (rc > 0) return true;
            if (rc < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return false;
    }

    Pauses& pauses_;
};

struct SimServer::Impl {
    explicit Impl(ServerOptions o) : options(std::move(o)), http(pauses) {}

    void install() {
        http.new_task_queue = [] { return new httplib::ThreadPool(32); };
        http.set_keep_alive_max_count(100);
        // The library's default adds SO_REUSEPORT, which lets a second
        // simulator bind the same port and silently take half the requests.
        // Only SO_REUSEADDR is wanted, for a quick restart.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Everything goes through one handler that runs before the library's
        // own routing: no path pattern is matched by std::regex, and every
        // method reaches the same site.
        http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        Connection* connection = Connection::current();
        if (connection) log.write(connection->requestHead());
        // The body of a request with one is never read, so the connection
        // cannot carry another request after it.
        if (connection && (request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))) {
            connection->closeAfterRequest(false);
            response.set_header("Connection", "close");
        }
        if (options.latencyMs > 0) pauses.sleep(options.latencyMs);
        // The library writes no Date line of its own; a real server always does.
        response.set_header("Date", httpDate(std::time(nullptr)));

        const AskedTarget asked = askedTargetOf(request, boundPort);
        SiteRequest site{asked.path, request.params, asked.host};
        Reply reply = serveSite(site);
        const FaultMode fault = faultFor(asked, reply);
        RangeAsk ask;
        if (connection) ask.ranges = connection->ranges();
        if (request.has_header("If-Range")) ask.ifRange = request.get_header_value("If-Range");
        if (fault == FaultMode::None) {
            send(reply, ask, response);
            return;
        }
        applyFault(fault, reply, asked.target, site.host, ask, response, connection);
    }

    // A rule for a path matches what was asked for however it was asked; a
    // rule for a whole address only a request sent through a proxy.
    FaultMode faultFor(const AskedTarget& asked, const Reply& reply) const {
        const FaultRule* best = nullptr;
        for (const FaultRule& rule : options.faults) {
            const std::string& target = rule.prefix.front() == '/' ? asked.target : asked.sent;
            if (target.starts_with(rule.prefix) && (!best || rule.prefix.size() > best->prefix.size())) best = &rule;
        }
        if (best) return best->mode;
        if (reply.owner && memberFaultApplies(*reply.owner, reply.resource)) return reply.owner->fault;
        return FaultMode::None;
    }

    static void send(const Reply& reply, const RangeAsk& ask, httplib::Response& response) {
        response.status = reply.status;
        const bool ranged = reply.status == 200 && (reply.resource == Resource::Mp3 ||
                                                    reply.resource == Resource::Picture ||
                                                    reply.resource == Resource::Player);
        if (ranged) {
            response.set_header("Accept-Ranges", "bytes");
            sendRange(payloadOf(reply), reply.contentType, ifRangeHolds(reply, ask) ? ask.ranges : httplib::Ranges{},
                      response);
            if (response.status != 416) addValidators(reply, response);
        } else if (reply.recording) {
            sendPayload(payloadOf(reply), reply.contentType, response);
        } else {
            response.set_content(reply.body, reply.contentType);
        }
    }

    // RFC 9110 13.1.5: a Range under If-Range counts only when the If-Range
    // names this very file, by its strong ETag or its Last-Modified date,
    // character for character. Otherwise the whole file is the answer.
    static bool ifRangeHolds(const Reply& reply, const RangeAsk& ask) {
        if (!ask.ifRange) return true;
        const std::string& named = *ask.ifRange;
        if (!reply.etag.empty() && !reply.etag.starts_with("W/") && named == reply.etag) return true;
        return !reply.lastModified.empty() && named == reply.lastModified;
    }

    static void addValidators(const Reply& reply, httplib::Response& response) {
        if (!reply.etag.empty()) response.set_header("ETag", reply.etag);
        if (!reply.lastModified.empty()) response.set_header("Last-Modified", reply.lastModified);
    }

    // One range is answered with 206, a range that starts past the end with
    // 416; several ranges get the whole body, which a server may always send.
    static void sendRange(Payload payload, const std::string& type, const httplib::Ranges& ranges,
                          httplib::Response& response) {
        if (ranges.size() != 1) {
            sendPayload(std::move(payload), type, response);
            return;
        }
        const auto [first, last] = ranges.front();
        const std::uint64_t size = payload.size;
        std::uint64_t start = 0;
        std::uint64_t end = size;  // one past the last byte
        if (first < 0) {
            start = size - std::min<std::uint64_t>(size, static_cast<std::uint64_t>(std::max<ssize_t>(last, 0)));
            if (last <= 0) start = size;
        } else {
            start = static_cast<std::uint64_t>(first);
            if (last >= 0) end = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(last) + 1);
        }
        if (start >= size || start >= end) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            response.set_content("", type);
            return;
        }
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" + std::to_string(size));
        Payload slice{end - start, [payload, start](std::uint64_t o, std::size_t n) { return payload.read(start + o, n); }};
        sendPayload(std::move(slice), type, response);
    }

    static void sendPayload(Payload payload, const std::string& type, httplib::Response& response) {
        const auto size = static_cast<std::size_t>(payload.size);
        response.set_content_provider(size, type,
                                      [payload](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          const std::string piece = payload.read(offset, std::min(length, kChunk));
                                          return !piece.empty() && sink.write(piece.data(), piece.size());
                                      });
    }

    void applyFault(FaultMode fault, Reply& reply, const std::string& target, const std::string& host,
                    const RangeAsk& ask, httplib::Response& response, Connection* connection) {
        switch (fault) {
        case FaultMode::None: send(reply, ask, response); return;
        case FaultMode::Stall:
            if (!pauses.sleep(options.stallMs) && connection) {
                // Stopping: the stalled client gets a closed connection, no answer.
                connection->muteLibrary();
                connection->closeAfterRequest(false);
            }
            send(reply, ask, response);
            return;
        case FaultMode::ServerError:
            response.status = 500;
            response.set_content(serverErrorPage(), "text/html");
            return;
        case FaultMode::Binary:
            response.set_content(noise(64 * 1024, 0xB1A5), "text/html");
            return;
        case FaultMode::Huge: sendPayload(hugePayload(reply, options.hugeBytes), reply.contentType, response); return;
        case FaultMode::ZeroByte:
            if (!reply.recording) reply.body = withZeroByte(std::move(reply.body));
            send(reply, ask, response);
            return;
        case FaultMode::UnknownCharset:
            reply.body = withCharsetLabel(std::move(reply.body), kUnknownCharset);
            if (reply.contentType.starts_with("text/html")) reply.contentType = "text/html; charset=" + std::string(kUnknownCharset);
            send(reply, ask, response);
            return;
        case FaultMode::RedirectLoop:
            response.status = 302;
            response.set_header("Location", "http://" + host + target);
            response.set_content("<html><body>Found</body></html>\r\n", "text/html");
            return;
        case FaultMode::Garbage:
            if (connection) {
                // Not even a status line: the library's reply is swallowed.
                connection->writeRaw(noise(4096, 0x6A5B));
                connection->muteLibrary();
                connection->closeAfterRequest(false);
            }
            response.set_content("", "text/plain");
            return;
        case FaultMode::Reset:
            addValidators(reply, response);
            sendThenReset(payloadOf(reply), reply.contentType, response);
            return;
        case FaultMode::NotFound:
            response.status = 404;
            response.set_content(notFoundPage(), "text/html");
            return;
        case FaultMode::RedirectStall:
            if (!connection) return;
            connection->writeRaw("HTTP/1.1 302 Found\r\nLocation: http://" + host + target +
                                 "\r\nContent-Type: text/html\r\nContent-Length: 100\r\n\r\nabc");
            holdUntilClientLeaves(*connection, options.stallMs, {});
            return;
        case FaultMode::EndlessInterim:
            if (!connection) return;
            holdUntilClientLeaves(*connection, options.stallMs, [connection] {
                connection->writeRaw("HTTP/1.1 102 Processing\r\n\r\n");
                return 100;
            });
            return;
        case FaultMode::Drip: drip(reply, connection); return;
        case FaultMode::ResetResumable:
        case FaultMode::ResetNoRanges:
        case FaultMode::ResetBadRange:
            resetUnlessRanged(fault, reply, ask, response);
            return;
        case FaultMode::HugeDeclared:
            if (!connection) return;
            connection->writeRaw("HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType +
                                 "\r\nContent-Length: 2147483648\r\n\r\n" + payloadOf(reply).read(0, 4096));
            holdUntilClientLeaves(*connection, options.stallMs, {});
            return;
        case FaultMode::Slow:
            // A sound answer (ranges and validators as usual), only slow.
            send(reply, ask, response);
            // Pages too: their body goes out through a provider the pace can hold.
            if (!response.content_provider_) sendPayload(payloadOf(reply), reply.contentType, response);
            slowDown(response);
            return;
        case FaultMode::Changing:
        case FaultMode::WeakEtag:
        case FaultMode::SameSecond:
        case FaultMode::NoValidators:
        case FaultMode::OtherVersion206:
            serveAnotherVersion(fault, reply, ask, response);
            return;
        case FaultMode::Html200:
            response.status = 200;
            response.set_content(fileMissingPage(), "text/html");
            return;
        case FaultMode::UndeclaredHuge: sendUndeclared(reply, response); return;
        case FaultMode::TooManyRequests: sendBusy(429, response); return;
        case FaultMode::BadGateway: sendBusy(502, response); return;
        case FaultMode::Unavailable: sendBusy(503, response); return;
        case FaultMode::GatewayTimeout: sendBusy(504, response); return;
        case FaultMode::BusyOnce:
            if (firstAskFor(target)) {
                sendBusy(503, response);
            } else {
                send(reply, ask, response);
            }
            return;
        case FaultMode::ProxyAuthRequired:
            response.status = 407;
            response.set_header("Proxy-Authenticate", "Basic realm=\"vokari-sim\"");
            response.set_content("<html><body>Proxy Authentication Required</body></html>\r\n", "text/html");
            return;
        }
    }

    // A "not now" answer, with the Retry-After the options give.
    void sendBusy(int status, httplib::Response& response) const {
        response.status = status;
        if (!options.retryAfter.empty()) response.set_header("Retry-After", options.retryAfter);
        response.set_content(serverErrorPage(), "text/html");
    }

    bool firstAskFor(const std::string& target) {
        std::lock_guard lock(busyMutex);
        return busyTargets.insert(target).second;
    }

    // Keeps the connection until the client hangs up, the stall time passes
    // or the server stops, running `every` in between (it says how long to
    // wait before the next run); nothing the library writes goes out after.
    void holdUntilClientLeaves(Connection& connection, int maxMs, const std::function<int()>& every) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        int waitMs = 0;
        while (!connection.clientLeft() && std::chrono::steady_clock::now() < deadline) {
            if (waitMs <= 0 && every) waitMs = every();
            const int slice = std::min(waitMs > 0 ? waitMs : 50, 50);
            if (!pauses.sleep(slice)) break;
            waitMs -= slice;
        }
        connection.muteLibrary();
        connection.closeAfterRequest(false);
    }

    // The whole reply, head included, one byte a second.
    void drip(const Reply& reply, Connection* connection) {
        if (!connection) return;
        const Payload body = payloadOf(reply);
        const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\nContent-Type: " + reply.contentType +
                                 "\r\nContent-Length: " + std::to_string(body.size) + "\r\nConnection: close\r\n\r\n";
        std::uint64_t sent = 0;
        holdUntilClientLeaves(*connection, std::numeric_limits<int>::max(), [&] {
            if (sent < head.size()) {
                connection->writeRaw(head.substr(static_cast<std::size_t>(sent), 1));
            } else if (sent - head.size() < body.size) {
                connection->writeRaw(body.read(sent - head.size(), 1));
            }
            ++sent;
            return 1000;
        });
    }

    // Every plain request is cut half-way; a request for a range gets what
    // the mode says of ranges.
    void resetUnlessRanged(FaultMode fault, const Reply& reply, const RangeAsk& ask, httplib::Response& response) {
        if (ask.ranges.empty()) {
            addValidators(reply, response);
            sendThenReset(payloadOf(reply), reply.contentType, response);
        } else if (fault == FaultMode::ResetResumable) {
            send(reply, ask, response);
        } else if (fault == FaultMode::ResetNoRanges) {
            addValidators(reply, response);
            sendPayload(payloadOf(reply), reply.contentType, response);
        } else {
            // A range from the start, whatever was asked: it does not fit.
            const Payload payload = payloadOf(reply);
            addValidators(reply, response);
            response.status = 206;
            response.set_header("Content-Range", "bytes 0-" + std::to_string(payload.size - 1) + "/" + std::to_string(payload.size));
            sendPayload(payload, reply.contentType, response);
        }
    }

    // A file that changes under the client: each request gets the work's next
    // version, with the validators the mode sends. A plain request is cut
    // half-way, so the client must ask for the rest or start again. Only
    // `changing` honours If-Range, as a correct server does; the others
    // answer the range from whatever version they have now. Resources that
    // are not MP3 files have one version and fare as under reset-resumable.
    void serveAnotherVersion(FaultMode fault, const Reply& reply, const RangeAsk& ask, httplib::Response& response) {
        Reply version = reply;
        if (reply.work && reply.owner) {
            Mp3Version next = changingVersion(*reply.owner, *reply.work, takeVersion(reply.work->workId));
            version.recording = std::move(next.recording);
            version.etag = std::move(next.etag);
            version.lastModified = std::move(next.lastModified);
            if (fault == FaultMode::WeakEtag) {
                version.etag = "W/" + version.etag;
                version.lastModified.clear();
            } else if (fault == FaultMode::SameSecond) {
                // A date this close to the answer's own cannot tell two
                // versions of the same second apart.
                version.etag.clear();
                version.lastModified = response.get_header_value("Date");
            } else if (fault == FaultMode::NoValidators) {
                version.etag.clear();
                version.lastModified.clear();
            }
        }
        if (!ask.ranges.empty()) {
            RangeAsk asked = ask;
            if (fault != FaultMode::Changing) asked.ifRange.reset();
            send(version, asked, response);
            return;
        }
        if (version.work) response.set_header("Accept-Ranges", "bytes");
        addValidators(version, response);
        sendThenReset(payloadOf(version), version.contentType, response);
    }

    int takeVersion(std::int64_t workId) {
        std::lock_guard lock(versionsMutex);
        return ++versions[workId];
    }

    // No length announced: the body, then filler up to twice the huge size,
    // in chunks; a client that hangs up ends it sooner.
    void sendUndeclared(const Reply& reply, httplib::Response& response) {
        const Payload payload = hugePayload(reply, 2 * options.hugeBytes);
        response.set_chunked_content_provider(reply.contentType, [this, payload](std::size_t offset, httplib::DataSink& sink) {
            if (pauses.stopping()) return false;
            if (offset >= payload.size) {
                sink.done();
                return true;
            }
            const std::string piece = payload.read(offset, kChunk);
            return sink.write(piece.data(), piece.size());
        });
    }

    // At the `slow` rate, a sixteenth of a second's worth at a time.
    void slowDown(httplib::Response& response) {
        if (!response.content_provider_) return;
        const auto piece = static_cast<std::size_t>(std::max<std::uint64_t>(options.slowBytesPerSecond / 16, 1));
        // The sound answer's provider writes at most kChunk a call: a piece
        // goes out in as many calls as it takes.
        response.content_provider_ = [this, piece, inner = std::move(response.content_provider_)](
                                         std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!pauses.sleep(62)) return false;
            const std::size_t want = std::min(length, piece);
            for (std::size_t sent = 0; sent < want;) {
                const std::size_t chunk = std::min(want - sent, kChunk);
                if (!inner(offset + sent, chunk, sink)) return false;
                sent += chunk;
            }
            return true;
        };
    }

    // Announces the whole body, sends half of it, then resets the connection.
    void sendThenReset(Payload payload, const std::string& type, httplib::Response& response) {
        const std::uint64_t half = payload.size / 2;
        response.set_content_provider(
            static_cast<std::size_t>(payload.size), type,
            [this, payload, half](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset < half) {
                    const std::string piece = payload.read(offset, std::min<std::size_t>(
                                                                       {length, kChunk, static_cast<std::size_t>(half - offset)}));
                    return sink.write(piece.data(), piece.size());
                }
                // Give the half a moment to reach the client before the reset,
                // which would otherwise overtake it.
                pauses.sleep(100);
                if (Connection* c = Connection::current()) c->closeAfterRequest(true);
                return false;
            });
    }

    static constexpr std::string_view kUnknownCharset = "x-vokari-unknown";

    ServerOptions options;
    Pauses pauses;
    // Versions handed out so far by the modes whose file changes, per work.
    std::mutex versionsMutex;
    std::map<std::int64_t, int> versions;
    // Targets the busy-once mode has turned away once already.
    std::mutex busyMutex;
    std::set<std::string> busyTargets;
    RequestLog log;
    LoopbackHttpServer http;
    int boundPort = 0;
    std::mutex runMutex;
    bool running = false;
    bool stopRequested = false;
};

SimServer::SimServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->install(); }

SimServer::~SimServer() { stop(); }

bool SimServer::bind() {
    if (!impl_->options.logPath.empty() && !impl_->log.open(impl_->options.logPath)) return false;
    if (impl_->options.port == 0) {
        impl_->boundPort = impl_->http.bind_to_any_port(kLoopback);
        return impl_->boundPort > 0;
    }
    if (!impl_->http.bind_to_port(kLoopback, impl_->options.port)) return false;
    impl_->boundPort = impl_->options.port;
    return true;
}

int SimServer::port() const { return impl_->boundPort; }

void SimServer::run() {
    {
        std::lock_guard lock(impl_->runMutex);
        if (impl_->stopRequested) return;
        impl_->running = true;
    }
    impl_->http.listen_after_bind();
    std::lock_guard lock(impl_->runMutex);
    impl_->running = false;
}

void SimServer::stop() {
    impl_->pauses.stopAll();
    auto runActive = [this] {
        std::lock_guard lock(impl_->runMutex);
        impl_->stopRequested = true;
        return impl_->running;
    };
    // The library ignores a stop that comes before its listener is up, so a
    // signal right after start must wait for that moment or it is lost.
    while (runActive() && !impl_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->http.stop();
}

}  // namespace vokari::sim
