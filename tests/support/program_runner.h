// Runs the built program (natively or under an emulator) with a real command
// line and collects what it leaves: exit status, standard error and output.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
    // The status the program exited with, -1 when a signal ended it. A
    // program that handles signal n and exits with 128 + n is told apart
    // from one that simply dies of it.
    int exitStatus = -1;
    int killedBySignal = 0;  // the signal that ended it; 0 when it exited
    std::string standardOutput;
    std::string standardError;
    double wallSeconds = 0.0;  // from the start to the end of the process
};

struct RunOptions {
    std::vector<std::string> environment;  // extra NAME=value entries
    std::string standardInput = "/dev/null";
    int addressSpaceLimitMiB = 0;  // RLIMIT_AS when nonzero
    int killAfterSeconds = 120;
    std::string workingDirectory;  // empty: the test's own
    // Called with the program's process id right after it started, before
    // the runner waits for its end.
    std::function<void(int processId)> whileRunning;
};

// For whileRunning: sends the signal to the program itself after the given
// seconds, with no shell in between.
std::function<void(int processId)> signalAfter(double seconds, int signalNumber);

// argv[0] is the program or emulator to run. It starts with the default
// action for every signal and none blocked, whatever the test inherited.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The native program, and the same under an emulator command (e.g.
// {"qemu-x86_64", "-cpu", "phenom,-fxsr-opt"}) with the given arguments.
std::vector<std::string> nativeCommand(const std::vector<std::string>& arguments);
std::vector<std::string> emulatedCommand(const std::vector<std::string>& emulator,
                                         const std::string& program,
                                         const std::vector<std::string>& arguments);

std::string nativeProgramPath();
// True in a build with the address and undefined-behaviour sanitizers. Its
// binaries are not run under an emulator (the shadow memory grows without
// bound there) nor under a lowered RLIMIT_AS (the shadow memory cannot be
// reserved); tests that would do so skip.
bool sanitizedBuild();
// Empty when the 32-bit static build was not configured.
std::string program32Path();
// The Windows x64 and x86 programs that were configured (none, or both).
std::vector<std::string> windowsPrograms();
// The programs as shipped, for the tests that read their machine code: this
// build's (not when sanitized), the 32-bit one and the Windows ones. What
// is not configured is named in `missing`, for the test to skip with.
std::vector<std::string> shippedPrograms(std::string* missing);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// A fresh directory for one test, removed by the caller's fixture.
std::string makeTemporaryDirectory();
void removeTree(const std::string& path);

// The report split into lines; fails the test when a line does not end in
// CR LF or the file does not end with a line end.
std::vector<std::string> reportLines(const std::string& content);

// The five header lines for a mode ("SSE", "SSE2", "3DNow" or "").
std::vector<std::string> expectedHeader(const std::string& mode);

// The report at `path` holds the header of `mode` and one MF line with a
// rate above 0, nothing else: what a run without T leaves in the CPU and
// CACHE scopes.
::testing::AssertionResult isHeaderAndOneFigure(const std::string& path, const std::string& mode);

// The header of a run with two workers (P 2): the notice names them and
// Threads=2 follows the mode line.
std::vector<std::string> headerOfTwoWorkers(const std::string& mode);

// The report of a P 2 run without T: that header, then one MF line (CPU,
// CACHE), or in RAM the two rounds with both workers' megabytes and their
// rates and the average; no ERR line.
void expectTwoWorkersMeasured(const std::string& report, const std::string& mode,
                              const std::string& scope);

}  // namespace test_support
