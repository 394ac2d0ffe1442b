// The controlling terminal, when there is one, stands in for the keyboard.
#pragma once

namespace platform {

// When standard input is a terminal: puts it into non-blocking, non-echoing
// mode if this process is in its foreground group, and otherwise leaves it
// alone until a later Escape query finds the process brought forward.
void openEscapeKeySource();
// Puts the terminal back in the modes it had before the program set its own,
// only while this process is in the foreground; safe to call more than once,
// and from a signal handler.
void restoreTerminal();

}  // namespace platform
