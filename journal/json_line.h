// One JSON object on one line, for the run log, the --json events and the run
// journal: keys in the order they are added, strings escaped so that any text a
// device or a file name brings (quotes, control characters, bytes that are not
// UTF-8) still gives valid JSON that jq reads.
//
// Threading: a value type; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace journal {

// `text` as a JSON string, quotes included; a byte that is not part of valid UTF-8
// becomes U+FFFD.
std::string JsonQuoted(std::string_view text);

class JsonLine {
public:
    JsonLine& Add(std::string_view key, std::string_view value);
    JsonLine& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonLine& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
    // Nothing: null.
    JsonLine& Add(std::string_view key, const std::optional<std::string>& value);
    JsonLine& Add(std::string_view key, long long value);
    JsonLine& Add(std::string_view key, int value) { return Add(key, static_cast<long long>(value)); }
    JsonLine& AddSeconds(std::string_view key, double seconds);  // three decimals
    JsonLine& AddBool(std::string_view key, bool value);

    // The object, without a line end.
    std::string Text() const { return body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

}  // namespace journal
