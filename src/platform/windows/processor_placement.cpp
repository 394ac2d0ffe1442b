// Which processors this process may run on, and the order workers take
// them in: one on each core first, cores in ascending order of their first
// logical processor, an SMT sibling only once every core has one. The
// process affinity mask says which (one processor group: at most 64, 32 in
// the x86 program); GetLogicalProcessorInformation says which share a
// core. Both are looked up by name: Windows 95 to 98 and NT 4.0 lack the
// second, and where the first is missing too the system has one processor
// and pins nothing.
#include <windows.h>

#include "../platform.h"
#include "kernel_function.h"

namespace platform {
namespace {

constexpr int kMaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);

using GetProcessAffinityMaskFunction = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
using GetLogicalProcessorInformationFunction = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION,
                                                             PDWORD);

int lowestBit(DWORD_PTR mask) {
    for (int bit = 0; bit < kMaskBits; ++bit)
        if (mask & (static_cast<DWORD_PTR>(1) << bit)) return bit;
    return -1;
}

// For each processor, the first logical processor of its core; the
// processor itself where the system does not say.
void findCores(int* coreOf) {
    for (int bit = 0; bit < kMaskBits; ++bit) coreOf[bit] = bit;
    auto getInformation =
        kernelFunction<GetLogicalProcessorInformationFunction>("GetLogicalProcessorInformation");
    if (!getInformation) return;
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION entries[256];
    DWORD bytes = sizeof entries;
    if (!getInformation(entries, &bytes)) return;
    const DWORD count = bytes / sizeof entries[0];
    for (DWORD i = 0; i < count; ++i) {
        if (entries[i].Relationship != RelationProcessorCore) continue;
        const DWORD_PTR mask = entries[i].ProcessorMask;
        const int first = lowestBit(mask);
        for (int bit = 0; bit < kMaskBits; ++bit)
            if (mask & (static_cast<DWORD_PTR>(1) << bit)) coreOf[bit] = first;
    }
}

}  // namespace

ProcessorPlacement availableProcessors() {
    ProcessorPlacement placement;
    placement.count = 1;
    auto getAffinity = kernelFunction<GetProcessAffinityMaskFunction>("GetProcessAffinityMask");
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!getAffinity || !getAffinity(GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0) {
        placement.pinned = false;
        return placement;
    }
    int coreOf[kMaskBits];
    findCores(coreOf);
    // Round r takes the r-th processor of each core, cores in ascending
    // order of their first logical processor.
    DWORD_PTR left = processMask;
    placement.count = 0;
    while (left != 0) {
        int lastCore = -1;
        for (;;) {
            int next = -1;
            for (int bit = 0; bit < kMaskBits; ++bit) {
                if (!(left & (static_cast<DWORD_PTR>(1) << bit)) || coreOf[bit] <= lastCore)
                    continue;
                if (next < 0 || coreOf[bit] < coreOf[next]) next = bit;
            }
            if (next < 0) break;
            left &= ~(static_cast<DWORD_PTR>(1) << next);
            lastCore = coreOf[next];
            placement.order[placement.count++] = next;
        }
    }
    return placement;
}

// A job object's CPU rate limit is the Windows form of a quota; the
// program does not look for one.
void describeProcessorQuota(char* buffer, std::size_t) {
    buffer[0] = '\0';
}

}  // namespace platform
