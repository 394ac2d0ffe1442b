// Where workers go: the one placement order on stand-in machines (two
// sockets of 256 processors with siblings numbered both ways, hybrid
// classes, two Windows processor groups), the topology read from stand-in
// sysfs trees, the CPU quota from stand-in cgroup trees, and what --help
// and the report's second line say of classes.
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/sysfs_topology.h"
#include "platform/platform.h"
#include "platform/test_seam.h"
#include "program_runner.h"
#include "run/command_line.h"
#include "run/startup.h"
#include "run/workers.h"
#include "run_fixture.h"
#include "worker_tasks.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

// A machine of `count` processors numbered from 0, described by functions
// of the number.
struct StandIn {
    const char* name;
    int count;
    int (*core)(int);
    int (*package)(int);
    int (*capacity)(int);
};

platform::ProcessorTopology topologyOf(const StandIn& machine) {
    platform::ProcessorTopology topology;
    topology.count = machine.count;
    for (int n = 0; n < machine.count; ++n) {
        topology.processors[n].number = n;
        topology.processors[n].core = machine.core(n);
        topology.processors[n].package = machine.package(n);
        topology.processors[n].capacity = machine.capacity(n);
    }
    return topology;
}

std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> numbers;
    for (int n = from; n < to; n += step) numbers.push_back(n);
    return numbers;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

int uniform(int) {
    return 0;
}

struct PlacementCase {
    StandIn machine;
    std::vector<int> order;
    int classes;
};

// Every core first, in every class; the fastest class first; siblings last.
TEST(Placement, EveryCoreFirstFastestClassFirstSiblingsLast) {
    const PlacementCase cases[] = {
        // Two sockets of 64 cores with SMT, siblings next to each other:
        // the 128 even numbers, then the odd.
        {{"256, siblings n and n+1", 256, [](int n) { return n & ~1; },
          [](int n) { return n / 128; }, uniform},
         joined({range(0, 256, 2), range(1, 256, 2)}),
         1},
        // The same machine numbered as Linux usually does: the second half
        // holds the siblings.
        {{"256, siblings n and n+128", 256, [](int n) { return n % 128; },
          [](int n) { return n % 128 / 64; }, uniform},
         range(0, 256),
         1},
        // big.LITTLE: the little cores have the low numbers.
        {{"4 little then 4 big", 8, [](int n) { return n; }, uniform,
          [](int n) { return n < 4 ? 446 : 1024; }},
         {4, 5, 6, 7, 0, 1, 2, 3},
         2},
        // Performance cores with siblings, efficiency cores without: every
        // efficiency core comes before the first sibling.
        {{"4 P cores with SMT, 4 E cores", 12, [](int n) { return n < 8 ? n & ~1 : n; }, uniform,
          [](int n) { return n < 8 ? 5000000 : 3800000; }},
         {0, 2, 4, 6, 8, 9, 10, 11, 1, 3, 5, 7},
         2},
        // Three classes, the middle one numbered first.
        {{"three classes", 6, [](int n) { return n; }, uniform,
          [](int n) { return n < 2   ? 2
                             : n < 4 ? 1
                                     : 3; }},
         {4, 5, 0, 1, 2, 3},
         3},
        // Two Windows processor groups of 64 (numbered 64 x group + bit),
        // siblings next to each other: the second group is used too.
        {{"two groups of 64", 128, [](int n) { return n & ~1; }, uniform, uniform},
         joined({range(0, 128, 2), range(1, 128, 2)}),
         1},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.machine.name);
        const platform::ProcessorPlacement placement =
            platform::placeWorkers(topologyOf(c.machine));
        ASSERT_EQ(placement.count, c.machine.count);
        EXPECT_EQ(std::vector<int>(placement.order, placement.order + placement.count), c.order);
        EXPECT_EQ(placement.classes, c.classes);
        EXPECT_EQ(placement.classOf[0], 1) << "the first worker is on the fastest class";
        EXPECT_EQ(platform::classesOfFirstWorkers(placement, 1), 1);
        EXPECT_EQ(platform::classesOfFirstWorkers(placement, placement.count), c.classes);
    }
}

// Only the processors of the affinity set count; a core whose first
// sibling is outside it is still ordered by the first one inside.
TEST(Placement, AProcessorsOutsideTheSetLeaveTheirCoresOrderedByTheRest) {
    platform::ProcessorTopology topology;
    const int numbers[] = {1, 2, 3, 5};  // cores {0,1} {2,3} {4,5}: 0 and 4 not allowed
    for (int n : numbers) {
        platform::Processor& p = topology.processors[topology.count++];
        p.number = n;
        p.core = n & ~1;
    }
    const platform::ProcessorPlacement placement = platform::placeWorkers(topology);
    EXPECT_EQ(std::vector<int>(placement.order, placement.order + 4),
              (std::vector<int>{1, 2, 5, 3}));
}

class PlacementRun : public RunFixture {
protected:
    void TearDown() override {
        platform::seam::useTopology(nullptr);
        RunFixture::TearDown();
    }
};

// The command line counts every processor of the stand-in, past 64.
TEST_F(PlacementRun, PAcceptsNoMoreThanEveryProcessorOfTheMachine) {
    static platform::ProcessorTopology machine = topologyOf(
        {"256", 256, [](int n) { return n & ~1; }, [](int n) { return n / 128; }, uniform});
    platform::seam::useTopology(&machine);
    StartupFailure failure;
    const std::string line = "F " + reportPath() + " P 257 SSE";
    EXPECT_FALSE(configureFromCommandLine(line.c_str(), &failure));
    EXPECT_STREQ(failure.reason, "P 257 was requested, but this process may run on 256 processors");
}

// --help lists the order and, on a hybrid machine, each class's processors.
TEST_F(PlacementRun, HelpShowsTheOrderAndEachProcessorsClass) {
    static platform::ProcessorTopology hybrid = topologyOf(
        {"hybrid", 4, [](int n) { return n; }, uniform, [](int n) { return n < 2 ? 446 : 1024; }});
    static platform::ProcessorTopology even =
        topologyOf({"even", 2, [](int n) { return n; }, uniform, uniform});
    static char text[4096];
    platform::seam::useTopology(&hybrid);
    describeProcessorsOnThisMachine(text, sizeof text);
    EXPECT_NE(std::string(text).find(":\n  2 3 0 1\nTheir cores are of 2 classes of speed:\n"
                                     " class 1 (the fastest): 2 3\n class 2: 0 1\n"),
              std::string::npos)
        << text;
    platform::seam::useTopology(&even);
    describeProcessorsOnThisMachine(text, sizeof text);
    EXPECT_NE(std::string(text).find(":\n  0 1\nTheir cores are of one class of speed.\n"),
              std::string::npos)
        << text;
}

// The report's second line names the classes only when the workers ran on
// more than one. Processors 0 and 1 are real, so the workers start.
TEST_F(PlacementRun, SecondLineNamesClassesOnlyWhenWorkersSpanSeveral) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || !CPU_ISSET(0, &set) || !CPU_ISSET(1, &set))
        GTEST_SKIP() << "needs processors 0 and 1";
    static platform::ProcessorTopology hybrid = topologyOf(
        {"hybrid", 2, [](int n) { return n; }, uniform, [](int n) { return n == 0 ? 1 : 2; }});
    platform::seam::useTopology(&hybrid);
    useSteppingCounter(0.25);
    const struct {
        const char* workers;
        const char* line;
    } cases[] = {
        {"P 2",
         "SIMD throughput of 2 threads on cores of 2 classes: MF in MFLOP/s, MB in 10^6 bytes, "
         "RW RO AV in MB/s."},
        {"P 1", "SIMD throughput of 1 thread: MF in MFLOP/s, MB in 10^6 bytes, RW RO AV in MB/s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workers);
        releaseRunState();
        resetRunState();
        const std::string line = "F " + reportPath() + " " + c.workers + " SSE";
        ASSERT_EQ(initialise(line.c_str()), 1);
        ASSERT_EQ(startMeasurement(), 1);
        EXPECT_EQ(runState.placement.order[0], 1) << "the faster processor first";
        flushReport(runState.reportFile);
        const std::vector<std::string> lines = reportLines(readFile(reportPath()));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
    }
}

// ---- sysfs and cgroup stand-ins -------------------------------------------

class StandInTree : public RunFixture {
protected:
    void write(const std::string& relative, const std::string& text) {
        std::string path = directory;
        std::size_t at = 0;
        while ((at = relative.find('/', at + 1)) != std::string::npos)
            mkdir((directory + "/" + relative.substr(0, at)).c_str(), 0755);
        std::ofstream(directory + "/" + relative) << text;
    }
    void processor(int n, const std::string& siblings, int package, const char* capacityFile,
                   int capacity) {
        const std::string cpu = "cpu" + std::to_string(n) + "/";
        if (!siblings.empty()) {
            write(cpu + "topology/thread_siblings_list", siblings + "\n");
            write(cpu + "topology/physical_package_id", std::to_string(package) + "\n");
        }
        if (capacityFile) write(cpu + capacityFile, std::to_string(capacity) + "\n");
    }
    std::vector<int> orderOf(std::initializer_list<int> numbers) {
        const std::vector<int> list(numbers);
        const platform::ProcessorPlacement placement =
            platform::placeWorkers(platform::linux_system::readSysfsTopology(
                directory.c_str(), list.data(), static_cast<int>(list.size())));
        classes = placement.classes;
        return std::vector<int>(placement.order, placement.order + placement.count);
    }
    int classes = 0;
};

TEST_F(StandInTree, SysfsGivesCoresAndCapacities) {
    // An ARM64 phone: cpu_capacity, little cores first.
    for (int n = 0; n < 4; ++n) processor(n, std::to_string(n), 0, "cpu_capacity", 381);
    for (int n = 4; n < 6; ++n) processor(n, std::to_string(n), 0, "cpu_capacity", 1024);
    EXPECT_EQ(orderOf({0, 1, 2, 3, 4, 5}), (std::vector<int>{4, 5, 0, 1, 2, 3}));
    EXPECT_EQ(classes, 2);
}

TEST_F(StandInTree, WithoutCapacityTheHighestFrequencyDecides) {
    // A hybrid x86: P cores 0-3 with siblings "0-1", "2-3"; E cores 4, 5.
    processor(0, "0-1", 0, "cpufreq/cpuinfo_max_freq", 5400000);
    processor(1, "0-1", 0, "cpufreq/cpuinfo_max_freq", 5400000);
    processor(2, "2,3", 0, "cpufreq/cpuinfo_max_freq", 5400000);
    processor(3, "2,3", 0, "cpufreq/cpuinfo_max_freq", 5400000);
    processor(4, "4", 0, "cpufreq/cpuinfo_max_freq", 4200000);
    processor(5, "5", 0, "cpufreq/cpuinfo_max_freq", 4200000);
    EXPECT_EQ(orderOf({0, 1, 2, 3, 4, 5}), (std::vector<int>{0, 2, 4, 5, 1, 3}));
    EXPECT_EQ(classes, 2);
}

TEST_F(StandInTree, MissingFilesMakeEachProcessorACoreOfOneClass) {
    processor(0, "", 0, nullptr, 0);
    processor(3, "", 0, nullptr, 0);
    EXPECT_EQ(orderOf({0, 3, 7}), (std::vector<int>{0, 3, 7}));
    EXPECT_EQ(classes, 1);
}

TEST_F(StandInTree, SiblingsAcrossTwoPackagesWithTheSameCoreIds) {
    // thread_siblings_list names the first sibling, unique on the machine.
    processor(0, "0,2", 0, nullptr, 0);
    processor(1, "1,3", 1, nullptr, 0);
    processor(2, "0,2", 0, nullptr, 0);
    processor(3, "1,3", 1, nullptr, 0);
    EXPECT_EQ(orderOf({0, 1, 2, 3}), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(StandInTree, QuotaFromCgroupVersionTwoOrOne) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* membership;
        double quota;
    } cases[] = {
        {"v2, the tighter parent",
         {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
         "0::/a/b\n",
         3.0},
        {"v2, none", {{"a/cpu.max", "max 100000\n"}}, "0::/a\n", 0.0},
        {"v1 cpu,cpuacct",
         {{"cpu,cpuacct/k/cpu.cfs_quota_us", "150000\n"},
          {"cpu,cpuacct/k/cpu.cfs_period_us", "100000\n"},
          {"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         "5:memory:/k\n4:cpu,cpuacct:/k\n1:name=systemd:/k\n",
         1.5},
        {"v1 cpu alone",
         {{"cpu/k/cpu.cfs_quota_us", "50000\n"}, {"cpu/k/cpu.cfs_period_us", "100000\n"}},
         "3:cpuacct,cpu:/k\n",
         0.5},
        {"v1 cpuset is not cpu",
         {{"cpuset/k/cpu.cfs_quota_us", "50000\n"}, {"cpuset/k/cpu.cfs_period_us", "100000\n"}},
         "3:cpuset:/k\n",
         0.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = "tree" + std::to_string(++n);
        for (const auto& file : c.files) write(root + "/" + file.first, file.second);
        EXPECT_DOUBLE_EQ(platform::linux_system::tightestCpuQuota((directory + "/" + root).c_str(),
                                                                  c.membership),
                         c.quota);
    }
}

}  // namespace
