// Worker threads on Linux: POSIX threads, each created pinned to its
// processor (so that what it allocates and first touches is local to it),
// named "korvantbus-wN" for /proc, and with every signal blocked, so that
// signals reach the main thread alone and are handled between ticks.
// Release and parking go through one mutex and two condition variables:
// nobody spins, and everything written before a release is seen by the
// workers, everything they wrote before parking by the main thread.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>

#include "../platform.h"

namespace platform {
namespace {

struct Crew {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t released = PTHREAD_COND_INITIALIZER;
    pthread_cond_t parked = PTHREAD_COND_INITIALIZER;
    unsigned long round = 0;  // rises with each release
    int parkedCount = 0;
    bool ending = false;
    int count = 0;
    WorkerJob job = nullptr;
    pthread_t threads[kMostProcessors];
    int indices[kMostProcessors];
};

Crew crew;

// Waits for the next release (or the end); false at the end.
bool awaitRelease(unsigned long* seen) {
    pthread_mutex_lock(&crew.lock);
    while (crew.round == *seen && !crew.ending) pthread_cond_wait(&crew.released, &crew.lock);
    const bool ending = crew.ending;
    *seen = crew.round;
    pthread_mutex_unlock(&crew.lock);
    return !ending;
}

void park() {
    pthread_mutex_lock(&crew.lock);
    if (++crew.parkedCount == crew.count) pthread_cond_signal(&crew.parked);
    pthread_mutex_unlock(&crew.lock);
}

void* workerMain(void* argument) {
    const int index = *static_cast<int*>(argument);
    unsigned long seen = 0;
    while (awaitRelease(&seen)) {
        crew.job(index);
        park();
    }
    return nullptr;
}

}  // namespace

bool startWorkers(int count, const int* processors, bool pinned, WorkerJob job) {
    crew.count = 0;
    crew.job = job;
    crew.round = 0;
    crew.ending = false;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    for (int i = 0; i < count && started; ++i) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (pinned) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processors[i], &one);
            pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
        }
        crew.indices[i] = i;
        const int result =
            pthread_create(&crew.threads[i], &attributes, workerMain, &crew.indices[i]);
        pthread_attr_destroy(&attributes);
        started = result == 0;
        if (!started) errno = result;  // for describeLastError
        if (!started) break;
        char name[16];
        std::snprintf(name, sizeof name, "korvantbus-w%d", i + 1);
        pthread_setname_np(crew.threads[i], name);
        crew.count = i + 1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) stopWorkers();
    return started;
}

void runWorkers() {
    pthread_mutex_lock(&crew.lock);
    crew.parkedCount = 0;
    ++crew.round;
    pthread_cond_broadcast(&crew.released);
    while (crew.parkedCount < crew.count) pthread_cond_wait(&crew.parked, &crew.lock);
    pthread_mutex_unlock(&crew.lock);
}

void stopWorkers() {
    pthread_mutex_lock(&crew.lock);
    crew.ending = true;
    pthread_cond_broadcast(&crew.released);
    pthread_mutex_unlock(&crew.lock);
    for (int i = 0; i < crew.count; ++i) pthread_join(crew.threads[i], nullptr);
    crew.count = 0;
}

}  // namespace platform
