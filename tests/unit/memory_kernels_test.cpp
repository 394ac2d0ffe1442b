// The memory-stream kernels on the real processor: what a write phase
// leaves in the buffer, how far the passes reach, what each call counts,
// the window walk, and planted faults reaching the report.
#include "kernels/memory_kernels.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "platform/test_seam.h"
#include "run/command_line.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "table_elements.h"
#include "workload/kernel_call.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

struct Form {
    const char* keyword;
    int lanes;  // of the sum cell; kVectorLengthLanes: the vector length decides
};

#if defined(__aarch64__)
const Form kNeon{"NEON", 4};
const Form kNeonDouble{"NEOND", 2};
const Form kSve{"SVE", kVectorLengthLanes};
const Form kSveDouble{"SVED", kVectorLengthLanes};
#define ALL_FORMS kNeon, kNeonDouble, kSve, kSveDouble
#define IEEE_FORMS ALL_FORMS
#else
const Form kSse{"SSE", 4};
const Form kSse2{"SSE2", 2};
const Form k3dNow{"3DNOW", 2};
const Form kAvx{"AVX", 8};
const Form kAvxDouble{"AVXD", 4};
const Form kAvx512{"AVX512", 16};
const Form kAvx512Double{"AVX512D", 8};
#define ALL_FORMS kSse, kSse2, k3dNow, kAvx, kAvxDouble, kAvx512, kAvx512Double
#define IEEE_FORMS kSse, kSse2, kAvx, kAvxDouble, kAvx512, kAvx512Double
#endif

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.keyword;
}

std::string formName(const ::testing::TestParamInfo<Form>& info) {
    return info.param.keyword;
}

class MemoryKernels : public RunFixture, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        SKIP_WHERE_REFUSED(GetParam().keyword)
            << " (an emulated run or the machine-code tests cover it)";
    }

    // A started RAM run whose kernel sees `sizeKb`, in a buffer of twice that
    // size: the second half holds NaN, so any pass that reaches past the end
    // fails its check or leaves a mark there.
    void startRun(int sizeKb) {
        releaseRunState();
        resetRunState();
        const std::string line = "F " + reportPath() + " K " + std::to_string(2 * sizeKb) + " " +
                                 GetParam().keyword + " RAM";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        runState.blockCount *= 0.5;
        used = sizeKb * 1024 / elementBytes();
        for (int i = used; i < 2 * used; ++i) setWorkElement(i, std::nan(""));
    }

    int elementBytes() const { return runUsesDoubles() ? 8 : 4; }
    int lanes() const { return rowLanes(*kernelRow(runState.testKind)); }
    int step() const { return 8 * lanes(); }

    std::vector<double> usedElements() const {
        std::vector<double> values;
        for (int i = 0; i < used; ++i) values.push_back(workElement(i));
        return values;
    }

    void call(int ramPhase, int repeats) {
        firstWorker().ramPhase = ramPhase;
        firstWorker().repeatCount = repeats;
        callSelectedKernel();
    }

    // Lines in the file right now: the kernels flush their own lines.
    int linesOnDisk() const { return static_cast<int>(reportBody().size()); }

    // Every copy of the window in the buffer holds the operands from
    // `window`, the first and the last negated.
    void expectPatternOf(int window) const {
        for (int i = 0; i < used; ++i) {
            const bool negated = i < step() || i >= used - step();
            const double value = operand(window + i % step());
            ASSERT_EQ(workElement(i), negated ? -value : value) << "element " << i;
        }
    }

    int used = 0;  // elements the kernel sees
};

// Whatever the start phase left is overwritten before it is read; the pass
// fills every element and stops at the last, and the read goes no further.
TEST_P(MemoryKernels, FirstCallFillsExactlyTheBufferAndReadsNoFurther) {
    for (int sizeKb : {4, 4096}) {
        SCOPED_TRACE(std::to_string(sizeKb) + " KB");
        startRun(sizeKb);
        for (int i = 0; i < used; ++i) setWorkElement(i, std::nan(""));
        call(0, 1);
        expectPatternOf(0);
        for (int i = used; i < 2 * used; ++i) ASSERT_TRUE(std::isnan(workElement(i))) << i;
        EXPECT_EQ(linesOnDisk(), 0);
        for (int k = 0; k < lanes(); ++k) {
            EXPECT_EQ(result(k), 0.0) << "lane " << k;
            EXPECT_FALSE(std::signbit(result(k))) << "lane " << k;
        }
        EXPECT_EQ(firstWorker().ramOffset, step());
        EXPECT_DOUBLE_EQ(firstWorker().callMegabytes, 2 * sizeKb * 1024 / 1e6);
        EXPECT_EQ(firstWorker().totalMegabytes, firstWorker().callMegabytes);
        EXPECT_EQ(firstWorker().errorCount, 0);
    }
}

// Phases 1 to 6 only read; 7 writes the next window. Every call counts its
// passes over the buffer and adds them to the total.
TEST_P(MemoryKernels, EachPhaseCountsItsPassesAndOnlyWritePhasesWrite) {
    startRun(4);
    call(0, 1);
    const double passMegabytes = 0.004096;
    for (int phase = 1; phase <= 7; ++phase) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        const bool writes = phase == 7;
        const std::vector<double> before = usedElements();
        const int offsetBefore = firstWorker().ramOffset;
        const double totalBefore = firstWorker().totalMegabytes;
        call(phase, 3);
        EXPECT_DOUBLE_EQ(firstWorker().callMegabytes, (writes ? 4 : 3) * passMegabytes);
        EXPECT_EQ(firstWorker().totalMegabytes, totalBefore + firstWorker().callMegabytes);
        EXPECT_EQ(firstWorker().ramPhase, phase) << "the tick advances it, not the kernel";
        if (writes) {
            EXPECT_EQ(firstWorker().ramOffset, (offsetBefore + step()) % kTableEntries);
            expectPatternOf(offsetBefore);
        } else {
            EXPECT_EQ(firstWorker().ramOffset, offsetBefore);
            EXPECT_EQ(usedElements(), before);
        }
    }
    EXPECT_EQ(linesOnDisk(), 0);
}

// Adjacent windows, never past element 1023, and back to 0 after the last.
TEST_P(MemoryKernels, WriteWindowsWalkTheOperandTableAndWrap) {
    startRun(4);
    const int windows = kTableEntries / step();
    for (int k = 0; k <= windows; ++k) {
        const int window = (k % windows) * step();
        call(k == 0 ? 0 : 7, 1);
        expectPatternOf(window);
        ASSERT_EQ(firstWorker().ramOffset, (window + step()) % kTableEntries) << "call " << k;
    }
    EXPECT_EQ(linesOnDisk(), 0);
}

struct PlantedFault {
    const char* name;
    std::vector<int> elements;  // negative: counted from the end of the buffer
    double value;               // NaN, or a factor applied to what is there
    int lines;
    int failingLane;  // -1: every lane fails, -2: none
};

// One line per failing check, however many lanes fail, flushed at once;
// errorCount stays 0. Only the lane that holds the change is off zero.
TEST_P(MemoryKernels, PlantedFaultsBetweenWriteAndRead) {
    startRun(4);
    std::vector<int> firstVector, lastCopy;
    for (int k = 0; k < lanes(); ++k) firstVector.push_back(k);
    for (int k = 1; k <= step(); ++k) lastCopy.push_back(-k);
    const PlantedFault faults[] = {
        {"first element doubled", {0}, 2.0, 1, 0},
        {"last element doubled", {-1}, 2.0, 1, lanes() - 1},
        {"NaN in lane 1 of a middle pair", {used / 2 + 1}, std::nan(""), 1, 1},
        {"every lane of the first vector changed", firstVector, 3.0, 1, -1},
        {"the same change in both copies of a middle pair cancels",
         {2 * step() + 5, 3 * step() + 5},
         3.0,
         0,
         -2},
        {"a last copy no longer negated", lastCopy, -1.0, 1, -1},
    };
    for (const PlantedFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Copies 2 and 3 lie between the negated first and last copies only
        // where the buffer holds six copies or more (not at 1024-bit SVE).
        if (fault.failingLane == -2 && used / step() < 6) continue;
        call(0, 1);
        const int linesBefore = linesOnDisk();
        for (int e : fault.elements) {
            const int i = e < 0 ? used + e : e;
            setWorkElement(i, std::isnan(fault.value) ? fault.value : fault.value * workElement(i));
        }
        call(1, 2);
        EXPECT_EQ(linesOnDisk() - linesBefore, fault.lines);
        EXPECT_EQ(firstWorker().errorCount, 0);
        for (int k = 0; k < lanes(); ++k) {
            const bool fails = fault.failingLane == -1 || fault.failingLane == k;
            EXPECT_EQ(!(result(k) == 0.0), fails) << "lane " << k << " holds " << result(k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, MemoryKernels, ::testing::Values(ALL_FORMS), formName);

// What only IEEE arithmetic shows: 3DNow! has no infinities or NaNs, and it
// always rounds to nearest.
class IeeeMemoryKernels : public MemoryKernels {};

// inf - inf is NaN: a window that holds an infinity fails the write check
// and then the read, two lines from one call; the next window is clean.
TEST_P(IeeeMemoryKernels, InfiniteOperandFailsTheWriteCheckAndTheRead) {
    startRun(4);
    setOperand(3, std::numeric_limits<double>::infinity());
    call(0, 1);
    EXPECT_EQ(linesOnDisk(), 2);
    EXPECT_EQ(firstWorker().errorCount, 0);
    call(7, 1);
    EXPECT_EQ(linesOnDisk(), 2);
}

// Rounding toward minus infinity makes every v - v a -0.0, so each lane of
// the sum ends as -0.0, which counts as zero in both checks.
TEST_P(IeeeMemoryKernels, NegativeZeroLanesPass) {
    startRun(4);
    const int savedRounding = std::fegetround();
    std::fesetround(FE_DOWNWARD);
    call(0, 1);
    call(1, 1);
    std::fesetround(savedRounding);
    for (int k = 0; k < lanes(); ++k) {
        EXPECT_EQ(result(k), 0.0);
        EXPECT_TRUE(std::signbit(result(k))) << "lane " << k << " should hold -0.0";
    }
    EXPECT_EQ(linesOnDisk(), 0);
}

INSTANTIATE_TEST_SUITE_P(IeeeForms, IeeeMemoryKernels, ::testing::Values(IEEE_FORMS), formName);

#if !defined(__aarch64__)
// The figures of a call for the sizes start-up can choose, the largest
// included, from the size search of the command line.
class MemoryFigures : public RunFixture {};

TEST_F(MemoryFigures, ByFormAndSize) {
    struct Row {
        const char* keyword;
        InstructionSet set;
        const char* sizeKey;
        double blockCount;
        int writeCount, readCount;
        double passMegabytes;
        int windowBytes;
    } rows[] = {
        {"SSE", InstructionSet::Sse, "4", 1, 32, 16, 0.004096, 128},
        {"SSE2", InstructionSet::Sse2, "4", 0.5, 32, 16, 0.004096, 128},
        {"3DNOW", InstructionSet::ThreeDNow, "4", 1, 64, 32, 0.004096, 64},
        {"SSE", InstructionSet::Sse, "4096", 1024, 32768, 16384, 4.194304, 128},
        {"SSE2", InstructionSet::Sse2, "4096", 512, 32768, 16384, 4.194304, 128},
        {"3DNOW", InstructionSet::ThreeDNow, "4096", 1024, 65536, 32768, 4.194304, 64},
        {"SSE", InstructionSet::Sse, "2000000", 262144, 8388608, 4194304, 1073.741824, 128},
        {"SSE2", InstructionSet::Sse2, "1048576", 131072, 8388608, 4194304, 1073.741824, 128},
        {"3DNOW", InstructionSet::ThreeDNow, "1000000", 262144, 16777216, 8388608, 1073.741824, 64},
        // The wide forms: at least 8 window copies, whole and even, at 4 KB.
        {"AVX", InstructionSet::Avx, "4", 1, 16, 8, 0.004096, 256},
        {"AVXD", InstructionSet::AvxDouble, "4", 0.5, 16, 8, 0.004096, 256},
        {"AVX512", InstructionSet::Avx512, "4", 1, 8, 4, 0.004096, 512},
        {"AVX512D", InstructionSet::Avx512Double, "4", 0.5, 8, 4, 0.004096, 512},
        {"AVX", InstructionSet::Avx, "4096", 1024, 16384, 8192, 4.194304, 256},
        {"AVXD", InstructionSet::AvxDouble, "4096", 512, 16384, 8192, 4.194304, 256},
        {"AVX512", InstructionSet::Avx512, "4096", 1024, 8192, 4096, 4.194304, 512},
        {"AVX512D", InstructionSet::Avx512Double, "4096", 512, 8192, 4096, 4.194304, 512},
        {"AVX512", InstructionSet::Avx512, "1048576", 262144, 2097152, 1048576, 1073.741824, 512},
        {"AVX512D", InstructionSet::Avx512Double, "1048576", 131072, 2097152, 1048576, 1073.741824,
         512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.keyword) + " K " + row.sizeKey);
        resetRunState();
        platform::seam::useProcessor(withWideUnits(processorWith(true, true, true), true));
        probeProcessor();
        StartupFailure failure;
        const std::string line = std::string("F r K ") + row.sizeKey + " " + row.keyword + " RAM";
        ASSERT_TRUE(configureFromCommandLine(line.c_str(), &failure)) << failure.reason;
        ASSERT_EQ(runState.blockCount, row.blockCount);

        const MemoryCallFigures first = memoryCallFigures(row.set, row.blockCount, 1, 0, 0);
        EXPECT_TRUE(first.writes);
        EXPECT_EQ(first.writeCount, row.writeCount);
        EXPECT_EQ(first.readCount, row.readCount);
        const double bufferBytes = row.blockCount * (runState.usesDoubles ? 8192 : 4096);
        EXPECT_EQ(double(first.writeCount) * row.windowBytes, bufferBytes);
        EXPECT_EQ(double(first.readCount) * 2 * row.windowBytes, bufferBytes);
        EXPECT_DOUBLE_EQ(first.callMegabytes, 2 * row.passMegabytes);

        const MemoryCallFigures second = memoryCallFigures(row.set, row.blockCount, 1, 1, 0);
        EXPECT_FALSE(second.writes);
        EXPECT_DOUBLE_EQ(second.callMegabytes, row.passMegabytes);
        const MemoryCallFigures fullWrite = memoryCallFigures(row.set, row.blockCount, 1024, 7, 0);
        EXPECT_DOUBLE_EQ(fullWrite.callMegabytes, 1025 * row.passMegabytes);
    }
}

#endif

}  // namespace
