// The Windows entry point: a GUI-subsystem program with no console. The
// system hands over the command line without the program name.
#include <windows.h>

#include "../platform.h"
#include "instance.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    platform::programInstance = instance;
    return runKorvantbus(commandLine ? commandLine : "");
}
