#include "workers.h"

#include <cstring>

#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/start_phase.h"
#include "processor_probe.h"
#include "tick.h"

namespace {

// Why worker n runs the form otherwise than the probe counted, or "".
char processorDifference[platform::kMostProcessors][128];

// What worker `index` does when released: its part of the task the main
// thread set, on its own record only.
void workerJob(int index) {
    RunState& s = runState;
    if (s.workerTask == WorkerTask::CheckProcessor) {
        processorDifference[index][0] = '\0';
        threadRunsFormAsProbed(processorDifference[index], sizeof processorDifference[index]);
        return;
    }
    if (s.workerTask == WorkerTask::Prepare) {
        prepareWorker(index);
        return;
    }
    WorkerState& worker = *s.workers[index];
    switch (s.workerTask) {
        case WorkerTask::TimeFirstCall:
            timeFirstCall(worker);
            break;
        case WorkerTask::CaptureReferences:
            makeReferenceCall(worker);
            break;
        case WorkerTask::RamRound:
            runWorkerRamRound(worker);
            break;
        default:
            runWorkerTick(worker);
            break;
    }
}

// A worker that would count the work of another form than it runs (an
// SVE vector length the system did not hand on) stops the start.
bool everyWorkerRunsFormAsProbed(char* reason, std::size_t size) {
    RunState& s = runState;
    s.workerTask = WorkerTask::CheckProcessor;
    platform::runWorkers();
    for (int n = 0; n < s.workerThreads; ++n) {
        if (processorDifference[n][0] == '\0') continue;
        platform::formatText(reason, size, "worker %d %s", n + 1, processorDifference[n]);
        stopWorkerThreads();
        return false;
    }
    return true;
}

}  // namespace

bool startWorkerThreads(char* reason, std::size_t size) {
    const RunState& s = runState;
    if (s.workerThreads == 0) return true;
    if (platform::startWorkers(s.workerThreads, s.placement.order, s.placement.pinned, workerJob))
        return everyWorkerRunsFormAsProbed(reason, size);
    platform::formatText(reason, size, "cannot start %d worker threads: %.80s", s.workerThreads,
                         platform::describeLastError());
    return false;
}

void stopWorkerThreads() {
    if (runState.workerThreads > 0) platform::stopWorkers();
}

void describeProcessorsOnThisMachine(char* text, std::size_t bytes) {
    const platform::ProcessorPlacement placement = platform::availableProcessors();
    platform::formatText(text, bytes,
                         "Processors: this process may run on %d; P places workers on them in "
                         "this order (one on each core first, then SMT siblings):\n ",
                         placement.count);
    for (int n = 0; n < placement.count; ++n) {
        const std::size_t used = std::strlen(text);
        if (!placement.pinned) {
            platform::formatText(text + used, bytes - used, " unpinned (the system pins none)");
            break;
        }
        platform::formatText(text + used, bytes - used, " %d", placement.order[n]);
    }
    std::size_t used = std::strlen(text);
    platform::formatText(text + used, bytes - used, "\n");
    char quota[192];
    platform::describeProcessorQuota(quota, sizeof quota);
    used = std::strlen(text);
    if (quota[0] != '\0') platform::formatText(text + used, bytes - used, "%s\n", quota);
}
