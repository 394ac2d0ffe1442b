#include "operand_values.h"

#include "../platform/x87_rounding.h"
#include "power_of_two.h"

namespace {

std::uint32_t generatorState = 0;

// An operand is r / 16384, a factor below 2, times 2^(n / 8192), an
// exponent spread evenly over the range (n / 8192 = draw / 32768 x span -
// bias, exact). The division comes first: r times the largest double power
// alone would overflow. The power is the nearest double, the product
// rounded once to double.
double scaledPower(std::int32_t factorDraw, std::int32_t exponentDraw, std::int32_t spanEighths,
                   std::int32_t bias) {
    const std::int32_t n = exponentDraw * spanEighths - bias * 8192;
    return multiplyRoundedOnce(factorDraw / 16384.0, powerOfTwo(n));
}

}  // namespace

void seedRandom(std::uint32_t seed) {
    generatorState = seed;
}

std::int32_t nextRandom() {
    return nextRandom(&generatorState);
}

std::int32_t nextRandom(std::uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    return static_cast<std::int32_t>((*state >> 16) & 0x7FFFu);
}

// Single precision: exponents draw / 32768 x 240 - 120 (240 / 32768 = 60 /
// 8192), the double product rounded once more to single. Double precision:
// draw / 32768 x 2020 - 1010 (= 505 / 8192 per step).
void computeOperands(float* floats, double* doubles) {
    seedRandom(kOperandSeed);
    for (int j = 0; j < kOperandEntries; ++j) {
        const std::int32_t r1 = nextRandom();
        const std::int32_t r2 = nextRandom();
        const std::int32_t r3 = nextRandom();
        const std::int32_t r4 = nextRandom();
        floats[j] = static_cast<float>(scaledPower(r2, r1, 60, 120));
        doubles[j] = scaledPower(r4, r3, 505, 1010);
    }
}
