/*
 * Compares what a worker's first kernel call left in memory with a model of the same arithmetic,
 * and turns a difference into a readable reason. checkFirstCallAgainstModel finds the run's kernel
 * row, compareRun picks the model for its form, scope and precision, and describe words the
 * difference into the worker's record. The check has to come before another call overwrites the
 * results, and with repeatCount and the block count unchanged, since the models are computed from
 * them.
 */
#include "model_check.h"

#include <cstring>

#include "../kernels/kernel_table.h"
#include "../model/arithmetic_model.h"
#include "../platform/platform.h"
#include "../state/run_state.h"
#include "cache_layout.h"

namespace {

// Any scope other than CPU and CACHE is named RAM; the latency scope does not get this far,
// because checkFirstCallAgainstModel returns before describing it.
const char* scopeName(Scope scope) {
    return scope == Scope::Cpu ? "CPU" : scope == Scope::Cache ? "CACHE" : "RAM";
}

// The peak forms' fused chains, CPU and CACHE scope; NEON's step is two
// fused multiply-adds.
ModelDifference compareFusedRun(const KernelRow& row, const WorkerState& w) {
    const RunState& s = runState;
    const FusedStep step = fusedMultiplyAddsPerStep(row.instructionSet) == 2
                               ? FusedStep::TwoProductAdds
                               : FusedStep::MultiplyAdd;
    if (row.scope == Scope::Cpu) {
        // The CPU model is given chain steps, worked out from the form and the repeat count,
        // whereas the cache model below takes the repeat count itself.
        const std::int32_t steps = fusedChainSteps(row.instructionSet, w.repeatCount);
        return row.usesDoubles
                   ? compareWithFusedComputeModel(s.doubleOperands, w.doubleResults, steps, step)
                   : compareWithFusedComputeModel(s.floatOperands, w.floatResults, steps, step);
    }
    // Every scope but CPU is handled as CACHE here, which relies on the peak forms having rows in
    // those two scopes only.
    const std::int32_t elements = cacheElementCount();
    return row.usesDoubles
               ? compareWithFusedCacheModel(s.doubleOperands, w.doubleResults, rowLanes(row),
                                            elements, w.repeatCount, step)
               : compareWithFusedCacheModel(s.floatOperands, w.floatResults, rowLanes(row),
                                            elements, w.repeatCount, step);
}

// The RAM buffer is compared whole, after the first write from window 0.
ModelDifference compareRun(const KernelRow& row, const WorkerState& w) {
    const RunState& s = runState;
    const std::int32_t elements = cacheElementCount();
    const int lanes = rowLanes(row);
    // Decided before the scope, because the peak forms share the CPU and CACHE scopes but run a
    // different chain, which the ordinary models would not match.
    if (isPeakForm(row.instructionSet)) return compareFusedRun(row, w);
    switch (row.scope) {
        case Scope::Cpu:
            return row.usesDoubles
                       ? compareWithComputeModel(s.doubleOperands, w.doubleResults, w.repeatCount)
                       : compareWithComputeModel(s.floatOperands, w.floatResults, w.repeatCount);
        case Scope::Cache:
            return row.usesDoubles ? compareWithCacheModel(s.doubleOperands, w.doubleResults, lanes,
                                                           elements, w.repeatCount)
                                   : compareWithCacheModel(s.floatOperands, w.floatResults, lanes,
                                                           elements, w.repeatCount);
        case Scope::Ram:
        default:
            // Looks at the work buffer and not the result tables, since the written pattern is
            // what is being checked; the final 0 is the window the write started from.
            return row.usesDoubles
                       ? compareWithMemoryModel(s.doubleOperands, w.workDoubles, lanes, elements, 0)
                       : compareWithMemoryModel(s.floatOperands, w.workFloats, lanes, elements, 0);
    }
}

// An element as its value and its bits, so that a difference in the last
// bit shows.
void describeElement(char* text, std::size_t size, std::uint64_t bits, bool doubles) {
    if (doubles) {
        double value;
        // Copies the bits unchanged instead of converting the number. 17 significant digits tell
        // any two doubles apart, as 9 do for floats. The bits are printed in two halves because
        // unsigned long may have only 32 bits; 1.0 reads "1 (bits 3ff0000000000000)".
        std::memcpy(&value, &bits, sizeof value);
        platform::formatText(text, size, "%.17g (bits %08lx%08lx)", value,
                             static_cast<unsigned long>(bits >> 32),
                             static_cast<unsigned long>(bits & 0xFFFFFFFFu));
    } else {
        // A float's pattern is taken from the low 32 bits; 0.6f reads "0.600000024 (bits
        // 3f19999a)".
        const std::uint32_t low = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &low, sizeof value);
        platform::formatText(text, size, "%.9g (bits %08lx)", static_cast<double>(value),
                             static_cast<unsigned long>(low));
    }
}

void describe(const KernelRow& row, const ModelDifference& difference, char* reason,
              std::size_t size) {
    // The longest text, a negative double with a three-digit exponent and its 16 hex digits, takes
    // 48 characters and so fits.
    char actual[64], model[64];
    describeElement(actual, sizeof actual, difference.actualBits, row.usesDoubles);
    describeElement(model, sizeof model, difference.modelBits, row.usesDoubles);
    const bool ram = row.scope == Scope::Ram;
    platform::formatText(reason, size, "%s %s: %s %lu is %s, the model %s %s; nothing was measured",
                         row.instructionSetName, scopeName(row.scope),
                         ram ? "work buffer element" : "result",
                         static_cast<unsigned long>(difference.element), actual,
                         ram ? "of the written pattern has" : "of its arithmetic gives", model);
}

}  // namespace

bool checkFirstCallAgainstModel(WorkerState& worker) {
    const KernelRow& row = *kernelRow(runState.testKind);
    // The chase is held against its model after every call, by itself; its
    // reason is in the record already.
    if (row.scope == Scope::Latency) return worker.errorCount == 0;
    // Emptied only after the latency scope has returned, because finishChaseCall may have left its
    // reason in this same field.
    worker.modelDisagreement[0] = '\0';
    // Passes with no comparison made, so true means that no disagreement was found, not that the
    // results were compared.
    if (row.instructionSet == InstructionSet::ThreeDNow) return true;
    const ModelDifference difference = compareRun(row, worker);
    if (!difference.found) return true;
    describe(row, difference, worker.modelDisagreement, sizeof worker.modelDisagreement);
    // Only queues the line in the worker's record and asks for a flush; the thread that writes the
    // report moves it to the file.
    recordErrorLine(worker, true);
    return false;
}
