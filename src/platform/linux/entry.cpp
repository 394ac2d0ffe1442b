// The Linux entry point: the arguments joined with single blanks are the
// command line, as a controlling program would pass it in one piece.
#include <string>

#include "../platform.h"
#include "terminal.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int status = runKorvantbus(commandLine.c_str());
    platform::restoreTerminal();
    return status;
}
