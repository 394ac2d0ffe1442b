// The x87 unit in its power-on state (64-bit precision), as the toolchain's
// start-up code leaves it and as on 32-bit Linux. Every thread of the x86
// program starts from it: Windows gives a new thread 53-bit precision, so a
// worker would otherwise compute its scalar arithmetic (counts, sums of the
// model) otherwise than the main thread.
#pragma once

inline void resetX87Unit() {
#if defined(__i386__)
    asm volatile("fninit");
#endif
}
