/*
 * Creates and destroys a worker's record, which sits in an aligned block of its own and owns its
 * result tables and work buffer. allocateWorkerState returns a complete record or null and undoes
 * a partial one through freeWorkerState. The work buffer is only released here, either alone or
 * with the record.
 */
#include "worker_state.h"

#include <new>

#include "../platform/platform.h"

namespace {

template <typename T>
T* allocateTable() {
    return static_cast<T*>(platform::allocateAligned(kTableEntries * sizeof(T)));
}

}  // namespace

WorkerState* allocateWorkerState() {
    void* block = platform::allocateAligned(sizeof(WorkerState));
    if (!block) return nullptr;
    // Runs the field initialisers in the raw block, so a table pointer is never read before it has
    // a value.
    WorkerState* worker = new (block) WorkerState{};
    worker->floatResults = allocateTable<float>();
    worker->doubleResults = allocateTable<double>();
    if (!worker->floatResults || !worker->doubleResults) {
        freeWorkerState(worker);
        return nullptr;
    }
    return worker;
}

void freeWorkBuffer(WorkerState& worker) {
    platform::freeAligned(worker.workFloats);
    platform::freeAligned(worker.workDoubles);
    // Nulled so that a later freeWorkerState does not free these blocks a second time.
    worker.workFloats = nullptr;
    worker.workDoubles = nullptr;
}

void freeWorkerState(WorkerState* worker) {
    if (!worker) return;
    freeWorkBuffer(*worker);
    platform::freeAligned(worker->floatResults);
    platform::freeAligned(worker->doubleResults);
    // Ends the object's life only after its pointers were read; the block itself came from
    // allocateAligned and is returned separately.
    worker->~WorkerState();
    platform::freeAligned(worker);
}
