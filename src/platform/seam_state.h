// What the test seam has replaced; read by the platform implementations only.
#pragma once

#include <cstdint>

#include "test_seam.h"

namespace platform::seam {

struct SeamState {
    std::int64_t (*readCounter)() = nullptr;
    std::int64_t counterFrequency = 0;
    std::int16_t (*readEscapeKeyState)() = nullptr;
    bool processorReplaced = false;
    ProcessorFacts processor;
    int allocationsUntilFailure = 0;  // 0: never fail
};

extern SeamState state;

// True when the seam says this allocation fails.
bool takeAllocationFailure();

}  // namespace platform::seam
