/*
 * Sorts IPv4 and IPv6 socket addresses into ranges and keeps the allowed ranges as one atomic
 * bitset, which the setters replace and every check reads. applyAddressPolicy puts
 * openAllowedSocket on a libcurl handle, so each address libcurl is about to connect to is sorted
 * there. It is refused unless its range is allowed or it matches an endpoint of the user's proxy
 * exactly. allowUserProxy fills that endpoint list under a mutex. hostAllowedThroughProxy applies
 * the same range check beforehand to the addresses a name resolves to here.
 */
#include "net/address_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vokari {

namespace {

// Set once at start by the program and read by every transfer, on whatever
// thread it runs: one word, so no lock is needed.
std::atomic<AddressRanges> installedRanges{AddressRanges::every()};
static_assert(std::atomic<AddressRanges>::is_always_lock_free);

AddressRange rangeOfIPv4(std::uint32_t a) {
    const auto in = [a](std::uint32_t network, int prefixBits) {
        return (a >> (32 - prefixBits)) == (network >> (32 - prefixBits));
    };
    if (in(0x00000000, 8)) return AddressRange::Unspecified;
    if (in(0x7F000000, 8)) return AddressRange::Loopback;
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)) return AddressRange::Private;
    if (in(0x64400000, 10)) return AddressRange::Shared;
    if (in(0xA9FE0000, 16)) return AddressRange::LinkLocal;
    if (in(0xE0000000, 4)) return AddressRange::Multicast;
    if (in(0xF0000000, 4)) return AddressRange::Reserved;
    return AddressRange::Public;
}

std::uint32_t ipv4At(const unsigned char* b) {
    // Reads four bytes in network order into a host integer: 192,168,1,1 becomes 0xC0A80101.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool allZero(const unsigned char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

AddressRange rangeOfIPv6(const unsigned char* b) {
    if (allZero(b, 15) && b[15] == 0) return AddressRange::Unspecified;
    if (allZero(b, 15) && b[15] == 1) return AddressRange::Loopback;
    // ::ffff:a.b.c.d reaches a.b.c.d over an IPv4 socket path.
    if (allZero(b, 10) && b[10] == 0xFF && b[11] == 0xFF) return rangeOfIPv4(ipv4At(b + 12));
    // Comes after the checks for ::, ::1 and ::ffff:, so only the remaining IPv4-compatible
    // ::a.b.c.d forms land here.
    if (allZero(b, 12)) return AddressRange::Reserved;
    // On an IPv6-only network a NAT64 gateway carries 64:ff9b::a.b.c.d on to
    // a.b.c.d, a LAN address included.
    static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    if (std::memcmp(b, kNat64, sizeof kNat64) == 0) return rangeOfIPv4(ipv4At(b + 12));
    if (b[0] == 0xFF) return AddressRange::Multicast;
    // The top two bits of the second byte split fe80::/10 (0x80) from fec0::/10 (0xC0).
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressRange::LinkLocal;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return AddressRange::UniqueLocal;
    // Masking the low bit covers both fc and fd as a first byte.
    if ((b[0] & 0xFE) == 0xFC) return AddressRange::UniqueLocal;
    return AddressRange::Public;
}

// The host part of "host", "host:port", "[v6]:port" or a bare IPv6 address.
std::string hostPart(const std::string& host) {
    // An unclosed bracket gives an empty host, which publicAndRangesOf skips.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    const auto colon = host.find(':');
    // A single colon is a port separator: "lan:8080" becomes "lan". Two or more colons mean a bare
    // IPv6 address, kept whole.
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) return host.substr(0, colon);
    return host;
}

struct AddrinfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoFree>;

AddrinfoList lookUp(const std::string& name, const char* service = nullptr) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup gives a null list, which every caller's loop treats as no addresses.
    if (::getaddrinfo(name.c_str(), service, &hints, &found) != 0) return nullptr;
    return AddrinfoList(found);
}

// An address and port as bytes, for an exact comparison.
std::string endpointKey(const sockaddr* address, socklen_t length) {
    // The key is a family tag, then the address and port bytes in network order. The length checks
    // keep a short struct from being read past its end.
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        return std::string("4") + std::string(reinterpret_cast<const char*>(&v4.sin_addr), sizeof v4.sin_addr) +
               std::string(reinterpret_cast<const char*>(&v4.sin_port), sizeof v4.sin_port);
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        return std::string("6") + std::string(reinterpret_cast<const char*>(&v6.sin6_addr), sizeof v6.sin6_addr) +
               std::string(reinterpret_cast<const char*>(&v6.sin6_port), sizeof v6.sin6_port);
    }
    // Other families give an empty key, which isUserProxy never matches.
    return {};
}

// The user's proxy, as the endpoints its name had at start.
std::mutex userProxyMutex;
std::vector<std::string> userProxyEndpoints;

bool isUserProxy(const sockaddr* address, socklen_t length) {
    const std::string key = endpointKey(address, length);
    std::lock_guard lock(userProxyMutex);
    return !key.empty() && std::find(userProxyEndpoints.begin(), userProxyEndpoints.end(), key) != userProxyEndpoints.end();
}

// "host:port", "[v6]:port" split; nothing without a port.
std::optional<std::pair<std::string, std::string>> hostAndPort(const std::string& hostPort) {
    // Splits at the last colon, so "[::1]:3128" gives host "::1" and port "3128".
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon + 1 == hostPort.size()) return std::nullopt;
    std::string host = hostPort.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    return std::make_pair(host, hostPort.substr(colon + 1));
}

curl_socket_t openAllowedSocket(void*, curlsocktype, curl_sockaddr* address) noexcept {
    const auto length = static_cast<socklen_t>(address->addrlen);
    // The proxy exception is consulted only for addresses the ranges refuse.
    if (!addressAllowed(&address->addr, length) && !isUserProxy(&address->addr, length)) {
        // What libcurl reports as the reason the socket could not be opened.
        errno = EACCES;
        return CURL_SOCKET_BAD;
    }
    // libcurl's own socket would be opened the same way; opened here, it must
    // not leak into programs the window starts.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace

AddressRange addressRangeOf(const sockaddr* address, socklen_t length) {
    // Too short to hold even the family, so there is nothing to sort.
    if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t))) return AddressRange::NotInternet;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        // ntohl puts the address in host order to compare with constants such as 0x7F000000.
        return rangeOfIPv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        return rangeOfIPv6(v6.sin6_addr.s6_addr);
    }
    return AddressRange::NotInternet;
}

AddressRanges publicAndRangesOf(const std::vector<std::string>& hosts) {
    AddressRanges ranges = AddressRanges::publicOnly();
    for (const std::string& host : hosts) {
        const std::string name = hostPart(host);
        if (name.empty()) continue;
        const AddrinfoList found = lookUp(name);
        // Each resolved address adds its range: a simulator at "localhost:8080" typically adds
        // Loopback.
        for (const addrinfo* a = found.get(); a; a = a->ai_next) ranges = ranges.with(addressRangeOf(a->ai_addr, a->ai_addrlen));
    }
    return ranges;
}

void allowAddressRanges(AddressRanges ranges) { installedRanges.store(ranges, std::memory_order_release); }

void allowOnlyPublicAndRangesOf(const std::vector<std::string>& hosts) { allowAddressRanges(publicAndRangesOf(hosts)); }

void allowOnlyPublicAddresses() { allowAddressRanges(AddressRanges::publicOnly()); }

void allowEveryAddress() { allowAddressRanges(AddressRanges::every()); }

AddressRanges allowedAddressRanges() { return installedRanges.load(std::memory_order_acquire); }

bool addressAllowed(const sockaddr* address, socklen_t length) {
    const AddressRanges ranges = allowedAddressRanges();
    // every() sets all bits, so contains would agree anyway; comparing first saves sorting the
    // address.
    return ranges == AddressRanges::every() || ranges.contains(addressRangeOf(address, length));
}

bool allowUserProxy(const std::string& proxy) {
    std::vector<std::string> endpoints;
    // Drops credentials before the last '@', so "user:pw@proxy:3128" is looked up as "proxy" at
    // port 3128.
    const auto split = hostAndPort(proxy.substr(proxy.rfind('@') == std::string::npos ? 0 : proxy.rfind('@') + 1));
    if (split) {
        const AddrinfoList found = lookUp(split->first, split->second.c_str());
        for (const addrinfo* a = found.get(); a; a = a->ai_next) endpoints.push_back(endpointKey(a->ai_addr, a->ai_addrlen));
    }
    std::lock_guard lock(userProxyMutex);
    // Replaces any earlier list. An empty or portless text gives no split, so the earlier
    // allowance is cleared.
    userProxyEndpoints = std::move(endpoints);
    return !userProxyEndpoints.empty();
}

bool hostAllowedThroughProxy(const std::string& host) {
    if (allowedAddressRanges() == AddressRanges::every()) return true;
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const AddrinfoList found = lookUp(name);
    for (const addrinfo* a = found.get(); a; a = a->ai_next) {
        // One address outside the policy is enough to refuse the name. A failed lookup leaves the
        // loop empty and returns true.
        if (!addressAllowed(a->ai_addr, a->ai_addrlen)) return false;
    }
    return true;
}

bool applyAddressPolicy(void* curlEasy) {
    // The callback works from globals only, so its data pointer is left null.
    return curl_easy_setopt(curlEasy, CURLOPT_OPENSOCKETFUNCTION, openAllowedSocket) == CURLE_OK &&
           curl_easy_setopt(curlEasy, CURLOPT_OPENSOCKETDATA, nullptr) == CURLE_OK;
}

}  // namespace vokari
