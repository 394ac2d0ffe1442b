// The amount of work behind a figure. The kernels' chains give the same
// results whether a call runs all its passes or a tenth of them, so a
// figure that counts work the kernel did not do would pass every result
// check. One whole run of each form this processor runs, in each scope, is
// held against the bench's bare loop on the same machine code, measured
// right after it: a sanity band that catches a factor, not a speed target
// (bench/every_form_bench.sh prints the tight ratios).
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>

#include "program_test.h"
#include "run_fixture.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;

// The last value of `key` in the report, or -1.
double lastFigure(const std::vector<std::string>& lines, const std::string& key) {
    double figure = -1;
    for (const std::string& line : lines)
        if (line.rfind(key + "=", 0) == 0) figure = std::stod(line.substr(key.size() + 1));
    return figure;
}

// The number after `key` in the bare loop's output, summed over the copies
// that ran at once, or 0.
double bareFigure(const ProgramRun& bare, const std::string& key) {
    EXPECT_EQ(bare.exitStatus, 0) << bare.standardError;
    const std::regex figure(key + "([0-9]+)");
    double sum = 0;
    int copies = 0;
    for (std::sregex_iterator match(bare.standardOutput.begin(), bare.standardOutput.end(), figure);
         match != std::sregex_iterator(); ++match, ++copies)
        sum += std::stod((*match)[1]);
    if (copies == 0) ADD_FAILURE() << "no figure from the bare loop: " << bare.standardOutput;
    return sum;
}

// The bare loop as one command, or as n copies at once, each pinned to one
// of the first n processors this process may run on: what n workers on
// processors of their own have to match. Two processors of a virtual
// machine may share one core, and then two copies measure what one does.
std::vector<std::string> bareLoopCopies(const std::vector<std::string>& command, int copies) {
    if (copies <= 1) return command;
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::string line;
    for (const std::string& word : command) line += " " + word;
    std::string script;
    for (int processor = 0; processor < CPU_SETSIZE && copies > 0; ++processor) {
        if (!CPU_ISSET(processor, &set)) continue;
        script += "taskset -c " + std::to_string(processor) + line + " & ";
        --copies;
    }
    return {"sh", "-c", script + "wait"};
}

struct Band {
    std::string key;      // in the report
    std::string bareKey;  // before the bare loop's number ("" for the bare number)
    double low, high;     // the figure over the bare loop's
};

struct ScopeCase {
    std::string scope;
    std::vector<std::string> sizeArguments;  // K, as the bare loop gets it
    std::string bareLoop;
    std::vector<Band> bands;
};

// One whole run with T 1 and half a second of the bare loop right after it:
// what lies outside its band, or "" when everything is inside. With
// `workers` (P n; 0 runs without P) the total of n workers is held against
// n copies of the bare loop run at once.
std::string measureAgainstBareLoop(const std::string& form, const ScopeCase& scope,
                                   int workers = 0) {
    const std::string report = "/tmp/korvantbus-figure-" + std::to_string(getpid()) + ".txt";
    std::vector<std::string> arguments{"F", report, "T", "1", form, scope.scope};
    if (workers > 0) arguments.insert(arguments.end(), {"P", std::to_string(workers)});
    if (!scope.sizeArguments.empty())
        arguments.insert(arguments.end(), {"K", scope.sizeArguments[0]});
    const ProgramRun run = runProgram(nativeCommand(arguments));
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    const std::vector<std::string> lines = reportLines(readFile(report));
    std::remove(report.c_str());
    std::ostringstream outOfBand;
    if (run.wallSeconds < 1.0 || run.wallSeconds > 2.5)
        outOfBand << "the run took " << run.wallSeconds << " s; ";

    std::string set = form;
    for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> bareCommand{"nice", "-n", "-20", scope.bareLoop, set};
    bareCommand.insert(bareCommand.end(), scope.sizeArguments.begin(), scope.sizeArguments.end());
    bareCommand.push_back("0.5");
    const ProgramRun bare = runProgram(bareLoopCopies(bareCommand, workers));
    for (const Band& band : scope.bands) {
        const double figure = lastFigure(lines, band.key);
        const double bareRate = bareFigure(bare, band.bareKey);
        if (figure < band.low * bareRate || figure > band.high * bareRate)
            outOfBand << band.key << "=" << figure << " against the bare loop's " << bareRate
                      << "; ";
    }
    return outOfBand.str();
}

using FigureBehindTheWork = ProgramTest;

const ScopeCase kScopes[] = {
    {"CPU", {}, BARE_COMPUTE_LOOP, {{"MF", "", 0.5, 1.5}}},
    {"CACHE", {"16"}, CACHE_BARE_LOOP, {{"MF", "", 0.5, 1.5}}},
    // 64 MB, beyond the caches, where one pass is long enough to time:
    // the first call writes and reads the buffer, the second reads it
    // once, both against one read pass; the average against the
    // sustained read rate.
    {"RAM",
     {"65536"},
     RAM_READ_LOOP,
     {{"RW", "single=", 0.5, 2.0}, {"RO", "single=", 0.5, 2.0}, {"AV", "sustained=", 0.5, 2.0}}},
};

// A neighbour's burst can spoil one measurement on a shared machine; a
// wrong factor spoils both.
std::string measureTwiceAgainstBareLoop(const std::string& form, const ScopeCase& scope,
                                        int workers = 0) {
    std::string outOfBand;
    for (int attempt = 0; attempt < 2; ++attempt) {
        outOfBand = measureAgainstBareLoop(form, scope, workers);
        if (outOfBand.empty()) break;
    }
    return outOfBand;
}

TEST_F(FigureBehindTheWork, WholeRunsMatchTheBareLoopInEveryForm) {
    if (sanitizedBuild()) GTEST_SKIP() << "the figures are the unsanitized build's";
    std::string lacking;
    for (const std::string form : {"SSE", "SSE2", "AVX", "AVXD", "AVX512", "AVX512D"}) {
        const std::string refusal = refusedOnThisMachine(form);
        if (!refusal.empty()) {
            lacking += form + ": " + refusal + "; ";
            continue;
        }
        for (const ScopeCase& scope : kScopes) {
            SCOPED_TRACE(form + " " + scope.scope);
            EXPECT_EQ(measureTwiceAgainstBareLoop(form, scope), "");
        }
    }
    RecordProperty("lacking", lacking);
}

// The workers' figures in the same bands, with the form every x86-64
// processor runs: one worker measures what the run without P does, and two
// workers on processors of their own what two bare loops there do.
TEST_F(FigureBehindTheWork, WorkersMatchTheBareLoopAsOneThreadDoes) {
    if (sanitizedBuild()) GTEST_SKIP() << "the figures are the unsanitized build's";
    for (int workers : {1, 2}) {
        if (workers > processorsAvailable()) {
            RecordProperty("skipped", "P 2: this process may run on one processor");
            continue;
        }
        for (const ScopeCase& scope : kScopes) {
            SCOPED_TRACE("P " + std::to_string(workers) + " " + scope.scope);
            EXPECT_EQ(measureTwiceAgainstBareLoop("SSE2", scope, workers), "");
        }
    }
}

}  // namespace
