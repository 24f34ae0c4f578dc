#include "tests/support/sandbox.h"

#include "tests/support/sandbox_system.h"

#include <cstdlib>
#include <fstream>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view purpose) : path_(makeTempFolder("quillon-" + std::string(purpose) + "-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) set(name, *value);
    else unset(name);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
        if (old) setEnvVariable(name, *old);
        else unsetEnvVariable(name);
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    setEnvVariable(name, value);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    unsetEnvVariable(name);
}

void ScopedEnv::remember(const std::string& name) {
    if (saved_.count(name)) return;  // the first value is the one to put back
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

Sandbox::Sandbox(std::string_view purpose) : dir_(purpose) {
    fs::create_directories(root() / "run");
    env_.set("QUILLON_HIVE", hivePath());
    env_.set("XDG_RUNTIME_DIR", (root() / "run").string());
    env_.set("QUILLON_ANSI_CODEPAGE", "UTF-8");
    // Runs that erase keep their run journal here, never in the user's own.
    env_.set("QUILLON_JOURNAL", (root() / "state" / "journal").string());
    // And the wizard's run log (<state folder>/quillon-upgrade/runs.log).
    env_.set("XDG_STATE_HOME", (root() / "state").string());
    env_.set("LOCALAPPDATA", (root() / "state").string());
    userKey_ = sandboxUserKey(root());
    if (!userKey_.empty()) env_.set("QUILLON_REGISTRY_USER_KEY", userKey_);
}

Sandbox::~Sandbox() { removeSandboxUserKey(userKey_); }

std::string Sandbox::hivePath() const { return (root() / "config" / "hive").string(); }

void Sandbox::isolatePorts() {
    fs::create_directories(root() / "sys");
    env_.set("QUILLON_SYSFS_ROOT", (root() / "sys").string());
    env_.set("QUILLON_PORT_MAP", (root() / "ports").string());
}

void Sandbox::mapPort(const std::string& line) {
    portMap_ += line + "\n";
    write("ports", portMap_);
}

}  // namespace test_support
