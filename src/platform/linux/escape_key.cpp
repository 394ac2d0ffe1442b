// Escape key on Linux: the terminal on standard input stands in for the
// keyboard while this process is in the terminal's foreground group. The
// state is the number of Escape presses read so far, so every press changes
// it, however many came before. Without a terminal the count stays 0: the
// Escape rule never fires and standard input is never read.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "../platform.h"
#include "../system.h"
#include "terminal.h"

namespace platform {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kSpace = 0x20;

bool inputIsTerminal = false;
termios modesToRestore;
volatile sig_atomic_t modesChanged = 0;
std::uint16_t escapePresses = 0;

bool inForeground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void doNothing(int) {}

// tcsetattr from a background group would stop the process with SIGTTOU, so
// it is called only in the foreground. A stop between the check and the call
// (Ctrl-Z, then bg) is turned into a failed call: for the call's length,
// SIGTTOU has a handler that does nothing and no SA_RESTART. Ignoring the
// signal instead would let the call change the modes of the shell's
// terminal.
bool setModes(int when, const termios& modes) {
    if (!inForeground()) return false;
    struct sigaction quiet = {};
    struct sigaction previous;
    quiet.sa_handler = doNothing;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGTTOU, &quiet, &previous);
    const bool set = tcsetattr(STDIN_FILENO, when, &modes) == 0;
    sigaction(SIGTTOU, &previous, nullptr);
    return set;
}

// Keys arrive without echo, at once, and a read never waits; ISIG stays, so
// Ctrl-C and Ctrl-Z still send their signals.
bool inProgramMode(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO)) == 0 && modes.c_cc[VMIN] == 0 &&
           modes.c_cc[VTIME] == 0;
}

termios programModeFrom(const termios& modes) {
    termios program = modes;
    program.c_lflag &= ~(ICANON | ECHO);
    program.c_cc[VMIN] = 0;
    program.c_cc[VTIME] = 0;
    return program;
}

// A job-control shell takes the terminal back in its own modes when the job
// stops, and `fg` does not give the job's modes back; a run started with `&`
// finds the terminal in the shell's modes when it is brought forward. Either
// way the modes found are the ones to restore, and the program's are set
// again. SIGQUIT, whose handler restores, waits while they change.
bool takeTerminal() {
    if (!inForeground()) return false;
    termios current;
    if (tcgetattr(STDIN_FILENO, &current) != 0) return false;
    if (inProgramMode(current)) return true;
    sigset_t quitSignal;
    sigset_t previousMask;
    sigemptyset(&quitSignal);
    sigaddset(&quitSignal, SIGQUIT);
    sigprocmask(SIG_BLOCK, &quitSignal, &previousMask);
    modesToRestore = current;
    const bool taken = setModes(TCSANOW, programModeFrom(current));
    if (taken) modesChanged = 1;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    return taken;
}

// What follows an ESC in the same read tells a press from a chord: '[' or
// 'O' start an arrow or function key, a printable byte (or DEL, or the first
// byte of a non-ASCII character) is Alt with that key. Another ESC, a control
// byte or nothing at all leaves the ESC a press of its own.
bool escapeStartsChord(unsigned char next) {
    return next >= kSpace;
}

void countPresses(const unsigned char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] != kEscape) continue;
        const bool chord = i + 1 < count && escapeStartsChord(bytes[i + 1]);
        if (!chord) ++escapePresses;
    }
}

// Never waits: poll with no timeout says whether a read has anything.
void readWaitingKeys() {
    unsigned char bytes[256];
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) return;
        countPresses(bytes, count);
    }
}

void restoreAndReraise(int signalNumber) {
    restoreTerminal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void restoreTerminal() {
    if (modesChanged && setModes(TCSAFLUSH, modesToRestore)) modesChanged = 0;
}

void openEscapeKeySource() {
    if (inputIsTerminal || !isatty(STDIN_FILENO)) return;
    inputIsTerminal = true;
    // A read that loses the race with a move to the background fails with
    // EIO instead of stopping the process.
    signal(SIGTTIN, SIG_IGN);
    // Ctrl-\ still kills at once; put the terminal back before it does.
    struct sigaction action = {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(SIGQUIT, &action, nullptr);
    std::atexit(restoreTerminal);
    takeTerminal();
}

std::int16_t system::readEscapeKeyState() {
    if (inputIsTerminal && takeTerminal()) readWaitingKeys();
    return static_cast<std::int16_t>(escapePresses);
}

}  // namespace platform
