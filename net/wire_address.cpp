/*
 * Turns a caller's address into its wire form and reads it with libcurl's URL parser. wireAddress
 * escapes the address, and targetOf takes out the origin and drops any login. redirectAddress
 * resolves a Location against the current address, and proxyHost strips a login from a proxy name.
 * Each CURLU handle lives in a unique_ptr, so every return frees it.
 */
#include "net/wire_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "net/fetch_support.h"

namespace vokari {

namespace {

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    // An absent part, such as a port the address does not write, comes back as an empty string.
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

std::optional<std::string> wireAddress(const std::string& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (unsigned char c : address) {
        // A line break refuses the whole address. Other control bytes, space, DEL and non-ASCII
        // bytes are percent-escaped, so a space becomes %20 and 0xC3 becomes %C3. A '%' already
        // present passes unchanged.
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
    // The login parts are cleared and libcurl rebuilds the URL, so the address sent carries none
    // of them.
    curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0);
    t.url = urlPart(parsed.get(), CURLUPART_URL);
    if (t.url.empty()) return std::nullopt;
    return t;
}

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

std::optional<std::string> proxyHost(const std::string& proxy) {
    if (holdsLineBreak(proxy) || std::any_of(proxy.begin(), proxy.end(), [](unsigned char c) { return c < 0x20; })) {
        return std::nullopt;
    }
    const auto at = proxy.rfind('@');
    // "user:pw@proxy:8080" keeps "proxy:8080".
    return at == std::string::npos ? proxy : proxy.substr(at + 1);
}

}  // namespace vokari
