// The built program in the CACHE scope: whole runs on real command lines in
// each instruction set (3DNow! on an emulated processor), and the machine
// code of the cache kernels' inner loops.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using namespace test_support;

class CacheScope : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { removeTree(directory); }
    std::string directory;
};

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
    for (const RunCase& c : cases) {
        const std::string program = c.thirtyTwoBit ? program32Path() : nativeProgramPath();
        if (program.empty()) continue;  // the 32-bit build was not configured
        const std::string name = (c.emulator.empty() ? "native" : c.emulator[0]) + "-" + c.keyword;
        SCOPED_TRACE(name);
        const std::string report = directory + "/" + name + ".txt";
        const std::vector<std::string> arguments{"F", report, "K", "16", c.keyword, "CACHE"};
        ProgramRun run =
            runProgram(c.emulator.empty() ? nativeCommand(arguments)
                                          : emulatedCommand(c.emulator, program, arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                  expectedHeader(c.mode));
        EXPECT_TRUE(std::regex_match(lines[5], std::regex("MF=[1-9][0-9]*"))) << lines[5];
    }
}

struct Instruction {
    unsigned long address;
    std::string mnemonic;
    std::string operands;
};

// The instructions of one function in objdump's listing.
std::vector<Instruction> disassembledFunction(const std::string& listing, const std::string& name) {
    std::vector<Instruction> instructions;
    const std::size_t header = listing.find("::" + name + "(");
    if (header == std::string::npos) return instructions;
    std::size_t line = listing.find('\n', header) + 1;
    const std::regex pattern("\\s*([0-9a-f]+):\\s+(\\S+)\\s*(.*)");
    while (line < listing.size() && listing[line] != '\n') {
        const std::size_t end = listing.find('\n', line);
        std::smatch match;
        const std::string text = listing.substr(line, end - line);
        if (std::regex_match(text, match, pattern))
            instructions.push_back({std::stoul(match[1], nullptr, 16), match[2], match[3]});
        line = end + 1;
    }
    return instructions;
}

// How objdump writes a memory operand's displacement: none for 0.
std::string displacement(int bytes) {
    if (bytes == 0) return "";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", bytes);
    return hex;
}

struct LoopCase {
    const char* function;
    const char *move, *multiply, *add, *reg;
    int stride;
    bool femms;
};

// The inner loop is exactly 32 packed operations, each taking its second
// operand from the chunk at quarter q, vector a, into accumulator a, then
// dec and jnz, starting on a 16-byte boundary; the window is loaded before
// and stored after it, and the 3DNow! form is enclosed in femms.
void expectChunkLoop(const std::string& listing, const LoopCase& c) {
    SCOPED_TRACE(c.function);
    std::vector<Instruction> code = disassembledFunction(listing, c.function);
    ASSERT_FALSE(code.empty()) << "not in the listing";
    std::size_t jump = 0;
    while (jump < code.size() && code[jump].mnemonic != "jne") ++jump;
    ASSERT_LT(jump, code.size());
    const unsigned long loopStart = std::stoul(code[jump].operands, nullptr, 16);
    EXPECT_EQ(loopStart % 16, 0u);
    std::size_t first = 0;
    while (first < code.size() && code[first].address != loopStart) ++first;
    ASSERT_EQ(jump - first, 33u) << "32 operations and dec";
    EXPECT_EQ(code[jump - 1].mnemonic, "dec");
    const std::string r = std::string("%") + c.reg;
    for (int q = 0; q < 4; ++q) {
        for (int a = 0; a < 8; ++a) {
            const Instruction& op = code[first + q * 8 + a];
            const std::string memory = displacement((q * 8 + a) * c.stride);
            EXPECT_EQ(op.mnemonic, q < 2 ? c.multiply : c.add) << q << "/" << a;
            EXPECT_TRUE(std::regex_match(
                op.operands, std::regex(memory + "\\(%[a-z0-9]+\\)," + r + std::to_string(a))))
                << op.mnemonic << " " << op.operands;
        }
    }
    // Positions of the window loads (before the loop), the result stores
    // (after it) and the femms instructions.
    std::vector<std::size_t> loads, stores, femms;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::string& operands = code[i].operands;
        if (code[i].mnemonic == c.move && operands.find("),") != std::string::npos)
            loads.push_back(i);
        if (code[i].mnemonic == c.move && operands.find(',') < operands.find('('))
            stores.push_back(i);
        if (code[i].mnemonic == "femms") femms.push_back(i);
    }
    ASSERT_EQ(loads.size(), 8u);
    ASSERT_EQ(stores.size(), 8u);
    EXPECT_LT(loads.back(), first);
    EXPECT_GT(stores.front(), jump);
    ASSERT_EQ(femms.size(), c.femms ? 2u : 0u);
    if (c.femms) {
        EXPECT_LT(femms[0], loads.front());
        EXPECT_GT(femms[1], stores.back());
    }
}

TEST_F(CacheScope, InnerLoopsAreThePackedOperationsOnTheChunk) {
    const LoopCase cases[] = {
        {"runChunkLoopSse", "movaps", "mulps", "addps", "xmm", 16, false},
        {"runChunkLoopSse2", "movapd", "mulpd", "addpd", "xmm", 16, false},
        {"runChunkLoop3dNow", "movq", "pfmul", "pfadd", "mm", 8, true},
    };
    for (const std::string& program : {nativeProgramPath(), program32Path()}) {
        if (program.empty()) continue;
        SCOPED_TRACE(program);
        ProgramRun listing =
            runProgram({"objdump", "-d", "-C", "--no-show-raw-insn", program}, RunOptions{});
        if (listing.exitStatus == 127) GTEST_SKIP() << "objdump is not installed";
        ASSERT_EQ(listing.exitStatus, 0) << listing.standardError;
        for (const LoopCase& c : cases) expectChunkLoop(listing.standardOutput, c);
    }
}

}  // namespace
