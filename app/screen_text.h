// The drawing steps that the screens share: a text at its place, a new screen with its
// text, a single character and a decimal place of a number, all in the
// normal size. The texts are packed (app/packed_text.h).
#ifndef CORVANE_APP_SCREEN_TEXT_H
#define CORVANE_APP_SCREEN_TEXT_H

#include "display/display.h"

namespace corvane {

// A text of app/texts.h from its place on, its space runs drawn as the spaces they stand
// for.
void DrawText(const char *text);

// A cleared screen with a text of app/texts.h.
void ShowScreen(const char *text);

// One character at the cursor.
void DrawChar(byte ch);

// Draws '0' plus how often `weight` goes into `value`, found by subtraction, and returns
// what is left: the digit of that place and the lower places.
unsigned int DrawPlace(unsigned int value, unsigned int weight);

}  // namespace corvane

#endif
