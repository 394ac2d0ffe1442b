#include "kernel_table.h"

namespace {

const KernelRow kKernelRows[] = {
    {0, InstructionSet::Sse, "SSE", false, 4, Scope::Cpu, computeKernelSse},
    {1, InstructionSet::Sse2, "SSE2", true, 2, Scope::Cpu, computeKernelSse2},
    {2, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Cpu, computeKernel3dNow},
    {3, InstructionSet::Sse, "SSE", false, 4, Scope::Cache, nullptr},
    {4, InstructionSet::Sse2, "SSE2", true, 2, Scope::Cache, nullptr},
    {5, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Cache, nullptr},
    {6, InstructionSet::Sse, "SSE", false, 4, Scope::Ram, nullptr},
    {7, InstructionSet::Sse2, "SSE2", true, 2, Scope::Ram, nullptr},
    {8, InstructionSet::ThreeDNow, "3DNow!", false, 2, Scope::Ram, nullptr},
};

}  // namespace

const KernelRow* kernelRow(TestKind kind) {
    if (kind < 0 || kind > kLastTestKind) return nullptr;
    return &kKernelRows[kind];
}

void callSelectedKernel() { kernelRow(runState.testKind)->entry(); }
