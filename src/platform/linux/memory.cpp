/*
 * Allocates aligned buffers, asks for huge pages behind them and reads the system's huge page
 * setting. Blocks come from posix_memalign, so plain free releases them.
 */
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../platform.h"
#include "../system.h"

namespace platform {

void* system::allocateAligned(std::size_t bytes) {
    void* block = nullptr;
    // A request for 0 bytes becomes 1, so a null result means failure alone.
    if (posix_memalign(&block, kBufferAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    return block;
}

void freeAligned(void* block) {
    std::free(block);
}

void adviseHugePages(void* block, std::size_t bytes) {
    // madvise takes whole pages: the part of the block they cover.
    const std::uintptr_t page = 4096;
    // Start rounds up, end down: 0x3000 bytes at 0x1800 give 0x2000 to 0x4000. A block covering no
    // whole page is skipped.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The word in brackets of "always [madvise] never".
const char* hugePageMode() {
    static char mode[16];
    std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!file) return nullptr;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* open = read ? std::strchr(line, '[') : nullptr;
    const char* close = open ? std::strchr(open, ']') : nullptr;
    // At most 15 characters fit beside the terminator; the static buffer is overwritten by the
    // next call.
    if (!close || close - open - 1 >= static_cast<long>(sizeof mode)) return nullptr;
    std::memcpy(mode, open + 1, close - open - 1);
    mode[close - open - 1] = '\0';
    return mode;
}

}  // namespace platform
