// The one face between the benchmark and the operating system it runs on.
//
// Everything above src/platform/ speaks only to these declarations, in the
// program's own terms: a message queue that can carry a quit request, the
// Escape key, a stopwatch counter, a priority raise for the duration of a
// tick, the processor's identification and the system's willingness to run
// an instruction set, aligned memory, the report file, and where a failure's
// reason goes. Each system provides one implementation of this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- Entry point ---------------------------------------------------------
// The system's entry point builds the raw command line (the arguments
// without the program name) and hands it to runKorvantbus, which the run
// layer defines; its result becomes the process exit status.

// ---- Hidden window and message queue ------------------------------------
// Creates whatever the system needs for a message queue that the outside
// world can post a quit request into. Returns false when that fails.
bool createHiddenWindow();

enum class MessageKind { None, Quit, Other };

struct Message {
    MessageKind kind = MessageKind::None;
    std::intptr_t code = 0;        // the quit request's exit status
    const char* reason = nullptr;  // why the system posted the quit, when it says
};

// Looks at the queue without removing anything.
Message peekMessage();
// Removes the first waiting message and hands it to its window. Returns
// false when the message retrieved was a quit request.
bool retrieveAndDispatchMessage(Message* retrieved);
// Blocks until a message arrives.
void waitForMessage();
// Posts a quit request with the given exit status into the queue.
void postQuitMessage(int exitStatus);
// True once the process has been stopped and continued during the run (job
// control). Its stopwatch ran on while it stood still, so no figure measured
// across the stop holds; the system has posted a quit request saying so.
bool runWasSuspended();

// ---- Escape key ----------------------------------------------------------
// The Escape key's state as a 16-bit value. It stays equal between two calls
// as long as nobody touches the key.
std::int16_t readEscapeKeyState();

// ---- Priority ------------------------------------------------------------
struct SavedPriority {
    int processLevel = 0;
    int threadLevel = 0;
    bool raised = false;
};
// Raises the process (and thread) to the highest priority the system grants
// for a timed tick; never fails, a refusal leaves the priority as it was.
SavedPriority raisePriority();
void restorePriority(const SavedPriority& saved);
// The two halves of the raise, for a run with workers: the process's part,
// which the main thread takes around a tick (nothing where priority is per
// thread), and the calling thread's own, which each worker takes.
SavedPriority raiseProcessPriority();
void restoreProcessPriority(const SavedPriority& saved);
SavedPriority raiseThreadPriority();
void restoreThreadPriority(const SavedPriority& saved);

// ---- Processors and worker threads ----------------------------------------
// The most processors a run places workers on: the most Windows has in all
// its processor groups; a Linux host beyond it is served its first 2048.
constexpr int kMostProcessors = 2048;

// One logical processor as the system describes it. `core` is shared by the
// SMT siblings of one core and by nothing else; `capacity` is the relative
// speed of its core (larger is faster, 0 where the system does not say), so
// that cores of one capacity form a class.
struct Processor {
    int number = 0;  // as the system numbers it (Windows: 64 x group + bit)
    int core = 0;
    int package = 0;
    int capacity = 0;
};
// The processors this process may run on, in ascending number.
struct ProcessorTopology {
    int count = 0;
    Processor processors[kMostProcessors] = {};
    bool pinned = true;  // false: the system cannot pin threads
};
// The topology the system describes for this process (its affinity set at
// start-up), or the test seam's stand-in. At least one processor.
ProcessorTopology processorTopology();

struct ProcessorPlacement {
    int count = 0;                      // processors this process may run on
    int order[kMostProcessors] = {};    // the processor of worker 0, 1, ...
    int classOf[kMostProcessors] = {};  // its core's class: 1 the fastest
    int classes = 1;                    // classes among all `count`
    bool pinned = true;                 // false: the system cannot pin threads
};
// The order workers take the processors in, the same on every system: one
// on each core first, faster classes first and cores of a class in ascending
// order of their first processor; an SMT sibling only once every core of
// every class has one.
ProcessorPlacement placeWorkers(const ProcessorTopology& topology);
// placeWorkers(processorTopology()).
ProcessorPlacement availableProcessors();
// How many classes the first `workers` of a placement span.
int classesOfFirstWorkers(const ProcessorPlacement& placement, int workers);
// A sentence on a CPU quota set for the process (a quota limits time, not
// the processors it may run on), or "" when none is set.
void describeProcessorQuota(char* buffer, std::size_t size);

// Workers: threads pinned one to a processor that run `job(worker)`
// together whenever the main thread releases them. Every signal is blocked
// in them; the main thread alone handles what comes in.
using WorkerJob = void (*)(int worker);
// Starts `count` workers on processors[0..count-1] (unpinned where
// `pinned` is false), each on a small stack of its own. False, with none
// left running and the system's reason in `reason`, when one cannot start
// or cannot be pinned.
bool startWorkers(int count, const int* processors, bool pinned, WorkerJob job, char* reason,
                  std::size_t size);
// Releases every worker into its job and blocks, without spinning, until
// the last has returned. What the main thread wrote before is seen by the
// workers, what they wrote by the main thread after.
void runWorkers();
// Inside a job: blocks, without spinning, until every worker stands here;
// the last to arrive calls `atRelease` before any goes on, so what it
// writes there is seen by all. Where no thread was started (the main
// thread is the only worker) `atRelease` is called at once.
void meetAtStartBarrier(void (*atRelease)());
// Ends the workers and waits for them; nothing when none runs.
void stopWorkers();

// ---- Results -------------------------------------------------------------
// Called by the compute kernels between a group's loop and the check that
// its accumulators agree. Nothing happens here unless the test seam has put
// a fault in its place; the call costs nothing against the loop it follows.
void inspectAccumulators(void* area, int lanes, int elementBytes);

// ---- Stopwatch counter ---------------------------------------------------
std::int64_t readCounter();
std::int64_t counterFrequency();

// ---- Processor -----------------------------------------------------------
#if defined(__aarch64__)
// Whether the system reports the unit as present and enabled for programs
// (Linux: HWCAP_ASIMD and HWCAP_SVE of AT_HWCAP in the auxiliary vector).
bool reportsAdvancedSimd();
bool reportsSve();
// The SVE vector length the system gives this thread, in bytes
// (PR_SVE_GET_VL), or 0 where it reports none.
std::uint32_t sveVectorBytes();
// Asks for a shorter vector length for this thread, which the threads it
// starts copy (PR_SVE_SET_VL); returns the length now in force, 0 on refusal.
std::uint32_t setSveVectorBytes(std::uint32_t bytes);

// One instruction of each unit: eor on v registers (Advanced SIMD) and on
// z registers (SVE).
enum class TestInstruction { AdvancedSimdEor, SveEor };
#else
// False on a processor without the identification instruction (the 386 and
// 486 class); the feature bits are then not read.
bool hasIdentificationInstruction();
// EDX of identification leaf 1.
std::uint32_t standardFeatureBits();
// EAX of leaf 0x80000000: the highest extended leaf where the processor
// offers extended leaves (0x80000001 to 0x8000FFFF), anything else where it
// does not.
std::uint32_t highestExtendedLeaf();
// EDX of leaf 0x80000001 (3DNow! is bit 31). Asked only when
// highestExtendedLeaf() offers that leaf.
std::uint32_t extendedFeatureBits();

// EAX of leaf 0: the highest standard leaf the processor offers.
std::uint32_t highestStandardLeaf();
// ECX of leaf 1: among others AVX (bit 28) and OSXSAVE (bit 27).
std::uint32_t standardFeatureBitsEcx();
// EBX of leaf 7, subleaf 0 (AVX512F is bit 16); 0 where leaf 7 is not
// offered. Asked only when highestStandardLeaf() is at least 7.
std::uint32_t structuredFeatureBits();
// XCR0: the register states the system saves on a switch. Asked only when
// leaf 1 reports OSXSAVE; 0 without it.
std::uint64_t savedStateBits();

// One instruction of each set: xorps (SSE), xorpd (SSE2), vxorps on a ymm
// register (AVX) and vpxord on a zmm register (AVX-512F alone).
enum class TestInstruction { Xorps, Xorpd, Vxorps, Vpxord };
#endif
// Executes the instruction once. Returns true when it raised an
// illegal-instruction fault; any other fault is absorbed and returns false.
bool faultsAsIllegalInstruction(TestInstruction instruction);

// ---- Memory --------------------------------------------------------------
// Every buffer a kernel touches starts on a cache line, which is also more
// than any vector load needs.
constexpr std::size_t kBufferAlignment = 64;
// A heap block aligned to kBufferAlignment, or null.
void* allocateAligned(std::size_t bytes);
void freeAligned(void* block);
// Asks the system to back the block with huge pages where it offers them
// for the asking (Linux: transparent huge pages, madvise); nothing
// elsewhere. The block keeps working either way.
void adviseHugePages(void* block, std::size_t bytes);
// The system's transparent huge page mode ("always", "madvise", "never"),
// or null where it offers none.
const char* hugePageMode();

// ---- Report file ---------------------------------------------------------
// How a line end reaches the report: the bytes the writer appends itself.
// Either way the file on disk holds CR LF.
extern const char* const reportLineEnd;

struct ReportHandle {
    std::intptr_t value = 0;  // the system's handle or stream
    bool open = false;
    bool isOpen() const { return open; }
};
// Creates the file, or empties it when it exists. The handle is closed on
// failure and the reason is left for describeLastError.
ReportHandle openReportFile(const char* path);
// Hands the bytes to the system in one piece as far as it takes them.
bool writeReportBytes(ReportHandle handle, const char* bytes, std::size_t count);
void closeReportFile(ReportHandle handle);
// A short text for the last system error, for failure messages.
const char* describeLastError();

// ---- Text ----------------------------------------------------------------
// printf-style formatting by the system's own C runtime into `buffer`, cut
// at size - 1 characters and always terminated. Only the formats that every
// C runtime knows: the one of older Windows has no %zu and no %lld.
void formatText(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Failures and help ----------------------------------------------------
// One line saying why the program stops, where this system shows such
// things (standard error on Linux, nowhere for a windowless program).
void reportFailure(const char* reason);
// Extra lines after a failure (the usage).
void reportFailureDetail(const char* text);
// The answer to an explicit request for help (standard output).
void printHelp(const char* text);
// The end of the usage: the exit statuses of a run told from outside to stop,
// as this system tells it.
extern const char* const stoppedRunUsage;

}  // namespace platform

// Defined by the run layer; the system's entry point calls it.
int runKorvantbus(const char* commandLine);
