#pragma once

// Finds which of SSE, SSE2 and 3DNow! the processor reports and whether the
// system executes SSE and SSE2 instructions; fills the capability fields.
void probeProcessor();
