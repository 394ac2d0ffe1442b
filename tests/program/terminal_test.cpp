// The program at a terminal, driven through an interactive shell on a
// pseudo-terminal as a person drives it: Escape and keys that only look like
// it, Ctrl-Z with fg and bg, a run started in the background, Ctrl-C. After
// each run the terminal must be back in the modes a shell expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "program_test.h"
#include "terminal_session.h"
#include "worker_tasks.h"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

constexpr char kSuspendedReason[] = "the run was stopped and continued";

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class AtTheTerminal : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(terminal.started()) << terminal.unread();
    }

    std::string report(const std::string& name) const { return path(name + ".txt"); }

    std::string runCommand(const std::string& name, int seconds, const char* more = "") const {
        return shellWords(
                   {nativeProgramPath(), "F", report(name), "T", std::to_string(seconds), "SSE"}) +
               more;
    }

    // The report of a run that ended with its figure, or without one.
    void expectReport(const std::string& name, bool withFigure) {
        if (withFigure)
            EXPECT_TRUE(isHeaderAndOneFigure(report(name), "SSE"));
        else
            EXPECT_EQ(reportLines(readFile(report(name))), expectedHeader("SSE")) << name;
    }

    // Canonical input with echo, as the shell left it before the run.
    void expectSaneModes(const std::string& name) {
        terminal.enter("stty -a");
        std::string modes;
        ASSERT_TRUE(terminal.waitForPrompt(5.0, &modes)) << name;
        EXPECT_NE(modes.find(" icanon "), std::string::npos) << name << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << name << modes;
    }

    TerminalSession terminal;
};

// The state is asked after the start phase and after every tick; any press
// after the first of these ends the run after its tick, whatever was typed
// before. Keys whose bytes begin with ESC (Alt chords, arrow keys) are not
// Escape.
TEST_F(AtTheTerminal, EscapeAloneEndsTheRun) {
    const struct {
        const char* name;
        const char* typedAhead;
        const char* typedAfter2s;
        const char* typedAfter3s;
        bool ends;
    } cases[] = {
        {"escape-typed-ahead-then-pressed", "\x1b", "\x1b", "", true},
        {"escape-twice-in-one-read", "", "\x1b\x1b", "", true},
        {"alt-chord-and-arrow-key", "", "\x1bx", "\x1b[A", false},
    };
    const int timeLimit = 5;
    for (const auto& c : cases) {
        const Clock::time_point start = Clock::now();
        terminal.type(runCommand(c.name, timeLimit) + "\n" + c.typedAhead);
        pause(2.0);
        terminal.type(c.typedAfter2s);
        pause(1.0);
        terminal.type(c.typedAfter3s);
        std::string shown;
        ASSERT_TRUE(terminal.waitForPrompt(3.0 * timeLimit, &shown)) << c.name;
        const double seconds = secondsSince(start);
        EXPECT_EQ(terminal.lastStatus(), 0) << c.name << shown;
        if (c.ends) {
            EXPECT_LT(seconds, timeLimit) << c.name;
        } else {
            EXPECT_GE(seconds, timeLimit) << c.name;
        }
        expectReport(c.name, true);
        expectSaneModes(c.name);
    }
}

// With workers the main thread hears Escape between ticks as well: the run
// ends after the tick, with both workers' figure.
TEST_F(AtTheTerminal, EscapeEndsARunWithTwoWorkers) {
    if (processorsAvailable() < 2) GTEST_SKIP() << "P 2 is refused on one processor";
    const int timeLimit = 8;
    const Clock::time_point start = Clock::now();
    terminal.type(runCommand("workers", timeLimit, " P 2") + "\n");
    pause(2.5);
    terminal.type("\x1b");
    std::string shown;
    ASSERT_TRUE(terminal.waitForPrompt(3.0 * timeLimit, &shown));
    EXPECT_LT(secondsSince(start), timeLimit);
    EXPECT_EQ(terminal.lastStatus(), 0) << shown;
    const std::vector<std::string> lines = reportLines(readFile(report("workers")));
    ASSERT_EQ(lines.size(), 7u) << "header with Threads=2, then the figure";
    EXPECT_EQ(lines[5], "Threads=2");
    EXPECT_EQ(lines[6].rfind("MF=", 0), 0u) << lines[6];
    expectSaneModes("workers");
}

// Escape pressed during the calibration (the header is flushed just before
// it) comes before the key is first asked: it does not end the run, which
// lasts its full time. K 4096: a calibration call of this CACHE size lasts
// about a second; T 5 keeps a run that ended after its first tick apart
// even when a loaded machine stretches the calibration.
TEST_F(AtTheTerminal, EscapeDuringTheCalibrationDoesNotEndTheRun) {
    const int timeLimit = 5;
    const std::string name = "calibration";
    const std::size_t headerBytes = [] {
        std::size_t bytes = 0;
        for (const std::string& line : expectedHeader("SSE")) bytes += line.size() + 2;
        return bytes;
    }();
    const Clock::time_point start = Clock::now();
    terminal.type(shellWords({nativeProgramPath(), "F", report(name), "K", "4096", "T",
                              std::to_string(timeLimit), "SSE", "CACHE"}) +
                  "\n");
    while (readFile(report(name)).size() < headerBytes && secondsSince(start) < 10.0) pause(0.002);
    ASSERT_EQ(readFile(report(name)).size(), headerBytes) << "no header, or more than it";
    const Clock::time_point pressed = Clock::now();
    terminal.type("\x1b");
    std::string shown;
    ASSERT_TRUE(terminal.waitForPrompt(5.0 * timeLimit, &shown)) << terminal.unread();
    EXPECT_GE(secondsSince(pressed), timeLimit) << "the ticks alone last T";
    EXPECT_EQ(terminal.lastStatus(), 0) << shown;
    expectReport(name, true);
    expectSaneModes(name);
}

// Stopped with Ctrl-Z for longer than its time limit and continued, in the
// foreground or the background: the run ends on its own after the tick in
// which it resumed, without a figure (its stopwatch ran on while it stood
// still), with status 148 and one line saying why.
TEST_F(AtTheTerminal, SuspendedRunEndsWithoutAFigure) {
    const struct {
        const char* name;
        const char* resume;
    } cases[] = {{"fg", "fg"}, {"bg", "bg %1; wait %1"}};
    for (const auto& c : cases) {
        terminal.enter(runCommand(c.name, 3));
        pause(2.0);
        terminal.type("\x1a");
        ASSERT_TRUE(terminal.waitFor("Stopped", 5.0)) << c.name << terminal.unread();
        ASSERT_TRUE(terminal.waitForPrompt(5.0)) << c.name;
        pause(3.5);
        const Clock::time_point resumed = Clock::now();
        terminal.enter(c.resume);
        std::string shown;
        const bool ended = terminal.waitForPrompt(10.0, &shown);
        if (!ended) terminal.enter("jobs -l");
        ASSERT_TRUE(ended) << c.name << shown << terminal.unread();
        EXPECT_LT(secondsSince(resumed), 5.0) << c.name;
        EXPECT_EQ(terminal.lastStatus(), 148) << c.name << shown;
        EXPECT_EQ(occurrences(shown, kSuspendedReason), 1u) << c.name << shown;
        expectReport(c.name, false);
        expectSaneModes(c.name);
    }
}

// Started with `&`, the run leaves the terminal alone (reading it or setting
// its modes from the background would stop it); brought forward with fg it
// takes the terminal and hears Escape. It was never stopped, so it ends
// with its figure.
TEST_F(AtTheTerminal, RunStartedInTheBackgroundHearsEscapeOnceForward) {
    const int timeLimit = 6;
    const Clock::time_point start = Clock::now();
    terminal.enter(runCommand("background", timeLimit) + " &");
    ASSERT_TRUE(terminal.waitForPrompt(5.0));
    pause(2.0);
    terminal.enter("fg");
    pause(1.0);
    terminal.type("\x1b");
    std::string shown;
    ASSERT_TRUE(terminal.waitForPrompt(3.0 * timeLimit, &shown)) << terminal.unread();
    EXPECT_LT(secondsSince(start), timeLimit);
    EXPECT_EQ(terminal.lastStatus(), 0) << shown;
    EXPECT_EQ(shown.find("Stopped"), std::string::npos) << shown;
    expectReport("background", true);
    expectSaneModes("background");
}

// Ctrl-C ends the run after its tick without a figure, and the terminal is
// given back.
TEST_F(AtTheTerminal, InterruptGivesTheTerminalBack) {
    terminal.enter(runCommand("interrupt", 30));
    pause(2.0);
    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForPrompt(10.0)) << terminal.unread();
    EXPECT_EQ(terminal.lastStatus(), 130);
    expectReport("interrupt", false);
    expectSaneModes("interrupt");
}

}  // namespace
