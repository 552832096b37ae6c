// Power-up: clock, display bring-up and splash, power-cycle count, boot screen, defaults.
#include "app/main.h"

namespace corvane {

void Initialization(void) {}  // not built yet

}  // namespace corvane
