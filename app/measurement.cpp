// Sampling: peak tracking over blocks of samples and the square wave's duty cycle.
#include "app/main.h"

namespace corvane {

unsigned short maximum = 0;
unsigned short minimum = 0xFFFF;
unsigned short duty = 0;
unsigned int dutycycle = 0;
unsigned int counter = 0;

void Measurements(void) {}  // not built yet
void ShowDutyCycle(void) {}  // not built yet

}  // namespace corvane
