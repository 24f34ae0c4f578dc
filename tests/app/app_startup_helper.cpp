// A program built on the application core for the two-process tests: it runs
// InitInstance with a dialog that says "modal" on standard output and stays modal
// until its standard input closes.  argv[1] is the program name to run as.
// Exit code: 0 when the dialog ran, 3 when start-up ended without one.
#include "app/upgrade_app.h"

#include <cstdio>
#include <unistd.h>

namespace {

class WaitingDialog : public app::IUpgradeDialog {
public:
    int DoModal() override {
        std::fputs("modal\n", stdout);
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return app::IDOK;
    }
    bool SerialPortOpen() const override { return false; }
    void CloseSerialPort() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) platform::setProgramName(argv[1]);
    app::CUpgradeApp theProgram;
    bool shown = false;
    theProgram.m_hooks.makeDialog = [&](app::DialogTemplate) {
        shown = true;
        return std::make_unique<WaitingDialog>();
    };
    theProgram.InitInstance();
    return shown ? 0 : 3;
}
