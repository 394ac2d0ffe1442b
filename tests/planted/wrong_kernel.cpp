// Linked into a test-only copy of the program: every compute and cache
// kernel is replaced by one that runs the real loop and then leaves one
// result wrong, as a unit that miscomputes would. The program's own checks
// must catch it (ERR=1, exit status 2); tools that judge nodes by the
// program's verdict are tested against this copy.
#include "kernels/kernel_table.h"
#include "state/worker_state.h"

namespace {

int wrongKernel(WorkerState& worker) {
    const KernelRow& row = *kernelRow(runState.testKind);
    row.entry(worker);
    if (row.usesDoubles)
        worker.doubleResults[5] = worker.doubleResults[5] * 3.0 + 1.0;
    else
        worker.floatResults[5] = worker.floatResults[5] * 3.0f + 1.0f;
    return 1;
}

struct PlantedAtStart {
    PlantedAtStart() {
        for (TestKind kind = 0; kind <= kLastTestKind; ++kind)
            if (isCpuScope(kind) || isCacheScope(kind)) useStandInKernel(kind, wrongKernel);
    }
} planted;

}  // namespace
