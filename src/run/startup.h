#pragma once

// Start-up: the hidden window, the processor probe, the command line and the
// operand tables. Returns 1 when the main loop is to run the measurement and
// 0 when the program ends at once; the reason has then been reported.
int initialise(const char* commandLine);

// Reports why the program cannot run (and the usage when asked).
void reportStartFailure(const char* reason, bool showUsage);
