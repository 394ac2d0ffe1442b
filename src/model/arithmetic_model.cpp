#include "arithmetic_model.h"

#include <cstring>

#include "fused_multiply_add.h"

namespace {

constexpr int kTableEntries = 1024;
constexpr int kVectorsPerWindow = 8;                  // the eight accumulator registers
constexpr int kWindowsPerChunk = 4;                   // a chunk holds A, B, C and D of a window
constexpr std::int32_t kComputeChainsPerRepeat = 50;  // 25 passes of two chains
constexpr std::int32_t kCacheChainsPerRepeat = 1024;  // 1024 passes of one chain
constexpr int kBlock = 64;  // lanes run side by side, so the chains overlap in time

template <typename Element>
struct Constants;
template <>
struct Constants<float> {
    static constexpr float kA = 0.6f, kB = 0.5f, kC = -0.7f, kD = 1.4f;
};
template <>
struct Constants<double> {
    static constexpr double kA = 0.6, kB = 0.5, kC = -0.7, kD = 1.4;
};

// The peak forms' chain: its multiplier, the CPU scope's addend factor and
// the CACHE scope's four quarter factors.
template <typename Element>
struct FusedConstants;
template <>
struct FusedConstants<float> {
    static constexpr float kR = -0.999f, kCompute = 3.0f;
    static constexpr float kQuarters[4] = {3.0f, 2.5f, 3.5f, 4.0f};
    // NEON's step: its multiplier M and the factors of its Q.
    static constexpr float kM = -1.999f, kNeonCompute = -1.5f;
    static constexpr float kNeonQuarters[4] = {-1.5f, -1.25f, -1.75f, -2.0f};
};
template <>
struct FusedConstants<double> {
    static constexpr double kR = -0.999, kCompute = 3.0;
    static constexpr double kQuarters[4] = {3.0, 2.5, 3.5, 4.0};
    static constexpr double kM = -1.999, kNeonCompute = -1.5;
    static constexpr double kNeonQuarters[4] = {-1.5, -1.25, -1.75, -2.0};
};
constexpr int kQuarterCount = 4;

// On a 32-bit build without SSE math the x87 unit would carry 64 mantissa
// bits; while the guard lives it rounds every operation to the element's
// own 24 or 53, to nearest whatever rounding the caller left. The
// intermediate values all stay normal numbers (a test runs every operand's
// chains until they repeat), so the wider exponent changes nothing. The
// model keeps its own guard: it is to share no code with the kernels.
#if defined(__i386__) && !defined(__SSE2_MATH__)
template <typename Element>
class ElementPrecision {
public:
    ElementPrecision() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        std::uint16_t control = (saved_ & ~(kPrecisionMask | kRoundingMask)) | kPrecision;
        asm volatile("fldcw %0" : : "m"(control) : "memory");
    }
    ~ElementPrecision() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    ElementPrecision(const ElementPrecision&) = delete;
    ElementPrecision& operator=(const ElementPrecision&) = delete;

private:
    static constexpr std::uint16_t kPrecisionMask = 0x0300;
    static constexpr std::uint16_t kRoundingMask = 0x0C00;  // 0: to nearest
    static constexpr std::uint16_t kPrecision = sizeof(Element) == 4 ? 0x0000 : 0x0200;
    std::uint16_t saved_;
};
#else
template <typename Element>
class ElementPrecision {
public:
    ElementPrecision() {}
};
#endif

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// expected[j] for j < count: operand j carried `chains` times through
// ((x A) B + C) + D with its own constants, one rounding per operation.
// Everything is written to memory before the guard's destructor runs.
template <typename Element>
void runChains(const Element* operands, int count, std::int32_t chains, Element* expected) {
    using K = Constants<Element>;
    ElementPrecision<Element> precision;
    for (int base = 0; base < count; base += kBlock) {
        const int n = count - base < kBlock ? count - base : kBlock;
        Element accumulator[kBlock], a[kBlock], b[kBlock], c[kBlock], d[kBlock];
        for (int i = 0; i < n; ++i) {
            const Element x = operands[base + i];
            accumulator[i] = x;
            a[i] = K::kA / x;
            b[i] = K::kB * x;
            c[i] = K::kC * x;
            d[i] = K::kD * x;
        }
        for (std::int32_t chain = 0; chain < chains; ++chain) {
            for (int i = 0; i < n; ++i) {
                Element value = accumulator[i] * a[i];
                value = value * b[i];
                value = value + c[i];
                value = value + d[i];
                accumulator[i] = value;
            }
        }
        for (int i = 0; i < n; ++i) expected[base + i] = accumulator[i];
    }
}

// One step with the factor's constant c (q, or NEON's Q).
template <typename Element>
Element fusedStep(Element accumulator, Element c, FusedStep step) {
    using K = FusedConstants<Element>;
    if (step == FusedStep::MultiplyAdd) return fusedMultiplyAdd(accumulator, K::kR, c);
    accumulator = fusedMultiplyAdd(accumulator, K::kM, accumulator);
    return fusedMultiplyAdd(c, K::kM, accumulator);
}

// expected[j] for j < count: operand j carried through `passes` passes of
// fused steps, one step with each of `factors` (the step's constant being
// factor x x, rounded once) per pass.
template <typename Element>
void runFusedChains(const Element* operands, int count, std::int32_t passes, const Element* factors,
                    int factorCount, FusedStep step, Element* expected) {
    for (int j = 0; j < count; ++j) {
        Element constants[kQuarterCount];
        const Element x = operands[j];
        {
            ElementPrecision<Element> precision;
            for (int k = 0; k < factorCount; ++k) {
                volatile Element constant = factors[k] * x;
                constants[k] = constant;
            }
        }
        Element accumulator = x;
        for (std::int32_t pass = 0; pass < passes; ++pass)
            for (int k = 0; k < factorCount; ++k)
                accumulator = fusedStep(accumulator, constants[k], step);
        expected[j] = accumulator;
    }
}

template <typename Element>
ModelDifference firstDifference(const Element* actual, const Element* model, std::size_t count,
                                std::size_t firstElement) {
    ModelDifference difference;
    for (std::size_t i = 0; i < count; ++i) {
        if (bitsOf(actual[i]) == bitsOf(model[i])) continue;
        difference.found = true;
        difference.element = firstElement + i;
        difference.actualBits = bitsOf(actual[i]);
        difference.modelBits = bitsOf(model[i]);
        break;
    }
    return difference;
}

template <typename Element>
ModelDifference compareChains(const Element* operands, const Element* results, int count,
                              std::int32_t chains) {
    Element expected[kTableEntries];
    runChains(operands, count, chains, expected);
    return firstDifference(results, expected, static_cast<std::size_t>(count), 0);
}

// The windows a call walks before they return to 0, and the results
// entries they cover.
int cacheEntries(int lanes, std::int32_t elements) {
    const int window = kVectorsPerWindow * lanes;
    const std::int32_t chunks = elements / (kWindowsPerChunk * window);
    const std::int32_t windows = chunks < kTableEntries / window ? chunks : kTableEntries / window;
    return static_cast<int>(windows) * window;
}

// Whether n elements hold the same bits, in one pass without an early exit
// that the compiler can run on whole vectors; no C library call, so the
// Windows programs import nothing for it.
template <typename Element>
bool sameBits(const Element* a, const Element* b, std::size_t n) {
    using Bits = decltype(bitsOf(Element()));
    Bits differing = 0;
    for (std::size_t i = 0; i < n; ++i) differing |= bitsOf(a[i]) ^ bitsOf(b[i]);
    return differing == 0;
}

// The longest window: eight vectors of SVE's longest, 2048 bits, in floats.
constexpr std::size_t kLongestWindow = kVectorsPerWindow * 64;

// The first copy against the window negated, the second against the window,
// every element up to the last copy against the one a window before it (by
// induction the whole run of copies is the pattern, read in one stream),
// then the last copy against the window negated. The element is only
// looked for once something differs.
template <typename Element>
ModelDifference comparePattern(const Element* operands, const Element* buffer, int lanes,
                               std::size_t elements, std::int32_t windowStart) {
    const std::size_t window = static_cast<std::size_t>(kVectorsPerWindow * lanes);
    const Element* pattern = operands + windowStart;
    Element negated[kLongestWindow];
    for (std::size_t i = 0; i < window && i < kLongestWindow; ++i) negated[i] = -pattern[i];
    const std::size_t head = elements < window ? elements : window;
    ModelDifference difference = firstDifference(buffer, negated, head, 0);
    if (difference.found || elements <= window) return difference;
    const std::size_t last = elements - window;
    if (last > window) {
        difference = firstDifference(buffer + window, pattern, window, window);
        if (difference.found) return difference;
        if (!sameBits(buffer + 2 * window, buffer + window, last - 2 * window)) {
            for (std::size_t start = 2 * window; start < last; start += window) {
                difference = firstDifference(buffer + start, pattern, window, start);
                if (difference.found) return difference;
            }
        }
    }
    difference = firstDifference(buffer + last, negated, window, last);
    return difference;
}

}  // namespace

ModelDifference compareWithComputeModel(const float* operands, const float* results,
                                        std::int32_t repeatCount) {
    return compareChains(operands, results, kTableEntries, repeatCount * kComputeChainsPerRepeat);
}

ModelDifference compareWithComputeModel(const double* operands, const double* results,
                                        std::int32_t repeatCount) {
    return compareChains(operands, results, kTableEntries, repeatCount * kComputeChainsPerRepeat);
}

ModelDifference compareWithCacheModel(const float* operands, const float* results, int lanes,
                                      std::int32_t elements, std::int32_t repeatCount) {
    return compareChains(operands, results, cacheEntries(lanes, elements),
                         repeatCount * kCacheChainsPerRepeat);
}

ModelDifference compareWithCacheModel(const double* operands, const double* results, int lanes,
                                      std::int32_t elements, std::int32_t repeatCount) {
    return compareChains(operands, results, cacheEntries(lanes, elements),
                         repeatCount * kCacheChainsPerRepeat);
}

template <typename Element>
ModelDifference compareFusedCompute(const Element* operands, const Element* results,
                                    std::int32_t steps, FusedStep step) {
    using K = FusedConstants<Element>;
    Element expected[kTableEntries];
    runFusedChains(operands, kTableEntries, steps,
                   step == FusedStep::MultiplyAdd ? &K::kCompute : &K::kNeonCompute, 1, step,
                   expected);
    return firstDifference(results, expected, kTableEntries, 0);
}

template <typename Element>
ModelDifference compareFusedCache(const Element* operands, const Element* results, int lanes,
                                  std::int32_t elements, std::int32_t repeatCount, FusedStep step) {
    using K = FusedConstants<Element>;
    Element expected[kTableEntries];
    const int count = cacheEntries(lanes, elements);
    runFusedChains(operands, count, repeatCount * kCacheChainsPerRepeat,
                   step == FusedStep::MultiplyAdd ? K::kQuarters : K::kNeonQuarters, kQuarterCount,
                   step, expected);
    return firstDifference(results, expected, static_cast<std::size_t>(count), 0);
}

ModelDifference compareWithFusedComputeModel(const float* operands, const float* results,
                                             std::int32_t steps, FusedStep step) {
    return compareFusedCompute(operands, results, steps, step);
}

ModelDifference compareWithFusedComputeModel(const double* operands, const double* results,
                                             std::int32_t steps, FusedStep step) {
    return compareFusedCompute(operands, results, steps, step);
}

ModelDifference compareWithFusedCacheModel(const float* operands, const float* results, int lanes,
                                           std::int32_t elements, std::int32_t repeatCount,
                                           FusedStep step) {
    return compareFusedCache(operands, results, lanes, elements, repeatCount, step);
}

ModelDifference compareWithFusedCacheModel(const double* operands, const double* results, int lanes,
                                           std::int32_t elements, std::int32_t repeatCount,
                                           FusedStep step) {
    return compareFusedCache(operands, results, lanes, elements, repeatCount, step);
}

ModelDifference compareWithMemoryModel(const float* operands, const float* buffer, int lanes,
                                       std::size_t elements, std::int32_t windowStart) {
    return comparePattern(operands, buffer, lanes, elements, windowStart);
}

ModelDifference compareWithMemoryModel(const double* operands, const double* buffer, int lanes,
                                       std::size_t elements, std::int32_t windowStart) {
    return comparePattern(operands, buffer, lanes, elements, windowStart);
}
