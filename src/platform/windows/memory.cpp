// Aligned blocks from malloc, which every Windows has (_aligned_malloc is
// missing from the msvcrt.dll of Windows 95 to 2000): the block is taken
// larger, the program aligns the address itself, and the address malloc
// returned sits in the pointer just below the aligned one.
#include <cstdint>
#include <cstdlib>

#include "../platform.h"
#include "../system.h"

namespace platform {

namespace {

constexpr std::size_t kBookkeeping = kBufferAlignment - 1 + sizeof(void*);

void** blockStartBefore(void* aligned) {
    return static_cast<void**>(aligned) - 1;
}

}  // namespace

void* system::allocateAligned(std::size_t bytes) {
    if (bytes > SIZE_MAX - kBookkeeping) return nullptr;
    void* start = std::malloc(bytes + kBookkeeping);
    if (!start) return nullptr;
    const std::uintptr_t firstFree = reinterpret_cast<std::uintptr_t>(start) + sizeof(void*);
    void* aligned = reinterpret_cast<void*>((firstFree + kBufferAlignment - 1) &
                                            ~static_cast<std::uintptr_t>(kBufferAlignment - 1));
    *blockStartBefore(aligned) = start;
    return aligned;
}

void freeAligned(void* block) {
    if (block) std::free(*blockStartBefore(block));
}

// Large pages on Windows need a privilege the program does not ask for.
void adviseHugePages(void*, std::size_t) {}

const char* hugePageMode() {
    return nullptr;
}

}  // namespace platform
