// The sweep's Timer2 FIQ: one frequency per timer period into alternating AD9833 registers.
#include "app/main.h"

namespace corvane {

extern "C" void FiqHandler(void) {}  // not built yet

}  // namespace corvane
