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

#include "../report/report_lines.h"
#include "../run/run_state.h"
#include "kernel_table.h"
#include "memory_passes.h"
#include "x87_rounding.h"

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
void checkSumCell(const Element* cell, int lanes) {
    for (int lane = 0; lane < lanes; ++lane) {
        if (!(cell[lane] == Element(0))) {
            writeErrorLineAndFlush();
            return;
        }
    }
}

template <typename Element>
using WritePass = void (*)(const Element*, Element*, std::int32_t, Element*);
template <typename Element>
using ReadPass = void (*)(const Element*, std::int32_t, std::int32_t, Element*);

// The sum cell is the head of the result table of the kernel's precision.
template <typename Element>
void runMemoryCall(InstructionSet instructionSet, const Element* operands, Element* buffer,
                   Element* cell, WritePass<Element> writePass, ReadPass<Element> readPass) {
    RunState& s = runState;
    const MemoryCallFigures figures =
        memoryCallFigures(instructionSet, s.blockCount, s.repeatCount, s.ramPhase, s.ramOffset);
    s.callMegabytes = figures.callMegabytes;
    const int lanes = formOf(instructionSet).lanes;
    s.errorCount = 0;
    if (figures.writes) {
        s.ramOffset = figures.nextRamOffset;
        writePass(operands + figures.windowOffset, buffer, figures.writeCount, cell);
        checkSumCell(cell, lanes);
    }
    for (int lane = 0; lane < lanes; ++lane) cell[lane] = Element(0);
    readPass(buffer, figures.readCount, s.repeatCount, cell);
    checkSumCell(cell, lanes);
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
int memoryKernelNeon() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::Neon, s.floatOperands, s.workFloats, s.floatResults,
                         writePassNeon, readPassNeon);
    return 1;
}

int memoryKernelNeonDouble() {
    RunState& s = runState;
    runMemoryCall<double>(InstructionSet::NeonDouble, s.doubleOperands, s.workDoubles,
                          s.doubleResults, writePassNeonDouble, readPassNeonDouble);
    return 1;
}

int memoryKernelSve() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::Sve, s.floatOperands, s.workFloats, s.floatResults,
                         writePassSve, readPassSve);
    return 1;
}

int memoryKernelSveDouble() {
    RunState& s = runState;
    runMemoryCall<double>(InstructionSet::SveDouble, s.doubleOperands, s.workDoubles,
                          s.doubleResults, writePassSveDouble, readPassSveDouble);
    return 1;
}
#else
int memoryKernelSse() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::Sse, s.floatOperands, s.workFloats, s.floatResults,
                         writePassSse, readPassSse);
    return 1;
}

int memoryKernelSse2() {
    RunState& s = runState;
    runMemoryCall<double>(InstructionSet::Sse2, s.doubleOperands, s.workDoubles, s.doubleResults,
                          writePassSse2, readPassSse2);
    return 1;
}

int memoryKernel3dNow() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::ThreeDNow, s.floatOperands, s.workFloats, s.floatResults,
                         writePass3dNow, readPass3dNow);
    return 1;
}

int memoryKernelAvx() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::Avx, s.floatOperands, s.workFloats, s.floatResults,
                         writePassAvx, readPassAvx);
    return 1;
}

int memoryKernelAvxDouble() {
    RunState& s = runState;
    runMemoryCall<double>(InstructionSet::AvxDouble, s.doubleOperands, s.workDoubles,
                          s.doubleResults, writePassAvxDouble, readPassAvxDouble);
    return 1;
}

int memoryKernelAvx512() {
    RunState& s = runState;
    runMemoryCall<float>(InstructionSet::Avx512, s.floatOperands, s.workFloats, s.floatResults,
                         writePassAvx512, readPassAvx512);
    return 1;
}

int memoryKernelAvx512Double() {
    RunState& s = runState;
    runMemoryCall<double>(InstructionSet::Avx512Double, s.doubleOperands, s.workDoubles,
                          s.doubleResults, writePassAvx512Double, readPassAvx512Double);
    return 1;
}
#endif
