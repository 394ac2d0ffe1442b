#include <cstdlib>

#include "../platform.h"
#include "../system.h"

namespace platform {

void* system::allocateAligned(std::size_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, kBufferAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    return block;
}

void freeAligned(void* block) {
    std::free(block);
}

}  // namespace platform
