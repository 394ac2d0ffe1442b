// A windowless GUI program has no console of its own. A failure's reason
// and the usage go where a person can see them: to the standard handle the
// parent gave (a redirection), else to the parent's console where the
// system can attach to it (XP on), else nowhere; the exit status says it
// anyway. Lines end in CR LF, as Windows text and consoles expect.
#include <windows.h>

#include <cstring>

#include "../platform.h"
#include "kernel_function.h"

namespace platform {
namespace {

using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
constexpr DWORD kParentProcess = static_cast<DWORD>(-1);  // ATTACH_PARENT_PROCESS

bool isUsable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool consoleLookedUp = false;
HANDLE parentConsoleOutput = nullptr;

// The parent's console, attached at the first message; null when the
// parent has none or the system cannot attach.
HANDLE parentConsole() {
    if (consoleLookedUp) return parentConsoleOutput;
    consoleLookedUp = true;
    const auto attach = kernelFunction<AttachConsoleFunction>("AttachConsole");
    if (!attach || !attach(kParentProcess)) return nullptr;
    HANDLE output =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    parentConsoleOutput = isUsable(output) ? output : nullptr;
    return parentConsoleOutput;
}

HANDLE messageOutput(DWORD standardHandle) {
    HANDLE given = GetStdHandle(standardHandle);
    return isUsable(given) ? given : parentConsole();
}

void writeBytes(HANDLE output, const char* bytes, std::size_t count) {
    DWORD written = 0;
    if (count > 0) WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void writeText(HANDLE output, const char* text) {
    if (!output) return;
    for (const char* newline; (newline = std::strchr(text, '\n')) != nullptr; text = newline + 1) {
        writeBytes(output, text, static_cast<std::size_t>(newline - text));
        writeBytes(output, "\r\n", 2);
    }
    writeBytes(output, text, std::strlen(text));
}

}  // namespace

// Windows ends no run by a signal: a close (WM_CLOSE) gives the status of a
// terminated Linux run, a WM_QUIT its own wParam.
const char* const stoppedRunUsage =
    "143 closed (WM_CLOSE,\n"
    "taskkill without /F) or n the wParam of a WM_QUIT, after the current tick.\n";

void reportFailure(const char* reason) {
    HANDLE output = messageOutput(STD_ERROR_HANDLE);
    writeText(output, "korvantbus: ");
    writeText(output, reason);
    writeText(output, "\n");
}

void reportFailureDetail(const char* text) {
    writeText(messageOutput(STD_ERROR_HANDLE), text);
}

// As on other systems, an asked-for usage is output, not a failure.
void printHelp(const char* text) {
    writeText(messageOutput(STD_OUTPUT_HANDLE), text);
}

}  // namespace platform
