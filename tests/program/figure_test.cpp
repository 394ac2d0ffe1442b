// The amount of work behind a figure. The kernels' chains give the same
// results whether a call runs all its passes or a tenth of them, so a
// figure that counts work the kernel did not do would pass every result
// check. One whole run of each scope with T 3 is held against the bench's
// bare loop on the same machine code, measured right after it: a sanity
// band that catches a factor, not a speed target (the benches under bench/
// hold those).
#include <gtest/gtest.h>

#include <regex>

#include "program_test.h"

namespace {

using namespace test_support;

struct FigureCase {
    std::string name;
    std::vector<std::string> arguments;  // after F report T 3
    std::string key;                     // of the figure in the report
    std::vector<std::string> bareLoop;   // the bench's loop and its arguments
    std::string bareKey;                 // "" when the loop prints the bare number
};

// The last value of `key` in the report, or -1.
double lastFigure(const std::vector<std::string>& lines, const std::string& key) {
    double figure = -1;
    for (const std::string& line : lines)
        if (line.rfind(key + "=", 0) == 0) figure = std::stod(line.substr(key.size() + 1));
    return figure;
}

double bareFigure(const FigureCase& c) {
    ProgramRun bare = runProgram(c.bareLoop);
    EXPECT_EQ(bare.exitStatus, 0) << bare.standardError;
    std::smatch match;
    const std::regex number(c.bareKey + "([0-9]+)");
    if (!std::regex_search(bare.standardOutput, match, number)) {
        ADD_FAILURE() << "no figure from the bare loop: " << bare.standardOutput;
        return 0;
    }
    return std::stod(match[1]);
}

using FigureBehindTheWork = ProgramTest;

TEST_F(FigureBehindTheWork, WholeRunsMatchTheBareLoop) {
    if (sanitizedBuild()) GTEST_SKIP() << "the figures are the unsanitized build's";
    const FigureCase cases[] = {
        {"CPU", {"SSE"}, "MF", {BARE_COMPUTE_LOOP, "sse", "2"}, ""},
        {"CACHE 16 KB", {"K", "16", "SSE", "CACHE"}, "MF", {CACHE_BARE_LOOP, "sse", "16", "2"}, ""},
        {"RAM 4096 KB",
         {"SSE", "RAM"},
         "AV",
         {"nice", "-n", "-20", RAM_READ_LOOP, "sse", "4096", "2"},
         "sustained="},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = path("figure.txt");
        std::vector<std::string> arguments{"F", report, "T", "3"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_GE(run.wallSeconds, 3.0);
        EXPECT_LE(run.wallSeconds, 4.5);
        const double figure = lastFigure(reportLines(readFile(report)), c.key);
        const double bare = bareFigure(c);
        EXPECT_GE(figure, 0.5 * bare) << c.key << "=" << figure << ", bare loop " << bare;
        EXPECT_LE(figure, 1.5 * bare) << c.key << "=" << figure << ", bare loop " << bare;
    }
}

}  // namespace
