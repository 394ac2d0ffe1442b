// The test instructions of this architecture's units, executed by the
// illegal-instruction catcher of processor.cpp.
#pragma once

#include "../platform.h"

namespace platform {

void executeTestInstruction(TestInstruction instruction);

}  // namespace platform
