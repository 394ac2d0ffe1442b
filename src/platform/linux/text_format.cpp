/*
 * Formats into the caller's buffer; longer text is cut to size - 1 characters and still
 * terminated.
 */
#include <cstdarg>
#include <cstdio>

#include "../platform.h"

namespace platform {

void formatText(char* buffer, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
}

}  // namespace platform
