// The upgrade run: OnUpgrade on the user-interface thread, then the worker's steps
// in their fixed order with their fixed pauses, and the four failure endings.
//
// Two faults of the original procedure are mended here, both so that no interface
// is erased unless its serial number and the image are in hand:
//  - a port that cannot be opened for commands ends the run before anything is
//    erased (it used to go on and later write an empty serial number back);
//  - the image is checked (it opens and reads as a valid TI-TXT image) before the
//    command channel is opened, so a bad image never leaves an erased interface.
// And in recovery mode a serial number read earlier in the same session is kept
// instead of being replaced by the default one, so that a recovery after a failed
// run gives the interface its own number back.
#include "upgrade/upgrade_worker.h"

#include "platform/clock.h"
#include "serial/titxt_reader.h"
#include "upgrade/command_protocol.h"

#include <system_error>

namespace upgrade {

namespace {

// Loader commands and their fixed arguments.
constexpr uint8_t kCmdMassErase = 0x18;
constexpr uint16_t kMassEraseAddress = 0xFF00;
constexpr uint16_t kMassEraseLength = 0xA506;  // the loader's mass-erase key
constexpr int kMassErasePasses = 20;
constexpr uint8_t kCmdReadMemory = 0x14;
constexpr uint16_t kVersionAddress = 0x0FFA;
constexpr uint8_t kCmdLoadPc = 0x1A;
constexpr uint16_t kLoaderRestartAddress = 0x0C22;
// Loaders of this version or older need the patch from PATCH.TXT.
constexpr uint16_t kLastPatchedVersion = 0x0110;
// Actions of programTIText.
constexpr unsigned kActionProgram = 1;
constexpr unsigned kActionVerify = 2;
constexpr unsigned kActionEraseCheck = 4;
// Loader port settings the worker asks for.
constexpr uint32_t kLoaderTimeoutMs = 300;
constexpr int32_t kLoaderWaitFactor = 4;

constexpr const char* kSlowModelLine = "Please Wiating long time......";

void Pause(uint32_t ms) { platform::clock().sleepMs(ms); }

class Run {
public:
    explicit Run(WizardSession& s) : s_(s), view_(s.view) {}
    RunOutcome Execute();

private:
    RunOutcome Identify(std::string& extraLine);
    RunOutcome Program();
    RunOutcome Finish();

    RunOutcome EndF1(RunOutcome outcome);
    RunOutcome EndF2();
    RunOutcome EndF3();
    RunOutcome EndF4(RunOutcome outcome);
    void CloseChannelIfOpen() {
        if (s_.m_serial.portHandle) s_.m_serial.ClosePort();
    }
    void EnableButtons() {
        view_.EnableButton(Button::Upgrade, true);
        view_.EnableButton(Button::Exit, true);
    }
    void ResetProgress() {
        if (!kAnsiBuild) view_.StopTimer(kProgressTimerId);
        view_.SetProgressPos(0);
    }

    WizardSession& s_;
    WizardView& view_;
    std::string port_;
    std::string imagePath_;
    std::string patchPath_;
};

RunOutcome Run::Execute() {
    // W1: the port and the paths as the serial classes take them.  Both programs
    // hand over the same bytes: on these systems the ANSI code page of the Unicode
    // program's copies is the locale's, and a path must reach the file system as it is.
    port_ = s_.PortName();
    imagePath_ = s_.m_strImagePath;
    patchPath_ = s_.m_strPatchPath;
    s_.AddStatus(2, port_);

    // Nothing is erased for an image that cannot be programmed.
    if (comkit::checkTiTxtFile(imagePath_.c_str()).error != comkit::TiTxtError::None) {
        s_.AddStatus(13);
        return EndF1(RunOutcome::ImageRefused);
    }

    std::string extraLine;
    if (s_.m_bRecovery.load()) {
        if (!IsValidSerial(s_.m_strSerial)) s_.m_strSerial = std::string(kDefaultSerial);
        view_.SetSerialText(s_.m_strSerial);
        s_.AddStatus(7);
        extraLine = port_;
    } else {
        const RunOutcome identified = Identify(extraLine);
        if (identified != RunOutcome::Succeeded) return identified;
        Pause(300);
        s_.m_serial.ClosePort();
        Pause(300);
    }

    s_.AddStatus(9, std::string(), false);
    s_.AddStatusText(extraLine);
    return Program();
}

RunOutcome Run::Identify(std::string& extraLine) {
    if (!OpenCommandLink(s_.m_serial, view_.OwnerWindow(), port_)) {
        s_.AddStatus(6);
        CloseChannelIfOpen();
        return EndF1(RunOutcome::NoCommandLink);
    }
    s_.AddStatus(3);

    std::string reply;
    SendCommand(s_.m_serial, kModelQuery);
    const ReplyOutcome model = ReadReplyLines(
        s_.m_serial, reply,
        [&](const std::string& payload) {
            if (payload != view_.KindText()) {
                s_.AddStatus(5);
                CloseChannelIfOpen();
                Pause(1000);
                return Evaluation::EndProcedure;
            }
            s_.AddStatus(4);
            return Evaluation::Continue;
        },
        kWorkerLinePauseMs);
    if (model == ReplyOutcome::Ended) return EndF1(RunOutcome::WrongModel);
    if (model == ReplyOutcome::Silent) {
        s_.AddStatus(6);
        CloseChannelIfOpen();
        return EndF1(RunOutcome::NoModelAnswer);
    }

    SendCommand(s_.m_serial, kSerialQuery);
    const ReplyOutcome serial = ReadReplyLines(
        s_.m_serial, reply,
        [&](const std::string& payload) {
            s_.m_strSerial = CheckSerial(payload);
            view_.SetSerialText(s_.m_strSerial);
            s_.AddStatus(7);
            return Evaluation::Continue;
        },
        kWorkerLinePauseMs);
    if (serial == ReplyOutcome::Silent) {
        s_.AddStatus(8);
        CloseChannelIfOpen();
        return EndF1(RunOutcome::NoSerialAnswer);
    }
    extraLine = reply;
    return RunOutcome::Succeeded;
}

RunOutcome Run::Program() {
    Pause(500);
    if (!kAnsiBuild) {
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
    Pause(500);
    CMySerial1& bsl = *s_.m_pBsl;
    bsl.doMassErase = 1;
    bsl.doEraseCheck = 0;
    bsl.doProgram = 1;
    bsl.doVerify = 0;
    bsl.doReset = 1;
    bsl.doWait = 0;
    bsl.skipPasses = 0;
    bsl.patchFile = nullptr;
    s_.AddStatus(10);

    if (kAnsiBuild) port_ = s_.PortName();
    if (bsl.comInit(port_.c_str(), kLoaderTimeoutMs, kLoaderWaitFactor) != 0) {
        s_.ShowMessage(2);
        s_.AddStatus(11);
        return EndF2();
    }
    bsl.bslReset(1);

    if (bsl.doMassErase) {
        for (int i = 0; i < kMassErasePasses; ++i) {
            if (bsl.bslTxRx(kCmdMassErase, kMassEraseAddress, kMassEraseLength, nullptr,
                            bsl.replyData) != 0)
                return EndF3();
        }
    }
    if (bsl.txPasswd(nullptr) != 0) {
        s_.AddStatus(13);
        return EndF4(RunOutcome::PasswordFailed);
    }
    if (bsl.bslTxRx(kCmdReadMemory, kVersionAddress, 2, nullptr, bsl.replyData) == 0) {
        bsl.bslVersion = static_cast<uint16_t>(bsl.replyData[0] * 256 + bsl.replyData[1]);
        if (bsl.bslVersion <= kLastPatchedVersion) bsl.patchRequired = 1;
    }
    if (bsl.patchRequired) {
        if (bsl.bslTxRx(kCmdLoadPc, kLoaderRestartAddress, 0, nullptr, bsl.replyData) != 0 ||
            bsl.txPasswd(nullptr) != 0) {
            s_.AddStatus(14);
            return EndF4(RunOutcome::PatchFailed);
        }
        if (bsl.programTIText(patchPath_.c_str(), kActionProgram | kActionVerify) != 0) {
            s_.AddStatus(13);
            return EndF4(RunOutcome::PatchFailed);
        }
        bsl.patchLoaded = 1;
    }
    if (!bsl.skipPasses) {
        const auto pass = [&](unsigned action) {
            return bsl.programTIText(imagePath_.c_str(), action) == 0;
        };
        bool ok = true;
        if (bsl.doEraseCheck) ok = pass(kActionEraseCheck);
        if (ok && bsl.doProgram) {
            if (kAnsiBuild && s_.m_bSlowModel) s_.AddStatusText(kSlowModelLine);
            ok = pass(kActionProgram);
        }
        if (ok && bsl.doVerify) ok = pass(kActionVerify);
        if (!ok) {
            s_.AddStatus(13);
            return EndF4(RunOutcome::ProgramFailed);
        }
    }
    return Finish();
}

RunOutcome Run::Finish() {
    Pause(1000);
    s_.m_pBsl->signOff(0, 0);
    if (!kAnsiBuild) Pause(500);
    s_.m_pBsl.reset();
    Pause(1500);

    if (!kAnsiBuild) view_.StopTimer(kProgressTimerId);
    view_.SetProgressPos(s_.ProgressMaximum());
    s_.AddStatus(15);
    s_.AddStatus(16);
    Pause(1000);

    // The Unicode program writes to the port it programmed; the ANSI program to the
    // port list's current choice.
    const std::string shownPort = kAnsiBuild ? view_.ComboPortText() : view_.EditPortText();
    s_.AddStatus(17, shownPort);
    WriteSerialNumber(s_.m_serial, kAnsiBuild ? shownPort : port_, s_.m_strSerial);
    s_.AddStatus(18, std::string(), false);
    s_.ShowMessage(4);
    Pause(1500);
    s_.m_serial.ClosePort();
    // m_bBusy stays set: the close timer ends the dialog a second later.
    view_.StartTimer(kCloseTimerId, kTimerPeriodMs);
    return RunOutcome::Succeeded;
}

RunOutcome Run::EndF1(RunOutcome outcome) {
    s_.m_bBusy = 0;
    EnableButtons();
    return outcome;
}

RunOutcome Run::EndF2() {
    ResetProgress();
    s_.m_pBsl.reset();
    s_.m_bBusy = 0;
    EnableButtons();
    return RunOutcome::LoaderPortFailed;
}

RunOutcome Run::EndF3() {
    ResetProgress();
    s_.ShowMessage(3);
    s_.AddStatus(12);
    s_.m_pBsl->comDone();
    s_.m_pBsl.reset();
    s_.m_bBusy = 0;
    EnableButtons();
    return RunOutcome::MassEraseFailed;
}

RunOutcome Run::EndF4(RunOutcome outcome) {
    s_.m_pBsl->comDone();
    s_.m_pBsl.reset();
    s_.m_bBusy = 0;
    ResetProgress();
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
    session.AddStatus(1);
    try {
        session.m_workerThread = std::thread([&session] { session.m_lastOutcome = UpgradeThreadProc(session); });
    } catch (const std::system_error&) {
        session.ShowMessage(1);
        if (session.m_serial.portHandle) session.m_serial.ClosePort();
        Pause(1000);
        session.m_bBusy = 0;
        view.EnableButton(Button::Upgrade, true);
        view.EnableButton(Button::Exit, true);
    }
}

RunOutcome UpgradeThreadProc(WizardSession& session) { return Run(session).Execute(); }

}  // namespace upgrade
