// Test support for the application shell: a private temporary folder per test, with
// the per-user hive, the runtime directory and the ANSI code page pointed into it
// (and put back afterwards), and small file helpers.
#pragma once

#include "platform/registry.h"
#include "platform/system.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// Sets environment variables for the lifetime of the object.
class ScopedEnv {
public:
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-8 text as UTF-16LE bytes with a byte-order mark.
inline std::string utf16leWithBom(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// A fresh folder with its own hive, runtime directory and UTF-8 code page; the
// program name is "Upgrade" unless a test changes it.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillon-app-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "run");
        env_.set("QUILLON_HIVE", (root_ / "config" / "hive").string());
        env_.set("XDG_RUNTIME_DIR", (root_ / "run").string());
        env_.set("QUILLON_ANSI_CODEPAGE", "UTF-8");
        env_.set("LC_ALL", "en_US.UTF-8");
        platform::setProgramName("Upgrade");
    }
    void TearDown() override {
        platform::setProgramName("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }
    platform::Hive hive() const { return platform::Hive::currentUser(); }
    std::string hivePath() const { return (root_ / "config" / "hive").string(); }

    // The compatibility setting of the running program ("" removes it).
    void setCompatibility(const std::string& version) {
        const std::string key = "Software\\Quillon\\Compatibility\\" + platform::programName();
        if (version.empty()) hive().deleteValue(key, "Version");
        else ASSERT_EQ(hive().setString(key, "Version", version), platform::RegStatus::Ok);
    }

    ScopedEnv env_;

private:
    std::filesystem::path root_;
};

// A ShellTest that keeps the notices the registry library hands to the program
// (a hive kept aside, one that cannot be read or written).
class RegistryNoticesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::setRegistryNoticeHandler([this](const std::string& text) { notices.push_back(text); });
    }
    void TearDown() override {
        platform::setRegistryNoticeHandler({});
        ShellTest::TearDown();
    }
    std::string allNotices() const {
        std::string all;
        for (const auto& n : notices) all += n + "\n";
        return all;
    }
    std::vector<std::string> notices;
};

}  // namespace apptest
