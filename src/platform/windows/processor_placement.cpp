// Which processors this process may run on and how they share cores. The
// x64 program asks GetLogicalProcessorInformationEx for the cores of every
// processor group, with each core's EfficiencyClass (larger is faster); a
// processor is numbered 64 x group + bit. Where that is missing (before
// Windows 7, and always in the x86 program, which keeps its 32), the
// process affinity mask of its one group and GetLogicalProcessorInformation
// say the same for that group. Every function is looked up by name:
// Windows 95 to 98 and NT 4.0 lack the second, and where the first is
// missing too the system has one processor and pins nothing. The order
// workers take the processors in is computed from this description by the
// code every system shares (placement_order.cpp).
#include <windows.h>

#include "../platform.h"
#include "../system.h"
#include "kernel_function.h"

namespace platform {
namespace {

constexpr int kMaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);

using GetProcessAffinityMaskFunction = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
using GetLogicalProcessorInformationFunction = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION,
                                                             PDWORD);

// Per processor number: its core (-1: not available) and its capacity.
struct Cores {
    int coreOf[kMostProcessors];
    int capacityOf[kMostProcessors];
};

void markAllUnavailable(Cores* cores) {
    for (int n = 0; n < kMostProcessors; ++n) {
        cores->coreOf[n] = -1;
        cores->capacityOf[n] = 0;
    }
}

// What the system answers into a buffer of the size it asks for (HeapFree
// it), its length in `bytes`; null when it answers nothing.
template <typename Ask>
void* askForSizedAnswer(Ask ask, DWORD* bytes) {
    *bytes = 0;
    if (ask(nullptr, bytes) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || *bytes == 0)
        return nullptr;
    void* buffer = HeapAlloc(GetProcessHeap(), 0, *bytes);
    if (buffer && ask(buffer, bytes)) return buffer;
    if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
    return nullptr;
}

ProcessorTopology topologyOf(const Cores& cores) {
    ProcessorTopology topology;
    for (int n = 0; n < kMostProcessors; ++n) {
        if (cores.coreOf[n] < 0) continue;
        Processor& processor = topology.processors[topology.count++];
        processor.number = n;
        processor.core = cores.coreOf[n];
        processor.capacity = cores.capacityOf[n];
    }
    return topology;
}

#if defined(_WIN64)
using GetLogicalProcessorInformationExFunction =
    BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);

// Every core of every group; false where the system cannot say.
bool findCoresOfEveryGroup(Cores* cores) {
    auto getInformation = kernelFunction<GetLogicalProcessorInformationExFunction>(
        "GetLogicalProcessorInformationEx");
    if (!getInformation) return false;
    DWORD length = 0;
    void* answer = askForSizedAnswer(
        [&](void* buffer, PDWORD bytes) {
            return getInformation(RelationProcessorCore,
                                  static_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer),
                                  bytes);
        },
        &length);
    if (!answer) return false;
    markAllUnavailable(cores);
    const char* at = static_cast<const char*>(answer);
    const char* end = at + length;
    int core = 0;
    while (at + sizeof(DWORD) * 2 <= end) {
        const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(at);
        if (entry->Size == 0) break;
        if (entry->Relationship == RelationProcessorCore) {
            // EfficiencyClass: the first byte after Flags (Windows 10 on).
            const int capacity = entry->Processor.Reserved[0];
            for (WORD g = 0; g < entry->Processor.GroupCount; ++g) {
                const GROUP_AFFINITY& mask = entry->Processor.GroupMask[g];
                for (int bit = 0; bit < kMaskBits; ++bit) {
                    const int number = mask.Group * kMaskBits + bit;
                    if (!(mask.Mask & (static_cast<KAFFINITY>(1) << bit))) continue;
                    if (number >= kMostProcessors) continue;
                    cores->coreOf[number] = core;
                    cores->capacityOf[number] = capacity;
                }
            }
            ++core;
        }
        at += entry->Size;
    }
    HeapFree(GetProcessHeap(), 0, answer);
    return core > 0;
}
#endif

// One group: the cores of the process affinity mask's processors.
bool findCoresOfOneGroup(Cores* cores) {
    auto getAffinity = kernelFunction<GetProcessAffinityMaskFunction>("GetProcessAffinityMask");
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!getAffinity || !getAffinity(GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0)
        return false;
    markAllUnavailable(cores);
    for (int bit = 0; bit < kMaskBits; ++bit)
        if (processMask & (static_cast<DWORD_PTR>(1) << bit)) cores->coreOf[bit] = bit;
    auto getInformation =
        kernelFunction<GetLogicalProcessorInformationFunction>("GetLogicalProcessorInformation");
    if (!getInformation) return true;
    DWORD length = 0;
    void* answer = askForSizedAnswer(
        [&](void* buffer, PDWORD bytes) {
            return getInformation(static_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION>(buffer),
                                  bytes);
        },
        &length);
    if (!answer) return true;
    const auto* entries = static_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(answer);
    const DWORD count = length / sizeof entries[0];
    for (DWORD i = 0; i < count; ++i) {
        if (entries[i].Relationship != RelationProcessorCore) continue;
        const DWORD_PTR mask = entries[i].ProcessorMask;
        int first = -1;
        for (int bit = 0; bit < kMaskBits; ++bit) {
            if (!(mask & (static_cast<DWORD_PTR>(1) << bit))) continue;
            if (first < 0) first = bit;
            if (cores->coreOf[bit] >= 0) cores->coreOf[bit] = first;
        }
    }
    HeapFree(GetProcessHeap(), 0, answer);
    return true;
}

#if defined(_WIN64)
// Whether the system has more than one processor group.
bool hasSeveralGroups() {
    using GetActiveProcessorGroupCountFunction = WORD(WINAPI*)();
    auto groups =
        kernelFunction<GetActiveProcessorGroupCountFunction>("GetActiveProcessorGroupCount");
    return groups && groups() > 1;
}
#endif

}  // namespace

namespace system {

ProcessorTopology processorTopology() {
    static Cores cores;
    bool found = false;
#if defined(_WIN64)
    // With one group the affinity mask narrows it; with several every
    // group is this process's to place threads in.
    if (hasSeveralGroups()) found = findCoresOfEveryGroup(&cores);
    if (!found && findCoresOfOneGroup(&cores)) {
        Cores everyGroup;
        if (findCoresOfEveryGroup(&everyGroup))
            for (int n = 0; n < kMostProcessors; ++n)
                if (cores.coreOf[n] >= 0) {
                    // Core records count from 0; a processor the answer
                    // left out is a core of its own beyond them.
                    cores.coreOf[n] =
                        everyGroup.coreOf[n] >= 0 ? everyGroup.coreOf[n] : kMostProcessors + n;
                    cores.capacityOf[n] = everyGroup.capacityOf[n];
                }
        found = true;
    }
#else
    found = findCoresOfOneGroup(&cores);
#endif
    if (!found) {
        ProcessorTopology unpinned;
        unpinned.count = 1;
        unpinned.pinned = false;
        return unpinned;
    }
    return topologyOf(cores);
}

}  // namespace system

// A job object's CPU rate limit is the Windows form of a quota; the
// program does not look for one.
void describeProcessorQuota(char* buffer, std::size_t) {
    buffer[0] = '\0';
}

}  // namespace platform
