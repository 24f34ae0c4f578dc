#include "cli/terminal_view.h"

#include "cli/file_names.h"

#include <algorithm>

namespace cli {

namespace {
constexpr int kBarWidth = 40;
}  // namespace

TerminalView::TerminalView(std::ostream& out, std::ostream& err, bool terminal, std::string port,
                           std::string image, bool acceptAnyImage)
    : out_(out), err_(err), terminal_(terminal), port_(std::move(port)), image_(std::move(image)),
      acceptAnyImage_(acceptAnyImage) {}

void TerminalView::EndBarLocked() {
    if (!barShown_) return;
    // Spaces over the bar rather than an erase escape: a Windows console may not
    // understand escapes, and every terminal understands this.
    out_ << '\r' << std::string(barLength_, ' ') << '\r';
    barShown_ = false;
}

void TerminalView::AddStatusLine(const std::string& text) {
    std::lock_guard lock(mutex_);
    EndBarLocked();
    out_ << text << '\n' << std::flush;
    lastTenth_ = -1;
    lastPercent_ = -1;
}

std::string TerminalView::KindText() {
    std::lock_guard lock(mutex_);
    return kind_;
}

void TerminalView::SetKindText(const std::string& text) {
    std::lock_guard lock(mutex_);
    kind_ = text;
}

void TerminalView::SetSerialText(const std::string& text) {
    std::lock_guard lock(mutex_);
    serial_ = text;
}

// The window's message boxes speak of its buttons and menus; the command line words
// every ending itself (upgrade_command.cpp), so they are only kept.
void TerminalView::ShowMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
}

std::optional<std::string> TerminalView::ChooseImageFile(const std::string&,
                                                         const std::string& pattern) {
    std::lock_guard lock(mutex_);
    if (!acceptAnyImage_ && !MatchesNamePattern(pattern, FileNameOf(image_))) {
        refusal_ = "the image " + FileNameOf(image_) + " is not for the " + kind_ +
                   " (its images are named " + pattern + ")";
        return std::nullopt;
    }
    return image_;
}

void TerminalView::DrawLoaderProgress(int charsRead) noexcept {
    std::lock_guard lock(mutex_);
    if (imageLength_ <= 0) return;
    const long long done = std::clamp<long long>(charsRead, 0, imageLength_);
    const int percent = static_cast<int>(done * 100 / imageLength_);
    if (terminal_) {
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        const int filled = percent * kBarWidth / 100;
        const std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                                "] " + std::to_string(percent) + "%  " + std::to_string(done) + "/" +
                                std::to_string(imageLength_) + " characters";
        out_ << '\r' << bar << std::flush;
        barLength_ = std::max(barLength_, bar.size());
        barShown_ = true;
    } else {
        const int tenth = percent / 10;
        if (tenth == lastTenth_) return;
        lastTenth_ = tenth;
        out_ << "progress " << tenth * 10 << "% (" << done << "/" << imageLength_
             << " characters)\n" << std::flush;
    }
}

}  // namespace cli
