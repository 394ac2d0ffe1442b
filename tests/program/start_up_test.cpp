// Refusals and answers of the built program before anything is measured:
// every refused command line in one table, each row run over an earlier
// report and without one.
#include <gtest/gtest.h>

#include <cctype>

#include "program_test.h"
#include "refusal_check.h"
#include "run/processor_probe.h"
#include "state/run_state.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;

// Two instruction sets or two scopes, in every pairing.
void addKeywordPairs(std::vector<Refusal>& rows) {
    // The probe runs inside the test process and fills runState, so it must come before
    // cpuHas3dNow is read. The expected texts then follow the machine the test runs on.
    probeProcessor();
    const bool has3dNow = runState.cpuHas3dNow;
    // A keyword paired with itself is a row too: "SSE SSE" is refused like "SSE SSE2", which gives
    // nine rows.
    for (const std::string first : {"SSE", "SSE2", "3DNOW"}) {
        for (const std::string second : {"SSE", "SSE2", "3DNOW"}) {
            // Only the first keyword decides which refusal is expected. Without 3DNow, "3DNOW SSE"
            // names the missing unit, while "SSE 3DNOW" is still refused for naming two sets.
            const bool refusedFirst = first == "3DNOW" && !has3dNow;
            rows.push_back({first + " " + second,
                            {"F", "@", first, second},
                            refusedFirst ? "3DNOW was requested, but the processor does not"
                                         : "more than one instruction set is named"});
        }
    }
    // SSE comes before both scopes so that the second scope is the only mistake on the line.
    // Repeating a scope, as in "CPU CPU", counts as naming two.
    for (const std::string first : {"CPU", "CACHE", "RAM"}) {
        for (const std::string second : {"CPU", "CACHE", "RAM"}) {
            rows.push_back({first + " " + second,
                            {"F", "@", "SSE", first, second},
                            "more than one scope is named"});
        }
    }
}

// Tokens beginning with AVX that name no form, two forms at once, and the
// AVX-512 forms wherever this processor or system lacks them.
void addWideKeywordRows(std::vector<Refusal>& rows) {
    for (const std::string token : {"AVX-512", "AVX5", "avx512dq", "AVXF"}) {
        // The refusal quotes the token in capitals however it was typed: avx512dq is expected back
        // as 'AVX512DQ'.
        std::string upper = token;
        // std::toupper is undefined for negative values other than EOF, and plain char may be
        // signed, hence the cast to unsigned char first.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        rows.push_back({token,
                        {"F", "@", token, "CACHE"},
                        "'" + upper +
                            "' is no instruction set; the AVX forms are AVX, AVX2 (= AVX), AVXD, "
                            "AVX512, AVX512F (= AVX512), AVX512D, AVXFMA, AVXFMAD, AVX512FMA and "
                            "AVX512FMAD"});
    }
    // Probed here as well, so that this function does not depend on addKeywordPairs having run
    // before it.
    probeProcessor();
    for (const std::string pair : {"AVX AVXD", "AVX512 AVX2", "SSE2 AVX512D"}) {
        const std::string first = pair.substr(0, pair.find(' '));
        const std::string second = pair.substr(pair.find(' ') + 1);
        // The last branch stands for AVX512 only because the three pairs begin with AVX, AVX512 or
        // SSE2; a pair beginning with another form needs a branch of its own. The second form is
        // not asked about: "SSE2 AVX512D" expects the two-sets text even where AVX-512 is missing.
        const char* firstRefused = instructionSetRefusal(first == "SSE2"  ? InstructionSet::Sse2
                                                         : first == "AVX" ? InstructionSet::Avx
                                                                          : InstructionSet::Avx512);
        rows.push_back({pair,
                        {"F", "@", first, second},
                        firstRefused ? first + " was requested, but " + firstRefused
                                     : "more than one instruction set is named"});
    }
    // The peak forms measure no memory (said where this machine runs them,
    // since a missing unit is named first); the other architecture's are
    // refused.
    for (const std::string form : {"AVXFMA", "avxfmad"}) {
        // A reason instead of null means the unit is missing. The row is then left out, and the
        // last loop of this function expects the missing-unit text for AVXFMA instead.
        if (instructionSetRefusal(InstructionSet::AvxFma)) continue;
        rows.push_back({form + " RAM",
                        {"F", "@", form, "RAM"},
                        "the RAM scope measures memory; use AVX, AVX512, NEON or SVE"});
    }
    rows.push_back(
        {"NEONFMA", {"F", "@", "NEONFMA"}, "NEONFMA is an ARM64 form; this is the x86 program"});
    for (const InstructionSet set : {InstructionSet::Avx512, InstructionSet::Avx512Double,
                                     InstructionSet::AvxFma, InstructionSet::Avx512Fma}) {
        const char* refusal = instructionSetRefusal(set);
        if (!refusal) continue;  // this machine runs it: the whole runs cover it
        // The Scope::Cpu row is looked up only for the keyword of the form; the command line
        // itself asks for CACHE.
        const std::string form = kernelRowFor(set, Scope::Cpu).instructionSetName;
        rows.push_back({form + " on this machine",
                        {"F", "@", form, "CACHE"},
                        form + " was requested, but " + refusal});
    }
}

// LAT exactly, with no form beside it; any other token of its first
// letters names no scope.
void addLatencyRows(std::vector<Refusal>& rows) {
    for (const std::string token : {"LATENCY", "lat2", "LATX"}) {
        std::string upper = token;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        rows.push_back(
            {token, {"F", "@", token}, "'" + upper + "' is no scope; the latency scope is LAT"});
    }
    // The expected text is the same whether or not the processor has the form, so the clash with
    // LAT must be reported ahead of a missing unit, even for 3DNOW or AVX512D.
    for (const std::string form : {"SSE", "SSE2", "AVX512D", "3DNOW"}) {
        rows.push_back({"LAT " + form,
                        {"F", "@", "LAT", form},
                        "LAT takes no instruction set (the chase is plain integer loads); "
                        "leave out " +
                            form});
        // The reverse order, with K 16 in between, shows that the clash is found wherever the two
        // words stand. The expected text is just the start of the message above.
        rows.push_back({form + " LAT", {"F", "@", form, "K", "16", "LAT"}, "LAT takes no"});
    }
    // LAT counts as a scope itself, so a second scope gets the general scope refusal and not the
    // one about instruction sets.
    rows.push_back({"LAT RAM", {"F", "@", "LAT", "RAM"}, "more than one scope is named"});
}

using StartUp = ProgramTest;

// P: a value of decimal digits, at most the processors this process may
// run on; taskset narrows them to one, which turns P 2 into the refusal.
void addWorkerRows(std::vector<Refusal>& rows) {
    const std::string hint =
        "give the number of workers in decimal digits, 0 for one on each processor";
    rows.push_back({"P without a value", {"F", "@", "SSE", "P"}, "P needs a value; " + hint});
    rows.push_back({"p last, lower case", {"F", "@", "p"}, "P needs a value"});
    // Each value holds at least one character that is not a decimal digit; a sign is enough, so
    // "+2" is refused although it reads as a valid count.
    for (const std::string value : {"2X", "+2", "2.0", "-1", "0x2"})
        rows.push_back({"P " + value,
                        {"F", "@", "P", value, "SSE"},
                        "the P value '" + value + "' is not a number of workers; " + hint});
    // Counted in the test process, whose processor affinity a started program inherits. With 8
    // processors the row asks for 9 and expects "8 processors"; with one it asks for 2 and expects
    // "1 processor".
    const int available = processorsAvailable();
    const std::string more = std::to_string(available + 1);
    rows.push_back({"P above the processors",
                    {"F", "@", "PROCESSES", more, "SSE"},
                    "P " + more + " was requested, but this process may run on " +
                        std::to_string(available) + " processor" + (available == 1 ? "" : "s")});
    // Twenty nines do not fit in 64 bits. The refusal must still repeat the digits as typed, not a
    // wrapped or clamped number, and must treat them as too many workers, not as a malformed
    // value.
    rows.push_back({"P far above",
                    {"F", "@", "P", "99999999999999999999"},
                    "P 99999999999999999999 was requested"});
    Refusal narrowed{"P 2 under taskset -c 0",
                     {"F", "@", "P", "2", "SSE"},
                     "P 2 was requested, but this process may run on 1 processor"};
    // taskset takes the command to run after its processor list, so the program path has to be the
    // last word of the launcher.
    narrowed.launcher = {"taskset", "-c", "0", nativeProgramPath()};
    rows.push_back(narrowed);
}

TEST_F(StartUp, RefusalsSayWhyOnceAndLeaveTheReportAlone) {
    // In the arguments and the expected text '@' stands for the report path. The text may be a
    // fragment, such as "the T value". Tokens are counted from 1, so the long one after F, the
    // path and SSE is token 4. The K limits lie one step outside the 32-bit range, whose ends are
    // 2147483647 and -2147483648.
    std::vector<Refusal> rows = {
        {"empty command line", {}, "the command line is empty", true},
        {"separators only", {" ,, "}, "the command line is empty", true},
        {"token of 256", {"F", "@", "SSE", std::string(256, 'x')}, "token 4 has 256 characters"},
        {"token of 5000", {"F", "@", "SSE", std::string(5000, 'x')}, "the command line has"},
        {"line of 1030", {"F", "@", std::string(1030, 'x')}, "the command line has"},
        {"line of 100000", {"F", "@", std::string(100000, 'y')}, "the command line has"},
        {"K beyond the maximum",
         {"F", "@", "K", "2147483648", "SSE"},
         "the K value '2147483648' is outside the 32-bit range"},
        {"K beyond the minimum",
         {"F", "@", "K", "-2147483649", "SSE"},
         "the K value '-2147483649' is outside the 32-bit range"},
        {"T beyond the maximum",
         {"F", "@", "T", "3000000000", "SSE"},
         "the T value '3000000000' is outside the 32-bit range"},
        {"T far beyond", {"F", "@", "T", "99999999999999999999", "SSE"}, "the T value"},
        {"T beyond the minimum", {"F", "@", "T", "-2147483649", "SSE"}, "the T value"},
        {"no F", {"SSE"}, "no report file is named; give its path after F"},
        {"F without a value", {"SSE", "F"}, "no report file is named"},
        {"report in a missing directory",
         {"F", "@", "SSE"},
         "cannot open the report '@': No such file or directory",
         false,
         "missing/r.txt"},
        {"report path is a directory",
         {"F", "@", "SSE"},
         "cannot open the report '@': Is a directory",
         false,
         ""},
        // Root may write anywhere; an ordinary user may not write a read-only file.
        {"read-only report, run as nobody",
         {"F", "@", "SSE"},
         "cannot open the report '@': Permission denied",
         false,
         "r.txt",
         {},
         true},
    };
    addKeywordPairs(rows);
    addWideKeywordRows(rows);
    addWorkerRows(rows);
    addLatencyRows(rows);
    for (const Refusal& row : rows) expectRefusal(row, directory);
}

TEST_F(StartUp, HelpGoesToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        ProgramRun run = runProgram(nativeCommand({flag}));
        EXPECT_EQ(run.exitStatus, 0);
        // rfind with position 0 can match only at the very start, so the usage line must be the
        // first thing printed.
        EXPECT_EQ(run.standardOutput.rfind("usage: korvantbus F report", 0), 0u);
        EXPECT_EQ(run.standardError, "");
    }
}

}  // namespace
