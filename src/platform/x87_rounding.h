// Double-precision arithmetic must round once to IEEE double. On a 32-bit
// build without SSE math the x87 unit computes in 64-bit precision, which
// would round twice; while a guard lives, its precision control is set to
// 53 bits and its rounding control to nearest. Elsewhere the guard does
// nothing. Keep the operands and the result of the guarded arithmetic in
// volatile variables: the "memory" clobbers then keep the arithmetic
// between the two control-word changes.
#pragma once

#include <cstdint>

#if defined(__i386__) && !defined(__SSE2_MATH__)
class X87DoubleRounding {
public:
    X87DoubleRounding() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        std::uint16_t doublePrecision = (saved_ & ~(kPrecisionMask | kRoundingMask)) | kPrecision53;
        asm volatile("fldcw %0" : : "m"(doublePrecision) : "memory");
    }
    ~X87DoubleRounding() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    X87DoubleRounding(const X87DoubleRounding&) = delete;
    X87DoubleRounding& operator=(const X87DoubleRounding&) = delete;

private:
    static constexpr std::uint16_t kPrecisionMask = 0x0300;
    static constexpr std::uint16_t kRoundingMask = 0x0C00;  // 0: to nearest
    static constexpr std::uint16_t kPrecision53 = 0x0200;
    std::uint16_t saved_;
};
#else
class X87DoubleRounding {
public:
    X87DoubleRounding() {}
};
#endif

// a x b, a + b and a / b, each rounded once to double on any build.
inline double multiplyRoundedOnce(double a, double b) {
    volatile double left = a, right = b, product;
    {
        X87DoubleRounding doubleRounding;
        product = left * right;
    }
    return product;
}

inline double addRoundedOnce(double a, double b) {
    volatile double left = a, right = b, sum;
    {
        X87DoubleRounding doubleRounding;
        sum = left + right;
    }
    return sum;
}

inline double divideRoundedOnce(double a, double b) {
    volatile double dividend = a, divisor = b, quotient;
    {
        X87DoubleRounding doubleRounding;
        quotient = dividend / divisor;
    }
    return quotient;
}
