// An interactive bash on a pseudo-terminal, with job control, for tests that
// use the program as a person at a terminal does: typing keys into its
// terminal, Ctrl-Z, `fg` and `bg`. The shell runs without line editing, so
// the terminal's modes after a command are the ones the command left.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class TerminalSession {
public:
    // Starts the shell and waits for its first prompt; check started().
    TerminalSession();
    // Hangs up the terminal: the shell and every job it still has end.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const { return promptSeen; }

    // Bytes as typed on the keyboard: "\x1b" is Escape, "\x1a" Ctrl-Z.
    void type(const std::string& keys);
    // Types a command line for the shell (Enter added).
    void enter(const std::string& commandLine);
    // Waits until the output after the last mark holds the text; moves the
    // mark behind it. False after the timeout.
    bool waitFor(const std::string& text, double seconds);
    // Waits for the next prompt; the output before it.
    bool waitForPrompt(double seconds, std::string* output = nullptr);
    // The exit status of the last command the shell ran in the foreground,
    // or -1 when the shell did not answer.
    int lastStatus();
    // The output after the mark: what the terminal showed but no wait took.
    std::string unread();

private:
    void readAvailable(int timeoutMs);

    int master = -1;
    pid_t shell = -1;
    std::string output;
    std::size_t mark = 0;
    bool promptSeen = false;
};

// A command line for the shell: each word single-quoted.
std::string shellWords(const std::initializer_list<std::string>& words);

}  // namespace test_support
