// Test helper: starts a program with exactly the given command line, the
// program's name included, waits for it and returns its exit status. In
// the line, %XX stands for the byte of hexadecimal value XX, so that quotes
// and control bytes pass the helper's own command line unchanged.
//   start_with_command_line.exe PROGRAM COMMAND_LINE
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 3;
    std::string line;
    for (const char* p = argv[2]; *p; ++p) {
        if (p[0] == '%' && p[1] && p[2]) {
            const char hex[3] = {p[1], p[2], 0};
            line += static_cast<char>(std::strtol(hex, nullptr, 16));
            p += 2;
        } else {
            line += *p;
        }
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[1], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 4;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 4;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
