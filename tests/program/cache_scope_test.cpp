// The built program in the CACHE scope: whole runs on real command lines in
// each instruction set (3DNow! on an emulated processor), and the machine
// code of the cache kernels' inner loops in both builds.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "disassembly.h"
#include "program_test.h"

namespace {

using namespace test_support;

using CacheScope = ProgramTest;

struct RunCase {
    std::vector<std::string> emulator;  // empty: natively
    bool thirtyTwoBit;
    const char* keyword;
    const char* mode;
};

// One calibration and one tick: the header and exactly one MF line, no
// ERR line, exit status 0.
TEST_F(CacheScope, RunWithoutTimeLimitWritesHeaderAndOneResult) {
    const RunCase cases[] = {
        {{}, false, "SSE", "SSE"},
        {{}, false, "sse2", "SSE2"},
        {{"qemu-x86_64", "-cpu", "phenom,-fxsr-opt"}, false, "3DNOW", "3DNow"},
        {{"qemu-i386", "-cpu", "athlon"}, true, "3DNOW", "3DNow"},
        {{"qemu-i386", "-cpu", "athlon"}, true, "SSE2", "SSE2"},
    };
    std::string leftOut;
    for (const RunCase& c : cases) {
        const std::string program = c.thirtyTwoBit ? program32Path() : nativeProgramPath();
        const std::string name = (c.emulator.empty() ? "native" : c.emulator[0]) + "-" + c.keyword;
        if (program.empty()) {
            leftOut += name + ": the 32-bit build was not configured; ";
            continue;
        }
        if (!c.emulator.empty() && sanitizedBuild()) {
            leftOut += name + ": a sanitized program does not run under qemu; ";
            continue;
        }
        SCOPED_TRACE(name);
        const std::string report = directory + "/" + name + ".txt";
        const std::vector<std::string> arguments{"F", report, "K", "16", c.keyword, "CACHE"};
        ProgramRun run =
            runProgram(c.emulator.empty() ? nativeCommand(arguments)
                                          : emulatedCommand(c.emulator, program, arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_TRUE(isHeaderAndOneFigure(report, c.mode));
    }
    if (!leftOut.empty()) GTEST_SKIP() << leftOut;
}

struct LoopCase {
    const char* symbol;
    const char *move, *multiply, *add, *reg;
    int stride;  // bytes per vector
    bool femms;
    bool wide;  // AVX or AVX-512: destructive three-operand forms, vzeroupper last
};

// Accumulator a through quarter q of the chunk: the vector at (8q + a) x
// stride, taken straight from memory, multiplied in quarters A and B and
// added in C and D. Every operation reads the chunk through one register.
void expectChunkPass(const std::vector<std::string>& body, const LoopCase& c) {
    ASSERT_EQ(body.size(), 32u);
    std::string base;
    for (int q = 0; q < 4; ++q) {
        for (int a = 0; a < 8; ++a) {
            const std::string& text = body[q * 8 + a];
            std::smatch match;
            const std::regex expected(
                packedOperation(std::string(q < 2 ? c.multiply : c.add),
                                displacement((q * 8 + a) * c.stride) + "\\((%[a-z0-9]+)\\)",
                                std::string("%") + c.reg + std::to_string(a), c.wide));
            ASSERT_TRUE(std::regex_match(text, match, expected))
                << "operation " << q * 8 + a << ": " << text;
            if (base.empty()) base = match[1];
            EXPECT_EQ(match[1], base) << text;
        }
    }
}

// The inner loop of each cache kernel, in the 64-bit and the 32-bit build:
// the 32 operations on the chunk, the count of its passes, dec and jnz, the
// chunk address handed out for the walk's sum, a 16-byte aligned entry, the
// window loaded before and stored after, femms around the MMX work, and
// only the eight registers that every x86 has.
void checkChunkLoops(const std::string& program) {
    const LoopCase cases[] = {
        {"_Z15runChunkLoopSsePKfS0_Pfi", "movaps", "mulps", "addps", "xmm", 16, false, false},
        {"_Z16runChunkLoopSse2PKdS0_Pdi", "movapd", "mulpd", "addpd", "xmm", 16, false, false},
        {"_Z17runChunkLoop3dNowPKfS0_Pfi", "movq", "pfmul", "pfadd", "mm", 8, true, false},
        {"_Z15runChunkLoopAvxPKfS0_Pfi", "vmovaps", "vmulps", "vaddps", "ymm", 32, false, true},
        {"_Z21runChunkLoopAvxDoublePKdS0_Pdi", "vmovapd", "vmulpd", "vaddpd", "ymm", 32, false,
         true},
        {"_Z18runChunkLoopAvx512PKfS0_Pfi", "vmovaps", "vmulps", "vaddps", "zmm", 64, false, true},
        {"_Z24runChunkLoopAvx512DoublePKdS0_Pdi", "vmovapd", "vmulpd", "vaddpd", "zmm", 64, false,
         true},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " in " + program);
        const std::vector<Instruction> function = disassembleFunction(program, c.symbol);
        ASSERT_FALSE(function.empty());
        const Loop loop = innermostLoop(function);
        expectChunkPass(expectIterationCount(loop), c);
        // The chunk address, from the register the loop reads the chunk
        // through, handed out for the walk's sum before the loop.
        std::smatch chunkBase;
        ASSERT_TRUE(
            std::regex_search(loop.body.front(), chunkBase, std::regex(R"(\((%[a-z0-9]+)\))")));
        bool addsChunkAddress = false;
        for (const Instruction& i : function)
            addsChunkAddress =
                addsChunkAddress ||
                (i.address < loop.start && i.text.rfind("mov " + chunkBase[1].str() + ",", 0) == 0);
        EXPECT_TRUE(addsChunkAddress) << "the chunk address is not handed out for the walk's sum";
        EXPECT_EQ(loop.decrement.rfind("dec ", 0), 0u) << loop.decrement;
        EXPECT_EQ(loop.branch, "jne");
        EXPECT_EQ(loop.start % 16, 0u) << "loop entry not 16-byte aligned";
        EXPECT_FALSE(usesRegistersBeyondTheFirstEight(function));

        // Every other instruction naming a vector register is one of the
        // eight window loads before the loop or the eight stores after it.
        const std::string reg = std::string("%") + c.reg;
        std::size_t loopEnd = 0;  // the closing branch
        while (loopEnd < function.size() && (function[loopEnd].address < loop.start ||
                                             function[loopEnd].text.rfind("jne", 0) != 0))
            ++loopEnd;
        std::vector<std::size_t> loads, stores, femms, others;
        for (std::size_t i = 0; i < function.size(); ++i) {
            const std::string& text = function[i].text;
            const bool inLoop = function[i].address >= loop.start && i <= loopEnd;
            if (text == "femms") {
                femms.push_back(i);
            } else if (inLoop || text.find(reg) == std::string::npos) {
                continue;
            } else if (text.rfind(std::string(c.move) + " ", 0) == 0 &&
                       text.find("),") != std::string::npos) {
                loads.push_back(i);
            } else if (text.rfind(std::string(c.move) + " " + reg, 0) == 0) {
                stores.push_back(i);
            } else {
                others.push_back(i);
            }
        }
        ASSERT_EQ(loads.size(), 8u);
        ASSERT_EQ(stores.size(), 8u);
        EXPECT_TRUE(others.empty()) << function[others.front()].text;
        EXPECT_LT(function[loads.back()].address, loop.start);
        EXPECT_GT(function[stores.front()].address, loop.start);
        if (c.wide) expectWideRegistersLeftClean(function, c.reg);
        ASSERT_EQ(femms.size(), c.femms ? 2u : 0u);
        if (c.femms) {
            EXPECT_EQ(femms[0] + 1, loads.front()) << "femms right before the window load";
            EXPECT_EQ(femms[1], stores.back() + 1) << "femms right after the result store";
        }
    }
}

// The 64-bit and 32-bit Linux programs and the Windows x64 and x86 ones, read
// by objdump as they are shipped.
TEST(CacheKernelCode, ChunkLoops) {
    std::string missing;
    for (const std::string& program : shippedPrograms(&missing)) checkChunkLoops(program);
    if (!missing.empty()) GTEST_SKIP() << missing;
}

}  // namespace
