#include "workers.h"

#include <cstring>

#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/start_phase.h"
#include "tick.h"

namespace {

// What worker `index` does when released: its part of the task the main
// thread set, on its own record only.
void workerJob(int index) {
    RunState& s = runState;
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

}  // namespace

bool startWorkerThreads(char* reason, std::size_t size) {
    const RunState& s = runState;
    if (s.workerThreads == 0) return true;
    if (platform::startWorkers(s.workerThreads, s.placement.order, s.placement.pinned, workerJob))
        return true;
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
