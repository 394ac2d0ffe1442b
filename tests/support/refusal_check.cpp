/*
 * Runs a command line the program must refuse and checks its exit status, its output and that the
 * report directory is unchanged. expectRefusal sets the scene for each pass, snapshots the
 * directory with contentsOf, runs what commandFor builds, lets expectOneReason judge the streams,
 * then compares a second snapshot. Emptying the directory ends each pass, so the pass over an
 * earlier report cannot leak into the one without.
 */
#include "refusal_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "program_runner.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Bytes no writer would produce by chance: a line end of each kind, a NUL
// and a byte above 0x7f.
constexpr char kEarlierBytes[] = "left by an earlier run\r\nMF=1\n\0\xff";
// The explicit length keeps the embedded NUL and the byte after it, where a plain C string would
// stop; the minus one drops only the literal's own terminator.
const std::string kEarlierReport(kEarlierBytes, sizeof kEarlierBytes - 1);

// Every file and directory below `directory`, with the files' bytes.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        // The trailing slash makes a directory differ from an empty file of the same name, since
        // both map to empty bytes.
        contents[entry.is_directory() ? name + "/" : name] =
            entry.is_regular_file() ? readFile(entry.path().string()) : "";
    }
    return contents;
}

void emptyDirectory(const std::string& directory) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        fs::remove_all(entry.path());
}

std::string withReportPath(std::string text, const std::string& report) {
    // Only the first "@" is replaced, and text without one comes back as it is. In commandFor an
    // argument must be exactly "@" to become the path.
    const std::size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, report);
    return text;
}

std::vector<std::string> commandFor(const Refusal& row, const std::string& report) {
    std::vector<std::string> command = row.launcher;
    if (command.empty()) command.push_back(nativeProgramPath());
    if (row.asNobodyOverReadOnlyReport) command = asNobody(command);
    for (const std::string& argument : row.arguments)
        command.push_back(argument == "@" ? report : argument);
    return command;
}

void expectOneReason(const Refusal& row, const std::string& report, const ProgramRun& run) {
    const std::string reason = "korvantbus: " + withReportPath(row.reason, report);
    const std::string& text = run.standardError;
    // Searching backwards from position 0 can match only there, so this tests that the text starts
    // with the reason; the rest of the line is left free.
    EXPECT_EQ(text.rfind(reason, 0), 0u) << "standard error: " << text;
    const std::size_t lineEnd = text.find('\n');
    // A failed ASSERT leaves only this function, so the caller still compares the directory
    // afterwards.
    ASSERT_NE(lineEnd, std::string::npos) << "no line end after the reason: " << text;
    const std::string rest = text.substr(lineEnd + 1);
    if (row.usageFollows) {
        EXPECT_EQ(rest.rfind("usage: korvantbus F report", 0), 0u) << rest;
    } else {
        EXPECT_EQ(rest, "") << "more than the one line of the reason";
    }
    EXPECT_EQ(run.standardOutput, "");
}

}  // namespace

std::vector<std::string> asNobody(const std::vector<std::string>& command) {
    std::vector<std::string> unprivileged{"setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};
    unprivileged.insert(unprivileged.end(), command.begin(), command.end());
    return unprivileged;
}

void expectRefusal(const Refusal& row, const std::string& directory) {
    const std::string report =
        row.reportName.empty() ? directory : directory + "/" + row.reportName;
    // The owner keeps write permission to set up and clean up, while nobody can only enter and
    // list.
    if (row.asNobodyOverReadOnlyReport) chmod(directory.c_str(), 0755);
    for (const bool earlierReport : {true, false}) {
        SCOPED_TRACE(row.name + (earlierReport ? ", over an earlier report" : ", no report yet"));
        if (earlierReport) {
            // With an empty reportName the report path is the directory itself, and with a missing
            // parent no file can be written, so such rows run once only.
            if (row.reportName.empty() || !fs::is_directory(fs::path(report).parent_path()))
                continue;  // nothing can be there before
            writeFile(report, kEarlierReport);
            if (row.asNobodyOverReadOnlyReport) chmod(report.c_str(), 0444);
        }
        // Taken after the earlier report is in place, so its bytes are part of what must survive.
        const std::map<std::string, std::string> before = contentsOf(directory);
        RunOptions options;
        options.workingDirectory = directory;
        const ProgramRun run = runProgram(commandFor(row, report), options);
        EXPECT_EQ(run.exitStatus, 1) << run.standardError;
        expectOneReason(row, report, run);
        EXPECT_EQ(contentsOf(directory), before) << "the refusal changed the report directory";
        emptyDirectory(directory);
    }
}

}  // namespace test_support
