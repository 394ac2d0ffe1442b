// The illegal-instruction test on Windows. The test instruction sits alone
// between two labels; a handler that sees a fault at the first label
// records its code, whatever it is, and resumes at the second. Only
// STATUS_ILLEGAL_INSTRUCTION counts as a refusal; any other code is
// absorbed. The handler is a vectored one where the system has them (XP
// on), found at run time so that the program still loads on older systems;
// there, on x86, it is a structured-exception frame on the FS:[0] chain.
#include <windows.h>

#include "../platform.h"
#include "../system.h"
#include "fault_catcher.h"
#include "kernel_function.h"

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

// True when the fault is the test instruction's: its code is kept and the
// thread is to go on past the instruction.
bool resumePastTestInstruction(const EXCEPTION_RECORD* record, CONTEXT* context) {
    if (!faultAddress || record->ExceptionAddress != faultAddress) return false;
    caughtCode = record->ExceptionCode;
#if defined(_WIN64)
    context->Rip = reinterpret_cast<DWORD64>(resumeAddress);
#else
    context->Eip = reinterpret_cast<DWORD>(resumeAddress);
#endif
    return true;
}

LONG CALLBACK resumeAfterTestInstruction(PEXCEPTION_POINTERS exception) {
    return resumePastTestInstruction(exception->ExceptionRecord, exception->ContextRecord)
               ? EXCEPTION_CONTINUE_EXECUTION
               : EXCEPTION_CONTINUE_SEARCH;
}

using AddVectoredHandler = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
using RemoveVectoredHandler = ULONG(WINAPI*)(PVOID);

struct VectoredHandlers {
    AddVectoredHandler add = nullptr;
    RemoveVectoredHandler remove = nullptr;
};

// Both functions, or neither.
VectoredHandlers lookUpVectoredHandlers() {
    VectoredHandlers handlers;
    handlers.add = kernelFunction<AddVectoredHandler>("AddVectoredExceptionHandler");
    handlers.remove = kernelFunction<RemoveVectoredHandler>("RemoveVectoredExceptionHandler");
    if (!handlers.add || !handlers.remove) handlers = VectoredHandlers{};
    return handlers;
}

#if !defined(_WIN64)
// A record of the x86 structured-exception chain, whose head is FS:[0]. The
// system walks the chain from the head and requires each record on the
// thread's stack.
struct ExceptionFrame {
    ExceptionFrame* next;
    void* handler;
};

// The record's flags while the system unwinds rather than dispatches.
constexpr DWORD kUnwindingFlags = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

extern "C" EXCEPTION_DISPOSITION __cdecl resumeFromOwnFrame(EXCEPTION_RECORD* record, void*,
                                                            CONTEXT* context, void*) {
    if ((record->ExceptionFlags & kUnwindingFlags) == 0 &&
        resumePastTestInstruction(record, context))
        return ExceptionContinueExecution;
    return ExceptionContinueSearch;
}

ExceptionFrame* chainHead() {
    ExceptionFrame* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(ExceptionFrame* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}
#endif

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
// and leaves the upper halves clean for the SSE code that follows. Naked, so
// that the compiler adds no vzeroupper of its own after the end label: a
// fault resumes there, and a second wide instruction would fault again,
// outside the catcher.
__attribute__((naked, noinline, noclone, target("avx"))) void executeVxorps() {
    asm(".globl korvantbusVxorpsBegin\nkorvantbusVxorpsBegin:\n\t"
        "vxorps %ymm0, %ymm0, %ymm0\n\t"
        "vzeroupper\n"
        ".globl korvantbusVxorpsEnd\nkorvantbusVxorpsEnd:\n\t"
        "ret");
}

// vpxord exists in AVX-512F itself; no instruction of a later subset.
__attribute__((naked, noinline, noclone, target("avx512f"))) void executeVpxord() {
    asm(".globl korvantbusVpxordBegin\nkorvantbusVpxordBegin:\n\t"
        "vpxord %zmm0, %zmm0, %zmm0\n\t"
        "vzeroupper\n"
        ".globl korvantbusVpxordEnd\nkorvantbusVpxordEnd:\n\t"
        "ret");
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

bool system::faultsAsIllegalInstruction(TestInstruction instruction) {
    return executeTestInstruction(instruction) == kIllegalInstruction;
}

#if !defined(_WIN64)
// The test instruction either runs or faults and resumes at its end label;
// both ways come back here, where the frame leaves the chain.
DWORD executeCatchingFaultsInOwnFrame(void (*execute)(), void* begin, void* end) {
    caughtCode = 0;
    faultAddress = begin;
    resumeAddress = end;
    ExceptionFrame frame;
    frame.next = chainHead();
    frame.handler = reinterpret_cast<void*>(resumeFromOwnFrame);
    setChainHead(&frame);
    execute();
    setChainHead(frame.next);
    faultAddress = nullptr;
    return caughtCode;
}
#endif

DWORD executeCatchingFaults(void (*execute)(), void* begin, void* end) {
    const VectoredHandlers vectored = lookUpVectoredHandlers();
#if !defined(_WIN64)
    if (!vectored.add) return executeCatchingFaultsInOwnFrame(execute, begin, end);
#endif
    caughtCode = 0;
    faultAddress = begin;
    resumeAddress = end;
    PVOID handler = vectored.add(1, resumeAfterTestInstruction);
    execute();
    vectored.remove(handler);
    faultAddress = nullptr;
    return caughtCode;
}

}  // namespace platform
