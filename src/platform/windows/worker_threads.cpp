// Worker threads on Windows: CreateThread, each thread started suspended,
// pinned with SetThreadAffinityMask and then resumed, so that what it
// allocates and first touches is local to its processor. Each worker has an
// event that releases it and one that says it has parked; the main thread
// sets the first and waits for all of the second in one
// WaitForMultipleObjects (at most 64 handles). Nobody spins, and setting
// and waiting for an event order the memory both threads touch.
// SetThreadAffinityMask and SetThreadDescription are looked up by name:
// the one is missing where there is one processor, the other before
// Windows 10.
#include <windows.h>

#include "../platform.h"
#include "kernel_function.h"
#include "x87_start_state.h"

namespace platform {
namespace {

using SetThreadAffinityMaskFunction = DWORD_PTR(WINAPI*)(HANDLE, DWORD_PTR);
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

struct Crew {
    int count = 0;
    WorkerJob job = nullptr;
    volatile LONG ending = 0;
    HANDLE threads[kMostProcessors] = {};
    HANDLE release[kMostProcessors] = {};
    HANDLE parked[kMostProcessors] = {};
    int indices[kMostProcessors] = {};
};

Crew crew;

DWORD WINAPI workerMain(LPVOID argument) {
    resetX87Unit();
    const int index = *static_cast<int*>(argument);
    for (;;) {
        WaitForSingleObject(crew.release[index], INFINITE);
        if (crew.ending) return 0;
        crew.job(index);
        SetEvent(crew.parked[index]);
    }
}

// "korvantbus-wN" where the system keeps thread names.
void nameThread(HANDLE thread, int index) {
    auto describe = kernelFunction<SetThreadDescriptionFunction>("SetThreadDescription");
    if (!describe) return;
    wchar_t name[] = L"korvantbus-w00";
    const int number = index + 1;
    int end = 12;
    if (number >= 10) name[end++] = static_cast<wchar_t>(L'0' + number / 10);
    name[end++] = static_cast<wchar_t>(L'0' + number % 10);
    name[end] = L'\0';
    describe(thread, name);
}

void closeHandles(int count) {
    for (int i = 0; i < count; ++i) {
        if (crew.threads[i]) CloseHandle(crew.threads[i]);
        if (crew.release[i]) CloseHandle(crew.release[i]);
        if (crew.parked[i]) CloseHandle(crew.parked[i]);
        crew.threads[i] = crew.release[i] = crew.parked[i] = nullptr;
    }
}

bool startOne(int i, const int* processors, bool pinned) {
    crew.indices[i] = i;
    crew.release[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    crew.parked[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!crew.release[i] || !crew.parked[i]) return false;
    DWORD id = 0;
    crew.threads[i] = CreateThread(nullptr, 0, workerMain, &crew.indices[i], CREATE_SUSPENDED, &id);
    if (!crew.threads[i]) return false;
    auto setAffinity = kernelFunction<SetThreadAffinityMaskFunction>("SetThreadAffinityMask");
    if (pinned && setAffinity)
        setAffinity(crew.threads[i], static_cast<DWORD_PTR>(1) << processors[i]);
    nameThread(crew.threads[i], i);
    ResumeThread(crew.threads[i]);
    return true;
}

}  // namespace

bool startWorkers(int count, const int* processors, bool pinned, WorkerJob job) {
    crew.job = job;
    crew.ending = 0;
    crew.count = 0;
    for (int i = 0; i < count; ++i) {
        const bool started = startOne(i, processors, pinned);
        if (crew.threads[i]) crew.count = i + 1;
        if (!started) {
            stopWorkers();
            closeHandles(i + 1);
            return false;
        }
    }
    return true;
}

void runWorkers() {
    for (int i = 0; i < crew.count; ++i) SetEvent(crew.release[i]);
    WaitForMultipleObjects(static_cast<DWORD>(crew.count), crew.parked, TRUE, INFINITE);
}

void stopWorkers() {
    if (crew.count == 0) return;
    crew.ending = 1;
    for (int i = 0; i < crew.count; ++i) SetEvent(crew.release[i]);
    WaitForMultipleObjects(static_cast<DWORD>(crew.count), crew.threads, TRUE, INFINITE);
    closeHandles(crew.count);
    crew.count = 0;
}

}  // namespace platform
