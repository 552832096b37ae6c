// The Flash/EE cell pages as whole groups: each group (count; multiplier; contrast; the
// three voltage cells) is written in one burst followed by a check half-word, and at
// power-up a group that reads erased or half written is replaced by its factory values.
//
// The check half-word lies just after the group's last cell and holds the number of 0 bits
// in the group's cells. An interrupted erase or program only ever leaves bits at 1 that
// should be 0, never the reverse: that lowers the count in the cells and can only raise the
// stored count, so any such page fails the check. A page whose check reads erased but
// whose cells hold values was written by a firmware without checks; it keeps its values
// (and gets its check) only while no page of the unit has a finished check yet, that is on
// the first power-up after the update, and only if no cell reads erased and the voltage
// cells agree with each other as every calibration leaves them. That power-up marks every
// such page before it checks any (see CheckCellPages), so that a cut at any moment of it
// keeps them. Once one page is checked, a page with neither its check nor its mark is a
// burst that did not finish.
#ifndef CORVANE_APP_CELL_PAGES_H
#define CORVANE_APP_CELL_PAGES_H

#include "platform/flash_cells.h"

namespace corvane {

constexpr unsigned int FACTORY_CONTRAST = cells::LCDCONTRAST_FACTORY;

// The trim is refused beyond 2 % of the factory multiplier either way: two hundred times a
// crystal's usual +-100 ppm, so only a wrong counter reading or a runaway key gets there.
constexpr unsigned int TRIM_LIMIT = 4691;

// The STEP cell for a 0 V code and a 12 V code: 12.00 V over their distance, times 65536,
// the low 16 bits kept; 0 for equal codes.
unsigned int ScaleFor(unsigned int ground, unsigned int twelve);

// Writes `count` cells from `address` up, the first erasing the page and waited for
// `erase_steps` pause steps, then the page's check. The caller holds the write enable.
void StoreCells(unsigned long address, const unsigned short *values, int count,
                unsigned int erase_steps);

// The factory values of the voltage cells, the multiplier and the contrast, page by page.
void StoreFactoryCalibration(void);

// At power-up, before anything reads a cell.
void CheckCellPages(void);

}  // namespace corvane

#endif
