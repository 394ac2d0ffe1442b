// Worker threads on Linux: POSIX threads, each created pinned to its
// processor (so that what it allocates and first touches is local to it),
// named "korvantbus-wN" for /proc, and with every signal blocked, so that
// signals reach the main thread alone and are handled between ticks. Each
// has a 256 KiB stack: the deepest worker frame is a few KiB, and the
// default of 8 MiB each would hold the address space that a limit on it
// (ulimit -v) leaves for the work buffers.
// Release and parking go through one mutex and two condition variables:
// nobody spins, and everything written before a release is seen by the
// workers, everything they wrote before parking by the main thread.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../platform.h"

namespace platform {
namespace {

constexpr std::size_t kWorkerStackBytes = 256 * 1024;

struct Crew {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t released = PTHREAD_COND_INITIALIZER;
    pthread_cond_t parked = PTHREAD_COND_INITIALIZER;
    unsigned long round = 0;  // rises with each release
    int parkedCount = 0;
    // The start barrier: who stands at it, and how often it opened.
    pthread_cond_t barrierOpened = PTHREAD_COND_INITIALIZER;
    int atBarrier = 0;
    unsigned long barrierOpenings = 0;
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

// The attributes of worker `index`: its stack and, when pinned, its
// processor. 0 or the error number.
int prepareAttributes(pthread_attr_t* attributes, int processor, bool pinned) {
    int result = pthread_attr_setstacksize(attributes, kWorkerStackBytes);
    if (result != 0 || !pinned) return result;
    // A set as large as the processor's number needs: a host beyond
    // CPU_SETSIZE (1024) is pinned as well.
    cpu_set_t* one = CPU_ALLOC(processor + 1);
    if (!one) return ENOMEM;
    const std::size_t bytes = CPU_ALLOC_SIZE(processor + 1);
    CPU_ZERO_S(bytes, one);
    CPU_SET_S(processor, bytes, one);
    result = pthread_attr_setaffinity_np(attributes, bytes, one);
    CPU_FREE(one);
    return result;
}

}  // namespace

bool startWorkers(int count, const int* processors, bool pinned, WorkerJob job, char* reason,
                  std::size_t size) {
    crew.count = 0;
    crew.job = job;
    crew.round = 0;
    crew.ending = false;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        result = prepareAttributes(&attributes, processors[i], pinned);
        crew.indices[i] = i;
        if (result == 0)
            result = pthread_create(&crew.threads[i], &attributes, workerMain, &crew.indices[i]);
        pthread_attr_destroy(&attributes);
        if (result != 0) {
            std::snprintf(reason, size, "cannot start worker %d on processor %d: %s", i + 1,
                          processors[i], std::strerror(result));
            break;
        }
        // The system keeps 15 characters: worker 1000 on is cut short.
        char name[24];
        std::snprintf(name, sizeof name, "korvantbus-w%d", i + 1);
        name[15] = '\0';
        pthread_setname_np(crew.threads[i], name);
        crew.count = i + 1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result != 0) stopWorkers();
    return result == 0;
}

void runWorkers() {
    pthread_mutex_lock(&crew.lock);
    crew.parkedCount = 0;
    ++crew.round;
    pthread_cond_broadcast(&crew.released);
    while (crew.parkedCount < crew.count) pthread_cond_wait(&crew.parked, &crew.lock);
    pthread_mutex_unlock(&crew.lock);
}

void meetAtStartBarrier(void (*atRelease)()) {
    pthread_mutex_lock(&crew.lock);
    if (crew.count == 0 || ++crew.atBarrier == crew.count) {
        crew.atBarrier = 0;
        atRelease();
        ++crew.barrierOpenings;
        pthread_cond_broadcast(&crew.barrierOpened);
    } else {
        const unsigned long opening = crew.barrierOpenings;
        while (crew.barrierOpenings == opening) pthread_cond_wait(&crew.barrierOpened, &crew.lock);
    }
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
