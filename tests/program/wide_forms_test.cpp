// The AVX and AVX-512 forms of the built program: whole runs in every scope
// where this processor runs them and the exact refusal where it does not,
// read from the identification instruction here and never assumed; and the
// probe on emulated processors with and without AVX.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "host_units.h"
#include "program_runner.h"

namespace {

using namespace test_support;

class WideForms : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string path(const std::string& name) const { return directory + "/" + name; }
    std::string directory;
};

// A run without T: the header of its form, then one MF line (CPU, CACHE) or
// the MB lines of 8.39 and 4.19 with their rates (RAM); exit status 0.
void expectMeasured(const ProgramRun& run, const std::string& report, const std::string& form,
                    const std::string& scope) {
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    if (scope != "RAM") {
        EXPECT_TRUE(isHeaderAndOneFigure(report, form));
        return;
    }
    const std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expectedHeader(form));
    const std::vector<std::string> body(lines.begin() + 5, lines.end());
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0], "MB=    8.39");
    EXPECT_TRUE(std::regex_match(body[1], std::regex("RW=[1-9][0-9]*"))) << body[1];
    EXPECT_EQ(body[2], "MB=    4.19");
    EXPECT_TRUE(std::regex_match(body[3], std::regex("RO=[1-9][0-9]*"))) << body[3];
    EXPECT_TRUE(std::regex_match(body[4], std::regex("AV=[1-9][0-9]*"))) << body[4];
}

// A peak form's run without T: the header, then MF=, MHZ= and FPC=, the
// last computed from the other two.
void expectPeakReport(const ProgramRun& run, const std::string& report, const std::string& form) {
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const std::vector<std::string> lines = reportLines(readFile(report));
    ASSERT_EQ(lines.size(), 8u) << readFile(report);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expectedHeader(form));
    std::smatch figure, clock;
    ASSERT_TRUE(std::regex_match(lines[5], figure, std::regex("MF=([1-9][0-9]*)"))) << lines[5];
    ASSERT_TRUE(std::regex_match(lines[6], clock, std::regex("MHZ=([1-9][0-9]*)"))) << lines[6];
    char operationsPerCycle[32];
    std::snprintf(operationsPerCycle, sizeof operationsPerCycle, "FPC=%.1f",
                  std::stod(figure[1]) / std::stod(clock[1]));
    EXPECT_EQ(lines[7], operationsPerCycle);
}

// One line on standard error, exit status 1, no report.
void expectRefused(const ProgramRun& run, const std::string& report, const std::string& line) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "korvantbus: " + line + "\n");
    EXPECT_FALSE(fileExists(report));
}

TEST_F(WideForms, EveryFormAndScopeOnThisProcessor) {
    const HostUnits host = hostUnits();
    int caseNumber = 0;
    for (const std::string form : {"AVX", "AVXD", "AVX512", "AVX512D"}) {
        const bool wants512 = form.rfind("AVX512", 0) == 0;
        for (const std::string scope : {"CPU", "CACHE", "RAM"}) {
            SCOPED_TRACE(form + " " + scope);
            const std::string report = path(std::to_string(++caseNumber) + ".txt");
            const ProgramRun run = runProgram(nativeCommand({"F", report, form, scope}));
            if (wants512 ? host.avx512 : host.avx) {
                expectMeasured(run, report, form, scope);
            } else if (wants512 && host.avx) {
                expectRefused(run, report, form + " was requested, but " + host.avx512Refusal);
            } else {
                expectRefused(run, report,
                              form + " was requested, but the processor does not report AVX");
            }
        }
    }
}

// The peak forms in the CPU and CACHE scope: measured where this processor
// has their units, refused with the missing one where it has not.
TEST_F(WideForms, PeakFormsInCpuAndCacheOnThisProcessor) {
    const HostUnits host = hostUnits();
    int caseNumber = 0;
    for (const std::string form : {"AVXFMA", "AVXFMAD", "AVX512FMA", "AVX512FMAD"}) {
        const bool wants512 = form.rfind("AVX512", 0) == 0;
        for (const std::string scope : {"CPU", "CACHE"}) {
            SCOPED_TRACE(form + " " + scope);
            const std::string report = path("peak" + std::to_string(++caseNumber) + ".txt");
            const ProgramRun run = runProgram(nativeCommand({"F", report, form, scope}));
            if (wants512 ? host.avx512 : host.fma) {
                expectPeakReport(run, report, form);
            } else if (!host.avx) {
                expectRefused(run, report,
                              form + " was requested, but the processor does not report AVX");
            } else {
                expectRefused(
                    run, report,
                    form + " was requested, but " +
                        (wants512 ? host.avx512Refusal : "the processor does not report FMA"));
            }
        }
    }
}

// --help lists every form and says which of them run here.
TEST_F(WideForms, HelpSaysWhichFormsRunHere) {
    const HostUnits host = hostUnits();
    const ProgramRun run = runProgram(nativeCommand({"--help"}));
    EXPECT_EQ(run.exitStatus, 0);
    const std::string avxLine =
        host.avx ? "runs" : "does not run: the processor does not report AVX";
    const std::string avx512Line =
        host.avx512 ? "runs" : std::string("does not run: ") + host.avx512Refusal;
    for (const std::string& line : {"  AVX      " + avxLine, "  AVXD     " + avxLine,
                                    "  AVX512   " + avx512Line, "  AVX512D  " + avx512Line}) {
        EXPECT_NE(run.standardOutput.find(line + "\n"), std::string::npos) << line << "\n"
                                                                           << run.standardOutput;
    }
}

struct EmulatedCase {
    const char* bits;  // "64" or "32"
    const char* cpu;
    const char* form;
    const char* scope;
    const char* refusal;  // null: the run measures
};

// Emulated processors without AVX (Nehalem) and with AVX but no AVX-512
// (Haswell without the features qemu cannot offer, so that it prints no
// warnings); the same Haswell without AVX2, and without XSAVE (then the
// system does not enable the extended state, as one older than AVX). qemu
// has no AVX-512 at all. AVX2 runs the AVX form.
TEST_F(WideForms, ProbeOnEmulatedProcessors) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program does not run under qemu";
    const char* haswell = "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm";
    const char* haswellWithoutAvx2 = "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm,-avx2";
    const char* haswellWithoutXsave =
        "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm,-xsave";
    // The 32-bit emulator offers no long mode: the same models without it.
    const char* nehalem32 = "Nehalem,-lm,-syscall";
    const char* haswell32 = "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm,-lm,-syscall";
    const EmulatedCase cases[] = {
        {"64", "Nehalem", "AVX", "CPU", "AVX was requested, but the processor does not report AVX"},
        {"64", "Nehalem", "AVXD", "RAM",
         "AVXD was requested, but the processor does not report AVX"},
        {"64", "Nehalem", "AVX512", "CPU",
         "AVX512 was requested, but the processor does not report AVX"},
        {"64", "Nehalem", "AVX512D", "CACHE",
         "AVX512D was requested, but the processor does not report AVX"},
        {"64", "Nehalem", "SSE2", "CPU", nullptr},
        {"64", haswell, "AVX", "CPU", nullptr},
        {"64", haswell, "AVXD", "CACHE", nullptr},
        {"64", haswell, "AVX512", "CPU",
         "AVX512 was requested, but the processor does not report AVX-512F"},
        {"64", haswell, "AVX512D", "RAM",
         "AVX512D was requested, but the processor does not report AVX-512F"},
        {"64", haswell, "AVX2", "CACHE", nullptr},
        {"64", haswellWithoutAvx2, "AVX2", "CPU",
         "AVX2 was requested, but the processor does not report AVX2"},
        {"64", haswellWithoutAvx2, "AVX", "CPU", nullptr},
        {"64", "Nehalem", "AVX2", "CPU",
         "AVX2 was requested, but the processor does not report AVX"},
        {"64", haswellWithoutXsave, "AVX", "CPU",
         "AVX was requested, but the operating system does not enable AVX"},
        {"64", haswellWithoutXsave, "AVX512", "CPU",
         "AVX512 was requested, but the operating system does not enable AVX"},
        {"32", nehalem32, "AVX", "CACHE",
         "AVX was requested, but the processor does not report AVX"},
        {"32", haswell32, "AVX", "CACHE", nullptr},
        {"32", haswell32, "AVXD", "CPU", nullptr},
        {"32", haswell32, "AVX512", "CACHE",
         "AVX512 was requested, but the processor does not report AVX-512F"},
    };
    int caseNumber = 0;
    bool leftOut = false;
    for (const EmulatedCase& c : cases) {
        const bool thirtyTwo = std::string(c.bits) == "32";
        const std::string program = thirtyTwo ? program32Path() : nativeProgramPath();
        if (program.empty()) {
            leftOut = true;
            continue;
        }
        SCOPED_TRACE(std::string(c.bits) + "-bit " + c.cpu + " " + c.form + " " + c.scope);
        const std::string report = path("q" + std::to_string(++caseNumber) + ".txt");
        const ProgramRun run =
            runProgram(emulatedCommand({thirtyTwo ? "qemu-i386" : "qemu-x86_64", "-cpu", c.cpu},
                                       program, {"F", report, c.form, c.scope}));
        if (c.refusal)
            expectRefused(run, report, c.refusal);
        else
            expectMeasured(run, report, std::string(c.form) == "AVX2" ? "AVX" : c.form, c.scope);
    }
    if (leftOut) GTEST_SKIP() << "the 32-bit build was not configured: its cases did not run";
}

}  // namespace
