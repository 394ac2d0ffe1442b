#include "operand_tables.h"

#include <cmath>

#include "../platform/platform.h"
#include "../platform/x87_rounding.h"
#include "../state/run_state.h"

namespace {

std::uint32_t generatorState = 0;

template <typename T>
T* allocateTable() {
    return static_cast<T*>(platform::allocateAligned(kTableEntries * sizeof(T)));
}

// An operand is r / 16384, a factor below 2, times a power of two whose
// exponent is spread evenly over the range. The division comes first: r
// times the largest double power alone would overflow.
double scaledPower(std::int32_t factorDraw, std::int32_t exponentDraw, double exponentSpan,
                   double exponentBias) {
    double exponent = exponentDraw / 32768.0 * exponentSpan - exponentBias;
    volatile double power = std::pow(2.0, exponent);  // rounded to double here
    volatile double operand;
    {
        X87DoubleRounding doubleRounding;
        operand = (factorDraw / 16384.0) * power;
    }
    return operand;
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

bool allocateOperandTables() {
    RunState& s = runState;
    s.floatOperands = allocateTable<float>();
    if (s.floatOperands) s.doubleOperands = allocateTable<double>();
    // With workers each allocates its own record, on its own processor.
    if (s.doubleOperands && s.workerThreads == 0) s.workers[0] = allocateWorkerState();
    if (!s.doubleOperands || (s.workerThreads == 0 && !s.workers[0])) {
        platform::freeAligned(s.floatOperands);
        platform::freeAligned(s.doubleOperands);
        s.floatOperands = nullptr;
        s.doubleOperands = nullptr;
        return false;
    }
    s.buffersAllocated = 1;
    return true;
}

void fillOperandTables() {
    seedRandom(kOperandSeed);
    for (int j = 0; j < kTableEntries; ++j) {
        std::int32_t r1 = nextRandom();
        std::int32_t r2 = nextRandom();
        std::int32_t r3 = nextRandom();
        std::int32_t r4 = nextRandom();
        runState.floatOperands[j] = static_cast<float>(scaledPower(r2, r1, 240.0, 120.0));
        runState.doubleOperands[j] = scaledPower(r4, r3, 2020.0, 1010.0);
    }
}
