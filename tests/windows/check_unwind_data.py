#!/usr/bin/python3
"""Holds the x64 Windows program to the unwind data its ABI requires.

    check_unwind_data.py OBJDUMP PROGRAM.exe

Reads the Exception Directory (.pdata): its entries must be sorted and
apart, and each must point at unwind information of version 1 or 2. Then
disassembles the program with OBJDUMP: every instruction that moves the
stack pointer (push, pop, call, enter, leave, or one that writes %rsp)
must lie inside an entry's range, since the system walks a frame only
where an entry describes it. The linker's constructor and destructor
lists, data in the code section, are skipped. Exits 1 on any fault,
naming it.
"""
import re
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_image import DIRECTORY_EXCEPTION, PeImage  # noqa: E402

MOVES_STACK = re.compile(r"^(push|pop|call|enter|leave)")
# Not code: the linker's constructor and destructor lists, which it places
# in the code section.
LINKER_LISTS = re.compile(r"__CTOR_LIST__|__DTOR_LIST__|\.ctors|\.dtors")


def function_table(image):
    rva, size = image.directory(DIRECTORY_EXCEPTION)
    if size == 0:
        return []
    raw = image.read(rva, size)
    return [struct.unpack_from("<III", raw, at) for at in range(0, size - size % 12, 12)]


def table_faults(image, entries):
    faults = []
    previous_end = 0
    for begin, end, unwind in entries:
        where = f"entry {begin:#x}-{end:#x}"
        if begin >= end:
            faults.append(f"{where}: empty range")
        if begin < previous_end:
            faults.append(f"{where}: not sorted, or overlaps the entry before")
        previous_end = max(previous_end, end)
        try:
            version = image.read(unwind & ~1, 4)[0] & 7
        except ValueError as error:
            faults.append(f"{where}: unwind information unreadable: {error}")
            continue
        if version not in (1, 2):
            faults.append(f"{where}: unwind information of version {version}")
    return faults


def stack_moves(objdump, program, image_base):
    """(function, rva, text) of every instruction that moves %rsp."""
    listing = subprocess.run([objdump, "-d", "-w", str(program)], check=True,
                             capture_output=True, text=True).stdout
    function = "?"
    for line in listing.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            continue
        fields = line.split("\t")
        if len(fields) < 3 or not re.match(r"^\s*[0-9a-f]+:$", fields[0]) or \
                LINKER_LISTS.fullmatch(function):
            continue
        text = fields[2].split("#")[0].strip()
        words = text.split(None, 1)
        if not words:
            continue
        mnemonic, operands = words[0], words[1] if len(words) > 1 else ""
        if MOVES_STACK.match(mnemonic) or operands.split(",")[-1].strip() in ("%rsp", "%esp"):
            yield function, int(fields[0].strip().rstrip(":"), 16) - image_base, text


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objdump, program = sys.argv[1], sys.argv[2]
    image = PeImage(program)
    entries = function_table(image)
    faults = table_faults(image, entries)
    if not entries:
        faults.append("the Exception Directory is empty")
    starts = [begin for begin, _, _ in entries]
    moves = 0
    for function, rva, text in stack_moves(objdump, program, image.image_base):
        moves += 1
        index = next((i for i in range(len(starts) - 1, -1, -1) if starts[i] <= rva), None)
        if index is None or rva >= entries[index][1]:
            faults.append(f"{function} at {rva + image.image_base:#x}: {text}: no unwind entry")
    for fault in faults:
        print(fault)
    print(f"{len(entries)} unwind entries; {moves} instructions move the stack pointer; "
          f"{len(faults)} faults")
    if moves == 0:
        sys.exit(2)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
