// The output of the runs: the one port's progress bar on a terminal (redrawn in place
// with a carriage return, cleared with spaces before the next line, no escapes), the
// plain lines and JSON events every tenth elsewhere, each pass in bytes and named,
// reaching 100 %; the image line with its digest; a named image held to the worker's
// rule of the model's pattern; the loader's characters read turned into bytes.
#include "cli/port_view.h"
#include "upgrade/firmware_image.h"
#include "cli/run_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using cli::OutputMode;
using cli::Pass;

TEST(RunOutput, TheBarIsRedrawnInPlaceNamesItsPassAndIsClearedBeforeTheNextLine) {
    std::ostringstream out, err;
    cli::RunOutput output(out, err, OutputMode::Lines, {"COM3"}, true, 200);
    output.Progress(0, Pass::Programming, 100, 200);
    output.Progress(0, Pass::Programming, 101, 200);  // the same percent: not drawn again
    output.Progress(0, Pass::Programming, 200, 200);
    output.Status(0, "Done");
    const std::string text = out.str();
    EXPECT_EQ(text.find('\033'), std::string::npos) << "no escapes";
    const std::string half = "\r[" + std::string(15, '#') + std::string(15, '.') +
                             "] 50%  programming  100/200 bytes  0:00 gone, about 0:00 left";
    const std::string full = "[" + std::string(30, '#') + "] 100%  programming  200/200 bytes  0:00 gone";
    // The shorter bar covers what is left of the longer one before it.
    EXPECT_EQ(text, half + "\r" + full + std::string(half.size() - 1 - full.size(), ' ') + "\r" + full + "\r" +
                        std::string(half.size() - 1, ' ') + "\rDone\n");
}

TEST(RunOutput, ElsewhereEachPassIsALineEveryTenthInBytesUpTo100) {
    std::ostringstream out, err;
    cli::RunOutput output(out, err, OutputMode::Lines, {"COM3"});
    output.Progress(0, Pass::Erasing, 0, 1);
    output.Progress(0, Pass::Erasing, 1, 1);
    for (long long bytes : {0, 50, 99, 100, 150, 1000}) output.Progress(0, Pass::Programming, bytes, 1000);
    output.Progress(0, Pass::Verifying, 0, 1000);
    output.Progress(0, Pass::Verifying, 1000, 1000);
    EXPECT_EQ(out.str(),
              "progress 0% erasing\n"
              "progress 100% erasing\n"
              "progress 0% programming (0/1000 bytes)\n"
              "progress 10% programming (100/1000 bytes)\n"
              "progress 100% programming (1000/1000 bytes)\n"
              "progress 0% verifying (0/1000 bytes)\n"
              "progress 100% verifying (1000/1000 bytes)\n");
}

TEST(RunOutput, SeveralPortsPrefixTheirLinesAndJsonEventsCarryPassAndBytes) {
    std::ostringstream out, err;
    cli::RunOutput lines(out, err, OutputMode::Lines, {"COM3", "COM4"}, true);  // a terminal, but several
    lines.Progress(1, Pass::Programming, 30, 100);
    lines.Image(0, "/w/QVF-1.mbl", std::string(64, 'a'));
    EXPECT_EQ(out.str(), "COM4: progress 30% programming (30/100 bytes)\n"
                         "COM3: Image: /w/QVF-1.mbl\nCOM3: Image SHA-256: " + std::string(64, 'a') + "\n");

    std::ostringstream json;
    cli::RunOutput events(json, err, OutputMode::Json, {"COM3"});
    events.Image(0, "/w/QVF-1.mbl", std::string(64, 'b'));
    events.Progress(0, Pass::Erasing, 0, 1);
    events.Progress(0, Pass::Verifying, 1000, 1000);
    EXPECT_EQ(json.str(),
              "{\"event\":\"image\",\"port\":\"COM3\",\"image\":\"/w/QVF-1.mbl\",\"sha256\":\"" + std::string(64, 'b') +
                  "\"}\n"
                  "{\"event\":\"progress\",\"port\":\"COM3\",\"percent\":0,\"pass\":\"erasing\"}\n"
                  "{\"event\":\"progress\",\"port\":\"COM3\",\"percent\":100,\"pass\":\"verifying\",\"bytes\":1000,"
                  "\"total_bytes\":1000}\n");
}

TEST(PortView, TheNamedImageMustMatchTheModelsPatternInAnyLetterCase) {
    std::ostringstream out, err;
    cli::RunOutput output(out, err, OutputMode::Lines, {"COM3"});
    struct Case {
        const char* image;
        bool recovery;
        bool taken;
    };
    const Case cases[] = {
        {"/work/Image/QVF-1.mbl", false, true},
        {"/work/qvf-demo.MBL", false, true},
        {"/work/QVF-dir/QVT-1.mbl", false, false},  // the folder's name does not count
        {"/work/QVT-1.mbl", true, true},            // recovery takes any image
    };
    for (const Case& c : cases) {
        cli::PortView view(output, 0, "COM3", c.image, c.recovery);
        view.SetKindText("Quillon Forte");
        const auto chosen = view.ChooseImageFile("/work/Image/Forte/", "QVF*.mbl");
        EXPECT_EQ(chosen.has_value(), c.taken) << c.image;
        if (!c.taken) {
            EXPECT_EQ(view.refusal(), "the image QVT-1.mbl is not for the Quillon Forte (its images are named QVF*.mbl)");
        }
    }
}

TEST(PortView, TheLoadersCharactersReadCountTheBytesOfTheLinesBehindThem) {
    const std::string text = "@4000\r\n0A 0B 0C\r\n0D\t0E\n@FFFE\n00 40\nq\n";
    const std::vector<std::size_t> ends = upgrade::DataValueEnds(text);
    EXPECT_EQ(ends.size(), 7u);
    // After the first data line (its line end included) three bytes are behind.
    const std::size_t firstLine = text.find("0D");
    EXPECT_EQ(std::upper_bound(ends.begin(), ends.end(), firstLine) - ends.begin(), 3);
    EXPECT_EQ(std::upper_bound(ends.begin(), ends.end(), text.size()) - ends.begin(), 7);
}

}  // namespace
