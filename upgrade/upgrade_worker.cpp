// The upgrade run: OnUpgrade on the user-interface thread, then the worker's steps
// in their fixed order with their fixed pauses, and the failure endings.
//
// Mended faults of the original procedure, so that no run reports success unless the
// interface runs the new firmware with its own serial number, and no interface is
// erased unless the images and its serial number are in hand:
//  - the image and PATCH.TXT are read once into memory and checked before the command
//    channel is opened (valid TI-TXT; for the image: data, a reset vector, no address
//    twice, nothing in the peripheral registers or the loader's ROM; in normal mode
//    its file name of the identified model); the loader programs those copies;
//  - a port that cannot be opened for commands ends the run before anything is erased
//    (it used to go on and later write an empty serial number back);
//  - a loader that acknowledges no mass erase ends with "nothing erased", and the
//    firmware is restarted; every ending says whether the interface was erased and,
//    when it was, the serial number that Interface Recovery must write;
//  - the serial number is read back after it is written, and written again a few
//    times within the interface's restart time; success only when it matches;
//  - in recovery mode the serial number of the session is written when it is a valid
//    one (the wizard asks the technician for it), else the default.
#include "upgrade/upgrade_worker.h"

#include "platform/system/clock.h"
#include "serial/bsl_protocol.h"
#include "serial/device_path.h"
#include "upgrade/command_protocol.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_selection.h"

#include <array>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

namespace {

namespace Message = catalog::Message;
namespace UpgradeList = catalog::UpgradeList;

// The loader's commands, fixed arguments and programTIText's action bits.
using comkit::bsl::kActionEraseCheck;
using comkit::bsl::kActionProgram;
using comkit::bsl::kActionVerify;
using comkit::bsl::kCmdLoadPc;
using comkit::bsl::kCmdMassErase;
using comkit::bsl::kCmdTransmitData;
using comkit::bsl::kCmdTxVersion;
using comkit::bsl::kLastPatchedVersion;
using comkit::bsl::kLoaderRestartAddress;
using comkit::bsl::kMassEraseAddress;
using comkit::bsl::kMassEraseKey;
using comkit::bsl::kVersionAddress;

// The mass erase is sent this often in a row.
constexpr int kMassErasePasses = 20;
// Loader port settings the worker asks for.
constexpr uint32_t kLoaderTimeoutMs = 300;
constexpr int32_t kLoaderWaitFactor = 4;
// The serial write is tried this often, a second apart: a restarting interface may
// miss the first one, and together they stay within its restart time.
constexpr int kSerialWriteAttempts = 3;
constexpr uint32_t kSerialRetryPauseMs = 1000;

// A serial answer that fails the check is asked for this often in all.
constexpr int kSerialAsks = 3;
// Before a question whose answer must not be mistaken for a late one: the line has
// been quiet for a second, or five seconds have gone by.
constexpr LineDrain kBeforeQuestion{.quietMs = 1000, .atLeastMs = 0, .limitMs = 5000, .purgeDriver = true};

// A reply as text that can be shown: bytes outside printable ASCII as \xNN.
std::string PrintableText(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        }
    }
    return text;
}

constexpr const char* kSlowModelLine = "Please Wiating long time......";

void Pause(uint32_t ms) { platform::clock().sleepMs(ms); }

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// What the loader refused, or what came in the way of a request, in words for the
// failure line: "NAK (0xA0) for a block write at 0x4000", "no answer for the
// password", "the flash differs from the image at 0x4123".
std::string LoaderRefusal(const CMySerial1& bsl, int code) {
    switch (code) {
    case comkit::kBslVerifyFailed: return "the flash differs from the image at " + Hex4(bsl.failedAddress);
    case comkit::kBslEraseCheck: return "the flash is not erased at " + Hex4(bsl.failedAddress);
    case comkit::kBslStopped:
    case comkit::kBslImageUnusable: return comkit::bslResultText(code);
    default: break;
    }
    std::string text = comkit::bslResultText(code);
    if (text == comkit::bslResultText(-1)) text += " " + std::to_string(code);
    text += " for ";
    text += comkit::bsl::commandName(bsl.lastCommand);
    if (bsl.lastCommand == comkit::bsl::kCmdReceiveData || bsl.lastCommand == comkit::bsl::kCmdTransmitData) {
        text += " at " + Hex4(bsl.lastAddress);
    }
    return text;
}

// How each outcome ends a run, after the steps that led to it have added their own
// lines.  What the interface holds then decides the rest, alike for every outcome
// (Run::End): the loader is closed (when nothing was erased, the firmware is
// restarted first), the command channel closed, the bar set back once programming
// began; then the outcome's lines; then "nothing erased", or the serial number and
// the restore advice when the interface was erased (unless the outcome's message is
// that advice); then the outcome's message and the advice's; the dialog unlocked
// last.  The run's record follows the ending (RunStep::Ended).
struct Ending {
    RunOutcome outcome;
    // The outcome's lines, before what the interface holds; "%s" in them is the
    // detail the ending is given (what the loader refused).
    std::array<const catalog::CatalogEntry*, 1> lines;
    // Shown after the lines.
    const catalog::CatalogEntry* message;
    // The message gives the serial number ("%s") to restore: no further advice.
    bool messageIsRestoreAdvice;
};

constexpr Ending kEndings[] = {
    {RunOutcome::ImageRefused, {}, nullptr, false},
    {RunOutcome::ImageNotForModel, {}, nullptr, false},
    {RunOutcome::PatchRefused, {}, nullptr, false},
    {RunOutcome::NoCommandLink, {}, nullptr, false},
    {RunOutcome::WrongModel, {}, nullptr, false},
    {RunOutcome::NoModelAnswer, {}, nullptr, false},
    {RunOutcome::NoSerialAnswer, {}, nullptr, false},
    {RunOutcome::SerialUnreadable, {}, &Message::SerialUnreadable, false},
    {RunOutcome::TargetChanged, {}, &Message::TargetChanged, false},
    {RunOutcome::NotRecorded, {}, &Message::NotRecorded, false},
    {RunOutcome::LoaderPortFailed, {}, nullptr, false},
    {RunOutcome::LoaderSilent, {&UpgradeList::LoaderSilent}, &Message::LoaderSilent, false},
    {RunOutcome::MassEraseFailed, {&UpgradeList::EraseFailed}, nullptr, false},
    {RunOutcome::PasswordFailed, {}, nullptr, false},
    {RunOutcome::PatchFailed, {}, nullptr, false},
    {RunOutcome::ProgramFailed, {}, nullptr, false},
    {RunOutcome::VerifyFailed, {}, nullptr, false},
    {RunOutcome::Interrupted, {}, nullptr, false},
    {RunOutcome::SerialNotStored, {&UpgradeList::SerialNotStored}, &Message::SerialNotStored, true},
};

const Ending& EndingOf(RunOutcome outcome) {
    for (const Ending& e : kEndings) {
        if (e.outcome == outcome) return e;
    }
    static constexpr Ending kPlain{RunOutcome::NotRun, {}, nullptr, false};
    return kPlain;
}

// The serial number a recovery run writes, which asks the interface nothing: the
// number the session holds (a record of an interrupted run), else the technician's,
// else the placeholder by consent.  False, with the failure in words, when there is
// none.
bool ChooseRecoverySerial(const RunInputs& in, RunResults& out) {
    if (IsValidSerial(out.m_strSerial)) {
        if (out.m_strSerialSource.empty()) out.m_strSerialSource = "given by the technician";
        return true;
    }
    if (IsValidSerial(in.m_strGivenSerial)) {
        out.m_strSerial = in.m_strGivenSerial;
        if (out.m_strSerialSource.empty()) out.m_strSerialSource = "given by the technician";
        return true;
    }
    if (in.m_bAcceptPlaceholder) {
        out.m_strSerial = std::string(kDefaultSerial);
        out.m_strSerialSource = "the placeholder, as the technician agreed";
        return true;
    }
    out.m_strFailure = "no serial number was given for the interface";
    return false;
}

class Run {
public:
    explicit Run(WizardSession& s) : s_(s), view_(s.view) {}
    RunOutcome Execute();

private:
    RunOutcome CheckInputs();
    RunOutcome Identify(std::string& extraLine);
    bool ChooseSerialForUnreadable(const std::string& answer);
    std::optional<std::string> ChipRefusal(CMySerial1& bsl);
    RunOutcome Program();
    RunOutcome ProgramPasses(CMySerial1& bsl);
    RunOutcome Finish();
    bool WriteSerialAndReadBack(const std::string& port);
    bool ReadBackMatches();

    // Ends the run with `outcome` (kEndings); `detail` fills the outcome's lines.
    RunOutcome End(RunOutcome outcome, const std::string& detail = std::string());
    // A loader step failed with `code`: its failure line names what the loader
    // refused, and the run ends with `outcome`.
    RunOutcome EndLoaderFailure(RunOutcome outcome, const catalog::CatalogEntry& line, int code);
    void DrainInput() { DrainLine(s_.m_serial, kBeforeQuestion); }
    void EnterWindow() {
        if (!inWindow_ && s_.m_enterEraseWindow) s_.m_enterEraseWindow();
        inWindow_ = true;
    }
    void LeaveWindow() {
        if (inWindow_ && s_.m_leaveEraseWindow) s_.m_leaveEraseWindow();
        inWindow_ = false;
    }
    bool StopRequested() const { return s_.m_bStopRequested.load() != 0; }
    void CloseChannelIfOpen() {
        if (s_.m_serial.portHandle) s_.m_serial.ClosePort();
    }
    void EnableButtons() {
        view_.EnableButton(Button::Upgrade, true);
        view_.EnableButton(Button::Exit, true);
    }
    void ResetProgress() {
        if (!flavour::kAnsiBuild) view_.StopTimer(kProgressTimerId);
        view_.SetProgressPos(0);
    }
    // Whether the port still reaches the interface this run identified; false says why.
    bool TargetConfirmed() {
        if (!s_.m_confirmTarget) return true;
        std::string why;
        if (s_.m_confirmTarget(why)) return true;
        s_.m_strFailure = why;
        s_.AddStatusText(why);
        return false;
    }
    void Step(RunStep step) {
        if (s_.m_runStep) s_.m_runStep(step);
    }
    void SayPortInUse(const platform::CommFailure& failure) {
        if (failure.kind != platform::CommErrorKind::Busy) return;
        s_.AddStatus(UpgradeList::PortInUse);
        s_.m_strFailure = "it is in use by another program";
        if (!failure.message.empty()) s_.m_strFailure += " (" + failure.message + ")";
    }

    WizardSession& s_;
    WizardView& view_;
    std::string port_;       // what the run opens: the pinned target, else the port name
    std::string shownPort_;  // the port as the technician chose it
    LoadedImage image_;
    LoadedImage patch_;
    bool inWindow_ = false;
    bool programming_ = false;  // the bar (and in the Unicode program its timer) runs
    bool loaderOpen_ = false;   // comInit succeeded; the loader port is open
};

RunOutcome Run::Execute() {
    // W1: the port and the paths as the serial classes take them.  Both programs
    // hand over the same bytes: on these systems the ANSI code page of the Unicode
    // program's copies is the locale's, and a path must reach the file system as it is.
    shownPort_ = s_.PortName();
    port_ = s_.m_strPortTarget.empty() ? shownPort_ : s_.m_strPortTarget;
    s_.m_bErased = false;
    s_.m_strFailure.clear();
    s_.m_nFailedAddress = 0;
    s_.AddStatus(UpgradeList::OpeningInterface, shownPort_);

    if (const RunOutcome checked = CheckInputs(); checked != RunOutcome::Succeeded) return checked;

    std::string extraLine;
    if (s_.m_bRecovery.load()) {
        if (!ChooseRecoverySerial(s_, s_)) {
            s_.AddStatusText("Nothing is erased without the interface's serial number: give the number on "
                             "its label, or agree to the placeholder " + std::string(kDefaultSerial) + ".");
            return End(RunOutcome::SerialUnreadable);
        }
        view_.SetSerialText(s_.m_strSerial);
        s_.AddStatus(UpgradeList::SerialNoted);
        extraLine = shownPort_;
    } else {
        const RunOutcome identified = Identify(extraLine);
        if (identified != RunOutcome::Succeeded) return identified;
        Pause(300);
        s_.m_serial.ClosePort();
        Pause(300);
    }

    // A stop asked before anything is erased (a signal while other interfaces of the
    // same command are in their erase window) ends here: nothing is lost.
    if (StopRequested()) return End(RunOutcome::Interrupted);
    // The port may have moved to another interface while the channel was closed.
    if (!TargetConfirmed()) return End(RunOutcome::TargetChanged);
    s_.AddStatus(UpgradeList::ProgrammingFirmwareOf, std::string(), false);
    s_.AddStatusText(extraLine);
    return Program();
}

// Nothing is erased for an image that cannot make the interface run again, for an
// image of another model, or when the patch an old loader needs is not usable.
RunOutcome Run::CheckInputs() {
    image_ = LoadFirmwareImage(s_.m_strImagePath);
    if (!image_.ok()) {
        s_.m_strFailure = image_.reason;
        s_.AddStatus(UpgradeList::ImageRefused);
        s_.AddStatusText(image_.reason);
        return End(RunOutcome::ImageRefused);
    }
    if (s_.m_imageRead) s_.m_imageRead(image_.content);
    if (!s_.m_bRecovery.load()) {
        const int model = ClassifyModel(view_.KindText()).model;
        if (!ImageMatchesModel(s_.m_strImagePath, model)) {
            s_.m_strFailure = std::string(ModelInfoForCode(model).imagePattern);
            s_.AddStatus(UpgradeList::ImageNotForModel);
            return End(RunOutcome::ImageNotForModel);
        }
    }
    patch_ = LoadPatchImage(s_.m_strPatchPath);
    if (!patch_.ok()) {
        s_.m_strFailure = s_.m_strPatchPath + ": " + patch_.reason;
        s_.AddStatus(UpgradeList::PatchRefused);
        s_.AddStatusText(s_.m_strFailure);
        return End(RunOutcome::PatchRefused);
    }
    return RunOutcome::Succeeded;
}

RunOutcome Run::Identify(std::string& extraLine) {
    if (!OpenCommandLink(s_.m_serial, view_.OwnerWindow(), port_)) {
        s_.AddStatus(UpgradeList::NoAnswer);
        CloseChannelIfOpen();
        return End(RunOutcome::NoCommandLink);
    }
    s_.AddStatus(UpgradeList::AskingModel);

    std::string reply;
    SendCommand(s_.m_serial, kModelQuery);
    const ReplyOutcome model = ReadReplyLines(
        s_.m_serial, reply,
        [&](const std::string& payload) {
            if (payload != view_.KindText()) {
                s_.AddStatus(UpgradeList::OtherModel);
                CloseChannelIfOpen();
                Pause(1000);
                return Evaluation::EndProcedure;
            }
            s_.AddStatus(UpgradeList::ModelMatches);
            return Evaluation::Continue;
        },
        kWorkerLinePauseMs);
    if (model == ReplyOutcome::Ended) return End(RunOutcome::WrongModel);
    if (model == ReplyOutcome::Silent) {
        s_.AddStatus(UpgradeList::NoAnswer);
        CloseChannelIfOpen();
        return End(RunOutcome::NoModelAnswer);
    }

    // The serial number is asked again when an answer fails the check: a line error
    // is the common cause, and a garbled number must never reach the write-back.
    std::string answer;
    bool answered = false;
    bool valid = false;
    for (int ask = 0; ask < kSerialAsks && !valid; ++ask) {
        if (ask > 0) DrainInput();
        SendCommand(s_.m_serial, kSerialQuery);
        const ReplyOutcome serial = ReadReplyLines(
            s_.m_serial, reply,
            [&](const std::string& payload) {
                answer = payload;
                valid = IsValidSerial(payload);
                return Evaluation::Continue;
            },
            kWorkerLinePauseMs);
        answered = answered || serial != ReplyOutcome::Silent;
    }
    if (!answered) {
        s_.AddStatus(UpgradeList::NoSerial);
        CloseChannelIfOpen();
        return End(RunOutcome::NoSerialAnswer);
    }
    if (valid) {
        s_.m_strSerial = answer;
        s_.m_strSerialSource = "read from the interface";
        if (IsValidSerial(s_.m_strGivenSerial) && s_.m_strGivenSerial != answer) {
            s_.AddStatusText("The interface answers its own serial number " + answer + "; the number given, " +
                             s_.m_strGivenSerial + ", is not used.");
        }
    } else if (!ChooseSerialForUnreadable(answer)) {
        CloseChannelIfOpen();
        return End(RunOutcome::SerialUnreadable);
    }
    view_.SetSerialText(s_.m_strSerial);
    s_.AddStatus(UpgradeList::SerialNoted);
    extraLine = reply;
    return RunOutcome::Succeeded;
}

// The interface answered no valid serial number, even when asked again.  The run goes
// on only with a number the technician gave, or with the technician's consent that
// the interface carries the placeholder; else it stops before anything is erased.
// The image's refusal for the chip the loader names, if it names one.  A loader that
// does not know the version command answers 0xA0 and only the general rule holds.
std::optional<std::string> Run::ChipRefusal(CMySerial1& bsl) {
    if (bsl.bslTxRx(kCmdTxVersion, 0, 0, nullptr, bsl.replyData) != 0 || bsl.rxFrame[2] < 2) {
        return std::nullopt;
    }
    const auto chipId = static_cast<uint16_t>(bsl.replyData[0] << 8 | bsl.replyData[1]);
    return RefusalForChip(image_, chipId);
}

bool Run::ChooseSerialForUnreadable(const std::string& answer) {
    const std::string what = answer.empty() ? std::string("an empty serial number")
                                            : "\"" + PrintableText(answer) + "\", which is not a serial number";
    s_.AddStatusText("The interface answered " + what + ".");
    if (IsValidSerial(s_.m_strGivenSerial)) {
        s_.m_strSerial = s_.m_strGivenSerial;
        s_.m_strSerialSource = "given by the technician";
        s_.AddStatusText("Serial number " + s_.m_strSerial + " given by the technician is used.");
        return true;
    }
    if (s_.m_bAcceptPlaceholder) {
        s_.m_strSerial = std::string(kDefaultSerial);
        s_.m_strSerialSource = "the placeholder, as the technician agreed";
        s_.AddStatusText("The interface will carry the placeholder " + s_.m_strSerial + ", as agreed.");
        return true;
    }
    s_.m_strFailure = "the interface answered " + what;
    s_.AddStatusText("Nothing is erased without the interface's serial number: give the number on its "
                     "label, or agree to the placeholder " + std::string(kDefaultSerial) + ".");
    return false;
}

RunOutcome Run::Program() {
    programming_ = true;
    Pause(500);
    if (!flavour::kAnsiBuild) {
        view_.SetProgressPos(0);
        s_.m_nTick = 0;
        view_.StartTimer(kProgressTimerId, kTimerPeriodMs);
    }
#ifdef QUILLON_ANSI_BUILD
    s_.m_pBsl = std::make_unique<CMySerial1>(&s_);
#else
    s_.m_pBsl = std::make_unique<CMySerial1>();
    s_.m_pBsl->progressOwner = s_.m_progressHook;
#endif
    s_.m_pBsl->traceOwner = s_.m_loaderTrace;
    Pause(500);
    CMySerial1& bsl = *s_.m_pBsl;
    bsl.doMassErase = 1;
    bsl.doEraseCheck = 0;
    bsl.doProgram = 1;
    bsl.doVerify = s_.m_bVerify ? 1 : 0;
    bsl.doReset = 1;
    bsl.doWait = 0;
    bsl.skipPasses = 0;
    bsl.patchFile = nullptr;
    bsl.stopRequest = &s_.m_bStopRequested;
    s_.AddStatus(UpgradeList::StartingLoader);

    if (flavour::kAnsiBuild && s_.m_strPortTarget.empty()) port_ = s_.PortName();
    if (bsl.comInit(port_.c_str(), kLoaderTimeoutMs, kLoaderWaitFactor) != 0) {
        s_.ShowMessage(Message::LoaderPortNotOpened);
        s_.AddStatus(UpgradeList::LoaderPortNotOpened);
        SayPortInUse(bsl.openFailure);
        return End(RunOutcome::LoaderPortFailed);
    }
    loaderOpen_ = true;
    bsl.bslReset(1);

    EnterWindow();
    if (StopRequested()) return End(RunOutcome::Interrupted);
    // A loader that names its chip (the version command, from loader 1.50 on, needs
    // no password) has the image checked against that chip's flash before the erase.
    if (const std::optional<std::string> refusal = ChipRefusal(bsl)) {
        s_.m_strFailure = *refusal;
        s_.AddStatus(UpgradeList::ImageRefused);
        s_.AddStatusText(*refusal);
        return End(RunOutcome::ImageRefused);
    }
    // The record that keeps the serial number must be safe before anything is erased.
    if (s_.m_runStep && !s_.m_runStep(RunStep::Erasing)) {
        s_.AddStatusText(s_.m_strFailure);
        return End(RunOutcome::NotRecorded);
    }
    if (bsl.doMassErase) {
        for (int i = 0; i < kMassErasePasses; ++i) {
            const int erased = bsl.bslTxRx(kCmdMassErase, kMassEraseAddress, kMassEraseKey, nullptr,
                                           bsl.replyData);
            // Once an erase frame has gone out, the loader may have carried it out even
            // when its answer is lost: only a sync never answered (nothing was sent) or
            // a refusal (0xA0) leaves the flash as it was.
            if (erased != comkit::kBslSyncFailed && erased != comkit::kBslNak) s_.m_bErased = true;
            if (erased != 0) {
                if (!s_.m_bErased) return End(RunOutcome::LoaderSilent);
                s_.m_strFailure = LoaderRefusal(bsl, erased);
                return End(RunOutcome::MassEraseFailed, s_.m_strFailure);
            }
            if (i == 0) Step(RunStep::Erased);
        }
    }
    if (StopRequested()) return End(RunOutcome::Interrupted);
    if (const int password = bsl.txPasswd(nullptr); password != 0) {
        return EndLoaderFailure(RunOutcome::PasswordFailed, UpgradeList::ProgrammingFailed, password);
    }
    if (bsl.bslTxRx(kCmdTransmitData, kVersionAddress, 2, nullptr, bsl.replyData) == 0) {
        bsl.bslVersion = static_cast<uint16_t>(bsl.replyData[0] * 256 + bsl.replyData[1]);
        if (bsl.bslVersion <= kLastPatchedVersion) bsl.patchRequired = 1;
    }
    if (bsl.patchRequired) {
        int prepared = bsl.bslTxRx(kCmdLoadPc, kLoaderRestartAddress, 0, nullptr, bsl.replyData);
        if (prepared == 0) prepared = bsl.txPasswd(nullptr);
        if (prepared != 0) return EndLoaderFailure(RunOutcome::PatchFailed, UpgradeList::PatchNotPrepared, prepared);
        const int patched = bsl.programTITextData(patch_.content.data(), patch_.content.size(),
                                                  kActionProgram | kActionVerify);
        if (patched != 0) {
            return EndLoaderFailure(patched == comkit::kBslStopped ? RunOutcome::Interrupted : RunOutcome::PatchFailed,
                                    UpgradeList::ProgrammingFailed, patched);
        }
        bsl.patchLoaded = 1;
    }
    if (!bsl.skipPasses) {
        const RunOutcome passes = ProgramPasses(bsl);
        if (passes != RunOutcome::Succeeded) return passes;
    }
    return Finish();
}

RunOutcome Run::ProgramPasses(CMySerial1& bsl) {
    const auto pass = [&](unsigned action) {
        return bsl.programTITextData(image_.content.data(), image_.content.size(), action);
    };
    int result = 0;
    if (bsl.doEraseCheck) result = pass(kActionEraseCheck);
    if (result == 0 && bsl.doProgram) {
        if (flavour::kAnsiBuild && s_.m_bSlowModel) s_.AddStatusText(kSlowModelLine);
        if (s_.m_programPassStarting) s_.m_programPassStarting();
        result = pass(kActionProgram);
        if (result == 0) Step(RunStep::Programmed);
    }
    if (result == 0 && bsl.doVerify) {
        if (s_.m_verifyPassStarting) s_.m_verifyPassStarting();
        result = pass(kActionVerify);
        if (result == 0) Step(RunStep::Verified);
    }
    if (result == 0) return RunOutcome::Succeeded;

    if (result == comkit::kBslVerifyFailed) s_.m_nFailedAddress = bsl.failedAddress;
    const RunOutcome outcome = result == comkit::kBslStopped        ? RunOutcome::Interrupted
                               : result == comkit::kBslVerifyFailed ? RunOutcome::VerifyFailed
                                                                    : RunOutcome::ProgramFailed;
    return EndLoaderFailure(outcome, UpgradeList::ProgrammingFailed, result);
}

RunOutcome Run::Finish() {
    Pause(1000);
    s_.m_pBsl->signOff(0, 0);
    if (!flavour::kAnsiBuild) Pause(500);
    s_.m_pBsl.reset();
    Pause(1500);

    if (!flavour::kAnsiBuild) view_.StopTimer(kProgressTimerId);
    view_.SetProgressPos(s_.ProgressMaximum());
    s_.AddStatus(UpgradeList::ProgrammingFinished);
    s_.AddStatus(UpgradeList::Restarting);
    Pause(1000);

    // The Unicode program writes to the port it programmed; the ANSI program to the
    // port list's current choice.
    const std::string shownPort = flavour::kAnsiBuild ? view_.ComboPortText() : view_.EditPortText();
    // Nothing is written to an interface other than the one this run erased.
    if (!TargetConfirmed()) return End(RunOutcome::TargetChanged);
    s_.AddStatus(UpgradeList::WritingSerial, shownPort);
    const bool toShownPort = flavour::kAnsiBuild && s_.m_strPortTarget.empty();
    const bool stored = WriteSerialAndReadBack(toShownPort ? shownPort : port_);
    LeaveWindow();
    if (!stored) return End(RunOutcome::SerialNotStored);
    Step(RunStep::SerialWritten);
    s_.AddStatus(UpgradeList::Completed, std::string(), false);
    s_.ShowMessage(Message::Completed);
    Pause(1500);
    s_.m_serial.ClosePort();
    // m_bBusy stays set: the close timer ends the dialog a second later.
    view_.StartTimer(kCloseTimerId, kTimerPeriodMs);
    return RunOutcome::Succeeded;
}

// Writes the serial number and asks for it again over the same channel; the write
// is repeated while the answer differs (a port taken by another program in the
// gap, an interface still restarting, firmware that did not store it).  The channel
// stays open after a match, closed otherwise.
bool Run::WriteSerialAndReadBack(const std::string& port) {
    for (int attempt = 0; attempt < kSerialWriteAttempts; ++attempt) {
        if (attempt > 0) Pause(kSerialRetryPauseMs);
        if (WriteSerialNumber(s_.m_serial, port, s_.m_strSerial) && ReadBackMatches()) return true;
        CloseChannelIfOpen();
    }
    // Why the port could not be used, when that was it.
    platform::CommFailure failure;
    if (auto device = platform::openCommDevice(comkit::devicePathFor(port), &failure)) {
        device->close();
    } else {
        SayPortInUse(failure);
    }
    return false;
}

// Asks for the serial number again over the open channel.  Whatever the interface
// still sends about the write (its "OK", or a late echo of the number, which proves
// nothing about what it stored) is drained first, so the line read is the answer to
// this fresh question.
bool Run::ReadBackMatches() {
    DrainInput();
    SendCommand(s_.m_serial, kSerialQuery);
    bool matches = false;
    std::string reply;
    ReadReplyLines(
        s_.m_serial, reply,
        [&](const std::string& payload) {
            matches = matches || payload == s_.m_strSerial;
            return Evaluation::Continue;
        },
        kSelectionLinePauseMs);
    return matches;
}

RunOutcome Run::EndLoaderFailure(RunOutcome outcome, const catalog::CatalogEntry& line, int code) {
    s_.m_strFailure = LoaderRefusal(*s_.m_pBsl, code);
    s_.AddStatusWith(line, s_.m_strFailure);
    return End(outcome);
}

RunOutcome Run::End(RunOutcome outcome, const std::string& detail) {
    const Ending& ending = EndingOf(outcome);
    const bool erased = s_.m_bErased;
    LeaveWindow();
    if (s_.m_pBsl && loaderOpen_) {
        // Before anything was erased the firmware is still there: it is started
        // again, and the technician is not sent to Interface Recovery, whose write
        // would replace the serial number.
        if (!erased) s_.m_pBsl->bslReset(0);
        s_.m_pBsl->comDone();
    }
    s_.m_pBsl.reset();
    loaderOpen_ = false;
    CloseChannelIfOpen();
    if (programming_) ResetProgress();

    for (const catalog::CatalogEntry* line : ending.lines) {
        if (line) s_.AddStatusWith(*line, detail);
    }
    const bool adviseRestore = erased && !ending.messageIsRestoreAdvice;
    if (!erased) {
        s_.AddStatus(UpgradeList::NothingErased);
    } else if (adviseRestore) {
        // The interface is blank now: the serial number it had, and how to give it back.
        s_.AddStatus(UpgradeList::ErasedSerialIs);
        s_.AddStatusText(s_.m_strSerial);
    }
    if (ending.message) s_.ShowMessage(*ending.message, s_.m_strSerial);
    if (adviseRestore) s_.ShowMessage(Message::ErasedRestoreWith, s_.m_strSerial);

    s_.m_bBusy = 0;
    EnableButtons();
    return outcome;
}

}  // namespace

void OnUpgrade(WizardSession& session) {
    WizardView& view = session.view;
    session.JoinWorker();  // the previous run has ended: its buttons were enabled again
    session.m_bBusy = 1;
    view.ClearStatusList();
    view.EnableButton(Button::Upgrade, false);
    view.EnableButton(Button::Exit, false);
    if (session.m_serial.portHandle) {
        session.m_serial.ClosePort();
        Pause(1500);
    }
    session.AddStatus(UpgradeList::Started);
    try {
        session.m_pWorkerThread = std::thread([&session] { session.m_lastOutcome = UpgradeThreadProc(session); });
    } catch (const std::system_error&) {
        session.ShowMessage(Message::NotStarted);
        if (session.m_serial.portHandle) session.m_serial.ClosePort();
        Pause(1000);
        session.m_bBusy = 0;
        view.EnableButton(Button::Upgrade, true);
        view.EnableButton(Button::Exit, true);
    }
}

RunOutcome UpgradeThreadProc(WizardSession& session) {
    session.m_lastOutcome = Run(session).Execute();
    if (session.m_runStep) session.m_runStep(RunStep::Ended);
    return session.m_lastOutcome;
}

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
