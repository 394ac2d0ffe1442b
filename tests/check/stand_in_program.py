#!/usr/bin/python3
"""A stand-in for korvantbus whose answers are known: its --help names forms
and a scope that the program may gain later (peak forms, LAT), and each run
writes a report with fixed figures, or hangs.

Environment: STAND_IN_LOG (a file each run appends its command line to),
STAND_IN_MODE (measure, the default; hang: every run sleeps and ignores
SIGTERM; refuse: every run exits 1 without a report).
"""

import os
import signal
import sys
import time

HELP = """usage: korvantbus F report [T seconds] [K kilobytes] [P workers] [form] [CPU|CACHE|RAM|LAT]
Forms on this processor and system:
  SSE        runs
  SSE2       runs
  3DNOW      does not run: the processor does not report 3DNow!
  AVX        runs
  AVXD       runs
  AVX512     does not run: the processor does not report AVX-512F
  AVXFMA     runs
  AVXFMAD    runs
  AVX512FMA  does not run: the processor does not report AVX-512F
Processors: this process may run on 4; P places workers on them in this order:
  0 1 2 3
A CPU quota (cpu.max) gives this process the time of 1.50 processors; workers beyond it share that time.
"""

FIGURES = {"CPU": ["MF=1000"], "CACHE": ["MF=2000"], "RAM": ["MB=    8.39", "RW=3000",
           "MB=    4.19", "RO=3500", "AV=3300"], "LAT": ["NS=85.25", "CYC=250.1"]}


def main(argv):
    if argv == ["--help"]:
        print(HELP, end="")
        return 0
    if argv == ["--version"]:
        print("korvantbus 0.0.1-stand-in")
        return 0
    log = os.environ.get("STAND_IN_LOG")
    if log:
        with open(log, "a") as out:
            out.write(" ".join(argv[2:]) + "\n")
    mode = os.environ.get("STAND_IN_MODE", "measure")
    if mode == "refuse":
        print("korvantbus: refused", file=sys.stderr)
        return 1
    if mode == "hang":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        while True:
            time.sleep(60)
    report, scope = argv[argv.index("F") + 1], argv[-1]
    with open(report, "w", newline="") as out:
        out.write("KORVANT BUS BANDWIDTH BENCHMARK 7.3\r\nstand-in\r\n\r\n[Params]\r\n")
        for line in FIGURES[scope]:
            out.write(line + "\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
