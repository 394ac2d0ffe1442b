// One row per test kind: what the start phase, the tick and the tests need
// to know about each kernel, taken from the same figures the kernel runs on.
// A kind's scope, precision, lanes and kernel come from its row, never from
// arithmetic on its number.
#pragma once

#include "../run/run_state.h"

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
    SveDouble
};
enum class Architecture { X86, Arm64 };
// The architecture this program is built for: its rows are the table's.
#if defined(__aarch64__)
constexpr Architecture kThisArchitecture = Architecture::Arm64;
#else
constexpr Architecture kThisArchitecture = Architecture::X86;
#endif
enum class Scope { Cpu, Cache, Ram };

using KernelEntry = int (*)();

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

constexpr Architecture architectureOf(InstructionSet instructionSet) {
    return instructionSet >= InstructionSet::Neon ? Architecture::Arm64 : Architecture::X86;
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
// Calls the kernel of runState.testKind.
void callSelectedKernel();

bool isCpuScope(TestKind kind);
bool isCacheScope(TestKind kind);
bool isRamScope(TestKind kind);

// The kernels: no parameters, everything through runState, always 1.
#if defined(__aarch64__)
int computeKernelNeon();
int computeKernelNeonDouble();
int computeKernelSve();
int computeKernelSveDouble();
int cacheKernelNeon();
int cacheKernelNeonDouble();
int cacheKernelSve();
int cacheKernelSveDouble();
int memoryKernelNeon();
int memoryKernelNeonDouble();
int memoryKernelSve();
int memoryKernelSveDouble();
#else
int computeKernelSse();
int computeKernelSse2();
int computeKernel3dNow();
int computeKernelAvx();
int computeKernelAvxDouble();
int computeKernelAvx512();
int computeKernelAvx512Double();
int cacheKernelSse();
int cacheKernelSse2();
int cacheKernel3dNow();
int cacheKernelAvx();
int cacheKernelAvxDouble();
int cacheKernelAvx512();
int cacheKernelAvx512Double();
int memoryKernelSse();
int memoryKernelSse2();
int memoryKernel3dNow();
int memoryKernelAvx();
int memoryKernelAvxDouble();
int memoryKernelAvx512();
int memoryKernelAvx512Double();
#endif
