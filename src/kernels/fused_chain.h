// The chain of the peak forms (AVXFMA, AVX512FMA, SVEFMA and their double
// forms): every step is one fused multiply-add, acc <- acc x R + q, rounded
// once. NEON's fused multiply-add (FMLA) only adds a product into the
// accumulator; its step is two of them, below (NeonFusedChain).
//
// R is -0.999 and q is a constant of the lane's own operand x: 3x in the
// CPU scope; in the CACHE scope the chunk's four quarters 3x, 2.5x, 3.5x
// and 4x in turn. Without rounding the chain swings between about x and 2x
// (CPU) or 0.5x and 3x (CACHE) and settles by 0.1 % a step, so within a
// call's steps every lane still moves at each step: a step left out, a lane
// skipped or a product rounded before the add changes the results. Since
// |R| < 1, the rounding errors stay below (3 x 2^-24 x 4x) / 0.001, a few
// ten-thousandths of x: every value stays a normal number within 0.49x to
// 3.01x, for any number of steps.
#pragma once

template <typename Element>
struct FusedChain;
template <>
struct FusedChain<float> {
    static constexpr float kMultiplier = -0.999f;
    static constexpr float kComputeFactor = 3.0f;
    static constexpr float kQuarters[4] = {3.0f, 2.5f, 3.5f, 4.0f};
};
template <>
struct FusedChain<double> {
    static constexpr double kMultiplier = -0.999;
    static constexpr double kComputeFactor = 3.0;
    static constexpr double kQuarters[4] = {3.0, 2.5, 3.5, 4.0};
};

// The NEON step: acc <- acc + acc x M, then acc <- acc + Q x M, each one
// FMLA rounded once, with M = -1.999 and Q built from the lane's operand x:
// -1.5x in the CPU scope; in the CACHE scope the chunk's quarters -1.5x,
// -1.25x, -1.75x and -2x in turn. The first FMLA multiplies the accumulator
// by 1 + M, about -0.999, the second adds about 3x (2.5x, 3.5x, 4x): the
// step is the chain above, acc x R + q, with the product and the addend
// each rounded once. |1 + M| < 1 keeps it bounded as above; every value
// stays a normal number between 0.49x and 3.01x in size, of either sign.
template <typename Element>
struct NeonFusedChain;
template <>
struct NeonFusedChain<float> {
    static constexpr float kMultiplier = -1.999f;
    static constexpr float kComputeFactor = -1.5f;
    static constexpr float kQuarters[4] = {-1.5f, -1.25f, -1.75f, -2.0f};
};
template <>
struct NeonFusedChain<double> {
    static constexpr double kMultiplier = -1.999;
    static constexpr double kComputeFactor = -1.5;
    static constexpr double kQuarters[4] = {-1.5, -1.25, -1.75, -2.0};
};

// One pass of the compute loop is 24 vector fused multiply-adds, spread
// over as many independent accumulators as the registers hold beside R and
// q: 12 on the sixteen ymm registers of x86-64, 24 on its 32 zmm
// registers, 6 on the eight registers of the x86 program. Each accumulator
// therefore takes 24 / accumulators steps a pass.
constexpr int kFusedOperationsPerPass = 24;
// On ARM64, 24 of the 32 NEON or SVE registers hold accumulators, 2 the
// constants: one step each a pass (two FMLAs in NEON's step).
#if defined(__aarch64__)
constexpr int kFusedAccumulatorsArm64 = 24;
#elif defined(__x86_64__)
constexpr int kFusedAccumulatorsAvx = 12;
constexpr int kFusedAccumulatorsAvx512 = 24;
#else
constexpr int kFusedAccumulatorsAvx = 6;
constexpr int kFusedAccumulatorsAvx512 = 6;
#endif
