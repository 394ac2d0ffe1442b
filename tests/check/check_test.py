#!/usr/bin/python3
"""The node check as a site runs it: against the real program and a copy
with a wrong kernel, against stand-in programs whose answers are known, and
on lines and references written by hand.

Environment: KORVANTBUS_PROGRAM (the built program), KORVANTBUS_WRONG_KERNEL
(the test-only copy whose compute and cache kernels get a result wrong),
KORVANTBUS_CHECK (the built check), KORVANTBUS_VERSION (the package version).
"""

import copy
from fractions import Fraction
import glob
import importlib.machinery
import importlib.util
import json
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

PROGRAM = os.environ["KORVANTBUS_PROGRAM"]
WRONG_KERNEL = os.environ["KORVANTBUS_WRONG_KERNEL"]
CHECK = os.environ["KORVANTBUS_CHECK"]
VERSION = os.environ["KORVANTBUS_VERSION"]
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_program.py")
LINE_KEYS = ["schema", "host", "node", "time", "version", "cpu_model", "cpus", "available",
             "quota", "load_before", "load_after", "busy", "measurements"]
MEASUREMENT_KEYS = ["scope", "form", "k", "p", "figure", "unit", "status", "errors"]
UNITS = {"CPU": "MFLOP/s", "CACHE": "MFLOP/s", "RAM": "MB/s", "LAT": "ns"}


def run_check(*args, env=None, timeout=200):
    environment = {k: v for k, v in os.environ.items() if k != "SLURMD_NODENAME"}
    environment.update(env or {})
    return subprocess.run(["/usr/bin/python3", CHECK, *args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=timeout, env=environment)


def load_check():
    """The check as a module, for its parts that read sysfs and plan the runs."""
    loader = importlib.machinery.SourceFileLoader("check", CHECK)
    check = importlib.util.module_from_spec(importlib.util.spec_from_loader("check", loader))
    loader.exec_module(check)
    return check


def read_json_lines(path):
    with open(path) as source:
        return [json.loads(text) for text in source.read().splitlines()]


def hand_made_line(node, figures, cpu_model="Test Processor 9000", load=0.5, errors=None):
    """A line of a 4-processor node: figures {scope: figure}, errors {scope: count}."""
    measurements = []
    for scope, figure in figures.items():
        measurements.append({
            "scope": scope, "form": None if scope == "LAT" else "AVX",
            "k": {"CPU": None, "CACHE": 256, "RAM": 65536, "LAT": 262144}[scope],
            "p": None if scope == "LAT" else 0, "figure": figure, "unit": UNITS[scope],
            "status": 2 if (errors or {}).get(scope) else 0,
            "errors": (errors or {}).get(scope, 0)})
    return {"schema": 1, "host": "rack1", "node": node, "time": "2026-12-17T10:00:00Z",
            "version": "korvantbus 7.3.0", "cpu_model": cpu_model, "cpus": 4, "available": 4,
            "quota": None, "load_before": load, "load_after": load, "busy": load > 4,
            "measurements": measurements}


def png_size(path):
    with open(path, "rb") as image:
        start = image.read(24)
    assert start[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", start[16:24])


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="check-test-")
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_lines(self, name, lines):
        with open(self.path(name), "w") as out:
            for line in lines:
                out.write(json.dumps(line) + "\n")
        return self.path(name)

    def assertOneLine(self, done, status, pattern):
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), 1, done.stdout)
        self.assertRegex(done.stdout, pattern)
        self.assertNotIn("Traceback", done.stderr)


def read_text(path):
    with open(path) as source:
        return source.read().strip()


def last_level_caches_kb():
    """The distinct last-level caches of the processors this process may run on."""
    instances = {}
    for cpu in os.sched_getaffinity(0):
        caches = []
        for index in glob.glob(f"/sys/devices/system/cpu/cpu{cpu}/cache/index*"):
            def read(name):
                return read_text(os.path.join(index, name))

            if read("type") in ("Data", "Unified"):
                caches.append((int(read("level")), read("shared_cpu_list"),
                               int(read("size").rstrip("K"))))
        if caches:
            level, shared, size = max(caches)
            instances[(level, shared)] = size
    return sum(instances.values())


class CheckAgainstTheProgram(Scratch):
    """The real program on this processor: the JSON line of a run, a reference
    learned from it, its verdicts on edited copies, and the wrong kernel."""

    def test_real_run_learned_then_verified_and_edited(self):
        lines = self.path("lines.jsonl")
        done = run_check("run", "--program", PROGRAM, "--json", lines)
        self.assertOneLine(done, 0, r"^OK: measured \(no reference given\): ")
        [line] = read_json_lines(lines)
        self.assertEqual(list(line), LINE_KEYS)
        self.assertEqual((line["schema"], line["version"]), (1, f"korvantbus {VERSION}"))
        self.assertEqual(line["node"], line["host"])
        self.assertRegex(line["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(line["cpus"], os.cpu_count())
        self.assertEqual(line["available"], len(os.sched_getaffinity(0)))
        self.assertEqual(line["busy"], line["load_before"] > line["available"])
        self.assertTrue(line["cpu_model"])
        measurements = line["measurements"]
        scopes = [m["scope"] for m in measurements]
        self.assertIn(scopes, (["CPU", "CACHE", "RAM"], ["CPU", "CPU", "CACHE", "RAM"],
                               ["CPU", "CACHE", "RAM", "LAT"],
                               ["CPU", "CPU", "CACHE", "RAM", "LAT"]))
        design = measurements[0]["form"]
        for m in measurements:
            self.assertEqual(list(m)[:len(MEASUREMENT_KEYS)], MEASUREMENT_KEYS)
            self.assertEqual((m["status"], m["errors"], m["unit"]), (0, 0, UNITS[m["scope"]]), m)
            self.assertGreater(m["figure"], 0, m)
            if m["scope"] in ("CACHE", "RAM"):
                self.assertEqual((m["form"], m["p"]), (design, 0), m)
        by_scope = {m["scope"]: m for m in measurements}
        self.assertGreater(min(by_scope["RAM"]["rw"], by_scope["RAM"]["ro"]), 0)
        # Each worker's share of four times the distinct last-level caches.
        ram_kb = by_scope["RAM"]["k"]
        self.assertGreaterEqual(ram_kb * line["available"], 4 * last_level_caches_kb())
        self.assertLess(ram_kb * line["available"], 8 * last_level_caches_kb())
        l2 = "/sys/devices/system/cpu/cpu0/cache/index2/size"
        if os.path.exists(l2):
            half_l2 = int(read_text(l2).rstrip("K")) // 2
            self.assertTrue(half_l2 // 2 < by_scope["CACHE"]["k"] <= half_l2, by_scope["CACHE"])

        done = run_check("learn", lines)
        self.assertEqual(done.returncode, 0, done.stderr)
        reference = self.path("reference.json")
        with open(reference, "w") as out:
            out.write(done.stdout)
        [kind] = json.loads(done.stdout)["kinds"]
        self.assertEqual((kind["cpu_model"], kind["cpus"]), (line["cpu_model"], line["cpus"]))
        for entry in kind["measurements"]:
            # LAT's nanoseconds are better lower: its bound lies above.
            if entry["better"] == "lower":
                self.assertGreaterEqual(Fraction(str(entry["bound"])),
                                        Fraction(105, 100) * Fraction(str(entry["expected"])),
                                        entry)
            else:
                self.assertLessEqual(Fraction(str(entry["bound"])),
                                     Fraction(95, 100) * entry["expected"], entry)
        done = run_check("verify", lines, "--reference", reference)
        self.assertOneLine(done, 0, rf"^{re.escape(line['node'])}: OK: every figure at or above "
                           "its bound: ")

        cpu = f"{design} CPU"
        cache = f"{design} CACHE {by_scope['CACHE']['k']} KB"

        def slow(edited, load):
            edited["measurements"][0]["figure"] = int(kind["measurements"][0]["bound"] / 2)
            edited["load_before"] = load * edited["available"]

        def wrong(edited, load):
            edited["measurements"][scopes.index("CACHE")].update(errors=3, status=2)
            edited["load_before"] = load * edited["available"]

        cases = [
            ("slow", [slow], 0.1, 1, rf"WARNING: {cpu} \d+ MFLOP/s, 5\d % below its bound [\d.]+$"),
            ("wrong", [wrong], 0.1, 2, rf"CRITICAL: {cache} wrote ERR=1 \(3 lines\)$"),
            ("other", [lambda e, _: e.update(cpu_model="Other Processor 1")], 0.1, 3,
             r"UNKNOWN: no reference for Other Processor 1 with \d+ processors$"),
            ("busy", [slow], 2.6, 3, rf"UNKNOWN: busy: load [0-9.]+ on \d+ processors; {cpu} "
             r"5\d % below$"),
            ("busy and wrong", [slow, wrong], 2.6, 2, rf"CRITICAL: {cache} wrote ERR=1"),
        ]
        edited_lines = []
        for node, edits, load, status, pattern in cases:
            with self.subTest(node):
                edited = copy.deepcopy(line)
                edited["node"] = node
                for edit in edits:
                    edit(edited, load)
                edited_lines.append(edited)
                done = run_check("verify", self.write_lines("one.jsonl", [edited]),
                                 "--reference", reference)
                self.assertOneLine(done, status, f"^{node}: {pattern}")
        # Every node at once: a line each, and the worst status.
        done = run_check("verify", self.write_lines("all.jsonl", [line] + edited_lines),
                         "--reference", reference)
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertEqual([text.split(":")[0] for text in done.stdout.splitlines()],
                         [line["node"]] + [node for node, *_ in cases])

    def test_wrong_kernel_is_critical(self):
        lines = self.path("lines.jsonl")
        done = run_check("run", "--program", WRONG_KERNEL, "--budget", "20", "--json", lines)
        # The widest form's CPU run, the peak form's where there is one, and CACHE.
        self.assertOneLine(done, 2, r"^CRITICAL: \w+ CPU wrote ERR=1( \(\d+ lines\))?; (\w+ CPU "
                           r"wrote ERR=1( \(\d+ lines\))?; )?\w+ CACHE \d+ KB wrote ERR=1")
        [line] = read_json_lines(lines)
        cpu = line["measurements"][0]
        self.assertEqual((cpu["scope"], cpu["status"], cpu["figure"]), ("CPU", 2, None))
        self.assertGreaterEqual(cpu["errors"], 1)


class CheckLogic(Scratch):
    """Stand-in programs, a sysfs tree and lines written by hand."""

    def test_runs_read_from_the_help_of_a_later_program(self):
        log = self.path("runs.log")
        lines = self.path("lines.jsonl")
        done = run_check("run", "--program", STAND_IN, "--json", lines, "--budget", "10",
                         env={"STAND_IN_LOG": log, "SLURMD_NODENAME": "node17"})
        self.assertOneLine(done, 0, r"^OK: measured .*AVXFMA CPU 1000 MFLOP/s, .*LAT \d+ \w+ "
                           r"85\.25 ns$")
        with open(log) as source:
            runs = [re.sub(r"^T \d+ ", "", text) for text in source.read().splitlines()]
        cache_kb = self.half_l2_kb()
        ram_kb = 4 * last_level_caches_kb()
        per_worker = 4
        while per_worker * 4 < ram_kb:
            per_worker *= 2
        self.assertEqual(runs, ["P 0 AVX CPU", "P 0 AVXFMA CPU", f"K {cache_kb} P 0 AVX CACHE",
                                f"K {per_worker} P 0 AVX RAM", f"K {per_worker * 4} LAT"])
        [line] = read_json_lines(lines)
        self.assertEqual((line["node"], line["available"], line["quota"]), ("node17", 4, 1.5))
        self.assertEqual(line["version"], "korvantbus 0.0.1-stand-in")
        ram, lat = line["measurements"][3], line["measurements"][4]
        self.assertEqual((ram["figure"], ram["rw"], ram["ro"]), (3300, 3000, 3500))
        self.assertEqual((lat["form"], lat["p"], lat["figure"], lat["unit"]),
                         (None, None, 85.25, "ns"))

    def half_l2_kb(self):
        size = "/sys/devices/system/cpu/cpu{}/cache/index2/size".format(
            min(os.sched_getaffinity(0)))
        half = int(read_text(size).rstrip("K")) // 2 if os.path.exists(size) else 256
        kb = 4
        while kb * 2 <= min(half, 4096):
            kb *= 2
        return kb

    def test_sizes_from_a_machine_of_two_last_level_caches(self):
        check = load_check()
        sysfs = self.path("cpu")
        # Four processors: a 1 MB L2 each, two 16 MB L3s shared by 0-1 and 2-3.
        for cpu in range(4):
            for index, (level, kind, size, shared) in enumerate([
                    (1, "Data", "48K", str(cpu)), (1, "Instruction", "32K", str(cpu)),
                    (2, "Unified", "1024K", str(cpu)),
                    (3, "Unified", "16384K", "0-1" if cpu < 2 else "2-3")]):
                folder = os.path.join(sysfs, f"cpu{cpu}", "cache", f"index{index}")
                os.makedirs(folder)
                for name, value in [("level", level), ("type", kind), ("size", size),
                                    ("shared_cpu_list", shared)]:
                    with open(os.path.join(folder, name), "w") as out:
                        out.write(f"{value}\n")
        self.assertEqual(check.cache_sizes([0, 1, 2, 3], sysfs), (1024, 32768))
        self.assertEqual(check.cache_sizes([2, 3], sysfs), (1024, 16384))
        self.assertEqual(check.cache_sizes([0, 1], self.path("nothing")), (None, None))
        with open(STAND_IN) as source:
            face = check.ProgramFace(re.search(r'HELP = """(.*?)"""', source.read(), re.S)[1])
        plan = check.plan_measurements(face, [0, 1, 2, 3], (1024, 32768))
        self.assertEqual([(m.scope, m.form, m.k, m.p) for m in plan], [
            ("CPU", "AVX", None, 0), ("CPU", "AVXFMA", None, 0), ("CACHE", "AVX", 512, 0),
            ("RAM", "AVX", 32768, 0), ("LAT", None, 131072, None)])
        # Three workers share 128 MB: 43691 KB each, rounded up as the program rounds.
        face.available = 3
        self.assertEqual(check.plan_measurements(face, [0, 1, 2], (1536, 32768))[3].k, 65536)

    def test_hanging_program_is_stopped_within_the_budget(self):
        lines = self.path("lines.jsonl")
        started = time.monotonic()
        done = run_check("run", "--program", STAND_IN, "--json", lines,
                         env={"STAND_IN_MODE": "hang"})
        took = time.monotonic() - started
        self.assertOneLine(done, 3, r"^UNKNOWN: the time budget ran out before AVX CPU, AVXFMA "
                           r"CPU, .* ended$")
        self.assertLess(took, 47)
        self.assertGreater(took, 40)
        [line] = read_json_lines(lines)
        self.assertEqual({m["status"] for m in line["measurements"]}, {None})
        self.assertEqual(subprocess.run(["pgrep", "-f", STAND_IN], capture_output=True).stdout,
                         b"", "a stand-in is left running")

    def test_refusing_program_is_critical(self):
        done = run_check("run", "--program", STAND_IN, "--budget", "10",
                         env={"STAND_IN_MODE": "refuse"})
        self.assertOneLine(done, 2, r"^CRITICAL: AVX CPU failed with exit status 1; ")

    def test_learned_bounds(self):
        lines = [hand_made_line(f"n{i}", {"CPU": cpu, "RAM": ram, "LAT": lat})
                 for i, (cpu, ram, lat) in enumerate([(100, 5000, 80.0), (102, 5000, 82.0),
                                                      (98, 5000, 78.0), (101, 9000, 80.5),
                                                      (99, 5000, 79.0)])]
        # A node that computed wrong teaches nothing.
        lines.append(hand_made_line("bad", {"CPU": 10, "RAM": 10, "LAT": 900.0},
                                    errors={"CPU": 1, "RAM": 1, "LAT": 1}))
        done = run_check("learn", self.write_lines("lines.jsonl", lines))
        self.assertEqual(done.returncode, 0, done.stderr)
        [kind] = json.loads(done.stdout)["kinds"]
        got = {e["scope"]: (e["expected"], e["deviation"], e["bound"], e["better"], e["lines"])
               for e in kind["measurements"]}
        self.assertEqual(got, {
            "CPU": (100, 1, 94, "higher", 5),        # the median less six deviations
            "RAM": (5000, 0, 4750, "higher", 5),     # never above 95 % of the median
            "LAT": (80.0, 1.0, 86.0, "lower", 5),    # an upper bound, at least 105 %
        })

    def test_gather_table_and_strips(self):
        figures = [("n1", 100), ("n2", 102), ("n3", 98), ("n4", 101), ("n5", 40), ("n6", 99)]
        lines = [hand_made_line(node, {"CPU": figure, "RAM": 5000}) for node, figure in figures]
        lines.append(hand_made_line("n7", {"CPU": 100, "RAM": 5000}, errors={"RAM": 1}))
        reference = self.path("reference.json")
        with open(reference, "w") as out:
            json.dump({"schema": 1, "kinds": [{"cpu_model": "Test Processor 9000", "cpus": 4,
                       "measurements": [{"scope": "CPU", "form": "AVX", "k": None, "p": 0,
                                         "expected": 100, "bound": 90}]}]}, out)
        prefix = self.path("fleet")
        done = run_check("gather", self.write_lines("lines.jsonl", lines), "--reference",
                         reference, "--out", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        table = [text.split() for text in done.stdout.splitlines()]
        self.assertEqual(table[0], ["node", "measurement", "figure", "unit", "status", "errors",
                                    "mark"])
        cpu_rows = [(row[0], row[4], row[-1]) for row in table if row[1:3] == ["AVX", "CPU"]]
        self.assertEqual([row[0] for row in cpu_rows], ["n5", "n3", "n6", "n1", "n7", "n4", "n2"])
        self.assertEqual(cpu_rows[0][2], "outlier")
        self.assertEqual([row[-1] for row in table if row[0] == "n7" and row[2] == "RAM"],
                         ["ERR=1"])
        self.assertEqual(png_size(prefix + ".png")[0], 1600)
        ElementTree.parse(prefix + ".svg")
        with open(prefix + ".svg") as svg:
            text = svg.read()
        for shown in ("n5 (outlier)", "n7 (ERR=1)", "bound 90", "AVX CPU: 7 nodes"):
            self.assertIn(shown, text)

    def test_bad_input_gives_one_line(self):
        good = self.write_lines("good.jsonl", [hand_made_line("n1", {"CPU": 100})])
        with open(good) as source:
            whole = source.read()
        files = {
            "cut.jsonl": whole[:len(whole) // 2] + "\n",
            "schema2.jsonl": whole.replace('"schema": 1', '"schema": 2'),
            "keyless.jsonl": whole.replace('"cpus"', '"processors"'),
            "malformed.json": '{"schema": 1, "kinds": [',
            "kindless.json": '{"schema": 1}',
            "valid.json": json.dumps({"schema": 1, "kinds": []}),
            "boundless.json": json.dumps({"schema": 1, "kinds": [{
                "cpu_model": "x", "cpus": 4, "measurements": [
                    {"scope": "CPU", "form": "AVX", "k": None, "p": 0, "expected": 1}]}]}),
        }
        for name, text in files.items():
            with open(self.path(name), "w") as out:
                out.write(text)
        plugin, tool = r"^UNKNOWN: ", r"^$"
        cases = [
            (["verify", good, "--reference", self.path("missing.json")], plugin,
             r"cannot read .*missing\.json: No such file"),
            (["verify", good, "--reference", self.path("malformed.json")], plugin,
             r"malformed\.json is not JSON \(line 1: "),
            (["verify", good, "--reference", self.path("kindless.json")], plugin,
             r"kindless\.json is not a reference"),
            (["verify", good, "--reference", self.path("boundless.json")], plugin,
             r"measurement 1 lacks the key bound"),
            (["verify", self.path("schema2.jsonl"), "--reference", self.path("valid.json")],
             plugin, r"line 1 of .*schema2\.jsonl has schema 2"),
            (["verify", self.path("cut.jsonl"), "--reference", self.path("valid.json")],
             plugin, r"line 1 of .*cut\.jsonl is not a whole JSON line"),
            (["learn", self.path("schema2.jsonl")], tool,
             r"line 1 of .*schema2\.jsonl has schema 2; this korvantbus-check reads schema 1"),
            (["learn", self.path("cut.jsonl")], tool,
             r"line 1 of .*cut\.jsonl is not a whole JSON line \(cut off mid-write\?\)"),
            (["gather", self.path("keyless.jsonl")], tool, r"line 1 of .* lacks the key cpus"),
            (["gather", self.path("none.jsonl")], tool, r"cannot read .*none\.jsonl"),
            (["verify", good], plugin, r"verify needs --reference"),
            (["run", "--program", self.path("none")], plugin, r"no program: .* not an executable"),
            (["run", "--program", STAND_IN, "--reference", self.path("malformed.json")], plugin,
             r"malformed\.json is not JSON"),
            (["run", "--budget", "2"], plugin, r"--budget must be at least 5 seconds"),
            (["learn", good, "--reference", good], tool, r"learn takes no --reference"),
            (["measure"], tool, r"invalid choice: 'measure'"),
        ]
        for args, stdout, stderr in cases:
            with self.subTest(" ".join(os.path.basename(a) for a in args)):
                done = run_check(*args, timeout=60)
                self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                if stdout == plugin:
                    self.assertEqual(done.stderr, "")
                    self.assertEqual(len(done.stdout.splitlines()), 1, done.stdout)
                    self.assertRegex(done.stdout, plugin + ".*" + stderr)
                else:
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertRegex(done.stderr, "^korvantbus-check: .*" + stderr)


if __name__ == "__main__":
    unittest.main()
