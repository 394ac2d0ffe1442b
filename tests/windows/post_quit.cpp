// Test helper: finds the benchmark's hidden window by its class and posts a
// WM_QUIT with the given exit code to the thread that owns it.
//   post_quit.exe CLASS CODE
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 3;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (HWND window = FindWindowA(argv[1], nullptr)) {
            DWORD process;
            DWORD thread = GetWindowThreadProcessId(window, &process);
            return PostThreadMessageA(thread, WM_QUIT, static_cast<WPARAM>(std::atoi(argv[2])), 0)
                       ? 0
                       : 1;
        }
        Sleep(100);
    }
    return 2;
}
