// Waveform modes: the AD9833 control word, the output path, the DAC0 threshold, row 1 and 8.
#include "app/main.h"

namespace corvane {

unsigned char mode = MODE_SINE;
int sweep_onoff = 0;

void SetMode(void) {}     // not built yet
void ModeButton(void) {}  // not built yet

}  // namespace corvane
