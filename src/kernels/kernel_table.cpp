#include "kernel_table.h"

namespace {

using IS = InstructionSet;

// clang-format off
constexpr KernelRow kKernelRows[] = {
#if defined(__aarch64__)
    {29, IS::Neon,         "NEON",    "NEON",    false, 4,  Scope::Cpu,   computeKernelNeon},
    {30, IS::NeonDouble,   "NEOND",   "NEOND",   true,  2,  Scope::Cpu,   computeKernelNeonDouble},
    {31, IS::Sve,          "SVE",     "SVE",     false, kVectorLengthLanes, Scope::Cpu, computeKernelSve},
    {32, IS::SveDouble,    "SVED",    "SVED",    true,  kVectorLengthLanes, Scope::Cpu, computeKernelSveDouble},
    {33, IS::Neon,         "NEON",    "NEON",    false, 4,  Scope::Cache, cacheKernelNeon},
    {34, IS::NeonDouble,   "NEOND",   "NEOND",   true,  2,  Scope::Cache, cacheKernelNeonDouble},
    {35, IS::Sve,          "SVE",     "SVE",     false, kVectorLengthLanes, Scope::Cache, cacheKernelSve},
    {36, IS::SveDouble,    "SVED",    "SVED",    true,  kVectorLengthLanes, Scope::Cache, cacheKernelSveDouble},
    {37, IS::Neon,         "NEON",    "NEON",    false, 4,  Scope::Ram,   memoryKernelNeon},
    {38, IS::NeonDouble,   "NEOND",   "NEOND",   true,  2,  Scope::Ram,   memoryKernelNeonDouble},
    {39, IS::Sve,          "SVE",     "SVE",     false, kVectorLengthLanes, Scope::Ram, memoryKernelSve},
    {40, IS::SveDouble,    "SVED",    "SVED",    true,  kVectorLengthLanes, Scope::Ram, memoryKernelSveDouble},
    {41, IS::NeonFma,      "NEONFMA", "NEONFMA", false, 4,  Scope::Cpu,   computeKernelNeonFma},
    {42, IS::NeonFmaDouble, "NEONFMAD", "NEONFMAD", true, 2, Scope::Cpu,  computeKernelNeonFmaDouble},
    {43, IS::SveFma,       "SVEFMA",  "SVEFMA",  false, kVectorLengthLanes, Scope::Cpu, computeKernelSveFma},
    {44, IS::SveFmaDouble, "SVEFMAD", "SVEFMAD", true,  kVectorLengthLanes, Scope::Cpu, computeKernelSveFmaDouble},
    {45, IS::NeonFma,      "NEONFMA", "NEONFMA", false, 4,  Scope::Cache, cacheKernelNeonFma},
    {46, IS::NeonFmaDouble, "NEONFMAD", "NEONFMAD", true, 2, Scope::Cache, cacheKernelNeonFmaDouble},
    {47, IS::SveFma,       "SVEFMA",  "SVEFMA",  false, kVectorLengthLanes, Scope::Cache, cacheKernelSveFma},
    {48, IS::SveFmaDouble, "SVEFMAD", "SVEFMAD", true,  kVectorLengthLanes, Scope::Cache, cacheKernelSveFmaDouble},
    {49, IS::Chase,        "LAT",     "LAT",     false, 1,  Scope::Latency, latencyKernel},
#else
    {0,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Cpu,   computeKernelSse},
    {1,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Cpu,   computeKernelSse2},
    {2,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Cpu,   computeKernel3dNow},
    {3,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Cache, cacheKernelSse},
    {4,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Cache, cacheKernelSse2},
    {5,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Cache, cacheKernel3dNow},
    {6,  IS::Sse,          "SSE",     "SSE",     false, 4,  Scope::Ram,   memoryKernelSse},
    {7,  IS::Sse2,         "SSE2",    "SSE2",    true,  2,  Scope::Ram,   memoryKernelSse2},
    {8,  IS::ThreeDNow,    "3DNOW",   "3DNow",   false, 2,  Scope::Ram,   memoryKernel3dNow},
    {9,  IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Cpu,   computeKernelAvx},
    {10, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Cpu,   computeKernelAvxDouble},
    {11, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Cpu,   computeKernelAvx512},
    {12, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Cpu,   computeKernelAvx512Double},
    {13, IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Cache, cacheKernelAvx},
    {14, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Cache, cacheKernelAvxDouble},
    {15, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Cache, cacheKernelAvx512},
    {16, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Cache, cacheKernelAvx512Double},
    {17, IS::Avx,          "AVX",     "AVX",     false, 8,  Scope::Ram,   memoryKernelAvx},
    {18, IS::AvxDouble,    "AVXD",    "AVXD",    true,  4,  Scope::Ram,   memoryKernelAvxDouble},
    {19, IS::Avx512,       "AVX512",  "AVX512",  false, 16, Scope::Ram,   memoryKernelAvx512},
    {20, IS::Avx512Double, "AVX512D", "AVX512D", true,  8,  Scope::Ram,   memoryKernelAvx512Double},
    {21, IS::AvxFma,       "AVXFMA",  "AVXFMA",  false, 8,  Scope::Cpu,   computeKernelAvxFma},
    {22, IS::AvxFmaDouble, "AVXFMAD", "AVXFMAD", true,  4,  Scope::Cpu,   computeKernelAvxFmaDouble},
    {23, IS::Avx512Fma,    "AVX512FMA", "AVX512FMA", false, 16, Scope::Cpu, computeKernelAvx512Fma},
    {24, IS::Avx512FmaDouble, "AVX512FMAD", "AVX512FMAD", true, 8, Scope::Cpu, computeKernelAvx512FmaDouble},
    {25, IS::AvxFma,       "AVXFMA",  "AVXFMA",  false, 8,  Scope::Cache, cacheKernelAvxFma},
    {26, IS::AvxFmaDouble, "AVXFMAD", "AVXFMAD", true,  4,  Scope::Cache, cacheKernelAvxFmaDouble},
    {27, IS::Avx512Fma,    "AVX512FMA", "AVX512FMA", false, 16, Scope::Cache, cacheKernelAvx512Fma},
    {28, IS::Avx512FmaDouble, "AVX512FMAD", "AVX512FMAD", true, 8, Scope::Cache, cacheKernelAvx512FmaDouble},
    {29, IS::Chase,        "LAT",     "LAT",     false, 1,  Scope::Latency, latencyKernel},
#endif
};
// clang-format on

// The kinds of a build are consecutive, so a kind finds its row by offset.
constexpr TestKind kFirstKind = kKernelRows[0].kind;
// Taken from the array itself, so adding a row needs no count to be updated: 30 rows (kinds 0 to
// 29) on x86, 21 rows (kinds 29 to 49) on AArch64.
constexpr TestKind kRowCount = sizeof kKernelRows / sizeof kKernelRows[0];
// Row i must hold kind kFirstKind + i, as kernelRow finds rows by subtraction. On AArch64 row 20
// must hold 29 + 20 = 49. A gap, a duplicate or two swapped rows stops the build instead of
// handing out the wrong kernel.
constexpr bool kindsFollowOneAnother() {
    for (TestKind i = 0; i < kRowCount; ++i)
        if (kKernelRows[i].kind != kFirstKind + i) return false;
    return true;
}
static_assert(kindsFollowOneAnother(), "a build's kinds are consecutive");
// The Chase row passes in both builds because architectureOf answers kThisArchitecture for it. A
// set that architectureOf does not list counts as X86, so an AArch64 row with a newly added set
// fails here until it is listed there.
constexpr bool rowsAreOfThisArchitecture() {
    for (const KernelRow& row : kKernelRows)
        if (architectureOf(row.instructionSet) != kThisArchitecture) return false;
    return true;
}
static_assert(rowsAreOfThisArchitecture(), "a build holds the rows of its architecture only");
static_assert(kFirstKind + kRowCount - 1 <= kLastTestKind, "every kind within kLastTestKind");

// The entries that run: the table's own unless a test put a stand-in there.
KernelEntry standIns[kLastTestKind + 1] = {};

// A kind without a row in this build is in no scope: the null row ends the test before its scope
// is read.
bool inScope(TestKind kind, Scope scope) {
    const KernelRow* row = kernelRow(kind);
    return row && row->scope == scope;
}

}  // namespace

// The same number can mean different kernels in the two builds: 29 is the latency chase on x86 and
// the NEON compute kernel on AArch64.
const KernelRow* kernelRow(TestKind kind) {
    // Both ends need the check, since AArch64 kinds start at 29: there, kind 28 gives null and
    // kind 33 gives index 4.
    if (kind < kFirstKind || kind >= kFirstKind + kRowCount) return nullptr;
    return &kKernelRows[kind - kFirstKind];
}

int rowLanes(const KernelRow& row) {
    if (row.lanes != kVectorLengthLanes) return row.lanes;
    // A vector length of 32 bytes gives 8 float lanes or 4 double lanes. The probe must have set
    // sveVectorBytes first, as a length of 0 would give 0 lanes.
    const int elementBytes = row.usesDoubles ? 8 : 4;
    return static_cast<int>(runState.sveVectorBytes) / elementBytes;
}

// Each pair of set and scope occurs at most once in a build, so the first match is the only one. A
// pair without a row, such as a peak form with Scope::Ram, gets the first row of the table, a
// CPU-scope one; hasRow tells the two cases apart.
const KernelRow& kernelRowFor(InstructionSet instructionSet, Scope scope) {
    for (const KernelRow& row : kKernelRows)
        if (row.instructionSet == instructionSet && row.scope == scope) return row;
    return kKernelRows[0];  // unreachable for this architecture's sets
}

// Runs the same search as kernelRowFor but reports a miss, which also covers the sets of the other
// architecture.
bool hasRow(InstructionSet instructionSet, Scope scope) {
    for (const KernelRow& row : kKernelRows)
        if (row.instructionSet == instructionSet && row.scope == scope) return true;
    return false;
}

bool isPeakForm(InstructionSet instructionSet) {
    // The sets of both architectures are named, so the answer does not depend on the build. A new
    // fused form has to be added here, or it falls to the default and counts as an ordinary set.
    switch (instructionSet) {
        case InstructionSet::AvxFma:
        case InstructionSet::AvxFmaDouble:
        case InstructionSet::Avx512Fma:
        case InstructionSet::Avx512FmaDouble:
        case InstructionSet::NeonFma:
        case InstructionSet::NeonFmaDouble:
        case InstructionSet::SveFma:
        case InstructionSet::SveFmaDouble:
            return true;
        default:
            return false;
    }
}

void callKernelFor(WorkerState& worker) {
    const KernelEntry standIn = standIns[runState.testKind];
    if (standIn)
        standIn(worker);
    else
        kernelRow(runState.testKind)->entry(worker);
}

void useStandInKernel(TestKind kind, KernelEntry standIn) {
    standIns[kind] = standIn;
}

void restoreKernels() {
    // The loop goes by reference so that the array's own entries are cleared, for every kind at
    // once.
    for (KernelEntry& standIn : standIns) standIn = nullptr;
}

// True on x86 for kinds 0 to 2, 9 to 12 and 21 to 24: a scope's kinds are not one range, hence the
// lookup by row.
bool isCpuScope(TestKind kind) {
    return inScope(kind, Scope::Cpu);
}

bool isCacheScope(TestKind kind) {
    return inScope(kind, Scope::Cache);
}

// The peak forms never answer true here, as they have rows in the CPU and cache scopes only.
bool isRamScope(TestKind kind) {
    return inScope(kind, Scope::Ram);
}

// Exactly one kind per build qualifies: 29 on x86, 49 on AArch64.
bool isLatencyScope(TestKind kind) {
    return inScope(kind, Scope::Latency);
}
