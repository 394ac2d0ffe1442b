// A command line that the program refuses before anything is measured, and
// the one check of what a refusal leaves: exit status 1, one line on
// standard error that says why (the usage after it only where the row says
// so), nothing on standard output, and the report directory exactly as it
// was, so that an earlier report keeps every byte and none is created.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct Refusal {
    std::string name;
    std::vector<std::string> arguments;  // "@" stands for the report path
    std::string reason;                  // how the line after "korvantbus: " starts
    bool usageFollows = false;
    std::string reportName = "r.txt";  // "": the directory itself is the report path
    // How the program is started; empty: the native program. Its last word
    // is the program, the arguments follow it.
    std::vector<std::string> launcher = {};
    // When set, the earlier report is read-only and the program runs as
    // nobody, in a directory it may read but not write.
    bool asNobodyOverReadOnlyReport = false;
};

// The command that makes an unprivileged user of the rest.
std::vector<std::string> asNobody(const std::vector<std::string>& command);

// Runs the row twice in `directory`, which must be empty: once over an
// earlier report and once without one. Leaves the directory empty.
void expectRefusal(const Refusal& row, const std::string& directory);

}  // namespace test_support
