// The command line: cut into tokens at blanks and commas, read for the keys
// F, K and T and for the instruction-set and scope keywords, and turned into
// the run's configuration. Needs only the capability fields of runState, so
// it runs without the window or the probe.
#pragma once

#include <cstdint>

constexpr int kCommandLineBytes = 1024;  // 1023 characters and a terminator
constexpr int kMaxTokens = 10;
constexpr int kTokenBytes = 256;  // 255 characters and a terminator

struct CommandLineTokens {
    int count = 0;
    // Upper-cased for the key and keyword tests, and as typed for the
    // report path, which keeps its case on a case-sensitive file system.
    char upper[kMaxTokens][kTokenBytes];
    char typed[kMaxTokens][kTokenBytes];
};

struct StartupFailure {
    char reason[192] = {};
    bool showUsage = false;
};

// Splits the first ten tokens. False, with the reason, for a command line
// over 1023 characters or one of its first ten tokens over 255.
bool splitCommandLine(const char* commandLine, CommandLineTokens* tokens, StartupFailure* failure);

// True when the only token asks for the usage.
bool asksForHelp(const CommandLineTokens& tokens);
// True when the only token asks for the version.
bool asksForVersion(const CommandLineTokens& tokens);

// Steps of start-up after the probe: size tables, tokens, keys, keywords,
// time limit, size and blockCount. Sets exitWhenFinished and lifecycle once
// a token is found. False, with the reason, when the run cannot start.
bool configureFromCommandLine(const char* commandLine, StartupFailure* failure);

void fillSizeTables();

struct KernelRow;
// The smallest CACHE size in KB the row's kernel runs at: 4, or one chunk
// of its layout where that is larger (8 for SVE at 2048 bits).
std::int32_t smallestCacheSizeKb(const KernelRow& row);

extern const char* const kUsageText;
extern const char* const kVersionText;
