// A fresh run state and platform seam for each in-process test, a private
// directory for its report, and a counter that the test drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/test_seam.h"
#include "state/run_state.h"

namespace test_support {

// Where the stand-in counters stand at 0 s, and how fast they count. A
// real counter stands at the machine's uptime, so a stopwatch that times
// from the counter's origin instead of from its own start reads right only
// when the stand-ins start at zero.
struct CounterOrigin {
    const char* name;
    std::int64_t start;      // the reading at 0 s
    std::int64_t frequency;  // counts per second
};
// 10 s below 2^32 at 10 MHz (the frequency of a Windows counter), so that a
// reading kept in 32 bits (an int, a Windows long) fails; 30 days of uptime
// at 1 GHz. Before a test chooses, the stand-ins start at zero at 1 GHz.
extern const CounterOrigin kTenSecondsBelowTwoTo32;
extern const CounterOrigin kThirtyDaysOfUptime;
extern const CounterOrigin kCounterOrigins[2];
void PrintTo(const CounterOrigin& origin, std::ostream* out);
void startCountersAt(const CounterOrigin& origin);
// The stand-in counter's reading at the given second, and its frequency.
std::int64_t counterAt(double seconds);
std::int64_t standInFrequency();
// A counter function of the test's own, at the chosen frequency.
void useCounterFunction(std::int64_t (*readCounter)());

// Every reading of the counter advances it by the given seconds.
void useSteppingCounter(double secondsPerReading);
// Readings come from the list; the last value repeats once it is used up.
void useScriptedCounter(std::initializer_list<double> secondsAtEachReading);
std::int64_t counterReadings();

// An Escape key that nobody touches during the run.
std::int16_t untouchedEscapeKey();

#if !defined(__aarch64__)
// The processor facts of a machine with the given sets.
platform::seam::ProcessorFacts processorWith(bool sse, bool sse2, bool threeDNow);
// The same facts with AVX and AVX2, and AVX-512F when asked, reported by
// the processor and saved by the system (OSXSAVE, leaf 7, XCR0).
platform::seam::ProcessorFacts withWideUnits(platform::seam::ProcessorFacts facts, bool avx512);
#endif

// Why this machine's processor and system cannot run the form that
// `keyword` names (SSE ... AVX512D, NEON ... SVED), or empty when they can. Probes the
// real processor.
std::string refusedOnThisMachine(const std::string& keyword);

// Skips the running test, from its SetUp or body, when this machine refuses
// the form `keyword` names; a caller may stream more of the reason after it.
#define SKIP_WHERE_REFUSED(keyword)                                                     \
    if (const std::string refusal_ = refusedOnThisMachine(keyword); refusal_.empty()) { \
    } else                                                                              \
        GTEST_SKIP() << (keyword) << " does not run here: " << refusal_

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string reportPath(const std::string& name = "report.txt") const;
    // The report's lines after the five header lines.
    std::vector<std::string> reportBody(const std::string& name = "report.txt") const;
    std::string directory;
};

// Ends the workers a test started and frees whatever tables, buffers and
// report it left in runState.
void releaseRunState();

}  // namespace test_support
