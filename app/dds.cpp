// The AD9833 link: one register write as the chip's 16-bit words over the SPI master.
#include "app/main.h"

namespace corvane {

void SetAD9833(unsigned long value, unsigned int mode) { (void)value; (void)mode; }  // not built yet

}  // namespace corvane
