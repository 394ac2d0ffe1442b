#!/usr/bin/python3
"""Holds the x64 Windows program to the unwind data its ABI requires.

    check_unwind_data.py OBJDUMP PROGRAM.exe

Reads the Exception Directory (.pdata): its entries must be sorted and
apart, and each must point at unwind information of version 1 or 2. Then
disassembles the program with OBJDUMP: every instruction that moves the
stack pointer (push, pop, call, enter, leave, or one that writes %rsp)
must lie inside an entry's range, since the system walks a frame only
where an entry describes it. And each entry must say what its prologue
does: the prologue's pushes, allocations, register saves with their slots
and frame register, in order and at the offset where each instruction
ends, are exactly the entry's unwind codes (an entry with a save left out,
or naming another register or slot, would have the system restore the
caller's registers wrongly while it unwinds). The linker's constructor and
destructor lists, data in the code section, are skipped. Exits 1 on any
fault, naming it.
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


REGISTERS = ["rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"] + \
    [f"r{n}" for n in range(8, 16)]
CHAINED = 4  # UNW_FLAG_CHAININFO: the codes continue another entry's
XMM_STORE = re.compile(r"^(movaps|movups|movdqa|movdqu|movapd|movupd|vmovaps|vmovups|vmovdqa|"
                       r"vmovdqu)$")


def unwind_codes(image, unwind):
    """The entry's codes in prologue order as (offset, what, register,
    value), and its flags."""
    head = image.read(unwind, 4)
    flags, count, frame = head[0] >> 3, head[2], head[3]
    raw = image.read(unwind + 4, 2 * count)
    slots = [struct.unpack_from("<H", raw, 2 * i)[0] for i in range(count)]
    codes, i = [], 0
    while i < count:
        offset, op, info = slots[i] & 0xFF, (slots[i] >> 8) & 0xF, slots[i] >> 12
        if op == 0:
            codes.append((offset, "push", REGISTERS[info], 0))
        elif op == 1:
            size = slots[i + 1] * 8 if info == 0 else slots[i + 1] | slots[i + 2] << 16
            codes.append((offset, "alloc", "rsp", size))
            i += 1 if info == 0 else 2
        elif op == 2:
            codes.append((offset, "alloc", "rsp", info * 8 + 8))
        elif op == 3:
            codes.append((offset, "frame", REGISTERS[frame & 0xF], (frame >> 4) * 16))
        elif op in (4, 5):
            slot = slots[i + 1] * 8 if op == 4 else slots[i + 1] | slots[i + 2] << 16
            codes.append((offset, "save", REGISTERS[info], slot))
            i += 1 if op == 4 else 2
        elif op in (8, 9):
            slot = slots[i + 1] * 16 if op == 8 else slots[i + 1] | slots[i + 2] << 16
            codes.append((offset, "save", f"xmm{info}", slot))
            i += 1 if op == 8 else 2
        elif op == 10:
            codes.append((offset, "machine frame", "", info))
        # 6: an epilogue description (version 2), not a prologue step.
        i += 1
    return list(reversed(codes)), flags


def prologue_steps(objdump, program, image_base, begin, size):
    """What the prologue's instructions do to the stack, as unwind codes
    would say it: (offset after the instruction, what, register, value)."""
    if size == 0:
        return []
    start = image_base + begin
    listing = subprocess.run(
        [objdump, "-d", "-w", f"--start-address={start:#x}", f"--stop-address={start + size:#x}",
         program], check=True, capture_output=True, text=True).stdout
    # A large frame is probed first: its size goes to %eax, ___chkstk_ms
    # touches the pages, and `sub %rax,%rsp` allocates it.
    steps, frame, size_in_rax = [], None, None
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or not re.match(r"^\s*[0-9a-f]+:$", fields[0]):
            continue
        end = int(fields[0].strip().rstrip(":"), 16) + len(fields[1].split()) - start
        text = fields[2].split("#")[0].strip()
        words = text.split(None, 1)
        mnemonic, operands = words[0], words[1] if len(words) > 1 else ""
        parts = [o.strip() for o in re.split(r",(?![^(]*\))", operands)]
        if mnemonic == "push" and parts[0].startswith("%"):
            steps.append((end, "push", parts[0][1:], 0))
        elif mnemonic == "mov" and parts[0].startswith("$") and parts[-1] in ("%eax", "%rax"):
            size_in_rax = int(parts[0][1:], 16)
        elif mnemonic == "sub" and parts == ["%rax", "%rsp"] and size_in_rax is not None:
            steps.append((end, "alloc", "rsp", size_in_rax))
        elif mnemonic == "sub" and parts[-1] == "%rsp" and parts[0].startswith("$"):
            steps.append((end, "alloc", "rsp", int(parts[0][1:], 16)))
        elif mnemonic == "add" and parts[-1] == "%rsp" and parts[0].startswith("$0xffff"):
            steps.append((end, "alloc", "rsp", (1 << 64) - int(parts[0][1:], 16)))
        elif mnemonic == "lea" and parts[0].endswith("(%rsp)"):
            frame = parts[1][1:]
            steps.append((end, "frame", frame, int(parts[0].split("(")[0] or "0", 16)))
        elif mnemonic == "mov" and parts == ["%rsp", parts[-1]] and len(parts) == 2:
            frame = parts[1][1:]
            steps.append((end, "frame", frame, 0))
        elif (mnemonic == "mov" or XMM_STORE.match(mnemonic)) and len(parts) == 2 and \
                parts[0].startswith("%") and re.search(r"\(%(rsp|" + (frame or "rsp") + r")\)$",
                                                       parts[1]):
            register = parts[0][1:]
            if mnemonic == "mov" and register not in REGISTERS:
                continue
            steps.append((end, "save", register, int(parts[1].split("(")[0] or "0", 16)))
    return steps


def describe(step):
    offset, what, register, value = step
    return f"{what} {register} {value:#x} at +{offset:#x}".replace("  ", " ")


def prologue_faults(objdump, program, image, entries):
    faults, functions = [], 0
    for begin, _, unwind in entries:
        if unwind & 1:
            continue  # an entry that points at another entry's
        codes, flags = unwind_codes(image, unwind & ~1)
        if flags & CHAINED:
            continue
        size = image.read(unwind & ~1, 2)[1]
        steps = prologue_steps(objdump, program, image.image_base, begin, size)
        functions += 1
        if steps != codes:
            first = next((i for i, (s, c) in enumerate(zip(steps, codes)) if s != c),
                         min(len(steps), len(codes)))
            said = describe(codes[first]) if first < len(codes) else "nothing"
            done = describe(steps[first]) if first < len(steps) else "nothing"
            faults.append(f"entry {begin + image.image_base:#x}: the prologue does {done}, "
                          f"the unwind codes say {said}")
    return faults, functions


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
    prologue, functions = prologue_faults(objdump, program, image, entries)
    faults += prologue
    for fault in faults:
        print(fault)
    print(f"{len(entries)} unwind entries; {moves} instructions move the stack pointer; "
          f"{functions} prologues held to their codes; {len(faults)} faults")
    if moves == 0:
        sys.exit(2)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
