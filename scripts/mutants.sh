#!/usr/bin/env bash
# Plants one-line faults that a benchmark engineer fears, one at a time, in
# a git worktree of the current commit; rebuilds; runs the suite without
# the emulated, Windows, package and valgrind entries, stopping at the
# first failure; restores the line; and prints which fault which test
# killed. Long: an hour or more. Not part of scripts/test-all.sh.
#
#   scripts/mutants.sh [-j N] [FAULT_NAME...]
#
# A fault that survives stays in the table, marked with the reason it is
# left or the fix it asks for.
set -euo pipefail
cd "$(dirname "$0")/.."

# name | file | text of one line (exactly as written there) | the same line with the fault
# The fault goes into the first line that holds the text.
faults=(
    # Counted work
    "work-five-percent-lost|src/kernels/compute_kernels.cpp|s.totalMflop = addRoundedOnce(s.totalMflop, s.callMflop);|s.totalMflop = addRoundedOnce(s.totalMflop, 0.95 * s.callMflop);"
    "loop-runs-a-tenth|src/kernels/compute_kernels.cpp|everyPassRan = loop(area, passes) ==|everyPassRan = loop(area, passes / 10) =="
    "loop-ignores-the-repeat-count|src/kernels/compute_kernels.cpp|everyPassRan = loop(area, passes) ==|everyPassRan = loop(area, kPassesPerRepeat) =="
    "cache-work-counted-twice|src/kernels/cache_kernels.cpp|worker.totalMflop = addRoundedOnce(worker.totalMflop, worker.callMflop);|worker.totalMflop = addRoundedOnce(worker.totalMflop, 2 * worker.callMflop);"
    # Less work than counted, every result still right (the loops' own counts)
    "cache-pass-counter-16-bits|src/kernels/x86/cache_loops.cpp|#define PASS_COUNTER_STEP \"dec %[passes]\\n\\t\"|#define PASS_COUNTER_STEP \"decw %w[passes]\\n\\t\""
    "cache-walk-over-the-first-lap|src/kernels/cache_kernels.cpp|return chunk;|return chunk % (kTableEntries / cacheWindowWidth(lanes) * cacheChunkElements(lanes));"
    "ram-read-over-half-the-buffer|src/kernels/x86/memory_passes.cpp|#define PLANTED_HALF_READ \"\"|#define PLANTED_HALF_READ \"shr \$1, %[count]\\n\\t\""
    "compute-loop-ends-after-half-its-passes|src/kernels/x86/compute_loops.cpp|\"jnz 1b\\n\\t\"|\"cmp %[done], %[passes]\\n\\t\" \"ja 1b\\n\\t\""
    "ram-megabytes-five-percent-low|src/kernels/memory_kernels.cpp|s.callMegabytes = figures.callMegabytes;|s.callMegabytes = 0.95 * figures.callMegabytes;"
    # Time
    "stopwatch-from-the-origin|src/state/stopwatch.cpp|divideRoundedOnce(static_cast<double>(now - runState.stopwatchStart), frequency);|divideRoundedOnce(static_cast<double>(now), frequency);"
    "stopwatch-start-in-32-bits|src/state/stopwatch.cpp|runState.stopwatchStart = platform::readCounter();|runState.stopwatchStart = static_cast<std::int32_t>(platform::readCounter());"
    "counter-of-process-time|src/platform/linux/counter.cpp|clock_gettime(CLOCK_MONOTONIC, &now);|clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);"
    "average-restarts-at-interim-line|src/run/tick.cpp|s.reportDeadline += kReportIntervalSeconds;|s.reportDeadline += kReportIntervalSeconds; s.totalMflop = s.totalMegabytes = 0; restartStopwatch();"
    # Flushes
    "interim-line-not-flushed|src/report/report_lines.cpp|writeInteger(\"MF=%d\\n\", mflopPerSecond);|writeInteger(\"MF=%d\\n\", mflopPerSecond); return;"
    "error-line-not-flushed|src/report/report_lines.cpp|void writeErrorLineAndFlush() {|void writeErrorLineAndFlush() { writeErrorLine(); return;"
    "report-line-in-two-writes|src/state/report_stream.cpp|platform::writeReportBytes(stream.handle, stream.pending, stream.pendingBytes);|platform::writeReportBytes(stream.handle, stream.pending, stream.pendingBytes - 2); platform::writeReportBytes(stream.handle, stream.pending + stream.pendingBytes - 2, 2);"
    "header-not-flushed|src/report/report_lines.cpp|flushReport(runState.reportFile);|(void)0;"
    # Checks
    "third-accumulator-unchecked|src/kernels/compute_kernels.cpp|for (int accumulator = 1; accumulator < 4; ++accumulator) {|for (int accumulator = 1; accumulator < 3; ++accumulator) {"
    "agreement-by-tolerance|src/kernels/compute_kernels.cpp|if (!(area[k] == area[accumulator * lanes + k])) {|if (area[k] - area[accumulator * lanes + k] > 1e-3 \\|\\| area[accumulator * lanes + k] - area[k] > 1e-3) {"
    # Stop rules
    "six-error-ticks-needed|src/run/tick.cpp|constexpr int kErrorTicksThatEndARun = 4;|constexpr int kErrorTicksThatEndARun = 5;"
    "time-limit-needs-one-more-tick|src/run/tick.cpp|return static_cast<double>(s.timeLimitSeconds) <= s.elapsedSeconds;|return static_cast<double>(s.timeLimitSeconds) < s.elapsedSeconds;"
    "escape-sampled-before-calibration|src/workload/start_phase.cpp|s.escapeKeyState = platform::readEscapeKeyState();|(void)0;"
    # Signals
    "hangup-not-handled|src/platform/linux/message_queue.cpp|for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);|for (int signalNumber : {SIGINT, SIGTERM}) sigaction(signalNumber, &action, nullptr);"
    # Priority
    "priority-kept-after-the-run|src/run/tick.cpp|platform::restorePriority(saved);|(void)saved;"
    "calibration-at-raised-priority|src/workload/start_phase.cpp|if (!isRamScope(s.testKind)) calibrateAndCaptureReferences();|platform::raisePriority(); if (!isRamScope(s.testKind)) calibrateAndCaptureReferences();"
    # Probe
    "sse-bit-misread|src/run/x86/processor_probe.cpp|constexpr std::uint32_t kSseBit = 1u << 25;|constexpr std::uint32_t kSseBit = 1u << 24;"
)
# Faults that survive, and why they are left (name|reason).
known_survivors=(
)

jobs=1
if [[ ${1:-} == -j ]]; then jobs=$2; shift 2; fi
wanted=("$@")

worktree=$(mktemp -d /tmp/korvantbus-mutants-XXXXXX)
git worktree add --detach "$worktree" HEAD >/dev/null
trap 'git worktree remove --force "$worktree" >/dev/null 2>&1 || rm -rf "$worktree"' EXIT
build=$worktree/build
cmake -S "$worktree" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
# Emulated, Windows, package and valgrind entries: slow, and blind to
# these faults or unable to run them.
excluded='on_3dnow_processor|32bit|freestanding|windows|Wine|Emulated|debian|zips|sweep|memcheck|man_pages|fuzzing'

# Puts the fault into the first line that holds the text; fails when none does.
plant() {
    python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, original, faulty = sys.argv[1:]
lines = open(path).read().split("\n")
for i, line in enumerate(lines):
    if original in line:
        lines[i] = line.replace(original, faulty, 1)
        open(path, "w").write("\n".join(lines))
        sys.exit(0)
sys.exit(1)
EOF
}

results=()
for row in "${faults[@]}"; do
    IFS='|' read -r name file original faulty <<<"${row//\\|/$'\x01'}"
    original=${original//$'\x01'/|} faulty=${faulty//$'\x01'/|}
    if [[ ${#wanted[@]} -gt 0 && ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    if ! plant "$worktree/$file" "$original" "$faulty"; then
        results+=("$name|does not apply: no such line in $file")
        continue
    fi
    echo "== $name: $file" >&2
    if ! cmake --build "$build" -j "$jobs" >"$build/mutant-build.log" 2>&1; then
        verdict="killed by the compiler"
    else
        rm -f "$build/Testing/Temporary/CTestCostData.txt" "$build/Testing/Temporary/LastTestsFailed.log"
        # A failure counts once it repeats: a neighbour's burst can spoil a
        # timed test once, a fault spoils it every time.
        if (cd "$build" && ctest -j "$jobs" --stop-on-failure --repeat until-pass:2 -E "$excluded" \
            >"$build/mutant-test.log" 2>&1); then
            verdict="SURVIVED"
            for survivor in "${known_survivors[@]}"; do
                [[ ${survivor%%|*} == "$name" ]] && verdict="SURVIVED (left: ${survivor#*|})"
            done
        else
            killer=$(sed -n 's/^[0-9]*://p' "$build/Testing/Temporary/LastTestsFailed.log" | head -1)
            verdict="killed by ${killer:-an unnamed failure}"
        fi
    fi
    results+=("$name|$verdict")
    git -C "$worktree" checkout -- "$file"
done
cmake --build "$build" -j "$jobs" >/dev/null

printf '\n%-36s %s\n' fault outcome
for result in "${results[@]}"; do printf '%-36s %s\n' "${result%%|*}" "${result#*|}"; done
