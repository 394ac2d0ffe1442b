// CACHE scope: packed multiply-add chains whose second operands stream from
// a cache-sized work buffer laid out in chunks. (Being built.)
#include "../run/run_state.h"
#include "kernel_table.h"

int cacheKernelSse() {
    return 1;
}
int cacheKernelSse2() {
    return 1;
}
int cacheKernel3dNow() {
    return 1;
}
