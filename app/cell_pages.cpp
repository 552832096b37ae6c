// The cell groups written whole with a check, and their power-up check.
#include "app/cell_pages.h"

#include "app/flash_write.h"
#include "app/main.h"

namespace corvane {

namespace {

constexpr int PAGE_STORE_US = 300000;  // an erase and write of a whole page
constexpr int HALF_WORD_STORE_US = 100;
constexpr unsigned int ERASED = 0xFFFF;
constexpr unsigned int FULL_SCALE = 0x4B00000;  // 12.00 V in hundredths of a volt, times 65536
constexpr int MOST_CELLS = 3;

// The factory values of every group, in the groups' order: the voltage cells, the two
// halves of the multiplier, the contrast, no power-ups.
const unsigned short FACTORY_CELLS[] = {
    FGROUND, FTWELVEVOLT, FSTEP, fmultiplier & 0xFFFF, fmultiplier >> 16, FACTORY_CONTRAST, 0};

constexpr unsigned long CELL_PAGES = POWERON_ADDR;  // the first of the four pages

struct CellGroup {
  unsigned short offset;  // of its first cell from CELL_PAGES; the check follows its last
  unsigned char count;
  unsigned char first;  // its first factory value in FACTORY_CELLS
  unsigned long address() const { return CELL_PAGES + offset; }
  const unsigned short *factory() const { return FACTORY_CELLS + first; }
};

// The factory preset's order, and the order in which power-up mends them: the voltage page
// first (see CheckCellPages).
const CellGroup GROUPS[] = {{GROUND_ADDR - CELL_PAGES, 3, 0},
                            {MULTIPLIER_LOW_ADDR - CELL_PAGES, 2, 3},
                            {LCDCONTRAST_ADDR - CELL_PAGES, 1, 5},
                            {POWERON_ADDR - CELL_PAGES, 1, 6}};
constexpr int CALIBRATION_GROUPS = 3;  // all but the count

unsigned long CheckAddress(const CellGroup &group) { return group.address() + 2 * group.count; }
unsigned int CheckOf(const CellGroup &group) { return CORVANE_CELL16_AT(CheckAddress(group)); }

// The check: the 0 bits of the cells, which only a complete write keeps.
unsigned int ZeroBits(const unsigned short *values, int count) {
  unsigned int zeros = 0;
  for (int i = 0; i < count; ++i) {
    for (unsigned int bits = values[i] | 0x10000U; bits != 1; bits >>= 1) zeros += ~bits & 1;
  }
  return zeros;
}

// Reads the group's cells into `values`; true if its check holds.
bool ReadGroup(const CellGroup &group, unsigned short *values) {
  for (int i = 0; i < group.count; ++i) values[i] = CORVANE_CELL16_AT(group.address() + 2 * i);
  return CheckOf(group) == ZeroBits(values, group.count);
}

// The mark a unit's first power-up after the update gives every page that an earlier firmware
// wrote in full, before it checks any of them: the check with bit 15 set, which no count
// reaches (a group has 48 bits at most). Finishing it clears that one bit.
constexpr unsigned int MARKED = 0x8000;

// Values as a firmware without checks left them: none erased, the voltage cells as a
// calibration or the factory preset writes them (the scale derived from the two codes), and
// the check erased or on its way to the mark (a mark cut short).
bool WrittenWithoutCheck(const CellGroup &group, const unsigned short *values) {
  const unsigned int mark = ZeroBits(values, group.count) | MARKED;
  if ((CheckOf(group) & mark) != mark) return false;
  for (int i = 0; i < group.count; ++i) {
    if (values[i] == ERASED) return false;
  }
  return group.address() != GROUND_ADDR || values[2] == ScaleFor(values[0], values[1]);
}

void WriteCheck(const CellGroup &group, unsigned int check) {
  WriteFlashHalfWord(CheckAddress(group), check, WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
}

}  // namespace

unsigned int ScaleFor(unsigned int ground, unsigned int twelve) {
  const int span = static_cast<int>(ground) - static_cast<int>(twelve);
  // The quotient of a zero span is 0, whatever the core or libgcc would do.
  if (span == 0) return 0;
  // Truncated toward zero: the magnitudes divided, then the sign of the span, so that the
  // unsigned division serves both directions.
  const unsigned int magnitude =
      span < 0 ? 0U - static_cast<unsigned int>(span) : static_cast<unsigned int>(span);
  const unsigned int quotient = FULL_SCALE / magnitude;
  return (span < 0 ? 0U - quotient : quotient) & 0xFFFF;
}

void StoreCells(unsigned long address, const unsigned short *values, int count,
                unsigned int erase_steps) {
  WriteFlashHalfWord(address, values[0], ERASE_WRITE);
  PauseSteps(erase_steps);
  for (int i = 1; i < count; ++i) {
    WriteFlashHalfWord(address + 2 * i, values[i], WRITE_HALF_WORD);
    Delay(HALF_WORD_STORE_US);
  }
  // Last, so that it vouches for every cell before it.
  WriteFlashHalfWord(address + 2 * count, ZeroBits(values, count), WRITE_HALF_WORD);
  Delay(HALF_WORD_STORE_US);
}

void StoreFactoryCalibration(void) {
  for (int i = 0; i < CALIBRATION_GROUPS; ++i) {
    StoreCells(GROUPS[i].address(), GROUPS[i].factory(), GROUPS[i].count, Steps<PAGE_STORE_US>());
  }
}

// A unit with no finished check anywhere is on its first power-up after the update (or
// erased), and its pages without a check hold what an earlier firmware wrote. They are all
// marked before any is checked, so that a cut leaves every one marked or as it was and the
// unit still without a check; once one page is checked, every other such page is marked, and
// a page with neither a check nor its mark is a burst that did not finish. No erase or
// program cut short leaves a page with its mark: an erase turns 0 bits of the cells to 1,
// which lowers their count, while the check it leaves only gains 1 bits, and a burst writes
// its check after its cells. The groups are taken voltage page first, so that on a unit
// without any values the first burst is the one whose cuts leave cells that read erased or
// disagree.
void CheckCellPages(void) {
  unsigned short values[MOST_CELLS];
  bool checked = false;
  for (const CellGroup &group : GROUPS) checked = ReadGroup(group, values) || checked;

  FEEMOD = FLASH_WRITE_ENABLE;
  if (!checked) {
    for (const CellGroup &group : GROUPS) {
      if (!ReadGroup(group, values) && WrittenWithoutCheck(group, values)) {
        WriteCheck(group, ZeroBits(values, group.count) | MARKED);
      }
    }
  }
  for (const CellGroup &group : GROUPS) {
    ReadGroup(group, values);
    const unsigned int zeros = ZeroBits(values, group.count);
    if (CheckOf(group) == (zeros | MARKED)) WriteCheck(group, zeros);
  }
  for (const CellGroup &group : GROUPS) {
    if (!ReadGroup(group, values)) {
      StoreCells(group.address(), group.factory(), group.count, Steps<PAGE_STORE_US>());
    }
  }
  FEEMOD = FLASH_WRITE_DISABLE;
}

}  // namespace corvane
