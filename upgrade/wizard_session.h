// The shared state of one wizard session: what the dialog holds for the image
// selection and the upgrade worker (the serial channel, the loader client while it
// programs, the chosen image, model, serial number, the busy and recovery flags),
// the catalog it takes its texts from and the view it shows them in.
//
// Threading: the user-interface thread and one worker at a time use a session.  The
// flags that both sides touch while a worker runs (busy, recovery, the progress
// tick) are atomic; every other member is written by one side at a time, as the
// button states guarantee (File is disabled before Upgrade can start a worker, and
// Upgrade stays disabled while one runs).
#pragma once

#include "catalog/catalog_keys.h"
#include "flavour/build_flavour.h"
#include "serial/bsl_client.h"
#include "serial/serial_channel.h"
#include "upgrade/wizard_view.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The ANSI program links the serial classes in, the Unicode program takes them from
// libComkit.so: a session of one build around the serial classes of the other would
// have neither layout.
#if defined(QUILLON_ANSI_BUILD) != defined(COMKIT_LINKED_IN)
#error "the ANSI build needs the linked-in serial classes (comkit_static), the Unicode build libComkit.so"
#endif

namespace upgrade {
inline namespace QUILLON_BUILD_NS {

enum class RunOutcome;

// The steps of a run after which the interface holds something else, in order, as a
// record of the run (the run journal) follows them.  Ended comes last, after every
// ending, with m_lastOutcome set.
enum class RunStep { Erasing, Erased, Programmed, Verified, SerialWritten, Ended };

// Looks a text up in the catalog by section, index and key; "" when it has none.
using CatalogLookup = std::function<std::string(int section, int index, const char* key)>;

// What a run starts from: the chosen image and patch, the port and mode, the
// technician's answers and the hooks of whoever drives the run.  Written by the image
// selection, the window or the command line before a run; the worker only reads them
// (the recovery flag and a stop request may change while it runs).
struct RunInputs {
    std::string m_strWorkDir;    // ends with '/'
    std::string m_strPatchPath;
    std::string m_strImagePath;
    int m_nImageLength = 0;
    int m_nModel = 0;
    int m_bWin9x = 0;
    int m_nProgressSteps = 0;
    std::atomic<int> m_bRecovery{0};
    int m_bSlowModel = 0;

    // A serial number the technician gave (the command line's --serial, the wizard's
    // serial question), used when the interface's own answer fails the check; and the
    // technician's consent that the interface carries the placeholder "QVX0000000"
    // when no number is at hand.  Without one of them, a run whose serial number
    // cannot be read stops before anything is erased.
    std::string m_strGivenSerial;
    int m_bAcceptPlaceholder = 0;

    // Run the loader's verify pass after programming (the command-line upgrader unless
    // --no-verify, the wizard unless the technician's setting skips it).
    int m_bVerify = 0;
    // A stop asked from outside (a signal).  The worker honours it between the first
    // mass erase and the serial write-back, at the next block boundary, and then ends
    // with the interface's state; one asked earlier ends the run just before the loader
    // is started or, when it has been, before the first erase: nothing is erased.
    std::atomic<int> m_bStopRequested{0};
    // Called just before the first mass erase and after the serial write-back: the
    // window in which the run must not simply be killed.  Optional.
    std::function<void()> m_enterEraseWindow;
    std::function<void()> m_leaveEraseWindow;
    // Called just before the loader's verify pass reads the image again, so that a
    // view drawing the loader's progress can say why it starts over.  Optional.
    std::function<void()> m_verifyPassStarting;
    // Told the bytes of the image file as the run read them (once, before anything is
    // erased; what it programs is these bytes), so that a record of the run can name
    // exactly what was programmed even if the file changes meanwhile.  Optional.
    std::function<void(const std::string&)> m_imageRead;
    // Told at each step of the run (RunStep).  Erasing comes just before the first
    // mass erase is sent; a false answer to it (the record could not be made durable)
    // stops the run there with nothing erased.  Other answers are not read.  Optional.
    std::function<bool(RunStep)> m_runStep;
    // Asked just before the loader port is opened (nothing erased yet) and just before
    // the serial write-back: whether the port still reaches the interface this run
    // identified (the same device, the same adapter).  False, with the reason in
    // `why`, ends the run: before the erase with nothing erased, before the write-back
    // with the interface's erased state and nothing written.  Optional.
    std::function<bool(std::string& why)> m_confirmTarget;
    // When set, the run opens this instead of the port name (the target the name was
    // pinned to when the run began); status lines still name the port as chosen.
    std::string m_strPortTarget;
    // Told the characters read so far on each line the loader programs (the
    // command-line upgrader draws its bar with it, the wizard its bar's text).  In the
    // ANSI program, where the session itself receives the loader's progress, the bar
    // follows the characters read only while no hook is set.
    CProgressOwner* m_progressHook = nullptr;
    // Called just before the loader's programming pass sends the image, so that a
    // view can name the pass and measure it from its start.  Optional.
    std::function<void()> m_programPassStarting;
    // Told each frame the loader client exchanges (CMySerial1::traceOwner); the
    // command channel's own is m_serial.traceOwner.  Optional.
    CTraceOwner* m_loaderTrace = nullptr;
};

// What a run leaves behind, for the window's next run and for a caller that words its
// own ending.  Written by the worker; read once it has been joined.
struct RunResults {
    // The interface's serial number: read from it, given, or the placeholder as
    // agreed; written back at the end.  Recovery writes a valid number found here
    // (the window or the command line sets it from an interrupted run's record).
    std::string m_strSerial;
    // Where that number came from, in words ("read from the interface", "given by the
    // technician", ...), for the ending.
    std::string m_strSerialSource;
    // How the last run ended.
    RunOutcome m_lastOutcome{};
    // Whether a mass erase was acknowledged (or may have been carried out), the
    // failure in words (an image's or the port's reason, what the loader refused) and
    // the first address that did not verify.
    bool m_bErased = false;
    std::string m_strFailure;
    uint16_t m_nFailedAddress = 0;
};

class WizardSession : public RunInputs,
                      public RunResults
#ifdef QUILLON_ANSI_BUILD
    ,
                      public CProgressOwner
#endif
{
public:
    WizardSession(WizardView& view, CatalogLookup catalog);
    virtual ~WizardSession();
    WizardSession(const WizardSession&) = delete;
    WizardSession& operator=(const WizardSession&) = delete;

    // The text of a catalog entry.
    std::string Text(const catalog::CatalogEntry& entry) const;
    // Adds a status line from the catalog (catalog::UpgradeList), with an optional text
    // in front of it.  The ANSI program follows a line with an empty one unless
    // `spaced` is false.
    void AddStatus(const catalog::CatalogEntry& line, const std::string& prefix = std::string(),
                   bool spaced = true);
    void AddStatusText(const std::string& text, bool spaced = true);
    // Adds a status line from the catalog whose every "%s" becomes `arg` (a text without
    // "%s" is shown as it is).
    void AddStatusWith(const catalog::CatalogEntry& line, const std::string& arg);
    // A message box from the catalog (catalog::Message); every "%s" in its text becomes
    // `arg`.
    void ShowMessage(const catalog::CatalogEntry& message);
    void ShowMessage(const catalog::CatalogEntry& message, const std::string& arg);
    // The port name from the port field that m_bWin9x selects.
    std::string PortName();
    // The top of the progress bar's range: the image length in the ANSI program, the
    // estimated steps plus three in the Unicode program.
    int ProgressMaximum() const;

    // A tick of the progress timer (100): one step a second, stopping itself on the
    // tick after the counter has passed the top.
    void OnProgressTick();

    // Waits for a worker that has ended (or is about to); the dialog calls it before
    // it goes away.
    void JoinWorker();

#ifdef QUILLON_ANSI_BUILD
    // The loader client moves the bar with the characters read so far.
    void SetProgressPos(int pos) noexcept override;
#endif

    // The window's own state, beside what a run starts from and leaves behind: the view
    // and catalog it shows texts through, the serial channel, the loader client while
    // a run programs, the worker thread, the busy flag and the progress tick.
    WizardView& view;
    CatalogLookup catalog;

    CMySerial m_serial;
    std::unique_ptr<CMySerial1> m_pBsl;
    std::thread m_pWorkerThread;  // the thread object of the running (or last) worker
    std::atomic<int> m_bBusy{0};
    std::atomic<int> m_nTick{0};
};

}  // namespace QUILLON_BUILD_NS
}  // namespace upgrade
