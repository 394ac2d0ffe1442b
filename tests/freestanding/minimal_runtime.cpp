// What the program's own code needs from a C library, for a 32-bit test
// program that has none: the start, three system calls, the string and
// memory functions, printf-style formatting and the one power the operand
// tables take. All of it compiles to i486 code, so nothing here can fault
// on the processors the test runs on.
#include "minimal_runtime.h"

#include <cstdarg>
#include <cstddef>

// The kernel leaves argc and argv on the stack; the stack is aligned to 16
// bytes before the call, as GCC's code expects.
asm(".globl _start\n"
    "_start:\n\t"
    "xorl %ebp, %ebp\n\t"
    "movl (%esp), %eax\n\t"
    "leal 4(%esp), %edx\n\t"
    "andl $-16, %esp\n\t"
    "subl $8, %esp\n\t"
    "pushl %edx\n\t"
    "pushl %eax\n\t"
    "call startFreestanding\n\t"
    "movl %eax, %ebx\n\t"
    "movl $1, %eax\n\t"
    "int $0x80\n");

namespace {

long systemCall(long number, long a, long b, long c) {
    long result;
    asm volatile("int $0x80"
                 : "=a"(result)
                 : "a"(number), "b"(a), "c"(b), "d"(c)
                 : "memory");
    return result;
}

constexpr long kExit = 1, kWrite = 4, kBrk = 45;

}  // namespace

extern "C" {

typedef void (*Initialiser)();
extern Initialiser __init_array_start[] __attribute__((weak));
extern Initialiser __init_array_end[] __attribute__((weak));

int startFreestanding(int argc, char** argv) {
    for (Initialiser* i = __init_array_start; i != __init_array_end; ++i) (*i)();
    return freestandingMain(argc, argv);
}

void* memcpy(void* to, const void* from, std::size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    auto* f = static_cast<const unsigned char*>(from);
    while (n--) *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    auto* f = static_cast<const unsigned char*>(from);
    if (t < f) return memcpy(to, from, n);
    while (n--) t[n] = f[n];
    return to;
}

void* memset(void* to, int value, std::size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    while (n--) *t++ = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int strncmp(const char* a, const char* b, std::size_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        if (!*a) return 0;
    }
    return 0;
}

int strcmp(const char* a, const char* b) {
    return strncmp(a, b, static_cast<std::size_t>(-1));
}

// Only the powers of two the operand tables ask for; any other base ends
// the test. 2^x as 2^n x 2^f with n the nearest integer: f2xm1 and fscale,
// x87 instructions of the 387. The last bit may differ from a C library's
// pow, which only moves the operands: the kernels check against their own
// reference pass.
double pow(double base, double exponent) {
    if (base != 2.0) {
        writeText("pow: only powers of two are provided\n");
        exitNow(5);
    }
    double result;
    asm("fld %%st(0)\n\t"
        "frndint\n\t"
        "fxch\n\t"
        "fsub %%st(1), %%st\n\t"
        "f2xm1\n\t"
        "fld1\n\t"
        "faddp\n\t"
        "fscale\n\t"
        "fstp %%st(1)"
        : "=t"(result)
        : "0"(exponent));
    return result;
}

int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}
void* __dso_handle = nullptr;

}  // extern "C"

void writeText(const char* text) {
    systemCall(kWrite, 1, reinterpret_cast<long>(text), static_cast<long>(strlen(text)));
}

void exitNow(int status) {
    systemCall(kExit, status, 0, 0);
    for (;;) {
    }
}

void* takeMemory(std::size_t bytes) {
    static long end = 0;
    if (end == 0) end = systemCall(kBrk, 0, 0, 0);
    const long start = (end + 63) & ~63L;
    const long newEnd = start + static_cast<long>(bytes);
    if (systemCall(kBrk, newEnd, 0, 0) != newEnd) return nullptr;
    end = newEnd;
    return reinterpret_cast<void*>(start);
}

namespace {

struct Output {
    char* at;
    char* end;
    void put(char c) {
        if (at < end) *at++ = c;
    }
};

void putNumber(Output& out, unsigned long value, bool negative, int width, char pad) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    if (negative) digits[n++] = '-';
    for (int i = n; i < width; ++i) out.put(pad);
    while (n) out.put(digits[--n]);
}

// Fixed notation rounded half away from zero: enough for the report's
// megabyte figures, which stay far below 2^32.
void putFixed(Output& out, double value, int width, int precision) {
    const bool negative = value < 0;
    if (negative) value = -value;
    unsigned long scale = 1;
    for (int i = 0; i < precision; ++i) scale *= 10;
    const unsigned long scaled = static_cast<unsigned long>(value * scale + 0.5);
    char text[40];
    int n = 0;
    unsigned long fraction = scaled % scale, whole = scaled / scale;
    for (int i = 0; i < precision; ++i, fraction /= 10) text[n++] = static_cast<char>('0' + fraction % 10);
    if (precision) text[n++] = '.';
    do {
        text[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative) text[n++] = '-';
    for (int i = n; i < width; ++i) out.put(' ');
    while (n) out.put(text[--n]);
}

}  // namespace

bool formatInto(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
    Output out{buffer, buffer + size - 1};
    bool understood = true;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        ++f;
        char pad = ' ';
        if (*f == '0') pad = *f++;
        int width = 0, precision = -1;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        if (*f == '.') {
            precision = 0;
            for (++f; *f >= '0' && *f <= '9'; ++f) precision = precision * 10 + (*f - '0');
        }
        const bool isLong = *f == 'l';
        if (isLong) ++f;
        switch (*f) {
            case '%': out.put('%'); break;
            case 'c': out.put(static_cast<char>(va_arg(arguments, int))); break;
            case 's': {
                const char* s = va_arg(arguments, const char*);
                for (int i = 0; s[i] && (precision < 0 || i < precision); ++i) out.put(s[i]);
                break;
            }
            case 'd':
            case 'i': {
                const long v = isLong ? va_arg(arguments, long) : va_arg(arguments, int);
                putNumber(out, v < 0 ? 0ul - static_cast<unsigned long>(v) : v, v < 0, width, pad);
                break;
            }
            case 'u':
                putNumber(out, isLong ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned),
                          false, width, pad);
                break;
            case 'f': putFixed(out, va_arg(arguments, double), width, precision < 0 ? 6 : precision); break;
            default: understood = false; break;
        }
        if (!*f) break;
    }
    *out.at = '\0';
    return understood;
}
