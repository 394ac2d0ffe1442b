#pragma once

// Flushes and closes the report.
int closeReport();

// After a successful start-up: runs the message loop until the run is over
// or a quit message arrives, and returns the process exit status.
int runUntilQuit();
