// What the compiler calls that the toolchain's own libraries would bring,
// since they are not linked.

// The stack probe the compiler calls before a frame larger than a page: it
// touches the frame's pages from the top down, so each reaches the guard
// page in turn and the system grows the stack. EAX (RAX) holds the frame
// size; every register is kept. On x64 its two pushes are described in
// its unwind entry, like any compiled function's, so that a fault while it
// probes (the stack overflowing) still unwinds through it.
#if defined(_WIN64)
asm(".globl ___chkstk_ms\n"
    ".seh_proc ___chkstk_ms\n"
    "___chkstk_ms:\n\t"
    "pushq %rcx\n\t"
    ".seh_pushreg %rcx\n\t"
    "pushq %rax\n\t"
    ".seh_pushreg %rax\n\t"
    ".seh_endprologue\n\t"
    "leaq 24(%rsp), %rcx\n\t"  // the caller's stack pointer
    "cmpq $0x1000, %rax\n\t"
    "jb 2f\n"
    "1:\n\t"
    "subq $0x1000, %rcx\n\t"
    "orq $0, (%rcx)\n\t"
    "subq $0x1000, %rax\n\t"
    "cmpq $0x1000, %rax\n\t"
    "ja 1b\n"
    "2:\n\t"
    "subq %rax, %rcx\n\t"
    "orq $0, (%rcx)\n\t"
    "popq %rax\n\t"
    "popq %rcx\n\t"
    "ret\n"
    ".seh_endproc");
#else
asm(".globl ___chkstk_ms\n"
    "___chkstk_ms:\n\t"
    "pushl %ecx\n\t"
    "pushl %eax\n\t"
    "leal 12(%esp), %ecx\n\t"  // the caller's stack pointer
    "cmpl $0x1000, %eax\n\t"
    "jb 2f\n"
    "1:\n\t"
    "subl $0x1000, %ecx\n\t"
    "orl $0, (%ecx)\n\t"
    "subl $0x1000, %eax\n\t"
    "cmpl $0x1000, %eax\n\t"
    "ja 1b\n"
    "2:\n\t"
    "subl %eax, %ecx\n\t"
    "orl $0, (%ecx)\n\t"
    "popl %eax\n\t"
    "popl %ecx\n\t"
    "ret");
#endif
