// Escape key on Linux: a terminal of the foreground process group is polled
// for a lone ESC byte. Without such a terminal the state is a constant, so
// the Escape rule never fires and standard input is never read.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "../platform.h"
#include "../system.h"
#include "terminal.h"

namespace platform {
namespace {

constexpr std::int16_t kEscapeSeen = static_cast<std::int16_t>(0x8001);
constexpr unsigned char kEscape = 0x1B;

termios savedModes;
volatile sig_atomic_t terminalIsRaw = 0;
std::int16_t escapeState = 0;

void restoreAndReraise(int signalNumber) {
    restoreTerminal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// An ESC followed in the same read by '[' or 'O' starts a key sequence (an
// arrow or function key), not a press of the Escape key itself.
bool holdsLoneEscape(const unsigned char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] != kEscape) continue;
        bool startsSequence = i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
        if (!startsSequence) return true;
    }
    return false;
}

}  // namespace

void restoreTerminal() {
    if (!terminalIsRaw) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
    terminalIsRaw = 0;
}

void openEscapeKeySource() {
    if (terminalIsRaw) return;
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
    termios raw = savedModes;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Ctrl-\ still kills at once; put the terminal back before it does.
    struct sigaction action = {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(SIGQUIT, &action, nullptr);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    terminalIsRaw = 1;
    std::atexit(restoreTerminal);
}

std::int16_t system::readEscapeKeyState() {
    if (!terminalIsRaw || escapeState == kEscapeSeen) return escapeState;
    unsigned char bytes[64];
    ssize_t count;
    while ((count = read(STDIN_FILENO, bytes, sizeof bytes)) > 0) {
        if (holdsLoneEscape(bytes, count)) {
            escapeState = kEscapeSeen;
            break;
        }
    }
    return escapeState;
}

}  // namespace platform
