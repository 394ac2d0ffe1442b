// Why the model of the kernels' arithmetic is exact on every build. The x87
// builds compute it with the precision control set to the element's 24 or
// 53 bits but with the x87's wider exponent: that rounds as IEEE single or
// double only while no value is subnormal or beyond the element's range,
// and only when the rounding control is to nearest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/arithmetic_model.h"
#include "workload/operand_values.h"

namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Tables {
    float floats[kOperandEntries];
    double doubles[kOperandEntries];
    Tables() { computeOperands(floats, doubles); }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

#if !defined(__i386__) || defined(__SSE2_MATH__)
// Here scalar arithmetic is the element's own IEEE arithmetic.

template <typename Element>
struct Chain;
// The model's chain (x A) B + C + D with A = 0.6/x, B = 0.5x, C = -0.7x,
// D = 1.4x, and the factors of x that give the fused steps' constants (q:
// 3x, and 3x, 2.5x, 3.5x, 4x in CACHE scope; NEON's Q: -1.5x, -1.25x,
// -1.75x, -2x).
template <>
struct Chain<float> {
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
    static constexpr float kFusedFactors[] = {3.0f, 2.5f, 3.5f, 4.0f, -1.5f, -1.25f, -1.75f, -2.0f};
};
template <>
struct Chain<double> {
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
    static constexpr double kFusedFactors[] = {3.0, 2.5, 3.5, 4.0, -1.5, -1.25, -1.75, -2.0};
};

constexpr long kMostPasses = 1000000;

// Runs `pass` (accumulator -> accumulator, false on a value that is not a
// normal number) from x until the accumulator returns to a value it held
// before (Brent's cycle search): from there on every pass repeats one the
// search has run, so no number of passes gives another value. Returns the
// passes run, or -1 at the first value that is not normal, or 0 when no
// cycle closes within kMostPasses.
template <typename Element, typename Pass>
long passesUntilTheChainRepeats(Element x, Pass pass) {
    Element marked = x, accumulator = x;
    long sinceMark = 0, markDistance = 1;
    for (long passes = 1; passes <= kMostPasses; ++passes) {
        if (!pass(&accumulator)) return -1;
        if (sameBits(accumulator, marked)) return passes;
        if (++sinceMark == markDistance) {
            marked = accumulator;
            markDistance *= 2;
            sinceMark = 0;
        }
    }
    return 0;
}

template <typename Element>
bool normal(Element value) {
    return std::isnormal(value);
}

// What the model computes with the x87 unit stays a normal number of the
// element's range for every operand: every value of the unfused chain (CPU
// and CACHE scope), however many passes a call runs, and the fused steps'
// constants. (The fused steps themselves are integer code, exact for any
// value.)
template <typename Element>
void expectEveryChainValueNormal(const Element* operands) {
    using K = Chain<Element>;
    for (int j = 0; j < kOperandEntries; ++j) {
        const Element x = operands[j];
        const Element a = K::kA / x, b = K::kB * x, c = K::kC * x, d = K::kD * x;
        ASSERT_TRUE(normal(a) && normal(b) && normal(c) && normal(d)) << "operand " << j;
        for (Element factor : K::kFusedFactors)
            ASSERT_TRUE(normal(factor * x)) << "operand " << j << " times " << factor;
        const long passes = passesUntilTheChainRepeats(x, [&](Element* accumulator) {
            const Element scaled = *accumulator * a, halved = scaled * b, lowered = halved + c;
            *accumulator = lowered + d;
            return normal(scaled) && normal(halved) && normal(lowered) && normal(*accumulator);
        });
        ASSERT_GT(passes, 0) << "operand " << j << " (-1: a value left the normal range)";
    }
}

TEST(ModelExactness, EveryChainValueOfEveryOperandStaysNormal) {
    expectEveryChainValueNormal(tables().floats);
    expectEveryChainValueNormal(tables().doubles);
}

#else
// The x87 builds: the model sets the rounding control too. A caller that
// left it upward (or anything but to nearest) must not change one bit of
// the model's results.

void setX87Rounding(std::uint16_t rounding) {
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control & ~0x0C00) | rounding);
    asm volatile("fldcw %0" : : "m"(control) : "memory");
}
constexpr std::uint16_t kToNearest = 0x0000, kDown = 0x0400, kUpward = 0x0800, kTowardZero = 0x0C00;

// The model's results for the first window of entries, to nearest: each
// compare names the first entry that differs and its model value.
template <typename Element, typename Bits>
void resultsOfTheModel(const Element* operands, Element* results) {
    for (int i = 0; i < kOperandEntries; ++i) results[i] = 0;
    for (int entry = 0; entry <= 32; ++entry) {
        const ModelDifference difference = compareWithCacheModel(operands, results, 4, 128, 1);
        if (!difference.found) return;
        const Bits bits = static_cast<Bits>(difference.modelBits);
        std::memcpy(&results[difference.element], &bits, sizeof bits);
    }
    FAIL() << "the model's results never settled";
}

TEST(ModelExactness, ModelRoundsToNearestWhateverRoundingTheCallerLeft) {
    static float floatResults[kOperandEntries];
    static double doubleResults[kOperandEntries];
    resultsOfTheModel<float, std::uint32_t>(tables().floats, floatResults);
    resultsOfTheModel<double, std::uint64_t>(tables().doubles, doubleResults);
    for (std::uint16_t rounding : {kDown, kUpward, kTowardZero}) {
        setX87Rounding(rounding);
        const ModelDifference singles =
            compareWithCacheModel(tables().floats, floatResults, 4, 128, 1);
        const ModelDifference doubles =
            compareWithCacheModel(tables().doubles, doubleResults, 4, 128, 1);
        setX87Rounding(kToNearest);
        EXPECT_FALSE(singles.found)
            << "rounding control " << rounding << ", entry " << singles.element;
        EXPECT_FALSE(doubles.found)
            << "rounding control " << rounding << ", entry " << doubles.element;
    }
}
#endif

}  // namespace
