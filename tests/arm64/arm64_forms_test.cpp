// The ARM64 program's own questions: the probe's answers (through the
// seam), the forms of the other architecture refused, NEON when no form is
// named, and every quantity the SVE forms derive from the vector length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "platform/platform.h"
#include "run/command_line.h"
#include "run/processor_probe.h"
#include "run/workers.h"
#include "run_fixture.h"
#include "workload/cache_layout.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

// The other facts keep their defaults, which include Advanced SIMD: the tests below expect the
// NEON forms to run on such a processor. A case that needs a system maximum different from this
// length sets sveLongestVectorBytes itself.
platform::seam::ProcessorFacts withSve(std::uint32_t vectorBytes) {
    platform::seam::ProcessorFacts facts;
    facts.reportsSve = true;
    facts.sveVectorBytes = vectorBytes;
    return facts;
}

// Each test calls configure with made-up processor facts and a command line, then reads the
// outcome from the global runState or from reason(). Nothing here runs a kernel; the tests check
// only what the probe, the command line and the worker start decide.
class Arm64Forms : public RunFixture {
protected:
    // The command line on the given processor; false with the reason.
    bool configure(const platform::seam::ProcessorFacts& facts, const std::string& line) {
        // The order matters. The reset clears what the previous case left in runState, the facts
        // must be in place before the probe asks for them, and the command line comes last because
        // its refusals rest on the probe's answers.
        resetRunState();
        platform::seam::useProcessor(facts);
        probeProcessor();
        // A fresh record keeps the reason of an earlier refused case from being read as this
        // one's.
        failure = StartupFailure{};
        return configureFromCommandLine(line.c_str(), &failure);
    }
    // As a std::string the reason is compared by its text in EXPECT_EQ; two character pointers
    // would be compared by address.
    std::string reason() const { return failure.reason; }
    StartupFailure failure;
};

TEST_F(Arm64Forms, ProbeRefusals) {
    // SVE is unreported by default, so taking Advanced SIMD away leaves no unit at all and gives
    // the "neither" message.
    platform::seam::ProcessorFacts none;
    none.reportsAdvancedSimd = false;
    platform::seam::ProcessorFacts neonFaults;
    // The unit is still reported here, but its trial instruction faults. That is a different
    // refusal: "the system refuses" instead of "does not report".
    neonFaults.advancedSimdFaultsAsIllegal = true;
    platform::seam::ProcessorFacts sveFaults = withSve(64);
    sveFaults.sveFaultsAsIllegal = true;
    platform::seam::ProcessorFacts sveWithoutNeon = withSve(64);
    sveWithoutNeon.reportsAdvancedSimd = false;
    const struct {
        const char* name;
        platform::seam::ProcessorFacts facts;
        const char* line;
        const char* reason;
    } cases[] = {
        {"no unit", none, "F r NEON",
         "this processor reports neither Advanced SIMD (NEON) nor SVE"},
        {"NEON faults", neonFaults, "F r NEOND",
         "NEOND was requested, but the system refuses Advanced SIMD instructions"},
        {"no SVE", platform::seam::ProcessorFacts{}, "F r SVE CACHE",
         "SVE was requested, but the system does not report SVE"},
        {"SVE faults", sveFaults, "F r SVED RAM",
         "SVED was requested, but the system refuses SVE instructions"},
        {"no length", withSve(0), "F r SVED", "SVED was requested, but the SVE vector length is 0"},
        {"default needs NEON", sveWithoutNeon, "F r CACHE",
         "no instruction set is named, so NEON runs, but the system does not report Advanced SIMD"},
        {"peak without SVE", platform::seam::ProcessorFacts{}, "F r SVEFMA CACHE",
         "SVEFMA was requested, but the system does not report SVE"},
        {"peak without a unit", none, "F r NEONFMAD",
         "this processor reports neither Advanced SIMD (NEON) nor SVE"},
        {"peak in RAM", withSve(64), "F r SVEFMAD RAM",
         "the RAM scope measures memory; use AVX, AVX512, NEON or SVE"},
        {"x86 peak", withSve(64), "F r AVXFMA", "AVXFMA is an x86 form; this is the ARM64 program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(configure(c.facts, c.line));
        // rfind from position 0 can match only at the start, so this is a prefix test: the message
        // may go on after the expected words, and any other beginning gives npos.
        EXPECT_EQ(reason().rfind(c.reason, 0), 0u) << reason();
    }
    // The result of configure is ignored from here on, because processorRefusal judges the
    // processor and not the command line.
    configure(none, "F r");
    EXPECT_STREQ(processorRefusal(), "this processor reports neither Advanced SIMD (NEON) nor SVE");
    configure(sveWithoutNeon, "F r SVE");
    // One unit is enough for the processor to be accepted. The same facts with "F r CACHE" are
    // refused in the table above, but there the cause is the default form, which needs NEON.
    EXPECT_EQ(processorRefusal(), nullptr);
    // A refused test instruction leaves the length unasked.
    configure(sveFaults, "F r NEON");
    // Zero is expected although the facts give 64 bytes, so code that divides by the length must
    // first know that SVE is usable.
    EXPECT_EQ(runState.sveVectorBytes, 0u);
}

// The processor has both NEON and SVE, so a refusal can come only from the name. The whole text is
// compared here, not just its beginning. Keywords are taken in either case, and sse3 is reported
// under the name SSE.
TEST_F(Arm64Forms, X86FormsAreRefusedWithOneLine) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"F r SSE", "SSE is an x86 form; this is the ARM64 program"},
        {"F r sse3 CACHE", "SSE is an x86 form; this is the ARM64 program"},
        {"F r SSE2 RAM", "SSE2 is an x86 form; this is the ARM64 program"},
        {"F r 3DNOW", "3DNOW is an x86 form; this is the ARM64 program"},
        {"F r AVX", "AVX is an x86 form; this is the ARM64 program"},
        {"F r AVXD", "AVXD is an x86 form; this is the ARM64 program"},
        {"F r AVX512", "AVX512 is an x86 form; this is the ARM64 program"},
        {"F r AVX512D", "AVX512D is an x86 form; this is the ARM64 program"},
        {"F r SVE2",
         "'SVE2' is no instruction set; the ARM64 forms are NEON, NEOND, SVE, SVED, NEONFMA, "
         "NEONFMAD, SVEFMA and SVEFMAD"},
        {"F r NEON SVE",
         "more than one instruction set is named; name one of NEON, NEOND, SVE, SVED, NEONFMA, "
         "NEONFMAD, SVEFMA, SVEFMAD"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(configure(withSve(64), c.line)) << c.line;
        EXPECT_EQ(reason(), c.reason) << c.line;
    }
}

TEST_F(Arm64Forms, KindsModesAndTheDefaultForm) {
    // Within a scope the kinds follow the order NEON, NEOND, SVE, SVED: CACHE starts at 33, so
    // SVED CACHE is 33 + 3 = 36. "F r" and "F r NEON" share kind 29 and differ only in the mode,
    // which stays empty when no form is named.
    const struct {
        const char* line;
        TestKind kind;
        int usesDoubles;
        const char* mode;
    } cases[] = {
        {"F r", 29, 0, ""},
        {"F r RAM", 37, 0, ""},
        {"F r NEON", 29, 0, "NEON"},
        {"F r neond", 30, 1, "NEOND"},
        {"F r SVE CPU", 31, 0, "SVE"},
        {"F r SVED", 32, 1, "SVED"},
        {"F r NEON CACHE", 33, 0, "NEON"},
        {"F r SVED CACHE", 36, 1, "SVED"},
        {"F r NEOND RAM", 38, 1, "NEOND"},
        {"F r SVE RAM", 39, 0, "SVE"},
        {"F r NEONFMA", 41, 0, "NEONFMA"},
        {"F r SVEFMAD CPU", 44, 1, "SVEFMAD"},
        {"F r NEONFMAD CACHE", 46, 1, "NEONFMAD"},
        {"F r SVEFMA CACHE", 47, 0, "SVEFMA"},
        {"F r LAT", 49, 0, "LAT"},
    };
    for (const auto& c : cases) {
        // ASSERT ends the test at a refused command line, since the checks after it would read a
        // runState that was never fully configured.
        ASSERT_TRUE(configure(withSve(32), c.line)) << c.line << ": " << reason();
        EXPECT_EQ(runState.testKind, c.kind) << c.line;
        EXPECT_EQ(runState.usesDoubles, c.usesDoubles) << c.line;
        EXPECT_STREQ(reportedModeName(), c.mode) << c.line;
    }
    // Kinds 0 to 28 have no kernel row in this program. kernelRow answers null for them, so its
    // result may be dereferenced only for a kind that an accepted command line has set.
    for (TestKind kind = 0; kind <= 28; ++kind) EXPECT_EQ(kernelRow(kind), nullptr) << kind;
}

// What the design derives from the lane count, for each vector length SVE
// allows in powers of two (the README's table).
TEST_F(Arm64Forms, QuantitiesDerivedFromTheVectorLength) {
    // SVE at 16 bytes, worked through: 16 / 4 = 4 lanes; 1024 table entries / 4 = 256 groups; a
    // window of 8 vectors is 32 elements; a chunk of 4 windows is 128; 1024 / 32 = 32 windows per
    // table. A window is 128 bytes, so 4 KB takes 4096 / 128 = 32 writes, and half as many reads.
    const struct {
        const char* keyword;
        std::uint32_t vectorBytes;
        int lanes, groups, window, chunkElements, windowsPerTable;
        std::int32_t smallestCacheKb;
        int writeCount4Kb, readCount4Kb, writeCount4Mb, readCount4Mb;
    } cases[] = {
        {"SVE", 16, 4, 256, 32, 128, 32, 4, 32, 16, 32768, 16384},
        {"SVED", 16, 2, 512, 16, 64, 64, 4, 32, 16, 32768, 16384},
        {"SVE", 32, 8, 128, 64, 256, 16, 4, 16, 8, 16384, 8192},
        {"SVED", 32, 4, 256, 32, 128, 32, 4, 16, 8, 16384, 8192},
        {"SVE", 64, 16, 64, 128, 512, 8, 4, 8, 4, 8192, 4096},
        {"SVED", 64, 8, 128, 64, 256, 16, 4, 8, 4, 8192, 4096},
        {"SVE", 256, 64, 16, 512, 2048, 2, 8, 2, 1, 2048, 1024},
        {"SVED", 256, 32, 32, 256, 1024, 4, 8, 2, 1, 2048, 1024},
    };
    for (const auto& c : cases) {
        const std::string form = c.keyword;
        SCOPED_TRACE(form + " at " + std::to_string(c.vectorBytes * 8) + " bits");
        ASSERT_TRUE(configure(withSve(c.vectorBytes), "F r " + form)) << reason();
        // The row is used again further down, after configure has run twice more, so the reference
        // must stay valid when runState changes.
        const KernelRow& cpu = *kernelRow(runState.testKind);
        EXPECT_EQ(rowLanes(cpu), c.lanes);
        EXPECT_EQ(kTableEntries / rowLanes(cpu), c.groups);

        // K 4 asks for less than the longest vectors can use. At 256 bytes a chunk of 2048 floats
        // fills 8 KB, so the size is raised to 8; at 64 bytes a chunk is 2 KB and 4 KB stands.
        ASSERT_TRUE(configure(withSve(c.vectorBytes), "F r K 4 CACHE " + form)) << reason();
        const int lanes = rowLanes(*kernelRow(runState.testKind));
        EXPECT_EQ(cacheWindowWidth(lanes), c.window);
        EXPECT_EQ(cacheChunkElements(lanes), c.chunkElements);
        EXPECT_EQ(kTableEntries / cacheWindowWidth(lanes), c.windowsPerTable);
        EXPECT_EQ(runState.cacheSizeKb, c.smallestCacheKb);
        EXPECT_EQ(cacheElementCount() % c.chunkElements, 0) << "whole chunks";
        // Every other size is whole chunks as well.
        ASSERT_TRUE(configure(withSve(c.vectorBytes), "F r K 16 CACHE " + form)) << reason();
        EXPECT_EQ(runState.cacheSizeKb, 16);
        // Even the largest chunk, 8 KB at 256-byte vectors, fits twice into 16 KB, so this size is
        // kept unchanged at every length in the table.
        EXPECT_EQ(cacheElementCount() % c.chunkElements, 0);

        const InstructionSet set = cpu.instructionSet;
        for (const char* size : {"4", "4096"}) {
            ASSERT_TRUE(configure(withSve(c.vectorBytes), "F r RAM " + form + " K " + size));
            const MemoryCallFigures first = memoryCallFigures(set, runState.blockCount, 1, 0, 0);
            const bool small = std::strcmp(size, "4") == 0;
            EXPECT_EQ(first.writeCount, small ? c.writeCount4Kb : c.writeCount4Mb) << size;
            EXPECT_EQ(first.readCount, small ? c.readCount4Kb : c.readCount4Mb) << size;
            // The offset counts elements, not bytes: 32 for SVE at 16 bytes, which is 128 bytes of
            // floats.
            EXPECT_EQ(first.nextRamOffset, c.window) << "the step is one window";
            // A block is 1024 elements, so its bytes depend on the element size: 4096 for floats,
            // 8192 for doubles.
            const double bufferBytes = runState.blockCount * (runState.usesDoubles ? 8192 : 4096);
            // The writes times the window must cover the buffer exactly, with no remainder and no
            // overlap: for SVED at 16 bytes and 4 KB, 32 x 16 x 8 = 4096.
            EXPECT_EQ(double(first.writeCount) * c.window * (runState.usesDoubles ? 8 : 4),
                      bufferBytes);
            // A call counts the buffer twice, so 4 KB gives 2 x 4096 / 1e6 = 0.008192 MB.
            EXPECT_DOUBLE_EQ(first.callMegabytes, 2 * bufferBytes / 1e6);
        }
    }
}

// A length that is not a power of two is lowered to the one below it for
// the whole run; the help says so.
TEST_F(Arm64Forms, VectorLengthLoweredToAPowerOfTwo) {
    for (std::uint32_t bytes : {48u, 80u, 240u}) {
        SCOPED_TRACE(std::to_string(bytes * 8) + " bits");
        ASSERT_TRUE(configure(withSve(bytes), "F r SVE CACHE")) << reason();
        const std::uint32_t expected = bytes == 48 ? 32 : bytes == 80 ? 64 : 128;
        EXPECT_EQ(runState.sveVectorBytes, expected);
        // The processor's own length is kept beside the lowered one, because the help reports
        // both.
        EXPECT_EQ(runState.sveNativeVectorBytes, bytes);
        EXPECT_EQ(rowLanes(*kernelRow(runState.testKind)), static_cast<int>(expected / 4));
    }
    char text[1024];
    // This describes the state left by the loop's last pass: 240 bytes are 1920 bits, lowered to
    // 128 bytes, which is 1024 bits or 16 doubles. SVED is listed although the command line named
    // SVE.
    describeFormsOnThisMachine(text, sizeof text);
    EXPECT_NE(
        std::string(text).find("  SVED     runs (vector length 1024 bits, 16 lanes, CACHE from "
                               "4 KB), lowered from the processor's 1920 bits to a power of "
                               "two\n"),
        std::string::npos)
        << text;
    ASSERT_TRUE(configure(withSve(64), "F r SVE"));
    // Zero means that nothing was lowered, so the field must not be read as the length in use.
    EXPECT_EQ(runState.sveNativeVectorBytes, 0u);
}

// SVE runs at the longest length the system grants, not at its default for
// a program; --help names both, and the smallest CACHE size at the length
// in use.
TEST_F(Arm64Forms, RunsAtTheLongestVectorLength) {
    // A longest length of 0 falls back to the default. In the last case that default, 512 bytes,
    // is above the 2048 bits SVE allows and is cut to 256 bytes; this is not counted as lowering,
    // so nativeBytes stays 0 and the help line carries no note.
    const struct {
        std::uint32_t defaultBytes, longestBytes, usedBytes, nativeBytes;
        const char* help;
    } cases[] = {
        {64, 256, 256, 0,
         "  SVE      runs (vector length 2048 bits, 64 lanes, CACHE from 8 KB)\n"
         "  SVED     runs (vector length 2048 bits, 32 lanes, CACHE from 8 KB)\n"
         "  NEONFMA  runs\n"
         "  NEONFMAD runs\n"
         "  SVEFMA   runs (vector length 2048 bits, 64 lanes, CACHE from 8 KB)\n"
         "  SVEFMAD  runs (vector length 2048 bits, 32 lanes, CACHE from 8 KB)\n"
         "SVE runs at the longest vector length the processor and system allow; the system's "
         "default is 512 bits.\n"},
        {16, 128, 128, 0, "  SVE      runs (vector length 1024 bits, 32 lanes, CACHE from 4 KB)\n"},
        {32, 48, 32, 48, "lowered from the processor's 384 bits to a power of two\n"},
        {512, 0, 256, 0, "  SVE      runs (vector length 2048 bits, 64 lanes, CACHE from 8 KB)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.defaultBytes * 8) + " bits by default, " +
                     std::to_string(c.longestBytes * 8) + " at most");
        platform::seam::ProcessorFacts facts = withSve(c.defaultBytes);
        facts.sveLongestVectorBytes = c.longestBytes;
        ASSERT_TRUE(configure(facts, "F r K 4 SVE CACHE")) << reason();
        EXPECT_EQ(runState.sveVectorBytes, c.usedBytes);
        EXPECT_EQ(runState.sveNativeVectorBytes, c.nativeBytes);
        EXPECT_EQ(runState.sveDefaultVectorBytes, c.defaultBytes);
        // Only 256-byte vectors need more than the requested 4 KB, as one chunk of theirs takes 8
        // KB.
        EXPECT_EQ(runState.cacheSizeKb, c.usedBytes == 256 ? 8 : 4);
        char text[1024];
        describeFormsOnThisMachine(text, sizeof text);
        EXPECT_NE(std::string(text).find(c.help), std::string::npos) << text;
    }
}

// Each worker checks, on its own thread, that it runs SVE at the length the
// run counts with; a system that handed another one on stops the start.
TEST_F(Arm64Forms, WorkersRunTheProbedVectorLength) {
    if (platform::availableProcessors().count < 2)
        GTEST_SKIP() << "one processor: P 2 is refused here";
    platform::seam::ProcessorFacts facts = withSve(64);
    facts.sveLongestVectorBytes = 256;
    // workersBytes is the length the worker threads find, while the run was configured for 256.
    // With 64 the SVED run is refused, naming 64 x 8 = 512 against 256 x 8 = 2048 bits. The NEON
    // run starts despite the same mismatch, since it uses no SVE.
    const struct {
        const char* line;
        std::uint32_t workersBytes;
        const char* reason;
    } cases[] = {
        {"F r P 2 SVE", 256, ""},
        {"F r P 2 SVED RAM", 64,
         "worker 1 runs SVE at 512 bits, not at the 2048 bits the run counts with"},
        {"F r P 2 NEON", 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(configure(facts, c.line)) << reason();
        ASSERT_EQ(runState.sveVectorBytes, 256u);
        // The facts are swapped only after configure has probed. runState keeps 256 bytes while
        // the workers see the new length; swapped earlier, both would agree and no mismatch could
        // arise.
        platform::seam::useProcessor(withSve(c.workersBytes));
        char why[192] = "";
        // The start must succeed exactly when the case expects no reason, and on success the
        // buffer must still be empty.
        EXPECT_EQ(startWorkerThreads(why, sizeof why), c.reason[0] == '\0');
        EXPECT_STREQ(why, c.reason);
        // This is called after a refused start as well, before the next case configures the run
        // again.
        stopWorkerThreads();
    }
}

TEST_F(Arm64Forms, HelpNamesTheVectorLength) {
    // The help needs only the probe's answers, so no command line is given.
    platform::seam::useProcessor(withSve(64));
    probeProcessor();
    char text[1024];
    describeFormsOnThisMachine(text, sizeof text);
    // The whole text is compared, which also fixes the order of the forms and the closing sentence
    // about the default length.
    EXPECT_STREQ(text,
                 "Forms on this processor and system:\n"
                 "  NEON     runs\n"
                 "  NEOND    runs\n"
                 "  SVE      runs (vector length 512 bits, 16 lanes, CACHE from 4 KB)\n"
                 "  SVED     runs (vector length 512 bits, 8 lanes, CACHE from 4 KB)\n"
                 "  NEONFMA  runs\n"
                 "  NEONFMAD runs\n"
                 "  SVEFMA   runs (vector length 512 bits, 16 lanes, CACHE from 4 KB)\n"
                 "  SVEFMAD  runs (vector length 512 bits, 8 lanes, CACHE from 4 KB)\n"
                 "SVE runs at the longest vector length the processor and system allow; the "
                 "system's default is 512 bits.\n");
    // runState is not reset between the two probes, so the second must itself replace the SVE
    // answers of the first.
    platform::seam::useProcessor(platform::seam::ProcessorFacts{});
    probeProcessor();
    describeFormsOnThisMachine(text, sizeof text);
    EXPECT_NE(std::string(text).find("  SVE      does not run: the system does not report SVE\n"),
              std::string::npos)
        << text;
}

}  // namespace
