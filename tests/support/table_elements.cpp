/*
 * Lets tests read and plant table values without caring about the run's precision. Each accessor
 * passes both the float and the double pointer to read or write, which asks runUsesDoubles on
 * every call and touches only the matching one. Operands belong to the whole run; results,
 * references and work elements are the first worker's. Indexes are not checked.
 */
#include "table_elements.h"

#include <limits>

#include "state/run_state.h"

namespace test_support {
namespace {

double read(const float* floats, const double* doubles, int i) {
    return runUsesDoubles() ? doubles[i] : floats[i];
}

void write(float* floats, double* doubles, int i, double value) {
    if (runUsesDoubles())
        doubles[i] = value;
    else
        floats[i] = static_cast<float>(value);
}

}  // namespace

bool runUsesDoubles() {
    return runState.usesDoubles == 1;
}

double result(int j) {
    return read(firstWorker().floatResults, firstWorker().doubleResults, j);
}
double operand(int j) {
    return read(runState.floatOperands, runState.doubleOperands, j);
}
double reference(int j) {
    return read(firstWorker().floatReference, firstWorker().doubleReference, j);
}
double workElement(int i) {
    return read(firstWorker().workFloats, firstWorker().workDoubles, i);
}

void setResult(int j, double value) {
    write(firstWorker().floatResults, firstWorker().doubleResults, j, value);
}
void setOperand(int j, double value) {
    write(runState.floatOperands, runState.doubleOperands, j, value);
}
void setReference(int j, double value) {
    write(firstWorker().floatReference, firstWorker().doubleReference, j, value);
}
void setWorkElement(int i, double value) {
    write(firstWorker().workFloats, firstWorker().workDoubles, i, value);
}

void fillResults(double value) {
    for (int j = 0; j < kTableEntries; ++j) setResult(j, value);
}

double faultyValue(double original, bool formHasNan) {
    if (formHasNan) return std::numeric_limits<double>::quiet_NaN();
    // Tripling zero would change nothing, so zero becomes 1; 2.0 becomes 6.0.
    return original == 0.0 ? 1.0 : 3.0 * original;
}

}  // namespace test_support
