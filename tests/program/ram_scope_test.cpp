// The built program in the RAM scope: the lines of a short run in every
// instruction set, the size search as the megabyte lines show it, a buffer
// that cannot be allocated, and the machine code of the passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "disassembly.h"
#include "program_test.h"

namespace {

using namespace test_support;

using RamScope = ProgramTest;

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        std::size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// The body of a finished run without T, after the header of `mode`.
std::vector<std::string> bodyOf(const std::string& report, const std::string& mode) {
    std::vector<std::string> lines = reportLines(readFile(report));
    if (lines.size() < 5) return {};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expectedHeader(mode));
    return std::vector<std::string>(lines.begin() + 5, lines.end());
}

void expectRates(const std::vector<std::string>& body) {
    ASSERT_EQ(body.size(), 5u);
    EXPECT_TRUE(std::regex_match(body[1], std::regex("RW=[1-9][0-9]*"))) << body[1];
    EXPECT_TRUE(std::regex_match(body[3], std::regex("RO=[1-9][0-9]*"))) << body[3];
    EXPECT_TRUE(std::regex_match(body[4], std::regex("AV=[1-9][0-9]*"))) << body[4];
}

// Default size, 4096 KB: the first call writes and reads it, the second
// reads it, whichever the instruction set and wherever it runs.
TEST_F(RamScope, RunWithoutTimeLimitInEveryForm) {
    struct Case {
        std::vector<std::string> emulator;  // empty: native
        std::string program;
        std::string keyword, mode;
    };
    std::vector<Case> cases = {
        {{}, nativeProgramPath(), "SSE", "SSE"},
        {{}, nativeProgramPath(), "sse2", "SSE2"},
    };
    std::string leftOut;
    if (!sanitizedBuild())
        cases.push_back(
            {{"qemu-x86_64", "-cpu", "phenom,-fxsr-opt"}, nativeProgramPath(), "3DNOW", "3DNow"});
    else
        leftOut += "3DNOW: a sanitized program does not run under qemu; ";
    if (!program32Path().empty()) {
        for (const char* keyword : {"SSE", "SSE2", "3DNOW"}) {
            const std::string mode = std::string(keyword) == "3DNOW" ? "3DNow" : keyword;
            cases.push_back({{"qemu-i386", "-cpu", "athlon"}, program32Path(), keyword, mode});
        }
    } else {
        leftOut += "the 32-bit build was not configured; ";
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.keyword + " on " + (c.emulator.empty() ? "this processor" : c.emulator[2]) +
                     ", " + c.program);
        const std::string report = path("r" + std::to_string(i) + ".txt");
        const std::vector<std::string> arguments{"F", report, c.keyword, "RAM"};
        ProgramRun run =
            runProgram(c.emulator.empty() ? nativeCommand(arguments)
                                          : emulatedCommand(c.emulator, c.program, arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        const std::vector<std::string> body = bodyOf(report, c.mode);
        expectRates(body);
        if (body.size() != 5) continue;
        EXPECT_EQ(body[0], "MB=    8.39");
        EXPECT_EQ(body[2], "MB=    4.19");
    }
    if (!leftOut.empty()) GTEST_SKIP() << leftOut;
}

// The chosen size shows in the megabytes of the first two calls: twice the
// buffer, then once. The size search itself is pinned in-process.
TEST_F(RamScope, SizeSearchShowsInTheMegabyteLines) {
    struct Case {
        const char* arguments;
        const char* firstCall;
        const char* secondCall;
    } cases[] = {
        {"K 5 SSE2 RAM", "MB=    0.02", "MB=    0.01"},     // 8 KB
        {"k 100, sse, ram", "MB=    0.26", "MB=    0.13"},  // 128 KB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string report = path("size.txt");
        std::vector<std::string> arguments{"F", report};
        for (const std::string& word : splitWords(c.arguments)) arguments.push_back(word);
        ProgramRun run = runProgram(nativeCommand(arguments));
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        std::vector<std::string> lines = reportLines(readFile(report));
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[5], c.firstCall);
        EXPECT_EQ(lines[7], c.secondCall);
    }
}

// The start phase cannot get the buffer: the report, emptied, holds the one
// line, the program says why and ends with status 1. The same limit leaves
// room for a smaller buffer.
TEST_F(RamScope, BufferThatCannotBeAllocated) {
    if (sanitizedBuild()) GTEST_SKIP() << "a sanitized program cannot start under a low RLIMIT_AS";
    struct Case {
        const char* arguments;
        int limitMiB;
        const char* bytes;  // null: the run succeeds
    } cases[] = {
        {"K 65536 SSE RAM", 48, "67108864"},
        {"K 2000000 SSE2 RAM", 256, "1073741824"},
        {"K 1048576 SSE RAM", 256, "1073741824"},
        {"K 8192 SSE RAM", 48, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string report = path("mem.txt");
        writeFile(report, "left from an earlier run\r\n");
        std::vector<std::string> arguments{"F", report};
        for (const std::string& word : splitWords(c.arguments)) arguments.push_back(word);
        RunOptions options;
        options.addressSpaceLimitMiB = c.limitMiB;
        ProgramRun run = runProgram(nativeCommand(arguments), options);
        if (!c.bytes) {
            EXPECT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(reportLines(readFile(report)).size(), 10u);
            continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(report), "MEM ERR=1\r\n");
        EXPECT_NE(run.standardError.find(std::string("work buffer of ") + c.bytes + " bytes"),
                  std::string::npos)
            << run.standardError;
    }
}

// ---- The passes as the processor runs them ----

// One expected instruction. In `pattern`, {X} is a register that X names
// throughout the function, and @L the address of the line labelled L.
struct Step {
    std::string label;
    std::string pattern;
};

std::string at(int offset, const std::string& base) {
    return displacement(offset) + "(%{" + base + "})";
}

struct PassForm {
    const char* move;
    const char* add;
    const char* sub;
    const char* reg;
    int stride;  // bytes per vector
    bool femms;
    bool wide;  // AVX or AVX-512: destructive three-operand forms, vzeroupper last
};

std::string vectorRegister(const PassForm& f, int r) {
    return std::string("%") + f.reg + std::to_string(r);
}

std::string arithmetic(const PassForm& f, const char* op, const std::string& source, int r) {
    return packedOperation(op, source, vectorRegister(f, r), f.wide);
}

// Register 0 += 1, ..., += 7, then stored into the sum cell.
void appendFoldAndStore(const PassForm& f, std::vector<Step>& steps) {
    for (int r = 1; r < 8; ++r)
        steps.push_back({"", arithmetic(f, f.add, vectorRegister(f, r), 0)});
    steps.push_back({"", std::string(f.move) + " " + vectorRegister(f, 0) + "," + at(0, "S")});
    if (f.femms) steps.push_back({"", "femms"});
    if (f.wide) steps.push_back({"", "vzeroupper"});
}

// Window into registers; eight stores, one advance and one decrement per
// copy; then the first copy minus the window, folded into the cell.
std::vector<Step> writePassSteps(const PassForm& f) {
    std::vector<Step> steps;
    if (f.femms) steps.push_back({"", "femms"});
    for (int r = 0; r < 8; ++r)
        steps.push_back(
            {"", std::string(f.move) + " " + at(r * f.stride, "W") + "," + vectorRegister(f, r)});
    for (int r = 0; r < 8; ++r)
        steps.push_back({r == 0 ? "loop" : "", std::string(f.move) + " " + vectorRegister(f, r) +
                                                   "," + at(r * f.stride, "P")});
    steps.push_back({"", "add $" + objdumpHex(8 * f.stride) + ",%{P}"});
    steps.push_back({"", "dec %{C}"});
    steps.push_back({"", "jne @loop"});
    for (int r = 0; r < 8; ++r)
        steps.push_back(
            {"", std::string(f.move) + " " + at(r * f.stride, "B") + "," + vectorRegister(f, r)});
    for (int r = 0; r < 8; ++r)
        steps.push_back({"", arithmetic(f, f.sub, at(r * f.stride, "W"), r)});
    appendFoldAndStore(f, steps);
    return steps;
}

// Accumulators from the zeroed cell; per repetition the whole buffer, each
// vector the memory operand of one add (first copy) or subtract (second),
// one advance, one count and one decrement per pair.
std::vector<Step> readPassSteps(const PassForm& f) {
    std::vector<Step> steps;
    if (f.femms) steps.push_back({"", "femms"});
    steps.push_back({"", std::string(f.move) + " " + at(0, "S") + "," + vectorRegister(f, 0)});
    for (int r = 1; r < 8; ++r)
        steps.push_back(
            {"", std::string(f.move) + " " + vectorRegister(f, 0) + "," + vectorRegister(f, r)});
    steps.push_back({"repeat", "mov %{B},%{P}"});
    steps.push_back({"", "mov %{N},%{C}"});
    for (int r = 0; r < 8; ++r)
        steps.push_back({r == 0 ? "pair" : "", arithmetic(f, f.add, at(r * f.stride, "P"), r)});
    for (int r = 0; r < 8; ++r)
        steps.push_back({"", arithmetic(f, f.sub, at((8 + r) * f.stride, "P"), r)});
    steps.push_back({"", "add $" + objdumpHex(16 * f.stride) + ",%{P}"});
    steps.push_back({"", "add $0x1,%{D}"});
    steps.push_back({"", "dec %{C}"});
    steps.push_back({"", "jne @pair"});
    steps.push_back({"", "dec %{R}"});
    steps.push_back({"", "jne @repeat"});
    appendFoldAndStore(f, steps);
    return steps;
}

// rax, eax and ax are one register.
std::string registerBase(const std::string& name) {
    if (name.size() == 3 && (name[0] == 'r' || name[0] == 'e')) return name.substr(1);
    return name;
}

class StepMatcher {
public:
    bool matches(const Instruction& instruction, const Step& step) {
        const std::string& text = instruction.text;
        const std::string& pattern = step.pattern;
        std::size_t t = 0;
        for (std::size_t p = 0; p < pattern.size();) {
            if (pattern[p] == '{') {
                const std::string name = pattern.substr(p + 1, pattern.find('}', p) - p - 1);
                std::size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", t);
                if (end == std::string::npos) end = text.size();
                const std::string reg = text.substr(t, end - t);
                if (reg.empty() || !bind(name, reg)) return false;
                t = end;
                p = pattern.find('}', p) + 1;
            } else if (pattern[p] == '@') {
                const std::string label = pattern.substr(p + 1);
                return labels.count(label) && text.substr(t) == hexAddress(labels[label]);
            } else {
                if (t >= text.size() || text[t] != pattern[p]) return false;
                ++t;
                ++p;
            }
        }
        if (t != text.size()) return false;
        if (!step.label.empty()) labels[step.label] = instruction.address;
        return true;
    }
    std::map<std::string, unsigned long> labels;
    std::map<std::string, std::string> registers;

private:
    static std::string hexAddress(unsigned long address) {
        char text[32];
        std::snprintf(text, sizeof text, "%lx", address);
        return text;
    }
    // The same name, the same register; two names, two registers.
    bool bind(const std::string& name, const std::string& reg) {
        auto found = registers.find(name);
        if (found != registers.end()) return found->second == reg;
        for (const auto& other : registers)
            if (registerBase(other.second) == registerBase(reg)) return false;
        registers[name] = reg;
        return true;
    }
};

bool isFiller(const std::string& text) {
    static const std::regex filler(
        R"(^(nop|xchg %ax,%ax|data16 |cs nop|lea 0x0\(%[er]?si(,%[er]iz,1)?\),%[er]?si$))");
    return std::regex_search(text, filler);
}

// The whole function: at most argument moves and saved registers before the
// steps, exactly the steps, then only restores and the return.
void expectPass(const std::string& program, const std::string& symbol,
                const std::vector<Step>& steps) {
    SCOPED_TRACE(symbol + " in " + program);
    std::vector<Instruction> code;
    // A vector at %ebp carries a displacement of 0 in its encoding, which
    // objdump writes out: "0x0(%ebp)" is "(%ebp)".
    const std::regex zeroDisplacement(R"((^|[ ,])0x0\()");
    for (Instruction i : disassembleFunction(program, symbol)) {
        if (isFiller(i.text)) continue;
        i.text = std::regex_replace(i.text, zeroDisplacement, "$1(");
        code.push_back(i);
    }
    ASSERT_FALSE(code.empty());
    EXPECT_FALSE(usesRegistersBeyondTheFirstEight(code));
    // Before the steps, the compiler may also zero the read pass's count. It
    // may add its own vzeroupper after the pass's, and the write
    // pass turns its cursor into the count of copies it stored (register
    // arithmetic only).
    const std::regex entry(R"(^(push|mov|lea) .*|^xor (%[a-z0-9]+),\2$)"),
        exit(
            R"(^(pop .*|ret|vzeroupper|(mov|sub) %[a-z0-9]+,%[a-z0-9]+|shr \$0x[0-9a-f]+,%[a-z0-9]+)$)");
    std::size_t first = 0;
    while (first < code.size() && std::regex_match(code[first].text, entry) &&
           code[first].text.find("mm") == std::string::npos)
        ++first;
    StepMatcher matcher;
    ASSERT_LE(first + steps.size(), code.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        ASSERT_TRUE(matcher.matches(code[first + s], steps[s]))
            << "instruction " << first + s << " is '" << code[first + s].text << "', expected '"
            << steps[s].pattern << "'";
    }
    for (std::size_t i = first + steps.size(); i < code.size(); ++i)
        EXPECT_TRUE(std::regex_match(code[i].text, exit)) << code[i].text;
    for (const auto& label : matcher.labels)
        EXPECT_EQ(label.second % 16, 0u) << "the " << label.first << " loop is not 16-byte aligned";
}

void checkMemoryPasses(const std::string& program) {
    const PassForm sse{"movaps", "addps", "subps", "xmm", 16, false, false};
    const PassForm sse2{"movapd", "addpd", "subpd", "xmm", 16, false, false};
    const PassForm threeDNow{"movq", "pfadd", "pfsub", "mm", 8, true, false};
    const PassForm avx{"vmovaps", "vaddps", "vsubps", "ymm", 32, false, true};
    const PassForm avxDouble{"vmovapd", "vaddpd", "vsubpd", "ymm", 32, false, true};
    const PassForm avx512{"vmovaps", "vaddps", "vsubps", "zmm", 64, false, true};
    const PassForm avx512Double{"vmovapd", "vaddpd", "vsubpd", "zmm", 64, false, true};
    expectPass(program, "_Z12writePassSsePKfPfiS1_", writePassSteps(sse));
    expectPass(program, "_Z11readPassSsePKfiiPf", readPassSteps(sse));
    expectPass(program, "_Z13writePassSse2PKdPdiS1_", writePassSteps(sse2));
    expectPass(program, "_Z12readPassSse2PKdiiPd", readPassSteps(sse2));
    expectPass(program, "_Z14writePass3dNowPKfPfiS1_", writePassSteps(threeDNow));
    expectPass(program, "_Z13readPass3dNowPKfiiPf", readPassSteps(threeDNow));
    expectPass(program, "_Z12writePassAvxPKfPfiS1_", writePassSteps(avx));
    expectPass(program, "_Z11readPassAvxPKfiiPf", readPassSteps(avx));
    expectPass(program, "_Z18writePassAvxDoublePKdPdiS1_", writePassSteps(avxDouble));
    expectPass(program, "_Z17readPassAvxDoublePKdiiPd", readPassSteps(avxDouble));
    expectPass(program, "_Z15writePassAvx512PKfPfiS1_", writePassSteps(avx512));
    expectPass(program, "_Z14readPassAvx512PKfiiPf", readPassSteps(avx512));
    expectPass(program, "_Z21writePassAvx512DoublePKdPdiS1_", writePassSteps(avx512Double));
    expectPass(program, "_Z20readPassAvx512DoublePKdiiPd", readPassSteps(avx512Double));
}

// The 64-bit and 32-bit Linux programs and the Windows x64 and x86 ones, read
// by objdump as they are shipped.
TEST(MemoryPassCode, Passes) {
    std::string missing;
    for (const std::string& program : shippedPrograms(&missing)) checkMemoryPasses(program);
    if (!missing.empty()) GTEST_SKIP() << missing;
}

}  // namespace
