// The port name of a serial port on a serial server: "rfc2217://HOST:PORT", HOST a
// name, an IPv4 address or an IPv6 address in brackets ("rfc2217://[::1]:7417"),
// PORT 1 .. 65535.  Nothing else (no user, path or query) is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kRfc2217Prefix = "rfc2217://";

struct Rfc2217Url {
    std::string host;   // without brackets
    uint16_t port = 0;
    // "rfc2217://host:port", brackets round an IPv6 address.
    std::string text() const;
};

// True for a name that starts with the prefix (in any case), whatever follows.
bool isRfc2217Name(std::string_view name);

// Parses a whole name ("rfc2217://bench-3:7417"); false with the reason in `why`
// ("rfc2217://bench-3: no port after the host").
bool parseRfc2217Url(std::string_view name, Rfc2217Url& url, std::string& why);

}  // namespace platform
