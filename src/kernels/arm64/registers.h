// Pieces of the ARM64 kernels' inline assembly. The accumulators live in
// vector registers 0-7 (v for Advanced SIMD, z for SVE), as on the eight x86
// registers. ARM64 arithmetic takes no memory operand: where the x86 forms
// read one, the vector is loaded into a scratch register of 16-31 (which the
// calling convention does not ask to preserve) just before the operation
// that uses it. Arithmetic is the unfused fmul, fadd and fsub only.
#pragma once

// clang-format off
// An operation that combines accumulator `target` with register `source`
// and writes the result back into the accumulator: the x86 two-operand
// dependency chain in the three-operand form. `reg` is "v" or "z", `shape`
// the lane arrangement ("4s", "2d"; "s", "d").
#define ARM_OPERATION(op, reg, shape, target, source)                          \
    op " " reg target "." shape ", " reg target "." shape ", " reg source "." shape "\n\t"

// Advanced SIMD: the 16-byte vector `index` at `base`.
#define NEON_LOAD(n, base, index) "ldr q" n ", [%[" base "], #16*(" index ")]\n\t"
#define NEON_STORE(n, base, index) "str q" n ", [%[" base "], #16*(" index ")]\n\t"
#define NEON_COPY(target, source) "mov v" target ".16b, v" source ".16b\n\t"

// SVE: the vector `index` (-8..7 vector lengths) at `base`, all lanes
// (p0 holds the all-true predicate). `size` is "w" or "d".
#define SVE_LOAD(size, shape, n, base, index)                                  \
    "ld1" size " {z" n "." shape "}, p0/z, [%[" base "], #" index ", mul vl]\n\t"
#define SVE_STORE(size, shape, n, base, index)                                 \
    "st1" size " {z" n "." shape "}, p0, [%[" base "], #" index ", mul vl]\n\t"
#define SVE_COPY(target, source) "mov z" target ".d, z" source ".d\n\t"
#define SVE_ALL_LANES(shape) "ptrue p0." shape "\n\t"

// The counter: decremented and tested after the body, as on x86.
#define COUNT_DOWN(counter, label) "subs %w[" counter "], %w[" counter "], #1\n\t" "b.ne " label "\n\t"

// The loop's own count of its iterations (loop_count.h): one add, in a
// register of its own, once per unrolled iteration.
#define COUNT_ITERATION "add %w[done], %w[done], #1\n\t"

#define ACCUMULATOR_CLOBBERS "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"
#define SCRATCH_CLOBBERS "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", \
    "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"
// clang-format on
