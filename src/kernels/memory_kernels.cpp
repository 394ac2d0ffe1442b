// RAM scope: write and read passes through a memory-sized buffer. (Being
// built.)
#include "../run/run_state.h"
#include "kernel_table.h"

int memoryKernelSse() {
    return 1;
}
int memoryKernelSse2() {
    return 1;
}
int memoryKernel3dNow() {
    return 1;
}
