// A WizardView that records what the upgrade procedure shows, for tests: status
// lines, messages, button states, field texts, progress and timers.  The Open dialog
// answers with a path set beforehand.  Safe to call from the worker thread.
#pragma once

#include "upgrade/wizard_view.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The public fields carry no lock of their own: the worker writes them through the overrides, so a
// test reads or sets them directly only before a run starts or after it was joined.
class RecordingView : public upgrade::WizardView {
public:
    void ClearStatusList() override { with([&] { lines.clear(); }); }
    void AddStatusLine(const std::string& text) override {
        with([&] { lines.push_back(text); });
        // Called once the lock is released: the mutex is not recursive, so a hook that used the
        // view from inside with() would deadlock.
        if (onLine) onLine(text);
    }
    void SetProgressRange(int maximum) override { with([&] { progressMax = maximum; }); }
    void SetProgressPos(int position) override { with([&] { positions.push_back(position); }); }
    void EnableButton(upgrade::Button b, bool enabled) override { with([&] { buttons[b] = enabled; }); }
    std::string KindText() override { return get(kind); }
    void SetKindText(const std::string& t) override { with([&] { kind = t; }); }
    void SetSerialText(const std::string& t) override { with([&] { serial = t; }); }
    void SetFileNameText(const std::string& t) override { with([&] { fileName = t; }); }
    std::string EditPortText() override { return get(editPort); }
    std::string ComboPortText() override { return get(comboPort); }
    void ShowMessage(const std::string& text, upgrade::MessageKind) override { with([&] { messages.push_back(text); }); }
    std::optional<std::string> ChooseImageFile(const std::string& folder,
                                               const std::string& pattern) override {
        // The request is recorded even when chooseResult is empty, which stands for a cancelled
        // dialog.
        std::lock_guard lock(mutex_);
        dialogs.emplace_back(folder, pattern);
        return chooseResult;
    }
    // No timer runs and none ever fires: timers holds the present state of each id, started the
    // history of starts.
    void StartTimer(int id, unsigned) override { with([&] { timers[id] = true; started.push_back(id); }); }
    void StopTimer(int id) override { with([&] { timers[id] = false; }); }
    void* OwnerWindow() override { return this; }

    bool enabled(upgrade::Button b) {
        std::lock_guard lock(mutex_);
        // operator[] adds a false entry for a button that was never set, so afterwards
        // buttons.count() no longer shows whether the procedure touched it.
        return buttons[b];
    }

    std::vector<std::string> lines;
    std::vector<std::string> messages;
    std::map<upgrade::Button, bool> buttons;
    std::map<int, bool> timers;
    std::vector<int> started;
    std::vector<int> positions;
    std::vector<std::pair<std::string, std::string>> dialogs;
    std::optional<std::string> chooseResult;
    // Called after each status line is recorded, on the caller's thread.
    std::function<void(const std::string&)> onLine;
    int progressMax = -1;
    std::string kind, serial, fileName, editPort, comboPort;

private:
    template <class F>
    void with(F f) {
        std::lock_guard lock(mutex_);
        f();
    }
    // The copy is made while the lock is held, so the caller never sees a text half written by the
    // other thread.
    std::string get(const std::string& s) {
        std::lock_guard lock(mutex_);
        return s;
    }
    std::mutex mutex_;
};

}  // namespace testing_support
