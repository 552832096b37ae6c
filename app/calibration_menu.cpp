// The calibration menu and its 1 kHz reference tone.
#include "app/main.h"

namespace corvane {

void CalibrationButton(void) {}  // not built yet

}  // namespace corvane
