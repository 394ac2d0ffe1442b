#include "command_line.h"

#include <cstdint>
#include <cstring>

#include "../kernels/kernel_table.h"
#include "../platform/platform.h"
#include "../state/run_state.h"
#include "../workload/cache_layout.h"
#include "processor_probe.h"

// The forms this build holds; the rest of the usage is the same everywhere.
#if defined(__aarch64__)
#define FORM_USAGE_LINES                                                                   \
    "  form        the instruction set, NEON when none is named (one form at most):\n"     \
    "              NEON, NEOND  128-bit Advanced SIMD, single and double precision\n"      \
    "              SVE, SVED    SVE at the processor's vector length, single and double\n" \
    "              NEONFMA, NEONFMAD, SVEFMA, SVEFMAD  the peak: fused multiply-adds\n"    \
    "                           on every register, CPU and CACHE scope\n"
#else
#define FORM_USAGE_LINES                                                                    \
    "  form        the instruction set, SSE when none is named (one form at most):\n"       \
    "              SSE, SSE2, 3DNOW         128 and 64 bits\n"                              \
    "              AVX, AVXD                256-bit AVX, single and double precision\n"     \
    "              AVX2                     AVX, on a processor that also reports AVX2\n"   \
    "              AVX512 (= AVX512F), AVX512D  512-bit AVX-512F, single and double\n"      \
    "              AVXFMA, AVXFMAD, AVX512FMA, AVX512FMAD  the peak: fused multiply-adds\n" \
    "                                       on every register, CPU and CACHE scope\n"
#endif
const char* const kUsageText =
    "usage: korvantbus F report [T seconds] [K kilobytes] [P workers] [form] [CPU|CACHE|RAM|LAT]\n"
    "  F report    the report file to write\n"
    "  T seconds   run time; without T the run ends after its first tick (about 1 s)\n"
    "  K kilobytes buffer size: CACHE 4 to 4096 (default 4), RAM and LAT 4 to 1048576\n"
    "              (default 4096)\n"
    "  P workers   run the kernel on that many threads at once, each pinned to a processor\n"
    "              and with buffers of its own (RAM: workers x K); 0: one on each processor.\n"
    "              The report gives their total. Without P the main thread measures "
    "alone.\n" FORM_USAGE_LINES
    "  CPU, CACHE, RAM   scope; CPU when none is named\n"
    "  LAT         memory latency instead: a chase through a random cycle of K kilobytes\n"
    "              (no form; with P the other workers read their own buffers meanwhile)\n"
    "Keys (any token beginning with F, K, T or P) and keywords match in any case;\n"
    "blanks and commas separate the tokens.\n"
    "Exit status: 0 measured, 2 ERR=1 in the report (measured, or a check failed before\n"
    "measuring), 1 could not run, ";
#undef FORM_USAGE_LINES

// The package version comes from the build; the report's title keeps its own.
const char* const kVersionText = "korvantbus " KORVANTBUS_VERSION "\n";

constexpr std::int32_t kSmallestSizeKb = 4;

// The smallest size of the size tables, or one chunk of the row's layout
// when that is larger: the smallest CACHE buffer its kernel can walk.
std::int32_t smallestCacheSizeKb(const KernelRow& row) {
    const std::int32_t chunkBytes = cacheChunkElements(rowLanes(row)) * (row.usesDoubles ? 8 : 4);
    return chunkBytes / 1024 > kSmallestSizeKb ? chunkBytes / 1024 : kSmallestSizeKb;
}

namespace {

constexpr std::int32_t kDefaultSecondsForBadValue = 10;

struct KeyValues {
    bool isValue[kMaxTokens] = {};
    std::int32_t requestedSizeKb = 0;
    std::int32_t timeValue = 0;
};

constexpr const char* kWorkerValueHint =
    "give the number of workers in decimal digits, 0 for one on each processor";

enum class NumberReading { Read, NoNumber, OutOfRange };

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}

// The white space that a "%d" or "%s" conversion skips in the C locale.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char upperCased(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void fail(StartupFailure* failure, const char* reason) {
    platform::formatText(failure->reason, sizeof failure->reason, "%s", reason);
}

// A decimal integer as "%d" reads it: white space skipped, an optional sign,
// then digits up to the first other character.
NumberReading readInteger(const char* text, std::int32_t* value) {
    while (isWhiteSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return NumberReading::NoNumber;
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > 2147483648LL) return NumberReading::OutOfRange;
    }
    if (!negative && magnitude > INT32_MAX) return NumberReading::OutOfRange;
    *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return NumberReading::Read;
}

// A word as "%s" reads it: leading white space skipped, then everything up
// to the next white space. False when the token holds white space only.
bool readWord(const char* text, char* word) {
    while (isWhiteSpace(*text)) ++text;
    if (*text == '\0') return false;
    std::size_t length = 0;
    while (text[length] != '\0' && !isWhiteSpace(text[length])) ++length;
    std::memcpy(word, text, length);
    word[length] = '\0';
    return true;
}

bool readNumberValue(const char* text, char key, std::int32_t* value, StartupFailure* failure) {
    if (readInteger(text, value) != NumberReading::OutOfRange) return true;
    platform::formatText(failure->reason, sizeof failure->reason,
                         "the %c value '%s' is outside the 32-bit range", key, text);
    return false;
}

// P n: n workers, from 1 to the processors this process may run on, or 0
// for one on each. Decimal digits only: no sign, point or blank.
bool readWorkerCount(const char* value, StartupFailure* failure) {
    RunState& s = runState;
    std::int64_t count = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            platform::formatText(failure->reason, sizeof failure->reason,
                                 "the P value '%.40s' is not a number of workers; %s", value,
                                 kWorkerValueHint);
            return false;
        }
        if (count <= kMostWorkers) count = count * 10 + (*c - '0');
    }
    s.placement = platform::availableProcessors();
    if (count > s.placement.count) {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "P %.40s was requested, but this process may run on %d processor%s",
                             value, s.placement.count, s.placement.count == 1 ? "" : "s");
        return false;
    }
    s.workerThreads = count == 0 ? s.placement.count : static_cast<int>(count);
    s.workerCount = s.workerThreads;
    return true;
}

// Keys are recognised by their first character; the token after a key is
// its value and is itself neither a key nor a keyword.
bool applyKeys(const CommandLineTokens& tokens, KeyValues* values, StartupFailure* failure) {
    for (int i = 0; i < tokens.count; ++i) {
        if (values->isValue[i]) continue;
        const char key = tokens.upper[i][0];
        if (key == 'P' && i + 1 == tokens.count) {
            platform::formatText(failure->reason, sizeof failure->reason, "P needs a value; %s",
                                 kWorkerValueHint);
            return false;
        }
        if (i + 1 == tokens.count) break;
        if (key != 'F' && key != 'K' && key != 'T' && key != 'P') continue;
        values->isValue[i + 1] = true;
        const char* value = tokens.typed[i + 1];
        if (key == 'P') {
            if (!readWorkerCount(value, failure)) return false;
        } else if (key == 'F') {
            readWord(value, runState.reportPath);
        } else if (key == 'K') {
            if (!readNumberValue(value, key, &values->requestedSizeKb, failure)) return false;
            if (values->requestedSizeKb < kSmallestSizeKb)
                values->requestedSizeKb = kSmallestSizeKb;
        } else {
            if (!readNumberValue(value, key, &values->timeValue, failure)) return false;
            if (values->timeValue < 1) values->timeValue = kDefaultSecondsForBadValue;
        }
    }
    return true;
}

bool matchesKeyword(const char* token, const char* keyword) {
    return std::strncmp(token, keyword, std::strlen(keyword)) == 0;
}

// A token beginning with AVX, NEON or SVE names one of its family's
// keywords exactly; any other (AVX-512, AVX5, AVX512DQ, NEONX, SVE2) is
// refused rather than read as a form it does not name. AVX2 runs the AVX
// form, but only where the processor reports AVX2 too.
struct ExactKeyword {
    const char* keyword;
    InstructionSet instructionSet;
    bool needsAvx2;
};
constexpr ExactKeyword kAvxKeywords[] = {
    {"AVX", InstructionSet::Avx, false},
    {"AVX2", InstructionSet::Avx, true},
    {"AVXD", InstructionSet::AvxDouble, false},
    {"AVX512", InstructionSet::Avx512, false},
    {"AVX512F", InstructionSet::Avx512, false},
    {"AVX512D", InstructionSet::Avx512Double, false},
    {"AVXFMA", InstructionSet::AvxFma, false},
    {"AVXFMAD", InstructionSet::AvxFmaDouble, false},
    {"AVX512FMA", InstructionSet::Avx512Fma, false},
    {"AVX512FMAD", InstructionSet::Avx512FmaDouble, false},
};
constexpr ExactKeyword kArm64Keywords[] = {
    {"NEON", InstructionSet::Neon, false},       {"NEOND", InstructionSet::NeonDouble, false},
    {"SVE", InstructionSet::Sve, false},         {"SVED", InstructionSet::SveDouble, false},
    {"NEONFMA", InstructionSet::NeonFma, false}, {"NEONFMAD", InstructionSet::NeonFmaDouble, false},
    {"SVEFMA", InstructionSet::SveFma, false},   {"SVEFMAD", InstructionSet::SveFmaDouble, false},
};
constexpr const char* kAvxFormList =
    "the AVX forms are AVX, AVX2 (= AVX), AVXD, AVX512, AVX512F (= AVX512), AVX512D, AVXFMA, "
    "AVXFMAD, AVX512FMA and AVX512FMAD";
constexpr const char* kArm64FormList =
    "the ARM64 forms are NEON, NEOND, SVE, SVED, NEONFMA, NEONFMAD, SVEFMA and SVEFMAD";
struct ExactFamily {
    const char* prefix;
    const ExactKeyword* keywords;
    int count;
    const char* accepted;  // for the refusal of a token that is none of them
};
constexpr ExactFamily kExactFamilies[] = {
    {"AVX", kAvxKeywords, sizeof kAvxKeywords / sizeof kAvxKeywords[0], kAvxFormList},
    {"NEON", kArm64Keywords, sizeof kArm64Keywords / sizeof kArm64Keywords[0], kArm64FormList},
    {"SVE", kArm64Keywords, sizeof kArm64Keywords / sizeof kArm64Keywords[0], kArm64FormList},
};

#if defined(__aarch64__)
constexpr InstructionSet kDefaultInstructionSet = InstructionSet::Neon;
constexpr const char* kDefaultFormReason = "no instruction set is named, so NEON runs";
constexpr const char* kOneFormOnly =
    "more than one instruction set is named; name one of NEON, NEOND, SVE, SVED, NEONFMA, "
    "NEONFMAD, SVEFMA, SVEFMAD";
constexpr const char* kThisProgram = "the ARM64 program";
#else
constexpr InstructionSet kDefaultInstructionSet = InstructionSet::Sse;
constexpr const char* kDefaultFormReason = "no instruction set is named, so SSE runs";
constexpr const char* kOneFormOnly =
    "more than one instruction set is named; name one of SSE, SSE2, 3DNOW, AVX, AVXD, AVX512, "
    "AVX512D, AVXFMA, AVXFMAD, AVX512FMA, AVX512FMAD";
constexpr const char* kThisProgram = "the x86 program";
#endif

struct TokenMeaning {
    bool namesInstructionSet = false;
    InstructionSet instructionSet = InstructionSet::Sse;
    const char* keyword = "";  // the form's keyword, for the messages
    bool needsAvx2 = false;
    bool namesScope = false;
    Scope scope = Scope::Cpu;
};

void nameInstructionSet(TokenMeaning* meaning, InstructionSet instructionSet, const char* keyword) {
    meaning->namesInstructionSet = true;
    meaning->instructionSet = instructionSet;
    meaning->keyword = keyword;
}

// The exact keywords of a family; false for a token of its prefix that is
// none of them.
bool readExactKeyword(const char* token, const ExactFamily& family, TokenMeaning* meaning,
                      StartupFailure* failure) {
    for (int i = 0; i < family.count; ++i) {
        if (std::strcmp(token, family.keywords[i].keyword) != 0) continue;
        nameInstructionSet(meaning, family.keywords[i].instructionSet, family.keywords[i].keyword);
        meaning->needsAvx2 = family.keywords[i].needsAvx2;
        return true;
    }
    platform::formatText(failure->reason, sizeof failure->reason,
                         "'%.40s' is no instruction set; %s", token, family.accepted);
    return false;
}

// The latency scope's keyword is LAT exactly: LATENCY or LAT2 would
// otherwise be read as a scope they do not name.
constexpr const char* kLatencyKeyword = "LAT";

// SSE, SSE2 and 3DNOW match by their first letters, as the scopes do; the
// AVX, NEON and SVE keywords and LAT only exactly. False for an unknown one.
bool readToken(const char* token, TokenMeaning* meaning, StartupFailure* failure) {
    if (matchesKeyword(token, kLatencyKeyword)) {
        if (std::strcmp(token, kLatencyKeyword) != 0) {
            platform::formatText(failure->reason, sizeof failure->reason,
                                 "'%.40s' is no scope; the latency scope is LAT", token);
            return false;
        }
        meaning->namesScope = true;
        meaning->scope = Scope::Latency;
        return true;
    }
    const ExactFamily* exact = nullptr;
    for (const ExactFamily& family : kExactFamilies)
        if (matchesKeyword(token, family.prefix)) exact = &family;
    if (exact) {
        if (!readExactKeyword(token, *exact, meaning, failure)) return false;
    } else if (matchesKeyword(token, "SSE2")) {
        nameInstructionSet(meaning, InstructionSet::Sse2, "SSE2");
    } else if (matchesKeyword(token, "SSE")) {
        nameInstructionSet(meaning, InstructionSet::Sse, "SSE");
    } else if (matchesKeyword(token, "3DNOW")) {
        nameInstructionSet(meaning, InstructionSet::ThreeDNow, "3DNOW");
    }
    const bool cpu = matchesKeyword(token, "CPU");
    const bool cache = matchesKeyword(token, "CACHE");
    const bool ram = matchesKeyword(token, "RAM");
    meaning->namesScope = cpu || cache || ram;
    meaning->scope = cache ? Scope::Cache : ram ? Scope::Ram : Scope::Cpu;
    return true;
}

// A form of the other architecture has no kernel in this program.
bool requireThisArchitecture(const TokenMeaning& meaning, StartupFailure* failure) {
    const Architecture architecture = architectureOf(meaning.instructionSet);
    if (architecture == kThisArchitecture) return true;
    platform::formatText(failure->reason, sizeof failure->reason, "%s is an %s form; this is %s",
                         meaning.keyword, architecture == Architecture::X86 ? "x86" : "ARM64",
                         kThisProgram);
    return false;
}

// `why` says how the set came to be needed: "AVX was requested".
bool requireInstructionSet(InstructionSet instructionSet, const char* why,
                           StartupFailure* failure) {
    const char* refusal = instructionSetRefusal(instructionSet);
    if (!refusal) return true;
    platform::formatText(failure->reason, sizeof failure->reason, "%s, but %s", why, refusal);
    return false;
}

bool requireNamedInstructionSet(const TokenMeaning& meaning, StartupFailure* failure) {
    const char* refusal =
        meaning.needsAvx2 ? avx2Refusal() : instructionSetRefusal(meaning.instructionSet);
    if (!refusal) return true;
    // The row's name (AVX512 for AVX512F); the keyword for a set without rows.
    const char* name = meaning.needsAvx2 ? "AVX2"
                       : hasRow(meaning.instructionSet, Scope::Cpu)
                           ? kernelRowFor(meaning.instructionSet, Scope::Cpu).instructionSetName
                           : meaning.keyword;
    platform::formatText(failure->reason, sizeof failure->reason, "%s was requested, but %s", name,
                         refusal);
    return false;
}

void setMode(InstructionSet instructionSet) {
    RunState& s = runState;
    switch (instructionSet) {
        case InstructionSet::Sse2:
            s.modeSse2 = true;
            s.modeSse = true;  // an SSE2 token is an SSE token as well
            break;
        case InstructionSet::Sse:
            s.modeSse = true;
            break;
        case InstructionSet::ThreeDNow:
            s.mode3dNow = true;
            break;
        case InstructionSet::Neon:
        case InstructionSet::NeonDouble:
        case InstructionSet::Sve:
        case InstructionSet::SveDouble:
        case InstructionSet::NeonFma:
        case InstructionSet::NeonFmaDouble:
        case InstructionSet::SveFma:
        case InstructionSet::SveFmaDouble:
            s.modeArm64 = true;
            break;
        default:
            s.modeAvx = true;
            break;
    }
}

// One instruction-set token at most and one scope token at most: any other
// line would name a kernel whose instruction set, precision or scope differ
// from what the line and the report say. The kind is the row of the named
// set in the named scope.
// The chase is plain integer loads, so LAT takes no instruction set: the
// first form token named beside it, or null.
const char* formNamedWithLatency(const CommandLineTokens& tokens, const KeyValues& values) {
    bool latency = false;
    const char* form = nullptr;
    for (int i = 0; i < tokens.count; ++i) {
        if (values.isValue[i]) continue;
        TokenMeaning meaning;
        StartupFailure ignored;  // the keyword pass below refuses these
        if (!readToken(tokens.upper[i], &meaning, &ignored)) continue;
        if (meaning.namesScope && meaning.scope == Scope::Latency) latency = true;
        if (meaning.namesInstructionSet && !form) form = tokens.upper[i];
    }
    return latency ? form : nullptr;
}

// A form must run here, and first of all any form: a processor without
// one is refused whatever it was asked for, except the latency scope.
bool requireAnyForm(StartupFailure* failure) {
    const char* refusal = processorRefusal();
    if (!refusal) return true;
    fail(failure, refusal);
    return false;
}

// The RAM kind that workers 2 to n run beside the chase: the widest
// single-precision form this processor and system run, or -1.
TestKind latencyReaderKind() {
#if defined(__aarch64__)
    constexpr InstructionSet kWidestFirst[] = {InstructionSet::Sve, InstructionSet::Neon};
#else
    constexpr InstructionSet kWidestFirst[] = {InstructionSet::Avx512, InstructionSet::Avx,
                                               InstructionSet::Sse, InstructionSet::ThreeDNow};
#endif
    for (const InstructionSet instructionSet : kWidestFirst)
        if (!instructionSetRefusal(instructionSet))
            return kernelRowFor(instructionSet, Scope::Ram).kind;
    return -1;
}

// Whether any peak form runs here: where one does, the latency scope
// measures the running clock as they do.
bool aPeakFormRuns() {
    for (TestKind kind = 0; kind <= kLastTestKind; ++kind) {
        const KernelRow* row = kernelRow(kind);
        if (row && isPeakForm(row->instructionSet) && !instructionSetRefusal(row->instructionSet))
            return true;
    }
    return false;
}

// With P above 1 the other workers load the memory beside the chase with a
// form's RAM kernel, which this processor must run.
bool chooseLatencyReaders(StartupFailure* failure) {
    RunState& s = runState;
    s.latencyReaderKind = latencyReaderKind();
    s.latencyMeasuresClock = aPeakFormRuns();
    if (s.workerCount <= 1 || s.latencyReaderKind >= 0) return true;
    platform::formatText(failure->reason, sizeof failure->reason,
                         "P %d with LAT loads the memory beside the chase with a form's RAM "
                         "kernel, but %s",
                         s.workerCount, processorRefusal() ? processorRefusal() : "no form runs");
    return false;
}

bool applyKeywords(const CommandLineTokens& tokens, const KeyValues& values,
                   StartupFailure* failure) {
    RunState& s = runState;
    if (const char* form = formNamedWithLatency(tokens, values)) {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "LAT takes no instruction set (the chase is plain integer loads); "
                             "leave out %.40s",
                             form);
        return false;
    }
    bool instructionSetNamed = false;
    bool scopeNamed = false;
    const char* namedKeyword = "";
    InstructionSet instructionSet = kDefaultInstructionSet;
    Scope scope = Scope::Cpu;
    for (int i = 0; i < tokens.count; ++i) {
        if (values.isValue[i]) continue;
        TokenMeaning meaning;
        if (!readToken(tokens.upper[i], &meaning, failure)) return false;
        if (meaning.namesInstructionSet) {
            if (instructionSetNamed) {
                fail(failure, kOneFormOnly);
                return false;
            }
            if (!requireAnyForm(failure)) return false;
            if (!requireThisArchitecture(meaning, failure)) return false;
            instructionSetNamed = true;
            instructionSet = meaning.instructionSet;
            namedKeyword = meaning.keyword;
            if (!requireNamedInstructionSet(meaning, failure)) return false;
            setMode(instructionSet);
        }
        if (meaning.namesScope) {
            if (scopeNamed) {
                fail(failure, "more than one scope is named; name one of CPU, CACHE, RAM, LAT");
                return false;
            }
            scopeNamed = true;
            scope = meaning.scope;
        }
    }
    if (scope == Scope::Latency) {
        if (!chooseLatencyReaders(failure)) return false;
        instructionSet = InstructionSet::Chase;
    } else if (!instructionSetNamed) {
        // Without an instruction-set token the default form's kernel of
        // the scope runs: SSE on x86, NEON on ARM64.
        if (!requireAnyForm(failure)) return false;
        if (!requireInstructionSet(kDefaultInstructionSet, kDefaultFormReason, failure))
            return false;
    }
    // The peak forms measure arithmetic only.
    if (isPeakForm(instructionSet) && scope == Scope::Ram) {
        fail(failure, "the RAM scope measures memory; use AVX, AVX512, NEON or SVE");
        return false;
    }
    if (!hasRow(instructionSet, scope)) {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "%s has no kernel in this program", namedKeyword);
        return false;
    }
    const KernelRow& row = kernelRowFor(instructionSet, scope);
    s.testKind = row.kind;
    s.usesDoubles = row.usesDoubles ? 1 : 0;
    return true;
}

// The first searched entry at least as large as the request, or the last
// searched entry; the default when no size was asked for.
std::int32_t chooseSize(const std::int32_t* sizes, std::int32_t searched, std::int32_t chosen,
                        std::int32_t requestedSizeKb) {
    if (requestedSizeKb <= 0) return chosen;
    for (std::int32_t i = 0; i < searched; ++i) {
        chosen = sizes[i];
        if (chosen >= requestedSizeKb) break;
    }
    return chosen;
}

void selectSize(std::int32_t requestedSizeKb) {
    RunState& s = runState;
    if (isCpuScope(s.testKind)) {
        s.blockCount = 1.0;
        return;
    }
    std::int32_t chosenKb;
    if (isCacheScope(s.testKind)) {
        s.cacheSizeKb =
            chooseSize(s.cacheSizesKb, s.cacheSizeCount, s.cacheSizeKb, requestedSizeKb);
        // A buffer holds at least one chunk: 8 KB for SVE at 2048 bits.
        const std::int32_t smallestKb = smallestCacheSizeKb(*kernelRow(s.testKind));
        if (s.cacheSizeKb < smallestKb)
            s.cacheSizeKb = chooseSize(s.cacheSizesKb, s.cacheSizeCount, s.cacheSizeKb, smallestKb);
        chosenKb = s.cacheSizeKb;
    } else {
        s.ramSizeKb = chooseSize(s.ramSizesKb, s.ramSizeCount, s.ramSizeKb, requestedSizeKb);
        chosenKb = s.ramSizeKb;
    }
    s.blockCount = static_cast<double>(chosenKb / 4);
    if (s.usesDoubles == 1) s.blockCount = s.blockCount * 0.5;
}

}  // namespace

void fillSizeTables() {
    for (int i = 0; i < kCacheSizeTableEntries; ++i) runState.cacheSizesKb[i] = 4 << i;
    for (int i = 0; i < kRamSizeTableEntries; ++i) runState.ramSizesKb[i] = 4 << i;
}

bool splitCommandLine(const char* commandLine, CommandLineTokens* tokens, StartupFailure* failure) {
    const std::size_t length = std::strlen(commandLine);
    if (length >= kCommandLineBytes) {
        platform::formatText(failure->reason, sizeof failure->reason,
                             "the command line has %lu characters; at most %d are accepted",
                             static_cast<unsigned long>(length), kCommandLineBytes - 1);
        return false;
    }
    tokens->count = 0;
    const char* c = commandLine;
    while (tokens->count < kMaxTokens) {
        while (isSeparator(*c)) ++c;
        if (*c == '\0') break;
        std::size_t tokenLength = 0;
        while (c[tokenLength] != '\0' && !isSeparator(c[tokenLength])) ++tokenLength;
        if (tokenLength >= kTokenBytes) {
            platform::formatText(failure->reason, sizeof failure->reason,
                                 "token %d has %lu characters; at most %d are accepted",
                                 tokens->count + 1, static_cast<unsigned long>(tokenLength),
                                 kTokenBytes - 1);
            return false;
        }
        char* typed = tokens->typed[tokens->count];
        char* upper = tokens->upper[tokens->count];
        for (std::size_t i = 0; i < tokenLength; ++i) {
            typed[i] = c[i];
            upper[i] = upperCased(c[i]);
        }
        typed[tokenLength] = upper[tokenLength] = '\0';
        ++tokens->count;
        c += tokenLength;
    }
    return true;
}

bool asksForHelp(const CommandLineTokens& tokens) {
    return tokens.count == 1 &&
           (std::strcmp(tokens.typed[0], "--help") == 0 || std::strcmp(tokens.typed[0], "-h") == 0);
}

bool asksForVersion(const CommandLineTokens& tokens) {
    return tokens.count == 1 && std::strcmp(tokens.typed[0], "--version") == 0;
}

bool configureFromCommandLine(const char* commandLine, StartupFailure* failure) {
    RunState& s = runState;
    fillSizeTables();
    CommandLineTokens tokens;
    if (!splitCommandLine(commandLine, &tokens, failure)) return false;
    if (tokens.count == 0) {
        fail(failure, "the command line is empty");
        failure->showUsage = true;
        return false;
    }
    s.exitWhenFinished = 1;
    s.lifecycle = StartPending;
    KeyValues values;
    if (!applyKeys(tokens, &values, failure)) return false;
    if (!applyKeywords(tokens, values, failure)) return false;
    s.timeLimitSeconds = values.timeValue;
    selectSize(values.requestedSizeKb);
    return true;
}
