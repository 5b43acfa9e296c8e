/* The call probe for ARM64 Linux, the AAPCS64 convention (see probe.h).
   The C caller calls avf_probe through the export's function type; the
   probe keeps the caller's argument registers (x0 to x7, x8) and stack as
   they are, loads marker values into every callee-saved register (x19 to
   x28, the frame pointer x29, and d8 to d15, the low halves of v8 to v15),
   calls the export and compares: the stack pointer must be back where it
   was and the registers as before. Then it puts the caller's registers
   back and returns, whatever the export did, so that a wrong export is
   reported instead of crashing the caller. Only x9 to x17 are free around
   the call; x0 and x1 carry the result after it. ARM64 has no direction
   flag. */

/* The address of `symbol` into `register`. */
        .macro address register, symbol
        adrp    \register, \symbol
        add     \register, \register, :lo12:\symbol
        .endm
/* The callee-saved general registers to or from the 11 quadwords at x16. */
        .macro store_kept
        stp     x19, x20, [x16]
        stp     x21, x22, [x16, #16]
        stp     x23, x24, [x16, #32]
        stp     x25, x26, [x16, #48]
        stp     x27, x28, [x16, #64]
        str     x29, [x16, #80]
        .endm
        .macro load_kept
        ldp     x19, x20, [x16]
        ldp     x21, x22, [x16, #16]
        ldp     x23, x24, [x16, #32]
        ldp     x25, x26, [x16, #48]
        ldp     x27, x28, [x16, #64]
        ldr     x29, [x16, #80]
        .endm
/* The kept vector halves to or from the 8 quadwords at x16. */
        .macro store_vectors
        stp     d8, d9, [x16]
        stp     d10, d11, [x16, #16]
        stp     d12, d13, [x16, #32]
        stp     d14, d15, [x16, #48]
        .endm
        .macro load_vectors
        ldp     d8, d9, [x16]
        ldp     d10, d11, [x16, #16]
        ldp     d12, d13, [x16, #32]
        ldp     d14, d15, [x16, #48]
        .endm

        .data
        .p2align 4
markers:                    .quad 0x5E19191919191919, 0x5E20202020202020
                            .quad 0x5E21212121212121, 0x5E22222222222222
                            .quad 0x5E23232323232323, 0x5E24242424242424
                            .quad 0x5E25252525252525, 0x5E26262626262626
                            .quad 0x5E27272727272727, 0x5E28282828282828
                            .quad 0x5E29292929292929
vector_markers:             .quad 0x5E08080808080808, 0x5E09090909090909
                            .quad 0x5E0A0A0A0A0A0A0A, 0x5E0B0B0B0B0B0B0B
                            .quad 0x5E0C0C0C0C0C0C0C, 0x5E0D0D0D0D0D0D0D
                            .quad 0x5E0E0E0E0E0E0E0E, 0x5E0F0F0F0F0F0F0F
saved:                      .skip 11 * 8
saved_vectors:              .skip 8 * 8
seen:                       .skip 11 * 8
seen_vectors:               .skip 8 * 8
return_address:             .quad 0
entry_sp:                   .quad 0
        .globl avf_probe_target, avf_probe_argument_bytes, avf_probe_faults
        .globl avf_probe_checks
avf_probe_target:           .quad 0
avf_probe_argument_bytes:   .long 0
avf_probe_faults:           .long 0
avf_probe_checks:           .long 1 | 2 | 4

        .text
/* w9 |= `bit` unless the `count` quadwords at x10 and x11 are equal. */
        .macro compare_into bit, count
        mov     x12, #0
1:      ldr     x13, [x10, x12, lsl #3]
        ldr     x14, [x11, x12, lsl #3]
        cmp     x13, x14
        b.ne    2f
        add     x12, x12, #1
        cmp     x12, #\count
        b.lo    1b
        b       3f
2:      orr     w9, w9, #\bit
3:
        .endm

        .globl avf_probe
        .type avf_probe, %function
        .p2align 2
avf_probe:
        address x16, return_address
        str     x30, [x16]
        mov     x17, sp
        address x16, entry_sp
        str     x17, [x16]
        address x16, saved
        store_kept
        address x16, saved_vectors
        store_vectors
        address x16, markers
        load_kept
        address x16, vector_markers
        load_vectors
        adrp    x16, avf_probe_target
        ldr     x16, [x16, :lo12:avf_probe_target]
        blr     x16
        mov     w9, #0
        mov     x10, sp
        address x11, entry_sp
        ldr     x11, [x11]
        cmp     x10, x11
        b.eq    4f
        orr     w9, w9, #1
4:      mov     sp, x11
        address x16, seen
        store_kept
        address x16, seen_vectors
        store_vectors
        address x10, seen
        address x11, markers
        compare_into 2, 11
        address x10, seen_vectors
        address x11, vector_markers
        compare_into 4, 8
        address x16, avf_probe_faults
        str     w9, [x16]
        address x16, saved
        load_kept
        address x16, saved_vectors
        load_vectors
        address x16, return_address
        ldr     x30, [x16]
        ret

/* For the probe's self-test: functions that change what a conforming
   function keeps. */
        .globl avf_probe_moves_the_stack_pointer
        .p2align 2
avf_probe_moves_the_stack_pointer:
        sub     sp, sp, #16
        ret

        .globl avf_probe_clobbers_a_register
avf_probe_clobbers_a_register:
        mov     x19, #0
        ret

        .globl avf_probe_clobbers_a_vector_register
avf_probe_clobbers_a_vector_register:
        fmov    d8, xzr
        ret

/* No direction flag on this processor. */
        .globl avf_probe_sets_the_direction_flag
avf_probe_sets_the_direction_flag:
        ret

        .section .note.GNU-stack, "", @progbits
