#!/usr/bin/python3
"""Holds 32-bit x86 machine code to the i486 instruction set.

    check_instruction_sets.py OBJDUMP FILE_OR_FOLDER...

Disassembles each FILE (a program or an object file; a folder stands for
the object files under it) with OBJDUMP and checks
every instruction against i486.txt, plus, inside the functions named in
functions.txt, the sets of extensions.txt that the row allows. Two things
a mnemonic does not tell are checked on the bytes: `nop` must be the
one-byte 90 (objdump also prints the hint NOPs 0f 18-0f 1f with a register
operand as `nop`, and those are P6 instructions), and an EVEX-encoded
instruction is allowed only under the avx512 set and only 512 bits wide
(its 128- and 256-bit forms are AVX-512VL). Prints the function, address
and text of every instruction outside its allowance and exits 1 when there
is one; exits 2 when nothing was disassembled.
"""
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIMD_REGISTER = re.compile(r"%(mm[0-7]|[xyz]mm[0-9]+|k[0-7])\b")
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr16",
            "cs", "ds", "es", "fs", "gs", "ss", "{vex}", "{vex3}", "{evex}"}
# Bytes that may stand before an EVEX instruction's 62: segment overrides
# and the address-size prefix.
EVEX_MAY_FOLLOW = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x67}
EVEX_512_BITS = 2  # the L'L field of the EVEX prefix's third byte


def data_lines(name):
    for line in (HERE / name).read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            yield line


def full_match(patterns):
    return re.compile("|".join(f"(?:{p})" for p in patterns)) if patterns else None


def load_sets():
    base = full_match(list(data_lines("i486.txt")))
    mnemonics, registers = {}, {}
    for line in data_lines("extensions.txt"):
        name, kind, *patterns = line.split()
        (mnemonics if kind == "mnemonic" else registers).setdefault(name, []).extend(patterns)
    rows = []
    for line in data_lines("functions.txt"):
        function, *sets = line.split()
        unknown = [s for s in sets if s not in mnemonics and s != "data"]
        if unknown:
            sys.exit(f"functions.txt: {function}: no such set {unknown}")
        allowed_mnemonics = [p for s in sets for p in mnemonics.get(s, [])]
        allowed_registers = [p for s in sets for p in registers.get(s, [])]
        rows.append((re.compile(function), " ".join(sets),
                     full_match(allowed_mnemonics), full_match(allowed_registers)))
    return base, rows


def plain_name(symbol):
    """The function's own name: no parameters, no namespaces, no clone suffix."""
    name = symbol
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    name = name.split("::")[-1]
    return name.split(".")[0] or symbol


def encoding_fault(mnemonic, operands, code, sets):
    """Why the bytes do not fit the instruction's row, or None."""
    if mnemonic == "nop" and (operands or code[-1:] != [0x90]):
        return "a NOP other than 90"
    rest = code
    while rest and rest[0] in EVEX_MAY_FOLLOW:
        rest = rest[1:]
    if not mnemonic.startswith("v") or len(rest) < 4 or rest[0] != 0x62:
        return None
    if "avx512" not in sets.split():
        return "an EVEX (AVX-512) encoding"
    if (rest[3] >> 5) & 3 != EVEX_512_BITS:
        return "an EVEX encoding narrower than 512 bits (AVX-512VL)"
    return None


def disassemble(objdump, path):
    """(function, address, mnemonic, operands, code, text) for each
    instruction; code is the list of its bytes."""
    listing = subprocess.run([objdump, "-d", "-w", "-C", str(path)], check=True,
                             capture_output=True, text=True).stdout
    function = "?"
    for line in listing.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            continue
        fields = line.split("\t")
        if len(fields) < 3 or not re.match(r"^\s*[0-9a-f]+:$", fields[0]):
            continue
        text = " ".join(fields[2:]).strip()
        words = text.split()
        while len(words) > 1 and words[0] in PREFIXES:
            words = words[1:]
        mnemonic = words[0] if words else ""
        operands = " ".join(words[1:])
        code = [int(b, 16) for b in fields[1].split()]
        yield function, fields[0].strip().rstrip(":"), mnemonic, operands, code, text


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump = sys.argv[1]
    files = []
    for argument in map(Path, sys.argv[2:]):
        files.extend(sorted(argument.rglob("*.o")) if argument.is_dir() else [argument])
    base, rows = load_sets()
    faults, checked = 0, 0
    for path in files:
        for function, address, mnemonic, operands, code, text in disassemble(objdump, path):
            checked += 1
            name = plain_name(function)
            row = next((r for r in rows if r[0].fullmatch(name)), None)
            if row and row[1] == "data":
                continue
            extra_mnemonics, extra_registers = (row[2], row[3]) if row else (None, None)
            allowed = base.fullmatch(mnemonic) or (
                extra_mnemonics is not None and extra_mnemonics.fullmatch(mnemonic))
            for register in SIMD_REGISTER.findall(operands):
                if extra_registers is None or not extra_registers.fullmatch("%" + register):
                    allowed = False
            encoding = encoding_fault(mnemonic, operands, code, row[1] if row else "")
            if not allowed or encoding:
                faults += 1
                where = f"{path}: " if len(files) > 1 else ""
                sets = f" (allowed: i486 {row[1]})" if row else ""
                why = f": {encoding}" if encoding else ""
                print(f"{where}{function} at {address}: {text}{sets}{why}")
    if checked == 0:
        print("nothing was disassembled")
        sys.exit(2)
    print(f"{checked} instructions, {faults} beyond what their function may run")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
