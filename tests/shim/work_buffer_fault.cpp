// Preloaded into the built program (LD_PRELOAD) to plant a fault from
// outside: it remembers the last large aligned block the program allocates,
// which is the work buffer of the start phase, and when the first tick
// raises the priority it changes one single-precision constant in it, as a
// flipped bit in the memory would. The program itself is not changed.
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstddef>

namespace {

constexpr std::size_t kWorkBufferBytes = 16384;  // the operand tables are smaller
void* workBuffer = nullptr;
bool planted = false;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    static const auto real = next<int (*)(void**, std::size_t, std::size_t)>("posix_memalign");
    const int result = real(block, alignment, bytes);
    if (result == 0 && bytes >= kWorkBufferBytes) workBuffer = *block;
    return result;
}

extern "C" int setpriority(__priority_which_t which, id_t who, int priority) {
    static const auto real = next<int (*)(__priority_which_t, id_t, int)>("setpriority");
    if (!planted && workBuffer) {
        float* constants = static_cast<float*>(workBuffer);
        constants[5] = constants[5] * 3.0f + 1.0f;
        planted = true;
    }
    return real(which, who, priority);
}
