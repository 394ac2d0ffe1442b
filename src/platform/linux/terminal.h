// The controlling terminal, when there is one, stands in for the keyboard.
#pragma once

namespace platform {

// Puts a terminal on standard input into non-blocking, non-echoing mode when
// this process is in its foreground group; otherwise leaves it alone.
void openEscapeKeySource();
// Puts the terminal back as it was; safe to call more than once, and from a
// signal handler.
void restoreTerminal();

}  // namespace platform
