// Every text the instrument shows. The long texts are single strings laid out as rows of 16
// characters: the row wrap of the text output breaks them into centred lines, so every
// space counts. The pointers are constants: each use takes the string's own address, and no
// copy of them is kept in RAM.
#ifndef CORVANE_APP_TEXTS_H
#define CORVANE_APP_TEXTS_H

namespace corvane {

inline constexpr const char *clearline = "                ";
inline constexpr const char *squarelastline = "DutyC";
inline constexpr const char *initscreen =
    "Hz  Measurements             Max             Pk-Pk           Min";
inline constexpr const char *mode0 = "sine ";
inline constexpr const char *mode1 = "square";
inline constexpr const char *mode2 = "triangle";
inline constexpr const char *clipping = "clipping";
// The tab lands in the cell that the stop frequency overwrites at once.
inline constexpr const char *shiftscreen =
    "   sweep stop   start:          stop:   \t       msec:           mode:";
inline constexpr const char *linear = "linear";
inline constexpr const char *logarithic = "log   ";
inline constexpr const char *run = "run ";
inline constexpr const char *stp = "stop";
inline constexpr const char *calibration =
    " calibration                    >LcdContrast     Measurements    Frequency       "
    "FactoryPreset";
inline constexpr const char *stringcontrast =
    "press + - button     press        calibration       to  exit";
inline constexpr const char *measure1 =
    "set low        voltage at        00.00v      and then press    set button";
inline constexpr const char *measure2 =
    "    set high       voltage at        12.00v      and then press    set button";
inline constexpr const char *measure3 =
    "  calibration       complete         press        calibration       for exit";
inline constexpr const char *factory1 =
    " press set for    calibration    or calibration     for exit";
inline constexpr const char *factory2 =
    "  calibration       complete         press        calibration       for exit";
inline constexpr const char *frequency1 =
    "                  with up and     down button    set the output   frequency at     "
    "100.000 Hz    then press set";
inline constexpr const char *frequency2 =
    "  calibration       complete         press        calibration       for exit  ";
// Shown in place of "complete" when a procedure keeps the stored values.
inline constexpr const char *refused =
    "  calibration       refused          press        calibration       for exit";
inline constexpr const char *firmware = "firmware: 1.0";
inline constexpr const char *powercycles = "pwrc:";

}  // namespace corvane

#endif
