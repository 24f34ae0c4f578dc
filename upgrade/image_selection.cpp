#include "upgrade/image_selection.h"

#include "upgrade/command_protocol.h"

#include "platform/system/system.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

namespace {

namespace Message = catalog::Message;

// A model name is longer than this; "Unknown" is not.
constexpr std::size_t kLongestUnknownText = 10;
// The Unicode program's bar estimates one step for this many bytes of image text.
constexpr int kBytesPerProgressStep = 2000;

// Takes the chosen file's length and sets the progress range.  A file that does not
// open leaves lengths and range as they were; a length that cannot be read is
// reported and leaves the range.
void MeasureImage(WizardSession& s, const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        s.view.ShowMessage(path + ": " + ec.message(), MessageKind::Error);
        return;
    }
    s.m_nImageLength = static_cast<int>(static_cast<uint32_t>(size));  // its low 32 bits
    s.m_nProgressSteps = s.m_nImageLength / kBytesPerProgressStep;
    if (flavour::kAnsiBuild) {
        s.view.SetProgressRange(s.m_nImageLength);
        s.view.SetProgressPos(0);
    } else {
        // The bar's range is 16 bits wide in the Unicode program.
        s.view.SetProgressRange(static_cast<uint16_t>(s.m_nProgressSteps + 3));
    }
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool ImageMatchesModel(const std::string& path, int model) {
    // The patterns have one '*': a fixed front and a fixed end.
    const std::string_view pattern = ModelInfoForCode(model).imagePattern;
    const std::string name = platform::fileNameOf(path);
    const std::size_t star = pattern.find('*');
    const std::string_view front = pattern.substr(0, star);
    const std::string_view back = pattern.substr(star + 1);
    if (name.size() < front.size() + back.size()) return false;
    const std::string_view n = name;
    return SameLetters(n.substr(0, front.size()), front) &&
           SameLetters(n.substr(n.size() - back.size()), back);
}

ImageFolder ImageFolderFor(const std::string& workDir, int model, bool recovery) {
    const ModelInfo& info = recovery ? kUnknownModelInfo : ModelInfoForCode(model);
    return {workDir + std::string(info.imageFolder), std::string(info.imagePattern)};
}

SelectOutcome OnSelectFile(WizardSession& s) {
    WizardView& view = s.view;
    // A session pinned to a target identifies what the target is, not what the name
    // may have come to mean meanwhile.
    const std::string port = s.m_strPortTarget.empty() ? s.PortName() : s.m_strPortTarget;
    const bool recovery = s.m_bRecovery.load() != 0;

    if (!recovery) {
        if (!OpenCommandLink(s.m_serial, view.OwnerWindow(), port)) {
            if (s.m_serial.portHandle) s.m_serial.ClosePort();
            return SelectOutcome::PortFailed;
        }
        SendCommand(s.m_serial, kModelQuery);
        std::string reply;
        const ReplyOutcome answer = ReadReplyLines(
            s.m_serial, reply,
            [&](const std::string& payload) {
                const ModelClass m = ClassifyModel(payload);
                view.SetKindText(m.kindText);
                s.m_nModel = m.model;
                if (flavour::kAnsiBuild && (m.model == 1 || m.model == 2)) s.m_bSlowModel = 1;
                return Evaluation::Continue;
            },
            kSelectionLinePauseMs);
        if (answer == ReplyOutcome::Silent) {
            s.ShowMessage(Message::NoAnswer);
            if (s.m_serial.portHandle) s.m_serial.ClosePort();
            return SelectOutcome::NoAnswer;
        }
        if (s.m_serial.portHandle) s.m_serial.ClosePort();
        if (view.KindText().size() <= kLongestUnknownText) return SelectOutcome::UnknownModel;
    }

    const ImageFolder where = ImageFolderFor(s.m_strWorkDir, s.m_nModel, recovery);
    const std::optional<std::string> chosen = view.ChooseImageFile(where.folder, where.pattern);
    if (!chosen) {
        s.ShowMessage(Message::NoImageChosen);
        return SelectOutcome::Cancelled;
    }
    if (!recovery && !ImageMatchesModel(*chosen, s.m_nModel)) {
        s.ShowMessage(Message::ImageNotForModel, where.pattern);
        return SelectOutcome::NotForModel;
    }
    s.m_strImagePath = *chosen;
    if (!s.m_strImagePath.empty()) MeasureImage(s, s.m_strImagePath);
    view.SetFileNameText(platform::fileNameOf(s.m_strImagePath));
    view.EnableButton(Button::Upgrade, true);
    view.EnableButton(Button::File, false);
    return SelectOutcome::Chosen;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
