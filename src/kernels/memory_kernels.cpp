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

struct MemoryForm {
    double copiesPerBlock;  // window copies that fill one block of 1024 elements
    double blockMegabytes;  // one block in 10^6 bytes
    std::int32_t step;      // window width in elements
};

struct MemoryFormRow {
    InstructionSet instructionSet;
    MemoryForm form;
};

constexpr MemoryFormRow kMemoryForms[] = {
    {InstructionSet::Sse, {32.0, 0.004096, 32}},           // 8 x 4 floats
    {InstructionSet::Sse2, {64.0, 0.008192, 16}},          // 8 x 2 doubles
    {InstructionSet::ThreeDNow, {64.0, 0.004096, 16}},     // 8 x 2 floats
    {InstructionSet::Avx, {16.0, 0.004096, 64}},           // 8 x 8 floats
    {InstructionSet::AvxDouble, {32.0, 0.008192, 32}},     // 8 x 4 doubles
    {InstructionSet::Avx512, {8.0, 0.004096, 128}},        // 8 x 16 floats
    {InstructionSet::Avx512Double, {16.0, 0.008192, 64}},  // 8 x 8 doubles
};

const MemoryForm& formOf(InstructionSet instructionSet) {
    for (const MemoryFormRow& row : kMemoryForms)
        if (row.instructionSet == instructionSet) return row.form;
    return kMemoryForms[0].form;  // unreachable: every set has a row
}

// The lanes in ascending order; the first that is not zero (a NaN is not)
// gives one line, flushed at once. -0.0 equals zero.
template <typename Element, int Lanes>
void checkSumCell(WorkerState& worker, const Element* cell) {
    for (int lane = 0; lane < Lanes; ++lane) {
        if (!(cell[lane] == Element(0))) {
            recordErrorLine(worker, true);
            return;
        }
    }
}

template <typename Element, int Lanes>
using WritePass = void (*)(const Element*, Element*, std::int32_t, Element*);
template <typename Element, int Lanes>
using ReadPass = void (*)(const Element*, std::int32_t, std::int32_t, Element*);

// The sum cell is the head of the result table of the kernel's precision.
template <typename Element, int Lanes>
void runMemoryCall(WorkerState& s, InstructionSet instructionSet,
                   WritePass<Element, Lanes> writePass, ReadPass<Element, Lanes> readPass) {
    const CallTables<Element> tables = callTables<Element>(s);
    Element* cell = tables.results;
    const MemoryCallFigures figures = memoryCallFigures(instructionSet, runState.blockCount,
                                                        s.repeatCount, s.ramPhase, s.ramOffset);
    s.callMegabytes = figures.callMegabytes;
    s.errorCount = 0;
    if (figures.writes) {
        s.ramOffset = figures.nextRamOffset;
        writePass(tables.operands + figures.windowOffset, tables.work, figures.writeCount, cell);
        checkSumCell<Element, Lanes>(s, cell);
    }
    for (int lane = 0; lane < Lanes; ++lane) cell[lane] = Element(0);
    readPass(tables.work, figures.readCount, s.repeatCount, cell);
    checkSumCell<Element, Lanes>(s, cell);
    s.totalMegabytes = addRoundedOnce(s.totalMegabytes, s.callMegabytes);
}

}  // namespace

MemoryCallFigures memoryCallFigures(InstructionSet instructionSet, double blockCount,
                                    std::int32_t repeatCount, std::int32_t ramPhase,
                                    std::int32_t ramOffset) {
    const MemoryForm& form = formOf(instructionSet);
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

int memoryKernelSse(WorkerState& worker) {
    runMemoryCall<float, 4>(worker, InstructionSet::Sse, writePassSse, readPassSse);
    return 1;
}

int memoryKernelSse2(WorkerState& worker) {
    runMemoryCall<double, 2>(worker, InstructionSet::Sse2, writePassSse2, readPassSse2);
    return 1;
}

int memoryKernel3dNow(WorkerState& worker) {
    runMemoryCall<float, 2>(worker, InstructionSet::ThreeDNow, writePass3dNow, readPass3dNow);
    return 1;
}

int memoryKernelAvx(WorkerState& worker) {
    runMemoryCall<float, 8>(worker, InstructionSet::Avx, writePassAvx, readPassAvx);
    return 1;
}

int memoryKernelAvxDouble(WorkerState& worker) {
    runMemoryCall<double, 4>(worker, InstructionSet::AvxDouble, writePassAvxDouble,
                             readPassAvxDouble);
    return 1;
}

int memoryKernelAvx512(WorkerState& worker) {
    runMemoryCall<float, 16>(worker, InstructionSet::Avx512, writePassAvx512, readPassAvx512);
    return 1;
}

int memoryKernelAvx512Double(WorkerState& worker) {
    runMemoryCall<double, 8>(worker, InstructionSet::Avx512Double, writePassAvx512Double,
                             readPassAvx512Double);
    return 1;
}
