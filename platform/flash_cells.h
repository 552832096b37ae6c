// The unit's settings in Flash/EE, written once: each cell's address, width, factory value
// and meaning. The firmware (app/main.h, display/display.h), the Flash/EE model's factory
// array, the scenario language's `expect cell`, the debugger and the tests take them from
// here; the description check (tests/hardware) holds them to it.
//
// The cells lie in four pages of 512 bytes from CELL_PAGES_BASE, one group of cells a page,
// from the page's start; after a group's last cell its page keeps a check half-word (the
// number of 0 bits in the group's cells, app/cell_pages.h), which only a complete write
// leaves right.
//
// An X-macro, so that each consumer makes what it needs of one line; a consumer must use the
// names only with # or ## (the firmware defines them as macros).
#ifndef CORVANE_PLATFORM_FLASH_CELLS_H
#define CORVANE_PLATFORM_FLASH_CELLS_H

#include <cstdint>

// C(name, address, width in bytes, factory value, meaning), in ascending address order.
#define CORVANE_FLASH_CELLS(C)                                                              \
  C(POWERON, 0x8F000, 2, 0, "power-cycle counter: the number of power-ups")                 \
  C(multiplier, 0x8F200, 4, 234562,                                                         \
    "frequency tuning multiplier: the AD9833 word for f Hz is (f x multiplier) >> 16; low " \
    "half first")                                                                           \
  C(LCDCONTRAST, 0x8F400, 2, 23, "display contrast, 0 (faintest) to 63")                    \
  C(GROUND, 0x8F600, 2, 0x08B7, "ADC code (ADCDAT >> 16) with the output at 0 V")           \
  C(TWELVEVOLT, 0x8F602, 2, 0x0130, "ADC code with the output at 12 V")                     \
  C(STEP, 0x8F604, 2, 0x9F6B, "voltage scale: hundredths of a volt per ADC code, times 65536")

namespace corvane::cells {

inline constexpr std::uint32_t CELL_PAGES_BASE = 0x8F000;
inline constexpr std::uint32_t CELL_PAGE_SIZE = 512;
inline constexpr unsigned CELL_PAGE_COUNT = 4;
inline constexpr std::uint32_t CELL_PAGES_SIZE = CELL_PAGE_COUNT * CELL_PAGE_SIZE;

struct Cell {
  const char *name;
  std::uint32_t address;
  unsigned char width;
  std::uint32_t factory;
  const char *meaning;
  constexpr std::uint32_t page() const { return address / CELL_PAGE_SIZE * CELL_PAGE_SIZE; }
  constexpr unsigned halves() const { return width / 2u; }
  // The factory value's i-th half-word as the array holds it (low half first).
  constexpr std::uint16_t factory_half(unsigned i) const {
    return static_cast<std::uint16_t>(factory >> (16 * i));
  }
};

// NAME_ADDR and NAME_FACTORY: each cell's address and factory value.
#define CORVANE_CELL_CONSTANTS(name, address, width, factory, meaning) \
  inline constexpr std::uint32_t name##_ADDR = address;                \
  inline constexpr std::uint32_t name##_FACTORY = factory;
CORVANE_FLASH_CELLS(CORVANE_CELL_CONSTANTS)
#undef CORVANE_CELL_CONSTANTS

#define CORVANE_CELL_ENTRY(name, address, width, factory, meaning) \
  Cell{#name, address, width, factory, meaning},
inline constexpr Cell kCells[] = {CORVANE_FLASH_CELLS(CORVANE_CELL_ENTRY)};
#undef CORVANE_CELL_ENTRY
inline constexpr unsigned kCellCount = sizeof kCells / sizeof kCells[0];

// The group of cells in the page at `page`: the index of its first cell and their count.
struct Group {
  unsigned first;
  unsigned count;
  std::uint32_t halves;  // the half-words of its cells, the check's offset from the page
};
constexpr Group GroupOf(std::uint32_t page) {
  Group g{kCellCount, 0, 0};
  for (unsigned k = 0; k < kCellCount; ++k) {
    if (kCells[k].page() != page) continue;
    if (g.count == 0) g.first = k;
    ++g.count;
    g.halves += kCells[k].halves();
  }
  return g;
}

constexpr bool CellsLaidOut() {
  std::uint32_t next = 0;  // the first free address of the page of the cell before
  for (unsigned k = 0; k < kCellCount; ++k) {
    const Cell &c = kCells[k];
    const bool first_of_page = k == 0 || kCells[k - 1].page() != c.page();
    if (c.page() < CELL_PAGES_BASE || c.page() >= CELL_PAGES_BASE + CELL_PAGES_SIZE) return false;
    if (first_of_page ? c.address != c.page() : c.address != next) return false;
    if (c.width != 2 && c.width != 4) return false;
    next = c.address + c.width;
  }
  return true;
}
static_assert(CellsLaidOut(),
              "each page's cells lie one after the other from its start, in address order");

}  // namespace corvane::cells

#endif
