// The sweep screen: start, stop, time and type, and starting and stopping the sweep.
#include "app/main.h"

namespace corvane {

void SweepButton(void) {}  // not built yet
void BlinkSweep(unsigned char param, unsigned char digit, unsigned char onoff) {
  (void)param;
  (void)digit;
  (void)onoff;
}  // not built yet

}  // namespace corvane
