/* The call probe: calls an export the way a host does and reports what the
   call did to the caller's state. One assembly file per processor. */
#pragma once

#include <stdint.h>

/* What a call may have done wrong, as bits of avf_probe_faults. */
enum {
  kProbeStackPointer = 1,      /* not where the convention leaves it */
  kProbeRegister = 2,          /* a callee-saved general register changed */
  kProbeVectorRegister = 4,    /* a callee-saved vector register changed */
  kProbeDirectionFlag = 8      /* left set */
};

/* The function the next call of avf_probe reaches, and the size in bytes of
   its arguments on the stack (4 each on 32-bit Windows; not read on 64-bit
   Windows, where the caller cleans up). */
extern void* avf_probe_target;
extern uint32_t avf_probe_argument_bytes;
/* Set by each call of avf_probe: 0, or kProbe... bits. */
extern uint32_t avf_probe_faults;

/* Call it through a pointer of the target's own function type: it passes
   the arguments on and gives back the target's result. */
void avf_probe(void);

/* For the self-test: a function without arguments that changes a general
   callee-saved register, and one that changes a vector register that the
   64-bit convention keeps (a plain return on 32-bit Windows, which keeps
   none). */
void avf_probe_clobbers_a_register(void);
void avf_probe_clobbers_a_vector_register(void);

