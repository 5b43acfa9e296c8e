/* The call probe for 32-bit Windows (see probe.h). The C caller calls
   avf_probe through a stdcall function type with the export's arguments;
   the probe copies them to a stack that is aligned to 4 bytes only, as a
   host built with another compiler may leave it, loads marker values into
   the callee-saved registers, calls the export and compares: the stack
   pointer must have moved by the arguments' size (the callee pops them) and
   the registers and the direction flag must be as before. Then it puts the
   caller's registers back and returns as stdcall, whatever the export did,
   so that a wrong export is reported instead of crashing the caller. */
        .intel_syntax noprefix
        .data
        .p2align 2
        .globl _avf_probe_target, _avf_probe_argument_bytes, _avf_probe_faults
        .globl _avf_probe_checks
_avf_probe_checks:          .long 1 | 2 | 8  /* no vector register is kept */
_avf_probe_target:          .long 0
_avf_probe_argument_bytes:  .long 0
_avf_probe_faults:          .long 0
return_address:             .long 0
arguments_at:               .long 0
expected_esp:               .long 0
saved_ebx:                  .long 0
saved_esi:                  .long 0
saved_edi:                  .long 0
saved_ebp:                  .long 0

        .text
        .globl _avf_probe
_avf_probe:
        pop     ecx
        mov     [return_address], ecx
        mov     [arguments_at], esp
        mov     [saved_ebx], ebx
        mov     [saved_esi], esi
        mov     [saved_edi], edi
        mov     [saved_ebp], ebp
        /* A copy of the arguments, 256 bytes down, at 4 modulo 16: the
           callee is entered with a stack that is not 16-byte aligned. */
        mov     eax, esp
        sub     eax, 256
        and     eax, -16
        add     eax, 4
        mov     esi, [arguments_at]
        mov     edi, eax
        mov     ecx, [_avf_probe_argument_bytes]
        shr     ecx, 2
        cld
        rep movsd
        mov     esp, eax
        add     eax, [_avf_probe_argument_bytes]
        mov     [expected_esp], eax
        mov     ebx, 0x5EB0B0B1
        mov     esi, 0x5E51E512
        mov     edi, 0x5ED1ED13
        mov     ebp, 0x5EB9EB14
        call    dword ptr [_avf_probe_target]
        /* eax and edx hold the result: only ecx and memory from here on. */
        xor     ecx, ecx
        cmp     esp, [expected_esp]
        je      1f
        or      ecx, 1
1:      cmp     ebx, 0x5EB0B0B1
        jne     2f
        cmp     esi, 0x5E51E512
        jne     2f
        cmp     edi, 0x5ED1ED13
        jne     2f
        cmp     ebp, 0x5EB9EB14
        je      3f
2:      or      ecx, 2
3:      mov     esp, [expected_esp]
        pushfd
        test    dword ptr [esp], 0x400
        lea     esp, [esp + 4]
        jz      4f
        or      ecx, 8
        cld
4:      mov     [_avf_probe_faults], ecx
        mov     ebx, [saved_ebx]
        mov     esi, [saved_esi]
        mov     edi, [saved_edi]
        mov     ebp, [saved_ebp]
        mov     esp, [arguments_at]
        add     esp, [_avf_probe_argument_bytes]
        jmp     dword ptr [return_address]

/* For the probe's self-test, each called as stdcall with one argument. */

/* Returns without taking its argument off the stack, as a cdecl function
   does: the mistake of a wrong convention. */
        .globl _avf_probe_moves_the_stack_pointer
_avf_probe_moves_the_stack_pointer:
        ret

        .globl _avf_probe_clobbers_a_register
_avf_probe_clobbers_a_register:
        mov     ebx, 0
        ret     4

/* No vector register is kept across calls on 32-bit Windows. */
        .globl _avf_probe_clobbers_a_vector_register
_avf_probe_clobbers_a_vector_register:
        ret     4

        .globl _avf_probe_sets_the_direction_flag
_avf_probe_sets_the_direction_flag:
        std
        ret     4
