// One row per test kind: what the start phase, the tick and the tests need
// to know about each kernel, taken from the same figures the kernel runs on.
// A kind's scope, precision, lanes and kernel come from its row, never from
// arithmetic on its number.
#pragma once

#include "../state/run_state.h"

enum class InstructionSet { Sse, Sse2, ThreeDNow, Avx, AvxDouble, Avx512, Avx512Double };
enum class Scope { Cpu, Cache, Ram };

using KernelEntry = int (*)(WorkerState& worker);

struct KernelRow {
    TestKind kind;
    InstructionSet instructionSet;
    const char* instructionSetName;  // the keyword that names it
    const char* modeName;            // the report's Mode= value
    bool usesDoubles;
    int lanes;
    Scope scope;
    KernelEntry entry;
};

// The row of a kind, or null for a value outside 0..kLastTestKind.
const KernelRow* kernelRow(TestKind kind);
// The row of an instruction set in a scope.
const KernelRow& kernelRowFor(InstructionSet instructionSet, Scope scope);
// Calls the kernel of runState.testKind on the worker's tables and buffer.
void callKernelFor(WorkerState& worker);

bool isCpuScope(TestKind kind);
bool isCacheScope(TestKind kind);
bool isRamScope(TestKind kind);

// The kernels: everything of their own through the worker's record, the
// shared operand tables and sizes from runState; always 1.
int computeKernelSse(WorkerState& worker);
int computeKernelSse2(WorkerState& worker);
int computeKernel3dNow(WorkerState& worker);
int computeKernelAvx(WorkerState& worker);
int computeKernelAvxDouble(WorkerState& worker);
int computeKernelAvx512(WorkerState& worker);
int computeKernelAvx512Double(WorkerState& worker);
int cacheKernelSse(WorkerState& worker);
int cacheKernelSse2(WorkerState& worker);
int cacheKernel3dNow(WorkerState& worker);
int cacheKernelAvx(WorkerState& worker);
int cacheKernelAvxDouble(WorkerState& worker);
int cacheKernelAvx512(WorkerState& worker);
int cacheKernelAvx512Double(WorkerState& worker);
int memoryKernelSse(WorkerState& worker);
int memoryKernelSse2(WorkerState& worker);
int memoryKernel3dNow(WorkerState& worker);
int memoryKernelAvx(WorkerState& worker);
int memoryKernelAvxDouble(WorkerState& worker);
int memoryKernelAvx512(WorkerState& worker);
int memoryKernelAvx512Double(WorkerState& worker);
