// The calibration procedures: contrast, voltage, frequency trim and factory preset.
#include "app/cell_pages.h"
#include "app/flash_write.h"
#include "app/frequency_word.h"
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

namespace {

constexpr int CONTRAST_MAX = 63;
constexpr int CONTRAST_BAR_UNIT = 4;  // one '#' per started 4 steps: 16 cells for 61..63
constexpr int CONTRAST_REPEAT_US = 100000;
constexpr int CONTRAST_STORE_US = 50000;

constexpr int VOLTAGE_PROMPT_US = 400000;
constexpr int VOLTAGE_SAMPLES = 20000;
constexpr int GROUND_STORE_US = 200000;

// What 0 V and 12 V can read through the measuring front end. Its parts hold a unit within
// about 3 % of the factory values, the 0 V code 2231 and a span of 1927 codes for 12 V: 1 %
// resistors set its gain (a ratio of two, 2 % at worst) and its offset (a divider of the
// reference and the amplifier's gain, 2.2 % at worst), and the ADC's own offset and gain
// errors add a few codes. A tenth either way is three times that, and under half of the
// nearest level that is not the one asked for: 3 V at the 0 V step moves the code by 22 %,
// 9 V at the 12 V step shortens the span by 25 %.
constexpr unsigned int FACTORY_SPAN = FGROUND - FTWELVEVOLT;  // codes for 12.00 V
constexpr unsigned int GROUND_TOLERANCE = FGROUND / 10;       // 223 codes, 1.39 V
constexpr unsigned int SPAN_TOLERANCE = FACTORY_SPAN / 10;    // 192 codes, 1.20 V
constexpr unsigned int ADC_TOP = 4095;

constexpr unsigned int TRIM_HZ = 100000;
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

// A step's screen, shown once every button is up, then `settle_steps` pause steps before the
// keys count.
[[gnu::noinline]] void Prompt(const char *text, unsigned int settle_steps) {
  ShowScreen(text);
  WaitForRelease();
  PauseSteps(settle_steps);
}

// What a procedure shows at its end, "complete" for values stored or the refusal, until
// Cal closes it.
void Finish(bool stored, const char *complete) {
  ShowScreen(stored ? complete : refused);
  WaitForRelease();
  WaitFor(KEY_CAL);
}

// The bar on row 7: one '#' per started 4 steps, over a cleared row.
void ShowContrastBar(int level) {
  DrawText(clearrow7);
  LcdGotoXY(1, 7);
  for (int n = level; n > 0; n -= CONTRAST_BAR_UNIT) DrawChar('#');
  LcdUpdate();
}

void AdjustContrast() {
  ShowScreen(stringcontrast);
  // A stored value above 63 is taken modulo 64: the controller has six bits.
  contrast = LCDCONTRAST & 0x3F;
  ShowContrastBar(contrast);
  WaitForRelease();
  while (GP4DAT != KEY_CAL) {
    const unsigned int key = GP4DAT & 0xFF;
    if (key == KEY_UP) {
      if (contrast < CONTRAST_MAX) ++contrast;
    } else if (key == KEY_DOWN) {
      if (contrast > 0) --contrast;
    } else {
      continue;
    }
    // Sent and drawn even at a bound, so a held key shows that it was seen.
    LcdSetContrast(contrast);
    ShowContrastBar(contrast);
    Pause<CONTRAST_REPEAT_US>();
  }

  const unsigned short value = static_cast<unsigned short>(contrast);
  StoreCells(LCDCONTRAST_ADDR, &value, 1, Steps<CONTRAST_STORE_US>());
}

// The front end is inverted: the 0 V level is the highest code of its run, the 12 V level
// the lowest of its run. The extremes stay in maximum and minimum for the measurement.
[[gnu::noinline]] void SampleCodes(bool highest) {
  for (int i = 0; i < VOLTAGE_SAMPLES; ++i) {
    while (ADCSTA == 0) {
    }
    const unsigned int code = ADCDAT >> 16;
    if (highest) {
      if (code > maximum) maximum = static_cast<unsigned short>(code);
    } else if (code < minimum) {
      minimum = static_cast<unsigned short>(code);
    }
  }
}

bool Near(unsigned int value, unsigned int nominal, unsigned int tolerance) {
  return value + tolerance >= nominal && value <= nominal + tolerance;
}

// A reading at either end of the ADC's range is clipped: the level lies somewhere beyond.
bool Clipped(unsigned int code) { return code == 0 || code >= ADC_TOP; }

// The two codes a unit can be calibrated with: neither clipped, the 0 V code near the
// factory's, and the 12 V code below it (the front end inverts) by a span near the factory's.
// Anything else is a probe on the wrong level or not connected.
bool ReadingsSound(unsigned int ground, unsigned int twelve) {
  if (Clipped(ground) || Clipped(twelve) || twelve >= ground) return false;
  return Near(ground, FGROUND, GROUND_TOLERANCE) &&
         Near(ground - twelve, FACTORY_SPAN, SPAN_TOLERANCE);
}

// Both readings first, then the page in one burst, so that no wait for the user stands
// between its erase and the writes that complete it.
void CalibrateVoltage() {
  Prompt(measure1, Steps<VOLTAGE_PROMPT_US>());
  WaitFor(KEY_SET);
  SampleCodes(true);

  Prompt(measure2, 0);
  WaitFor(KEY_SET);
  SampleCodes(false);

  const unsigned short cells[3] = {maximum, minimum,
                                   static_cast<unsigned short>(ScaleFor(maximum, minimum))};
  const bool sound = ReadingsSound(cells[0], cells[1]);
  if (sound) StoreCells(GROUND_ADDR, cells, 3, Steps<GROUND_STORE_US>());
  Finish(sound, measure3);
}

// Puts out 100 kHz by the factory multiplier moved by `offset` units.
void SendTrim(int offset) { SetAD9833(OffsetFrequencyWord(fmultiplier, offset, TRIM_HZ), FREQ0); }

// The trim starts from the factory multiplier every time, so that a bad earlier trim can
// never compound; Set ends it, storing the trim unless it lies beyond TRIM_LIMIT.
void TrimFrequency() {
  int offset = 0;
  SendTrim(offset);
  Prompt(frequency1, Steps<PROMPT_US>());

  while (GP4DAT != KEY_SET) {
    unsigned int key;
    do {
      key = GP4DAT;
    } while (key != KEY_SET && key != KEY_UP && key != KEY_DOWN);
    if (GP4DAT == KEY_UP) {
      ++offset;
      SendTrim(offset);
      Pause<TRIM_REPEAT_US>();
    }
    if (GP4DAT == KEY_DOWN) {
      --offset;
      SendTrim(offset);
      Pause<TRIM_REPEAT_US>();
    }
  }

  const unsigned int trimmed =
      static_cast<unsigned int>(fmultiplier) + static_cast<unsigned int>(offset);
  const unsigned short cells[2] = {static_cast<unsigned short>(trimmed & 0xFFFF),
                                   static_cast<unsigned short>(trimmed >> 16)};
  // Unsigned, so that the one comparison bounds the offset both ways.
  const bool sound = static_cast<unsigned int>(offset) + TRIM_LIMIT <= 2 * TRIM_LIMIT;
  if (sound) StoreCells(MULTIPLIER_LOW_ADDR, cells, 2, Steps<PAGE_STORE_US>());
  Finish(sound, frequency2);
}

void RestoreFactoryValues() {
  Prompt(factory1, Steps<PROMPT_US>());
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
  Finish(true, factory2);
}

}  // namespace

void CalibrationSet(unsigned char type) {
  minimum = 0xFFFF;
  maximum = 0;
  // The enable stays on through the user's interaction: only these procedures write.
  FEEMOD = FLASH_WRITE_ENABLE;
  // In the menu's order; any other value runs nothing.
  if (type == 0) {
    AdjustContrast();
  } else if (type == 1) {
    CalibrateVoltage();
  } else if (type == 2) {
    TrimFrequency();
  } else if (type == 3) {
    RestoreFactoryValues();
  }
  FEEMOD = FLASH_WRITE_DISABLE;
}

}  // namespace corvane
