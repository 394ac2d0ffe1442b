#pragma once

#include <cstddef>

#include "../kernels/kernel_table.h"

// Finds which of this architecture's units the processor reports and
// whether the system saves and executes them (x86: SSE, SSE2, 3DNow!, AVX
// and AVX-512F; ARM64: Advanced SIMD and SVE with its vector length); fills
// the capability fields.
void probeProcessor();

// Why this processor cannot run any form at all, or null when it reports
// at least one unit. Needs probeProcessor first.
const char* processorRefusal();

// Why this processor and system cannot run the instruction set, from the
// capability fields ("the processor does not report AVX"), or null when
// they can. A set that builds on another (SSE2 on SSE, the AVX-512 forms on
// AVX) gives the reason of that other first.
const char* instructionSetRefusal(InstructionSet instructionSet);

// The same for the AVX2 keyword, which names the AVX form on a processor
// that also reports AVX2 (leaf 7): AVX's reason first, then that one.
const char* avx2Refusal();

// Whether the calling thread (a worker) runs the chosen form as the probe
// counted with it (ARM64: SVE at the probe's vector length); false, with
// the reason, where it does not.
bool threadRunsFormAsProbed(char* reason, std::size_t size);

// One line per form for the usage: its keyword and whether this processor
// and system run it, or why not. Needs probeProcessor first.
void describeFormsOnThisMachine(char* text, std::size_t bytes);
