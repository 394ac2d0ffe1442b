#include <malloc.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

constexpr std::size_t kVectorAlignment = 16;

void* system::allocateAligned(std::size_t bytes) {
    return _aligned_malloc(bytes == 0 ? 1 : bytes, kVectorAlignment);
}

void freeAligned(void* block) {
    _aligned_free(block);
}

}  // namespace platform
