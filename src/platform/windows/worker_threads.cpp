// Worker threads on Windows: CreateThread with a 256 KiB stack, each
// thread started suspended, pinned and then resumed, so that what it
// allocates and first touches is local to its processor. A processor
// beyond the first group (number 64 and up, x64 only) is taken with
// SetThreadGroupAffinity, the others with SetThreadAffinityMask; a thread
// the system will not pin is a failure of the start, with its reason. Each
// worker has an event that releases it; the last to park sets the one event
// the main thread waits for, so any number of workers is waited for without
// WaitForMultipleObjects' limit of 64 handles. Nobody spins, and setting
// and waiting for an event order the memory both threads touch.
// The workers start one at a time: the next is created only once the one
// before has parked. Threads that start at the same moment can swap their
// thread records where the system keeps one descriptor slot for every
// thread's record, as Wine does when qemu's user mode runs the x86 program;
// starting in turn costs a thread start per worker, once.
// SetThreadAffinityMask, SetThreadGroupAffinity and SetThreadDescription
// are looked up by name: the first is missing where there is one
// processor, the second before Windows 7, the third before Windows 10.
#include <windows.h>

#include "../platform.h"
#include "kernel_function.h"
#include "x87_start_state.h"

namespace platform {
namespace {

using SetThreadAffinityMaskFunction = DWORD_PTR(WINAPI*)(HANDLE, DWORD_PTR);
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// The deepest worker frame is a few KiB; the default (1 MiB, or what the
// program's header says) would hold address space for nothing.
constexpr SIZE_T kWorkerStackBytes = 256 * 1024;
constexpr int kGroupBits = static_cast<int>(sizeof(DWORD_PTR) * 8);

struct Crew {
    int count = 0;
    WorkerJob job = nullptr;
    volatile LONG ending = 0;
    volatile LONG working = 0;  // workers not yet parked in this release
    HANDLE allParked = nullptr;
    // The start barrier: who stands at it, how often it opened, and two
    // manual-reset events taken in turn, so one opening's event can be
    // closed again before the next (every worker has passed it by then).
    CRITICAL_SECTION barrierLock;
    bool barrierLockReady = false;
    int atBarrier = 0;
    unsigned long barrierOpenings = 0;
    HANDLE barrierOpened[2] = {};
    HANDLE threads[kMostProcessors] = {};
    HANDLE release[kMostProcessors] = {};
    int indices[kMostProcessors] = {};
};

Crew crew;

// The last worker to park wakes the main thread.
void park() {
    if (InterlockedDecrement(&crew.working) == 0) SetEvent(crew.allParked);
}

DWORD WINAPI workerMain(LPVOID argument) {
    resetX87Unit();
    const int index = *static_cast<int*>(argument);
    park();  // started: the next worker may be created
    for (;;) {
        WaitForSingleObject(crew.release[index], INFINITE);
        if (crew.ending) return 0;
        crew.job(index);
        park();
    }
}

// "korvantbus-wN" where the system keeps thread names.
void nameThread(HANDLE thread, int index) {
    auto describe = kernelFunction<SetThreadDescriptionFunction>("SetThreadDescription");
    if (!describe) return;
    wchar_t name[] = L"korvantbus-w0000";
    int number = index + 1;
    int digits = 1;
    for (int rest = number / 10; rest > 0; rest /= 10) ++digits;
    for (int d = digits - 1; d >= 0; --d, number /= 10)
        name[12 + d] = static_cast<wchar_t>(L'0' + number % 10);
    name[12 + digits] = L'\0';
    describe(thread, name);
}

// The system's text for GetLastError's code, after `what`.
void describeSystemError(char* reason, std::size_t size, const char* what) {
    const DWORD code = GetLastError();
    char text[160] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    DWORD end = length;
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '.'))
        --end;
    text[end] = '\0';
    if (end == 0)
        formatText(reason, size, "%s (system error %lu)", what, static_cast<unsigned long>(code));
    else
        formatText(reason, size, "%s: %s", what, text);
}

// Pins the suspended thread to processor `number`; false with the
// system's error where it refuses.
bool pinThread(HANDLE thread, int number) {
#if defined(_WIN64)
    if (number >= kGroupBits) {
        using SetThreadGroupAffinityFunction =
            BOOL(WINAPI*)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);
        auto setGroupAffinity =
            kernelFunction<SetThreadGroupAffinityFunction>("SetThreadGroupAffinity");
        if (!setGroupAffinity) {
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return false;
        }
        GROUP_AFFINITY affinity = {};
        affinity.Group = static_cast<WORD>(number / kGroupBits);
        affinity.Mask = static_cast<KAFFINITY>(1) << (number % kGroupBits);
        return setGroupAffinity(thread, &affinity, nullptr) != 0;
    }
#endif
    auto setAffinity = kernelFunction<SetThreadAffinityMaskFunction>("SetThreadAffinityMask");
    if (!setAffinity) return true;  // one processor: nothing to pin to
    return setAffinity(thread, static_cast<DWORD_PTR>(1) << number) != 0;
}

bool createBarrier() {
    if (!crew.barrierLockReady) {
        InitializeCriticalSection(&crew.barrierLock);
        crew.barrierLockReady = true;
    }
    crew.atBarrier = 0;
    crew.barrierOpenings = 0;
    for (HANDLE& opened : crew.barrierOpened) {
        opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!opened) return false;
    }
    return true;
}

void closeHandles(int count) {
    for (int i = 0; i < count; ++i) {
        if (crew.threads[i]) CloseHandle(crew.threads[i]);
        if (crew.release[i]) CloseHandle(crew.release[i]);
        crew.threads[i] = crew.release[i] = nullptr;
    }
    if (crew.allParked) CloseHandle(crew.allParked);
    crew.allParked = nullptr;
    for (HANDLE& opened : crew.barrierOpened) {
        if (opened) CloseHandle(opened);
        opened = nullptr;
    }
}

// STACK_SIZE_PARAM_IS_A_RESERVATION makes the size the whole stack; the
// Windows 95 line knows only CREATE_SUSPENDED.
DWORD creationFlags() {
    const bool windowsNt = (GetVersion() & 0x80000000u) == 0;
    return CREATE_SUSPENDED | (windowsNt ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0);
}

bool startOne(int i, const int* processors, bool pinned, char* reason, std::size_t size) {
    crew.indices[i] = i;
    crew.release[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!crew.release[i]) {
        describeSystemError(reason, size, "cannot create a worker's event");
        return false;
    }
    DWORD id = 0;
    crew.threads[i] = CreateThread(nullptr, kWorkerStackBytes, workerMain, &crew.indices[i],
                                   creationFlags(), &id);
    if (!crew.threads[i]) {
        describeSystemError(reason, size, "cannot create a worker thread");
        return false;
    }
    if (pinned && !pinThread(crew.threads[i], processors[i])) {
        char what[64];
        formatText(what, sizeof what, "cannot pin worker %d to processor %d", i + 1, processors[i]);
        describeSystemError(reason, size, what);
        return false;
    }
    nameThread(crew.threads[i], i);
    ResumeThread(crew.threads[i]);
    return true;
}

// Waits for one handle; a failed wait ends the process, since the run's
// records would otherwise be read while a worker still writes them.
void waitForHandle(HANDLE handle) {
    if (WaitForSingleObject(handle, INFINITE) == WAIT_FAILED) {
        char reason[256];
        describeSystemError(reason, sizeof reason, "cannot wait for the workers");
        reportFailure(reason);
        ExitProcess(1);
    }
}

}  // namespace

bool startWorkers(int count, const int* processors, bool pinned, WorkerJob job, char* reason,
                  std::size_t size) {
    crew.job = job;
    crew.ending = 0;
    crew.count = 0;
    crew.allParked = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!crew.allParked || !createBarrier()) {
        describeSystemError(reason, size, "cannot create the workers' event");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        crew.working = 1;
        const bool started = startOne(i, processors, pinned, reason, size);
        if (crew.threads[i]) crew.count = i + 1;
        if (!started) {
            stopWorkers();
            closeHandles(i + 1);
            return false;
        }
        waitForHandle(crew.allParked);
    }
    return true;
}

void runWorkers() {
    crew.working = crew.count;
    for (int i = 0; i < crew.count; ++i) SetEvent(crew.release[i]);
    waitForHandle(crew.allParked);
}

void meetAtStartBarrier(void (*atRelease)()) {
    if (crew.count == 0) {
        atRelease();
        return;
    }
    EnterCriticalSection(&crew.barrierLock);
    const unsigned long opening = crew.barrierOpenings;
    HANDLE opened = crew.barrierOpened[opening & 1];
    if (++crew.atBarrier == crew.count) {
        crew.atBarrier = 0;
        atRelease();
        ++crew.barrierOpenings;
        ResetEvent(crew.barrierOpened[(opening + 1) & 1]);
        SetEvent(opened);
        LeaveCriticalSection(&crew.barrierLock);
        return;
    }
    LeaveCriticalSection(&crew.barrierLock);
    waitForHandle(opened);
}

void stopWorkers() {
    if (crew.count == 0) return;
    crew.ending = 1;
    for (int i = 0; i < crew.count; ++i) {
        // A thread that was never resumed is resumed to see the end.
        SetEvent(crew.release[i]);
        ResumeThread(crew.threads[i]);
    }
    for (int i = 0; i < crew.count; ++i) waitForHandle(crew.threads[i]);
    closeHandles(crew.count);
    crew.count = 0;
}

}  // namespace platform
