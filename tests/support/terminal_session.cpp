/*
 * Drives an interactive bash on a pseudo-terminal, as a user at a keyboard would. Typed keys go to
 * the master side, and whatever the terminal shows is appended to output. The waiting methods
 * search output from mark and move mark past each match, so a later wait cannot match the same
 * text again. The destructor hangs up the shell and reaps it.
 */
#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <vector>

namespace test_support {
namespace {

constexpr char kPrompt[] = "kb-prompt> ";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs in the forked child and replaces it with a shell whose fixed environment and prompt do not
// depend on the user's startup files.
[[noreturn]] void execShell() {
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "HOME=/tmp",
        "TERM=dumb",
        "LC_ALL=C",
        "HISTFILE=/dev/null",
        std::string("PS1=") + kPrompt,
    };
    std::vector<char*> envp;
    // The pointers are gathered only once the list is complete, because growing it could move the
    // strings they point into.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("bash"),        const_cast<char*>("--norc"),
                    const_cast<char*>("--noprofile"), const_cast<char*>("--noediting"),
                    const_cast<char*>("-i"),          nullptr};
    execve("/bin/bash", argv, envp.data());
    // Leaves without the exit handlers and stream buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
}

}  // namespace

TerminalSession::TerminalSession() {
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 200;
    shell = forkpty(&master, nullptr, nullptr, &size);
    if (shell == 0) execShell();
    if (shell < 0) return;
    promptSeen = waitFor(kPrompt, 10.0);
}

TerminalSession::~TerminalSession() {
    if (shell > 0) {
        kill(shell, SIGHUP);
        close(master);
        const Clock::time_point start = Clock::now();
        // Polls every 10 ms so that a shell ignoring the hangup cannot block the test; after 5 s
        // it is killed, and the blocking wait then reaps it.
        while (waitpid(shell, nullptr, WNOHANG) == 0) {
            if (secondsSince(start) > 5.0) {
                kill(shell, SIGKILL);
                waitpid(shell, nullptr, 0);
                break;
            }
            usleep(10 * 1000);
        }
    } else if (master >= 0) {
        close(master);
    }
}

void TerminalSession::readAvailable(int timeoutMs) {
    pollfd terminal = {master, POLLIN, 0};
    if (poll(&terminal, 1, timeoutMs) <= 0) return;
    char bytes[4096];
    const ssize_t count = read(master, bytes, sizeof bytes);
    if (count > 0) output.append(bytes, count);
}

void TerminalSession::type(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
}

void TerminalSession::enter(const std::string& commandLine) {
    type(commandLine + "\n");
}

bool TerminalSession::waitFor(const std::string& text, double seconds) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        // Searching before checking the time lets text already received succeed even with a limit
        // of 0. Each round starts at mark again, so text split over two reads is found, and a
        // timeout leaves mark in place.
        const std::size_t found = output.find(text, mark);
        if (found != std::string::npos) {
            mark = found + text.size();
            return true;
        }
        if (secondsSince(start) > seconds) return false;
        readAvailable(20);
    }
}

bool TerminalSession::waitForPrompt(double seconds, std::string* before) {
    const std::size_t from = mark;
    if (!waitFor(kPrompt, seconds)) return false;
    // The text handed back ends with the prompt itself, since mark already stands behind it.
    if (before) *before = output.substr(from, mark - from);
    return true;
}

int TerminalSession::lastStatus() {
    // The terminal echoes this line too, but there "$?" follows the colon, so the pattern's digits
    // match only the shell's answer, such as "exit-status:130:". The echo then becomes the last
    // command, so a second call reports its status.
    enter("echo \"exit-status:$?:\"");
    std::string answer;
    if (!waitForPrompt(5.0, &answer)) return -1;
    std::smatch status;
    if (!std::regex_search(answer, status, std::regex("exit-status:([0-9]+):"))) return -1;
    return std::stoi(status[1]);
}

std::string TerminalSession::unread() {
    readAvailable(0);
    // Leaves mark where it is, so a later wait can still find this text.
    return output.substr(mark);
}

std::string shellWords(const std::initializer_list<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        // Single quotes keep blanks and "$" from the shell: the words a b and $x become 'a b'
        // '$x'.
        line += "'" + word + "'";
    }
    return line;
}

}  // namespace test_support
