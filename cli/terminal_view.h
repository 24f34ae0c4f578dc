// The wizard's window as a terminal shows it: each status line on its own line of
// standard output (the window's message boxes are not shown: the command line words
// its own endings), and a progress bar that follows the
// loader through the image (on a terminal a bar redrawn in place; otherwise a plain
// line every tenth of the image).
//
// The image selection's Open dialog is answered with the image named on the
// command line, refused when it does not match the identified model's pattern.
//
// Threading: the worker thread and the main thread call it; one mutex keeps the
// output whole.
#pragma once

#include "serial/comkit_types.h"
#include "upgrade/wizard_view.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

class TerminalView : public upgrade::WizardView {
public:
    TerminalView(std::ostream& out, std::ostream& err, bool terminal, std::string port,
                 std::string image, bool acceptAnyImage);

    void ClearStatusList() override {}
    void AddStatusLine(const std::string& text) override;
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}  // the wizard's estimate; the loader's own is drawn
    void EnableButton(upgrade::Button, bool) override {}
    std::string KindText() override;
    void SetKindText(const std::string& text) override;
    void SetSerialText(const std::string& text) override;
    void SetFileNameText(const std::string&) override {}
    std::string EditPortText() override { return port_; }
    std::string ComboPortText() override { return port_; }
    void ShowMessage(const std::string& text) override;
    std::optional<std::string> ChooseImageFile(const std::string& folder,
                                               const std::string& pattern) override;
    void StartTimer(int, unsigned) override {}
    void StopTimer(int) override {}
    void* OwnerWindow() override { return nullptr; }

    // The loader's progress (characters of the image read so far) goes here.
    CProgressOwner* LoaderProgress() { return &loaderProgress_; }
    void DrawLoaderProgress(int charsRead) noexcept;
    // What the bar measures against: the image file's length.
    void SetImageLength(long long length) { imageLength_ = length; }

    // Why the image was refused by ChooseImageFile, or "".
    const std::string& refusal() const { return refusal_; }
    const std::string& serial() const { return serial_; }

private:
    class Progress : public CProgressOwner {
    public:
        explicit Progress(TerminalView& v) : view_(v) {}
        void SetProgressPos(int pos) noexcept override { view_.DrawLoaderProgress(pos); }

    private:
        TerminalView& view_;
    };

    void EndBarLocked();

    Progress loaderProgress_{*this};
    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    const bool terminal_;
    const std::string port_;
    const std::string image_;
    const bool acceptAnyImage_;
    std::string kind_;
    std::string serial_;
    std::string refusal_;
    std::vector<std::string> messages_;
    long long imageLength_ = 0;
    bool barShown_ = false;
    std::size_t barLength_ = 0;  // the longest bar drawn: what the spaces cover
    int lastTenth_ = -1;
    int lastPercent_ = -1;
};

}  // namespace cli
