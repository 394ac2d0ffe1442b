// One row per test kind: what the start phase, the tick and the tests need
// to know about each kernel, taken from the same figures the kernel runs on.
#pragma once

#include "../run/run_state.h"

enum class InstructionSet { Sse, Sse2, ThreeDNow };
enum class Scope { Cpu, Cache, Ram };

using KernelEntry = int (*)();

struct KernelRow {
    TestKind kind;
    InstructionSet instructionSet;
    const char* instructionSetName;
    bool usesDoubles;
    int lanes;
    Scope scope;
    KernelEntry entry;  // null where this build has no such kernel
};

// The row of a kind, or null for a value outside 0..8.
const KernelRow* kernelRow(TestKind kind);
// Calls the kernel of runState.testKind.
void callSelectedKernel();

// The kernels: no parameters, everything through runState, always 1.
int computeKernelSse();
int computeKernelSse2();
int computeKernel3dNow();
int cacheKernelSse();
int cacheKernelSse2();
int cacheKernel3dNow();
int memoryKernelSse();
int memoryKernelSse2();
int memoryKernel3dNow();
