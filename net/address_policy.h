// Which addresses the program may connect to. Picture and MP3 addresses come
// from pages the service sends, so a hostile page could send the program to
// the user's router or to another machine on the LAN. Once a program installs
// a policy from its service hosts, every connection (a proxy's too) is checked
// on the address actually connected, after the name lookup, so a name that
// resolves into the LAN is refused as surely as a literal address. A refused
// connection fails like any connection that could not be made.
//
// The policy is process-wide. Until a program installs one, every address is
// allowed, so library users and tests that talk to loopback servers are not
// touched by it. Reads are safe from any thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vokari {

// The kind of network an address belongs to. Everything not listed is Public.
enum class AddressRange : std::uint8_t {
    Public,
    Unspecified,  // 0.0.0.0/8, ::
    Loopback,     // 127.0.0.0/8, ::1
    Private,      // 10/8, 172.16/12, 192.168/16
    Shared,       // 100.64/10, the address space between a carrier's NAT and its customers
    LinkLocal,    // 169.254/16, fe80::/10
    UniqueLocal,  // fc00::/7, and the old site-local fec0::/10
    Multicast,    // 224/4, ff00::/8
    Reserved,     // 240/4 with the broadcast address, the deprecated IPv4-compatible ::/96
    NotInternet,  // not an IPv4 or IPv6 address at all
};

// IPv6 forms that carry an IPv4 address (::ffff:a.b.c.d, 64:ff9b::a.b.c.d)
// are judged by the IPv4 address they carry.
AddressRange addressRangeOf(const sockaddr* address, socklen_t length);

// A set of ranges; the default one is empty.
class AddressRanges {
public:
    constexpr AddressRanges() = default;
    static constexpr AddressRanges every() { return AddressRanges(~std::uint32_t{0}); }
    static constexpr AddressRanges publicOnly() { return AddressRanges().with(AddressRange::Public); }

    constexpr AddressRanges with(AddressRange range) const { return AddressRanges(bits_ | bitOf(range)); }
    constexpr bool contains(AddressRange range) const { return (bits_ & bitOf(range)) != 0; }
    friend constexpr bool operator==(const AddressRanges&, const AddressRanges&) = default;

private:
    constexpr explicit AddressRanges(std::uint32_t bits) : bits_(bits) {}
    static constexpr std::uint32_t bitOf(AddressRange range) { return std::uint32_t{1} << static_cast<unsigned>(range); }
    std::uint32_t bits_ = 0;
};

// Public addresses, plus every range one of the hosts lies in. Each host is
// "host", "host:port", "[v6]:port" or a bare IPv6 address; a name is looked up
// now, and each address it has brings its range. A host that is empty or
// cannot be looked up brings nothing.
AddressRanges publicAndRangesOf(const std::vector<std::string>& hosts);

// What a program installs at start from its service hosts: with the service
// on public addresses, nothing else is reachable; with the service on a LAN
// or on loopback (the simulator), that network stays reachable.
void allowOnlyPublicAndRangesOf(const std::vector<std::string>& hosts);
// The service treated as public: only public addresses are reachable.
void allowOnlyPublicAddresses();
// Every address reachable: the policy before any other is installed.
void allowEveryAddress();
void allowAddressRanges(AddressRanges ranges);

AddressRanges allowedAddressRanges();
bool addressAllowed(const sockaddr* address, socklen_t length);

// The proxy the user chose ("host:port") is reachable whatever its range:
// the policy is against addresses pages name, and a proxy on the user's own
// network is the user's choice. Only its own addresses, at its own port,
// are let through, not the network around it. The name is looked up now;
// false when it has no address (nothing is then allowed). An empty text
// takes back an earlier allowance.
bool allowUserProxy(const std::string& proxy);

// Through a proxy, the proxy connects to the address a page names, so the
// address never passes the socket check: this judges it beforehand. A
// literal address, and every address a name has here, must lie within the
// policy; a name that cannot be looked up here is left to the proxy (a
// network reached only through a proxy often has no name service of its
// own).
bool hostAllowedThroughProxy(const std::string& host);

// Makes every connection of a libcurl easy handle (`curlEasy` is a CURL*)
// open through the policy: an address outside it gets no socket, so nothing
// is sent to it, and the transfer fails as a connect failure. False when
// libcurl refused the options.
bool applyAddressPolicy(void* curlEasy);

}  // namespace vokari
