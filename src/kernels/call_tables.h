// The tables one kernel call works on, in its precision: the worker's own
// work buffer, results and references, and the operands all workers share.
#pragma once

#include "../state/run_state.h"

template <typename Element>
struct CallTables {
    Element* work;
    const Element* operands;
    Element* results;
    const Element* reference;
};

template <typename Element>
CallTables<Element> callTables(WorkerState& worker);

template <>
inline CallTables<float> callTables<float>(WorkerState& worker) {
    return {worker.workFloats, runState.floatOperands, worker.floatResults, worker.floatReference};
}

template <>
inline CallTables<double> callTables<double>(WorkerState& worker) {
    return {worker.workDoubles, runState.doubleOperands, worker.doubleResults,
            worker.doubleReference};
}
