/*
 * Makes one kernel call, then writes the error lines left pending.
 */
#include "kernel_call.h"

#include "../kernels/kernel_table.h"
#include "../report/report_lines.h"
#include "../state/run_state.h"

void callSelectedKernel() {
    callKernelFor(firstWorker());
    writePendingErrorLines(firstWorker());
}
