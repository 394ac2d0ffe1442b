#include <malloc.h>

#include "../platform.h"
#include "../system.h"

namespace platform {

void* system::allocateAligned(std::size_t bytes) {
    return _aligned_malloc(bytes == 0 ? 1 : bytes, kHeapAlignment);
}

void freeAligned(void* block) {
    _aligned_free(block);
}

}  // namespace platform
