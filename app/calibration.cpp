// The calibration procedures: contrast, voltage, frequency trim and factory preset.
#include "app/cell_pages.h"
#include "app/flash_write.h"
#include "app/main.h"

namespace corvane {

int contrast = 0;

namespace {

constexpr int CONTRAST_MAX = 63;
constexpr int CONTRAST_BAR_UNIT = 4;  // one '#' per started 4 steps: 16 cells for 61..63
constexpr int CONTRAST_REPEAT_US = 100000;
constexpr int CONTRAST_STORE_US = 50000;

constexpr int VOLTAGE_PROMPT_US = 400000;
constexpr int VOLTAGE_SAMPLES = 20000;
constexpr int GROUND_STORE_US = 200000;
constexpr int TWELVE_VOLTS = 1200;      // in hundredths of a volt
constexpr int READING_TOLERANCE = 100;  // a volt either way

constexpr unsigned long long TRIM_HZ = 100000;
constexpr int TRIM_REPEAT_US = 300000;
constexpr int PAGE_STORE_US = 300000;  // an erase and write of a whole page
constexpr int PROMPT_US = 300000;

// A button still held from the step before (or from the menu's Set) confirms nothing: each
// step waits for every button to be let go as it begins, before its prompt's own wait, so
// that a press made during that wait still counts.
void WaitForRelease() {
  while (GP4DAT != KEY_NONE) {
  }
}

void WaitFor(unsigned int key) {
  while (GP4DAT != key) {
  }
}

void ShowText(byte column, byte row, const char *text) {
  LcdClear();
  LcdGotoXY(column, row);
  LcdStr(FONT_1X, text);
  LcdUpdate();
}

// What a procedure shows at its end: "complete" for values stored, or the refusal.
void ShowOutcome(bool stored, const char *complete) { ShowText(1, 2, stored ? complete : refused); }

void DrawContrastBar(int level) {
  for (int n = level; n > 0; n -= CONTRAST_BAR_UNIT) {
    LcdChr(FONT_1X, '#');
  }
}

void AdjustContrast() {
  LcdClear();
  LcdGotoXY(1, 2);
  LcdStr(FONT_1X, stringcontrast);
  LcdGotoXY(1, 7);
  LcdStr(FONT_1X, clearline);
  LcdGotoXY(1, 7);
  DrawContrastBar(LCDCONTRAST & 0x3F);
  LcdUpdate();

  // A stored value above 63 is taken modulo 64: the controller has six bits.
  contrast = LCDCONTRAST & 0x3F;
  WaitForRelease();
  while (GP4DAT != KEY_CAL) {
    const unsigned int key = GP4DAT & 0xFF;
    if (key != KEY_UP && key != KEY_DOWN) {
      continue;
    }
    if (key == KEY_UP && contrast < CONTRAST_MAX) {
      ++contrast;
    }
    if (key == KEY_DOWN && contrast > 0) {
      --contrast;
    }
    // Sent and drawn even at a bound, so a held key shows that it was seen.
    LcdSetContrast(contrast);
    LcdGotoXY(1, 7);
    LcdStr(FONT_1X, clearline);
    LcdGotoXY(1, 7);
    DrawContrastBar(contrast);
    LcdUpdate();
    Delay(CONTRAST_REPEAT_US);
  }

  const unsigned short value = static_cast<unsigned short>(contrast);
  StoreCells(LCDCONTRAST_ADDR, &value, 1, CONTRAST_STORE_US);
}

// The front end is inverted: the 0 V level is the highest code of its run, the 12 V level
// the lowest of its run. The extremes stay in maximum and minimum for the measurement.
void SampleHighestCode() {
  for (int i = 0; i < VOLTAGE_SAMPLES; ++i) {
    while (ADCSTA == 0) {
    }
    const unsigned int code = ADCDAT >> 16;
    if (code > maximum) {
      maximum = static_cast<unsigned short>(code);
    }
  }
}

void SampleLowestCode() {
  for (int i = 0; i < VOLTAGE_SAMPLES; ++i) {
    while (ADCSTA == 0) {
    }
    const unsigned int code = ADCDAT >> 16;
    if (code < minimum) {
      minimum = static_cast<unsigned short>(code);
    }
  }
}

// The two codes a unit can be calibrated with: the 12 V code below the 0 V code (the front
// end inverts), and 12 V reading within a volt of 12.00 V through the truncated scale (0 V
// reads 0 at its own code). Anything else is a probe on the wrong level or not connected.
bool ReadingsSound(unsigned int ground, unsigned int twelve, unsigned int scale) {
  if (twelve >= ground) return false;
  const int reads = static_cast<int>(((ground - twelve) * scale) >> 16) & ~1;
  return reads >= TWELVE_VOLTS - READING_TOLERANCE && reads <= TWELVE_VOLTS + READING_TOLERANCE;
}

// Both readings first, then the page in one burst, so that no wait for the user stands
// between its erase and the writes that complete it.
void CalibrateVoltage() {
  LcdClear();
  LcdGotoXY(5, 2);
  LcdStr(FONT_1X, measure1);
  LcdUpdate();
  WaitForRelease();
  Delay(VOLTAGE_PROMPT_US);
  WaitFor(KEY_SET);
  SampleHighestCode();

  ShowText(1, 2, measure2);
  WaitForRelease();
  WaitFor(KEY_SET);
  SampleLowestCode();

  const unsigned short cells[3] = {maximum, minimum,
                                   static_cast<unsigned short>(ScaleFor(maximum, minimum))};
  const bool sound = ReadingsSound(cells[0], cells[1], cells[2]);
  if (sound) StoreCells(GROUND_ADDR, cells, 3, GROUND_STORE_US);
  ShowOutcome(sound, measure3);
  WaitForRelease();
  WaitFor(KEY_CAL);
}

// The AD9833 word for 100 kHz with the factory multiplier moved by `offset` units, formed
// in 64 bits (the offset sign-extended, the sum modulo 2^64) and sent as its low 32 bits.
unsigned long TrimWord(int offset) {
  const unsigned long long trimmed =
      static_cast<unsigned long long>(fmultiplier) +
      static_cast<unsigned long long>(static_cast<long long>(offset));
  return static_cast<unsigned long>(static_cast<unsigned int>((trimmed * TRIM_HZ) >> 16));
}

// The trim starts from the factory multiplier every time, so that a bad earlier trim can
// never compound; Set ends it, storing the trim unless it lies beyond TRIM_LIMIT.
void TrimFrequency() {
  int offset = 0;
  SetAD9833(TrimWord(offset), FREQ0);
  ShowText(1, 1, frequency1);
  WaitForRelease();
  Delay(PROMPT_US);

  while (GP4DAT != KEY_SET) {
    unsigned int key;
    do {
      key = GP4DAT;
    } while (key != KEY_SET && key != KEY_UP && key != KEY_DOWN);
    if (GP4DAT == KEY_UP) {
      ++offset;
      SetAD9833(TrimWord(offset), FREQ0);
      Delay(TRIM_REPEAT_US);
    }
    if (GP4DAT == KEY_DOWN) {
      --offset;
      SetAD9833(TrimWord(offset), FREQ0);
      Delay(TRIM_REPEAT_US);
    }
  }

  const unsigned int trimmed =
      static_cast<unsigned int>(fmultiplier) + static_cast<unsigned int>(offset);
  const unsigned short cells[2] = {static_cast<unsigned short>(trimmed & 0xFFFF),
                                   static_cast<unsigned short>(trimmed >> 16)};
  // Unsigned, so that the one comparison bounds the offset both ways.
  const bool sound = static_cast<unsigned int>(offset) + TRIM_LIMIT <= 2 * TRIM_LIMIT;
  if (sound) StoreCells(MULTIPLIER_LOW_ADDR, cells, 2, PAGE_STORE_US);
  ShowOutcome(sound, frequency2);
  WaitForRelease();
  WaitFor(KEY_CAL);
}

void RestoreFactoryValues() {
  ShowText(1, 2, factory1);
  WaitForRelease();
  Delay(PROMPT_US);
  unsigned int key;
  do {
    key = GP4DAT;
  } while (key != KEY_SET && key != KEY_CAL);
  if (GP4DAT != KEY_SET) {
    return;  // left with Cal: nothing is written
  }

  StoreFactoryCalibration();

  // Read back, so that the panel shows what the cell now holds.
  LcdSetContrast(LCDCONTRAST & 0x3F);
  ShowText(1, 2, factory2);
  WaitForRelease();
  WaitFor(KEY_CAL);
}

}  // namespace

void CalibrationSet(unsigned char type) {
  minimum = 0xFFFF;
  maximum = 0;
  // The enable stays on through the user's interaction: only these procedures write.
  FEEMOD = FLASH_WRITE_ENABLE;
  switch (type) {
    case 0:
      AdjustContrast();
      break;
    case 1:
      CalibrateVoltage();
      break;
    case 2:
      TrimFrequency();
      break;
    case 3:
      RestoreFactoryValues();
      break;
    default:
      break;
  }
  FEEMOD = FLASH_WRITE_DISABLE;
}

}  // namespace corvane
