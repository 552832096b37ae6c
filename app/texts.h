// Every text the instrument shows. The long texts are single strings laid out as rows of 16
// characters: the row wrap of the text output breaks them into centred lines, so every
// space counts. They are stored with their runs of spaces packed (app/packed_text.h) and
// drawn with DrawText. The pointers are constants: each use takes the text's own address,
// and no copy of them is kept in RAM.
#ifndef CORVANE_APP_TEXTS_H
#define CORVANE_APP_TEXTS_H

#include "app/packed_text.h"

namespace corvane {

CORVANE_PACKED_TEXT(clearline, "                ");
CORVANE_PACKED_TEXT(squarelastline, "DutyC");
CORVANE_PACKED_TEXT(initscreen, "Hz  Measurements             Max             Pk-Pk           Min");
CORVANE_PACKED_TEXT(mode0, "sine ");
CORVANE_PACKED_TEXT(mode1, "square");
CORVANE_PACKED_TEXT(mode2, "triangle");
CORVANE_PACKED_TEXT(clipping, "clipping");
// The tab lands in the cell that the stop frequency overwrites at once.
CORVANE_PACKED_TEXT(shiftscreen,
                    "   sweep stop   start:          stop:   \t       msec:           mode:");
CORVANE_PACKED_TEXT(linear, "linear");
CORVANE_PACKED_TEXT(logarithic, "log   ");
// Blanks the type word and the cell after it.
CORVANE_PACKED_TEXT(typeblank, "       ");
CORVANE_PACKED_TEXT(run, "run ");
CORVANE_PACKED_TEXT(stp, "stop");
CORVANE_PACKED_TEXT(
    calibration,
    " calibration                    >LcdContrast     Measurements    Frequency       "
    "FactoryPreset");
CORVANE_PACKED_TEXT(stringcontrast, "press + - button     press        calibration       to  exit");
CORVANE_PACKED_TEXT(measure1,
                    "set low        voltage at        00.00v      and then press    set button");
CORVANE_PACKED_TEXT(
    measure2, "    set high       voltage at        12.00v      and then press    set button");
CORVANE_PACKED_TEXT(measure3,
                    "  calibration       complete         press        calibration       for exit");
CORVANE_PACKED_TEXT(factory1, " press set for    calibration    or calibration     for exit");
// The same text as the voltage calibration's end, held once.
inline constexpr const char *factory2 = measure3;
CORVANE_PACKED_TEXT(
    frequency1,
    "                  with up and     down button    set the output   frequency at     "
    "100.000 Hz    then press set");
CORVANE_PACKED_TEXT(
    frequency2, "  calibration       complete         press        calibration       for exit  ");
// Shown in place of "complete" when a procedure keeps the stored values.
CORVANE_PACKED_TEXT(refused,
                    "  calibration       refused          press        calibration       for exit");
CORVANE_PACKED_TEXT(firmware, "firmware: 1.0");
CORVANE_PACKED_TEXT(powercycles, "pwrc:");

}  // namespace corvane

#endif
