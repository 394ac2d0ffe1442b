// The probe's test instructions in the Windows programs, as shipped. A fault
// of the test instruction resumes at its end label, so what runs from there
// to the return must not be an instruction of the set under test: it would
// fault a second time, outside the catcher, and end the program instead of
// refusing the set. The compiler adds a vzeroupper of its own to a function
// that touches the wide registers unless the function is written to return
// by itself.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "program_runner.h"

namespace {

using namespace test_support;

// The instructions from `label` up to its first return.
std::vector<std::string> codeAfterLabel(const std::string& program, const std::string& label) {
    const ProgramRun run =
        runProgram({"objdump", "-d", "--no-show-raw-insn", "--disassemble=" + label, program});
    std::vector<std::string> code;
    std::istringstream lines(run.standardOutput);
    std::string line;
    const std::regex instruction(R"(^\s*[0-9a-f]+:\s+(.*\S)\s*$)");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, match, instruction)) continue;
        code.push_back(match[1].str());
        if (code.back().rfind("ret", 0) == 0) break;
    }
    return code;
}

TEST(TestInstructionCode, NothingOfTheTestedSetRunsAfterAResumedFault) {
    if (windowsPrograms().empty()) GTEST_SKIP() << "the Windows builds were not configured";
    const std::regex vectorWork(R"(%[xyz]?mm[0-9]|vzeroupper|femms)");
    for (const std::string& program : windowsPrograms()) {
        for (const char* label : {"korvantbusXorpsEnd", "korvantbusXorpdEnd", "korvantbusVxorpsEnd",
                                  "korvantbusVpxordEnd"}) {
            SCOPED_TRACE(std::string(label) + " in " + program);
            const std::vector<std::string> code = codeAfterLabel(program, label);
            ASSERT_FALSE(code.empty());
            EXPECT_EQ(code.back().rfind("ret", 0), 0u) << code.back();
            for (const std::string& text : code)
                EXPECT_FALSE(std::regex_search(text, vectorWork)) << text;
        }
    }
}

}  // namespace
