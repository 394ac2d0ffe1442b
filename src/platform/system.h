// What each system provides beneath the platform face, for the services
// the test seam can replace. The face itself (seam.cpp) asks the seam first
// and the system otherwise, so no system's code knows about the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace platform::system {

std::int64_t readCounter();
std::int64_t counterFrequency();
std::int16_t readEscapeKeyState();
bool faultsAsIllegalInstruction(TestInstruction instruction);
void* allocateAligned(std::size_t bytes);
SavedPriority raisePriority();
void restorePriority(const SavedPriority& saved);
SavedPriority raiseProcessPriority();
void restoreProcessPriority(const SavedPriority& saved);
SavedPriority raiseThreadPriority();
void restoreThreadPriority(const SavedPriority& saved);
ProcessorTopology processorTopology();
#if defined(__aarch64__)
bool reportsAdvancedSimd();
bool reportsSve();
std::uint32_t sveVectorBytes();
std::uint32_t setSveVectorBytes(std::uint32_t bytes);
#endif

}  // namespace platform::system
