// The one digest of both operand tables that every build must reproduce:
// 64-bit FNV-1a over the 1024 single-precision entries' bits and then the
// 1024 double-precision entries' bits, each entry little-endian. Header
// only, so that the Windows test programs built outside CMake use it too.
#pragma once

#include <cstdint>
#include <cstring>

constexpr std::uint64_t kOperandTablesDigest = 0x6BF3C17ED87F3E00;

namespace operand_digest_detail {
inline void fold(std::uint64_t* hash, std::uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *hash ^= bits >> (8 * i) & 0xFF;
        *hash *= 0x100000001B3;
    }
}
}  // namespace operand_digest_detail

inline std::uint64_t operandTablesDigest(const float* floats, const double* doubles, int entries) {
    std::uint64_t hash = 0xCBF29CE484222325;
    for (int j = 0; j < entries; ++j) {
        std::uint32_t bits;
        std::memcpy(&bits, &floats[j], sizeof bits);
        operand_digest_detail::fold(&hash, bits, 4);
    }
    for (int j = 0; j < entries; ++j) {
        std::uint64_t bits;
        std::memcpy(&bits, &doubles[j], sizeof bits);
        operand_digest_detail::fold(&hash, bits, 8);
    }
    return hash;
}
