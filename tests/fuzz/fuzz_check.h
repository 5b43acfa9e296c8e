#pragma once

// What a fuzz target does when an invariant does not hold: say which, then
// abort, so that libFuzzer keeps the input as a crash and the replay fails.

#include <cstdio>
#include <cstdlib>

#define AVF_FUZZ_CHECK(condition, what)                                                  \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", __FILE__, __LINE__, what, \
                   #condition);                                                          \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
