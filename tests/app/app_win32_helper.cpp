// A second program for the Windows system tests, built on each build's core:
//   version      prints "<major>.<minor> <platform> <98/ME> <probe success> <flag>
//                <dialog shown> <language file> <exit status> <notices>" as the
//                build's version record, its two probes and its start-up (in the
//                current folder) answer
//   try NAME     prints what creating the named mutex gives, and ends
//   hold NAME    the same, and keeps the name until its standard input closes
#include "app/os_family.h"
#include "app/upgrade_app.h"
#include "flavour/build_flavour.h"
#include "platform/system/system.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class ClosingDialog : public app::IUpgradeDialog {
public:
    int DoModal() override { return app::IDOK; }
    bool SerialPortOpen() const override { return false; }
    void CloseSerialPort() override {}
};

int version() {
    platform::OsVersionInfo info;
    const auto record = platform::VersionRecord::Basic;
    const bool ok = flavour::kAnsiBuild ? platform::getVersionExAnsi(record, &info)
                                        : platform::getVersionEx(record, &info);
    if (!ok) return 2;
    const app::OsFamilyProbe probe = app::ProbeOsFamily();
    app::CUpgradeApp theProgram;
    bool shown = false;
    theProgram.m_hooks.makeDialog = [&](app::DialogTemplate) {
        shown = true;
        return std::make_unique<ClosingDialog>();
    };
    int notices = 0;
    theProgram.m_hooks.showWrongSystem = [&](const std::string&, const std::string&) { ++notices; };
    const bool win98OrMe = theProgram.IsWindows98OrMe();
    theProgram.InitInstance();
    std::printf("%u.%u %u %d %d %d %d %d %d %d\n", info.majorVersion, info.minorVersion,
                info.platformId, win98OrMe ? 1 : 0, probe.success ? 1 : 0, probe.bWin9x,
                shown ? 1 : 0, theProgram.m_bUseLangFile, theProgram.m_exitCode, notices);
    return 0;
}

const char* word(platform::NamedMutex::Outcome outcome) {
    switch (outcome) {
    case platform::NamedMutex::Outcome::Acquired: return "acquired";
    case platform::NamedMutex::Outcome::AlreadyExists: return "taken";
    case platform::NamedMutex::Outcome::Failed: return "failed";
    }
    return "?";
}

int mutex(const char* name, bool hold) {
    auto outcome = platform::NamedMutex::Outcome::Failed;
    const auto owned = platform::NamedMutex::create(name, &outcome);
    std::printf("%s\n", word(outcome));
    std::fflush(stdout);
    if (hold && owned) {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "version") == 0) return version();
    if (argc == 3 && std::strcmp(argv[1], "try") == 0) return mutex(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return mutex(argv[2], true);
    return 64;
}
