// The compute kernels' inner loops as the processor will run them, in the
// 64-bit and the 32-bit build: the exact 32 operations in their order, the
// counter and the loop's own count of its passes, the alignment of the loop entry, femms around the
// MMX work, vzeroupper after the wide work, and only the eight registers that every x86 has.
#include <gtest/gtest.h>

#include "disassembly.h"
#include "program_runner.h"

namespace {

using namespace test_support;

struct LoopCase {
    const char* symbol;
    const char* multiply;
    const char* add;
    const char* reg;
    bool femms;
    bool wide;  // AVX or AVX-512: destructive three-operand forms, vzeroupper last
};

// Accumulators 0..3 times A (register 4), times B (5), plus C (6), plus D
// (7), and the whole once more.
std::vector<std::string> expectedBody(const LoopCase& c) {
    std::vector<std::string> body;
    for (int half = 0; half < 2; ++half) {
        for (int constant = 4; constant < 8; ++constant) {
            const char* op = constant < 6 ? c.multiply : c.add;
            for (int accumulator = 0; accumulator < 4; ++accumulator) {
                body.push_back(packedOperation(
                    op, std::string("%") + c.reg + std::to_string(constant),
                    std::string("%") + c.reg + std::to_string(accumulator), c.wide));
            }
        }
    }
    return body;
}

void checkComputeLoops(const std::string& program) {
    const LoopCase cases[] = {
        {"_Z17runComputeLoopSsePfi", "mulps", "addps", "xmm", false, false},
        {"_Z18runComputeLoopSse2Pdi", "mulpd", "addpd", "xmm", false, false},
        {"_Z19runComputeLoop3dNowPfi", "pfmul", "pfadd", "mm", true, false},
        {"_Z17runComputeLoopAvxPfi", "vmulps", "vaddps", "ymm", false, true},
        {"_Z23runComputeLoopAvxDoublePdi", "vmulpd", "vaddpd", "ymm", false, true},
        {"_Z20runComputeLoopAvx512Pfi", "vmulps", "vaddps", "zmm", false, true},
        {"_Z26runComputeLoopAvx512DoublePdi", "vmulpd", "vaddpd", "zmm", false, true},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " in " + program);
        std::vector<Instruction> function = disassembleFunction(program, c.symbol);
        ASSERT_FALSE(function.empty());
        Loop loop = innermostLoop(function);
        EXPECT_EQ(expectIterationCount(loop), expectedBody(c));
        EXPECT_EQ(loop.decrement.rfind("dec ", 0), 0u) << loop.decrement;
        EXPECT_EQ(loop.branch, "jne");
        EXPECT_EQ(loop.start % 16, 0u) << "loop entry not 16-byte aligned";
        EXPECT_FALSE(usesRegistersBeyondTheFirstEight(function));
        if (c.wide) expectWideRegistersLeftClean(function, c.reg);
        if (c.femms) {
            std::size_t first = function.size(), last = 0;
            for (std::size_t i = 0; i < function.size(); ++i) {
                if (function[i].text.find("%mm") == std::string::npos) continue;
                first = std::min(first, i);
                last = i;
            }
            ASSERT_TRUE(first > 0 && last + 1 < function.size());
            EXPECT_EQ(function[first - 1].text, "femms");
            EXPECT_EQ(function[last + 1].text, "femms");
        }
    }
}

// The 64-bit and 32-bit Linux programs and the Windows x64 and x86 ones, read
// by objdump as they are shipped.
TEST(KernelCode, ComputeLoops) {
    std::string missing;
    for (const std::string& program : shippedPrograms(&missing)) checkComputeLoops(program);
    if (!missing.empty()) GTEST_SKIP() << missing;
}

// The peak forms' loops: exactly the 24 fused multiply-adds of a compute
// pass (12 accumulators twice on the sixteen ymm registers, 24 once on the
// 32 zmm registers, 6 four times in the 32-bit programs), and the 32 of a
// cache pass, each with its quarter's vector as the memory operand, the
// loop's own count of its passes, the counted work of two operations per
// lane and fused operation.
struct PeakLoopCase {
    const char* symbol;
    const char* fma;
    const char* reg;
    bool zmm;
    bool cache;
};

std::vector<std::string> expectedPeakBody(const PeakLoopCase& c, bool wide64) {
    const int accumulators = !wide64 ? 6 : c.zmm ? 24 : 12;
    const std::string r = std::string("%") + c.reg;
    std::vector<std::string> body;
    if (c.cache) {
        const int parts = wide64 ? 8 : 4;
        const int stride = c.zmm ? 64 : 32;
        for (int q = 0; q < 4; ++q)
            for (int a = 0; a < parts; ++a)
                body.push_back(std::string(c.fma) + " " + displacement((q * 8 + a) * stride) +
                               "(BASE)," + r + std::to_string(parts) + "," + r + std::to_string(a));
        return body;
    }
    for (int step = 0; step < 24 / accumulators; ++step)
        for (int a = 0; a < accumulators; ++a)
            body.push_back(std::string(c.fma) + " " + r + std::to_string(accumulators + 1) + "," +
                           r + std::to_string(accumulators) + "," + r + std::to_string(a));
    return body;
}

// The base register of a memory operand, whichever the compiler chose.
std::string withoutBaseRegister(std::string text) {
    const std::size_t open = text.find("(%");
    if (open == std::string::npos) return text;
    return text.replace(open, text.find(')', open) - open + 1, "(BASE)");
}

TEST(KernelCode, PeakLoops) {
    const PeakLoopCase cases[] = {
        {"_Z22runFusedComputeLoopAvxPfi", "vfmadd213ps", "ymm", false, false},
        {"_Z28runFusedComputeLoopAvxDoublePdi", "vfmadd213pd", "ymm", false, false},
        {"_Z25runFusedComputeLoopAvx512Pfi", "vfmadd213ps", "zmm", true, false},
        {"_Z31runFusedComputeLoopAvx512DoublePdi", "vfmadd213pd", "zmm", true, false},
        {"_Z20runFusedChunkLoopAvxPKfS0_Pfi", "vfmadd213ps", "ymm", false, true},
        {"_Z26runFusedChunkLoopAvxDoublePKdS0_Pdi", "vfmadd213pd", "ymm", false, true},
        {"_Z23runFusedChunkLoopAvx512PKfS0_Pfi", "vfmadd213ps", "zmm", true, true},
        {"_Z29runFusedChunkLoopAvx512DoublePKdS0_Pdi", "vfmadd213pd", "zmm", true, true},
    };
    std::string missing;
    for (const std::string& program : shippedPrograms(&missing)) {
        const bool wide64 = runProgram({"objdump", "-f", program}).standardOutput.find("x86-64") !=
                            std::string::npos;
        for (const PeakLoopCase& c : cases) {
            SCOPED_TRACE(std::string(c.symbol) + " in " + program);
            const std::vector<Instruction> function = disassembleFunction(program, c.symbol);
            ASSERT_FALSE(function.empty());
            Loop loop = innermostLoop(function);
            loop.body = expectIterationCount(loop);
            for (std::string& text : loop.body) text = withoutBaseRegister(text);
            EXPECT_EQ(loop.body, expectedPeakBody(c, wide64));
            EXPECT_EQ(loop.decrement.rfind("dec ", 0), 0u) << loop.decrement;
            EXPECT_EQ(loop.start % 16, 0u) << "loop entry not 16-byte aligned";
            if (!wide64) {
                EXPECT_FALSE(usesRegistersBeyondTheFirstEight(function));
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

}  // namespace
