// File names as the command line handles them.  Paths are UTF-8 text in our code;
// std::filesystem reads a narrow string in the system's ANSI code page on Windows,
// so paths cross into it and back through these two functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cli {

std::filesystem::path PathFromUtf8(std::string_view path);
std::string Utf8FromPath(const std::filesystem::path& path);

// The last part of `path`: what follows its last separator ('/', on Windows '\\' too).
std::string FileNameOf(std::string_view path);

// Whether `name` matches `pattern` whole, as a shell matches a file name: '*' stands
// for any run of characters, '?' for one, everything else for itself (letter case
// counts).
bool MatchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace cli
