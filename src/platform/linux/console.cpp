/*
 * Sends failure messages to standard error and help to standard output; detail and help text go
 * out unformatted, exactly as given.
 */
#include <cstdio>

#include "../platform.h"

namespace platform {

const char* const stoppedRunUsage = "128+n ended by signal n after the current tick.\n";

void reportFailure(const char* reason) {
    std::fprintf(stderr, "korvantbus: %s\n", reason);
}

void reportFailureDetail(const char* text) {
    std::fputs(text, stderr);
}

void printHelp(const char* text) {
    std::fputs(text, stdout);
}

}  // namespace platform
