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

#include "../platform/x87_rounding.h"
#include "../state/run_state.h"
#include "../workload/cache_layout.h"
#include "cache_loops.h"
#include "call_tables.h"
#include "fused_loops.h"
#include "kernel_table.h"

namespace {

constexpr std::int32_t kPassesPerRepeat = 1024;
constexpr double kMflopPerPassAndBlock = 0.001024;  // 1024 elements, one operation each
// The peak forms: one step, a fused multiply-add of two operations (two of
// them in NEON's step), per element.
constexpr double kFusedMflopPerPassAndBlock = 0.002048;

// N x blockCount x 0.001024 MFLOP (twice that, or four times for NEON's
// peak forms), the product of the first two taken first.
void countCallWork(WorkerState& worker, std::int32_t passes) {
    const InstructionSet set = kernelRow(runState.testKind)->instructionSet;
    const double perPassAndBlock = isPeakForm(set)
                                       ? kFusedMflopPerPassAndBlock * fusedMultiplyAddsPerStep(set)
                                       : kMflopPerPassAndBlock;
    worker.callMflop =
        multiplyRoundedOnce(multiplyRoundedOnce(passes, runState.blockCount), perPassAndBlock);
}

void addCallWork(WorkerState& worker) {
    worker.totalMflop = addRoundedOnce(worker.totalMflop, worker.callMflop);
}

// One line per failing window, at its first unequal entry; a NaN on either
// side is unequal. The 3DNow! form also counts the window.
template <typename Element>
void compareWindow(WorkerState& worker, const Element* results, const Element* reference, int width,
                   bool countsFailures) {
    for (int i = 0; i < width; ++i) {
        if (!(results[i] == reference[i])) {
            if (countsFailures) ++worker.errorCount;
            recordErrorLine(worker, true);
            return;
        }
    }
}

// The chunk addresses the loops saw add up to the block's base once per chunk
// plus the offsets of all its chunks, 0, 1, ..., n - 1 chunks in. The sum is
// 64 bits wide in every build: modulo 2^32 a walk over the first lap alone
// could match the whole walk of a large block. A walk that skipped chunks or
// went over some of them twice does not.
// Where the walk reads the chunk that starts `chunk` elements in: there, in
// the program. A test-only build plants a walk that goes over the first lap
// of chunks (until the window returns to 0) again and again: each chunk it
// reads holds the constants of the window the walk expects, so every result
// agrees with the references.
std::int32_t walked(std::int32_t chunk, int lanes) {
#if defined(KORVANTBUS_PLANT_CACHE_WALK_FIRST_LAP)
    const std::int32_t lapChunks = kTableEntries / cacheWindowWidth(lanes);
    return chunk % (lapChunks * cacheChunkElements(lanes));
#else
    (void)lanes;
    return chunk;
#endif
}

template <typename Element>
bool walkedWholeBlock(std::uint64_t addressSum, const Element* block, std::int32_t elements,
                      int lanes) {
    const std::uint64_t chunks = elements / cacheChunkElements(lanes);
    const std::uint64_t chunkBytes = cacheChunkElements(lanes) * sizeof(Element);
    const std::uint64_t offsets = chunkBytes * (chunks * (chunks - 1) / 2);
    return addressSum == chunks * reinterpret_cast<std::uintptr_t>(block) + offsets;
}

template <typename Element, typename Loop>
void runCacheCall(WorkerState& s, int lanes, bool countsFailures, Loop loop) {
    const CallTables<Element> tables = callTables<Element>(s);
    s.errorCount = 0;
    const std::int32_t passes = s.repeatCount * kPassesPerRepeat;
    countCallWork(s, passes);
    const std::int32_t elements = cacheElementCount();
    const int width = cacheWindowWidth(lanes);
    int window = 0;
    bool everyPassRan = true;
    std::uint64_t addressSum = 0;
    for (std::int32_t chunk = 0; chunk < elements; chunk += cacheChunkElements(lanes)) {
        const ChunkLoopWork done =
            loop(tables.operands + window, tables.work + walked(chunk, lanes),
                 tables.results + window, passes);
        everyPassRan = done.passes == static_cast<LoopCount>(passes) && everyPassRan;
        addressSum += done.chunk;
        if (!s.referencePass)
            compareWindow(s, tables.results + window, tables.reference + window, width,
                          countsFailures);
        window = nextCacheWindow(window, lanes);
    }
    if (!everyPassRan || !walkedWholeBlock(addressSum, tables.work, elements, lanes)) {
        failCallForUncountedWork(s);
        s.callMflop = 0.0;
        return;
    }
    addCallWork(s);
}

}  // namespace

#if defined(__aarch64__)
int cacheKernelNeon(WorkerState& worker) {
    runCacheCall<float>(worker, 4, false, runChunkLoopNeon);
    return 1;
}

int cacheKernelNeonDouble(WorkerState& worker) {
    runCacheCall<double>(worker, 2, false, runChunkLoopNeonDouble);
    return 1;
}

int cacheKernelSve(WorkerState& worker) {
    runCacheCall<float>(worker, rowLanes(kernelRowFor(InstructionSet::Sve, Scope::Cache)), false,
                        runChunkLoopSve);
    return 1;
}

int cacheKernelSveDouble(WorkerState& worker) {
    runCacheCall<double>(worker, rowLanes(kernelRowFor(InstructionSet::SveDouble, Scope::Cache)),
                         false, runChunkLoopSveDouble);
    return 1;
}

int cacheKernelNeonFma(WorkerState& worker) {
    runCacheCall<float>(worker, 4, false, runFusedChunkLoopNeon);
    return 1;
}

int cacheKernelNeonFmaDouble(WorkerState& worker) {
    runCacheCall<double>(worker, 2, false, runFusedChunkLoopNeonDouble);
    return 1;
}

int cacheKernelSveFma(WorkerState& worker) {
    runCacheCall<float>(worker, rowLanes(kernelRowFor(InstructionSet::SveFma, Scope::Cache)), false,
                        runFusedChunkLoopSve);
    return 1;
}

int cacheKernelSveFmaDouble(WorkerState& worker) {
    runCacheCall<double>(worker, rowLanes(kernelRowFor(InstructionSet::SveFmaDouble, Scope::Cache)),
                         false, runFusedChunkLoopSveDouble);
    return 1;
}
#else
int cacheKernelSse(WorkerState& worker) {
    runCacheCall<float>(worker, 4, false, runChunkLoopSse);
    return 1;
}

int cacheKernelSse2(WorkerState& worker) {
    runCacheCall<double>(worker, 2, false, runChunkLoopSse2);
    return 1;
}

int cacheKernel3dNow(WorkerState& worker) {
    runCacheCall<float>(worker, 2, true, runChunkLoop3dNow);
    return 1;
}

int cacheKernelAvx(WorkerState& worker) {
    runCacheCall<float>(worker, 8, false, runChunkLoopAvx);
    return 1;
}

int cacheKernelAvxDouble(WorkerState& worker) {
    runCacheCall<double>(worker, 4, false, runChunkLoopAvxDouble);
    return 1;
}

int cacheKernelAvx512(WorkerState& worker) {
    runCacheCall<float>(worker, 16, false, runChunkLoopAvx512);
    return 1;
}

int cacheKernelAvx512Double(WorkerState& worker) {
    runCacheCall<double>(worker, 8, false, runChunkLoopAvx512Double);
    return 1;
}

int cacheKernelAvxFma(WorkerState& worker) {
    runCacheCall<float>(worker, 8, false, runFusedChunkLoopAvx);
    return 1;
}

int cacheKernelAvxFmaDouble(WorkerState& worker) {
    runCacheCall<double>(worker, 4, false, runFusedChunkLoopAvxDouble);
    return 1;
}

int cacheKernelAvx512Fma(WorkerState& worker) {
    runCacheCall<float>(worker, 16, false, runFusedChunkLoopAvx512);
    return 1;
}

int cacheKernelAvx512FmaDouble(WorkerState& worker) {
    runCacheCall<double>(worker, 8, false, runFusedChunkLoopAvx512Double);
    return 1;
}
#endif
