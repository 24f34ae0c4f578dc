#include "cli/file_names.h"

namespace cli {

std::filesystem::path PathFromUtf8(std::string_view path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string FileNameOf(std::string_view path) {
    // The system's own separators: '/' everywhere, '\\' and a drive's ':' on Windows.
    return Utf8FromPath(PathFromUtf8(path).filename());
}

bool MatchesNamePattern(std::string_view pattern, std::string_view name) {
    // The last '*' seen and where in the name its run ended; on a mismatch the run
    // takes one character more.  Linear in practice, never recursive.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace cli
