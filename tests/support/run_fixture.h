// A fresh run state and platform seam for each in-process test, a private
// directory for its report, and a counter that the test drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/test_seam.h"
#include "run/run_state.h"

namespace test_support {

// Every reading of the counter advances it by the given seconds.
void useSteppingCounter(double secondsPerReading);
// Readings come from the list; the last value repeats once it is used up.
void useScriptedCounter(std::initializer_list<double> secondsAtEachReading);
std::int64_t counterReadings();

// An Escape key that nobody touches during the run.
std::int16_t untouchedEscapeKey();

// The processor facts of a machine with the given sets.
platform::seam::ProcessorFacts processorWith(bool sse, bool sse2, bool threeDNow);
// The same facts with AVX and AVX2, and AVX-512F when asked, reported by
// the processor and saved by the system (OSXSAVE, leaf 7, XCR0).
platform::seam::ProcessorFacts withWideUnits(platform::seam::ProcessorFacts facts, bool avx512);

// Why this machine's processor and system cannot run the form that
// `keyword` names (SSE ... AVX512D), or empty when they can. Probes the
// real processor.
std::string refusedOnThisMachine(const std::string& keyword);

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string reportPath(const std::string& name = "report.txt") const;
    // The report's lines after the five header lines.
    std::vector<std::string> reportBody(const std::string& name = "report.txt") const;
    std::string directory;
};

// Frees whatever tables, buffers and report a test left in runState.
void releaseRunState();

}  // namespace test_support
