// Feeds arbitrary bytes to start-up's command-line reading, on a processor
// that has everything and on one that has nothing, and checks what it
// leaves in the run state whenever it accepts a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/command_line.h"
#include "state/run_state.h"

namespace {

void giveCapabilities(bool all) {
    runState.cpuHasSse = runState.osRunsSse = all;
    runState.cpuHasSse2 = runState.osRunsSse2 = all;
    runState.cpuHas3dNow = all;
}

void require(bool condition) {
    if (!condition) std::abort();
}

// An accepted line names exactly one kernel, of the precision its buffers
// have, and a size start-up offers.
void checkAcceptedState() {
    const RunState& s = runState;
    require(s.testKind >= 0 && s.testKind <= kLastTestKind);
    require(s.usesDoubles == (s.testKind % 3 == 1 ? 1 : 0));
    require(s.timeLimitSeconds >= 0);
    require(std::strlen(s.reportPath) < kReportPathBytes);
    require(s.cacheSizeKb >= 4 && s.cacheSizeKb <= 4096);
    require(s.ramSizeKb >= 4 && s.ramSizeKb <= 1048576);
    require(s.blockCount >= 0.5 && s.blockCount <= 262144.0);
    require(s.lifecycle == StartPending && s.exitWhenFinished == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);  // stops at a NUL
    for (bool all : {true, false}) {
        resetRunState();
        giveCapabilities(all);
        StartupFailure failure;
        if (configureFromCommandLine(line.c_str(), &failure)) {
            checkAcceptedState();
        } else {
            require(failure.reason[0] != '\0');
            require(std::strlen(failure.reason) < sizeof failure.reason);
        }
        CommandLineTokens tokens;
        StartupFailure ignored;
        if (splitCommandLine(line.c_str(), &tokens, &ignored)) asksForHelp(tokens);
    }
    return 0;
}
