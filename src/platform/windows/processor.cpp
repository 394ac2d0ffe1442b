// Processor identification and the illegal-instruction test on Windows.
// The test instruction sits alone between two labels; a vectored exception
// handler that sees a fault at the first label records its code, whatever
// it is, and resumes at the second. Only STATUS_ILLEGAL_INSTRUCTION counts
// as a refusal; any other code is absorbed.
#include <windows.h>

#include "../platform.h"
#include "../system.h"
#include "fault_catcher.h"

// The labels are global assembler symbols; the asm names keep them free of
// the leading underscore that 32-bit Windows puts before C names.
extern "C" char korvantbusXorpsBegin[] __asm__("korvantbusXorpsBegin");
extern "C" char korvantbusXorpsEnd[] __asm__("korvantbusXorpsEnd");
extern "C" char korvantbusXorpdBegin[] __asm__("korvantbusXorpdBegin");
extern "C" char korvantbusXorpdEnd[] __asm__("korvantbusXorpdEnd");
extern "C" char korvantbusVxorpsBegin[] __asm__("korvantbusVxorpsBegin");
extern "C" char korvantbusVxorpsEnd[] __asm__("korvantbusVxorpsEnd");
extern "C" char korvantbusVpxordBegin[] __asm__("korvantbusVpxordBegin");
extern "C" char korvantbusVpxordEnd[] __asm__("korvantbusVpxordEnd");

namespace platform {
namespace {

constexpr DWORD kIllegalInstruction = 0xC000001Du;

void* volatile faultAddress = nullptr;
void* volatile resumeAddress = nullptr;
volatile DWORD caughtCode = 0;

LONG CALLBACK resumeAfterTestInstruction(PEXCEPTION_POINTERS exception) {
    if (!faultAddress || exception->ExceptionRecord->ExceptionAddress != faultAddress)
        return EXCEPTION_CONTINUE_SEARCH;
    caughtCode = exception->ExceptionRecord->ExceptionCode;
#if defined(_WIN64)
    exception->ContextRecord->Rip = reinterpret_cast<DWORD64>(resumeAddress);
#else
    exception->ContextRecord->Eip = reinterpret_cast<DWORD>(resumeAddress);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// noclone: the labels must exist exactly once.
__attribute__((noinline, noclone, target("sse"))) void executeXorps() {
    asm volatile(
        ".globl korvantbusXorpsBegin\nkorvantbusXorpsBegin:\n\t"
        "xorps %%xmm0, %%xmm0\n"
        ".globl korvantbusXorpsEnd\nkorvantbusXorpsEnd:\n" ::
            : "xmm0", "memory");
}

__attribute__((noinline, noclone, target("sse2"))) void executeXorpd() {
    asm volatile(
        ".globl korvantbusXorpdBegin\nkorvantbusXorpdBegin:\n\t"
        "xorpd %%xmm1, %%xmm1\n"
        ".globl korvantbusXorpdEnd\nkorvantbusXorpdEnd:\n" ::
            : "xmm1", "memory");
}

// vzeroupper inside the labels: it runs only when the wide instruction did,
// and leaves the upper halves clean for the SSE code that follows.
__attribute__((noinline, noclone, target("avx"))) void executeVxorps() {
    asm volatile(
        ".globl korvantbusVxorpsBegin\nkorvantbusVxorpsBegin:\n\t"
        "vxorps %%ymm0, %%ymm0, %%ymm0\n\t"
        "vzeroupper\n"
        ".globl korvantbusVxorpsEnd\nkorvantbusVxorpsEnd:\n" ::
            : "xmm0", "memory");
}

// vpxord exists in AVX-512F itself; no instruction of a later subset.
__attribute__((noinline, noclone, target("avx512f"))) void executeVpxord() {
    asm volatile(
        ".globl korvantbusVpxordBegin\nkorvantbusVpxordBegin:\n\t"
        "vpxord %%zmm0, %%zmm0, %%zmm0\n\t"
        "vzeroupper\n"
        ".globl korvantbusVpxordEnd\nkorvantbusVpxordEnd:\n" ::
            : "xmm0", "memory");
}

DWORD executeTestInstruction(TestInstruction instruction) {
    switch (instruction) {
        case TestInstruction::Xorps:
            return executeCatchingFaults(executeXorps, korvantbusXorpsBegin, korvantbusXorpsEnd);
        case TestInstruction::Xorpd:
            return executeCatchingFaults(executeXorpd, korvantbusXorpdBegin, korvantbusXorpdEnd);
        case TestInstruction::Vxorps:
            return executeCatchingFaults(executeVxorps, korvantbusVxorpsBegin, korvantbusVxorpsEnd);
        default:
            return executeCatchingFaults(executeVpxord, korvantbusVpxordBegin, korvantbusVpxordEnd);
    }
}

}  // namespace

bool system::hasIdentificationInstruction() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwProcessorType != PROCESSOR_INTEL_386 &&
           system.dwProcessorType != PROCESSOR_INTEL_486;
}

bool system::faultsAsIllegalInstruction(TestInstruction instruction) {
    return executeTestInstruction(instruction) == kIllegalInstruction;
}

DWORD executeCatchingFaults(void (*execute)(), void* begin, void* end) {
    caughtCode = 0;
    faultAddress = begin;
    resumeAddress = end;
    PVOID handler = AddVectoredExceptionHandler(1, resumeAfterTestInstruction);
    execute();
    RemoveVectoredExceptionHandler(handler);
    faultAddress = nullptr;
    return caughtCode;
}

}  // namespace platform
