// RAM scope: write and read passes through a memory-sized buffer.
//
// A write phase fills the whole buffer with back-to-back copies of an
// eight-vector window of the operand table. Every call then reads the whole
// buffer repeatCount times into eight accumulators, adding the first copy of
// each window pair and subtracting the second. Since +0.0 + v - v is +0.0
// for every finite v, a buffer that still holds what was written sums to
// +0.0 in every lane; anything else means the memory did not keep it.
#include "memory_kernels.h"

#include <cstdint>

#include "../platform/x87_rounding.h"
#include "../state/run_state.h"
#include "call_tables.h"
#include "kernel_table.h"
#include "memory_passes.h"

namespace {

constexpr std::int32_t kFirstCallRamPhase = 0;
constexpr std::int32_t kRepeatedWriteRamPhase = 7;
constexpr std::int32_t kLastOperand = kTableEntries - 1;

constexpr int kAccumulators = 8;

struct MemoryForm {
    int lanes;              // of one vector
    double copiesPerBlock;  // window copies that fill one block of 1024 elements
    double blockMegabytes;  // one block in 10^6 bytes
    std::int32_t step;      // window width in elements: eight vectors
};

// Everything follows from the form's lanes and precision, so the forms whose
// lanes the processor decides (SVE) get theirs at run time: SSE's 4 lanes
// give a window of 32 floats, 32 copies per block.
MemoryForm formOf(InstructionSet instructionSet) {
    const KernelRow& row = kernelRowFor(instructionSet, Scope::Ram);
    MemoryForm form;
    form.lanes = rowLanes(row);
    form.step = kAccumulators * form.lanes;
    form.copiesPerBlock = static_cast<double>(kTableEntries) / form.step;
    form.blockMegabytes = row.usesDoubles ? 0.008192 : 0.004096;
    return form;
}

// The lanes in ascending order; the first that is not zero (a NaN is not)
// gives one line, flushed at once. -0.0 equals zero.
template <typename Element>
void checkSumCell(WorkerState& worker, const Element* cell, int lanes) {
    for (int lane = 0; lane < lanes; ++lane) {
        if (!(cell[lane] == Element(0))) {
            recordErrorLine(worker, true);
            return;
        }
    }
}

// The window pairs a read pass goes through in all its repetitions, modulo
// 2^32 as the loop counts them.
LoopCount pairsRead(std::int32_t readCount, std::int32_t repeatCount) {
    return static_cast<LoopCount>(readCount) * static_cast<LoopCount>(repeatCount);
}

template <typename Element>
using WritePass = LoopCount (*)(const Element*, Element*, std::int32_t, Element*);
template <typename Element>
using ReadPass = LoopCount (*)(const Element*, std::int32_t, std::int32_t, Element*);

// The sum cell is the head of the result table of the kernel's precision.
template <typename Element>
void runMemoryCall(WorkerState& s, InstructionSet instructionSet, WritePass<Element> writePass,
                   ReadPass<Element> readPass) {
    const CallTables<Element> tables = callTables<Element>(s);
    Element* cell = tables.results;
    const MemoryCallFigures figures = memoryCallFigures(instructionSet, runState.blockCount,
                                                        s.repeatCount, s.ramPhase, s.ramOffset);
    s.callMegabytes = figures.callMegabytes;
    const int lanes = formOf(instructionSet).lanes;
    s.errorCount = 0;
    bool everyCopyWritten = true;
    if (figures.writes) {
        s.ramOffset = figures.nextRamOffset;
        const LoopCount copies = writePass(tables.operands + figures.windowOffset, tables.work,
                                           figures.writeCount, cell);
        everyCopyWritten = copies == static_cast<LoopCount>(figures.writeCount);
        checkSumCell(s, cell, lanes);
    }
    for (int lane = 0; lane < lanes; ++lane) cell[lane] = Element(0);
    const LoopCount pairs = readPass(tables.work, figures.readCount, s.repeatCount, cell);
    checkSumCell(s, cell, lanes);
    if (!everyCopyWritten || pairs != pairsRead(figures.readCount, s.repeatCount)) {
        failCallForUncountedWork(s);
        s.callMegabytes = 0.0;
        return;
    }
    s.totalMegabytes = addRoundedOnce(s.totalMegabytes, s.callMegabytes);
}

}  // namespace

MemoryCallFigures memoryCallFigures(InstructionSet instructionSet, double blockCount,
                                    std::int32_t repeatCount, std::int32_t ramPhase,
                                    std::int32_t ramOffset) {
    const MemoryForm form = formOf(instructionSet);
    MemoryCallFigures figures;
    figures.writes = ramPhase == kFirstCallRamPhase || ramPhase == kRepeatedWriteRamPhase;
    figures.writeCount =
        static_cast<std::int32_t>(multiplyRoundedOnce(form.copiesPerBlock, blockCount));
    figures.readCount = figures.writeCount / 2;
    const double passMegabytes = multiplyRoundedOnce(blockCount, form.blockMegabytes);
    figures.callMegabytes =
        multiplyRoundedOnce(multiplyRoundedOnce(repeatCount, blockCount), form.blockMegabytes);
    figures.windowOffset = ramOffset;
    figures.nextRamOffset = ramOffset;
    if (figures.writes) {
        figures.nextRamOffset = ramOffset + form.step;
        if (figures.nextRamOffset > kLastOperand) figures.nextRamOffset = 0;
        figures.callMegabytes = addRoundedOnce(figures.callMegabytes, passMegabytes);
    }
    return figures;
}

#if defined(__aarch64__)
int memoryKernelNeon(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::Neon, writePassNeon, readPassNeon);
    return 1;
}

int memoryKernelNeonDouble(WorkerState& worker) {
    runMemoryCall<double>(worker, InstructionSet::NeonDouble, writePassNeonDouble,
                          readPassNeonDouble);
    return 1;
}

int memoryKernelSve(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::Sve, writePassSve, readPassSve);
    return 1;
}

int memoryKernelSveDouble(WorkerState& worker) {
    runMemoryCall<double>(worker, InstructionSet::SveDouble, writePassSveDouble, readPassSveDouble);
    return 1;
}
#else
int memoryKernelSse(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::Sse, writePassSse, readPassSse);
    return 1;
}

int memoryKernelSse2(WorkerState& worker) {
    runMemoryCall<double>(worker, InstructionSet::Sse2, writePassSse2, readPassSse2);
    return 1;
}

int memoryKernel3dNow(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::ThreeDNow, writePass3dNow, readPass3dNow);
    return 1;
}

int memoryKernelAvx(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::Avx, writePassAvx, readPassAvx);
    return 1;
}

int memoryKernelAvxDouble(WorkerState& worker) {
    runMemoryCall<double>(worker, InstructionSet::AvxDouble, writePassAvxDouble, readPassAvxDouble);
    return 1;
}

int memoryKernelAvx512(WorkerState& worker) {
    runMemoryCall<float>(worker, InstructionSet::Avx512, writePassAvx512, readPassAvx512);
    return 1;
}

int memoryKernelAvx512Double(WorkerState& worker) {
    runMemoryCall<double>(worker, InstructionSet::Avx512Double, writePassAvx512Double,
                          readPassAvx512Double);
    return 1;
}
#endif
