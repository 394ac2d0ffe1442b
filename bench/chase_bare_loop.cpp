// korvantbus's pointer chase (the program's own loop and the program's own
// cycle of lines) with nothing around it: no run state, no checks, no
// report. The figure the program's NS line is held against.
//
//   chase_bare_loop SIZE_KB SECONDS
//
// prints "ns=<nanoseconds per load>" over about SECONDS of calls whose lap
// count is calibrated as the program does it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/chase_loop.h"
#include "monotonic_seconds.h"
#include "platform/platform.h"
#include "workload/chase_cycle.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE_KB SECONDS\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[1], nullptr, 10) * 1024;
    const double seconds = std::strtod(argv[2], nullptr);
    WorkerState worker;
    worker.workFloats = static_cast<float*>(platform::allocateAligned(bytes));
    if (!worker.workFloats) return 1;
    platform::adviseHugePages(worker.workFloats, bytes);
    std::memset(worker.workFloats, 0, bytes);
    if (!linkChaseCycle(worker, bytes)) return 1;
    const std::uintptr_t passesPerLap = worker.chaseLines / kChaseLoadsPerPass;
    // The program's calibration: one lap timed, then about a second a call.
    double start = now();
    std::uintptr_t sink = chaseLines(worker.workFloats, passesPerLap).check;
    const double lap = now() - start;
    const std::uintptr_t laps = lap < 0.001 ? 1024 : lap >= 1.0 ? 1 : std::uintptr_t(1.0 / lap);
    double loads = 0.0;
    start = now();
    double elapsed = 0.0;
    while (elapsed < seconds) {
        sink += chaseLines(worker.workFloats, laps * passesPerLap).check;
        loads += static_cast<double>(laps * worker.chaseLines);
        elapsed = now() - start;
    }
    std::printf("ns=%.3f\n", elapsed * 1e9 / loads);
    return sink == 1 ? 3 : 0;  // the check value used, so the calls stay
}
