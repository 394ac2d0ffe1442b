// The Windows entry point: a GUI-subsystem program with no console. It is
// the program's own, in place of the toolchain's start-up code, which is P6
// code: the program starts on any x86 that runs Windows and refuses there
// cleanly. The C runtime is the system's msvcrt.dll, which sets itself up
// when it is loaded.
#include <windows.h>

#include <cstdlib>

#include "../platform.h"
#include "instance.h"
#include "x87_start_state.h"

// The linker's list of static constructors: -1 (or the count), the
// constructors, a null entry.
extern "C" void (*__CTOR_LIST__[])();

namespace {

// What the toolchain's start-up code would do first: the static
// constructors, last one first. Nothing registers a destructor that matters
// at exit (the report is closed by the run itself).
void runStaticConstructors() {
    int count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

// The command line without the program name, as the C runtime's start-up
// code hands it to WinMain: a name that begins with a double quote ends at
// the next one (or at the end of the line), any other name at the first
// byte up to 0x20; then every byte up to 0x20 is skipped.
const char* skipProgramName(const char* commandLine) {
    if (!commandLine) return "";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
    constexpr unsigned char kBlank = ' ';
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p > kBlank) ++p;
    }
    while (*p && *p <= kBlank) ++p;
    return reinterpret_cast<const char*>(p);
}

}  // namespace

// The system calls this with the stack only 4-byte aligned on x86.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void korvantbusStart() {
    // First of all: an unattended run must never wait on a system dialog. A
    // report path on an empty drive (a floppy, a card reader) gives the
    // program's own refusal, and a missing file no "cannot find" box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    resetX87Unit();
    runStaticConstructors();
    platform::programInstance = GetModuleHandleA(nullptr);
    const int status = runKorvantbus(skipProgramName(GetCommandLineA()));
    // msvcrt's exit flushes and closes the streams.
    std::exit(status);
}
