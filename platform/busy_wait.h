// The one busy-wait primitive under Delay: `iterations` passes of a loop that steps a
// counter by 23 until it reaches `limit`.
#ifndef CORVANE_PLATFORM_BUSY_WAIT_H
#define CORVANE_PLATFORM_BUSY_WAIT_H

#if !defined(__arm__)
#include "platform/host_bus.h"
#endif

namespace corvane::platform {

// Runs the loop `i := 0; while i < limit: i += 23`. On the target the body is the plain
// add, compare, branch-back loop (5 cycles a pass at zero wait states): the empty asm
// keeps the counter in a register and the loop alive without a memory access.
inline void BusyWait(int limit) {
  if (limit <= 0) {
    return;
  }
#if defined(__arm__)
  int i = 0;
  do {
    i += 23;
    asm volatile("" : "+r"(i));
  } while (i < limit);
#else
  corvane_bus_spin(static_cast<unsigned>((limit + 22) / 23));
#endif
}

}  // namespace corvane::platform

#endif
