// How the window ends: every way to leave it (Exit, Enter, Escape, the close box,
// the system menu's Close) with its result, none of them while an upgrade runs and
// all of them again once it has failed; the close timer ending it with IDOK while
// still busy; the progress timer stepping the bar and stopping itself.
#include "win32_wizard_support.h"

#include "dialog/win32/win_text.h"
#include "res/win32/resource_ids.h"

#include <commctrl.h>

#include <vector>

namespace {

using namespace wizardtest;

// The keyboard focus of the window's thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus ? info.hwndFocus : window;
}

void PressKey(HWND window, WPARAM key) {
    const HWND focus = FocusOf(window);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

struct WayOut {
    const char* name;
    void (*act)(HWND window);
    int result;
};

const WayOut kWaysOut[] = {
    {"exit_button", [](HWND w) { PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }, IDOK},
    {"enter_key", [](HWND w) { PressKey(w, VK_RETURN); }, IDOK},
    {"escape_key", [](HWND w) { PressKey(w, VK_ESCAPE); }, IDCANCEL},
    {"close_box", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }, IDCANCEL},
    {"system_close", [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
};

class EndingTest : public WizardTest {};

TEST_F(EndingTest, EveryWayOutIsRefusedWhileBusyAndWorksAgainAfterAFailure) {
    // A refused way shows nothing, so the test gives it time to have been taken.
    constexpr int kRefusedWithinMs = 200;
    for (const WayOut& way : kWaysOut) {
        SCOPED_TRACE(way.name);
        Start();
        dlg_->Session().m_bBusy = 1;
        way.act(run_->Window());
        EXPECT_FALSE(run_->WaitForEnd(kRefusedWithinMs).has_value());
        // Said in the status list: nothing erased yet, wait for the run.
        const HWND list = GetDlgItem(run_->Window(), IDC_STATUS);
        const int lines = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        ASSERT_GT(lines, 0);
        EXPECT_NE(dialog::win::ListString(list, lines - 1).find("nothing has been erased yet"), std::string::npos);

        // The worker failed: it clears the flag and enables Exit again.
        dlg_->Session().m_bBusy = 0;
        way.act(run_->Window());
        EXPECT_EQ(run_->WaitForEnd(), way.result);
        run_.reset();
        dlg_.reset();
    }
}

// A Japanese window says why in Japanese (the Unicode program; the ANSI program's
// text is the system code page's, which Wine here does not make Japanese).
TEST_F(EndingTest, AJapaneseWindowSaysWhyItStaysOpenInJapanese) {
    if (kAnsi) GTEST_SKIP() << "the ANSI program shows code page 932 text only on a Japanese system";
    app_->m_langId = 1041;
    Start();
    dlg_->Session().m_bBusy = 1;
    PostMessageW(run_->Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(run_->WaitForEnd(200).has_value());
    const HWND list = GetDlgItem(run_->Window(), IDC_STATUS);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(dialog::win::ListString(list, 0),
              "アップグレードを実行中です。まだ何も消去していません。実行が終わると、ウィンドウを閉じられます。");
    dlg_->Session().m_bBusy = 0;
}

TEST_F(EndingTest, TheCloseTimerEndsTheWindowWithIdOkWhileBusy) {
    Start();
    dlg_->Session().m_bBusy = 1;  // a successful run leaves it set
    // Started by the worker, from its own thread, as its last act.
    std::thread worker([&] { dlg_->StartTimer(upgrade::kCloseTimerId, 20); });
    worker.join();
    EXPECT_EQ(run_->WaitForEnd(), IDOK);
    EXPECT_FALSE(dlg_->TimerActive(upgrade::kCloseTimerId));
}

TEST_F(EndingTest, TheProgressTimerStepsTheBarAndStopsItselfAfterTheTop) {
    Start();
    const HWND bar = Item(IDC_PROGRESS);
    upgrade::WizardSession& s = dlg_->Session();
    // What the worker does before programming, with S = 2 steps: the bar runs 0 to 5.
    auto prepare = [&](unsigned periodMs) {
        s.m_nProgressSteps = 2;
        std::thread worker([&] {
            dlg_->SetProgressRange(s.m_nProgressSteps + 3);
            dlg_->SetProgressPos(0);
            s.m_nTick = 0;
            dlg_->StartTimer(upgrade::kProgressTimerId, periodMs);
        });
        worker.join();
    };

    // Tick by tick: positions 1 ... S + 4, of which the bar shows S + 3 as its top,
    // then the stopping tick sets S + 3 and counts no further.
    prepare(60000);
    struct Tick {
        int position, tick;
    };
    const Tick ticks[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {5, 6}, {5, 6}};
    for (const Tick& t : ticks) {
        SendMessageW(run_->Window(), WM_TIMER, upgrade::kProgressTimerId, 0);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), t.position);
        EXPECT_EQ(s.m_nTick.load(), t.tick);
    }
    EXPECT_FALSE(dlg_->TimerActive(upgrade::kProgressTimerId));
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 5);

    // A retry starts from 0 again, and the system's timer runs it to its end.
    prepare(5);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return !dlg_->TimerActive(upgrade::kProgressTimerId); }));
    EXPECT_EQ(s.m_nTick.load(), 6);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
}

}  // namespace
