// Every inner loop's own count of what it did, on the real processor: the
// passes, copies and pairs it ran, and the chunk address the CACHE walk sums,
// for each loop called directly with small counts of every kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernels/cache_loops.h"
#include "kernels/compute_loops.h"
#include "kernels/fused_loops.h"
#include "kernels/memory_passes.h"
#include "run_fixture.h"

namespace {

using namespace test_support;

// One form's four loops, each behind an element-free signature.
struct LoopForm {
    // Serves three ends: the support check in SetUp, the text gtest prints for the parameter, and
    // the suffix of the test's name. It must therefore be unique in the table and hold letters,
    // digits or underscores, the characters gtest accepts in a name.
    const char* keyword;
    LoopCount (*compute)(void* area, std::int32_t passes);
    // Returns two values where the other loops return a plain count: the passes run, and the chunk
    // address as an integer, so the test can tell a loop that ran often enough on the wrong block.
    ChunkLoopWork (*chunk)(const void* window, const void* chunk, void* results,
                           std::int32_t passes);
    LoopCount (*write)(const void* window, void* buffer, std::int32_t copies, void* cell);
    // The count returned covers the pairs of all repeats together, not those of one sweep: 3 pairs
    // with 5 repeats must give 15.
    LoopCount (*read)(const void* buffer, std::int32_t pairs, std::int32_t repeats, void* cell);
};

// Builds one table row by wrapping typed loops in lambdas that cast `void*` back to `Element*`.
// The lambdas must capture nothing, or they would no longer convert to the plain function pointers
// of LoopForm, and they must stand in the order of its fields. The second lambda calls its
// parameter `block` because `chunk` is a macro parameter: that name would be replaced by the
// loop's own name.
#define LOOP_FORM(keyword, Element, compute, chunk, write, read)                                 \
    LoopForm {                                                                                   \
        keyword,                                                                                 \
            [](void* area, std::int32_t passes) {                                                \
                return compute(static_cast<Element*>(area), passes);                             \
            },                                                                                   \
            [](const void* window, const void* block, void* results, std::int32_t passes) {      \
                return chunk(static_cast<const Element*>(window),                                \
                             static_cast<const Element*>(block), static_cast<Element*>(results), \
                             passes);                                                            \
            },                                                                                   \
            [](const void* window, void* buffer, std::int32_t copies, void* cell) {              \
                return write(static_cast<const Element*>(window), static_cast<Element*>(buffer), \
                             copies, static_cast<Element*>(cell));                               \
            },                                                                                   \
            [](const void* buffer, std::int32_t pairs, std::int32_t repeats, void* cell) {       \
                return read(static_cast<const Element*>(buffer), pairs, repeats,                 \
                            static_cast<Element*>(cell));                                        \
            }                                                                                    \
    }

// The architecture picks the rows at compile time, so a build names just the loops of its own
// instruction set. A row here does not mean that the processor can run the form; that is decided
// per test in SetUp. The element type must match the loop's: double for SSE2 and the forms ending
// in D, float for the others.
const LoopForm kForms[] = {
#if defined(__aarch64__)
    LOOP_FORM("NEON", float, runComputeLoopNeon, runChunkLoopNeon, writePassNeon, readPassNeon),
    LOOP_FORM("NEOND", double, runComputeLoopNeonDouble, runChunkLoopNeonDouble,
              writePassNeonDouble, readPassNeonDouble),
    LOOP_FORM("SVE", float, runComputeLoopSve, runChunkLoopSve, writePassSve, readPassSve),
    LOOP_FORM("SVED", double, runComputeLoopSveDouble, runChunkLoopSveDouble, writePassSveDouble,
              readPassSveDouble),
#else
    LOOP_FORM("SSE", float, runComputeLoopSse, runChunkLoopSse, writePassSse, readPassSse),
    LOOP_FORM("SSE2", double, runComputeLoopSse2, runChunkLoopSse2, writePassSse2, readPassSse2),
    LOOP_FORM("3DNOW", float, runComputeLoop3dNow, runChunkLoop3dNow, writePass3dNow,
              readPass3dNow),
    LOOP_FORM("AVX", float, runComputeLoopAvx, runChunkLoopAvx, writePassAvx, readPassAvx),
    LOOP_FORM("AVXD", double, runComputeLoopAvxDouble, runChunkLoopAvxDouble, writePassAvxDouble,
              readPassAvxDouble),
    LOOP_FORM("AVX512", float, runComputeLoopAvx512, runChunkLoopAvx512, writePassAvx512,
              readPassAvx512),
    LOOP_FORM("AVX512D", double, runComputeLoopAvx512Double, runChunkLoopAvx512Double,
              writePassAvx512Double, readPassAvx512Double),
#endif
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LoopForm.
// Without it a failure would show the struct's raw bytes, which are pointers, instead of the form.
void PrintTo(const LoopForm& form, std::ostream* out) {
    *out << form.keyword;
}

// Room for the largest case below at the longest vector (SVE's 256 bytes):
// 3 pairs of 16 vectors; the values stay zero, which every loop adds and
// multiplies without a fault.
alignas(64) unsigned char scratch[64 * 1024];
// Eight vectors of 256 bytes. The loops take it as const, and static storage starts at zero, so it
// feeds zeros to the chunk and write loops.
alignas(64) unsigned char window[8 * 256];
// Output shared by the loops: the chunk loop's results, then the cell of the write and read loops.
// What one call leaves here is still there for the next unless it is cleared.
alignas(64) unsigned char results[8 * 256];

class LoopCounts : public RunFixture, public ::testing::WithParamInterface<LoopForm> {
protected:
    void SetUp() override {
        // The override hides the fixture's own SetUp, so it has to be called by hand, and before
        // the check that may end this function.
        RunFixture::SetUp();
        // Stands in SetUp and not in the test because gtest does not enter the body after a skip
        // here, so no loop of a refused form is called.
        SKIP_WHERE_REFUSED(GetParam().keyword);
    }
};

TEST_P(LoopCounts, EachLoopCountsExactlyTheIterationsItRan) {
    const LoopForm& form = GetParam();
    // One pass is the least a loop can run, 7 is odd, and 1000 is beyond 8 bits: a counter that
    // narrow would come to 1000 - 3 * 256 = 232.
    for (std::int32_t count : {1, 2, 7, 1000}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(form.compute(scratch, count), static_cast<LoopCount>(count));
        // The chunk starts 256 bytes into scratch, which keeps the 64-byte alignment (256 = 4 *
        // 64) and makes its address differ from the start of the array that the compute loop was
        // given.
        const ChunkLoopWork work = form.chunk(window, scratch + 256, results, count);
        EXPECT_EQ(work.passes, static_cast<LoopCount>(count));
        EXPECT_EQ(work.chunk, reinterpret_cast<std::uintptr_t>(scratch + 256))
            << "the chunk address is not the one the loop was handed";
    }
    // A pass counter narrower than the count: 16 bits would run 7 passes.
    EXPECT_EQ(form.chunk(window, scratch + 256, results, 65543).passes, LoopCount{65543})
        << "the chunk loop's pass counter is narrower than 32 bits";
    // Even and odd numbers of copies. The source window is all zeros, so scratch still holds zeros
    // for the reads that follow.
    for (std::int32_t copies : {2, 3, 6}) {
        SCOPED_TRACE(copies);
        EXPECT_EQ(form.write(window, scratch, copies, results), static_cast<LoopCount>(copies));
    }
    // The cases separate the two factors: a loop that counted pairs alone would pass {3, 1} but
    // return 1 for {1, 4}, and one that counted repeats alone would fail {3, 1}. {3, 5} needs the
    // full product, 15.
    const struct { std::int32_t pairs, repeats; } reads[] = {{1, 1}, {3, 1}, {1, 4}, {3, 5}};
    for (const auto& read : reads) {
        SCOPED_TRACE(std::to_string(read.pairs) + " pairs x " + std::to_string(read.repeats));
        // Each read starts from a zero cell, whatever the write loop or the read before it left
        // there.
        for (auto& byte : results) byte = 0;
        EXPECT_EQ(form.read(scratch, read.pairs, read.repeats, results),
                  static_cast<LoopCount>(read.pairs * read.repeats));
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, LoopCounts, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<LoopForm>& info) {
                             // Names the test after its form, as in
                             // AllForms/LoopCounts.EachLoopCountsExactlyTheIterationsItRan/SSE2,
                             // so one form can be picked with a filter; otherwise gtest would
                             // number them by their place in the table.
                             return std::string(info.param.keyword);
                         });

// The peak forms' two loops, counted in the same way.
struct PeakLoopForm {
    const char* keyword;
    LoopCount (*compute)(void* area, std::int32_t passes);
    ChunkLoopWork (*chunk)(const void* window, const void* chunk, void* results,
                           std::int32_t passes);
};

// Works as LOOP_FORM does, with the same need for capture-free lambdas and for the name `block`,
// but without the write and read loops.
#define PEAK_LOOP_FORM(keyword, Element, compute, chunk)                                         \
    PeakLoopForm {                                                                               \
        keyword,                                                                                 \
            [](void* area, std::int32_t passes) {                                                \
                return compute(static_cast<Element*>(area), passes);                             \
            },                                                                                   \
            [](const void* window, const void* block, void* results, std::int32_t passes) {      \
                return chunk(static_cast<const Element*>(window),                                \
                             static_cast<const Element*>(block), static_cast<Element*>(results), \
                             passes);                                                            \
            }                                                                                    \
    }

const PeakLoopForm kPeakForms[] = {
#if defined(__aarch64__)
    PEAK_LOOP_FORM("NEONFMA", float, runFusedComputeLoopNeon, runFusedChunkLoopNeon),
    PEAK_LOOP_FORM("NEONFMAD", double, runFusedComputeLoopNeonDouble, runFusedChunkLoopNeonDouble),
    PEAK_LOOP_FORM("SVEFMA", float, runFusedComputeLoopSve, runFusedChunkLoopSve),
    PEAK_LOOP_FORM("SVEFMAD", double, runFusedComputeLoopSveDouble, runFusedChunkLoopSveDouble),
#else
    PEAK_LOOP_FORM("AVXFMA", float, runFusedComputeLoopAvx, runFusedChunkLoopAvx),
    PEAK_LOOP_FORM("AVXFMAD", double, runFusedComputeLoopAvxDouble, runFusedChunkLoopAvxDouble),
    PEAK_LOOP_FORM("AVX512FMA", float, runFusedComputeLoopAvx512, runFusedChunkLoopAvx512),
    PEAK_LOOP_FORM("AVX512FMAD", double, runFusedComputeLoopAvx512Double,
                   runFusedChunkLoopAvx512Double),
#endif
};

void PrintTo(const PeakLoopForm& form, std::ostream* out) {
    *out << form.keyword;
}

// A fixture of its own, since WithParamInterface ties a fixture to one parameter type and
// PeakLoopForm is not a LoopForm.
class PeakLoopCounts : public RunFixture, public ::testing::WithParamInterface<PeakLoopForm> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Peak forms are checked by their own keywords, so AVXFMA is judged apart from AVX.
        SKIP_WHERE_REFUSED(GetParam().keyword);
    }
};

TEST_P(PeakLoopCounts, EachLoopCountsExactlyThePassesItRan) {
    const PeakLoopForm& form = GetParam();
    for (std::int32_t count : {1, 2, 7, 1000}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(form.compute(scratch, count), static_cast<LoopCount>(count));
        // Passes and address are compared separately below: a right count does not show that the
        // loop worked on the block it was handed.
        const ChunkLoopWork work = form.chunk(window, scratch + 256, results, count);
        EXPECT_EQ(work.passes, static_cast<LoopCount>(count));
        EXPECT_EQ(work.chunk, reinterpret_cast<std::uintptr_t>(scratch + 256));
    }
}

INSTANTIATE_TEST_SUITE_P(PeakForms, PeakLoopCounts, ::testing::ValuesIn(kPeakForms),
                         [](const ::testing::TestParamInfo<PeakLoopForm>& info) {
                             return std::string(info.param.keyword);
                         });

}  // namespace
