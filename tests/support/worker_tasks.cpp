/*
 * Reads a process's threads out of /proc: the task folders are listed first, then each one's small
 * text files are read and parsed. Nothing is cached, so every call sees the threads of that
 * moment. A thread may end between listing and reading; its files then read as empty text, which
 * the parsers turn into fallback values.
 */
#include "worker_tasks.h"

#include <dirent.h>
#include <sched.h>

#include <fstream>
#include <sstream>

namespace test_support {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> taskDirectories(int processId) {
    std::vector<std::string> tasks;
    const std::string base = "/proc/" + std::to_string(processId) + "/task";
    DIR* directory = opendir(base.c_str());
    if (!directory) return tasks;
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') tasks.push_back(base + "/" + entry->d_name);
    closedir(directory);
    return tasks;
}

std::string statusField(const std::string& status, const std::string& key) {
    // The leading newline ties the key to a line's start, so a longer key ending in the same text
    // does not match; the 2 below skips that newline and the colon.
    const std::size_t at = status.find("\n" + key + ":");
    if (at == std::string::npos) return "";
    std::size_t start = status.find_first_not_of(" \t", at + key.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

}  // namespace

int niceOfTask(const std::string& task) {
    const std::string stat = fileText(task + "/stat");
    // The command name in field 2 may itself hold spaces or parentheses, so fields are counted
    // from the last closing one.
    const std::size_t commandEnd = stat.rfind(')');
    if (commandEnd == std::string::npos) return 99;
    std::istringstream fields(stat.substr(commandEnd + 2));  // from field 3 on
    std::string field;
    for (int number = 3; number <= 19 && fields >> field; ++number)
        if (number == 19) return std::stoi(field);
    return 99;
}

std::vector<WorkerThread> workerThreadsOf(int processId) {
    std::vector<WorkerThread> workers;
    for (const std::string& task : taskDirectories(processId)) {
        std::string name = fileText(task + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name.rfind("korvantbus-w", 0) != 0) continue;
        workers.push_back(
            {name, statusField(fileText(task + "/status"), "Cpus_allowed_list"), niceOfTask(task)});
    }
    return workers;
}

int taskCount(int processId) {
    return static_cast<int>(taskDirectories(processId).size());
}

int processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

}  // namespace test_support
