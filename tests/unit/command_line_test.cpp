/*
 * Feeds command-line strings to the parser and checks what it leaves in the shared runState, or
 * which refusal it puts in a StartupFailure. The fixture writes capability flags straight into
 * runState, so a refusal can be tested on a machine that does have the unit. The table tests keep
 * one order: reset runState, write the capabilities, call configure, then read runState or
 * failure.reason. Help and version requests are tested a step earlier, on the split tokens. The
 * number of processors does come from the real machine, and it decides the outcome of lines that
 * ask for P 2.
 */
#include "run/command_line.h"

#include <string>

#include "kernels/kernel_table.h"
#include "run_fixture.h"
#include "worker_tasks.h"
#include "workload/start_phase.h"

namespace {

using test_support::RunFixture;

class CommandLine : public RunFixture {
protected:
    // A processor with all three sets unless a case says otherwise.
    void SetUp() override {
        // The base set-up goes first, so that whatever it does to runState cannot undo the
        // capabilities written next.
        RunFixture::SetUp();
        giveCapabilities(true, true, true);
    }
    // The system flags are combined with the processor's, so a set the processor lacks is also one
    // the system does not run: sse false with systemRunsSse true gives osRunsSse false. 3DNow! has
    // no system flag here.
    void giveCapabilities(bool sse, bool sse2, bool threeDNow, bool systemRunsSse = true,
                          bool systemRunsSse2 = true) {
        runState.cpuHasSse = sse;
        runState.osRunsSse = sse && systemRunsSse;
        runState.cpuHasSse2 = sse2;
        runState.osRunsSse2 = sse2 && systemRunsSse2;
        runState.cpuHas3dNow = threeDNow;
    }
    // AVX-512 only where AVX is there as well, as the probe finds them; the
    // AVX2 bit (leaf 7) with AVX unless a case says otherwise.
    void giveWideUnits(bool avx, bool avx512, bool avx2Bit = true, bool fmaBit = true) {
        // The processor's flag and both system flags move together, so these cases vary the
        // presence of the unit, not the system's consent to it.
        runState.cpuHasAvx = runState.osSavesAvx = runState.osRunsAvx = avx;
        // Bit 12 of ECX in CPUID leaf 1 reports FMA. It is cleared without AVX, so a case that
        // takes AVX away takes FMA with it.
        runState.standardFeatureBitsEcx = avx && fmaBit ? 1u << 12 : 0;
        runState.cpuHasAvx512 = runState.osSavesAvx512 = runState.osRunsAvx512 = avx && avx512;
        runState.structuredFeatureBits = avx && avx2Bit ? 1u << 5 : 0;
    }
    // Clears the failure first, so that a reason left by an earlier line cannot satisfy a check on
    // this one. It does not reset runState; a caller that compares fields of runState must do that
    // before giving the capabilities.
    bool configure(const std::string& line) {
        failure = StartupFailure{};
        return configureFromCommandLine(line.c_str(), &failure);
    }
    // Kept after configure returns, so that assertions can search the reason and print it when a
    // line is refused unexpectedly.
    StartupFailure failure;
};

struct KindCase {
    const char* line;
    int testKind;
    int usesDoubles;
    // SSE2 rows expect modeSse as well as modeSse2. A line that names no set expects all three
    // false, although its testKind is that of the SSE kernel.
    bool modeSse, modeSse2, mode3dNow;
};

// The kinds here are the set's number (SSE 0, SSE2 1, 3DNow! 2) plus 3 for CACHE or 6 for RAM, so
// SSE2 RAM is 1 + 6 = 7. A line with no set counts as SSE and one with no scope as CPU. Words too
// short to match, such as SS and 3DNO, are passed over without a refusal.
TEST_F(CommandLine, KeywordsSelectTestKindPrecisionAndMode) {
    const KindCase cases[] = {
        {"F path T 30 SSE", 0, 0, true, false, false},
        {"F path T 30 SSE2 CPU", 1, 1, true, true, false},
        {"F path T 30 3DNOW", 2, 0, false, false, true},
        {"F path K 512 T 30 SSE CACHE", 3, 0, true, false, false},
        {"F path K 512 T 30 SSE2 CACHE", 4, 1, true, true, false},
        {"F path K 256 T 30 3DNOW CACHE", 5, 0, false, false, true},
        {"F path K 65536 T 30 SSE RAM", 6, 0, true, false, false},
        {"F path K 65536 T 30 SSE2 RAM", 7, 1, true, true, false},
        {"F path K 65536 T 30 3DNOW RAM", 8, 0, false, false, true},
        {"F path K 512 T 30 CACHE", 3, 0, false, false, false},
        {"f path t 30 sse2 ram", 7, 1, true, true, false},
        {",,F,path,,SSE2,,", 1, 1, true, true, false},
        // Prefixes match: SSE3 is SSE, 3DNOWEXT 3DNow!, CACHES and RAMX scopes.
        {"F path SSE3 CACHES", 3, 0, true, false, false},
        {"F path 3DNOWEXT RAMX", 8, 0, false, false, true},
        {"F path SS 3DNO SSE", 0, 0, true, false, false},
        // Only the first ten tokens count.
        {"F path A B C D E G H I SSE2", 0, 0, false, false, false},
        // Values of F, K and T are neither keys nor keywords.
        {"F ram.txt SSE", 0, 0, true, false, false},
        {"F SSE2 SSE", 0, 0, true, false, false},
        {"T CACHE F r SSE2", 1, 1, true, true, false},
    };
    for (const KindCase& c : cases) {
        // The rows share one runState, so without the reset a mode flag or scope from one row
        // could show up in the next. The capabilities live in the same structure and are therefore
        // given again after it.
        resetRunState();
        giveCapabilities(true, true, true);
        // A refused line ends the test here, because the fields compared below would say nothing
        // about the row.
        ASSERT_TRUE(configure(c.line)) << c.line << ": " << failure.reason;
        EXPECT_EQ(runState.testKind, c.testKind) << c.line;
        EXPECT_EQ(runState.usesDoubles, c.usesDoubles) << c.line;
        EXPECT_EQ(runState.modeSse, c.modeSse) << c.line;
        EXPECT_EQ(runState.modeSse2, c.modeSse2) << c.line;
        EXPECT_EQ(runState.mode3dNow, c.mode3dNow) << c.line;
        EXPECT_EQ(runState.lifecycle, StartPending);
        EXPECT_EQ(runState.exitWhenFinished, 1);
    }
}

struct KeyCase {
    const char* line;
    const char* reportPath;
    // 0 means that no T key took effect. It differs from "T 0", which is expected to give 10.
    int timeLimitSeconds;
};

// 10 replaces a T value that is not positive or not a number; it is not a lower bound, since 7
// stays 7. Leading digits are enough, so 7s reads as 7. A repeated F replaces the path only if its
// value holds a word, which is why the value made of a tab leaves "a" in place.
TEST_F(CommandLine, KeysReadTheirValues) {
    const KeyCase cases[] = {
        {"F Report.Txt SSE", "Report.Txt", 0},  // the path keeps its case
        {"F a T 30 SSE", "a", 30},
        {"F a T 0 SSE", "a", 10},
        {"F a T -5 SSE", "a", 10},
        {"F a T X SSE", "a", 10},
        {"F a T 7s SSE", "a", 7},
        {"F a T +7 SSE", "a", 7},
        {"F a T 2147483647 SSE", "a", 2147483647},
        {"F a T 5 T 6 SSE", "a", 6},  // a later key overwrites
        {"F a SSE T", "a", 0},        // a key in the last place is ignored
        {"F a F b SSE", "b", 0},
        {"F \ta\tb SSE", "a", 0},     // "%s": tabs skipped, word up to white space
        {"F a F \t SSE", "a", 0},     // tabs alone give no word
        {"F \"q\" SSE", "\"q\"", 0},  // quotes are not special
        {"SSE", "", 0},               // no F key: no path
        {"FILE x SSE", "x", 0},       // keys are known by their first letter
    };
    for (const KeyCase& c : cases) {
        resetRunState();
        giveCapabilities(true, true, true);
        ASSERT_TRUE(configure(c.line)) << c.line << ": " << failure.reason;
        EXPECT_STREQ(runState.reportPath, c.reportPath) << c.line;
        EXPECT_EQ(runState.timeLimitSeconds, c.timeLimitSeconds) << c.line;
    }
}

// The two scopes need separate expectations because their tables end at different sizes, and
// because a missing K means 4 KB for CACHE but 4096 KB for RAM.
struct SizeCase {
    const char* kValue;  // nullptr: no K key
    int cacheKb;
    int ramKb;
};

// The blockCount column of the size table, single and double precision.
double blockCountOf(int chosenKb, bool doubles) {
    // A block is 1024 elements: 4 KB holds 1024 singles, which is 1 block, but 512 doubles, which
    // is 0.5. The rows follow as kilobytes / 4 and kilobytes / 8.
    const struct {
        int kilobytes;
        double single, doubles;
    } table[] = {{4, 1, 0.5},
                 {8, 2, 1},
                 {64, 16, 8},
                 {128, 32, 16},
                 {4096, 1024, 512},
                 {8192, 2048, 1024},
                 {1048576, 262144, 131072}};
    for (const auto& row : table)
        if (row.kilobytes == chosenKb) return doubles ? row.doubles : row.single;
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned; -1 equals no block count in the table. A new expected size in the search test
    // needs a row here too.
    ADD_FAILURE() << chosenKb << " KB is not in the size table";
    return -1;
}

// The search takes the smallest table size that is not below K, and the last size when K exceeds
// them all: 100 gives 128, and 5000 gives 8192 for RAM but 4096 for CACHE. Zero, negative and
// unreadable values give 4 in both scopes, unlike a missing K, which gives RAM 4096.
TEST_F(CommandLine, SizeSearchAndBlockCount) {
    const SizeCase cases[] = {
        {nullptr, 4, 4096},
        {"0", 4, 4},
        {"3", 4, 4},
        {"-8", 4, 4},
        {"X", 4, 4},
        {"5", 8, 8},
        {"64KB", 64, 64},
        {"100", 128, 128},
        {"4096", 4096, 4096},
        {"5000", 4096, 8192},
        {"1000000", 4096, 1048576},
        {"2000000", 4096, 1048576},
    };
    for (const SizeCase& c : cases) {
        for (const char* set : {"SSE", "SSE2", "3DNOW"}) {
            // SSE2 is the one double-precision set of the three, so the same size must give half
            // the block count.
            const bool doubles = std::string(set) == "SSE2";
            for (const char* scope : {"CACHE", "RAM"}) {
                resetRunState();
                giveCapabilities(true, true, true);
                std::string line = std::string("F r ") + set + " " + scope;
                // K comes after the keywords here, while other tests put it before them; its place
                // in the line must not matter.
                if (c.kValue) line += std::string(" K ") + c.kValue;
                ASSERT_TRUE(configure(line)) << line;
                const bool cache = std::string(scope) == "CACHE";
                const int chosen = cache ? runState.cacheSizeKb : runState.ramSizeKb;
                EXPECT_EQ(chosen, cache ? c.cacheKb : c.ramKb) << line;
                // Exact comparison of doubles is sound because the expected counts are powers of
                // two, which a double holds exactly.
                EXPECT_EQ(runState.blockCount, blockCountOf(chosen, doubles)) << line;
            }
        }
    }
    // In the CPU scope K has no effect.
    for (const char* line : {"F r K 4096 SSE", "F r K 4096 SSE2"}) {
        resetRunState();
        giveCapabilities(true, true, true);
        ASSERT_TRUE(configure(line));
        // 4096 KB would give 1024 blocks in single precision or 512 in double if K counted. Both
        // lines expect 1, so precision does not change the count in this scope either.
        EXPECT_EQ(runState.blockCount, 1.0) << line;
    }
}

// Entry i holds 4 x 2^i KB: entry 14 is 65536 and entry 23 is 33554432. Both lie beyond the
// counts, which end the searched part at 4096 and 1048576, so the tables hold sizes that the K
// search does not reach.
TEST_F(CommandLine, SizeTablesHoldEveryPowerOfTwoFrom4Kb) {
    fillSizeTables();
    EXPECT_EQ(runState.cacheSizesKb[0], 4);
    EXPECT_EQ(runState.cacheSizesKb[14], 65536);
    EXPECT_EQ(runState.cacheSizesKb[runState.cacheSizeCount - 1], 4096);
    EXPECT_EQ(runState.ramSizesKb[23], 33554432);
    EXPECT_EQ(runState.ramSizesKb[runState.ramSizeCount - 1], 1048576);
}

struct RefusalCase {
    const char* line;
    // In the order of giveCapabilities' first four parameters. The system's consent to SSE2 keeps
    // its default, so an SSE2 line with systemRunsSse false must be refused on account of SSE.
    bool sse, sse2, threeDNow, systemRunsSse;
    const char* reasonPart;
};

// What the processor and the system allow, which only a stand-in processor
// can vary; the refusals of the line itself go through the built program in
// the start-up table.
TEST_F(CommandLine, RefusesSetsTheProcessorOrSystemCannotRun) {
    const RefusalCase cases[] = {
        {"F r SSE2", true, false, true, true, "processor does not report SSE2"},
        // SSE2 also needs SSE, and the system's consent to it.
        {"F r SSE2", false, true, true, true, "processor does not report SSE"},
        {"F r SSE2", true, true, true, false, "system refuses SSE"},
        {"F r SSE", true, true, true, false, "system refuses SSE"},
        {"F r 3DNOW", true, true, false, true, "does not report 3DNow!"},
        // Without a set the SSE kernel runs, so SSE is required.
        {"F r CACHE", false, false, true, true, "no instruction set is named"},
    };
    for (const RefusalCase& c : cases) {
        resetRunState();
        giveCapabilities(c.sse, c.sse2, c.threeDNow, c.systemRunsSse);
        EXPECT_FALSE(configure(c.line)) << c.line;
        EXPECT_NE(std::string(failure.reason).find(c.reasonPart), std::string::npos)
            << c.line << ": " << failure.reason;
    }
}

// The wide forms: exact keywords in any case, each the row of its set in
// the named scope, its precision and its Mode= name.
TEST_F(CommandLine, WideKeywordsSelectTheirRows) {
    // The plain wide forms are numbered 9 to 12 for CPU, with 4 added for CACHE and 8 for RAM:
    // AVX512D RAM is 12 + 8 = 20. The FMA forms start again at 21 and add 4 for CACHE, so AVXFMAD
    // CACHE is 22 + 4 = 26; they have no RAM rows.
    const struct {
        const char* line;
        int testKind;
        int usesDoubles;
        // The name of the row, not the word typed: AVX2 reports AVX and avx512f reports AVX512. It
        // is empty when no set is named, even though a kernel is selected.
        const char* mode;
    } cases[] = {
        {"F r AVX", 9, 0, "AVX"},
        {"F r AVX2", 9, 0, "AVX"},
        {"F r avx2 cache", 13, 0, "AVX"},
        {"F r AVXD", 10, 1, "AVXD"},
        {"F r Avxd RAM", 18, 1, "AVXD"},
        {"F r AVX512 CPU", 11, 0, "AVX512"},
        {"F r avx512f", 11, 0, "AVX512"},
        {"F r AVX512D", 12, 1, "AVX512D"},
        {"F r AVX CACHE", 13, 0, "AVX"},
        {"F r AVXD CACHE", 14, 1, "AVXD"},
        {"F r AVX512 CACHE", 15, 0, "AVX512"},
        {"F r AVX512D CACHE", 16, 1, "AVX512D"},
        {"F r AVX RAM", 17, 0, "AVX"},
        {"F r AVX512F RAMX", 19, 0, "AVX512"},
        {"F r AVX512D RAM", 20, 1, "AVX512D"},
        {"F r AVXFMA", 21, 0, "AVXFMA"},
        {"F r avxfmad cpu", 22, 1, "AVXFMAD"},
        {"F r AVX512FMA", 23, 0, "AVX512FMA"},
        {"F r AVX512FMAD CPU", 24, 1, "AVX512FMAD"},
        {"F r AVXFMA CACHE", 25, 0, "AVXFMA"},
        {"F r AVXFMAD CACHE", 26, 1, "AVXFMAD"},
        {"F r AVX512FMA CACHE", 27, 0, "AVX512FMA"},
        {"F r AVX512FMAD CACHE", 28, 1, "AVX512FMAD"},
        {"F r SSE2 RAM", 7, 1, "SSE2"},  // the seed's kinds keep their numbers
        {"F r 3DNOW CACHE", 5, 0, "3DNow"},
        {"F r CACHE", 3, 0, ""},
    };
    for (const auto& c : cases) {
        resetRunState();
        giveCapabilities(true, true, true);
        giveWideUnits(true, true);
        ASSERT_TRUE(configure(c.line)) << c.line << ": " << failure.reason;
        EXPECT_EQ(runState.testKind, c.testKind) << c.line;
        EXPECT_EQ(runState.usesDoubles, c.usesDoubles) << c.line;
        EXPECT_STREQ(reportedModeName(), c.mode) << c.line;
    }
}

// An unknown AVX token, a second form, or a form this machine cannot run:
// one line, naming the accepted forms or the missing piece. The AVX-512
// forms need what AVX needs first.
TEST_F(CommandLine, WideKeywordRefusals) {
    // The missing piece named is the first one needed. AVXFMAD without AVX has no FMA bit either,
    // yet the reason must name AVX; AVX512 names AVX-512F only when AVX is present.
    const struct {
        const char* line;
        bool avx, avx512;
        const char* reasonPart;
        // The defaults let most rows leave out the last two members. A row that takes away FMA
        // alone must still spell out avx2Bit, because the members are filled in order.
        bool avx2Bit = true;
        bool fmaBit = true;
    } cases[] = {
        {"F r AVX-512", true, true,
         "'AVX-512' is no instruction set; the AVX forms are AVX, AVX2 (= AVX), AVXD, AVX512, "
         "AVX512F (= AVX512), AVX512D, AVXFMA, AVXFMAD, AVX512FMA and AVX512FMAD"},
        {"F r AVXFMA2", true, true, "'AVXFMA2' is no instruction set; the AVX forms are"},
        {"F r AVX512FMAF", true, true, "'AVX512FMAF' is no instruction set"},
        // The peak forms: FMA beside AVX, AVX-512F; no RAM scope.
        {"F r AVXFMA", true, true, "AVXFMA was requested, but the processor does not report FMA",
         true, false},
        {"F r AVXFMAD CACHE", false, false,
         "AVXFMAD was requested, but the processor does not report AVX"},
        {"F r AVX512FMA", true, false,
         "AVX512FMA was requested, but the processor does not report AVX-512F"},
        {"F r AVX512FMAD", false, true,
         "AVX512FMAD was requested, but the processor does not report AVX"},
        {"F r AVXFMA RAM", true, true,
         "the RAM scope measures memory; use AVX, AVX512, NEON or SVE"},
        {"F r ram avx512fmad", true, true,
         "the RAM scope measures memory; use AVX, AVX512, NEON or SVE"},
        {"F r AVXFMA AVX", true, true,
         "more than one instruction set is named; name one of "
         "SSE, SSE2, 3DNOW, AVX, AVXD, AVX512, AVX512D, AVXFMA, AVXFMAD, AVX512FMA, AVX512FMAD"},
        {"F r NEONFMA", true, true, "NEONFMA is an ARM64 form; this is the x86 program"},
        {"F r SVEFMAD CACHE", true, true, "SVEFMAD is an ARM64 form; this is the x86 program"},
        {"F r AVX5", true, true, "'AVX5' is no instruction set"},
        {"F r avx512dq", true, true, "'AVX512DQ' is no instruction set"},
        {"F r AVXX CACHE", true, true, "is no instruction set"},
        {"F r AVX AVXD", true, true, "more than one instruction set"},
        {"F r SSE AVX", true, true, "more than one instruction set"},
        {"F r AVX512 3DNOW", true, true, "more than one instruction set"},
        {"F r AVX", false, false, "AVX was requested, but the processor does not report AVX"},
        {"F r AVXD", false, false, "AVXD was requested, but the processor does not report AVX"},
        {"F r AVX512", false, true, "AVX512 was requested, but the processor does not report AVX"},
        {"F r AVX512", true, false,
         "AVX512 was requested, but the processor does not report AVX-512F"},
        {"F r AVX512D", true, false,
         "AVX512D was requested, but the processor does not report AVX-512F"},
        {"F r AVX2", true, true, "AVX2 was requested, but the processor does not report AVX2",
         false},
        {"F r avx2 CACHE", false, false,
         "AVX2 was requested, but the processor does not report AVX"},
        // The ARM64 forms have no kernel here; a token of their families
        // that names none of them is no form at all.
        {"F r NEON", true, true, "NEON is an ARM64 form; this is the x86 program"},
        {"F r neond RAM", true, true, "NEOND is an ARM64 form; this is the x86 program"},
        {"F r SVE CACHE", true, true, "SVE is an ARM64 form; this is the x86 program"},
        {"F r SVED", true, true, "SVED is an ARM64 form; this is the x86 program"},
        {"F r SVE2", true, true,
         "'SVE2' is no instruction set; the ARM64 forms are NEON, NEOND, SVE, SVED, NEONFMA, "
         "NEONFMAD, SVEFMA and SVEFMAD"},
        {"F r SSE NEON", true, true, "more than one instruction set"},
    };
    for (const auto& c : cases) {
        resetRunState();
        // The older sets are all present, so that a line such as "SSE AVX" is refused for naming
        // two sets and not for lacking one.
        giveCapabilities(true, true, true);
        giveWideUnits(c.avx, c.avx512, c.avx2Bit, c.fmaBit);
        EXPECT_FALSE(configure(c.line)) << c.line;
        EXPECT_NE(std::string(failure.reason).find(c.reasonPart), std::string::npos)
            << c.line << ": " << failure.reason;
    }
}

TEST_F(CommandLine, LengthLimits) {
    const std::string token255(255, 'A');
    EXPECT_TRUE(configure("F r SSE " + token255));
    EXPECT_FALSE(configure("F r SSE " + token255 + "A"));
    EXPECT_NE(std::string(failure.reason).find("token 4"), std::string::npos) << failure.reason;
    // A long token beyond the tenth is ignored like the rest of the line.
    EXPECT_TRUE(configure("F r SSE 4 5 6 7 8 9 10 " + token255 + "A"));
    // Built from one-letter tokens, so that the limit on a single token cannot be what refuses the
    // longer line.
    std::string line1023 = "F r SSE";
    while (line1023.size() < 1023) line1023 += " x";
    // "F r SSE" has 7 characters and 508 additions of two make exactly 1023, so nothing is cut. A
    // prefix of even length would overshoot to 1024, and the cut would then matter.
    line1023.resize(1023, 'x');
    EXPECT_TRUE(configure(line1023));
    EXPECT_FALSE(configure(line1023 + "x"));
    EXPECT_NE(std::string(failure.reason).find("1024 characters"), std::string::npos);
}

// Unlike the instruction sets and scopes, these words are matched with their case, and a second
// token on either side makes them ordinary. Blanks around the word do not count. Help has the
// short form -h, but -v does not ask for the version.
TEST_F(CommandLine, HelpAndVersionAreTheOnlyToken) {
    CommandLineTokens tokens;
    StartupFailure ignored;
    for (const char* line : {"--help", "-h", " --help "}) {
        // The split must succeed before the tokens are read, since the same object still holds
        // those of the previous line.
        ASSERT_TRUE(splitCommandLine(line, &tokens, &ignored));
        EXPECT_TRUE(asksForHelp(tokens)) << line;
        EXPECT_FALSE(asksForVersion(tokens)) << line;
    }
    for (const char* line : {"--HELP", "-h SSE", "F -h", "--version", "--VERSION", "F --version"}) {
        ASSERT_TRUE(splitCommandLine(line, &tokens, &ignored));
        EXPECT_FALSE(asksForHelp(tokens)) << line;
    }
    for (const char* line : {"--version", " --version "}) {
        ASSERT_TRUE(splitCommandLine(line, &tokens, &ignored));
        EXPECT_TRUE(asksForVersion(tokens)) << line;
    }
    for (const char* line : {"--VERSION", "-v", "--version F r", "F --version"}) {
        ASSERT_TRUE(splitCommandLine(line, &tokens, &ignored));
        EXPECT_FALSE(asksForVersion(tokens)) << line;
    }
}

// LAT needs no form, so a processor without one runs it, but only alone:
// the readers beside the chase run the widest form there is. The refusal
// of such a processor follows the command line's own.
TEST_F(CommandLine, LatencyNeedsNoFormButItsReadersDo) {
    struct Case {
        const char* line;
        bool sse, avx;
        const char* reason;  // null: accepted
        // The form whose RAM kernel the readers must use. Chase marks a row without readers,
        // whether it is refused or runs the chase alone.
        InstructionSet readers;
    };
    // The cases keep pointers into this string, so it must be declared before them and stay
    // unchanged while the loop runs.
    const std::string noForm = "this processor reports none of SSE, SSE2 and 3DNow!";
    // On a machine with one processor P 2 is itself refused, so the P 2 rows then expect that
    // reason, whatever forms are present.
    const bool two = test_support::processorsAvailable() >= 2;
    const Case cases[] = {
        {"F p K 100 LAT", false, false, nullptr, InstructionSet::Chase},
        {"F p SSE", false, false, noForm.c_str(), InstructionSet::Chase},
        {"F p CACHE", false, false, noForm.c_str(), InstructionSet::Chase},
        {"F p K 99999999999 SSE", false, false, "the K value", InstructionSet::Chase},
        {"F p P 2 LAT", false, false,
         two ? "P 2 with LAT loads the memory beside the chase with a form's RAM kernel, but "
               "this processor reports none of SSE, SSE2 and 3DNow!"
             : "P 2 was requested",
         InstructionSet::Chase},
        {"F p P 2 LAT", true, false, two ? nullptr : "P 2 was requested", InstructionSet::Sse},
        {"F p P 2 LAT", true, true, two ? nullptr : "P 2 was requested", InstructionSet::Avx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.sse ? " with SSE" : "") + (c.avx ? " and AVX" : ""));
        resetRunState();
        // SSE and SSE2 come and go together and 3DNow! is absent, so sse false leaves no form at
        // all unless AVX is given.
        giveCapabilities(c.sse, c.sse, false);
        giveWideUnits(c.avx, false);
        const bool accepted = configure(c.line);
        EXPECT_EQ(accepted, c.reason == nullptr) << failure.reason;
        if (c.reason) {
            // Searching backwards from position 0 can match only at the start, so the reason must
            // begin with the expected text. This pins the order of refusals: the bad K value is
            // reported even though the processor also has no form.
            EXPECT_EQ(std::string(failure.reason).rfind(c.reason, 0), 0u) << failure.reason;
            continue;
        }
        EXPECT_TRUE(isLatencyScope(runState.testKind));
        EXPECT_EQ(runState.usesDoubles, 0);
        // With readers, the kind must be the RAM row of the widest form: AVX when present,
        // otherwise SSE, even though SSE2 is there too. The chase alone is checked by its size
        // instead: K 100 is rounded up to 128, as in the RAM scope.
        if (c.readers != InstructionSet::Chase)
            EXPECT_EQ(runState.latencyReaderKind, kernelRowFor(c.readers, Scope::Ram).kind);
        else
            EXPECT_EQ(runState.ramSizeKb, 128);
    }
}

}  // namespace
