/*
 * Runs a program as a child process in a prepared environment and returns its output, exit state
 * and wall time, with helpers to build command lines, handle temporary files and check reports.
 * runProgram forks, execChild prepares and replaces the child, and the parent runs the optional
 * callback before it waits. Report checks go through readFile and reportLines, which splits the
 * text and records malformed line ends as test failures, and then compare the lines with an
 * expected header.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace test_support {
namespace {

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
    return text;
}

// An ignored SIGINT (as in a background job of a shell) or a blocked
// signal would be inherited across exec and hide the program's own handling.
void giveSignalsTheirDefaults() {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        // The system does not let a process change the handling of these two.
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP) signal(signalNumber, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the forked child and never returns. It leaves through _exit so that the parent's exit
// handlers and buffered output, copied by fork, are not run or flushed a second time. Status 126
// means the working directory could not be entered, 127 that the program could not be started.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const RunOptions& options,
                            int outFd, int errFd) {
    giveSignalsTheirDefaults();
    // Opened before chdir, so a relative path counts from the test's own directory. If it cannot
    // be opened, the child keeps the inherited input.
    int in = open(options.standardInput.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    // putenv keeps the pointer it is given, hence the copy, which is left allocated until exec
    // replaces the process.
    for (const std::string& entry : options.environment) putenv(strdup(entry.c_str()));
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        _exit(126);
    if (options.addressSpaceLimitMiB > 0) {
        rlimit limit;
        // MiB to bytes: 20 << 20 is 20971520. The hard limit is lowered too, so an unprivileged
        // program cannot raise it again.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.addressSpaceLimitMiB) << 20;
        setrlimit(RLIMIT_AS, &limit);
    }
    // A pending alarm survives exec, and SIGALRM has its default action again, so a program that
    // overruns is ended by that signal. Zero sets no alarm.
    alarm(options.killAfterSeconds);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

}  // namespace

// Output goes to files instead of pipes: a program that writes a lot cannot block on a full pipe
// while the parent is in the callback or waiting.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    ProgramRun run;
    char outPath[] = "/tmp/kb-out-XXXXXX";
    char errPath[] = "/tmp/kb-err-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) execChild(argv, options, outFd, errFd);
    // Called before waitpid, so the process id stays reserved even if the program has already
    // ended. The callback blocks this thread, and its time counts in wallSeconds when it outlasts
    // the program.
    if (options.whileRunning) options.whileRunning(child);
    int status = 0;
    waitpid(child, &status, 0);
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The child's descriptors share their file offset with these, so it stands where the child
    // stopped writing; without the rewind drain would find nothing.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    run.standardOutput = drain(outFd);
    run.standardError = drain(errFd);
    close(outFd);
    close(errFd);
    unlink(outPath);
    unlink(errPath);
    // Exit status 3 gives 3 and signal 0; death by SIGKILL gives -1 and signal 9.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.killedBySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Both values are captured by copy, because the callback runs after this call has returned.
std::function<void(int)> signalAfter(double seconds, int signalNumber) {
    return [seconds, signalNumber](int processId) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(processId, signalNumber);  // a program that already ended is a zombie until waited for
    };
}

std::string nativeProgramPath() {
    return KORVANTBUS_BINARY;
}

std::string program32Path() {
    return KORVANTBUS_BINARY32;
}

std::vector<std::string> windowsPrograms() {
    std::vector<std::string> programs;
    for (const char* program : {KORVANTBUS_WIN64, KORVANTBUS_WIN32})
        if (program[0] != '\0') programs.push_back(program);
    return programs;
}

// `missing` must point to a string; it is cleared first and then collects a reason for each absent
// build. The Windows reason appears only when neither Windows program is there.
std::vector<std::string> shippedPrograms(std::string* missing) {
    std::vector<std::string> programs;
    missing->clear();
    if (sanitizedBuild())
        *missing += "the sanitized build's own program is not the one shipped; ";
    else
        programs.push_back(nativeProgramPath());
    if (program32Path().empty())
        *missing += "the 32-bit build was not configured; ";
    else
        programs.push_back(program32Path());
    if (windowsPrograms().empty()) *missing += "the Windows builds were not configured; ";
    for (const std::string& program : windowsPrograms()) programs.push_back(program);
    return programs;
}

bool sanitizedBuild() {
    return KORVANTBUS_SANITIZED != 0;
}

std::vector<std::string> nativeCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{nativeProgramPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> emulatedCommand(const std::vector<std::string>& emulator,
                                         const std::string& program,
                                         const std::vector<std::string>& arguments) {
    // timeout sends SIGTERM after 120 seconds and SIGKILL 5 seconds later if the command still
    // runs.
    std::vector<std::string> command{"timeout", "-k", "5", "120"};
    command.insert(command.end(), emulator.begin(), emulator.end());
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string readFile(const std::string& path) {
    // Binary mode keeps CR LF as written. A file that cannot be opened reads as empty, which
    // reportLines turns into no lines.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string makeTemporaryDirectory() {
    char pattern[] = "/tmp/korvantbus-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

void removeTree(const std::string& path) {
    // Limits the recursive removal to names made by makeTemporaryDirectory; the empty string it
    // returns on failure is ignored here too.
    if (path.rfind("/tmp/korvantbus-test-", 0) != 0) return;
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
}

// "A\r\n\r\n" gives "A" and an empty line. A tail without CR LF is reported and dropped, and a
// lone CR or LF inside a line is a failure, so calling this without using the result is still a
// check.
std::vector<std::string> reportLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "report ends without CR LF: '" << content.substr(start) << "'";
            break;
        }
        std::string line = content.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Five lines, the third empty. Callers rely on the positions: the notice at index 1 is replaced
// for two workers, and the first figure of a single-thread report is at index 5.
std::vector<std::string> expectedHeader(const std::string& mode) {
    return {"KORVANT BUS BANDWIDTH BENCHMARK 7.3",
            "Single-thread SIMD throughput: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s.", "",
            "[Params]", "Mode=" + mode};
}

::testing::AssertionResult isHeaderAndOneFigure(const std::string& path, const std::string& mode) {
    const std::vector<std::string> lines = reportLines(readFile(path));
    std::vector<std::string> expected = expectedHeader(mode);
    // The size is tested first so that lines[5] exists. The figure varies from run to run, so it
    // is checked by pattern ("MF=0" fails) and then copied into the expected lines for one
    // comparison of the whole report.
    const bool oneFigure =
        lines.size() == 6 && std::regex_match(lines[5], std::regex("MF=[1-9][0-9]*"));
    if (oneFigure) expected.push_back(lines[5]);
    if (oneFigure && lines == expected) return ::testing::AssertionSuccess();
    std::string shown;
    for (const std::string& line : lines) shown += "\n  " + line;
    return ::testing::AssertionFailure()
           << path << " is not the header of '" << mode << "' and one MF line:" << shown;
}

namespace {

const char* const kTwoThreadsNotice =
    "SIMD throughput of 2 threads: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s.";

}  // namespace

// The header of a run with two workers: the notice names them and
// Threads=2 follows the mode line.
std::vector<std::string> headerOfTwoWorkers(const std::string& mode) {
    std::vector<std::string> header = expectedHeader(mode);
    header[1] = kTwoThreadsNotice;
    header.push_back("Threads=2");
    return header;
}

// A run without T: one MF line (CPU, CACHE); RAM: the two rounds with the
// megabytes of both workers (2 x 8.39 and 2 x 4.19) and their rates.
void expectTwoWorkersMeasured(const std::string& report, const std::string& mode,
                              const std::string& scope) {
    const std::vector<std::string> lines = reportLines(readFile(report));
    // Stops here on a short report, since the ranges below reach six lines in. It ends this
    // function only; the calling test goes on.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), headerOfTwoWorkers(mode));
    const std::vector<std::string> body(lines.begin() + 6, lines.end());
    // Accepts all four labels; the prefix checks below tie each label to its place.
    const std::regex positive("(MF|RW|RO|AV)=[1-9][0-9]*");
    if (scope != "RAM") {
        ASSERT_EQ(body.size(), 1u);
        EXPECT_TRUE(std::regex_match(body[0], positive)) << body[0];
        EXPECT_EQ(body[0].substr(0, 3), "MF=");
        return;
    }
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0], "MB=   16.78");
    EXPECT_EQ(body[1].substr(0, 3), "RW=");
    EXPECT_EQ(body[2], "MB=    8.39");
    EXPECT_EQ(body[3].substr(0, 3), "RO=");
    EXPECT_EQ(body[4].substr(0, 3), "AV=");
    // The lines at 0 and 2 are the fixed megabyte figures compared above; these three are the
    // measured rates, which must be whole numbers above zero.
    for (int i : {1, 3, 4}) EXPECT_TRUE(std::regex_match(body[i], positive)) << body[i];
}

}  // namespace test_support
