// Formatting by the system's msvcrt.dll, whose _vsnprintf every Windows
// has; the toolchain's own printf is P6 code.
#include <cstdarg>
#include <cstdio>

#include "../platform.h"

namespace platform {

void formatText(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    // _vsnprintf leaves the buffer unterminated when the text fills it.
    _vsnprintf(buffer, size - 1, format, arguments);
    va_end(arguments);
    buffer[size - 1] = '\0';
}

}  // namespace platform
