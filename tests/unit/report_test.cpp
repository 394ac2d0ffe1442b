/*
 * Pins the exact bytes of the report lines and the moment they reach the file. The fixture opens
 * the report on the shared run state, the line writers append to that stream, and each test reads
 * the file back from disk, so text still buffered doesn't show.
 */
#include <cmath>
#include <string>

#include "program_runner.h"
#include "report/report_lines.h"
#include "run_fixture.h"
#include "state/report_stream.h"

namespace {

using namespace test_support;

class Report : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(openReport(runState.reportFile, reportPath().c_str()));
    }
    std::string onDisk() { return readFile(reportPath()); }
};

TEST_F(Report, LineFormats) {
    writeMegabytesLine(8.388608);
    writeMegabytesLine(4.194304);
    writeMegabytesLine(123456.789);
    writeReadWriteRate(99.9);
    writeReadOnlyRate(-0.5);
    writeComputeResult(17802.99);
    writeMemoryResult(1e12);
    // Megabytes are rounded and may outgrow their width of eight; rates are truncated and capped.
    // No flush precedes this read, so the last writer must flush.
    EXPECT_EQ(onDisk(),
              "MB=    8.39\r\nMB=    4.19\r\nMB=123456.79\r\nRW=99\r\nRO=0\r\nMF=17802\r\n"
              "AV=2147483647\r\n");
}

TEST_F(Report, TruncationTowardZeroWithinThe32BitRange) {
    EXPECT_EQ(truncateToInt32(99.9), 99);
    EXPECT_EQ(truncateToInt32(-99.9), -99);
    EXPECT_EQ(truncateToInt32(3e9), 2147483647);
    // Written as a subtraction because 2147483648 doesn't fit an int.
    EXPECT_EQ(truncateToInt32(-3e9), -2147483647 - 1);
    EXPECT_EQ(truncateToInt32(std::nan("")), 0);
}

// Only the flush points hand lines to the file, and a buffer that fills up
// hands over whole lines: the file never ends in the middle of one.
TEST_F(Report, FlushPointsAndWholeLines) {
    writeMegabytesLine(1.0);
    writeReadWriteRate(5.0);
    writeErrorLine();
    EXPECT_EQ(onDisk(), "");
    writeErrorLineAndFlush();
    EXPECT_EQ(onDisk(), "MB=    1.00\r\nRW=5\r\nERR=1\r\nERR=1\r\n");
    for (int i = 0; i < 1024; ++i) {
        writeErrorLine();
        const std::string content = onDisk();
        ASSERT_EQ(content.compare(content.size() - 2, 2, "\r\n"), 0) << "after line " << i;
    }
    // The loop wrote 1024 x 7 = 7168 bytes without a flush call, so full buffers alone brought
    // these here.
    EXPECT_GT(onDisk().size(), 4096u);
    EXPECT_EQ(runState.reportFile.errorLines, 1026);
}

TEST_F(Report, MemoryFailureIsTheOnlyLine) {
    writeMemoryFailure();
    EXPECT_EQ(onDisk(), "MEM ERR=1\r\n");
}

}  // namespace
