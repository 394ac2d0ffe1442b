#pragma once

// One call of the run's kernel on the first worker's record, by the thread
// that writes the report: the "ERR=1" lines of its failed checks reach the
// report right after the call.
void callSelectedKernel();
