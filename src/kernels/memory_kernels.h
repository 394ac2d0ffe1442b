// The figures of one memory-kernel call, apart from the passes themselves,
// so that they can be checked for every size without allocating the buffer.
#pragma once

#include <cstdint>

#include "kernel_table.h"

struct MemoryCallFigures {
    bool writes;                 // this call fills the buffer before reading it
    std::int32_t writeCount;     // window copies stored by a write pass
    std::int32_t readCount;      // window pairs read by one repetition
    double callMegabytes;        // 10^6 bytes streamed through the buffer
    std::int32_t windowOffset;   // operand element where this call's window starts
    std::int32_t nextRamOffset;  // where the next write phase's window starts
};

// What a call of the memory kernel of `instructionSet` does with the given
// run state: the same figures the kernel itself runs on.
MemoryCallFigures memoryCallFigures(InstructionSet instructionSet, double blockCount,
                                    std::int32_t repeatCount, std::int32_t ramPhase,
                                    std::int32_t ramOffset);
