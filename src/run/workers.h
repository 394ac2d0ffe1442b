// The run's worker threads (key P): started once the command line is read,
// each pinned to its processor, and told what to do by runState.workerTask
// whenever the main thread releases them.
#pragma once

#include <cstddef>

// Starts the workers the command line asked for; nothing without P. False,
// with the reason, when the system would not start them all.
bool startWorkerThreads(char* reason, std::size_t size);
// Ends them; nothing when none runs.
void stopWorkerThreads();

// For --help: how many processors this process may run on and the order in
// which workers take them, and any CPU quota.
void describeProcessorsOnThisMachine(char* text, std::size_t bytes);
