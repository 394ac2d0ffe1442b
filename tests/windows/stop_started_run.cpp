// Test helper: a controlling program. It starts the benchmark, finds the
// hidden window of the process it started (by that process's id, as the
// README tells controlling programs to, since the class alone finds any
// run), waits, then asks the run to stop, and returns the run's exit status.
//   stop_started_run.exe HOW WAIT_MS PROGRAM COMMAND_LINE
// HOW: quit:N posts WM_QUIT with wParam N to the window's thread; close
// posts WM_CLOSE to the window; taskkill runs "taskkill /PID id" (no /F),
// the system's own graceful close. Exit status 200 and above: the helper
// failed (201 bad arguments, 202 no start, 203 no window, 204 no post).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kWindowClass[] = "veltrix_korvantbus32";

struct Search {
    DWORD process;
    HWND window;
};

BOOL CALLBACK matchProcess(HWND window, LPARAM argument) {
    Search* search = reinterpret_cast<Search*>(argument);
    DWORD owner = 0;
    char name[32];
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process) return TRUE;
    if (!GetClassNameA(window, name, sizeof name) || std::strcmp(name, kWindowClass) != 0)
        return TRUE;
    search->window = window;
    return FALSE;
}

HWND windowOfProcess(DWORD process) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        Search search = {process, nullptr};
        EnumWindows(matchProcess, reinterpret_cast<LPARAM>(&search));
        if (search.window) return search.window;
        Sleep(50);
    }
    return nullptr;
}

bool startProcess(const char* program, std::string commandLine, PROCESS_INFORMATION* started) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, started) != 0;
}

DWORD waitForExit(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD status = 202;
    GetExitCodeProcess(process, &status);
    return status;
}

bool runTaskkill(DWORD process) {
    char line[64];
    std::snprintf(line, sizeof line, "taskkill /PID %lu", static_cast<unsigned long>(process));
    PROCESS_INFORMATION taskkill;
    if (!startProcess(nullptr, line, &taskkill)) return false;
    waitForExit(taskkill.hProcess);
    return true;
}

bool askToStop(const char* how, HWND window, DWORD process) {
    if (std::strncmp(how, "quit:", 5) == 0) {
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        return PostThreadMessageA(thread, WM_QUIT, static_cast<WPARAM>(std::atoi(how + 5)), 0);
    }
    if (std::strcmp(how, "close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0);
    if (std::strcmp(how, "taskkill") == 0) return runTaskkill(process);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 201;
    PROCESS_INFORMATION started;
    if (!startProcess(argv[3], argv[4], &started)) return 202;
    HWND window = windowOfProcess(started.dwProcessId);
    if (!window) {
        TerminateProcess(started.hProcess, 203);
        return 203;
    }
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    if (!askToStop(argv[1], window, started.dwProcessId)) {
        TerminateProcess(started.hProcess, 204);
        return 204;
    }
    return static_cast<int>(waitForExit(started.hProcess));
}
