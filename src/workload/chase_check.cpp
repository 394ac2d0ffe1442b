/*
 * Judges a finished chase call and books its loads. finishChaseCall compares the load count, the
 * end address and the check value with what the record's repeat count, line count and lap figures
 * predict. The record must therefore still hold the values the call ran with.
 */
#include "chase_check.h"

#include "../kernels/loop_count.h"
#include "../model/chase_model.h"
#include "../platform/platform.h"

namespace {

const char* whatDiffered(const WorkerState& worker, const ChaseResult& result,
                         std::uintptr_t base) {
    // Differences are tried in a fixed order and the first is named; the check value is blamed
    // only when count and end address both agree. For example, 100 laps of 64 lines must give 6400
    // loads.
    const double expectedLoads = static_cast<double>(worker.repeatCount) * worker.chaseLines;
    if (static_cast<double>(result.loads) != expectedLoads) return "the loop's count of loads";
    if (result.end != base) return "the line it ended on";
    return "the check value of the order of its loads";
}

}  // namespace

std::uintptr_t chasePasses(const WorkerState& worker) {
    // Multiplies before dividing, so any remainder is dropped once for the whole call and not once
    // per lap.
    return static_cast<std::uintptr_t>(worker.repeatCount) * worker.chaseLines / kChaseLoadsPerPass;
}

void finishChaseCall(WorkerState& worker, const ChaseResult& result) {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(worker.workFloats);
    const ChaseLap lap = {worker.chaseLapFactor, worker.chaseLapSum};
    const std::uint32_t laps = static_cast<std::uint32_t>(worker.repeatCount);
    const bool right = result.loads == chasePasses(worker) * kChaseLoadsPerPass &&
                       result.end == base && result.check == checkValueAfterLaps(lap, laps);
    // Cleared before the verdict, so a wrong call leaves callLoads at 0 and totalLoads unchanged.
    worker.errorCount = 0;
    worker.callLoads = 0.0;
    if (!right) {
        failCallForUncountedWork(worker);
        platform::formatText(
            worker.modelDisagreement, sizeof worker.modelDisagreement,
            "LAT: the chase over %lu lines (%ld lap%s) parted from the model in "
            "%s; nothing was measured",
            static_cast<unsigned long>(worker.chaseLines), static_cast<long>(worker.repeatCount),
            worker.repeatCount == 1 ? "" : "s", whatDiffered(worker, result, base));
        return;
    }
    worker.callLoads = static_cast<double>(result.loads);
    worker.totalLoads += worker.callLoads;
}
