/* The call probe for x86-64 Linux, the System V convention (see probe.h).
   The C caller calls avf_probe through the export's function type; the
   probe keeps the caller's argument registers (rdi, rsi, rdx, rcx, r8, r9)
   and stack as they are, loads marker values into every callee-saved
   register (rbx, rbp, r12 to r15; this convention keeps no vector
   register), calls the export and compares: the stack pointer must be back
   where it was and the registers and the direction flag as before. Then it
   puts the caller's registers back and returns, whatever the export did, so
   that a wrong export is reported instead of crashing the caller. Only r10
   and r11 are free before the call; rax and rdx, the result, stay as the
   export left them. */
        .intel_syntax noprefix
#include "probe_x86_64.inc"

/* The callee-saved registers to or from the 6 quadwords at r11. */
        .macro store_kept
        mov     [r11], rbx
        mov     [r11 + 8], rbp
        mov     [r11 + 16], r12
        mov     [r11 + 24], r13
        mov     [r11 + 32], r14
        mov     [r11 + 40], r15
        .endm
        .macro load_kept
        mov     rbx, [r11]
        mov     rbp, [r11 + 8]
        mov     r12, [r11 + 16]
        mov     r13, [r11 + 24]
        mov     r14, [r11 + 32]
        mov     r15, [r11 + 40]
        .endm
        .data
        .p2align 3
markers:                    .quad 0x5EB0B0B15EB0B0B1, 0x5EB9EB145EB9EB14
                            .quad 0x5E12121C5E12121C, 0x5E13131D5E13131D
                            .quad 0x5E14141E5E14141E, 0x5E15151F5E15151F
saved:                      .skip 6 * 8
seen:                       .skip 6 * 8
        probe_variables 1 | 2 | 8

        .text
        .globl avf_probe
        .type avf_probe, @function
avf_probe:
        enter_probe
        lea     r11, [rip + saved]
        store_kept
        lea     r11, [rip + markers]
        load_kept
        call    qword ptr [rip + avf_probe_target]
        check_stack_pointer
        lea     r11, [rip + seen]
        store_kept
        lea     r10, [rip + markers]
        compare_quads 2, 6
        check_direction_flag
        lea     r11, [rip + saved]
        load_kept
        jmp     qword ptr [rip + return_address]

/* No vector register is kept across calls in this convention. */
        self_tests

        .section .note.GNU-stack, "", @progbits
