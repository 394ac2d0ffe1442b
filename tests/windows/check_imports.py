#!/usr/bin/python3
"""Holds a 32-bit Windows program to what Windows 95 and NT 4.0 can load.

    check_imports.py OBJDUMP PROGRAM.exe

Every imported function must be a line of windows95_imports.txt; the PE
header asks for no system or subsystem above 4.0, keeps structured
exception handling (no NO_SEH flag, no load configuration that could hold
a SafeSEH table), is large-address-aware (a RAM run of 1 GB, or workers
with a buffer each, needs more than 2 GB of address space where the
system offers it) and has no delay-load imports that would escape the list.
Prints each violation; exits 1 when there is one.
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_image import PeImage  # noqa: E402

ALLOWED_LIST = Path(__file__).resolve().parent / "windows95_imports.txt"
NO_SEH = 0x0400
LARGE_ADDRESS_AWARE = 0x0020


def allowed_imports():
    allowed = set()
    for line in ALLOWED_LIST.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            dll, function, source = line.split(None, 2)
            allowed.add((dll.lower(), function))
    return allowed


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    dump = subprocess.run([sys.argv[1], "-p", sys.argv[2]], check=True, capture_output=True,
                          text=True).stdout
    faults = []
    header = dict(re.findall(r"^(\w+)\s+([0-9a-fA-F]+)\b", dump, re.M))
    for kind in ("OSystem", "Subsystem"):
        version = (int(header[f"Major{kind}Version"]), int(header[f"Minor{kind}Version"]))
        if version > (4, 0):
            faults.append(f"{kind} version {version[0]}.{version[1]} is above 4.0")
    if int(header["DllCharacteristics"], 16) & NO_SEH:
        faults.append("the NO_SEH flag is set")
    if not PeImage(sys.argv[2]).characteristics & LARGE_ADDRESS_AWARE:
        faults.append("the program is not large-address-aware")
    for size, name in re.findall(
            r"^Entry \w+ [0-9a-f]+ ([0-9a-f]+) (Load Configuration|Delay Import) Directory", dump,
            re.M):
        if int(size, 16):
            faults.append(f"a {name} directory is present")

    allowed = allowed_imports()
    imports = 0
    dll = None
    for line in dump.splitlines():
        named = re.match(r"^\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            continue
        function = re.match(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if dll and function:
            imports += 1
            if (dll.lower(), function.group(1)) not in allowed:
                faults.append(f"imports {dll} {function.group(1)}")
        elif dll and not line.strip():
            dll = None
    if imports == 0:
        faults.append("no imports found")
    for fault in faults:
        print(fault)
    print(f"{imports} imports, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
