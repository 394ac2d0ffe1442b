// Runs on Windows (under Wine here): the probe's fault catcher resumes after
// a real illegal instruction and after a fault of another kind, and reports
// each code as it came. The x86 build also runs every case through the
// structured-exception frame that systems without vectored handlers get,
// and checks that the frame is on the FS:[0] chain while the instruction
// runs and off it on every way out, and that a fault elsewhere passes on to
// the frame below. Prints one line per case; exit status 0 when all held.
//
//   fault_catcher_test [--emulated]
// --emulated: under qemu-i386 every fault arrives as an illegal
// instruction, so hlt is expected with that code.
#include "platform/windows/fault_catcher.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" char udBegin[] __asm__("udBegin");
extern "C" char udEnd[] __asm__("udEnd");
extern "C" char hltBegin[] __asm__("hltBegin");
extern "C" char hltEnd[] __asm__("hltEnd");
extern "C" char nopBegin[] __asm__("nopBegin");
extern "C" char nopEnd[] __asm__("nopEnd");

namespace {

int failures = 0;

void expect(bool held, const char* what, unsigned long value) {
    std::printf("%s: %s: 0x%08lX\n", held ? "ok" : "FAILED", what, value);
    std::fflush(stdout);  // a case that hangs still shows the ones before
    failures += !held;
}

#if !defined(_WIN64)
struct ChainRecord {
    ChainRecord* next;
    void* handler;
};

ChainRecord* chainHead() {
    ChainRecord* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

ChainRecord* volatile headWhileRunning = nullptr;
#endif

__attribute__((noinline, noclone)) void executeUd2() {
    asm volatile(".globl udBegin\nudBegin:\n\tud2\n.globl udEnd\nudEnd:\n" ::: "memory");
}
__attribute__((noinline, noclone)) void executeHlt() {
    asm volatile(".globl hltBegin\nhltBegin:\n\thlt\n.globl hltEnd\nhltEnd:\n" ::: "memory");
}
__attribute__((noinline, noclone)) void executeNop() {
#if !defined(_WIN64)
    headWhileRunning = chainHead();
#endif
    asm volatile(".globl nopBegin\nnopBegin:\n\tnop\n.globl nopEnd\nnopEnd:\n" ::: "memory");
}

struct Case {
    const char* name;
    void (*execute)();
    void *begin, *end;
    DWORD expected;
};

constexpr DWORD kIllegalInstruction = 0xC000001Du;
constexpr DWORD kPrivilegedInstruction = 0xC0000096u;

Case cases[] = {
    {"ud2 (illegal instruction)", executeUd2, udBegin, udEnd, kIllegalInstruction},
    {"ud2 again", executeUd2, udBegin, udEnd, kIllegalInstruction},
    {"hlt (privileged instruction)", executeHlt, hltBegin, hltEnd, kPrivilegedInstruction},
    {"nop (runs)", executeNop, nopBegin, nopEnd, 0},
};

#if !defined(_WIN64)
// The frame below the catcher's: it takes any fault that the catcher
// passes on and resumes at the end label of the case in hand.
void* volatile outerResume = nullptr;
volatile DWORD outerCode = 0;

extern "C" EXCEPTION_DISPOSITION __cdecl catchBelow(EXCEPTION_RECORD* record, void*,
                                                    CONTEXT* context, void*) {
    if (record->ExceptionFlags & 0x6) return ExceptionContinueSearch;  // unwinding
    outerCode = record->ExceptionCode;
    context->Eip = reinterpret_cast<DWORD>(outerResume);
    return ExceptionContinueExecution;
}

void throughOwnFrame() {
    for (const Case& c : cases) {
        ChainRecord* before = chainHead();
        headWhileRunning = nullptr;
        DWORD code = platform::executeCatchingFaultsInOwnFrame(c.execute, c.begin, c.end);
        char what[96];
        std::snprintf(what, sizeof what, "own frame: %s: code", c.name);
        expect(code == c.expected, what, code);
        std::snprintf(what, sizeof what, "own frame: %s: FS:[0] as before", c.name);
        expect(chainHead() == before, what, reinterpret_cast<unsigned long>(chainHead()));
    }
    ChainRecord* before = chainHead();
    platform::executeCatchingFaultsInOwnFrame(executeNop, nopBegin, nopEnd);
    expect(headWhileRunning != before && headWhileRunning->next == before,
           "own frame: linked on top of the chain while the instruction runs",
           reinterpret_cast<unsigned long>(headWhileRunning));

    // A fault at another address is not the catcher's: the frame below
    // gets it, and the catcher's frame is still unlinked afterwards.
    ChainRecord below = {before, reinterpret_cast<void*>(catchBelow)};
    asm volatile("movl %0, %%fs:0" : : "r"(&below) : "memory");
    outerResume = udEnd;
    outerCode = 0;
    DWORD code = platform::executeCatchingFaultsInOwnFrame(executeUd2, hltBegin, hltEnd);
    ChainRecord* afterwards = chainHead();
    asm volatile("movl %0, %%fs:0" : : "r"(before) : "memory");
    expect(code == 0 && outerCode == kIllegalInstruction, "own frame: a fault elsewhere passes on",
           outerCode);
    expect(afterwards == &below, "own frame: FS:[0] as before after passing a fault on",
           reinterpret_cast<unsigned long>(afterwards));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--emulated") == 0)
        cases[2].expected = kIllegalInstruction;
    for (const Case& c : cases) {
        DWORD code = platform::executeCatchingFaults(c.execute, c.begin, c.end);
        expect(code == c.expected, c.name, code);
    }
#if !defined(_WIN64)
    throughOwnFrame();
#endif
    return failures == 0 ? 0 : 1;
}
