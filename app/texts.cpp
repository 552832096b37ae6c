// Every text the instrument shows.
#include "app/main.h"

namespace corvane {

const char *clearline = "";
const char *squarelastline = "";
const char *initscreen = "";
const char *mode0 = "";
const char *mode1 = "";
const char *mode2 = "";
const char *clipping = "";
const char *shiftscreen = "";
const char *linear = "";
const char *logarithic = "";
const char *run = "";
const char *stp = "";
const char *calibration = "";
const char *stringcontrast = "";
const char *measure1 = "";
const char *measure2 = "";
const char *measure3 = "";
const char *factory1 = "";
const char *factory2 = "";
const char *frequency1 = "";
const char *frequency2 = "";
const char *firmware = "";
const char *powercycles = "";
// not built yet

}  // namespace corvane
