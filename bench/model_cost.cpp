// What the model check costs: for every form this machine runs, in CPU and
// CACHE scope the time of the check beside the whole start-up (start-up and
// start phase, with its second of calibration); in RAM scope the time of
// the check per buffer size. The program's own start-up and kernels, in
// process; medians of five.
//
//   model_cost [REPORT [CPU|CACHE|RAM]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "state/run_state.h"
#include "workload/model_check.h"
#include "workload/start_phase.h"

namespace {

double secondsOf(void (*work)()) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string commandLine;
void startUp() {
    if (initialise(commandLine.c_str()) != 1 || startMeasurement() != 1) std::exit(1);
}

void check() {
    if (!checkFirstCallAgainstModel(firstWorker())) {
        std::fprintf(stderr, "%s\n", firstWorker().modelDisagreement);
        std::exit(1);
    }
}

void release() {
    closeReportStream(runState.reportFile);
    freeWorkBuffer(firstWorker());
    shutdown();
    resetRunState();
}

// The first call of a run, as the start phase or the first tick makes it.
void firstCall() {
    WorkerState& worker = firstWorker();
    worker.repeatCount = 1;
    worker.referencePass = 1;
    worker.ramPhase = worker.ramOffset = 0;
    callKernelFor(worker);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string report = argc > 1 ? argv[1] : "/tmp/korvantbus-model-cost.txt";
    const char* onlyScope = argc > 2 ? argv[2] : nullptr;  // CPU, CACHE or RAM
    for (const char* form : {"SSE", "SSE2", "AVX", "AVXD", "AVX512", "AVX512D"}) {
        probeProcessor();
        const KernelRow* row = nullptr;
        // The kinds of this build only: the others have no row.
        for (TestKind kind = 0; kind <= kLastTestKind; ++kind)
            if (kernelRow(kind) && std::string(kernelRow(kind)->instructionSetName) == form)
                row = kernelRow(kind);
        if (!row || instructionSetRefusal(row->instructionSet)) continue;
        for (const char* scope :
             {"CPU", "CACHE K 4", "CACHE K 4096", "RAM K 4096", "RAM K 65536", "RAM K 1048576"}) {
            if (onlyScope && std::string(scope).rfind(onlyScope, 0) != 0) continue;
            std::vector<double> startUps, checks;
            for (int round = 0; round < 5; ++round) {
                commandLine = "F " + report + " " + form + " " + scope;
                startUps.push_back(secondsOf(startUp));
                firstCall();
                checks.push_back(secondsOf(check));
                release();
            }
            const bool ram = std::string(scope).rfind("RAM", 0) == 0;
            if (ram)
                std::printf("%-8s %-14s check %8.3f ms\n", form, scope, median(checks) * 1e3);
            else
                std::printf("%-8s %-14s check %8.3f ms  start-up %8.1f ms  %5.2f %%\n", form, scope,
                            median(checks) * 1e3, median(startUps) * 1e3,
                            100.0 * median(checks) / median(startUps));
        }
    }
    return 0;
}
