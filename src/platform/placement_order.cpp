// The order in which workers take processors, computed the same way from
// every system's description of its topology: round r gives the r-th
// processor of each core (its siblings in ascending number), and within a
// round the faster classes come first and the cores of a class in
// ascending order of their first processor. So P 1 and P 2 run on the
// fastest cores, and no core carries two workers while another has none.
#include "platform.h"

namespace platform {
namespace {

// Where a processor stands in the order: its round, then its class, then
// its core's first processor (and its own number to keep ties apart).
struct PlacementKey {
    int round = 0;
    int capacityClass = 0;
    int firstOfCore = 0;
    int number = 0;
};

bool comesBefore(const PlacementKey& a, const PlacementKey& b) {
    if (a.round != b.round) return a.round < b.round;
    if (a.capacityClass != b.capacityClass) return a.capacityClass < b.capacityClass;
    if (a.firstOfCore != b.firstOfCore) return a.firstOfCore < b.firstOfCore;
    return a.number < b.number;
}

// The capacities of the machine, largest first, each once.
int distinctCapacities(const ProcessorTopology& topology, int* capacities) {
    int found = 0;
    for (int i = 0; i < topology.count; ++i) {
        const int capacity = topology.processors[i].capacity;
        int at = 0;
        while (at < found && capacities[at] > capacity) ++at;
        if (at < found && capacities[at] == capacity) continue;
        for (int k = found; k > at; --k) capacities[k] = capacities[k - 1];
        capacities[at] = capacity;
        ++found;
    }
    return found;
}

int classOfCapacity(const int* capacities, int classes, int capacity) {
    for (int c = 0; c < classes; ++c)
        if (capacities[c] == capacity) return c + 1;
    return classes;
}

bool sameCore(const Processor& a, const Processor& b) {
    return a.core == b.core && a.package == b.package;
}

PlacementKey keyOf(const ProcessorTopology& topology, int i, const int* capacities, int classes) {
    const Processor& processor = topology.processors[i];
    PlacementKey key;
    key.number = processor.number;
    key.firstOfCore = processor.number;
    key.capacityClass = classOfCapacity(capacities, classes, processor.capacity);
    for (int j = 0; j < topology.count; ++j) {
        const Processor& other = topology.processors[j];
        if (!sameCore(processor, other)) continue;
        if (other.number < processor.number) ++key.round;
        if (other.number < key.firstOfCore) key.firstOfCore = other.number;
    }
    return key;
}

}  // namespace

ProcessorPlacement placeWorkers(const ProcessorTopology& topology) {
    ProcessorPlacement placement;
    placement.pinned = topology.pinned;
    static int capacities[kMostProcessors];
    placement.classes = distinctCapacities(topology, capacities);
    // Insertion by key: a few thousand processors at most, once per run.
    static PlacementKey keys[kMostProcessors];
    for (int i = 0; i < topology.count; ++i) {
        const PlacementKey key = keyOf(topology, i, capacities, placement.classes);
        int at = placement.count;
        while (at > 0 && comesBefore(key, keys[at - 1])) {
            keys[at] = keys[at - 1];
            --at;
        }
        keys[at] = key;
        ++placement.count;
    }
    for (int n = 0; n < placement.count; ++n) {
        placement.order[n] = keys[n].number;
        placement.classOf[n] = keys[n].capacityClass;
    }
    if (placement.count == 0) {
        placement.count = 1;
        placement.classOf[0] = 1;
        placement.pinned = false;
    }
    return placement;
}

int classesOfFirstWorkers(const ProcessorPlacement& placement, int workers) {
    bool seen[kMostProcessors + 1] = {};
    int classes = 0;
    for (int n = 0; n < workers && n < placement.count; ++n) {
        const int capacityClass = placement.classOf[n];
        if (capacityClass < 0 || capacityClass > kMostProcessors || seen[capacityClass]) continue;
        seen[capacityClass] = true;
        ++classes;
    }
    return classes;
}

ProcessorPlacement availableProcessors() {
    return placeWorkers(processorTopology());
}

}  // namespace platform
