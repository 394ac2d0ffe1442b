#include "power_of_two.h"

#include <cstring>

namespace {

// A fixed-point number of 126 fraction bits in four 32-bit limbs, the
// lowest first. Only 32 x 32 -> 64-bit products: no compiler helper, and
// the same on 32-bit and 64-bit builds.
constexpr int kLimbs = 4;
struct Fixed {
    std::uint32_t limb[kLimbs];
};

constexpr int kExponentBits = 13;  // n / 8192
constexpr std::int32_t kOne = std::int32_t(1) << kExponentBits;

// 2^(2^i / 8192) for i = 0 .. 12, rounded down to 126 fraction bits.
constexpr Fixed kRoots[kExponentBits] = {
    {{0x60245F0F, 0x5B2B352C, 0x07EE7E5B, 0x400162E8}},  // 2^(1/8192)
    {{0x72A4E5C9, 0x8E38C59C, 0xBFF71DAE, 0x4002C5D7}},  // 2^(2/8192)
    {{0x570C7978, 0x4A2F2A71, 0x410147E8, 0x40058BCE}},  // 2^(4/8192)
    {{0x2688E804, 0x1B486FF2, 0x8BA33B14, 0x400B1817}},  // 2^(8/8192)
    {{0x33CBD9E7, 0x7FC674A5, 0x687027A8, 0x4016321B}},  // 2^(16/8192)
    {{0x04772551, 0x4A6AC4FB, 0x6AF2FB58, 0x402C6BE9}},  // 2^(32/8192)
    {{0xDB737E90, 0x1299AB8C, 0xECCCD5B6, 0x4058F6A7}},  // 2^(64/8192)
    {{0xDE8A6F7A, 0xBDF2B293, 0xDE0183B9, 0x40B268F9}},  // 2^(128/8192)
    {{0xA32905FF, 0x9F1523AD, 0x5615D0EB, 0x4166C34C}},  // 2^(256/8192)
    {{0x10AA60D9, 0x62E4ADC6, 0xE6243D8A, 0x42D561B3}},  // 2^(512/8192)
    {{0xAC529E48, 0x7DF23143, 0xF545EB73, 0x45CAE0F1}},  // 2^(1024/8192)
    {{0x17217B7B, 0xA356918C, 0xC6DC54B7, 0x4C1BF828}},  // 2^(2048/8192)
    {{0xBAA55F4F, 0x2CBEC4D9, 0xFCEF3242, 0x5A827999}},  // 2^(4096/8192)
};

// a x b for a, b below 2, truncated to 126 fraction bits.
Fixed multiply(const Fixed& a, const Fixed& b) {
    std::uint32_t product[2 * kLimbs] = {};
    for (int i = 0; i < kLimbs; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < kLimbs; ++j) {
            std::uint64_t sum = std::uint64_t(a.limb[i]) * b.limb[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        product[i + kLimbs] = static_cast<std::uint32_t>(carry);
    }
    Fixed result;  // the product has 252 fraction bits: drop 3 limbs and 30 bits
    for (int i = 0; i < kLimbs; ++i) result.limb[i] = product[i + 3] >> 30 | product[i + 4] << 2;
    return result;
}

}  // namespace

// Each product falls short of the exact power by less than 2^-120 of it;
// the powers the operand tables use lie at least 2^-61 of their value
// from a rounding midpoint (their checked-in digest holds that), so the
// rounding below is that of the exact power.
double powerOfTwo(std::int32_t n) {
    std::int32_t whole = n >= 0 ? n / kOne : -((kOne - 1 - n) / kOne);
    const std::int32_t fraction = n - whole * kOne;  // 0 .. 8191
    Fixed power = {{0, 0, 0, 0x40000000}};           // 1
    for (int i = 0; i < kExponentBits; ++i)
        if (fraction >> i & 1) power = multiply(power, kRoots[i]);
    // power is in [1, 2): its bits 126 .. 74 are the 53 of the mantissa,
    // bit 73 the half, the bits below it the rest.
    std::uint64_t mantissa = std::uint64_t(power.limb[3]) << 22 | power.limb[2] >> 10;
    const bool half = power.limb[2] >> 9 & 1;
    const bool belowHalf = (power.limb[2] & 0x1FF) | power.limb[1] | power.limb[0];
    if (half && (belowHalf || (mantissa & 1))) ++mantissa;
    if (mantissa >> 53) {  // rounded up to 2
        mantissa >>= 1;
        ++whole;
    }
    const std::uint64_t bits =
        std::uint64_t(whole + 1023) << 52 | (mantissa & ((std::uint64_t(1) << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
