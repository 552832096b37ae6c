// Frequency entry: seven digits, the blinking cursor and the conversion to an AD9833 word.
#include "app/main.h"

namespace corvane {

unsigned char digit[7] = {0, 0, 0, 0, 0, 0, 0};
unsigned char pnt = 0;

void SetFrequency(void) {}  // not built yet
void BlinkDigit(unsigned char on_off) { (void)on_off; }  // not built yet
void SetButton(void) {}  // not built yet

}  // namespace corvane
