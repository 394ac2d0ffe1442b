#!/usr/bin/env python3
"""The ARM64 kernels' loops as the processor will run them, read from the
built program with aarch64-linux-gnu-objdump: each inner loop holds exactly
the design's operations in their order (the scratch-register load just
before each operation that the x86 forms give a memory operand), counted by
subs and b.ne, with the loop's own count of its iterations (one add on a
register of its own) last, at a 16-byte-aligned entry; and every loop function uses only
the named instructions (no fused multiply-add, no SVE2), the accumulators
v0-v7/z0-z7 and the scratch registers 16-31, and SVE's all-true p0. The
peak forms' loops are held to their own rules: fused multiply-adds only
(FMLA; SVE's fmad), 24 accumulators, every register.

    check_kernel_code.py OBJDUMP PROGRAM
"""
import re
import subprocess
import sys

ALLOWED = {"ldr", "str", "mov", "fmul", "fadd", "fsub", "subs", "b.ne", "ret", "nop",
           "ptrue", "ld1w", "st1w", "ld1d", "st1d", "addvl", "add", "fneg", "b.eq"}
FUSED = re.compile(r"^f(n?ml[as]|n?ma[db]|n?ms[bu]b?|n?madd|n?msub)")


def disassemble(objdump, program):
    """Function name -> list of (address, mnemonic, operands)."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", program], check=True,
                          capture_output=True, text=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(\S+)>:$", line)
        if header:
            current = functions.setdefault(header.group(1), [])
            continue
        instruction = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line.split("//")[0])
        if instruction and current is not None:
            current.append((int(instruction.group(1), 16), instruction.group(2),
                            " ".join(instruction.group(3).split())))
    return functions


def base_free(operands):
    """Operands with the base register of a memory operand as B."""
    return re.sub(r"\[x\d+", "[B", re.sub(r"^x\d+, x\d+", "B, B", operands))


def innermost_loop(function):
    """The instructions from the target of the first backward b.ne up to the
    decrement before it, the decrement, and the loop's start address."""
    for index, (address, mnemonic, operands) in enumerate(function):
        if mnemonic != "b.ne":
            continue
        target = int(operands.split()[0], 16)
        if target >= address:
            continue
        start = next(i for i, (a, _, _) in enumerate(function) if a == target)
        return function[start:index - 1], function[index - 1], target
    raise AssertionError("no loop")


def neon_offset(byte_offset):
    return "[B]" if byte_offset == 0 else f"[B, #{byte_offset}]"


def sve_offset(vectors):
    return "[B]" if vectors == 0 else f"[B, #{vectors}, mul vl]"


class Form:
    def __init__(self, sve, double):
        self.sve, self.double = sve, double
        self.reg = "z" if sve else "v"
        self.shape = ("d" if double else "s") if sve else ("2d" if double else "4s")
        self.size = "d" if double else "w"

    def op(self, mnemonic, target, source):
        r, s = self.reg, self.shape
        return f"{mnemonic} {r}{target}.{s}, {r}{target}.{s}, {r}{source}.{s}"

    def load(self, n, vector_index, neon_stride=16):
        if self.sve:
            return f"ld1{self.size} {{z{n}.{self.shape}}}, p0/z, {sve_offset(vector_index)}"
        return f"ldr q{n}, {neon_offset(neon_stride * vector_index)}"

    def store(self, n, vector_index):
        if self.sve:
            return f"st1{self.size} {{z{n}.{self.shape}}}, p0, {sve_offset(vector_index)}"
        return f"str q{n}, {neon_offset(16 * vector_index)}"


def compute_body(form):
    body = []
    for _ in range(2):
        for constant in range(4, 8):
            mnemonic = "fmul" if constant < 6 else "fadd"
            body += [form.op(mnemonic, a, constant) for a in range(4)]
    return body


def chunk_body(form):
    body = []
    for quarter in range(4):
        mnemonic = "fmul" if quarter < 2 else "fadd"
        for a in range(8):
            scratch = (16 if quarter % 2 == 0 else 24) + a
            # SVE reaches each quarter from its own base, NEON by offset.
            body.append(form.load(scratch, a if form.sve else 8 * quarter + a))
            body.append(form.op(mnemonic, a, scratch))
    return body


def write_body(form):
    body = [form.store(r, r) for r in range(8)]
    body.append("addvl B, B, #8" if form.sve else "add B, B, #0x80")
    return body


def read_body(form):
    body = []
    for r in range(8):
        body.append(form.load(16 + r, r - 8 if form.sve else r))
        body.append(form.op("fadd", r, 16 + r))
    for r in range(8):
        body.append(form.load(24 + r, r if form.sve else 8 + r))
        body.append(form.op("fsub", r, 24 + r))
    body.append("addvl B, B, #16" if form.sve else "add B, B, #0x100")
    return body


def fused_compute_body(form):
    if form.sve:
        return [f"fmad z{a}.{form.shape}, p0/m, z24.{form.shape}, z25.{form.shape}"
                for a in range(24)]
    s = form.shape
    return ([f"fmla v{a}.{s}, v{a}.{s}, v24.{s}" for a in range(24)] +
            [f"fmla v{a}.{s}, v25.{s}, v24.{s}" for a in range(24)])


def fused_chunk_body(form):
    body, s = [], form.shape
    for quarter in range(4):
        if not form.sve:
            body += [f"fmla v{a}.{s}, v{a}.{s}, v8.{s}" for a in range(8)]
        for a in range(8):
            scratch = (16 if quarter % 2 == 0 else 24) + a
            body.append(form.load(scratch, a if form.sve else 8 * quarter + a))
            body.append(f"fmad z{a}.{s}, p0/m, z8.{s}, z{scratch}.{s}" if form.sve
                        else f"fmla v{a}.{s}, v{scratch}.{s}, v8.{s}")
    return body


PEAK_ALLOWED = {"ldr", "str", "mov", "fmla", "fmad", "ld1r", "ld1rw", "ld1rd", "subs", "b.ne",
                "ret", "nop", "ptrue", "ld1w", "st1w", "ld1d", "st1d", "addvl", "add", "stp",
                "ldp", "adrp"}


def peak_function_faults(name, function, form):
    """Fused multiply-adds only, on the form's lanes, under the all-true p0."""
    faults = []
    for _, mnemonic, operands in function:
        text = f"{mnemonic} {operands}"
        if mnemonic not in PEAK_ALLOWED:
            faults.append(f"{name}: instruction outside the peak forms' set: {text}")
        if mnemonic in ("fmla", "fmad") and f".{form.shape}" not in operands:
            faults.append(f"{name}: arithmetic on the wrong lanes: {text}")
        if re.search(r"\bp[1-9]", operands):
            faults.append(f"{name}: predicate other than p0: {text}")
        if mnemonic == "ptrue" and operands != f"p0.{form.shape}":
            faults.append(f"{name}: predicate not all-true over {form.shape}: {text}")
    if form.sve and not any(m == "ptrue" for _, m, _ in function):
        faults.append(f"{name}: no ptrue")
    return faults


# The chunk's address is the loop function's second argument.
CHUNK_ARGUMENT = "x1"


def quarter_base_faults(name, function, body, start):
    """Each quarter of the SVE chunk loop is read from its own base: quarter
    0 from the chunk argument, quarter q from the base that `addvl` set 8q
    vector lengths past it before the loop (and nothing wrote after)."""
    bases = [re.search(r"\[(x\d+)", o).group(1) for _, m, o in body if m.startswith("ld1")]
    quarters = [set(bases[8 * q:8 * q + 8]) for q in range(4)]
    if any(len(q) != 1 for q in quarters) or len(set.union(*quarters)) != 4:
        return [f"{name}: the quarters do not each have a base of their own"]
    base = [q.pop() for q in quarters]
    if base[0] != CHUNK_ARGUMENT:
        return [f"{name}: quarter 0 is read from {base[0]}, not the chunk ({CHUNK_ARGUMENT})"]
    last_write = {}
    for address, mnemonic, operands in function:
        if address >= start:
            break
        written = re.match(r"^(x\d+),", operands)
        if written:
            last_write[written.group(1)] = f"{mnemonic} {operands}"
    faults = []
    for q in range(1, 4):
        wanted = f"addvl {base[q]}, {base[0]}, #{8 * q}"
        if last_write.get(base[q]) != wanted:
            faults.append(f"{name}: quarter {q} base set by "
                          f"'{last_write.get(base[q], 'nothing')}', not '{wanted}'")
    return faults


def whole_function_faults(name, function, form):
    faults = []
    for _, mnemonic, operands in function:
        text = f"{mnemonic} {operands}"
        if mnemonic not in ALLOWED:
            faults.append(f"{name}: instruction outside the kernels' set: {text}")
        if FUSED.match(mnemonic):
            faults.append(f"{name}: fused operation: {text}")
        for kind, number in re.findall(r"\b([vqzd])(\d+)\b", operands):
            if kind == "d" and not form.sve:
                continue
            if 8 <= int(number) <= 15:
                faults.append(f"{name}: register {kind}{number} outside 0-7 and 16-31: {text}")
        if re.search(r"\bp[1-9]", operands):
            faults.append(f"{name}: predicate other than p0: {text}")
        if mnemonic == "ptrue" and operands != f"p0.{form.shape}":
            faults.append(f"{name}: predicate not all-true over {form.shape}: {text}")
        if mnemonic.startswith("ld1") and "p0/z" not in operands:
            faults.append(f"{name}: load not under p0: {text}")
        if mnemonic in ("fmul", "fadd", "fsub") and f".{form.shape}" not in operands:
            faults.append(f"{name}: arithmetic on the wrong lanes: {text}")
    if form.sve and not any(m == "ptrue" for _, m, _ in function):
        faults.append(f"{name}: no ptrue")
    return faults


def check(functions):
    faults, checked = [], 0
    cases = []
    for unit, sve in (("Neon", False), ("Sve", True)):
        for double in (False, True):
            suffix = "Double" if double else ""
            e, p = ("d", "Pd") if double else ("f", "Pf")
            name = f"runComputeLoop{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}{p}i", Form(sve, double), compute_body))
            name = f"runChunkLoop{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}PK{e}S0_{p}i", Form(sve, double), chunk_body))
            name = f"writePass{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}PK{e}{p}iS1_", Form(sve, double), write_body))
            name = f"readPass{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}PK{e}ii{p}", Form(sve, double), read_body))
            name = f"runFusedComputeLoop{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}{p}i", Form(sve, double), fused_compute_body))
            name = f"runFusedChunkLoop{unit}{suffix}"
            cases.append((f"_Z{len(name)}{name}PK{e}S0_{p}i", Form(sve, double), fused_chunk_body))
    for symbol, form, expected in cases:
        function = functions.get(symbol)
        if not function:
            faults.append(f"{symbol}: not in the program")
            continue
        body, decrement, start = innermost_loop(function)
        count = re.fullmatch(r"(w\d+), \1, #0x1", body[-1][2]) if body else None
        if not count or body[-1][1] != "add" or count.group(1) == decrement[2].split(",")[0]:
            faults.append(f"{symbol}: no count of its own iterations before the counter step")
        else:
            body = body[:-1]
        got = [f"{m} {base_free(o)}" for _, m, o in body]
        want = expected(form)
        if got != want:
            first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                         min(len(got), len(want)))
            faults.append(f"{symbol}: loop body differs at instruction {first}: "
                          f"{got[first] if first < len(got) else '(end)'} "
                          f"instead of {want[first] if first < len(want) else '(end)'}")
        if not re.fullmatch(r"w(\d+), w\1, #0x1", decrement[2]) or decrement[1] != "subs":
            faults.append(f"{symbol}: counter step is {decrement[1]} {decrement[2]}")
        if start % 16:
            faults.append(f"{symbol}: loop entry {start:#x} not 16-byte aligned")
        if expected in (chunk_body, fused_chunk_body) and form.sve:
            faults += quarter_base_faults(symbol, function, body, start)
        if expected in (fused_compute_body, fused_chunk_body):
            faults += peak_function_faults(symbol, function, form)
        else:
            faults += whole_function_faults(symbol, function, form)
        checked += 1
    return faults, checked


def main():
    objdump, program = sys.argv[1:3]
    faults, checked = check(disassemble(objdump, program))
    for fault in faults:
        print("FAILED:", fault)
    print(f"{checked} loop functions checked, {len(faults)} faults")
    return 1 if faults or checked != 24 else 0


if __name__ == "__main__":
    sys.exit(main())
