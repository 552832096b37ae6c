// Every text the instrument shows, each with the column and row where it is drawn. The long
// texts are single strings laid out as rows of 16 characters: the row wrap of the text
// output breaks them into centred lines, so every space counts. They are stored packed
// (app/packed_text.h) and drawn with DrawText. The pointers are constants: each use takes
// the text's own address, and no copy of them is kept in RAM.
#ifndef CORVANE_APP_TEXTS_H
#define CORVANE_APP_TEXTS_H

#include "app/packed_text.h"

namespace corvane {

// A blank row: the mode name's, the contrast bar's and the duty cycle's.
CORVANE_SCREEN_TEXT(clearrow1, 1, 1, "                ");
CORVANE_SCREEN_TEXT(clearrow7, 1, 7, "                ");
CORVANE_SCREEN_TEXT(clearrow8, 1, 8, "                ");
CORVANE_SCREEN_TEXT(squarelastline, 12, 8, "DutyC");
CORVANE_SCREEN_TEXT(initscreen, 15, 3,
                    "Hz  Measurements             Max             Pk-Pk           Min");
CORVANE_SCREEN_TEXT(mode0, 6, 1, "sine ");
CORVANE_SCREEN_TEXT(mode1, 5, 1, "square");
CORVANE_SCREEN_TEXT(mode2, 5, 1, "triangle");
CORVANE_SCREEN_TEXT(clipping, 1, 5, "clipping");
// The tab lands in the cell that the stop frequency overwrites at once.
CORVANE_SCREEN_TEXT(shiftscreen, 1, 2,
                    "   sweep stop   start:          stop:   \t       msec:           mode:");
CORVANE_SCREEN_TEXT(linear, 9, 6, "linear");
CORVANE_SCREEN_TEXT(logarithic, 9, 6, "log   ");
// Blanks the type word and the cell after it.
CORVANE_SCREEN_TEXT(typeblank, 9, 6, "       ");
// The sweep's state.
CORVANE_SCREEN_TEXT(run, 10, 2, "run ");
CORVANE_SCREEN_TEXT(stp, 10, 2, "stop");
CORVANE_SCREEN_TEXT(
    calibration, 1, 1,
    " calibration                    >LcdContrast     Measurements    Frequency       "
    "FactoryPreset");
CORVANE_SCREEN_TEXT(stringcontrast, 1, 2,
                    "press + - button     press        calibration       to  exit");
CORVANE_SCREEN_TEXT(measure1, 5, 2,
                    "set low        voltage at        00.00v      and then press    set button");
CORVANE_SCREEN_TEXT(
    measure2, 1, 2,
    "    set high       voltage at        12.00v      and then press    set button");
CORVANE_SCREEN_TEXT(measure3, 1, 2,
                    "  calibration       complete         press        calibration       for exit");
CORVANE_SCREEN_TEXT(factory1, 1, 2, " press set for    calibration    or calibration     for exit");
// The same text as the voltage calibration's end, held once.
inline constexpr const char *factory2 = measure3;
CORVANE_SCREEN_TEXT(
    frequency1, 1, 1,
    "                  with up and     down button    set the output   frequency at     "
    "100.000 Hz    then press set");
CORVANE_SCREEN_TEXT(
    frequency2, 1, 2,
    "  calibration       complete         press        calibration       for exit  ");
// Shown in place of "complete" when a procedure keeps the stored values.
CORVANE_SCREEN_TEXT(refused, 1, 2,
                    "  calibration       refused          press        calibration       for exit");
// The duty cycle of a steady level: the two digit cells and the percent sign's.
CORVANE_SCREEN_TEXT(fullduty, 3, 8, "100");
CORVANE_SCREEN_TEXT(firmware, 1, 7, "firmware: 1.0");
CORVANE_SCREEN_TEXT(powercycles, 1, 8, "pwrc:");

}  // namespace corvane

#endif
