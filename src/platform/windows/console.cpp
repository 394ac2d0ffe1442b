// A windowless GUI program has no console: failures reach the controlling
// program through the exit status and the absence of a report alone.
#include "../platform.h"

namespace platform {

void reportFailure(const char*) {}

void reportFailureDetail(const char*) {}

void printHelp(const char*) {}

}  // namespace platform
