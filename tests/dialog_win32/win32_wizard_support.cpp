// Test support for the Windows wizard window.
#include "win32_wizard_support.h"

#include "dialog/win32/win_text.h"
#include "platform/system/system.h"

#include <vector>

namespace wizardtest {

namespace {
// The text control of a message box.
constexpr int kMessageTextItem = 0xFFFF;
}  // namespace

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (!done()) {
        if (GetTickCount64() > deadline) return done();
        Sleep(5);
    }
    return true;
}

std::string Text(HWND window) { return dialog::win::GetText(window); }

HWND FindOwnedDialog(HWND owner, int item) {
    struct Search {
        HWND owner;
        int item;
        HWND found = nullptr;
    } search{owner, item};
    EnumThreadWindows(
        GetWindowThreadProcessId(owner, nullptr),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            char className[16] = {};
            GetClassNameA(window, className, sizeof className);
            if (window == s->owner || std::string(className) != "#32770" || !IsWindowVisible(window) ||
                GetWindow(window, GW_OWNER) != s->owner || (s->item != 0 && !GetDlgItem(window, s->item))) {
                return TRUE;
            }
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForOwnedDialog(HWND owner, int item) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindOwnedDialog(owner, item)) != nullptr; });
    return found;
}

std::string MessageText(HWND box) { return Text(GetDlgItem(box, kMessageTextItem)); }

HICON MessageIcon(HWND box) {
    // The icon's static control: 0x14 in Windows' message box, 0x440 in Wine's.
    for (int id : {0x14, 0x440}) {
        if (HWND icon = GetDlgItem(box, id)) return reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
    }
    return nullptr;
}

void Answer(HWND box, int command) {
    const HWND owner = GetWindow(box, GW_OWNER);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the dialog stayed";
    // Once the dialog is destroyed its owner's thread runs on without taking
    // messages until it is back in a message loop (its own, or the next dialog's):
    // a message sent now is answered only when what the answer led to is done.
    if (owner) SendMessageW(owner, WM_NULL, 0, 0);
}

ModalRun::ModalRun(CUpgradeDlg& dlg) : dlg_(dlg) {
    thread_ = std::thread([this] {
        result_ = dlg_.DoModal();
        ended_ = true;
    });
    // Up once shown: the handle is there from WM_INITDIALOG on, before it has run.
    WaitUntil([&] {
        const HWND window = dlg_.Window();
        return (window && IsWindowVisible(window)) || ended_.load();
    });
    window_ = dlg_.Window();
}

ModalRun::~ModalRun() {
    if (!ended_.load()) {
        // The close timer's tick ends the window with IDOK whatever it is doing;
        // the dialogs it has open end first.
        WaitUntil([&] {
            const HWND window = dlg_.Window();
            if (!window) return ended_.load();
            if (HWND open = FindOwnedDialog(window)) PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(window, WM_TIMER, upgrade::kCloseTimerId, 0);
            return WaitUntil([&] { return ended_.load(); }, 200);
        });
    }
    thread_.join();
}

std::optional<int> ModalRun::WaitForEnd(int timeoutMs) {
    if (!WaitUntil([&] { return ended_.load(); }, timeoutMs)) return std::nullopt;
    return result_.load();
}

void WizardTest::SetUp() {
    sandbox_.isolatePorts();  // a machine without serial ports
    platform::setProgramName(kProgramName);
    app_ = std::make_unique<app::CUpgradeApp>();
    app_->m_langId = 1033;
    app_->m_bUseLangFile = 1;  // the table answers; empty until a test fills it
    app_->m_strWorkDir = app::NativeFromUtf8(root().string() + "/");
    app_->m_strPatchPath = app::NativeFromUtf8(root().string() + "/PATCH.TXT");
}

void WizardTest::TearDown() {
    run_.reset();
    dlg_.reset();
    app_.reset();
    platform::setProgramName("");
}

void WizardTest::UseKeyCatalog() {
    auto store = [&](int section, int count, const char* prefix) {
        for (int i = 0; i < count; ++i) {
            app_->StoreCatalogText(app::NativeFromUtf8(prefix + std::to_string(i + 1)), section, i);
        }
    };
    for (int i = 0; i < 10; ++i) {
        app_->StoreCatalogText(app::NativeFromUtf8(catalog::kCaptions[i].key), catalog::kSectionMainDialog, i);
    }
    store(catalog::kSectionMainProcess, 18, "UpgradeList");
    store(catalog::kSectionMessage, 11, "prjProDlg");
    namespace Window = catalog::Window;
    const std::pair<catalog::CatalogEntry, const char*> windowTexts[] = {
        {Window::RecoveryTitle, " %1"},         {Window::RecoveryStatusLine, " %1"}, {Window::RecoverySerialPrompt, ""},
        {Window::RecoverySerialRefused, " %1"}, {Window::PortOpenFailed, " %1 %2"},  {Window::PortNotFound, ""},
        {Window::PortBusy, ""},                 {Window::PortAccessDenied, ""},      {Window::NoPortFound, ""},
        {Window::NoPortChosen, ""},
    };
    for (const auto& [entry, args] : windowTexts) {
        app_->StoreCatalogText(app::NativeFromUtf8(std::string(entry.key) + args), entry.section, entry.index);
    }
}

std::unique_ptr<CUpgradeDlg> WizardTest::MakeDialog(app::DialogTemplate t) {
    std::unique_ptr<app::IUpgradeDialog> made = dialog::MakeWizardDialog(*app_, t);
    return std::unique_ptr<CUpgradeDlg>(static_cast<CUpgradeDlg*>(made.release()));
}

void WizardTest::Start(app::DialogTemplate t) {
    dlg_ = MakeDialog(t);
    run_ = std::make_unique<ModalRun>(*dlg_);
    ASSERT_NE(run_->Window(), nullptr) << "the window did not open";
}

void WizardTest::Click(int id) const {
    SendMessageW(run_->Window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
}

}  // namespace wizardtest
