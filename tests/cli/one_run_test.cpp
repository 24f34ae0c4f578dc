// One port and a list of ports are the same run: the same image rule (the worker's,
// letters compared without case), the same choice of the model's image when --image
// is left out, the same endings; a port's record in the log is the same whether it
// ran alone or beside another.  And what every run says before it erases: the image
// it writes with its SHA-256, and its progress in bytes, pass by pass, up to 100 %.
#include "cli/exit_status.h"
#include "cli/sha256.h"

#include "platform/system/clock.h"
#include "sim/sim_backend.h"
#include "sim/titxt_image.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using cli_test::Result;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The value of `field` in a JSON line of the log ("" when it is null or missing); a
// string's escapes are undone (a Windows path's backslashes are written doubled).
std::string Field(const std::string& line, const std::string& field) {
    const std::string key = "\"" + field + "\":";
    const auto at = line.find(key);
    if (at == std::string::npos) return "";
    const auto from = at + key.size();
    if (line.compare(from, 4, "null") == 0) return "";
    if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
    std::string value;
    for (std::size_t i = from + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return value;
}

class OneRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim::installSimBackend(); }

    OneRunTest() { sandbox_.isolatePorts(); }

    void SetUp() override {
        fs::create_directories(work_);
        cli_test::CopySampleFiles(work_);
        image_ = sim::buildTiTxt(sim::patternImage(0x4000, 1500, 3));
    }

    void Write(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << image_;
    }

    void Attach(const std::string& name, const std::string& model) {
        sim::Config config;
        config.recordTranscript = false;
        config.model = model;
        config.serial = model == "Quillon Forte" ? "QVF0012345" : "QVT0004711";
        sims_.push_back(std::make_unique<sim::ScopedSim>(name, std::make_shared<sim::QuillonSim>(config)));
    }

    // Runs the command and returns each port's line of the log, by port.
    std::map<std::string, std::string> RunLogged(std::vector<std::string> args, Result& r) {
        const fs::path log = work_ / "runs.jsonl";
        fs::remove(log);
        args.insert(args.end(), {"--work-dir", work_.string(), "--log", log.string()});
        r = cli_test::RunCommand(args);
        std::map<std::string, std::string> byPort;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) byPort[Field(line, "port")] = line;
        return byPort;
    }

    platform::ScaledClock clock_{0.05, 2000};
    platform::ScopedClock useClock_{clock_};
    std::vector<std::unique_ptr<sim::ScopedSim>> sims_;
    test_support::Sandbox sandbox_{"onerun"};
    const fs::path work_ = sandbox_.root() / "work";
    std::string image_;
};

// Each case runs on one port, then on a list of that port and a Forte beside it (whose
// own ending does not matter here); the port's ending and its record must be the
// same both times.
TEST_F(OneRunTest, OnePortAndAListOfPortsFollowTheSameImageRule) {
    struct Case {
        const char* name;
        const char* model;             // of the interface under test
        const char* image;             // --image, relative to the work folder; "" for none
        std::vector<const char*> folder;  // images in the model folders of the work folder
        int status;
        const char* chosen;            // the image the run writes, relative; "" for none
        const char* says;              // a piece of the ending on standard error, or ""
    };
    const Case cases[] = {
        {"letter case of the name is not the model's", "Quillon Forte", "qvf-demo.MBL", {}, cli::kExitSuccess,
         "qvf-demo.MBL", ""},
        {"upper-case pattern", "Quillon Forte", "QVF-DEMO.mbl", {}, cli::kExitSuccess, "QVF-DEMO.mbl", ""},
        {"another model's image", "Quillon Tenor", "qvf-demo.MBL", {}, cli::kExitWrongModel, "",
         "is not for the Quillon Tenor"},
        {"no --image: the model's one image", "Quillon Forte", "", {"Image/Forte/qvf-only.MBL", "Image/Tenor/QVT-t.mbl"},
         cli::kExitSuccess, "Image/Forte/qvf-only.MBL", ""},
        {"no --image: a Tenor's image", "Quillon Tenor", "", {"Image/Forte/QVF-f.mbl", "Image/Tenor/QVT-t.mbl"},
         cli::kExitSuccess, "Image/Tenor/QVT-t.mbl", ""},
        {"no --image: none of the model", "Quillon Forte", "", {"Image/Tenor/QVT-t.mbl"}, cli::kExitWrongModel, "",
         "no image for the Quillon Forte"},
        {"no --image: two of the model", "Quillon Forte", "", {"Image/Forte/QVF-1.mbl", "Image/Forte/qvf-2.mbl"},
         cli::kExitWrongModel, "", "2 images for the Quillon Forte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_ / "Image");
        for (const char* f : c.folder) Write(work_ / f);
        if (*c.image) Write(work_ / c.image);
        sims_.clear();
        Attach("one", c.model);
        Attach("beside", "Quillon Forte");
        std::vector<std::string> image;
        if (*c.image) image = {"--image", (work_ / c.image).string()};

        std::vector<std::string> single = {"--port", "sim:one"};
        single.insert(single.end(), image.begin(), image.end());
        Result alone;
        const auto aloneLog = RunLogged(single, alone);
        EXPECT_EQ(alone.status, c.status) << alone.out << alone.err;
        if (*c.says) {
            EXPECT_TRUE(Has(alone.err, c.says)) << alone.err;
        }
        ASSERT_EQ(aloneLog.count("sim:one"), 1u) << alone.err;
        const std::string expectedImage = *c.chosen ? (work_ / c.chosen).string() : "";
        if (*c.chosen) {
            EXPECT_EQ(Field(aloneLog.at("sim:one"), "image"), expectedImage);
            EXPECT_EQ(Field(aloneLog.at("sim:one"), "image_sha256"), cli::Sha256Hex(image_));
        }

        std::vector<std::string> list = {"--port", "sim:one,sim:beside"};
        list.insert(list.end(), image.begin(), image.end());
        Result both;
        const auto bothLog = RunLogged(list, both);
        ASSERT_EQ(bothLog.count("sim:one"), 1u) << both.err;
        for (const char* field : {"result", "exit_status", "image", "image_sha256", "model", "serial_before",
                                  "serial_after", "erased", "verification"}) {
            EXPECT_EQ(Field(bothLog.at("sim:one"), field), Field(aloneLog.at("sim:one"), field)) << field;
        }
        if (*c.says) {
            EXPECT_TRUE(Has(both.err, c.says)) << both.err;
        }
    }
}

}  // namespace
