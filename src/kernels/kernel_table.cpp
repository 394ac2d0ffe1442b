#include "kernel_table.h"

namespace {

const KernelRow kKernelRows[] = {
    {0, InstructionSet::Sse, "SSE", false, 4, Scope::Cpu, computeKernelSse},
    {1, InstructionSet::Sse2, "SSE2", true, 2, Scope::Cpu, computeKernelSse2},
    {2, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Cpu, computeKernel3dNow},
    {3, InstructionSet::Sse, "SSE", false, 4, Scope::Cache, cacheKernelSse},
    {4, InstructionSet::Sse2, "SSE2", true, 2, Scope::Cache, cacheKernelSse2},
    {5, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Cache, cacheKernel3dNow},
    {6, InstructionSet::Sse, "SSE", false, 4, Scope::Ram, memoryKernelSse},
    {7, InstructionSet::Sse2, "SSE2", true, 2, Scope::Ram, memoryKernelSse2},
    {8, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Ram, memoryKernel3dNow},
};

}  // namespace

const KernelRow* kernelRow(TestKind kind) {
    if (kind < 0 || kind > kLastTestKind) return nullptr;
    return &kKernelRows[kind];
}

void callSelectedKernel() {
    kernelRow(runState.testKind)->entry();
}
