// Sweep planning: entered digits to the working values that the Timer2 tick steps through.
#include "app/main.h"

namespace corvane {

unsigned int sweeparam[3][7];
unsigned int start = 0;
unsigned int stop = 0;
unsigned int time = 0;
unsigned int ticks = 0;
unsigned int step = 0;
unsigned char shift = 0;
unsigned int plustep = 0;
unsigned int doubling = 0;
unsigned long long currentfrequency = 0;
unsigned char freg0freg1 = 0;
unsigned char linearlog = 0;
const unsigned char log2[101] = {};  // not built yet

void ParamCalculations(void) {}  // not built yet

}  // namespace corvane
