// The single run's progress bar on a terminal: redrawn in place with a carriage return,
// and cleared with spaces (no escape a Windows console might not understand) before the
// next status line; plain lines every tenth elsewhere.  And the image the command line
// names is refused when the model's pattern does not match it.
#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(TerminalView, TheBarIsRedrawnInPlaceAndClearedBeforeTheNextLine) {
    std::ostringstream out, err;
    cli::TerminalView view(out, err, true, "COM3", "QVF-1.mbl", false);
    view.SetImageLength(200);
    view.DrawLoaderProgress(100);
    view.DrawLoaderProgress(101);  // the same percent: not drawn again
    view.DrawLoaderProgress(200);
    view.AddStatusLine("Done");
    const std::string text = out.str();
    const std::string half = "\r[" + std::string(20, '#') + std::string(20, '.') + "] 50%  100/200 characters";
    const std::string full = "\r[" + std::string(40, '#') + "] 100%  200/200 characters";
    EXPECT_EQ(text, half + full + "\r" + std::string(full.size() - 1, ' ') + "\rDone\n");
    EXPECT_EQ(text.find('\033'), std::string::npos) << "no escapes";
}

TEST(TerminalView, ElsewhereTheProgressIsAPlainLineEveryTenth) {
    std::ostringstream out, err;
    cli::TerminalView view(out, err, false, "COM3", "QVF-1.mbl", false);
    view.SetImageLength(1000);
    for (int chars : {0, 50, 99, 100, 150, 1000}) view.DrawLoaderProgress(chars);
    EXPECT_EQ(out.str(),
              "progress 0% (0/1000 characters)\n"
              "progress 10% (100/1000 characters)\n"
              "progress 100% (1000/1000 characters)\n");
}

TEST(TerminalView, TheNamedImageMustMatchTheModelsPattern) {
    std::ostringstream out, err;
    cli::TerminalView forte(out, err, false, "COM3", "/work/Image/QVF-1.mbl", false);
    forte.SetKindText("Quillon Forte");
    EXPECT_EQ(forte.ChooseImageFile("/work/Image/Forte/", "QVF*.mbl"), "/work/Image/QVF-1.mbl");
    cli::TerminalView tenor(out, err, false, "COM3", "/work/QVF-dir/QVT-1.mbl", false);
    tenor.SetKindText("Quillon Forte");
    EXPECT_FALSE(tenor.ChooseImageFile("/work/Image/Forte/", "QVF*.mbl")) << "the folder's name does not count";
    EXPECT_EQ(tenor.refusal(), "the image QVT-1.mbl is not for the Quillon Forte (its images are named QVF*.mbl)");
    cli::TerminalView recovery(out, err, false, "COM3", "/work/QVT-1.mbl", true);
    EXPECT_EQ(recovery.ChooseImageFile("/work/Image/Forte/", "QVF*.mbl"), "/work/QVT-1.mbl");
}

}  // namespace
