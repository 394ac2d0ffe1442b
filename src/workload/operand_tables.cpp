/*
 * Gets the shared float and double operand tables into runState, all or nothing; filling them is a
 * separate step that must come second, since it writes through both pointers unchecked.
 */
#include "operand_tables.h"

#include "../platform/platform.h"
#include "../state/run_state.h"

static_assert(kOperandEntries == kTableEntries, "the operand values fill the tables exactly");

namespace {

template <typename T>
T* allocateTable() {
    return static_cast<T*>(platform::allocateAligned(kTableEntries * sizeof(T)));
}

}  // namespace

bool allocateOperandTables() {
    RunState& s = runState;
    s.floatOperands = allocateTable<float>();
    if (s.floatOperands) s.doubleOperands = allocateTable<double>();
    // With workers each allocates its own record, on its own processor.
    if (s.doubleOperands && s.workerThreads == 0) s.workers[0] = allocateWorkerState();
    // The double table is tried only after the float one succeeded, so its null pointer stands for
    // either failure, provided it was null on entry.
    if (!s.doubleOperands || (s.workerThreads == 0 && !s.workers[0])) {
        platform::freeAligned(s.floatOperands);
        platform::freeAligned(s.doubleOperands);
        s.floatOperands = nullptr;
        s.doubleOperands = nullptr;
        return false;
    }
    s.buffersAllocated = 1;
    return true;
}

void fillOperandTables() {
    computeOperands(runState.floatOperands, runState.doubleOperands);
}
