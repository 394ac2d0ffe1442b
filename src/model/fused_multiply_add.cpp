#include "fused_multiply_add.h"

#include <cstring>

namespace {

// An unsigned 128-bit integer of two halves: the 32-bit builds have no
// wider integer type.
struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

Wide shiftedLeft(Wide x, int n) {
    if (n == 0) return x;
    if (n >= 64) return {x.low << (n - 64), 0};
    return {(x.high << n) | (x.low >> (64 - n)), x.low << n};
}

Wide shiftedRight(Wide x, int n) {
    if (n == 0) return x;
    if (n >= 64) return {0, x.high >> (n - 64)};
    return {x.high >> n, (x.low >> n) | (x.high << (64 - n))};
}

bool isZero(Wide x) {
    return (x.high | x.low) == 0;
}

bool isBelow(Wide x, Wide y) {
    return x.high != y.high ? x.high < y.high : x.low < y.low;
}

bool isEqual(Wide x, Wide y) {
    return x.high == y.high && x.low == y.low;
}

Wide sum(Wide x, Wide y) {
    const std::uint64_t low = x.low + y.low;
    return {x.high + y.high + (low < x.low ? 1u : 0u), low};
}

Wide difference(Wide x, Wide y) {
    return {x.high - y.high - (x.low < y.low ? 1u : 0u), x.low - y.low};
}

// The lowest n bits.
Wide lowBits(Wide x, int n) {
    if (n >= 128) return x;
    if (n >= 64) return {x.high & ((std::uint64_t{1} << (n - 64)) - 1), x.low};
    return {0, x.low & ((std::uint64_t{1} << n) - 1)};
}

// Shifted right, every bit shifted out folded into bit 0 (the sticky bit).
Wide shiftedRightSticky(Wide x, int n) {
    if (n == 0) return x;
    if (n >= 128) return {0, isZero(x) ? 0u : 1u};
    Wide shifted = shiftedRight(x, n);
    if (!isZero(lowBits(x, n))) shifted.low |= 1;
    return shifted;
}

int highestBit(std::uint64_t x) {
    return x ? 63 - __builtin_clzll(x) : -1;
}

int highestBit(Wide x) {
    return x.high ? 64 + highestBit(x.high) : highestBit(x.low);
}

// The exact product of two significands below 2^64, from 32-bit halves.
Wide product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t mask = 0xFFFFFFFFu;
    const std::uint64_t a0 = a & mask, a1 = a >> 32, b0 = b & mask, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & mask) + (p10 & mask);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & mask)};
}

template <typename BitsType, int kPrecision, int kExponentBits>
struct Format {
    using Bits = BitsType;
    static constexpr int kSignificandBits = kPrecision;  // with the hidden bit
    static constexpr int kBias = (1 << (kExponentBits - 1)) - 1;
    static constexpr int kInfiniteExponent = (1 << kExponentBits) - 1;
    // The exponent of the last bit of the smallest subnormal.
    static constexpr int kLowestExponent = 1 - kBias - (kPrecision - 1);
    static constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
    static constexpr Bits kHidden = Bits{1} << (kPrecision - 1);
    static constexpr Bits kQuietNan =
        (Bits{kInfiniteExponent} << (kPrecision - 1)) | (kHidden >> 1);
};
using Single = Format<std::uint32_t, 24, 8>;
using Double = Format<std::uint64_t, 53, 11>;

enum class Kind { Zero, Finite, Infinite, NotANumber };

// A value as sign, significand and the exponent of the significand's last
// bit: (-1)^negative x significand x 2^exponent.
struct Unpacked {
    Kind kind;
    bool negative;
    std::uint64_t significand;
    int exponent;
};

template <typename F>
Unpacked unpack(typename F::Bits bits) {
    const int precision = F::kSignificandBits;
    const bool negative = (bits & F::kSign) != 0;
    const int biased = static_cast<int>((bits & ~F::kSign) >> (precision - 1));
    const std::uint64_t fraction = bits & (F::kHidden - 1);
    if (biased == F::kInfiniteExponent)
        return {fraction ? Kind::NotANumber : Kind::Infinite, negative, 0, 0};
    if (biased == 0)
        return {fraction ? Kind::Finite : Kind::Zero, negative, fraction, F::kLowestExponent};
    return {Kind::Finite, negative, fraction | F::kHidden, biased - F::kBias - (precision - 1)};
}

template <typename F>
typename F::Bits signed_(bool negative, typename F::Bits magnitude) {
    return negative ? magnitude | F::kSign : magnitude;
}

template <typename F>
typename F::Bits infinity(bool negative) {
    return signed_<F>(negative,
                      typename F::Bits{F::kInfiniteExponent} << (F::kSignificandBits - 1));
}

// (-1)^negative x value x 2^exponent, value not zero, rounded once to
// nearest with ties to even: to a subnormal or zero below the normal range,
// to infinity above it.
template <typename F>
typename F::Bits rounded(bool negative, Wide value, int exponent) {
    using Bits = typename F::Bits;
    const int precision = F::kSignificandBits;
    int shift = highestBit(value) - (precision - 1);
    if (exponent + shift < F::kLowestExponent) shift = F::kLowestExponent - exponent;
    std::uint64_t kept;
    if (shift <= 0) {
        kept = shiftedLeft(value, -shift).low;  // exact
    } else if (shift >= 128) {
        kept = 0;  // below half the smallest subnormal
    } else {
        kept = shiftedRight(value, shift).low;
        const Wide rest = lowBits(value, shift);
        const Wide half = shiftedLeft(Wide{0, 1}, shift - 1);
        if (isBelow(half, rest) || (isEqual(rest, half) && (kept & 1))) ++kept;
    }
    int lastBitExponent = exponent + shift;
    if (kept == (std::uint64_t{1} << precision)) {
        kept >>= 1;
        ++lastBitExponent;
    }
    if (kept < F::kHidden) return signed_<F>(negative, static_cast<Bits>(kept));  // subnormal
    const int biased = lastBitExponent + (precision - 1) + F::kBias;
    if (biased >= F::kInfiniteExponent) return infinity<F>(negative);
    return signed_<F>(negative,
                      (Bits(biased) << (precision - 1)) | (Bits(kept) & (F::kHidden - 1)));
}

// Both terms with their highest bit at bit 125, two bits below the top, so
// that their sum cannot overflow. The smaller is shifted to the larger's
// exponent with a sticky bit: the larger's lowest set bit is at bit 20 or
// above (a significand product has at most 106 bits), so the sticky bit
// lies far below the rounding position and only ever says "inexact".
constexpr int kTopBit = 125;

struct Term {
    bool negative;
    Wide value;
    int exponent;
};

Term aligned(bool negative, Wide value, int exponent) {
    const int up = kTopBit - highestBit(value);
    return {negative, shiftedLeft(value, up), exponent - up};
}

template <typename F>
typename F::Bits sumRounded(Term product, Term addend) {
    const bool productLarger =
        product.exponent > addend.exponent ||
        (product.exponent == addend.exponent && !isBelow(product.value, addend.value));
    const Term& large = productLarger ? product : addend;
    const Term& small = productLarger ? addend : product;
    const Wide smallAligned = shiftedRightSticky(small.value, large.exponent - small.exponent);
    if (large.negative == small.negative)
        return rounded<F>(large.negative, sum(large.value, smallAligned), large.exponent);
    if (isEqual(large.value, smallAligned)) return 0;  // exact cancellation: +0
    return rounded<F>(large.negative, difference(large.value, smallAligned), large.exponent);
}

template <typename F>
typename F::Bits fusedMultiplyAddOf(typename F::Bits a, typename F::Bits b, typename F::Bits c) {
    const Unpacked x = unpack<F>(a), y = unpack<F>(b), z = unpack<F>(c);
    if (x.kind == Kind::NotANumber || y.kind == Kind::NotANumber || z.kind == Kind::NotANumber)
        return F::kQuietNan;
    const bool productNegative = x.negative != y.negative;
    if (x.kind == Kind::Infinite || y.kind == Kind::Infinite) {
        if (x.kind == Kind::Zero || y.kind == Kind::Zero) return F::kQuietNan;
        if (z.kind == Kind::Infinite && z.negative != productNegative) return F::kQuietNan;
        return infinity<F>(productNegative);
    }
    if (z.kind == Kind::Infinite) return c;
    if (x.kind == Kind::Zero || y.kind == Kind::Zero) {
        // An exact zero product: -0 only when both zeros are negative.
        if (z.kind == Kind::Zero) return signed_<F>(productNegative && z.negative, 0);
        return c;
    }
    const Wide exactProduct = product(x.significand, y.significand);
    const int productExponent = x.exponent + y.exponent;
    if (z.kind == Kind::Zero) return rounded<F>(productNegative, exactProduct, productExponent);
    return sumRounded<F>(aligned(productNegative, exactProduct, productExponent),
                         aligned(z.negative, Wide{0, z.significand}, z.exponent));
}

template <typename Bits, typename Value>
Bits bitsOf(Value value) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <typename Value, typename Bits>
Value valueOf(Bits bits) {
    Value value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::uint32_t fusedMultiplyAddBits(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return fusedMultiplyAddOf<Single>(a, b, c);
}

std::uint64_t fusedMultiplyAddBits(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return fusedMultiplyAddOf<Double>(a, b, c);
}

float fusedMultiplyAdd(float a, float b, float c) {
    using Bits = std::uint32_t;
    return valueOf<float>(fusedMultiplyAddBits(bitsOf<Bits>(a), bitsOf<Bits>(b), bitsOf<Bits>(c)));
}

double fusedMultiplyAdd(double a, double b, double c) {
    using Bits = std::uint64_t;
    return valueOf<double>(fusedMultiplyAddBits(bitsOf<Bits>(a), bitsOf<Bits>(b), bitsOf<Bits>(c)));
}
