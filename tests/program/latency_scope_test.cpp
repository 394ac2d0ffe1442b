// The built program in the latency scope: the report of a run, the chase's
// figure against the memory hierarchy (the loaded latency with P is with
// the other runs of workers, in workers_test.cpp).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "program_test.h"
#include "run_fixture.h"

namespace {

using namespace test_support;

using LatencyScope = ProgramTest;

const std::string kNotice =
    "Memory latency: NS in nanoseconds per load, CYC in cycles per load, AV in MB/s.";

bool aPeakFormRunsHere() {
    for (const char* form : {"AVXFMA", "AVXFMAD", "AVX512FMA", "AVX512FMAD"})
        if (refusedOnThisMachine(form).empty()) return true;
    return false;
}

// The NS figure of a finished run's report, after its header; -1 if none.
double nanosecondsOf(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.rfind("NS=", 0) == 0) return std::stod(line.substr(3));
    return -1.0;
}

std::vector<std::string> runLatency(const std::string& report,
                                    const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"F", report, "LAT"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProgramRun run = runProgram(nativeCommand(arguments));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    return reportLines(readFile(report));
}

// Where a peak form runs, the clock is measured as those forms measure it
// and CYC= follows the final NS=; elsewhere there is no CYC= line.
TEST_F(LatencyScope, ReportHoldsTheHeaderAndOneFigure) {
    const std::vector<std::string> lines = runLatency(path("r.txt"), {"K", "16"});
    const std::vector<std::string> header = {"KORVANT BUS BANDWIDTH BENCHMARK 7.3", kNotice, "",
                                             "[Params]", "Mode=LAT"};
    const bool clocked = aPeakFormRunsHere();
    ASSERT_EQ(lines.size(), clocked ? 7u : 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), header);
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(NS=[0-9]+\.[0-9]{2})"))) << lines[5];
    if (!clocked) return;
    ASSERT_TRUE(std::regex_match(lines[6], std::regex(R"(CYC=[0-9]+\.[0-9])"))) << lines[6];
    // Cycles over nanoseconds is the clock: between 0.3 and 6 GHz.
    const double gigahertz = std::stod(lines[6].substr(4)) / std::stod(lines[5].substr(3));
    EXPECT_TRUE(gigahertz > 0.3 && gigahertz < 6.0) << gigahertz << " GHz";
}

// The chase waits for memory: at 256 MB every load misses every cache, at
// 16 KB none does. A walk that prefetchers can serve (address order) or a
// chase that does not wait for its loads comes out far below this ratio.
TEST_F(LatencyScope, MemoryIsTenTimesFurtherThanTheFirstCache) {
    const double l1 = nanosecondsOf(runLatency(path("l1.txt"), {"K", "16"}));
    const double memory = nanosecondsOf(runLatency(path("memory.txt"), {"K", "262144"}));
    ASSERT_GT(l1, 0.0);
    EXPECT_GE(memory, 10.0 * l1) << "16 KB: " << l1 << " ns, 256 MB: " << memory << " ns";
}

}  // namespace
