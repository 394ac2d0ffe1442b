#!/usr/bin/env bash
# The Windows zips as a user gets them: made by cpack from each Windows
# build, holding the program, LICENSE.txt and a README.txt with CR LF line
# ends, in one folder named for the version and the system.
#
#   zip_test.sh VERSION WIN64_PROGRAM WIN32_PROGRAM
set -euo pipefail
version=$1 win64=$2 win32=$3
scratch=$(mktemp -d /tmp/korvantbus-zip-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
status=0
for build in win64:"$win64" win32:"$win32"; do
    system=${build%%:*} program=${build#*:}
    (cd "$(dirname "$program")" && cpack -G ZIP -B "$scratch/$system") >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; exit 1; }
    /usr/bin/python3 - "$scratch/$system/korvantbus-$version-$system.zip" "$system" <<'PYTHON' || status=1
import re, subprocess, sys, tempfile, zipfile
path, system = sys.argv[1], sys.argv[2]
folder = path.rsplit("/", 1)[1][:-len(".zip")] + "/"
failures = []
with zipfile.ZipFile(path) as z:
    names = sorted(n for n in z.namelist() if not n.endswith("/"))
    wanted = [folder + n for n in ("LICENSE.txt", "README.txt", "korvantbus.exe")]
    if names != wanted:
        failures.append(f"entries {names}, wanted {wanted}")
    else:
        for text in ("LICENSE.txt", "README.txt"):
            data = z.read(folder + text)
            if data.count(b"\n") < 10 or data.count(b"\n") != data.count(b"\r\n"):
                failures.append(f"{text}: not CR LF throughout")
        readme = z.read(folder + "README.txt").decode("ascii")
        for words in ("korvantbus.exe F report", "[P workers]", "AV=", "WM_QUIT", "WM_CLOSE",
                      "taskkill /PID", "143", "dwProcessId", "veltrix_korvantbus32",
                      "Exit status"):
            if words not in readme:
                failures.append(f"README.txt does not say {words!r}")
        if "measures one processor core and" in readme:
            failures.append("README.txt says the program measures one processor core alone")
        if "the korvantbus developers" not in z.read(folder + "LICENSE.txt").decode("ascii"):
            failures.append("LICENSE.txt names no copyright holder")
        with tempfile.NamedTemporaryFile() as exe:
            exe.write(z.read(folder + "korvantbus.exe"))
            exe.flush()
            kind = subprocess.run(["file", "-b", exe.name], capture_output=True, text=True).stdout
        wanted_kind = {"win64": r"^PE32\+ executable \(GUI\) x86-64", "win32": r"^PE32 executable \(GUI\) Intel 80386"}[system]
        if not re.search(wanted_kind, kind):
            failures.append(f"korvantbus.exe is {kind.strip()}")
for failure in failures:
    print(f"FAIL: {path}: {failure}")
if not failures:
    print(f"ok: {path}")
sys.exit(1 if failures else 0)
PYTHON
done
exit "$status"
