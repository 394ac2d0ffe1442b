/*
 * Runs objdump on a built program and turns its AT&T-syntax listing into data that tests can
 * compare as text. disassembleFunction yields the folded instructions of one symbol, innermostLoop
 * cuts the first backward loop out of them, and expectIterationCount takes the loop's own counter
 * off that body. The small string builders produce operands in the same spelling, so expected and
 * actual lines can be compared directly. The patterns rely on the blank folding and label removal
 * done in disassembleFunction.
 */
#include "disassembly.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "program_runner.h"

namespace test_support {

namespace {

std::string fileFormat(const std::string& program) {
    const ProgramRun header = runProgram({"objdump", "-f", program});
    std::smatch match;
    // Without a format line the result is empty; disassembleFunction then adds no underscore and
    // filters no frame.
    if (!std::regex_search(header.standardOutput, match, std::regex("file format (\\S+)")))
        return "";
    return match[1];
}

// Needs the folded text and matches it whole: "movaps %xmm6,0x20(%rsp)" and "mov %r8d,%eax" belong
// to the frame, "mov %eax,%r8d" does not.
bool belongsToTheWindowsX64Frame(const std::string& text) {
    static const std::regex frame(
        R"(^(v?mov[au]p[sd] %xmm[67],(0x[0-9a-f]+)?\(%rsp\)|v?mov[au]p[sd] (0x[0-9a-f]+)?\(%rsp\),%xmm[67])"
        R"(|(sub|add) \$0x[0-9a-f]+,%rsp|mov %r[89]d?,%[a-z0-9]+)$)");
    return std::regex_match(text, frame);
}

}  // namespace

std::vector<Instruction> disassembleFunction(const std::string& program,
                                             const std::string& symbol) {
    const std::string format = fileFormat(program);
    const std::string name = format == "pei-i386" ? "_" + symbol : symbol;
    ProgramRun run =
        runProgram({"objdump", "-d", "--no-show-raw-insn", "--disassemble=" + name, program});
    std::vector<Instruction> function;
    std::istringstream lines(run.standardOutput);
    std::string line;
    // The colon must follow the address directly, so objdump's heading "0000000000401000 <name>:"
    // is passed over.
    const std::regex instruction(R"(^\s*([0-9a-f]+):\s+(.*\S)\s*$)");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, match, instruction)) continue;
        std::string text = std::regex_replace(match[2].str(), std::regex(R"(\s+)"), " ");
        // "jne 401020 <run+0x10>" becomes "jne 401020", the form the branch pattern in
        // innermostLoop needs.
        text = std::regex_replace(text, std::regex(R"(\s*<.*>$)"), "");
        if (format == "pei-x86-64" && belongsToTheWindowsX64Frame(text)) continue;
        function.push_back({std::stoul(match[1].str(), nullptr, 16), text});
    }
    return function;
}

// An inner loop closes before the loop around it, so the first backward jump ends the innermost
// one. Without such a jump the Loop keeps its defaults: start 0 and empty strings.
Loop innermostLoop(const std::vector<Instruction>& function) {
    Loop loop;
    const std::regex branch(R"(^(j[a-z]+) ([0-9a-f]+)$)");
    std::smatch match;
    for (std::size_t i = 0; i < function.size(); ++i) {
        if (!std::regex_match(function[i].text, match, branch)) continue;
        const unsigned long target = std::stoul(match[2].str(), nullptr, 16);
        if (target >= function[i].address) continue;
        loop.start = target;
        loop.branch = match[1].str();
        if (i > 0) loop.decrement = function[i - 1].text;
        // Stops two short of the branch, because function[i - 1] is already held as the decrement:
        // with the branch at 5, entries 0 to 3 are considered. Writing j + 1 < i also avoids
        // unsigned wraparound when i is 0.
        for (std::size_t j = 0; j + 1 < i; ++j)
            if (function[j].address >= target) loop.body.push_back(function[j].text);
        break;
    }
    return loop;
}

std::vector<std::string> expectIterationCount(const Loop& loop) {
    std::vector<std::string> body = loop.body;
    const std::regex count(R"(^add \$0x1,(%[a-z0-9]+)$)"), decrement(R"(^dec (%[a-z0-9]+)$)");
    std::smatch counted, decremented;
    // A named copy, since `counted` keeps iterators into it that must stay valid for the register
    // comparison below.
    const std::string last = body.empty() ? "" : body.back();
    EXPECT_TRUE(std::regex_match(last, counted, count)) << "no count of the iterations: " << last;
    if (std::regex_match(loop.decrement, decremented, decrement)) {
        EXPECT_NE(counted[1], decremented[1]) << "the count is the loop counter itself";
    }
    // Removed even when the check above failed; the failure is recorded and the caller still gets
    // a body to compare.
    if (!body.empty()) body.pop_back();
    return body;
}

std::string objdumpHex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string displacement(int bytes) {
    return bytes == 0 ? "" : objdumpHex(bytes);
}

bool usesRegistersBeyondTheFirstEight(const std::vector<Instruction>& function) {
    // Searched anywhere in the text: "%xmm12" and "%r8d" match, "%xmm1" and "%rax" do not.
    const std::regex wide(R"(%(r(8|9|1[0-5])[dwb]?|[xyz]mm(8|9|1[0-9]|2[0-9]|3[01])))");
    for (const Instruction& i : function)
        if (std::regex_search(i.text, wide)) return true;
    return false;
}

std::string packedOperation(const std::string& op, const std::string& source,
                            const std::string& target, bool destructive) {
    return op + " " + source + "," + target + (destructive ? "," + target : "");
}

// Aligned moves only, and vzeroupper right after the last instruction that
// names a wide register: the upper halves are clean when the function
// returns to SSE code.
void expectWideRegistersLeftClean(const std::vector<Instruction>& function, const char* reg) {
    // The size stands for "not found": last + 1 is then past the end and the assertion below stops
    // the function before it indexes.
    std::size_t last = function.size();
    for (std::size_t i = 0; i < function.size(); ++i) {
        const std::string& text = function[i].text;
        if (text.find(std::string("%") + reg) == std::string::npos) continue;
        last = i;
        EXPECT_EQ(text.find("vmovu"), std::string::npos) << "unaligned move: " << text;
    }
    ASSERT_LT(last + 1, function.size()) << "no %" << reg << " register, or nothing after it";
    EXPECT_EQ(function[last + 1].text, "vzeroupper");
}

}  // namespace test_support
