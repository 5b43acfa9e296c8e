/* The call probe: calls an export the way a host does and reports what the
   call did to the caller's state. One assembly file per processor and
   calling convention (probe_<processor>_<system>.S). */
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
   its arguments on the stack (4 each on 32-bit Windows; not read where the
   caller cleans up or the arguments travel in registers). */
extern void* avf_probe_target;
extern uint32_t avf_probe_argument_bytes;
/* Set by each call of avf_probe: 0, or kProbe... bits. */
extern uint32_t avf_probe_faults;
/* The kProbe... bits this probe's convention can have: a convention that
   keeps no vector register, or a processor without a direction flag, lacks
   that bit. */
extern const uint32_t avf_probe_checks;

/* Call it through a pointer of the target's own function type: it passes
   the arguments on and gives back the target's result. */
void avf_probe(void);

/* For the self-test, each called with one 4-byte argument: functions that
   do one thing a conforming function does not. Where the convention cannot
   have that fault (see avf_probe_checks) the function just returns. */
void avf_probe_moves_the_stack_pointer(void);
void avf_probe_clobbers_a_register(void);
void avf_probe_clobbers_a_vector_register(void);
void avf_probe_sets_the_direction_flag(void);
