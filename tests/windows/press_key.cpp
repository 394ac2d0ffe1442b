// Test helper: presses or releases the Escape key for the whole desktop.
//   press_key.exe down|up
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 3;
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_ESCAPE;
    if (std::strcmp(argv[1], "up") == 0) input.ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(1, &input, sizeof input) == 1 ? 0 : 1;
}
