// A private place for one test: a temporary folder, environment variables set for
// the test's length, and the sandbox that combines them, with the per-user hive,
// the runtime folder and the ANSI code page pointed into the folder (and, when a
// test asks, the port list: an empty sysfs tree and a port map of its own).
// Everything is put back, and the folder removed, when the object ends.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    // The folder is named quillon-<purpose>-XXXXXX; throws when none can be made.
    explicit TempDir(std::string_view purpose = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `relative`, creating the folders on the way.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// Sets or unsets environment variables and puts each back as it was.
class ScopedEnv {
public:
    ScopedEnv() = default;
    // One variable: set to `value`, or unset with nullopt.
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// The temporary folder with the hive (config/hive), the runtime folder (run/), the
// run journal (state/journal), the state folder (state/: the wizard's run log) and the UTF-8 code page; on Windows, where the registry is the system's, a key of the
// user's registry of its own that stands for HKEY_CURRENT_USER, removed at the end.
class Sandbox {
public:
    explicit Sandbox(std::string_view purpose = "test");
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    std::string hivePath() const;
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const {
        return dir_.write(relative, bytes);
    }
    ScopedEnv& env() { return env_; }

    // A machine without serial ports (an empty sysfs tree) whose port map is
    // the file "ports" of the folder, empty until mapPort adds a line.
    void isolatePorts();
    // Adds a line ("COM11 = sim:dialog") to the port map.
    void mapPort(const std::string& line);

private:
    TempDir dir_;  // first made, last removed
    ScopedEnv env_;
    std::string portMap_;
    std::string userKey_;
};

}  // namespace test_support
