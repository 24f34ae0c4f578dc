// Start-up and shutdown: the whole run of the program happens inside InitInstance.
// It takes the single-instance mutex, keeps to its build's system family, finds the
// work folder, imports the registry patch (Unicode build) or loads the language file
// (ANSI build), runs the dialog modally, closes a serial port the dialog left open,
// releases the mutex and returns false.  It reports nothing on any path but one: on
// the other build's system it says which program to use (m_hooks.showWrongSystem)
// and sets the exit status kExitWrongSystem.
#include "app/upgrade_app.h"

#include "platform/registry/reg_import.h"
#include "platform/system/system.h"

namespace app {
inline namespace QUILLON_BUILD_NS {

std::string DeriveWorkFolder(const std::string& currentDir, bool upgradeEntryPresent) {
    std::string base = currentDir;
    if (base.empty() || base.back() != '/') base += '/';
    if (upgradeEntryPresent) base += std::string(kUpgradeSubFolder) + "/";
    return base;
}

DialogTemplate ChooseDialogTemplate(int screenHeight) {
    if (flavour::kAnsiBuild) return DialogTemplate::Compact;
    return screenHeight > kLargeDialogMinHeightExclusive ? DialogTemplate::Large
                                                         : DialogTemplate::Compact;
}

WrongSystemNotice WrongSystemNoticeFor(uint32_t langId) {
    constexpr uint32_t kPrimaryLanguageMask = 0x3FF;
    constexpr uint32_t kJapanese = 0x11;
    const bool japanese = (langId & kPrimaryLanguageMask) == kJapanese;
    if (japanese) {
        return {"Quillon アップグレード ウィザード",
                flavour::kAnsiBuild
                    ? "AnsiUpgrade は Windows 98 と Windows ME 専用です。このシステムでは Upgrade "
                      "(Upgrade.exe) を使ってください。"
                    : "Upgrade は Windows 98 と Windows ME では動きません。このシステムでは AnsiUpgrade "
                      "(AnsiUpgrade.exe) を使ってください。"};
    }
    return {"Quillon Upgrade Wizard",
            flavour::kAnsiBuild
                ? "AnsiUpgrade runs on Windows 98 and Windows ME only. On this system, use Upgrade "
                  "(Upgrade.exe) instead."
                : "Upgrade does not run on Windows 98 and Windows ME. On this system, use AnsiUpgrade "
                  "(AnsiUpgrade.exe) instead."};
}

// The other build's system: said once, then start-up ends with its own status.
void CUpgradeApp::RefuseSystem() {
    m_exitCode = kExitWrongSystem;
    if (!m_hooks.showWrongSystem) return;
    const WrongSystemNotice notice = WrongSystemNoticeFor(m_langId);
    m_hooks.showWrongSystem(notice.caption, notice.text);
}

bool CUpgradeApp::InitInstance() {
    // 1. The language of the texts.
    m_langId = platform::systemDefaultLangId();

    // 2. One copy at a time; both builds use the same name.  A second copy ends
    // without a window and leaves the first alone.  A mutex that cannot be created
    // at all does not stop the program (the name just goes unprotected).
    platform::NamedMutex::Outcome outcome = platform::NamedMutex::Outcome::Failed;
    m_hMutex = platform::NamedMutex::create(kMutexName, &outcome);
    if (outcome == platform::NamedMutex::Outcome::AlreadyExists) {
        m_hMutex.reset();
        return false;
    }

    // 3. The toolkit's own start-up ran before us (the program's main); the registry
    // key "VB and VBA Program Settings\Quillon" is part of RegistryBaseKey().

    // 4. The Unicode build does not run on Windows 98 and ME: it names AnsiUpgrade.
    // The mutex stays owned until the process ends.
    if (!flavour::kAnsiBuild) {
        if (IsWindows98OrMe()) {
            m_bUseLangFile = 1;
            RefuseSystem();
            return false;
        }
        m_bUseLangFile = 0;
    }

    // 5. The work folder: where the program was started, or its "Upgrade" entry.
    const auto currentDir = platform::currentDirectory();
    if (!currentDir) {
        // Nothing can be found relative to a folder that cannot be named: end as
        // silently as the other start-up failures, and free the name for a retry.
        m_hMutex.reset();
        return false;
    }
    const std::string workDir =
        DeriveWorkFolder(*currentDir, platform::entryExists(*currentDir, std::string(kUpgradeSubFolder)));
    m_strWorkDir = NativeFromUtf8(workDir);
    m_strPatchPath = m_strWorkDir + QTEXT("PATCH.TXT");

    if (!flavour::kAnsiBuild) {
        // 6. The registry patch, imported in this process: no command line is built,
        // so no character of the work folder's path can change what runs.  As with
        // the registry editor's exit code, the outcome is not examined: a missing or
        // broken file is not noticed.
        platform::importRegistryFile(workDir + std::string(kRegistryPatchFile));
    } else {
        // 7. The ANSI build runs only on Windows 98 and ME, with the texts of a
        // language file; elsewhere it names Upgrade.
        if (!IsWindows98OrMe()) {
            m_bUseLangFile = 0;
            RefuseSystem();
            return false;
        }
        m_bUseLangFile = 1;
        LoadLanguageFile(m_langId);
    }

    // 8. The dialog, with no parent window.
    const int screenHeight = m_hooks.screenHeight ? m_hooks.screenHeight() : 0;
    std::unique_ptr<IUpgradeDialog> dialog;
    if (m_hooks.makeDialog) dialog = m_hooks.makeDialog(ChooseDialogTemplate(screenHeight));

    // 9. The modal run, with the dialog as the main window.
    m_pMainWnd = dialog.get();
    const int result = dialog ? dialog->DoModal() : kDoModalFailed;

    // 10. A port the dialog left open is closed here.
    if ((result == IDOK || result == IDCANCEL) && dialog->SerialPortOpen()) dialog->CloseSerialPort();

    // 11. The dialog goes, the mutex is released; the program ends.
    m_pMainWnd = nullptr;
    dialog.reset();
    if (m_hMutex) m_hMutex->release();
    return false;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace app
