// The calibration procedures: contrast, voltage, frequency trim and factory preset.
#include "app/flash_write.h"
#include "app/main.h"

namespace corvane {

int contrast = 0;

namespace {

constexpr unsigned long FLASH_WRITE_ENABLE = 8;
constexpr unsigned long FLASH_WRITE_DISABLE = 0;

constexpr int CONTRAST_MAX = 63;
constexpr int CONTRAST_BAR_UNIT = 4;  // one '#' per started 4 steps: 16 cells for 61..63
constexpr int CONTRAST_REPEAT_US = 100000;
constexpr int CONTRAST_STORE_US = 50000;
constexpr unsigned int FACTORY_CONTRAST = 23;

constexpr int VOLTAGE_PROMPT_US = 400000;
constexpr int VOLTAGE_SAMPLES = 20000;
constexpr int GROUND_STORE_US = 200000;
constexpr int HALF_WORD_STORE_US = 100;
constexpr int FULL_SCALE = 0x4B00000;  // 12.00 V in hundredths of a volt, times 65536

constexpr unsigned long long TRIM_HZ = 100000;
constexpr int TRIM_REPEAT_US = 300000;
constexpr int PAGE_STORE_US = 300000;  // an erase and write of a whole page
constexpr int PROMPT_US = 300000;

void WaitFor(unsigned int key) {
  while (GP4DAT != key) {
  }
}

// A quotient of 0 for a zero divisor: equal 0 V and 12 V readings must store a scale of 0
// (every voltage then reads 00.00v) rather than trap, whatever the core or libgcc does.
int DivideOrZero(int dividend, int divisor) { return divisor == 0 ? 0 : dividend / divisor; }

void ShowText(byte column, byte row, const char *text) {
  LcdClear();
  LcdGotoXY(column, row);
  LcdStr(FONT_1X, text);
  LcdUpdate();
}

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

  WriteFlashHalfWord(LCDCONTRAST_ADDR, static_cast<unsigned long>(contrast), ERASE_WRITE);
  Delay(CONTRAST_STORE_US);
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

void CalibrateVoltage() {
  LcdClear();
  LcdGotoXY(5, 2);
  LcdStr(FONT_1X, measure1);
  LcdUpdate();
  Delay(VOLTAGE_PROMPT_US);
  WaitFor(KEY_SET);
  SampleHighestCode();
  WriteFlashHalfWord(GROUND_ADDR, maximum, ERASE_WRITE);
  Delay(GROUND_STORE_US);

  ShowText(1, 2, measure2);
  WaitFor(KEY_SET);
  SampleLowestCode();
  WriteFlashHalfWord(TWELVEVOLT_ADDR, minimum, WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
  const int scale = DivideOrZero(FULL_SCALE, static_cast<int>(maximum) - static_cast<int>(minimum));
  // The cell keeps the low 16 bits, also of a negative quotient.
  WriteFlashHalfWord(STEP_ADDR, static_cast<unsigned long>(scale) & 0xFFFF, WRITE_HALF_WORD);

  ShowText(1, 2, measure3);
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

void WriteMultiplier(unsigned int value) {
  WriteFlashHalfWord(MULTIPLIER_LOW_ADDR, value & 0xFFFF, ERASE_WRITE);
  Delay(PAGE_STORE_US);
  WriteFlashHalfWord(MULTIPLIER_HIGH_ADDR, value >> 16, WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
}

// The trim starts from the factory multiplier every time, so that a bad earlier trim can
// never compound; it ends only by storing.
void TrimFrequency() {
  int offset = 0;
  SetAD9833(TrimWord(offset), FREQ0);
  ShowText(1, 1, frequency1);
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

  WriteMultiplier(static_cast<unsigned int>(fmultiplier) + static_cast<unsigned int>(offset));
  ShowText(1, 2, frequency2);
  WaitFor(KEY_CAL);
}

void RestoreFactoryValues() {
  ShowText(1, 2, factory1);
  Delay(PROMPT_US);
  unsigned int key;
  do {
    key = GP4DAT;
  } while (key != KEY_SET && key != KEY_CAL);
  if (GP4DAT != KEY_SET) {
    return;  // left with Cal: nothing is written
  }

  // Each group of cells is rewritten whole, lowest address first, the first write into a
  // page erasing it.
  WriteFlashHalfWord(GROUND_ADDR, FGROUND, ERASE_WRITE);
  Delay(PAGE_STORE_US);
  WriteFlashHalfWord(TWELVEVOLT_ADDR, FTWELVEVOLT, WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
  WriteFlashHalfWord(STEP_ADDR, FSTEP, WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
  WriteMultiplier(static_cast<unsigned int>(fmultiplier));
  WriteFlashHalfWord(LCDCONTRAST_ADDR, FACTORY_CONTRAST, ERASE_WRITE);
  Delay(PAGE_STORE_US);

  // Read back, so that the panel shows what the cell now holds.
  LcdSetContrast(LCDCONTRAST & 0x3F);
  ShowText(1, 2, factory2);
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
