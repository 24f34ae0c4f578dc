// Parsing of "rfc2217://HOST:PORT" (see rfc2217_url.h).
#include "platform/comm/rfc2217_url.h"

namespace platform {

namespace {

// Splits a port name into host and port and puts the two together again. parseRfc2217Url() works
// from front to back, prefix, host, then port, and stops at the first fault with its reason in
// `why`; `url` is written only when all of it passed. Rfc2217Url::text() goes the other way and
// yields one spelling, with a lower-case prefix and no leading zeros in the port.
bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool ipv6Character(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// The longest host name the resolver takes.
constexpr std::size_t kMaxHost = 253;

}  // namespace

std::string Rfc2217Url::text() const {
    // Only an IPv6 address can hold a colon, since hostCharacter() refuses it in names.
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(kRfc2217Prefix) + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isRfc2217Name(std::string_view name) {
    if (name.size() < kRfc2217Prefix.size()) return false;
    for (std::size_t i = 0; i < kRfc2217Prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kRfc2217Prefix[i]) return false;
    }
    return true;
}

bool parseRfc2217Url(std::string_view name, Rfc2217Url& url, std::string& why) {
    const std::string quoted(name);
    auto refuse = [&](const std::string& reason) {
        why = quoted + ": " + reason + " (a serial server's port is named rfc2217://HOST:PORT)";
        return false;
    };
    if (!isRfc2217Name(name)) return refuse("not an rfc2217:// name");
    std::string_view rest = name.substr(kRfc2217Prefix.size());
    if (rest.empty()) return refuse("no host");
    std::string_view host;
    if (rest.front() == '[') {
        // For "[::1]:7417" the bracket is at 4: the host is the 3 characters "::1", and ":7417"
        // remains.
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return refuse("an IPv6 address without its closing bracket");
        host = rest.substr(1, close - 1);
        if (host.empty()) return refuse("no host");
        for (const char c : host)
            if (!ipv6Character(c)) return refuse("the IPv6 address holds a character it cannot have");
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        // Without a colon this takes everything, and the port check below refuses the name. An
        // unbracketed "::1" gives an empty host.
        host = rest.substr(0, colon);
        if (host.empty()) return refuse("no host");
        for (const char c : host)
            if (!hostCharacter(c)) return refuse("the host name holds a character it cannot have");
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
    }
    if (host.size() > kMaxHost) return refuse("the host name is too long");
    if (rest.empty() || rest.front() != ':') return refuse("no port after the host");
    rest.remove_prefix(1);
    if (rest.empty()) return refuse("no port after the host");
    uint32_t port = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return refuse("the port is not a number");
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Checked at every digit, so port never exceeds 655359 and cannot overflow, however many
        // digits follow.
        if (port > 65535) return refuse("the port is larger than 65535");
    }
    if (port == 0) return refuse("port 0 is no port");
    url.host = std::string(host);
    url.port = static_cast<uint16_t>(port);
    return true;
}

}  // namespace platform
