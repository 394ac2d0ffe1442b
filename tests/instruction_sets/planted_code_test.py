#!/usr/bin/python3
"""The instruction-set checker against planted code: each case is one
instruction in a function of a functions.txt row (or of none), assembled
for 32-bit x86; the checker must report exactly the cases marked as
faults, and pass the instructions that the kernels and probes really use.

    planted_code_test.py OBJDUMP
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# (function, instruction, fault): the function's row decides what it may run.
CASES = [
    # i486 code: the one-byte NOP only. The hint NOPs of the P6 print as
    # "nop %eax"; the long NOP as "nopl".
    ("plainFunction", "nop", False),
    ("plainFunction", "xchg %ax, %ax", False),
    ("plainFunction", ".byte 0x0f, 0x1f, 0xc0", True),
    ("plainFunction", ".byte 0x0f, 0x19, 0xc0", True),
    ("plainFunction", ".byte 0x0f, 0x1e, 0xc8", True),
    ("plainFunction", ".byte 0x0f, 0x1f, 0x00", True),
    ("plainFunction", "cmovne %eax, %ebx", True),
    # An AVX kernel: AVX itself, nothing of FMA, AVX2 or AVX-512.
    ("computeKernelAvx", "vmulps %ymm1, %ymm2, %ymm3", False),
    ("computeKernelAvx", "vaddpd (%eax), %ymm2, %ymm3", False),
    ("computeKernelAvx", "vmovaps %ymm1, 32(%eax)", False),
    ("computeKernelAvx", "vzeroupper", False),
    ("computeKernelAvx", "vfmadd231ps %ymm1, %ymm2, %ymm3", True),
    ("computeKernelAvx", "vpaddd %ymm1, %ymm2, %ymm3", True),
    ("computeKernelAvx", "vbroadcastss %xmm0, %ymm1", True),
    ("computeKernelAvx", "vpermq $0, %ymm1, %ymm2", True),
    ("computeKernelAvx", "{evex} vaddps %ymm1, %ymm2, %ymm3", True),
    ("computeKernelAvx", "vaddps %zmm1, %zmm2, %zmm3", True),
    # An AVX-512F kernel: EVEX on zmm and the VEX forms of AVX; nothing of
    # AVX-512VL (EVEX on xmm or ymm), BW or DQ, and no FMA.
    ("computeKernelAvx512", "vaddps %zmm1, %zmm2, %zmm3", False),
    ("computeKernelAvx512", "vmovapd 64(%eax), %zmm1", False),
    ("computeKernelAvx512", "vpxord %zmm0, %zmm0, %zmm0", False),
    ("computeKernelAvx512", "vmulps %ymm1, %ymm2, %ymm3", False),
    ("computeKernelAvx512", "vzeroupper", False),
    ("computeKernelAvx512", "{evex} vaddps %ymm1, %ymm2, %ymm3", True),
    ("computeKernelAvx512", "vaddps %xmm1, %xmm2, %xmm3{%k1}", True),
    ("computeKernelAvx512", "vpxord %ymm0, %ymm0, %ymm0", True),
    ("computeKernelAvx512", "vmovdqu8 %zmm1, %zmm2", True),
    ("computeKernelAvx512", "vpaddb %zmm1, %zmm2, %zmm3", True),
    ("computeKernelAvx512", "vxorps %zmm1, %zmm2, %zmm3", True),
    ("computeKernelAvx512", "kmovd %k1, %k2", True),
    ("computeKernelAvx512", "vfmadd231ps %zmm1, %zmm2, %zmm3", True),
]


def instruction_addresses(objdump, obj):
    """Each function's instruction addresses, in order."""
    listing = subprocess.run([objdump, "-d", "-w", str(obj)], check=True,
                             capture_output=True, text=True).stdout
    addresses, function = {}, None
    for line in listing.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            addresses[function] = []
        elif function and re.match(r"^\s*[0-9a-f]+:\t", line):
            addresses[function].append(line.split(":")[0].strip())
    return addresses


def main():
    objdump = sys.argv[1] if len(sys.argv) > 1 else "objdump"
    functions = list(dict.fromkeys(function for function, _, _ in CASES))
    source = ["\t.text"]
    for function in functions:
        source += [f"\t.globl {function}", f"{function}:"]
        source += [f"\t{code}" for f, code, _ in CASES if f == function]
    with tempfile.TemporaryDirectory() as work:
        asm, obj = Path(work, "planted.s"), Path(work, "planted.o")
        asm.write_text("\n".join(source) + "\n")
        subprocess.run(["as", "--32", "-o", str(obj), str(asm)], check=True)
        addresses = instruction_addresses(objdump, obj)
        report = subprocess.run([sys.executable, str(HERE / "check_instruction_sets.py"),
                                 objdump, str(obj)], capture_output=True, text=True)
    print(report.stdout, end="")
    reported = set(re.findall(r"^(\S+) at ([0-9a-f]+):", report.stdout, re.M))
    wrong = 0
    for function in functions:
        cases = [(code, fault) for f, code, fault in CASES if f == function]
        if len(addresses.get(function, [])) != len(cases):
            sys.exit(f"{function}: {len(cases)} cases, but objdump shows "
                     f"{len(addresses.get(function, []))} instructions")
        for (code, fault), address in zip(cases, addresses[function]):
            if ((function, address) in reported) != fault:
                wrong += 1
                print(f"WRONG: {function}: {code}: expected "
                      f"{'a fault' if fault else 'no fault'}")
    if report.returncode != 1:
        wrong += 1
        print(f"WRONG: exit status {report.returncode}, expected 1")
    print(f"{len(CASES)} planted instructions, {wrong} judged wrongly")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
