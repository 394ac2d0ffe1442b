// The machine code of one function of a built program, as objdump shows it,
// so tests can hold the kernels' inner loops to their exact instructions.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct Instruction {
    unsigned long address = 0;
    std::string text;  // mnemonic and operands, blanks folded: "mulps %xmm4,%xmm0"
};

// The instructions of the function whose symbol is `symbol` (the mangled
// name; in a 32-bit Windows program the symbol carries a leading '_'). In a
// Windows x64 program the frame of its calling convention is left out: the
// saves and restores of the callee-saved xmm6 and xmm7 (VEX-encoded too),
// the stack space for them, and the moves out of the argument registers r8
// and r9.
std::vector<Instruction> disassembleFunction(const std::string& program, const std::string& symbol);

struct Loop {
    unsigned long start = 0;        // address the backward branch jumps to
    std::vector<std::string> body;  // from the start up to the counter decrement
    std::string decrement, branch;  // "dec %esi", "jne"
};
// The first loop closed by a backward conditional branch.
Loop innermostLoop(const std::vector<Instruction>& function);

// The loop's own count of its iterations (src/kernels/loop_count.h): the
// last instruction of the body is "add $0x1,%reg" on a register that is not
// the loop counter's. Returns the body without it.
std::vector<std::string> expectIterationCount(const Loop& loop);

// A number as objdump writes displacements and immediates: "0x80".
std::string objdumpHex(int value);
// A displacement as objdump writes it before "(%reg)": nothing for 0.
std::string displacement(int bytes);

// How objdump writes a packed operation: "mulps %xmm4,%xmm0", or in the
// destructive three-operand form of the wide units "vmulps %ymm4,%ymm0,%ymm0".
std::string packedOperation(const std::string& op, const std::string& source,
                            const std::string& target, bool destructive);

// Checks that the function moves the wide registers `reg` (ymm, zmm) only
// with aligned moves and that vzeroupper follows the last instruction that
// names one: the upper halves are clean when SSE code runs again.
void expectWideRegistersLeftClean(const std::vector<Instruction>& function, const char* reg);

// True when any instruction names a register only 64-bit mode has.
bool usesRegistersBeyondTheFirstEight(const std::vector<Instruction>& function);

}  // namespace test_support
