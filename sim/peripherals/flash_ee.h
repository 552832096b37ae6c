// The ADuC7024's Flash/EE memory: the 62 KB array and its controller.
//
// What it models: the array at 0x80000 (0xF800 bytes, 124 pages of 512 bytes), readable on
// the bus with aligned 1, 2 and 4-byte loads; and the controller registers FEESTA, FEEMOD,
// FEECON, FEEDAT, FEEADR (platform/aduc7024_registers.h).
//
// Choices made:
// - FEEADR keeps 16 bits and addresses the array from 0x80000, so the firmware's full
//   address 0x8F000 and the offset 0xF000 name the same half-word; bit 0 is ignored.
// - Commands: 1 single read (FEEDAT := the half-word, at once), 2 WRITE_HALF_WORD (50 us),
//   3 ERASE_WRITE (page erase then program: 20 ms + 50 us), 5 page erase (20 ms); the
//   durations are the ADuC702x datasheet figures (20 ms page erase, 50 us half-word
//   program). 0 does nothing. Anything else is refused as unknown.
// - Programming can only clear bits (new = old & data), as in NOR flash.
// - Write protection: FEEMOD bit 3 must be set when an erase or program command is written;
//   clearing it later does not stop a command that runs. A command without it, a command
//   while another runs, an unknown command and an address beyond the array are refused:
//   the array is unchanged, FEESTA's fail bit is set and the refusal is logged.
// - FEESTA: bit 0 command complete, bit 1 command failed (both cleared by reading FEESTA),
//   bit 2 busy. The core is not stalled while a command runs, and the array reads as it
//   was until the command completes (the model applies it lazily, at its end time).
// - Power loss (InjectPowerLossAt, or the board's rail): a command cut short leaves its
//   page as a real part would: an erase partly done has turned a share of its 0 bits to 1
//   in proportion to the time it ran, a program partly done has cleared a share of the bits
//   it was clearing, the others still 1. Which bits go first is a hash of the bit's address
//   and the cut seed (set_cut_seed, 0 unless set), so a run is repeatable and another seed
//   cuts another way. Afterwards the board is unpowered (Board::powered() false) and
//   accepts no bus access; the array keeps what the cut left, for Save().
// - The array starts factory-programmed (BoardOptions) or fully erased; an image file is the
//   raw 62 KB array, offset 0 first. The factory cells are laid out as the firmware writes
//   its groups: the cells of a page from its start, then a check half-word (CellCheck).
#ifndef CORVANE_SIM_PERIPHERALS_FLASH_EE_H
#define CORVANE_SIM_PERIPHERALS_FLASH_EE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/aduc7024_registers.h"
#include "sim/bounded_log.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/power_rail.h"
#include "sim/peripheral.h"

namespace corvane::sim {

enum class FlashStart { kFactory /* factory cells, POWERON 0 */, kErased };

// The check half-word that follows a group of cells in its page: the number of 0 bits in
// the cells.
std::uint16_t CellCheck(const std::vector<std::uint16_t> &cells);

// The four cell pages as a factory-fresh unit holds them, made from platform/flash_cells.h:
// each page's group of cells from its start, in address order (POWERON; multiplier's low and
// high halves; LCDCONTRAST; GROUND, TWELVEVOLT, STEP).
struct FactoryCellPage {
  std::uint32_t address;
  std::vector<std::uint16_t> cells;
};
const std::vector<FactoryCellPage> &FactoryCellPages();

enum class FlashRefusal { kNone, kNotEnabled, kBusy, kUnknownCommand, kBadAddress };

struct FlashCommand {
  Ticks when;
  std::uint32_t command, address, data;  // address absolute, e.g. 0x8F000
  bool enabled;                          // FEEMOD's erase/write enable was set
  FlashRefusal refusal;                  // kNone: the command ran
};

class FlashEe final : public Peripheral, public PartState {
 public:
  static constexpr std::uint32_t kArrayBase = hw::FLASH.base;
  static constexpr std::uint32_t kArraySize = hw::FLASH.size;  // 62 KB
  static constexpr std::uint32_t kPageSize = 512;  // the erase unit, also the cells' page
  static constexpr Ticks kPageEraseTicks = TicksFromMicros(20000);
  static constexpr Ticks kProgramTicks = TicksFromMicros(50);

  // Called with the absolute address and size of every stretch of the array that changed.
  using ChangeListener = std::function<void(std::uint32_t address, std::uint32_t size)>;

  FlashEe(const Clock &clock, PowerRail &rail, FlashStart start);

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;
  // FEESTA without clearing its flags.
  bool Peek(std::uint32_t address, unsigned width, std::uint32_t &value) override;

  // The array, read as the core would now (absolute addresses).
  std::uint16_t half(std::uint32_t address) const;
  std::uint32_t word(std::uint32_t address) const;
  const std::vector<std::uint8_t> &array() const;
  // Test back door: sets a half-word outright, bypassing the controller.
  void set_half(std::uint32_t address, std::uint16_t value);
  // The same for a group of cells from `address` up, with their check after them, as a
  // complete write leaves the page.
  void SetCellPage(std::uint32_t address, const std::vector<std::uint16_t> &cells);

  void ProgramFactory();  // the whole array erased, then the factory cells
  void EraseAll();
  // The firmware image from offset 0; false (array unchanged) if it does not fit.
  bool LoadProgram(const std::vector<std::uint8_t> &image);
  // An image file: false (array unchanged, `error` set when given) unless `path` is a
  // regular file of exactly 62 KB. Save writes it aside and renames it into place, so a
  // kill at any moment leaves the old image or the new one.
  bool Load(const std::string &path, std::string *error = nullptr);
  bool Save(const std::string &path, std::string *error = nullptr) const;

  // The latest kCommandLogCapacity commands written to FEECON, oldest first.
  static constexpr std::size_t kCommandLogCapacity = 4096;
  const BoundedLog<FlashCommand> &commands() const { return commands_; }
  bool busy() const;
  void InjectPowerLossAt(Ticks t) { rail_.LoseAt(t); }
  void set_cut_seed(std::uint32_t seed) { cut_seed_ = seed; }
  // The array that a power loss at `at` (now or later) would leave, the command under way
  // cut there; the array itself is untouched.
  std::vector<std::uint8_t> ArrayIfCutAt(Ticks at) const;
  void AddChangeListener(ChangeListener listener) { listeners_.push_back(std::move(listener)); }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  struct Operation {
    bool erase;    // erase the page first
    bool program;  // then program the half-word
    std::uint32_t offset;
    std::uint16_t data;
    Ticks start, erase_end, end;
  };

  void Settle() const;
  std::uint32_t Status() const;  // FEESTA
  void Apply(const Operation &op, Ticks at, std::vector<std::uint8_t> &array) const;
  void Finish(const Operation &op, Ticks at) const;
  void Command(std::uint32_t command);
  void Changed(std::uint32_t offset, std::uint32_t size) const;
  bool ReadArray(std::uint32_t address, unsigned width, std::uint32_t &value) const;

  const Clock &clock_;
  PowerRail &rail_;
  mutable std::vector<std::uint8_t> array_;
  mutable std::optional<Operation> op_;
  mutable bool complete_ = false;
  bool failed_ = false;
  std::uint32_t feemod_ = 0, feecon_ = 0, feedat_ = 0, feeadr_ = 0;
  std::uint32_t cut_seed_ = 0;
  BoundedLog<FlashCommand> commands_{kCommandLogCapacity};
  std::vector<ChangeListener> listeners_;
};

}  // namespace corvane::sim

#endif
