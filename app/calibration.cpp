// The calibration procedures: contrast, voltage, frequency trim and factory preset.
#include "app/main.h"

namespace corvane {

int contrast = 0;

void CalibrationSet(unsigned char type) { (void)type; }  // not built yet

}  // namespace corvane
