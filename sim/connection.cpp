/*
 * Adapts one accepted socket to httplib::Stream, with every wait done by poll under the read or
 * write timeout given at construction. Reads pull up to 16 KiB from the socket into a buffer and
 * hand it out piece by piece. Each piece handed out is also copied into a per-request record until
 * the blank line ending the head, which requestHead() returns. Writes from the library can be
 * muted so that writeRaw() alone reaches the client. The destructor ends with a plain shutdown or
 * a TCP reset. The CurrentConnection guard sets the thread-local pointer that current() reads.
 */
#include "sim/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vokari::sim {

namespace {

// Thread-local, so each worker thread sees only the connection it is serving; CurrentConnection
// sets and clears it.
thread_local Connection* currentConnection = nullptr;

// For a family other than IPv4 or IPv6, ip becomes empty (the buffer starts zeroed) and port is
// left unchanged.
void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

}  // namespace

Connection::Connection(int socket, int readTimeoutSeconds, int writeTimeoutSeconds)
    : socket_(socket), readTimeoutSeconds_(readTimeoutSeconds), writeTimeoutSeconds_(writeTimeoutSeconds) {}

Connection::~Connection() {
    // reset_ is set only through closeAfterRequest(true), and once set it stays set.
    if (reset_) {
        // A zero linger time makes close() send RST instead of FIN.
        linger hard{1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        shutdown(socket_, SHUT_RDWR);
    }
    close(socket_);
}

// Hangup and error also count as ready, so the following recv or send reports the failure instead
// of the caller seeing a timeout; an EINTR restarts the wait with the full timeout.
bool Connection::waitFor(short events, int timeoutSeconds) const {
    pollfd p{socket_, events, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutSeconds * 1000);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Never blocks. When only data is waiting, one byte is peeked without being consumed: 0 means an
// orderly close, while a byte or EAGAIN means the client is still there.
bool Connection::clientLeft() const {
    pollfd p{socket_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char byte = 0;
    return recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Bytes already buffered count as readable without touching the socket, so a request that arrived
// in the same block as the previous one is not waited for.
bool Connection::is_readable() const { return bufferOffset_ < buffer_.size() || waitFor(POLLIN, readTimeoutSeconds_); }

bool Connection::is_writable() const { return waitFor(POLLOUT, writeTimeoutSeconds_); }

ssize_t Connection::read(char* ptr, size_t size) {
    // The library reads its request head one byte at a time, so bytes are
    // fetched from the socket in blocks and handed out from a buffer.
    if (bufferOffset_ >= buffer_.size()) {
        if (!waitFor(POLLIN, readTimeoutSeconds_)) return -1;
        buffer_.resize(16384);
        ssize_t n;
        do {
            n = recv(socket_, buffer_.data(), buffer_.size(), 0);
        } while (n < 0 && errno == EINTR);
        // 0 (peer closed) or a negative error is passed through, and the buffer is emptied so the
        // next call goes back to the socket.
        if (n <= 0) {
            buffer_.clear();
            bufferOffset_ = 0;
            return n;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        bufferOffset_ = 0;
    }
    // Example: 16384 bytes buffered and the library asks for 1, so take is 1 and bufferOffset_
    // becomes 1.
    const std::size_t take = std::min(size, buffer_.size() - bufferOffset_);
    std::copy_n(buffer_.data() + bufferOffset_, take, ptr);
    bufferOffset_ += take;
    keepHeadBytes(ptr, take);
    return static_cast<ssize_t>(take);
}

ssize_t Connection::write(const char* ptr, size_t size) {
    // A muted write reports every byte as sent, so the library carries on as if its reply went
    // out.
    if (muted_) return static_cast<ssize_t>(size);
    if (!waitFor(POLLOUT, writeTimeoutSeconds_)) return -1;
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        n = send(socket_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void Connection::keepHeadBytes(const char* ptr, std::size_t size) {
    // Only the head is kept: a body can be large and is never logged. The
    // library's own limit on a head is far below the cap here.
    if (headComplete_ || consumed_.size() >= 65536) return;
    // The search restarts 3 bytes back so a blank line split across reads is found: with 100 bytes
    // ending in "\r\n\r" and a new "\n", the search starts at 97. The cap is checked before
    // appending, so the record can exceed it by one block.
    const std::size_t from = consumed_.size() < 3 ? 0 : consumed_.size() - 3;
    consumed_.append(ptr, size);
    headComplete_ = consumed_.find("\r\n\r\n", from) != std::string::npos;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

void Connection::beginRequest() {
    consumed_.clear();
    headComplete_ = false;
    ranges_.clear();
    muted_ = false;
}

std::string Connection::requestHead() const {
    const auto end = consumed_.find("\r\n\r\n");
    // Without a blank line (a cut-off or capped head), everything kept is returned.
    return end == std::string::npos ? consumed_ : consumed_.substr(0, end + 4);
}

void Connection::writeRaw(std::string_view bytes) {
    std::size_t sent = 0;
    // Ignores muted_, retries partial sends, and gives up silently on a timeout or an error.
    while (sent < bytes.size() && waitFor(POLLOUT, writeTimeoutSeconds_)) {
        const ssize_t n = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

void Connection::closeAfterRequest(bool reset) {
    closing_ = true;
    // A later call with reset false cannot undo an earlier reset.
    reset_ = reset_ || reset;
}

Connection* Connection::current() { return currentConnection; }

CurrentConnection::CurrentConnection(Connection& connection) { currentConnection = &connection; }
// Clears to null rather than to any earlier connection, so guards on one thread must not nest.
CurrentConnection::~CurrentConnection() { currentConnection = nullptr; }

}  // namespace vokari::sim
