// The vector width of a form the bare loops run, by the program's keyword in
// lower case. SVE's comes from the program's own probe, which also sets this
// thread to the longest length the processor and system allow, as the
// program runs it. 0 for a form this build does not hold.
#pragma once

#include <cstring>

#if defined(__aarch64__)
#include "run/processor_probe.h"
#include "state/run_state.h"
#endif

inline int vectorBytesOf(const char* form) {
#if defined(__aarch64__)
    if (!std::strcmp(form, "neon") || !std::strcmp(form, "neond")) return 16;
    if (!std::strcmp(form, "sve") || !std::strcmp(form, "sved")) {
        probeProcessor();
        return static_cast<int>(runState.sveVectorBytes);
    }
#else
    if (!std::strcmp(form, "sse") || !std::strcmp(form, "sse2")) return 16;
    if (!std::strcmp(form, "avx") || !std::strcmp(form, "avxd")) return 32;
    if (!std::strcmp(form, "avx512") || !std::strcmp(form, "avx512d")) return 64;
#endif
    return 0;
}

// The double-precision forms end in "d" or "2" (sse2).
inline bool isDoubleForm(const char* form) {
    const std::size_t length = std::strlen(form);
    return length > 0 && (form[length - 1] == 'd' || form[length - 1] == '2');
}

// The largest vector a form may have: SVE's 2048 bits.
constexpr int kLongestVectorBytes = 256;
