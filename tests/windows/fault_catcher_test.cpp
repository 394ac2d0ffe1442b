// Runs on Windows (under Wine here): the probe's fault catcher resumes after
// a real illegal instruction and after a fault of another kind, and reports
// each code as it came. Prints one line per case; exit status 0 when all
// held.
#include "platform/windows/fault_catcher.h"

#include <windows.h>

#include <cstdio>

extern "C" char udBegin[] __asm__("udBegin");
extern "C" char udEnd[] __asm__("udEnd");
extern "C" char hltBegin[] __asm__("hltBegin");
extern "C" char hltEnd[] __asm__("hltEnd");
extern "C" char nopBegin[] __asm__("nopBegin");
extern "C" char nopEnd[] __asm__("nopEnd");

__attribute__((noinline, noclone)) void executeUd2() {
    asm volatile(".globl udBegin\nudBegin:\n\tud2\n.globl udEnd\nudEnd:\n" ::: "memory");
}
__attribute__((noinline, noclone)) void executeHlt() {
    asm volatile(".globl hltBegin\nhltBegin:\n\thlt\n.globl hltEnd\nhltEnd:\n" ::: "memory");
}
__attribute__((noinline, noclone)) void executeNop() {
    asm volatile(".globl nopBegin\nnopBegin:\n\tnop\n.globl nopEnd\nnopEnd:\n" ::: "memory");
}

int main() {
    struct Case {
        const char* name;
        void (*execute)();
        void *begin, *end;
        DWORD expected;
    } cases[] = {
        {"ud2 (illegal instruction)", executeUd2, udBegin, udEnd, 0xC000001Du},
        {"ud2 again", executeUd2, udBegin, udEnd, 0xC000001Du},
        {"hlt (privileged instruction)", executeHlt, hltBegin, hltEnd, 0xC0000096u},
        {"nop (runs)", executeNop, nopBegin, nopEnd, 0},
    };
    int failures = 0;
    for (const Case& c : cases) {
        DWORD code = platform::executeCatchingFaults(c.execute, c.begin, c.end);
        std::printf("%s: %s: code 0x%08lX\n", code == c.expected ? "ok" : "FAILED", c.name,
                    static_cast<unsigned long>(code));
        failures += code != c.expected;
    }
    return failures == 0 ? 0 : 1;
}
