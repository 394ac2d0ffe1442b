// The worker threads of a process as /proc shows them: the tasks named
// "korvantbus-wN", with the processors each may run on and its nice value.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct WorkerThread {
    std::string name;         // korvantbus-w1, ...
    std::string cpusAllowed;  // Cpus_allowed_list of its status, e.g. "1"
    int nice = 99;            // field 19 of its stat; 99 when unreadable
};

// The process's tasks whose name begins with "korvantbus-w", in /proc's order.
std::vector<WorkerThread> workerThreadsOf(int processId);
// The nice value in the stat file of a process or task folder under /proc
// (field 19), or 99 when unreadable.
int niceOfTask(const std::string& task);
// How many tasks (threads) the process has.
int taskCount(int processId);
// The processors this process may run on (its affinity set).
int processorsAvailable();

}  // namespace test_support
