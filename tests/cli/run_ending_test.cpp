// The restore command an erased interface's ending prints: pasted into the system's
// command line, it must give the program the same words.
#include "cli/run_ending.h"

#include <gtest/gtest.h>

namespace {

TEST(RestoreCommand, ArgumentsAreQuotedOnlyWhereTheCommandLineNeedsIt) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"QVF0012345", "QVF0012345"},
#ifdef _WIN32
        {"", R"("")"},
        {R"(C:\work\Image\QVF-1.mbl)", R"(C:\work\Image\QVF-1.mbl)"},
        {R"(C:\Work Shop\QVF 1.mbl)", R"("C:\Work Shop\QVF 1.mbl")"},
        {R"(C:\Work Shop\)", R"("C:\Work Shop\\")"},  // the closing quote stays a quote
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {"it's & more", R"("it's & more")"},
#else
        {"", "''"},
        {"/work/Image/QVF-1.mbl", "/work/Image/QVF-1.mbl"},
        {"/work shop/QVF 1.mbl", "'/work shop/QVF 1.mbl'"},
        {"it's", R"('it'\''s')"},
        {"$HOME;rm", "'$HOME;rm'"},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(cli::Quoted(c.arg), c.quoted) << c.arg;
}

}  // namespace
