#include "workers.h"

#include <cstring>

#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/worker_protocol.h"
#include "processor_probe.h"

namespace {

// Why worker n runs the form otherwise than the probe counted, or "".
char processorDifference[platform::kMostProcessors][128];

// What worker `index` does when released: see that it runs the form as
// probed, or its part of the run's task (workload/worker_protocol.h).
void workerJob(int index) {
    if (runState.workerTask != WorkerTask::CheckProcessor) return doWorkerTask(index);
    processorDifference[index][0] = '\0';
    threadRunsFormAsProbed(processorDifference[index], sizeof processorDifference[index]);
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
    if (!platform::startWorkers(s.workerThreads, s.placement.order, s.placement.pinned, workerJob,
                                reason, size))
        return false;
    return everyWorkerRunsFormAsProbed(reason, size);
}

void stopWorkerThreads() {
    if (runState.workerThreads > 0) platform::stopWorkers();
}

namespace {

void appendText(char* text, std::size_t bytes, const char* part) {
    const std::size_t used = std::strlen(text);
    platform::formatText(text + used, bytes - used, "%s", part);
}

void appendNumber(char* text, std::size_t bytes, int number) {
    char part[16];
    platform::formatText(part, sizeof part, " %d", number);
    appendText(text, bytes, part);
}

// Each class with its processors, in the order workers take them.
void appendClasses(char* text, std::size_t bytes, const platform::ProcessorPlacement& placement) {
    for (int c = 1; c <= placement.classes; ++c) {
        char heading[64];
        platform::formatText(heading, sizeof heading, " class %d%s:", c,
                             c == 1 ? " (the fastest)" : "");
        appendText(text, bytes, heading);
        for (int n = 0; n < placement.count; ++n)
            if (placement.classOf[n] == c) appendNumber(text, bytes, placement.order[n]);
        appendText(text, bytes, "\n");
    }
}

}  // namespace

void describeProcessorsOnThisMachine(char* text, std::size_t bytes) {
    const platform::ProcessorPlacement placement = platform::availableProcessors();
    platform::formatText(text, bytes,
                         "Processors: this process may run on %d; P places workers on them in "
                         "this order (one on each core first, faster cores first, then SMT "
                         "siblings):\n ",
                         placement.count);
    if (!placement.pinned)
        appendText(text, bytes, " unpinned (the system pins none)");
    else
        for (int n = 0; n < placement.count; ++n) appendNumber(text, bytes, placement.order[n]);
    appendText(text, bytes, "\n");
    if (placement.classes > 1) {
        char heading[96];
        platform::formatText(heading, sizeof heading, "Their cores are of %d classes of speed:\n",
                             placement.classes);
        appendText(text, bytes, heading);
        appendClasses(text, bytes, placement);
    } else {
        appendText(text, bytes, "Their cores are of one class of speed.\n");
    }
    char quota[192];
    platform::describeProcessorQuota(quota, sizeof quota);
    if (quota[0] != '\0') {
        appendText(text, bytes, quota);
        appendText(text, bytes, "\n");
    }
}
