// Small helpers of the Windows-only tests: a name no other test process uses, an
// environment variable for a scope, and a temporary folder.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace win32test {

// A name of this process that no earlier call gave.
inline std::string unique(const std::string& stem) {
    static int counter = 0;
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// An environment variable set (or, with "", removed) for a scope.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        _putenv_s(name_, value.c_str());
    }
    ~EnvVar() { _putenv_s(name_, old_ ? old_->c_str() : ""); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder, removed with its contents.
class TempFolder {
public:
    TempFolder() : path_(std::filesystem::temp_directory_path() / unique("quillon-win32")) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace win32test
