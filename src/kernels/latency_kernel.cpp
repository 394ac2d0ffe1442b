// The latency scope: a chase through one random cycle of 64-byte lines,
// exactly checked after every call, and the readers that load the memory
// beside it.
#include "../state/run_state.h"
#include "../workload/chase_check.h"
#include "chase_loop.h"
#include "kernel_table.h"

namespace {

constexpr std::int32_t kFirstWritePhase = 0;
constexpr std::int32_t kReadOnlyPhase = 1;

// The readers write their buffer in their first call and only read after.
void readBesideTheChase(WorkerState& worker) {
    worker.ramPhase = worker.readerBufferWritten ? kReadOnlyPhase : kFirstWritePhase;
    kernelRow(runState.latencyReaderKind)->entry(worker);
    worker.readerBufferWritten = true;
}

}  // namespace

int latencyKernel(WorkerState& worker) {
    if (worker.latencyReader) {
        readBesideTheChase(worker);
        return 1;
    }
    finishChaseCall(worker, chaseLines(worker.workFloats, chasePasses(worker)));
    return 1;
}
