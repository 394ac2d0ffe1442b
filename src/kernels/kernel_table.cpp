#include "kernel_table.h"

namespace {

using IS = InstructionSet;

// clang-format off
const KernelRow kKernelRows[] = {
    {0,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Cpu,   computeKernelSse},
    {1,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Cpu,   computeKernelSse2},
    {2,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Cpu,   computeKernel3dNow},
    {3,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Cache, cacheKernelSse},
    {4,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Cache, cacheKernelSse2},
    {5,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Cache, cacheKernel3dNow},
    {6,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Ram,   memoryKernelSse},
    {7,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Ram,   memoryKernelSse2},
    {8,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Ram,   memoryKernel3dNow},
    {9,  IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Cpu,   computeKernelAvx},
    {10, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Cpu,   computeKernelAvxDouble},
    {11, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Cpu,   computeKernelAvx512},
    {12, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Cpu,   computeKernelAvx512Double},
    {13, IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Cache, cacheKernelAvx},
    {14, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Cache, cacheKernelAvxDouble},
    {15, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Cache, cacheKernelAvx512},
    {16, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Cache, cacheKernelAvx512Double},
    {17, IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Ram,   memoryKernelAvx},
    {18, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Ram,   memoryKernelAvxDouble},
    {19, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Ram,   memoryKernelAvx512},
    {20, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Ram,   memoryKernelAvx512Double},
};
// clang-format on

static_assert(sizeof kKernelRows / sizeof kKernelRows[0] == kLastTestKind + 1,
              "one row for every test kind");

// The entries that run: the table's own unless a test put a stand-in there.
KernelEntry standIns[kLastTestKind + 1] = {};

bool inScope(TestKind kind, Scope scope) {
    const KernelRow* row = kernelRow(kind);
    return row && row->scope == scope;
}

}  // namespace

const KernelRow* kernelRow(TestKind kind) {
    if (kind < 0 || kind > kLastTestKind) return nullptr;
    return &kKernelRows[kind];
}

const KernelRow& kernelRowFor(InstructionSet instructionSet, Scope scope) {
    for (const KernelRow& row : kKernelRows)
        if (row.instructionSet == instructionSet && row.scope == scope) return row;
    return kKernelRows[0];  // unreachable: every set has a row in every scope
}

void callSelectedKernel() {
    const KernelEntry standIn = standIns[runState.testKind];
    if (standIn)
        standIn();
    else
        kernelRow(runState.testKind)->entry();
}

void useStandInKernel(TestKind kind, KernelEntry standIn) {
    standIns[kind] = standIn;
}

void restoreKernels() {
    for (KernelEntry& standIn : standIns) standIn = nullptr;
}

bool isCpuScope(TestKind kind) {
    return inScope(kind, Scope::Cpu);
}

bool isCacheScope(TestKind kind) {
    return inScope(kind, Scope::Cache);
}

bool isRamScope(TestKind kind) {
    return inScope(kind, Scope::Ram);
}
