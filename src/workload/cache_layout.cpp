/*
 * Fills a worker's CACHE work buffer with operands derived from the shared operand tables.
 * layOutCacheChunks reads the run's kernel row to choose precision, lanes and chunk form, and
 * writeChunks then steps through the buffer chunk by chunk while nextCacheWindow moves through the
 * operand table. The block count, the operand tables and the worker's buffer in the row's
 * precision must be in place before the call.
 */
#include "cache_layout.h"

#include "../kernels/fused_chain.h"
#include "../kernels/kernel_table.h"
#include "../platform/x87_rounding.h"
#include "../state/run_state.h"

namespace {

// The factors are float literals, so single-precision chunks use 0.6 and the others as rounded to
// float, not the double values.
struct SingleConstants {
    using Element = float;
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
};
struct DoubleConstants {
    using Element = double;
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
};

// Each value is rounded once to the element type: the operand and the
// result pass through volatile variables, and on a 32-bit x87 build the
// guard keeps double arithmetic at 53 bits.
template <typename Constants>
void writeChunk(typename Constants::Element* chunk, const typename Constants::Element* window,
                int width) {
    using Element = typename Constants::Element;
    // With 4 lanes the width is 32, so the operand at window[5] fills chunk[5], chunk[37],
    // chunk[69] and chunk[101], one place in each quarter.
    for (int i = 0; i < width; ++i) {
        volatile Element x = window[i];
        volatile Element a, b, c, d;
        {
            X87DoubleRounding doubleRounding;
            a = Constants::kA / x;
            b = Constants::kB * x;
            c = Constants::kC * x;
            d = Constants::kD * x;
        }
        chunk[i] = a;
        chunk[width + i] = b;
        chunk[2 * width + i] = c;
        chunk[3 * width + i] = d;
    }
}

// The peak forms' chunk: the quarters are the chain's factors of x, the
// addends 3x, 2.5x, 3.5x and 4x, or NEON's Q (kernels/fused_chain.h).
template <typename Chain, typename Element>
void writeFusedChunk(Element* chunk, const Element* window, int width) {
    // Same placement as in writeChunk, but each quarter is one factor times x, with no division;
    // the factors come from the chain type.
    for (int i = 0; i < width; ++i) {
        volatile Element x = window[i];
        for (int quarter = 0; quarter < kCacheQuarters; ++quarter) {
            volatile Element q;
            {
                X87DoubleRounding doubleRounding;
                q = Chain::kQuarters[quarter] * x;
            }
            chunk[quarter * width + i] = q;
        }
    }
}

enum class ChunkKind { Chain, Fused, NeonFused };

template <typename Constants>
void writeChunks(typename Constants::Element* work, const typename Constants::Element* operands,
                 int lanes, ChunkKind kind) {
    using Element = typename Constants::Element;
    const std::int32_t elements = cacheElementCount();
    const int width = cacheWindowWidth(lanes);
    int window = 0;
    // With 4 lanes a chunk is 128 elements, so 1024 elements take 8 chunks from windows 0, 32, up
    // to 224. A chunk that is begun is written whole, so the buffer must have room for the last
    // one.
    for (std::int32_t start = 0; start < elements; start += cacheChunkElements(lanes)) {
        if (kind == ChunkKind::Fused)
            writeFusedChunk<FusedChain<Element>>(work + start, operands + window, width);
        else if (kind == ChunkKind::NeonFused)
            writeFusedChunk<NeonFusedChain<Element>>(work + start, operands + window, width);
        else
            writeChunk<Constants>(work + start, operands + window, width);
        window = nextCacheWindow(window, lanes);
    }
}

}  // namespace

int nextCacheWindow(int start, int lanes) {
    const int next = start + cacheWindowWidth(lanes);
    // With 4 lanes, the window after 960 is 992, and the one after that would be 1024, past the
    // last index 1023, so it becomes 0. This relies on the width dividing the table's 1024
    // entries; otherwise a last window could start inside the table and end beyond it.
    return next > kTableEntries - 1 ? 0 : next;
}

std::int32_t cacheElementCount() {
    // The fraction is cut off: a block count of 1.3 gives 1331 elements, from 1331.2.
    return static_cast<std::int32_t>(runState.blockCount * 1024.0);
}

void layOutCacheChunks(WorkerState& worker) {
    const RunState& s = runState;
    const KernelRow* row = kernelRow(s.testKind);
    // The row's instruction set alone decides the chunk form: ordinary forms get the four-factor
    // chain, and peak forms are split by whether a step makes two fused multiply-adds.
    const ChunkKind kind = !isPeakForm(row->instructionSet) ? ChunkKind::Chain
                           : fusedMultiplyAddsPerStep(row->instructionSet) == 2
                               ? ChunkKind::NeonFused
                               : ChunkKind::Fused;
    if (row->usesDoubles)
        writeChunks<DoubleConstants>(worker.workDoubles, s.doubleOperands, rowLanes(*row), kind);
    else
        writeChunks<SingleConstants>(worker.workFloats, s.floatOperands, rowLanes(*row), kind);
}
