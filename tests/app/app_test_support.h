// Test support for the application shell: a private sandbox per test, with the
// per-user hive, the runtime directory and the ANSI code page pointed into it (and
// put back afterwards), and small file helpers.
#pragma once

#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "tests/support/sandbox.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

using test_support::ScopedEnv;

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

// A fresh sandbox with its own hive, runtime directory and UTF-8 code page, in the
// English locale; the program name is "Upgrade" unless a test changes it.  On
// Windows HKEY_CURRENT_USER is the real registry: each test keeps its keys below a
// key of its own there, deleted when the test ends.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("LC_ALL", "en_US.UTF-8");
#ifdef _WIN32
        env_.set("QUILLON_REGISTRY_USER_KEY", userKey_);
#endif
        platform::setProgramName("Upgrade");
    }
    void TearDown() override {
        platform::setProgramName("");
#ifdef _WIN32
        env_.unset("QUILLON_REGISTRY_USER_KEY");
        platform::regDeleteKey(platform::RegRoot::CurrentUser, userKey_);
#endif
    }

    const std::filesystem::path& root() const { return sandbox_.root(); }
    // The hive file of the sandbox (the Hive class; the program's HKEY_CURRENT_USER
    // on POSIX systems only).
    platform::Hive hive() const { return platform::Hive::currentUser(); }
    std::string hivePath() const { return sandbox_.hivePath(); }

    // HKEY_CURRENT_USER as the program sees it, on every system.
    static void setUserString(const std::string& key, const std::string& name,
                              const std::string& text) {
        ASSERT_EQ(platform::regSetValue(platform::RegRoot::CurrentUser, key,
                                        {name, platform::kRegSz, text}),
                  platform::RegStatus::Ok);
    }
    static std::string userString(const std::string& key, const std::string& name) {
        std::string value;
        const platform::RegStatus s =
            platform::regQueryString(platform::RegRoot::CurrentUser, key, name, &value);
        if (s != platform::RegStatus::Ok) return "<" + std::to_string(static_cast<int>(s)) + ">";
        return value;
    }

    // The compatibility setting of the running program ("" removes it).
    void setCompatibility(const std::string& version) {
        const std::string key = "Software\\Quillon\\Compatibility\\" + platform::programName();
        if (version.empty())
            platform::regDeleteValue(platform::RegRoot::CurrentUser, key, "Version");
        else
            setUserString(key, "Version", version);
    }

private:
    test_support::Sandbox sandbox_{"app-test"};
#ifdef _WIN32
    const std::string userKey_ = "Software\\Quillon Tests\\" + sandbox_.root().filename().string();
#endif

protected:
    ScopedEnv& env_ = sandbox_.env();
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
