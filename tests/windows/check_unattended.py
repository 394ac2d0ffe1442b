#!/usr/bin/python3
"""Holds a Windows program to what an unattended run needs, from the file.

    check_unattended.py OBJDUMP PROGRAM.exe

- The entry point's first call is SetErrorMode(SEM_FAILCRITICALERRORS |
  SEM_NOOPENFILEERRORBOX), through the program's import slot of
  kernel32's SetErrorMode: a report path on an empty drive then gives the
  program's own refusal, never a system dialog that waits for a person.
  Read from the disassembly of the entry point (AddressOfEntryPoint) and
  the import table, so the check holds for the built program itself.
- The header says terminal-server-aware.
- The header carries no link timestamp (two builds of one commit give the
  same file).
Prints each fault; exits 1 when there is one.
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_image import PeImage  # noqa: E402

ERROR_MODE = 0x8001  # SEM_FAILCRITICALERRORS 0x0001 | SEM_NOOPENFILEERRORBOX 0x8000
TERMINAL_SERVER_AWARE = 0x8000
ENTRY_BYTES = 96


def entry_instructions(objdump, program, image):
    start = image.image_base + image.entry_point
    listing = subprocess.run(
        [objdump, "-d", "-w", f"--start-address={start:#x}",
         f"--stop-address={start + ENTRY_BYTES:#x}", program],
        check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) >= 3 and re.match(r"^\s*[0-9a-f]+:$", fields[0]):
            yield fields[2].strip()


def call_target(text):
    """The slot an indirect call reads: `call *0x...` (x86) or
    `call *0x..(%rip)  # 0x...` (x64); None for any other call."""
    absolute = re.match(r"^call\s+\*0x([0-9a-f]+)$", text)
    if absolute:
        return int(absolute.group(1), 16)
    relative = re.match(r"^call\s+\*0x[0-9a-f]+\(%rip\)\s+#\s+(?:0x)?([0-9a-f]+)", text)
    return int(relative.group(1), 16) if relative else None


def first_call_faults(objdump, program, image):
    slot = image.imports().get(("kernel32.dll", "SetErrorMode"))
    if slot is None:
        return ["SetErrorMode is not imported from kernel32.dll"]
    argument = f"$0x{ERROR_MODE:x},"
    mode_set = False
    for text in entry_instructions(objdump, program, image):
        if text.startswith(("mov", "push")) and argument in text + ",":
            mode_set = True
        if text.startswith("call"):
            if call_target(text) != slot:
                return [f"the entry point's first call is `{text}`, not SetErrorMode"]
            if not mode_set:
                return [f"SetErrorMode is called without {ERROR_MODE:#x} before it"]
            return []
    return [f"no call in the entry point's first {ENTRY_BYTES} bytes"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objdump, program = sys.argv[1], sys.argv[2]
    image = PeImage(program)
    faults = first_call_faults(objdump, program, image)
    if not image.dll_characteristics & TERMINAL_SERVER_AWARE:
        faults.append("the header does not say terminal-server-aware")
    if image.timestamp:
        faults.append(f"the header carries a link timestamp ({image.timestamp:#x})")
    for fault in faults:
        print(fault)
    print(f"{program}: {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
