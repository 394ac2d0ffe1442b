// The model's fused multiply-add against this processor's FMA unit (and the
// C library's fma): random triples of every kind, and constructed cases
// where one rounding and two differ: ties and near-ties, subnormal results,
// products beyond the range that an addend brings back, signed zeros.
#include "model/fused_multiply_add.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_units.h"

namespace {

// The 64-bit build checks ten million triples of each precision; the 32-bit
// build runs under an emulator, where a hundred thousand take as long.
constexpr long kRandomTriples = sizeof(void*) == 8 ? 10000000L : 100000L;

bool hostHasFma() {
    return test_support::hostUnits().fma;
}

// The processor's own vfmadd, on values passed through memory so that no
// x87 register touches them on the 32-bit build.
__attribute__((noinline, target("fma"))) std::uint32_t hardwareFma(std::uint32_t a, std::uint32_t b,
                                                                   std::uint32_t c) {
    std::uint32_t result;
    asm volatile(
        "vmovss %[a], %%xmm0\n\t"
        "vmovss %[b], %%xmm1\n\t"
        "vfmadd213ss %[c], %%xmm1, %%xmm0\n\t"
        "vmovss %%xmm0, %[result]\n\t"
        : [result] "=m"(result)
        : [a] "m"(a), [b] "m"(b), [c] "m"(c)
        : "xmm0", "xmm1");
    return result;
}

__attribute__((noinline, target("fma"))) std::uint64_t hardwareFma(std::uint64_t a, std::uint64_t b,
                                                                   std::uint64_t c) {
    std::uint64_t result;
    asm volatile(
        "vmovsd %[a], %%xmm0\n\t"
        "vmovsd %[b], %%xmm1\n\t"
        "vfmadd213sd %[c], %%xmm1, %%xmm0\n\t"
        "vmovsd %%xmm0, %[result]\n\t"
        : [result] "=m"(result)
        : [a] "m"(a), [b] "m"(b), [c] "m"(c)
        : "xmm0", "xmm1");
    return result;
}

template <typename Bits>
struct Layout;
template <>
struct Layout<std::uint32_t> {
    using Value = float;
    static constexpr int kFractionBits = 23, kBias = 127, kMaxBiased = 254;
};
template <>
struct Layout<std::uint64_t> {
    using Value = double;
    static constexpr int kFractionBits = 52, kBias = 1023, kMaxBiased = 2046;
};

template <typename Bits>
Bits compose(bool negative, int biased, Bits fraction) {
    const Bits sign = negative ? Bits{1} << (sizeof(Bits) * 8 - 1) : 0;
    return sign | (Bits(biased) << Layout<Bits>::kFractionBits) |
           (fraction & ((Bits{1} << Layout<Bits>::kFractionBits) - 1));
}

// 2^exponent, normal or subnormal.
template <typename Bits>
Bits powerOfTwo(int exponent) {
    using L = Layout<Bits>;
    if (exponent >= 1 - L::kBias) return compose<Bits>(false, exponent + L::kBias, 0);
    return Bits{1} << (exponent - (1 - L::kBias - L::kFractionBits));
}

template <typename Bits>
bool isNan(Bits bits) {
    using L = Layout<Bits>;
    const Bits magnitude = bits & ~(Bits{1} << (sizeof(Bits) * 8 - 1));
    return magnitude > (Bits(L::kMaxBiased + 1) << L::kFractionBits);
}

template <typename Bits>
Bits libraryFma(Bits a, Bits b, Bits c) {
    typename Layout<Bits>::Value x, y, z;
    std::memcpy(&x, &a, sizeof a);
    std::memcpy(&y, &b, sizeof b);
    std::memcpy(&z, &c, sizeof c);
    volatile typename Layout<Bits>::Value result = std::fma(x, y, z);
    const typename Layout<Bits>::Value kept = result;
    Bits bits;
    std::memcpy(&bits, &kept, sizeof bits);
    return bits;
}

class Random {
public:
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state = 0x9E3779B97F4A7C15u;
};

// One triple of each shape in turn: any bits at all; exponents over the
// whole range; an addend near minus the product (cancellation); products
// near and below the subnormal range; products beyond the largest value.
template <typename Bits>
void drawTriple(Random& random, long n, Bits* a, Bits* b, Bits* c) {
    using L = Layout<Bits>;
    const auto anyFraction = [&] { return static_cast<Bits>(random.next()); };
    const auto sign = [&] { return (random.next() & 1) != 0; };
    switch (n % 5) {
        case 0:
            *a = static_cast<Bits>(random.next());
            *b = static_cast<Bits>(random.next());
            *c = static_cast<Bits>(random.next());
            return;
        case 1:
            *a = compose<Bits>(sign(), 1 + random.below(L::kMaxBiased), anyFraction());
            *b = compose<Bits>(sign(), 1 + random.below(L::kMaxBiased), anyFraction());
            *c = compose<Bits>(sign(), 1 + random.below(L::kMaxBiased), anyFraction());
            return;
        case 2: {
            const int ea = L::kBias / 2 + random.below(L::kBias);
            const int eb = L::kBias / 2 + random.below(L::kBias);
            *a = compose<Bits>(sign(), ea, anyFraction());
            *b = compose<Bits>(sign(), eb, anyFraction());
            // Minus the product's leading bits, give or take a few places.
            const int ec = ea + eb - L::kBias + random.below(3) - 1;
            const bool productNegative = ((*a ^ *b) >> (sizeof(Bits) * 8 - 1)) != 0;
            *c = compose<Bits>(!productNegative, ec, anyFraction());
            return;
        }
        case 3: {
            // Products from about 2^-(bias + fraction + 4) to the smallest normal.
            const int ea = 1 + random.below(L::kBias);
            const int eb = 2 * L::kBias - ea - random.below(L::kFractionBits + 6) - L::kBias + 1;
            *a = compose<Bits>(sign(), ea, anyFraction());
            *b = compose<Bits>(sign(), eb < 1 ? 0 : eb, anyFraction());
            *c = random.below(2) ? compose<Bits>(sign(), 0, anyFraction())
                                 : compose<Bits>(sign(), 1 + random.below(3), anyFraction());
            return;
        }
        default: {
            const int ea = L::kBias + L::kBias / 2 + random.below(L::kBias / 2);
            const int eb = 3 * L::kBias - ea + random.below(3);  // products of 2^bias and above
            *a = compose<Bits>(sign(), ea, anyFraction());
            *b = compose<Bits>(sign(), eb > L::kMaxBiased ? L::kMaxBiased : eb, anyFraction());
            *c = compose<Bits>(sign(), L::kMaxBiased - random.below(2), anyFraction());
            return;
        }
    }
}

struct Triple {
    std::uint64_t a, b, c;
};

// Ties and near-ties: x + (1/2 ulp of x) x m for m just below, at and just
// above 1 and 3, at binade edges (where the ulp below is half the ulp
// above), for normal and subnormal x; products that overflow alone and come
// back with the addend; exact zero sums and signed zeros.
template <typename Bits>
std::vector<Triple> constructedTriples() {
    using L = Layout<Bits>;
    const int p = L::kFractionBits + 1;
    const int lowest = 1 - L::kBias - L::kFractionBits;  // exponent of the smallest subnormal
    std::vector<Triple> triples;
    const auto add = [&](Bits a, Bits b, Bits c) { triples.push_back({a, b, c}); };
    const Bits negative = Bits{1} << (sizeof(Bits) * 8 - 1);
    const Bits one = powerOfTwo<Bits>(0);
    const Bits multipliers[] = {
        one,                                                     // 1: a tie
        compose<Bits>(false, L::kBias, 1),                       // just above 1
        compose<Bits>(false, L::kBias - 1, ~Bits{0}),            // just below 1
        compose<Bits>(false, L::kBias + 1, Bits{1} << (p - 2)),  // 3: a tie
        compose<Bits>(false, L::kBias + 1, (Bits{1} << (p - 2)) + 1),
        compose<Bits>(false, L::kBias + 1, (Bits{1} << (p - 2)) - 1),
    };
    for (const int exponent : {0, 1, 7, -3, L::kBias - 1, 2 - L::kBias, 1 - L::kBias}) {
        for (const Bits fraction : {Bits{0}, Bits{1}, Bits{2}, Bits{3}, ~Bits{0}, Bits{0x5A5}}) {
            const Bits x = compose<Bits>(false, exponent + L::kBias, fraction);
            // Half an ulp of x, and of the binade below when x is a power of two.
            for (const int halfUlp : {exponent - p, exponent - p - 1}) {
                if (halfUlp < lowest) continue;
                for (const Bits m : multipliers) {
                    for (const Bits signs : {Bits{0}, negative}) {
                        add(powerOfTwo<Bits>(halfUlp), m ^ signs, x);
                        add(powerOfTwo<Bits>(halfUlp), m, x ^ negative);
                    }
                }
            }
        }
    }
    // Subnormal x: an ulp of 2^lowest, half of it below the type's range.
    for (const Bits fraction : {Bits{1}, Bits{2}, Bits{3}, Bits{0x7F}, (Bits{1} << (p - 1)) - 1}) {
        const Bits x = compose<Bits>(false, 0, fraction);
        for (const Bits m : multipliers) {
            // 2^(lowest-1) x m, which no operand can hold: the smallest
            // subnormal times m / 2 (m is normal, so halving it is exact).
            const Bits halfOfM = m - (Bits{1} << L::kFractionBits);
            add(powerOfTwo<Bits>(lowest), halfOfM, x);
            add(powerOfTwo<Bits>(lowest), halfOfM, x ^ negative);
            add(powerOfTwo<Bits>(lowest), halfOfM ^ negative, x);
        }
        add(powerOfTwo<Bits>(lowest), compose<Bits>(false, L::kBias - 1, ~Bits{0}), 0);
    }
    // Beyond the largest value: the product alone overflows, the sum does not.
    const Bits largest = compose<Bits>(false, L::kMaxBiased, ~Bits{0});
    add(largest, compose<Bits>(false, L::kBias + 1, 0), largest ^ negative);
    add(largest, compose<Bits>(false, L::kBias, 1), largest ^ negative);
    add(largest, compose<Bits>(false, L::kBias, 1), 0);
    add(largest, one, powerOfTwo<Bits>(L::kMaxBiased - L::kBias - p));  // a tie at the top
    // Zeros: exact cancellation gives +0; -0 only from two negative zeros.
    for (const Bits sa : {Bits{0}, negative}) {
        for (const Bits sc : {Bits{0}, negative}) {
            add(0 ^ sa, one, 0 ^ sc);
            add(one ^ sa, one, one ^ (sa ^ negative));
            add(compose<Bits>(false, 0, 1) ^ sa, compose<Bits>(false, 0, 1), 0 ^ sc);
        }
    }
    // Infinities and NaNs.
    const Bits infinity = compose<Bits>(false, L::kMaxBiased + 1, 0);
    add(infinity, 0, one);
    add(infinity, one, infinity ^ negative);
    add(one, one, infinity);
    add(infinity ^ 1, one, one);
    return triples;
}

struct Mismatches {
    long count = 0;
    std::string first;
};

template <typename Bits>
void check(Bits a, Bits b, Bits c, Bits expected, const char* against, Mismatches& found) {
    const Bits model = fusedMultiplyAddBits(a, b, c);
    if (model == expected || (isNan(model) && isNan(expected))) return;
    if (found.count++ < 4) {
        char line[200];
        std::snprintf(line, sizeof line, "fma(%llx, %llx, %llx): model %llx, %s %llx\n",
                      static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                      static_cast<unsigned long long>(c), static_cast<unsigned long long>(model),
                      against, static_cast<unsigned long long>(expected));
        found.first += line;
    }
}

template <typename Bits>
void checkAgainstHardware() {
    Mismatches hardware, library;
    Random random;
    for (long n = 0; n < kRandomTriples; ++n) {
        Bits a, b, c;
        drawTriple(random, n, &a, &b, &c);
        check(a, b, c, hardwareFma(a, b, c), "the processor", hardware);
        if (n % 16 == 0) check(a, b, c, libraryFma(a, b, c), "the C library", library);
    }
    const std::vector<Triple> constructed = constructedTriples<Bits>();
    for (const Triple& t : constructed) {
        const Bits a = static_cast<Bits>(t.a), b = static_cast<Bits>(t.b);
        const Bits c = static_cast<Bits>(t.c);
        check(a, b, c, hardwareFma(a, b, c), "the processor", hardware);
        check(a, b, c, libraryFma(a, b, c), "the C library", library);
    }
    EXPECT_EQ(hardware.count, 0) << hardware.first;
    EXPECT_EQ(library.count, 0) << library.first;
}

TEST(FusedMultiplyAdd, SinglePrecisionAgreesWithTheProcessor) {
    if (!hostHasFma()) GTEST_SKIP() << "this processor has no FMA unit to compare with";
    checkAgainstHardware<std::uint32_t>();
}

TEST(FusedMultiplyAdd, DoublePrecisionAgreesWithTheProcessor) {
    if (!hostHasFma()) GTEST_SKIP() << "this processor has no FMA unit to compare with";
    checkAgainstHardware<std::uint64_t>();
}

// Ties and results that one rounding and two round apart, without any FMA
// unit: the values follow from the definition.
TEST(FusedMultiplyAdd, KnownValues) {
    // (1 + 2^-23)(1 - 2^-23) - 1 = -2^-46: the unfused product rounds to 1.
    EXPECT_EQ(fusedMultiplyAdd(1.0f + 0x1p-23f, 1.0f - 0x1p-23f, -1.0f), -0x1p-46f);
    EXPECT_EQ(fusedMultiplyAdd(1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0), -0x1p-104);
    // 1 + 2^-24 x 1 is a tie: to even, 1; 2^-24 x (1 + 2^-23) is above it.
    EXPECT_EQ(fusedMultiplyAdd(0x1p-24f, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(fusedMultiplyAdd(0x1p-24f, 1.0f + 0x1p-23f, 1.0f), 1.0f + 0x1p-23f);
    // The largest value doubled, less itself: no overflow in between.
    EXPECT_EQ(fusedMultiplyAdd(3.4028235e38f, 2.0f, -3.4028235e38f), 3.4028235e38f);
    EXPECT_EQ(fusedMultiplyAdd(1.7976931348623157e308, 2.0, -1.7976931348623157e308),
              1.7976931348623157e308);
    // The smallest subnormal halved is a tie to 0; a bit more gives it back.
    EXPECT_EQ(fusedMultiplyAdd(0x1p-149f, 0.5f, 0.0f), 0.0f);
    EXPECT_EQ(fusedMultiplyAdd(0x1p-149f, 0.5f + 0x1p-24f, 0.0f), 0x1p-149f);
    EXPECT_TRUE(std::signbit(fusedMultiplyAdd(-0.0, 1.0, -0.0)));
    EXPECT_FALSE(std::signbit(fusedMultiplyAdd(-1.0, 1.0, 1.0)));
}

}  // namespace
