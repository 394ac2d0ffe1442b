#!/usr/bin/python3
"""What the Windows programs ask of processor groups, read out of the files.

    check_processor_groups.py OBJDUMP WIN64.exe WIN32.exe

The x64 program finds every group's cores with GetLogicalProcessorInformationEx
and pins with SetThreadGroupAffinity, both looked up by name (so it still
loads where they are missing): their names are in the file, not in its import
table. Neither imports WaitForMultipleObjects, whose 64 handles would cap the
workers. The x86 program keeps its one group and names none of them.
Prints each violation; exits 1 when there is one.
"""
import re
import subprocess
import sys

LOOKED_UP_BY_NAME = ["GetLogicalProcessorInformationEx", "SetThreadGroupAffinity",
                     "GetActiveProcessorGroupCount"]


def imports(objdump, program):
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                          check=True).stdout
    return set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.MULTILINE))


def main(objdump, win64, win32):
    faults = []
    for program, wanted in ((win64, True), (win32, False)):
        with open(program, "rb") as image:
            content = image.read()
        imported = imports(objdump, program)
        if "WaitForMultipleObjects" in imported:
            faults.append(f"{program} imports WaitForMultipleObjects")
        for name in LOOKED_UP_BY_NAME:
            if name in imported:
                faults.append(f"{program} imports {name} instead of looking it up")
            if (name.encode() + b"\0" in content) != wanted:
                faults.append(f"{program} {'lacks' if wanted else 'names'} {name}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
