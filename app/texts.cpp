// Every text the instrument shows. The long texts are single strings laid out as rows of 16
// characters: the row wrap of the text output breaks them into centred lines, so every
// space counts.
#include "app/main.h"

namespace corvane {

const char *clearline = "                ";
const char *squarelastline = "DutyC";
const char *initscreen = "Hz  Measurements             Max             Pk-Pk           Min";
const char *mode0 = "sine ";
const char *mode1 = "square";
const char *mode2 = "triangle";
const char *clipping = "clipping";
// The tab lands in the cell that the stop frequency overwrites at once.
const char *shiftscreen = "   sweep stop   start:          stop:   \t       msec:           mode:";
const char *linear = "linear";
const char *logarithic = "log   ";
const char *run = "run ";
const char *stp = "stop";
const char *calibration =
    " calibration                    >LcdContrast     Measurements    Frequency       "
    "FactoryPreset";
const char *stringcontrast = "press + - button     press        calibration       to  exit";
const char *measure1 = "set low        voltage at        00.00v      and then press    set button";
const char *measure2 =
    "    set high       voltage at        12.00v      and then press    set button";
const char *measure3 =
    "  calibration       complete         press        calibration       for exit";
const char *factory1 = " press set for    calibration    or calibration     for exit";
const char *factory2 =
    "  calibration       complete         press        calibration       for exit";
const char *frequency1 =
    "                  with up and     down button    set the output   frequency at     "
    "100.000 Hz    then press set";
const char *frequency2 =
    "  calibration       complete         press        calibration       for exit  ";
// Shown in place of "complete" when a procedure keeps the stored values.
const char *refused =
    "  calibration       refused          press        calibration       for exit";
const char *firmware = "firmware: 1.0";
const char *powercycles = "pwrc:";

}  // namespace corvane
