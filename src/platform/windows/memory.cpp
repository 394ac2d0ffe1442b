#include <malloc.h>

#include "../platform.h"
#include "../seam_state.h"

namespace platform {

constexpr std::size_t kVectorAlignment = 16;

void* allocateAligned(std::size_t bytes) {
    if (seam::takeAllocationFailure()) return nullptr;
    return _aligned_malloc(bytes == 0 ? 1 : bytes, kVectorAlignment);
}

void freeAligned(void* block) {
    _aligned_free(block);
}

}  // namespace platform
