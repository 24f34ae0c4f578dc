// One port's window onto its run, whether it runs alone or beside others: the status
// lines, model, serial number, image and progress go to the shared output
// (run_output.h), and the image selection's Open dialog is answered with the image
// named on the command line, or, without one, with the one image of the identified
// model's folder (image_choice.h).  A named image must match the model by the worker's
// own rule (ImageMatchesModel: the pattern, letters compared without case); recovery
// takes any image.
//
// The progress follows the loader in bytes of the image, pass by pass: the erase, the
// programming and the verify pass, each ending at 100 % when the run's step says so.
//
// Threading: the worker thread and the run's thread call it; its own mutex keeps its
// fields whole, the output's lock the output.
#pragma once

#include "cli/run_output.h"
#include "serial/comkit_types.h"
#include "upgrade/wizard_view.h"
#include "upgrade/wizard_session.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

class PortView : public upgrade::WizardView {
public:
    // `serialSeen` is told each serial number the run shows (optional).
    PortView(RunOutput& output, std::size_t index, std::string port, std::string image, bool recovery,
             std::function<void(const std::string&)> serialSeen = {});

    void ClearStatusList() override {}
    void AddStatusLine(const std::string& text) override { output_.Status(index_, text); }
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}  // the wizard's estimate; the loader's own is shown
    void EnableButton(upgrade::Button, bool) override {}
    std::string KindText() override;
    void SetKindText(const std::string& text) override;
    void SetSerialText(const std::string& text) override;
    void SetFileNameText(const std::string&) override {}
    std::string EditPortText() override { return port_; }
    std::string ComboPortText() override { return port_; }
    void ShowMessage(const std::string&, upgrade::MessageKind) override {}  // the endings are worded by run_ending
    std::optional<std::string> ChooseImageFile(const std::string& folder, const std::string& pattern) override;
    void StartTimer(int, unsigned) override {}
    void StopTimer(int) override {}
    void* OwnerWindow() override { return nullptr; }

    // The loader's progress (characters of the image read so far) goes here.
    CProgressOwner* LoaderProgress() { return &loaderProgress_; }
    // The image bytes the run writes, as the worker read them: named with their digest,
    // and the measure of the progress.
    void ImageRead(const std::string& path, const std::string& bytes);
    // The run's steps and the start of the verify pass move the progress on.
    void StepReached(upgrade::RunStep step);
    void VerifyPassStarts();

    // Why the image was refused by ChooseImageFile, or "".
    std::string refusal();
    std::string serial();

private:
    class Progress : public CProgressOwner {
    public:
        explicit Progress(PortView& v) : view_(v) {}
        void SetProgressPos(int charsRead) noexcept override { view_.LoaderRead(charsRead); }

    private:
        PortView& view_;
    };
    void LoaderRead(int charsRead) noexcept;

    Progress loaderProgress_{*this};
    RunOutput& output_;
    const std::size_t index_;
    const std::string port_;
    const std::string image_;
    const bool recovery_;
    const std::function<void(const std::string&)> serialSeen_;
    std::mutex mutex_;
    std::string kind_, serial_, refusal_;
    std::vector<std::size_t> valueEnds_;
    Pass pass_ = Pass::Erasing;
};

}  // namespace cli
