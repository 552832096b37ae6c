// Voltage readout: ADC codes to hundredths of a volt through the calibration cells.
#include "app/main.h"

namespace corvane {

void FindVoltage(void) {}  // not built yet
void ShowVoltage(int voltage) { (void)voltage; }  // not built yet

}  // namespace corvane
