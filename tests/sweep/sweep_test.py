#!/usr/bin/python3
"""The sweep as a user runs it: against the real program, against a stand-in
program whose answers are known, and in its drawing mode.

Environment: KORVANTBUS_PROGRAM (the built program), KORVANTBUS_SWEEP (the
built sweep), KORVANTBUS_VERSION (the package version).
"""

import contextlib
import csv
import io
import datetime
import importlib.machinery
import importlib.util
import os
import re
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

PROGRAM = os.environ["KORVANTBUS_PROGRAM"]
SWEEP = os.environ["KORVANTBUS_SWEEP"]
VERSION = os.environ["KORVANTBUS_VERSION"]
HEADER = ("form,threads,size_kb,round,rw_mb_s,ro_mb_s,av_mb_s,exit_status,load_start,load_end,"
          "other_use_percent,busy,scope,mf,mhz,fpc,ns_per_load,cycles_per_load")
# Sweeps written before the threads column.
ONE_WORKER_HEADER = "form,size_kb,round,rw_mb_s,ro_mb_s,av_mb_s,exit_status"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
HEAD_KEYS = ["processor", "l1d_kb", "l2_kb", "l3_kb", "date", "program", "seconds", "rounds",
             "scope"]


def run_sweep(*args, timeout=300, stdin=subprocess.DEVNULL, **kwargs):
    return subprocess.run(["/usr/bin/python3", SWEEP, *args], capture_output=True, text=True,
                          stdin=stdin, timeout=timeout, **kwargs)


def read_sweep_csv(path):
    with open(path, newline="") as source:
        lines = source.read().splitlines()
    head = [line for line in lines if line.startswith("#")]
    body = [line for line in lines if not line.startswith("#")]
    return head, body, list(csv.DictReader(body))


def png_size(path):
    with open(path, "rb") as image:
        start = image.read(24)
    assert start[:8] == b"\x89PNG\r\n\x1a\n" and start[12:16] == b"IHDR", path
    return struct.unpack(">II", start[16:24])


def svg_root(path):
    return ElementTree.parse(path).getroot()


def load_sweep():
    """The sweep as a module, for its parts that read the machine and the program."""
    loader = importlib.machinery.SourceFileLoader("sweep", SWEEP)
    sweep = importlib.util.module_from_spec(importlib.util.spec_from_loader("sweep", loader))
    loader.exec_module(sweep)
    return sweep


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="sweep-test-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertPictures(self, prefix):
        self.assertEqual(png_size(prefix + ".png"), (1600, 900))
        root = svg_root(prefix + ".svg")
        self.assertEqual((root.get("width"), root.get("height")), ("1600", "900"))
        with open(prefix + ".svg") as svg:
            return svg.read()


class SweepAgainstTheProgram(Scratch):
    """The real program on this processor: a short sweep, drawing it beside
    a hand-made sweep of another machine, and an interrupted sweep."""

    def short_sweep(self):
        prefix = self.path("short")
        done = run_sweep("--program", PROGRAM, "--forms", "SSE,SSE2", "--from", "4", "--to",
                         "16", "--rounds", "1", "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        return prefix, done.stderr

    def test_short_sweep_then_drawn_beside_another_machine(self):
        prefix, progress = self.short_sweep()
        head, body, rows = read_sweep_csv(prefix + ".csv")
        self.assertEqual([line[2:].partition("=")[0] for line in head], HEAD_KEYS)
        meta = dict(line[2:].partition("=")[::2] for line in head)
        self.assertEqual(meta["program"], f"{os.path.abspath(PROGRAM)} korvantbus {VERSION}")
        self.assertEqual((meta["seconds"], meta["rounds"]), ("1", "1"))
        self.assertIsNotNone(datetime.datetime.fromisoformat(meta["date"]).tzinfo)
        for key in ("l1d_kb", "l2_kb", "l3_kb"):
            self.assertRegex(meta[key], r"^(\d+ \((sysfs|getconf)\))?$")
        self.assertEqual(body[0], HEADER)
        self.assertEqual([(r["form"], r["threads"], r["size_kb"], r["round"]) for r in rows],
                         [(f, "1", s, "1") for s in ("4", "8", "16") for f in ("SSE", "SSE2")])
        for row in rows:
            self.assertEqual(row["exit_status"], "0")
            # The first call of a run pays for its page faults, and at 4 KB it
            # writes 0.004 MB: a few milliseconds of pre-emption on a loaded
            # machine truncate RW to 0. It must still be a figure.
            self.assertGreaterEqual(int(row["rw_mb_s"]), 0, row)
            self.assertGreater(int(row["ro_mb_s"]), 0, row)
            self.assertGreater(int(row["av_mb_s"]), 1000, row)
            # The machine around each point, whatever else runs now.
            self.assertRegex(row["load_start"] + " " + row["load_end"], r"^\d+\.\d\d \d+\.\d\d$")
            self.assertEqual(row["busy"], str(int(float(row["other_use_percent"]) > 10)), row)
        self.assertEqual(len(re.findall(r"point \d of 6: .* AV=\d+ MB/s, about .* left",
                                        progress)), 6, progress)
        self.assertPictures(prefix)

        # Another machine, written by hand as sweeps were before the threads
        # column: smaller caches, an unknown L3, a failed point, and an L2
        # beyond its largest size (not drawn).
        other = self.path("other.csv")
        with open(other, "w") as out:
            out.write("# processor=Hand-made Test Machine\n# l1d_kb=8 (--caches)\n"
                      "# l2_kb=256 (--caches)\n# l3_kb=\n# date=2001-02-03T04:05:06+00:00\n"
                      "# program=/opt/korvantbus korvantbus 7.2.0\n# seconds=1\n# rounds=2\n"
                      f"{ONE_WORKER_HEADER}\n"
                      "SSE,4,1,900,1000,1100,0\nSSE,8,1,800,900,950,0\nSSE,16,1,,,,2\n"
                      "SSE,16,2,500,600,650,0\nSSE,8,2,800,900,1000,0\nSSE,4,2,900,1000,1200,0\n")
        both = self.path("both")
        done = run_sweep("--draw", prefix + ".csv", other, "--out", both)
        self.assertEqual(done.returncode, 0, done.stderr)
        svg = self.assertPictures(both)
        for text in ("Hand-made Test Machine, 2001-02-03T04:05:06+00:00",
                     "caches L1d 8 KB, L2 256 KB, L3 unknown (--caches)",
                     "B: SSE: failed points (1)", "B: L1d 8 KB"):
            self.assertTrue(text in svg, f"{text!r} is not in the SVG")
        self.assertFalse("B: L2 256 KB" in svg, "a cache line above the sizes swept")
        self.assertFalse("worker" in svg, "one worker each, yet the workers are named")
        self.assertFalse(os.path.exists(both + ".csv"))
        self.assertFalse(os.path.exists(both + "-threads.png"), "a scaling picture of one count")

    def test_cache_and_cpu_scope_of_the_peak_forms(self):
        # CACHE: MF by size, with the clock and the operations per cycle of
        # the peak forms; CPU: one point per form and number of workers.
        runs = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True).stdout
        forms = [f for f in ("AVXFMA", "AVXFMAD") if re.search(rf"(?m)^  {f} +runs$", runs)]
        if not forms:
            self.skipTest("this processor runs no peak form")
        prefix = self.path("cache")
        done = run_sweep("--program", PROGRAM, "--scope", "CACHE", "--forms", ",".join(forms),
                         "--from", "4", "--to", "8", "--rounds", "1", "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        head, body, rows = read_sweep_csv(prefix + ".csv")
        self.assertIn("# scope=CACHE", head)
        self.assertEqual(body[0], HEADER)
        self.assertEqual([(r["form"], r["size_kb"], r["scope"]) for r in rows],
                         [(f, s, "CACHE") for s in ("4", "8") for f in forms])
        for row in rows:
            self.assertEqual((row["exit_status"], row["av_mb_s"]), ("0", ""), row)
            self.assertGreater(int(row["mhz"]), 0, row)
            self.assertEqual(row["fpc"], f"{int(row['mf']) / int(row['mhz']):.1f}", row)
        svg = self.assertPictures(prefix)
        self.assertIn("CACHE scope: MF by buffer size", svg)

        prefix = self.path("cpu")
        done = run_sweep("--program", PROGRAM, "--scope", "cpu", "--forms", forms[0] + ",SSE",
                         "--threads", "1,2", "--rounds", "1", "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        _, _, rows = read_sweep_csv(prefix + ".csv")
        self.assertEqual(sorted((r["form"], r["threads"], r["size_kb"]) for r in rows),
                         sorted((f, n, "") for f in (forms[0], "SSE") for n in ("1", "2")))
        for row in rows:
            self.assertGreater(int(row["mf"]), 0, row)
            self.assertEqual(row["mhz"] == "", row["form"] == "SSE", row)
        svg = self.assertPictures(prefix)
        self.assertIn("CPU scope: MF by form and number of workers", svg)
        # A RAM sweep and a CACHE sweep are not one picture.
        done = run_sweep("--draw", prefix + ".csv", self.path("cache.csv"), "--out",
                         self.path("mixed"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("different scopes", done.stderr)

    def test_sweep_over_one_and_two_workers_draws_both_pictures(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("this process may run on one processor: --threads 1,2 is refused")
        prefix = self.path("scaling")
        done = run_sweep("--program", PROGRAM, "--forms", "SSE2", "--from", "16", "--to", "64",
                         "--threads", "1,2", "--rounds", "1", "--caches", "16,32,",
                         "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        _, body, rows = read_sweep_csv(prefix + ".csv")
        self.assertEqual(body[0], HEADER)
        self.assertEqual([(r["threads"], r["size_kb"]) for r in rows],
                         [(n, s) for s in ("16", "32", "64") for n in ("1", "2")])
        for row in rows:
            self.assertEqual(row["exit_status"], "0", row)
            self.assertGreater(int(row["av_mb_s"]), 1000, row)
        self.assertEqual(len(re.findall(r"point \d of 6: SSE2 P [12] \d+ KB round 1: AV=\d+ MB/s",
                                        done.stderr)), 6, done.stderr)
        self.assertIn("SSE2, 2 workers", self.assertPictures(prefix))
        by_workers = self.assertPictures(prefix + "-threads")
        for text in ("L1d = 16 KB, measured at 16 KB", "L2 = 32 KB, measured at 32 KB",
                     "L3 unknown"):
            self.assertIn(text, by_workers)

    def test_latency_sweep_draws_nanoseconds_by_size(self):
        threads = ["--threads", "1,2"] if len(os.sched_getaffinity(0)) >= 2 else []
        counts = ("1", "2") if threads else ("1",)
        prefix = self.path("latency")
        done = run_sweep("--program", PROGRAM, "--scope", "lat", "--from", "4", "--to", "16",
                         "--rounds", "1", *threads, "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        head, body, rows = read_sweep_csv(prefix + ".csv")
        self.assertIn("# scope=LAT", head)
        self.assertEqual(body[0], HEADER)
        self.assertEqual([(r["form"], r["threads"], r["size_kb"]) for r in rows],
                         [("LAT", n, s) for s in ("4", "8", "16") for n in counts])
        for row in rows:
            self.assertEqual((row["exit_status"], row["scope"]), ("0", "LAT"), row)
            self.assertRegex(row["ns_per_load"], r"^[0-9]+\.[0-9]{2}$", row)
            self.assertGreater(float(row["ns_per_load"]), 0.0, row)
            self.assertEqual((row["rw_mb_s"], row["ro_mb_s"], row["mf"]), ("", "", ""), row)
            # With a second worker, the bandwidth it read beside the chase.
            self.assertEqual(row["av_mb_s"] != "", row["threads"] == "2", row)
        svg = self.assertPictures(prefix)
        for text in ("LAT scope: NS by buffer size", "NS, nanoseconds per load", "load average"):
            self.assertIn(text, svg)
        self.assertFalse(os.path.exists(prefix + "-threads.png"), "a bandwidth scaling picture")

    def test_interrupted_sweep_keeps_its_rows_and_draws_them(self):
        prefix = self.path("stopped")
        # Ctrl-C reaches the whole foreground group: the sweep and its run.
        sweep = subprocess.Popen(
            ["/usr/bin/python3", SWEEP, "--program", PROGRAM, "--forms", "SSE2", "--from", "4",
             "--to", "256", "--rounds", "1", "--out", prefix],
            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and sweep.poll() is None:
            if os.path.exists(prefix + ".csv"):
                _, _, rows = read_sweep_csv(prefix + ".csv")
                if len(rows) >= 2:
                    break
            time.sleep(0.05)
        os.killpg(sweep.pid, signal.SIGINT)
        _, progress = sweep.communicate(timeout=30)
        self.assertEqual(sweep.returncode, 130, progress)
        _, _, rows = read_sweep_csv(prefix + ".csv")
        self.assertGreaterEqual(len(rows), 2)
        self.assertLess(len(rows), 7)
        self.assertEqual(len(re.findall(r"point \d of 7", progress)), len(rows), progress)
        for row in rows:
            self.assertEqual(row["exit_status"], "0", row)
        self.assertPictures(prefix)


# A stand-in program with known answers: it lists SSE, SSE2, 3DNOW and AVX but
# runs only SSE and SSE2; SSE2 at 8 KB writes ERR=1 into a report that is
# otherwise whole, SSE at 16 KB cannot run. Its figures grow with the workers
# of P (STAND_IN_NO_P: a program from before P, which names no P key). Each
# measured run logs its form, size, P value ("-" for none) and standard input.
STAND_IN = r"""#!/bin/sh
case "$1" in
--help) echo "usage: stand-in F report [T seconds] [K kilobytes]${STAND_IN_NO_P:- [P workers]} [SSE|SSE2|3DNOW|AVX] [CPU|CACHE|RAM]"
        exit 0 ;;
--version) echo "stand-in 1.0"; exit 0 ;;
esac
report=$2; shift 2; size=4000; form=SSE; measured=no; workers=-
while [ $# -gt 0 ]; do
    case $1 in T) measured=yes; shift ;; K) size=$2; shift ;; P) workers=$2; shift ;;
               RAM) ;; *) form=$1 ;; esac
    shift
done
case $form in SSE|SSE2) ;; *) echo "stand-in: no $form here" >&2; exit 1 ;; esac
[ $measured = yes ] && echo "$form $size $workers $(readlink /proc/$$/fd/0)" >>"$STAND_IN_LOG"
[ $form:$size = SSE:16 ] && { echo "stand-in: cannot run" >&2; exit 1; }
factor=${workers#-}; factor=${factor:-1}
printf 'KORVANT BUS BANDWIDTH BENCHMARK 7.3\r\n[Params]\r\nMode=%s\r\nRW=%d\r\nRO=%d\r\n' \
    "$form" $((size * 10 * factor)) $((size * 20 * factor)) >"$report"
[ $form:$size = SSE2:8 ] && printf 'ERR=1\r\n' >>"$report"
printf 'AV=%d\r\n' $((size * 30 * factor)) >>"$report"
"""


class SweepLogic(Scratch):
    """Order, standard input, forms, failed points and usage, against the stand-in."""

    def setUp(self):
        super().setUp()
        self.stand_in = self.path("stand-in")
        with open(self.stand_in, "w") as out:
            out.write(STAND_IN)
        os.chmod(self.stand_in, stat.S_IRWXU)
        self.log = self.path("runs.log")
        self.env = dict(os.environ, STAND_IN_LOG=self.log)

    def test_rounds_alternate_forms_come_from_the_program_and_failures_are_rows(self):
        prefix = self.path("sweep")
        with open(self.stand_in) as not_dev_null:
            done = run_sweep("--program", self.stand_in, "--from", "4", "--to", "20", "--rounds",
                             "2", "--caches", "8,,64", "--sample", "0", "--out", prefix, env=self.env,
                             stdin=not_dev_null)
        self.assertEqual(done.returncode, 2, done.stderr)
        ascending = [(f, s) for s in (4, 8, 16) for f in ("SSE", "SSE2")]
        with open(self.log) as log:
            runs = [line.split() for line in log]
        self.assertEqual([(f, int(s)) for f, s, _, _ in runs], ascending + ascending[::-1])
        # Without --threads the program runs as it does without P.
        self.assertEqual({workers for _, _, workers, _ in runs}, {"-"})
        self.assertEqual({stdin for _, _, _, stdin in runs}, {"/dev/null"})
        head, _, rows = read_sweep_csv(prefix + ".csv")
        self.assertIn("# l1d_kb=8 (--caches)", head)
        self.assertIn("# l2_kb=", head)
        self.assertIn("# l3_kb=64 (--caches)", head)
        self.assertEqual({r["threads"] for r in rows}, {"1"})
        cells = {(r["form"], r["size_kb"], r["round"]):
                 (r["rw_mb_s"], r["ro_mb_s"], r["av_mb_s"], r["exit_status"]) for r in rows}
        self.assertEqual(len(cells), 12)
        for round_number in "12":
            self.assertEqual(cells[("SSE", "4", round_number)], ("40", "80", "120", "0"))
            self.assertEqual(cells[("SSE2", "8", round_number)], ("", "", "", "0"))
            self.assertEqual(cells[("SSE", "16", round_number)], ("", "", "", "1"))
        self.assertIn("failed, exit status 1: stand-in: cannot run", done.stderr)
        self.assertPictures(prefix)
        self.assertFalse(os.path.exists(prefix + "-threads.png"))

    def test_busy_share_of_the_points_processors(self):
        sweep = load_sweep()
        # Ticks of each processor: user nice system idle iowait irq softirq steal guest.
        before = sweep.processor_times("cpu  9 9 9 9 9 9 9 9\ncpu0 0 0 0 0 0 0 0 0 5\n"
                                       "cpu1 0 0 0 0 0 0 0 0\ncpu2 0 0 0 0 0 0 0 0\nintr 5\n")
        after = sweep.processor_times("cpu0 50 0 10 40 0 0 0 0 7\ncpu1 0 0 5 90 5 0 0 0\n"
                                      "cpu2 20 0 0 80 0 0 0 0\n")
        self.assertEqual(after[0], (60, 100), "guest time is in user time already")
        self.assertEqual(after[1], (5, 100), "iowait is not busy")
        for order, workers, share in [([0, 1, 2], 1, 0.60), ([1, 2, 0], 2, 0.125),
                                      ([0, 1, 2], 3, 0.85 / 3), ([0, 1, 2], None, 0.05),
                                      ([7], 1, 0.0)]:
            self.assertAlmostEqual(sweep.other_use(before, after, order, workers), share,
                                   msg=f"{order} {workers}")
        self.assertEqual(sweep.placement_order(
            "Processors: this process may run on 4; P places workers on them in this order "
            "(one on each core first, faster cores first, then SMT siblings):\n  2 3 0 1\n"),
            [2, 3, 0, 1])

    def test_default_largest_size_shares_half_the_memory_among_the_workers(self):
        sweep = load_sweep()
        # (available memory in KB, most workers, largest size swept)
        for available, workers, largest in [(None, 4, 1048576), (8388608, 1, 1048576),
                                            (8388608, 16, 262144), (8388608, 48, 65536),
                                            (1048576, 256, 2048), (100, 2, 16)]:
            sweep.available_memory_kb = lambda: available
            self.assertEqual(sweep.sizes_between(4, sweep.default_largest_kb(workers))[-1],
                             largest, f"{available} KB, {workers} workers")

    def test_busy_point_is_marked_in_the_csv_the_picture_and_on_stderr(self):
        sweep = load_sweep()
        # Before each point: processor 0 half busy, every other idle.
        readings = iter([{0: (0, 0), 1: (0, 0)}, {0: (50, 100), 1: (0, 100)},
                         {0: (50, 100), 1: (0, 100)}, {0: (55, 200), 1: (0, 200)}])
        sweep.read_proc_stat = lambda: next(readings)
        sweep.placement_order = lambda help_text: [0, 1]
        prefix = self.path("busy")
        os.environ["STAND_IN_LOG"] = self.log
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            status = sweep.main(["--program", self.stand_in, "--forms", "SSE", "--from", "4",
                                 "--to", "8", "--threads", "1", "--rounds", "1", "--sample",
                                 "0.01", "--caches", ",,", "--out", prefix])
        self.assertEqual(status, 0, errors.getvalue())
        _, _, rows = read_sweep_csv(prefix + ".csv")
        self.assertEqual([(r["size_kb"], r["other_use_percent"], r["busy"]) for r in rows],
                         [("4", "50.0", "1"), ("8", "5.0", "0")])
        self.assertIn("warning: SSE P 1 4 KB round 1 is busy: other work used 50 % of its "
                      "processors", errors.getvalue())
        self.assertNotIn("8 KB round 1 is busy", errors.getvalue())
        self.assertIn("SSE: busy points (1), other work &gt; 10 % of their processors",
                      self.assertPictures(prefix))

    def test_each_number_of_workers_runs_with_p_and_rounds_alternate_them(self):
        prefix = self.path("scaling")
        done = run_sweep("--program", self.stand_in, "--forms", "SSE2", "--from", "4", "--to",
                         "8", "--threads", "2,1", "--rounds", "2", "--caches", "4,8,",
                         "--sample", "0", "--out", prefix, env=self.env)
        self.assertEqual(done.returncode, 2, done.stderr)  # SSE2 at 8 KB: ERR=1
        ascending = [(size, workers) for size in ("4", "8") for workers in ("1", "2")]
        with open(self.log) as log:
            runs = [tuple(line.split()[1:3]) for line in log]
        self.assertEqual(runs, ascending + ascending[::-1])
        _, body, rows = read_sweep_csv(prefix + ".csv")
        self.assertEqual(body[0], HEADER)
        self.assertEqual([(r["threads"], r["size_kb"], r["round"], r["av_mb_s"]) for r in rows],
                         [("1", "4", "1", "120"), ("2", "4", "1", "240"), ("1", "8", "1", ""),
                          ("2", "8", "1", ""), ("2", "8", "2", ""), ("1", "8", "2", ""),
                          ("2", "4", "2", "240"), ("1", "4", "2", "120")])
        self.assertRegex(done.stderr, r"point 2 of 8: SSE2 P 2 4 KB round 1: AV=240 MB/s")
        self.assertIn("SSE2, 2 workers", self.assertPictures(prefix))
        self.assertIn("L1d = 4 KB, measured at 4 KB", self.assertPictures(prefix + "-threads"))

    def test_scaling_drawn_from_a_sweep_and_beside_one_from_before(self):
        scaling = os.path.join(FIXTURES, "scaling.csv")
        one_worker = os.path.join(FIXTURES, "one-worker.csv")
        prefix = self.path("drawn")
        done = run_sweep("--draw", scaling, one_worker, "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        by_size = self.assertPictures(prefix)
        for text in ("A: SSE2, 1 worker", "A: AVX, 4 workers", "A: AVX, 4 workers: failed points (1)",
                     "B: SSE", "B: SSE: failed points (1)"):
            self.assertIn(text, by_size)
        by_workers = self.assertPictures(prefix + "-threads")
        for text in ("A: L1d = 32 KB, measured at 32 KB", "A: L2 = 512 KB, measured at 512 KB",
                     "A: L3 = 16 MB, measured at 16 MB", "A: 4 × L3 = 64 MB, measured at 64 MB",
                     "B: L1d = 16 KB, measured at 16 KB", "B: L3 unknown",
                     "ideal: n × the figure of one worker", "AV by number of workers on "
                     "Hand-made Four-Core Machine and Hand-made One-Worker Machine"):
            self.assertIn(text, by_workers)

        # The figures behind the lines: medians of the two rounds, the ideal
        # scaled from one worker; a round that failed leaves the other.
        sweep = load_sweep()
        s = sweep.Sweep(scaling)
        self.assertEqual(s.worker_counts(), [1, 2, 4])
        cases = [  # form, target KB (a cache level), size measured, medians
            ("SSE2", 32, 32, [90397.5, 177210.5, 345521.5]),
            ("AVX", 4 * 16384, 65536, [15344.0, 20995.5, 22582]),
            ("SSE2", 1500, 4096, [39899.0, 69724.0, 122530.5]),
            ("SSE2", 1 << 30, 65536, [14402.5, 19359.5, 20810.0]),
        ]
        for form, target, size, medians in cases:
            with self.subTest(form=form, target=target):
                self.assertEqual(sweep.nearest_size(s.sizes(), target), size)
                counts, got, lowest, highest, ideal = sweep.scaling_line(s, form, size)
                self.assertEqual((counts, got), ([1, 2, 4], medians))
                self.assertEqual(ideal, [medians[0] * n for n in counts])
                self.assertTrue(all(low <= m <= high
                                    for low, m, high in zip(lowest, got, highest)))

        # A sweep from before alone: one picture, as before.
        alone = self.path("alone")
        done = run_sweep("--draw", one_worker, "--out", alone)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("worker", self.assertPictures(alone))
        self.assertFalse(os.path.exists(alone + "-threads.png"))

    def test_bad_usage_and_no_program(self):
        not_a_sweep = self.path("not-a-sweep.csv")
        with open(not_a_sweep, "w") as out:
            out.write("a,b,c\n1,2,3\n")
        lonely_sweep = self.path("korvantbus-sweep")
        with open(SWEEP) as source, open(lonely_sweep, "w") as out:
            out.write(source.read())
        stand_in = ["--program", self.stand_in]
        too_many = len(os.sched_getaffinity(0)) + 1
        cases = [
            (["--rounds", "0", *stand_in], "--rounds must be at least 1"),
            (["--scope", "LAT", "--forms", "SSE", *stand_in], "--scope LAT takes no --forms"),
            (["--seconds", "0", *stand_in], "--seconds must be at least 1"),
            (["--from", "2", *stand_in], "--from must lie between 4 and 1048576"),
            (["--to", "2097152", *stand_in], "--to must lie between"),
            (["--from", "40", "--to", "60", *stand_in], "no power-of-two size"),
            (["--forms", "SSE;SSE2", *stand_in], "--forms takes"),
            (["--caches", "1,2,3,4", *stand_in], "--caches takes up to three"),
            (["--caches", "32K", *stand_in], "--caches takes up to three"),
            (["--threads", "0", *stand_in], "a number of workers is at least 1"),
            (["--threads", "1,0", *stand_in], "a number of workers is at least 1"),
            (["--threads", str(too_many), *stand_in],
             f"{too_many} workers were requested, but this process may run on {too_many - 1} "
             "processors"),
            (["--threads", "1,two", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "1;2", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "1,,2", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "-1", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "2.0", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "", *stand_in], "--threads takes numbers of workers"),
            (["--threads", "every", *stand_in], "--threads takes numbers of workers"),
            (["--draw", not_a_sweep, "--threads", "1"], "--draw takes only CSV files"),
            (["--rounds", "many"], "invalid int value"),
            (["--frobnicate"], "unrecognized arguments"),
            (["--draw", not_a_sweep, "--forms", "SSE"], "--draw takes only CSV files"),
            (["--draw", self.path("missing.csv")], "cannot read"),
            (["--draw", not_a_sweep], "is not a sweep"),
            (["--program", self.path("missing")], "no program"),
            (["--program", not_a_sweep], "no program"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run_sweep(*args, "--out", self.path("out"), env=self.env)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)
        # A program from before P cannot run workers.
        done = run_sweep("--threads", "1", *stand_in, "--out", self.path("out"),
                         env=dict(self.env, STAND_IN_NO_P=" "))
        self.assertEqual((done.returncode, len(done.stderr.splitlines())), (1, 1), done.stderr)
        self.assertIn("has no P key for workers", done.stderr)
        self.assertFalse(os.path.exists(self.log), "a bad command line measured something")
        # Nothing beside it and nothing on PATH.
        done = subprocess.run(["/usr/bin/python3", lonely_sweep, "--out", self.path("out")],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=dict(self.env, PATH="/nonexistent"), timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no program: korvantbus is neither beside this command nor on PATH",
                      done.stderr)

    def test_cache_sizes_from_sysfs_else_getconf(self):
        sweep = load_sweep()
        def getconf_kb(name):
            out = subprocess.run(["getconf", name], capture_output=True, text=True).stdout.strip()
            return (int(out) // 1024, "getconf") if out.isdigit() and int(out) >= 1024 else None
        getconf = {"l1d_kb": getconf_kb("LEVEL1_DCACHE_SIZE"),
                   "l2_kb": getconf_kb("LEVEL2_CACHE_SIZE"),
                   "l3_kb": getconf_kb("LEVEL3_CACHE_SIZE")}
        # A level 1 instruction cache is not the data cache; a level with
        # no size file is not known there.
        whole = {"index0": ("1", "Data", "48K"), "index1": ("1", "Instruction", "32K"),
                 "index2": ("2", "Unified", "1024K"), "index3": ("3", "Unified", "32M")}
        level1_only = {"index0": ("1", "Data", "32K"), "index1": ("2", "Unified", None)}
        cases = [
            (whole, {"l1d_kb": (48, "sysfs"), "l2_kb": (1024, "sysfs"),
                     "l3_kb": (32768, "sysfs")}),
            (level1_only, dict(getconf, l1d_kb=(32, "sysfs"))),
            (None, getconf),
        ]
        for number, (folders, caches) in enumerate(cases):
            base = self.path(f"cache{number}")
            for index, (level, kind, size) in (folders or {}).items():
                os.makedirs(os.path.join(base, index))
                for name, value in (("level", level), ("type", kind), ("size", size)):
                    if value is not None:
                        with open(os.path.join(base, index, name), "w") as out:
                            out.write(value + "\n")
            self.assertEqual(sweep.detect_caches(base), caches, folders)

    def test_numbers_of_workers(self):
        sweep = load_sweep()
        cases = [("all", 1, [1]), ("all", 2, [1, 2]), ("ALL", 6, [1, 2, 4, 6]),
                 ("all", 8, [1, 2, 4, 8]), ("4, 1,2,2", 4, [1, 2, 4]), ("3", 3, [3])]
        for text, available, counts in cases:
            with self.subTest(text=text, available=available):
                self.assertEqual(sweep.parse_threads_option(text, available), counts)
        cases = [("usage: korvantbus F report [T seconds] [K kilobytes] [P workers] [form]", True),
                 ("usage: korvantbus F report [T seconds] [K kilobytes] [form]", False)]
        for help_text, runs_workers in cases:
            self.assertEqual(sweep.program_runs_workers(help_text), runs_workers, help_text)

    def test_forms_read_from_the_programs_help(self):
        sweep = load_sweep()
        cases = [
            ("usage: korvantbus F report [T seconds] [SSE|SSE2|3DNOW] [CPU|CACHE|RAM]\n",
             ["SSE", "SSE2", "3DNOW"]),
            ("usage: korvantbus F report [form] [CPU|CACHE|RAM]\n  form  SSE, SSE2, 3DNOW\n"
             "Forms on this processor and system:\n  SSE      runs\n  SSE2     runs\n"
             "  3DNow    does not run: the processor does not report 3DNow!\n  AVX      runs\n"
             "  AVX512D  does not run: the processor does not report AVX-512F\n",
             ["SSE", "SSE2", "3DNOW", "AVX", "AVX512D"]),
            ("usage: korvantbus F report [form] [CPU|CACHE|RAM]\n", []),
        ]
        for help_text, forms in cases:
            self.assertEqual(sweep.forms_named_in_help(help_text), forms, help_text)

    def test_help_and_version(self):
        done = run_sweep("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("korvantbus-sweep --draw A.csv [B.csv ...] [--out PREFIX]", done.stdout)
        done = run_sweep("--version")
        self.assertEqual((done.returncode, done.stdout), (0, f"korvantbus-sweep {VERSION}\n"))


if __name__ == "__main__":
    unittest.main()
