#pragma once

// Flushes and closes the report.
int closeReport();
