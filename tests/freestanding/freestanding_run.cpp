// The program's own 32-bit code on processors that cannot run a C library
// built for the i686: the processor probe, the command line and whole runs
// (start phase, ticks, report), with a platform layer of this file's own
// standing in for the system. No quit message, no window, a report kept in
// memory, a counter that advances 0.25 s per reading.
//
//   freestanding_run refuses   # a processor without SSE, SSE2 or 3DNow!:
//                              # the start is refused with exit status 1
//   freestanding_run 3dnow     # CPU, CACHE and RAM runs in 3DNow!
//   freestanding_run lat       # LAT runs, which need no form at all
//
// Prints what it saw; exits 0 when it is what the processor calls for.
#include "minimal_runtime.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/test_seam.h"
#include "run/main_loop.h"
#include "state/run_state.h"

namespace {

char failureText[512];
char report[8192];
std::size_t reportBytes = 0;
bool quitPosted = false;
int quitStatus = 0;
bool unexpected = false;

void note(const char* what) {
    writeText(what);
    unexpected = true;
}

std::int64_t readings = 0;
std::int64_t quarterSecondPerReading() {
    return ++readings;
}

}  // namespace

namespace platform {

const char* const reportLineEnd = "\r\n";

bool createHiddenWindow() {
    return true;
}

Message peekMessage() {
    Message m;
    if (quitPosted) {
        m.kind = MessageKind::Quit;
        m.code = quitStatus;
    }
    return m;
}

bool retrieveAndDispatchMessage(Message* retrieved) {
    *retrieved = peekMessage();
    quitPosted = false;
    return retrieved->kind != MessageKind::Quit;
}

void waitForMessage() {
    writeText("the run waits for a message that never comes\n");
    exitNow(3);
}

void postQuitMessage(int exitStatus) {
    quitPosted = true;
    quitStatus = exitStatus;
}

void clearQuitMessage() {
    quitPosted = false;
}

bool runWasSuspended() {
    return false;
}

void describeProcessorQuota(char* buffer, std::size_t) {
    buffer[0] = '\0';
}
bool startWorkers(int, const int*, bool, WorkerJob, char*, std::size_t) {
    return false;
}
void runWorkers() {}
void meetAtStartBarrier(void (*atRelease)()) {
    atRelease();
}
void stopWorkers() {}

void freeAligned(void*) {}
void adviseHugePages(void*, std::size_t) {}
const char* hugePageMode() {
    return nullptr;
}

ReportHandle openReportFile(const char*) {
    reportBytes = 0;
    ReportHandle handle;
    handle.value = 1;
    handle.open = true;
    return handle;
}

bool writeReportBytes(ReportHandle, const char* bytes, std::size_t count) {
    if (reportBytes + count >= sizeof report) return false;
    for (std::size_t i = 0; i < count; ++i) report[reportBytes++] = bytes[i];
    report[reportBytes] = '\0';
    return true;
}

void closeReportFile(ReportHandle) {}

const char* describeLastError() {
    return "no system error";
}

void formatText(char* buffer, std::size_t size, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (!formatInto(buffer, size, format, arguments)) note("a format this test cannot write\n");
    va_end(arguments);
}

void reportFailure(const char* reason) {
    formatText(failureText, sizeof failureText, "%s", reason);
}

void reportFailureDetail(const char*) {}

void printHelp(const char*) {}

const char* const stoppedRunUsage = "";

namespace system {

std::int64_t readCounter() {
    return 0;
}

std::int64_t counterFrequency() {
    return 1;
}

std::int16_t readEscapeKeyState() {
    return 0;
}

// None of the processors this program runs on reports SSE or SSE2.
bool faultsAsIllegalInstruction(TestInstruction) {
    note("the probe tried an SSE instruction\n");
    return true;
}

void* allocateAligned(std::size_t bytes) {
    return takeMemory(bytes);
}

SavedPriority raisePriority() {
    return {};
}

void restorePriority(const SavedPriority&) {}
SavedPriority raiseProcessPriority() {
    return {};
}
void restoreProcessPriority(const SavedPriority&) {}
SavedPriority raiseThreadPriority() {
    return {};
}
void restoreThreadPriority(const SavedPriority&) {}
// One processor and no threads: these runs never name P.
ProcessorTopology processorTopology() {
    ProcessorTopology topology;
    topology.count = 1;
    topology.pinned = false;
    return topology;
}

}  // namespace system
}  // namespace platform

namespace {

bool contains(const char* text, const char* part) {
    for (; *text; ++text) {
        std::size_t i = 0;
        while (part[i] && text[i] == part[i]) ++i;
        if (!part[i]) return true;
    }
    return false;
}

int run(const char* commandLine) {
    resetRunState();
    platform::seam::reset();
    platform::seam::useCounter(quarterSecondPerReading, 4);
    readings = 0;
    failureText[0] = '\0';
    reportBytes = 0;
    report[0] = '\0';
    const int status = runKorvantbus(commandLine);
    char line[160];
    platform::formatText(line, sizeof line, "%s: exit status %d\n", commandLine, status);
    writeText(line);
    return status;
}

int refuses() {
    if (run("F report.txt SSE") != 1) note("the start was not refused\n");
    writeText("reason: ");
    writeText(failureText);
    writeText("\n");
    if (!contains(failureText, "none of SSE, SSE2 and 3DNow!")) note("not the expected reason\n");
    if (reportBytes != 0) note("a report was written\n");
    return unexpected ? 1 : 0;
}

int runs3dNow() {
    const char* const runs[] = {"F r 3DNOW", "F r K 16 3DNOW CACHE", "F r K 256 3DNOW RAM"};
    for (const char* commandLine : runs) {
        if (run(commandLine) != 0) note("the run did not end as measured\n");
        writeText(report);
        if (!contains(report, "Mode=3DNow\r\n")) note("no 3DNow! mode line\n");
        if (!contains(report, "\r\nMF=") && !contains(report, "\r\nAV="))
            note("no final result line\n");
    }
    return unexpected ? 1 : 0;
}

// The latency scope needs no form: it runs where none does.
int runsLatency() {
    const char* const runs[] = {"F r K 16 LAT", "F r K 256 LAT"};
    for (const char* commandLine : runs) {
        if (run(commandLine) != 0) note("the run did not end as measured\n");
        writeText(report);
        if (!contains(report, "Mode=LAT\r\n")) note("no LAT mode line\n");
        if (!contains(report, "\r\nNS=")) note("no final NS line\n");
        if (contains(report, "ERR=1")) note("an error line\n");
    }
    return unexpected ? 1 : 0;
}

}  // namespace

extern "C" int freestandingMain(int argc, char** argv) {
    if (argc == 2 && contains(argv[1], "refuses")) return refuses();
    if (argc == 2 && contains(argv[1], "3dnow")) return runs3dNow();
    if (argc == 2 && contains(argv[1], "lat")) return runsLatency();
    writeText("usage: freestanding_run refuses | 3dnow | lat\n");
    return 2;
}
