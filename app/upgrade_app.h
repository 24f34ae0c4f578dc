// CUpgradeApp, the program's application object: what start-up settles for the
// whole run (the language identifier, the work folder, the loader patch's path, the
// source of the user-interface texts and the texts of a language file) and the
// single-instance mutex, with the operations that use them: start-up
// (InitInstance), the text catalog (GetCatalogText, StoreCatalogText), the language
// file loader (LoadLanguageFile) and the system test (IsWindows98OrMe).
//
// The program's one instance is the global `theApp`; every other part reaches it
// there.  Tests construct their own instances.
//
// Threading: the members are written on the main thread before the dialog exists
// (by InitInstance) and are read-only afterwards.  GetCatalogText may then be called
// from any thread at the same time: the table is read-only and every registry read
// is a transaction of its own.
#pragma once

#include "app/dialog_seam.h"
#include "app/native_string.h"
#include "catalog/catalog_keys.h"
#include "platform/system/system.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace app {
inline namespace QUILLON_BUILD_NS {

// Fixed names of start-up.
inline constexpr std::string_view kMutexName = "Quillon Upgrade Wizard";
inline constexpr std::string_view kRegistryKey = "VB and VBA Program Settings\\Quillon";
inline constexpr std::string_view kUpgradeSubFolder = "Upgrade";
inline constexpr std::string_view kRegistryPatchFile = "Upgrade.reg";

class CUpgradeApp {
public:
    CUpgradeApp();
    virtual ~CUpgradeApp();
    CUpgradeApp(const CUpgradeApp&) = delete;
    CUpgradeApp& operator=(const CUpgradeApp&) = delete;

    // Start-up: the whole run happens inside it.  Always returns false.
    virtual bool InitInstance();

    // True exactly on Windows 98 and ME (as the version service answers).
    bool IsWindows98OrMe() const;

    // The text of `entry` (or of key, section, index) in the catalog; "" when there
    // is none.  Never fails.
    NativeString GetCatalogText(uint32_t langId, std::string_view key, int section,
                                int index) const;
    NativeString GetCatalogText(uint32_t langId, const catalog::CatalogEntry& entry) const {
        return GetCatalogText(langId, entry.key, entry.section, entry.index);
    }
    // Puts a text into the table slot of (section, index); ignores pairs without one.
    void StoreCatalogText(const NativeString& value, int section, int index);

    // On the other build's system: kExitWrongSystem, and the notice through
    // m_hooks.showWrongSystem.
    void RefuseSystem();

    // Loads "<work folder>Lang/<langId>.txt" (or Lang/1033.txt) into the table.
    void LoadLanguageFile(uint32_t langId);

    // "Software\VB and VBA Program Settings\Quillon\<program name>", under
    // HKEY_CURRENT_USER.
    std::string RegistryBaseKey() const;

    // ---- Members, in the order of the design --------------------------------
    NativeString m_strPatchPath;  // m_strWorkDir + "PATCH.TXT" once set
    std::unique_ptr<platform::NamedMutex> m_hMutex;  // the single-instance mutex, or null
    uint32_t m_langId = 0;        // the system default language identifier
    NativeString m_strWorkDir;    // the work folder; ends with '/' once set
    int m_bUseLangFile = 0;       // 1: the table answers the catalog; 0: the registry
    std::string m_langFileText;   // the language file's bytes as read, lines joined by CR LF
    std::array<NativeString, catalog::kCatalogSlots> m_texts;  // the table source's slots

    // ---- Settings of the toolkit's application class ------------------------
    // The program file's name without its extension: the last component of the
    // registry base key.
    std::string m_strAppName;
    // The toolkit's main-window pointer: the dialog while it runs modally.
    IUpgradeDialog* m_pMainWnd = nullptr;
    // How start-up reaches the dialog and the screen; set before InitInstance.
    StartupHooks m_hooks;
    // The program's exit status: 0, or kExitWrongSystem when start-up ended on the
    // other build's system.
    int m_exitCode = 0;
};

// The global application object.
extern CUpgradeApp theApp;

// The four work-folder outcomes of start-up: the current directory with '/'
// appended unless it ends with one, plus "Upgrade/" when an entry of that name is
// there.
std::string DeriveWorkFolder(const std::string& currentDir, bool upgradeEntryPresent);

// Start-up's dialog choice: the ANSI build always the compact dialog; the Unicode
// build the large one when the screen height is above 600 pixels.
DialogTemplate ChooseDialogTemplate(int screenHeight);

// What a build says on the other build's system (UTF-8): the caption and the text
// naming the program to use, in Japanese for a Japanese language identifier and in
// English otherwise.
struct WrongSystemNotice {
    std::string caption;
    std::string text;
};
WrongSystemNotice WrongSystemNoticeFor(uint32_t langId);

}  // namespace QUILLON_BUILD_NS
}  // namespace app
