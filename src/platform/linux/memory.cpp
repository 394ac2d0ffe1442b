#include <cstdlib>

#include "../platform.h"
#include "../seam_state.h"

namespace platform {

constexpr std::size_t kVectorAlignment = 16;

void* allocateAligned(std::size_t bytes) {
    if (seam::takeAllocationFailure()) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, kVectorAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    return block;
}

void freeAligned(void* block) {
    std::free(block);
}

}  // namespace platform
