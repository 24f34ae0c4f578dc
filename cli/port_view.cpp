#include "cli/port_view.h"

#include "cli/file_names.h"
#include "cli/image_choice.h"
#include "cli/sha256.h"
#include "upgrade/command_protocol.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_selection.h"

#include <algorithm>
#include <cctype>

namespace cli {

PortView::PortView(RunOutput& output, std::size_t index, std::string port, std::string image, bool recovery,
                   std::function<void(const std::string&)> serialSeen)
    : output_(output), index_(index), port_(std::move(port)), image_(std::move(image)), recovery_(recovery),
      serialSeen_(std::move(serialSeen)) {}

std::string PortView::KindText() {
    std::lock_guard lock(mutex_);
    return kind_;
}

void PortView::SetKindText(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        kind_ = text;
    }
    output_.Model(index_, text);
}

void PortView::SetSerialText(const std::string& text) {
    if (serialSeen_) serialSeen_(text);
    {
        std::lock_guard lock(mutex_);
        serial_ = text;
    }
    output_.Serial(index_, text);
}

std::optional<std::string> PortView::ChooseImageFile(const std::string& folder, const std::string&) {
    const std::string kind = KindText();
    const int model = upgrade::ClassifyModel(kind).model;
    std::lock_guard lock(mutex_);
    if (recovery_) return image_;
    if (!image_.empty()) {
        if (upgrade::ImageMatchesModel(image_, model)) return image_;
        refusal_ = "the image " + FileNameOf(image_) + " is not for the " + kind + " (its images are named " +
                   std::string(upgrade::ModelInfoForCode(model).imagePattern) + ")";
        return std::nullopt;
    }
    const ImageChoice choice = ChooseOnlyImage(folder, model, kind);
    if (choice.path.empty()) {
        refusal_ = choice.refusal;
        return std::nullopt;
    }
    return choice.path;
}

void PortView::ImageRead(const std::string& path, const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        valueEnds_ = upgrade::DataValueEnds(bytes);
    }
    output_.Image(index_, path, Sha256Hex(bytes));
}

void PortView::StepReached(upgrade::RunStep step) {
    std::unique_lock lock(mutex_);
    const long long total = static_cast<long long>(valueEnds_.size());
    switch (step) {
    case upgrade::RunStep::Erasing:
        pass_ = Pass::Erasing;
        lock.unlock();
        output_.Progress(index_, Pass::Erasing, 0, 1);
        break;
    case upgrade::RunStep::Erased:
        pass_ = Pass::Programming;
        lock.unlock();
        output_.Progress(index_, Pass::Erasing, 1, 1);
        break;
    case upgrade::RunStep::Programmed:
        lock.unlock();
        output_.Progress(index_, Pass::Programming, total, total);
        break;
    case upgrade::RunStep::Verified:
        lock.unlock();
        output_.Progress(index_, Pass::Verifying, total, total);
        break;
    default: break;
    }
}

void PortView::VerifyPassStarts() {
    std::lock_guard lock(mutex_);
    pass_ = Pass::Verifying;
}

void PortView::LoaderRead(int charsRead) noexcept {
    std::unique_lock lock(mutex_);
    if (valueEnds_.empty()) return;
    const auto done = std::upper_bound(valueEnds_.begin(), valueEnds_.end(), static_cast<std::size_t>(std::max(charsRead, 0))) -
                      valueEnds_.begin();
    const Pass pass = pass_ == Pass::Erasing ? Pass::Programming : pass_;
    const long long total = static_cast<long long>(valueEnds_.size());
    lock.unlock();
    output_.Progress(index_, pass, done, total);
}

std::string PortView::refusal() {
    std::lock_guard lock(mutex_);
    return refusal_;
}

std::string PortView::serial() {
    std::lock_guard lock(mutex_);
    return serial_;
}

}  // namespace cli
