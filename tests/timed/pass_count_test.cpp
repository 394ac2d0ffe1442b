// Every kernel's loop runs the passes that its call counts: the chains give
// the same results for any number of passes, so only the time a call takes
// shows its work. With the real counter, a call at four times the
// repeatCount must take about four times as long, in every form this
// processor runs (3DNow! on the emulated processor).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "platform/platform.h"
#include "platform/test_seam.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/kernel_call.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

struct Form {
    const char* keyword;
    const char* scope;
    int ramPhase;  // RAM: a phase that only reads, repeatCount times
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.keyword << " " << form.scope;
}

class PassCount : public RunFixture, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        SKIP_WHERE_REFUSED(GetParam().keyword);
        // A stand-in counter makes the calibration instant; the calls are
        // then timed with the real one.
        useSteppingCounter(0.5);
        const std::string line =
            "F " + reportPath() + " K 64 " + GetParam().keyword + " " + GetParam().scope;
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        platform::seam::reset();
        firstWorker().referencePass = 0;
    }

    // One call, in seconds of the real counter.
    double secondsOfCall(std::int32_t repeats) {
        firstWorker().repeatCount = repeats;
        firstWorker().ramPhase = GetParam().ramPhase;
        const std::int64_t start = platform::readCounter();
        callSelectedKernel();
        const std::int64_t end = platform::readCounter();
        return double(end - start) / double(platform::counterFrequency());
    }
};

std::vector<Form> everyForm() {
    std::vector<Form> forms;
    for (const char* scope : {"CPU", "CACHE", "RAM"})
        for (const char* keyword : {"SSE", "SSE2", "3DNOW", "AVX", "AVXD", "AVX512", "AVX512D"})
            forms.push_back({keyword, scope, std::string(scope) == "RAM" ? 1 : 0});
    return forms;
}

// The calls take turns at the priority of the program's ticks, and the
// shortest of each kind counts, so that a neighbour's burst of work does not
// reach the ratio.
TEST_P(PassCount, FourTimesTheRepeatsTakeFourTimesAsLong) {
    const platform::SavedPriority saved = platform::raisePriority();
    std::int32_t repeats = 1;
    while (std::min(secondsOfCall(repeats), secondsOfCall(repeats)) < 0.02 && repeats < (1 << 20))
        repeats *= 2;
    double once = 1e30, fourTimes = 1e30;
    for (int turn = 0; turn < 6; ++turn) {
        once = std::min(once, secondsOfCall(repeats));
        fourTimes = std::min(fourTimes, secondsOfCall(4 * repeats));
    }
    platform::restorePriority(saved);
    const double ratio = fourTimes / once;
    EXPECT_GT(ratio, 2.5) << repeats << " repeats: " << once << " s, four times: " << fourTimes;
    EXPECT_LT(ratio, 6.0) << repeats << " repeats: " << once << " s, four times: " << fourTimes;
    EXPECT_EQ(firstWorker().errorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, PassCount, ::testing::ValuesIn(everyForm()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.scope) + "_" + info.param.keyword;
                         });

}  // namespace
