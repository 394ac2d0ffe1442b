// The little of a C library that the freestanding test program provides
// itself (see minimal_runtime.cpp).
#pragma once

#include <cstdarg>
#include <cstddef>

extern "C" int freestandingMain(int argc, char** argv);

void writeText(const char* text);
[[noreturn]] void exitNow(int status);
// A block from the program break, aligned to 64 bytes; never given back.
void* takeMemory(std::size_t bytes);
// printf-style: %d %i %u %c %s %f with width, precision, 0 and l. False
// when the format asked for anything else.
bool formatInto(char* buffer, std::size_t size, const char* format, std::va_list arguments);
