// Runs on Windows (under Wine here): the operand tables, built from the
// program's own sources with its flags, hold the digest that every build
// holds. Prints the digest; exit status 0 when it is the checked-in one.
#include "operand_digest.h"

#include <cinttypes>
#include <cstdio>

#include "workload/operand_values.h"

int main() {
    static float floats[kOperandEntries];
    static double doubles[kOperandEntries];
    computeOperands(floats, doubles);
    const std::uint64_t digest = operandTablesDigest(floats, doubles, kOperandEntries);
    const bool held = digest == kOperandTablesDigest;
    std::printf("%s: operand tables digest %016" PRIX64 ", checked in %016" PRIX64 "\n",
                held ? "ok" : "FAILED", digest, kOperandTablesDigest);
    return held ? 0 : 1;
}
