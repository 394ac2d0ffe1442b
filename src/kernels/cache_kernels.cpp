// CACHE scope: packed multiply-add chains whose second operands stream from
// a cache-sized work buffer laid out in chunks (see cache_layout.h).
//
// For each chunk the eight vector registers are loaded from the chunk's
// operand window and run through (xA)B + C + D once per pass, every
// operation taking its constant straight from the chunk, so one pass reads
// the whole chunk. The chain carries x back to x, and chunks that share a
// window share their constants, so every timed call reproduces the
// reference of its window bit for bit.
#include <cstdint>

#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "../workload/cache_layout.h"
#include "cache_loops.h"
#include "kernel_table.h"
#include "x87_rounding.h"

namespace {

constexpr std::int32_t kPassesPerRepeat = 1024;
constexpr double kMflopPerPassAndBlock = 0.001024;  // 1024 elements, one operation each

// N x blockCount x 0.001024 MFLOP, the product of the first two taken first.
void countCallWork(std::int32_t passes) {
    RunState& s = runState;
    s.callMflop =
        multiplyRoundedOnce(multiplyRoundedOnce(passes, s.blockCount), kMflopPerPassAndBlock);
}

void addCallWork() {
    runState.totalMflop = addRoundedOnce(runState.totalMflop, runState.callMflop);
}

// One line per failing window, at its first unequal entry; a NaN on either
// side is unequal. The 3DNow! form also counts the window.
template <typename Element>
void compareWindow(const Element* results, const Element* reference, int width,
                   bool countsFailures) {
    for (int i = 0; i < width; ++i) {
        if (!(results[i] == reference[i])) {
            if (countsFailures) ++runState.errorCount;
            writeErrorLineAndFlush();
            return;
        }
    }
}

template <typename Element, typename Loop>
void runCacheCall(int lanes, const Element* operands, const Element* work, Element* results,
                  const Element* reference, bool countsFailures, Loop loop) {
    RunState& s = runState;
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kPassesPerRepeat;
    countCallWork(passes);
    const std::int32_t elements = cacheElementCount();
    const int width = cacheWindowWidth(lanes);
    int window = 0;
    for (std::int32_t chunk = 0; chunk < elements; chunk += cacheChunkElements(lanes)) {
        loop(operands + window, work + chunk, results + window, passes);
        if (!s.referencePass)
            compareWindow(results + window, reference + window, width, countsFailures);
        window = nextCacheWindow(window, lanes);
    }
    addCallWork();
}

}  // namespace

#if defined(__aarch64__)
int cacheKernelNeon() {
    RunState& s = runState;
    runCacheCall<float>(4, s.floatOperands, s.workFloats, s.floatResults, s.floatReference, false,
                        runChunkLoopNeon);
    return 1;
}

int cacheKernelNeonDouble() {
    RunState& s = runState;
    runCacheCall<double>(2, s.doubleOperands, s.workDoubles, s.doubleResults, s.doubleReference,
                         false, runChunkLoopNeonDouble);
    return 1;
}

int cacheKernelSve() {
    RunState& s = runState;
    runCacheCall<float>(rowLanes(kernelRowFor(InstructionSet::Sve, Scope::Cache)), s.floatOperands,
                        s.workFloats, s.floatResults, s.floatReference, false, runChunkLoopSve);
    return 1;
}

int cacheKernelSveDouble() {
    RunState& s = runState;
    runCacheCall<double>(rowLanes(kernelRowFor(InstructionSet::SveDouble, Scope::Cache)),
                         s.doubleOperands, s.workDoubles, s.doubleResults, s.doubleReference, false,
                         runChunkLoopSveDouble);
    return 1;
}
#else
int cacheKernelSse() {
    RunState& s = runState;
    runCacheCall<float>(4, s.floatOperands, s.workFloats, s.floatResults, s.floatReference, false,
                        runChunkLoopSse);
    return 1;
}

int cacheKernelSse2() {
    RunState& s = runState;
    runCacheCall<double>(2, s.doubleOperands, s.workDoubles, s.doubleResults, s.doubleReference,
                         false, runChunkLoopSse2);
    return 1;
}

int cacheKernel3dNow() {
    RunState& s = runState;
    runCacheCall<float>(2, s.floatOperands, s.workFloats, s.floatResults, s.floatReference, true,
                        runChunkLoop3dNow);
    return 1;
}

int cacheKernelAvx() {
    RunState& s = runState;
    runCacheCall<float>(8, s.floatOperands, s.workFloats, s.floatResults, s.floatReference, false,
                        runChunkLoopAvx);
    return 1;
}

int cacheKernelAvxDouble() {
    RunState& s = runState;
    runCacheCall<double>(4, s.doubleOperands, s.workDoubles, s.doubleResults, s.doubleReference,
                         false, runChunkLoopAvxDouble);
    return 1;
}

int cacheKernelAvx512() {
    RunState& s = runState;
    runCacheCall<float>(16, s.floatOperands, s.workFloats, s.floatResults, s.floatReference, false,
                        runChunkLoopAvx512);
    return 1;
}

int cacheKernelAvx512Double() {
    RunState& s = runState;
    runCacheCall<double>(8, s.doubleOperands, s.workDoubles, s.doubleResults, s.doubleReference,
                         false, runChunkLoopAvx512Double);
    return 1;
}
#endif
