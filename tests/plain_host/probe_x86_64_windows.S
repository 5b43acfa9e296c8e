/* The call probe for 64-bit Windows (see probe.h). The C caller calls
   avf_probe through the export's function type; the probe keeps the
   caller's argument registers, shadow space and stack arguments as they
   are, loads marker values into every callee-saved register (rbx, rbp, rdi,
   rsi, r12 to r15, xmm6 to xmm15), calls the export and compares: the stack
   pointer must be back where it was and the registers and the direction
   flag as before. Then it puts the caller's registers back and returns,
   whatever the export did, so that a wrong export is reported instead of
   crashing the caller. */
        .intel_syntax noprefix
#include "probe_x86_64.inc"

/* The callee-saved registers to or from the 8 quadwords, or the ten vector
   registers to or from the 10 octowords, at the address in r11. */
        .macro store_kept
        mov     [r11], rbx
        mov     [r11 + 8], rbp
        mov     [r11 + 16], rdi
        mov     [r11 + 24], rsi
        mov     [r11 + 32], r12
        mov     [r11 + 40], r13
        mov     [r11 + 48], r14
        mov     [r11 + 56], r15
        .endm
        .macro load_kept
        mov     rbx, [r11]
        mov     rbp, [r11 + 8]
        mov     rdi, [r11 + 16]
        mov     rsi, [r11 + 24]
        mov     r12, [r11 + 32]
        mov     r13, [r11 + 40]
        mov     r14, [r11 + 48]
        mov     r15, [r11 + 56]
        .endm
        .macro store_vectors
        movdqu  [r11], xmm6
        movdqu  [r11 + 16], xmm7
        movdqu  [r11 + 32], xmm8
        movdqu  [r11 + 48], xmm9
        movdqu  [r11 + 64], xmm10
        movdqu  [r11 + 80], xmm11
        movdqu  [r11 + 96], xmm12
        movdqu  [r11 + 112], xmm13
        movdqu  [r11 + 128], xmm14
        movdqu  [r11 + 144], xmm15
        .endm
        .macro load_vectors
        movdqu  xmm6, [r11]
        movdqu  xmm7, [r11 + 16]
        movdqu  xmm8, [r11 + 32]
        movdqu  xmm9, [r11 + 48]
        movdqu  xmm10, [r11 + 64]
        movdqu  xmm11, [r11 + 80]
        movdqu  xmm12, [r11 + 96]
        movdqu  xmm13, [r11 + 112]
        movdqu  xmm14, [r11 + 128]
        movdqu  xmm15, [r11 + 144]
        .endm
        .data
        .p2align 4
markers:                    .quad 0x5EB0B0B15EB0B0B1, 0x5EB9EB145EB9EB14
                            .quad 0x5ED1ED135ED1ED13, 0x5E51E5125E51E512
                            .quad 0x5E12121C5E12121C, 0x5E13131D5E13131D
                            .quad 0x5E14141E5E14141E, 0x5E15151F5E15151F
vector_markers:             .quad 0x5E66666666666606, 0x5E06060606060606
                            .quad 0x5E77777777777707, 0x5E07070707070707
                            .quad 0x5E88888888888808, 0x5E08080808080808
                            .quad 0x5E99999999999909, 0x5E09090909090909
                            .quad 0x5EAAAAAAAAAAAA0A, 0x5E0A0A0A0A0A0A0A
                            .quad 0x5EBBBBBBBBBBBB0B, 0x5E0B0B0B0B0B0B0B
                            .quad 0x5ECCCCCCCCCCCC0C, 0x5E0C0C0C0C0C0C0C
                            .quad 0x5EDDDDDDDDDDDD0D, 0x5E0D0D0D0D0D0D0D
                            .quad 0x5EEEEEEEEEEEEE0E, 0x5E0E0E0E0E0E0E0E
                            .quad 0x5EFFFFFFFFFFFF0F, 0x5E0F0F0F0F0F0F0F
saved:                      .skip 8 * 8
saved_vectors:              .skip 16 * 10
seen:                       .skip 8 * 8
seen_vectors:               .skip 16 * 10
        probe_variables 1 | 2 | 4 | 8

        .text
        .globl avf_probe
avf_probe:
        enter_probe
        lea     r11, [rip + saved]
        store_kept
        lea     r11, [rip + saved_vectors]
        store_vectors
        lea     r11, [rip + markers]
        load_kept
        lea     r11, [rip + vector_markers]
        load_vectors
        /* The export finds the caller's shadow space there too. */
        call    qword ptr [rip + avf_probe_target]
        check_stack_pointer
        lea     r11, [rip + seen]
        store_kept
        lea     r10, [rip + markers]
        compare_quads 2, 8
        lea     r11, [rip + seen_vectors]
        store_vectors
        lea     r10, [rip + vector_markers]
        compare_quads 4, 20
        check_direction_flag
        lea     r11, [rip + saved]
        load_kept
        lea     r11, [rip + saved_vectors]
        load_vectors
        jmp     qword ptr [rip + return_address]

        self_tests xorps xmm6, xmm6
