// One row per test kind: what the start phase, the tick and the tests need
// to know about each kernel, taken from the same figures the kernel runs on.
// A kind's scope, precision, lanes and kernel come from its row, never from
// arithmetic on its number.
#pragma once

#include "../state/run_state.h"

enum class InstructionSet {
    Sse,
    Sse2,
    ThreeDNow,
    Avx,
    AvxDouble,
    Avx512,
    Avx512Double,
    Neon,
    NeonDouble,
    Sve,
    SveDouble,
    // The peak forms: fused multiply-add chains that fill every pipe.
    AvxFma,
    AvxFmaDouble,
    Avx512Fma,
    Avx512FmaDouble,
    NeonFma,
    NeonFmaDouble,
    SveFma,
    SveFmaDouble,
    // The latency scope's pointer chase: plain integer loads, which every
    // processor of either architecture runs.
    Chase
};
enum class Architecture { X86, Arm64 };
// The architecture this program is built for: its rows are the table's.
#if defined(__aarch64__)
constexpr Architecture kThisArchitecture = Architecture::Arm64;
#else
constexpr Architecture kThisArchitecture = Architecture::X86;
#endif
enum class Scope { Cpu, Cache, Ram, Latency };

using KernelEntry = int (*)(WorkerState& worker);

struct KernelRow {
    TestKind kind;
    InstructionSet instructionSet;
    const char* instructionSetName;  // the keyword that names it
    const char* modeName;            // the report's Mode= value
    bool usesDoubles;
    int lanes;  // kVectorLengthLanes: as many as the processor's vector length holds
    Scope scope;
    KernelEntry entry;
};

// Named set by set, so that a set appended to the enumeration is never
// taken for the other architecture's.
constexpr Architecture architectureOf(InstructionSet instructionSet) {
    switch (instructionSet) {
        case InstructionSet::Neon:
        case InstructionSet::NeonDouble:
        case InstructionSet::Sve:
        case InstructionSet::SveDouble:
        case InstructionSet::NeonFma:
        case InstructionSet::NeonFmaDouble:
        case InstructionSet::SveFma:
        case InstructionSet::SveFmaDouble:
            return Architecture::Arm64;
        case InstructionSet::Chase:
            return kThisArchitecture;
        default:
            return Architecture::X86;
    }
}

// The lanes of a row whose width is the processor's vector length (SVE).
constexpr int kVectorLengthLanes = 0;

// The row of a kind, or null for a kind this build does not hold.
const KernelRow* kernelRow(TestKind kind);
// The lanes of the row's vectors: fixed, or taken from the vector length
// that the probe found (runState.sveVectorBytes) at run time.
int rowLanes(const KernelRow& row);
// The row of an instruction set in a scope.
const KernelRow& kernelRowFor(InstructionSet instructionSet, Scope scope);
// Whether this build holds that row (the peak forms have no RAM row).
bool hasRow(InstructionSet instructionSet, Scope scope);
// The fused multiply-add forms, whose reports add the clock (MHZ=) and the
// operations per cycle (FPC=), and whose operations count two per lane.
bool isPeakForm(InstructionSet instructionSet);
// The steps each lane of a peak form's CPU-scope call takes (the model
// runs as many): its passes times the steps of an accumulator per pass.
std::int32_t fusedChainSteps(InstructionSet instructionSet, std::int32_t repeatCount);
// The fused multiply-adds of one step: NEON's two FMLAs, one elsewhere.
int fusedMultiplyAddsPerStep(InstructionSet instructionSet);
// Calls the kernel of runState.testKind on the worker's tables and buffer.
void callKernelFor(WorkerState& worker);

// Test seam: the kernel of `kind` replaced by a stand-in (a kernel with a
// planted fault, say) until restoreKernels. The program never calls these.
void useStandInKernel(TestKind kind, KernelEntry standIn);
void restoreKernels();

bool isCpuScope(TestKind kind);
bool isCacheScope(TestKind kind);
bool isRamScope(TestKind kind);
bool isLatencyScope(TestKind kind);

// The latency scope's kernel: the pointer chase of the first worker, or,
// in a worker that loads the memory beside it, the RAM kernel of
// runState.latencyReaderKind (kernels/latency_kernel.h).
int latencyKernel(WorkerState& worker);

// The kernels: everything of their own through the worker's record, the
// shared operand tables and sizes from runState; always 1.
#if defined(__aarch64__)
int computeKernelNeon(WorkerState& worker);
int computeKernelNeonDouble(WorkerState& worker);
int computeKernelSve(WorkerState& worker);
int computeKernelSveDouble(WorkerState& worker);
int cacheKernelNeon(WorkerState& worker);
int cacheKernelNeonDouble(WorkerState& worker);
int cacheKernelSve(WorkerState& worker);
int cacheKernelSveDouble(WorkerState& worker);
int memoryKernelNeon(WorkerState& worker);
int memoryKernelNeonDouble(WorkerState& worker);
int memoryKernelSve(WorkerState& worker);
int memoryKernelSveDouble(WorkerState& worker);
int computeKernelNeonFma(WorkerState& worker);
int computeKernelNeonFmaDouble(WorkerState& worker);
int computeKernelSveFma(WorkerState& worker);
int computeKernelSveFmaDouble(WorkerState& worker);
int cacheKernelNeonFma(WorkerState& worker);
int cacheKernelNeonFmaDouble(WorkerState& worker);
int cacheKernelSveFma(WorkerState& worker);
int cacheKernelSveFmaDouble(WorkerState& worker);
#else
int computeKernelSse(WorkerState& worker);
int computeKernelSse2(WorkerState& worker);
int computeKernel3dNow(WorkerState& worker);
int computeKernelAvx(WorkerState& worker);
int computeKernelAvxDouble(WorkerState& worker);
int computeKernelAvx512(WorkerState& worker);
int computeKernelAvx512Double(WorkerState& worker);
int computeKernelAvxFma(WorkerState& worker);
int computeKernelAvxFmaDouble(WorkerState& worker);
int computeKernelAvx512Fma(WorkerState& worker);
int computeKernelAvx512FmaDouble(WorkerState& worker);
int cacheKernelSse(WorkerState& worker);
int cacheKernelSse2(WorkerState& worker);
int cacheKernel3dNow(WorkerState& worker);
int cacheKernelAvx(WorkerState& worker);
int cacheKernelAvxDouble(WorkerState& worker);
int cacheKernelAvx512(WorkerState& worker);
int cacheKernelAvx512Double(WorkerState& worker);
int cacheKernelAvxFma(WorkerState& worker);
int cacheKernelAvxFmaDouble(WorkerState& worker);
int cacheKernelAvx512Fma(WorkerState& worker);
int cacheKernelAvx512FmaDouble(WorkerState& worker);
int memoryKernelSse(WorkerState& worker);
int memoryKernelSse2(WorkerState& worker);
int memoryKernel3dNow(WorkerState& worker);
int memoryKernelAvx(WorkerState& worker);
int memoryKernelAvxDouble(WorkerState& worker);
int memoryKernelAvx512(WorkerState& worker);
int memoryKernelAvx512Double(WorkerState& worker);
#endif
