// The rules for the addresses a transfer goes to: how a caller's address is
// written on the wire, which ones are refused before anything is sent,
// where a redirect leads, and what of a proxy's name is used.
#pragma once

#include <optional>
#include <string>

namespace vokari {

// The address as it goes on the wire: spaces, control bytes and bytes of 0x80
// and above percent-encoded. Nothing when it holds a CR or LF, which could
// otherwise add lines to the request.
std::optional<std::string> wireAddress(const std::string& address);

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

// Nothing for an address that is not http or https with a host.
std::optional<Target> targetOf(const std::string& wire);

// A Location value read against the address that gave it.
std::optional<std::string> redirectAddress(const std::string& from, const std::string& location);

// A proxy is "host:port"; a user name in front of it would be sent as proxy
// credentials, which come from the fetcher's options only. Nothing for a
// name with control bytes.
std::optional<std::string> proxyHost(const std::string& proxy);

}  // namespace vokari
