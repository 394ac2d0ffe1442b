// The hidden window and the thread's message queue. The window is never
// shown; it exists so that the program has a queue and a window that a
// controlling program can find and post a WM_QUIT to. A close from outside
// (WM_CLOSE: taskkill without /F, or any program asking it to close) is
// taken as the quit message, with the status of SIGTERM on Linux: the run
// ends after its current tick, as it would for a WM_QUIT, rather than the
// default procedure destroying the window and the run going on.
#include <windows.h>

#include "../platform.h"
#include "instance.h"

namespace platform {

HINSTANCE programInstance = nullptr;

namespace {

constexpr char kWindowClass[] = "veltrix_korvantbus32";
constexpr int kWindowExtraBytes = 4;
constexpr int kClosedExitStatus = 143;  // 128 + SIGTERM, as a terminated Linux run

LRESULT CALLBACK hiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        PostQuitMessage(kClosedExitStatus);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool createHiddenWindow() {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = hiddenWindowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = kWindowExtraBytes;
    windowClass.hInstance = programInstance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) return false;
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, nullptr, WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, programInstance, nullptr);
    return window != nullptr;
}

Message peekMessage() {
    MSG waiting;
    Message message;
    if (!PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE)) return message;
    message.kind = waiting.message == WM_QUIT ? MessageKind::Quit : MessageKind::Other;
    message.code = static_cast<std::intptr_t>(waiting.wParam);
    return message;
}

bool retrieveAndDispatchMessage(Message* retrieved) {
    MSG message;
    const BOOL result = GetMessageA(&message, nullptr, 0, 0);
    retrieved->code = static_cast<std::intptr_t>(message.wParam);
    if (result == 0) {
        retrieved->kind = MessageKind::Quit;
        return false;
    }
    retrieved->kind = MessageKind::Other;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return true;
}

void waitForMessage() {
    WaitMessage();
}

void postQuitMessage(int exitStatus) {
    PostQuitMessage(exitStatus);
}

// A suspended Windows process is not told when it resumes.
bool runWasSuspended() {
    return false;
}

// The quit a test posts goes into the thread's real queue; taking it out
// again empties it.
void clearQuitMessage() {
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

}  // namespace platform
