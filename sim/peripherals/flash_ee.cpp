/*
 * Models flash commands lazily: a write to FEECON either logs a refusal, reads at once, or stores
 * an operation with its start and end times in op_. Nothing ticks; methods that look at or change
 * the array first call Settle, which applies the operation once the clock has reached its end or a
 * power cut. That is why array_, op_ and complete_ are mutable and const readers can change them.
 * Changes to the array are then passed to the listeners, so copies held elsewhere can follow.
 */
#include "sim/peripherals/flash_ee.h"

#include <algorithm>

#include "platform/flash_cells.h"
#include "sim/files/file_io.h"

namespace corvane::sim {

namespace {
constexpr std::uint32_t kCmdNull = hw::FEECON_NULL_COMMAND, kCmdRead = hw::FEECON_SINGLE_READ,
                        kCmdWrite = hw::FEECON_WRITE_HALF_WORD,
                        kCmdEraseWrite = hw::FEECON_ERASE_WRITE,
                        kCmdErasePage = hw::FEECON_ERASE_PAGE;

// Which bits of an interrupted erase or program have flipped by the time of the cut: each
// bit flips once the operation's progress passes its own share of the way, a hash of the
// bit's address and the seed.
double FlipPoint(std::uint32_t offset, int bit, std::uint32_t seed) {
  // The seed fills the upper 32 bits and the bit's own number (offset times 8, plus bit) the lower
  // ones, so two bits of the array never share a key under one seed.
  std::uint64_t x =
      ((std::uint64_t{seed} << 32 | std::uint64_t{offset} << 3 | static_cast<unsigned>(bit)) +
       0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  // Dropping 11 bits leaves 53, which a double holds exactly; dividing by 2^53 then cannot round
  // up to 1.
  return static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
}

// The share of the interval passed at a given time, clamped to 0 and 1. When from equals to, one
// of the two early returns is taken, so the division never sees zero.
double Progress(Ticks from, Ticks to, Ticks at) {
  if (at <= from) return 0;
  if (at >= to) return 1;
  return static_cast<double>(at - from) / static_cast<double>(to - from);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<FactoryCellPage> &FactoryCellPages() {
  // Each page's group of cells at their factory values, half-words low first.
  static const std::vector<FactoryCellPage> pages = [] {
    std::vector<FactoryCellPage> made;
    for (std::uint32_t page = cells::CELL_PAGES_BASE;
         page < cells::CELL_PAGES_BASE + cells::CELL_PAGES_SIZE; page += cells::CELL_PAGE_SIZE) {
      const cells::Group group = cells::GroupOf(page);
      FactoryCellPage &made_page = made.emplace_back(FactoryCellPage{page, {}});
      for (unsigned k = group.first; k < group.first + group.count; ++k) {
        for (unsigned i = 0; i < cells::kCells[k].halves(); ++i) {
          made_page.cells.push_back(cells::kCells[k].factory_half(i));
        }
      }
    }
    return made;
  }();
  return pages;
}

// For example, 0xFFFE and 0xFFFF give 1, and a single 0x0000 gives 16. Clearing further bits in
// the cells raises the count, while clearing bits in a stored check lowers it, so programming
// alone cannot move both to a new match.
std::uint16_t CellCheck(const std::vector<std::uint16_t> &cells) {
  int zeros = 0;
  for (std::uint16_t cell : cells) {
    for (int bit = 0; bit < 16; ++bit) zeros += ((cell >> bit) & 1) == 0;
  }
  return static_cast<std::uint16_t>(zeros);
}

// Three cells at 0x8F000 go to 0x8F000, 0x8F002 and 0x8F004, with the check at 0x8F006. The rest
// of the page is not erased, and listeners hear of each half-word separately.
void FlashEe::SetCellPage(std::uint32_t address, const std::vector<std::uint16_t> &cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) set_half(address + 2 * i, cells[i]);
  set_half(address + 2 * cells.size(), CellCheck(cells));
}

FlashEe::FlashEe(const Clock &clock, PowerRail &rail, FlashStart start)
    : clock_(clock), rail_(rail), array_(kArraySize, 0xFF) {
  if (start == FlashStart::kFactory) ProgramFactory();
}

void FlashEe::Changed(std::uint32_t offset, std::uint32_t size) const {
  for (auto &listener : listeners_) listener(kArrayBase + offset, size);
}

// Brings the given array to the state the operation has reached at a given time. It works on a
// parameter so that Finish can use the real array and ArrayIfCutAt a copy. The erase comes first
// because programming only clears bits of what the erase left.
void FlashEe::Apply(const Operation &op, Ticks at, std::vector<std::uint8_t> &array) const {
  const std::uint32_t page = op.offset / kPageSize * kPageSize;
  if (op.erase) {
    const double done = Progress(op.start, op.erase_end, at);
    for (std::uint32_t i = page; i < page + kPageSize; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        // An erase of 20 ms cut after 5 ms has done = 0.25, so about a quarter of the page's 0
        // bits become 1. At 1 the hash is skipped, as every flip point lies below 1.
        if (done >= 1 || FlipPoint(i, bit, cut_seed_) < done)
          array[i] |= static_cast<std::uint8_t>(1u << bit);
      }
    }
  }
  if (op.program) {
    // A cut during the erase gives 0 here, and no flip point is below 0, so programming has not
    // touched the half-word.
    const double done = Progress(op.erase_end, op.end, at);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t offset = op.offset + i;
      const auto data = static_cast<std::uint8_t>(op.data >> (8 * i));
      for (int bit = 0; bit < 8; ++bit) {
        const bool clears = !((data >> bit) & 1);
        if (clears && (done >= 1 || FlipPoint(offset, bit, cut_seed_) < done)) {
          array[offset] &= static_cast<std::uint8_t>(~(1u << bit));
        }
      }
    }
  }
}

// Leaves op_ in place; Settle clears it afterwards. Listeners get the whole page after an erase,
// otherwise just the two programmed bytes.
void FlashEe::Finish(const Operation &op, Ticks at) const {
  Apply(op, at, array_);
  const std::uint32_t page = op.offset / kPageSize * kPageSize;
  Changed(op.erase ? page : op.offset, op.erase ? kPageSize : 2);
}

// Settling first means that an operation still in op_ is really unfinished. A time past its end
// gives the completed result.
std::vector<std::uint8_t> FlashEe::ArrayIfCutAt(Ticks at) const {
  Settle();
  std::vector<std::uint8_t> array = array_;
  if (op_) Apply(*op_, std::min(at, op_->end), array);
  return array;
}

void FlashEe::Settle() const {
  if (!op_) return;
  const Ticks now = clock_.now();
  const Ticks cut = rail_.lost_at();
  // The cut is tested first because both times may have passed: with an end at 20 ms, a cut at 5
  // ms and the clock at 30 ms, the operation must stop at 5 ms and not report completion. A cut
  // exactly at the end counts as completed.
  if (cut < op_->end && cut <= now) {
    Finish(*op_, cut);
    op_.reset();
  } else if (op_->end <= now) {
    Finish(*op_, op_->end);
    op_.reset();
    complete_ = true;
  }
}

// Does not settle, so callers must do that first or a finished command would still show as busy.
std::uint32_t FlashEe::Status() const {
  return (complete_ ? hw::FEESTA_COMPLETE.mask() : 0) | (failed_ ? hw::FEESTA_FAILED.mask() : 0) |
         (op_ ? hw::FEESTA_BUSY.mask() : 0);
}

bool FlashEe::busy() const {
  Settle();
  return op_.has_value();
}

void FlashEe::Command(std::uint32_t command) {
  // Without this, a command whose end time has passed but was not yet applied would make the new
  // one look busy.
  Settle();
  const std::uint32_t offset = hw::FEEADR_OFFSET.Get(feeadr_) & ~1u;
  const bool enabled = hw::FEEMOD_ERASE_WRITE_ENABLE.In(feemod_);
  FlashCommand logged{clock_.now(),     command, kArrayBase + offset,
                      feedat_ & 0xFFFF, enabled, FlashRefusal::kNone};
  const bool alters = command == kCmdWrite || command == kCmdEraseWrite || command == kCmdErasePage;
  // The first matching reason wins, so an unknown command during an erase is logged as unknown,
  // not busy. The null command is also refused while another runs, but needs neither the enable
  // bit nor an address in range.
  if (command != kCmdNull && command != kCmdRead && !alters) {
    logged.refusal = FlashRefusal::kUnknownCommand;
  } else if (op_) {
    logged.refusal = FlashRefusal::kBusy;
  } else if (alters && !enabled) {
    logged.refusal = FlashRefusal::kNotEnabled;
  } else if (command != kCmdNull && offset >= kArraySize) {
    logged.refusal = FlashRefusal::kBadAddress;
  }
  commands_.push_back(logged);
  if (logged.refusal != FlashRefusal::kNone) {
    failed_ = true;
    return;
  }
  const Ticks now = clock_.now();
  switch (command) {
    case kCmdRead:
      feedat_ = array_[offset] | (std::uint32_t{array_[offset + 1]} << 8);
      complete_ = true;
      break;
    case kCmdWrite:
      // With no erase, erase_end equals the start, so programming progress counts from now.
      // Address and data are copied, so later writes to FEEADR or FEEDAT do not affect the running
      // command.
      op_ = Operation{
          false, true, offset, static_cast<std::uint16_t>(feedat_), now, now, now + kProgramTicks};
      break;
    case kCmdEraseWrite:
      op_ = Operation{true,
                      true,
                      offset,
                      static_cast<std::uint16_t>(feedat_),
                      now,
                      now + kPageEraseTicks,
                      now + kPageEraseTicks + kProgramTicks};
      break;
    case kCmdErasePage:
      // The end equals erase_end because no programming follows.
      op_ = Operation{true, false, offset, 0, now, now + kPageEraseTicks, now + kPageEraseTicks};
      break;
    default:
      break;
  }
}

// Assembles the bytes low first: 0x34 then 0x12 reads as 0x1234. A refused read leaves value as it
// was.
bool FlashEe::ReadArray(std::uint32_t address, unsigned width, std::uint32_t &value) const {
  const std::uint32_t offset = address - kArrayBase;
  if ((width != 1 && width != 2 && width != 4) || offset % width != 0 ||
      offset + width > kArraySize) {
    return false;
  }
  Settle();
  value = 0;
  for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{array_[offset + i]} << (8 * i);
  return true;
}

// Among the registers, only FEESTA changes when read, so the rest can go through Read.
bool FlashEe::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4 || address != hw::FEESTA_ADDR) return Read(address, width, value);
  Settle();
  value = Status();
  return true;
}

bool FlashEe::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  // The subtraction is unsigned, so an address below the array wraps to a large number and one
  // comparison checks both ends.
  if (address - kArrayBase < kArraySize) return ReadArray(address, width, value);
  if (width != 4) return false;
  Settle();
  switch (address) {
    case hw::FEESTA_ADDR:
      // The value is taken before the flags are cleared, so a completion is reported by one read
      // and gone at the next. Busy comes from op_ and is unaffected.
      value = Status();
      complete_ = false;
      failed_ = false;
      return true;
    case hw::FEEMOD_ADDR:
      value = feemod_;
      return true;
    case hw::FEECON_ADDR:
      value = feecon_;
      return true;
    case hw::FEEDAT_ADDR:
      value = feedat_;
      return true;
    case hw::FEEADR_ADDR:
      value = feeadr_;
      return true;
    default:
      return false;
  }
}

bool FlashEe::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  // The array changes only through the controller: a store into it is a fault.
  if (width != 4) return false;
  switch (address) {
    case hw::FEEMOD_ADDR:
      feemod_ = value & 0xFFFF;
      return true;
    case hw::FEECON_ADDR:
      // Only the low byte counts: 0x102 runs as command 2. The command uses the other registers as
      // they stand now, so they must be written first.
      feecon_ = value & 0xFF;
      Command(feecon_);
      return true;
    case hw::FEEDAT_ADDR:
      feedat_ = value & 0xFFFF;
      return true;
    case hw::FEEADR_ADDR:
      feeadr_ = value & 0xFFFF;
      return true;
    default:  // FEESTA is read only
      return false;
  }
}

std::uint16_t FlashEe::half(std::uint32_t address) const {
  std::uint32_t value = 0;
  ReadArray(address & ~1u, 2, value);
  return static_cast<std::uint16_t>(value);
}

std::uint32_t FlashEe::word(std::uint32_t address) const {
  std::uint32_t value = 0;
  ReadArray(address & ~3u, 4, value);
  return value;
}

// The reference is to the live array: later commands change what it shows, and Load or
// RestoreState replace its storage.
const std::vector<std::uint8_t> &FlashEe::array() const {
  Settle();
  return array_;
}

void FlashEe::set_half(std::uint32_t address, std::uint16_t value) {
  const std::uint32_t offset = (address - kArrayBase) & ~1u;
  if (offset >= kArraySize) return;
  // A finished operation must land before the new value, or it would later be applied on top of
  // it. One still running stays pending and will act on the new value.
  Settle();
  array_[offset] = static_cast<std::uint8_t>(value);
  array_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  Changed(offset, 2);
}

void FlashEe::EraseAll() {
  Settle();
  array_.assign(kArraySize, 0xFF);
  Changed(0, kArraySize);
}

void FlashEe::ProgramFactory() {
  EraseAll();
  for (const FactoryCellPage &page : FactoryCellPages()) SetCellPage(page.address, page.cells);
}

// Bytes beyond the image keep their old contents.
bool FlashEe::LoadProgram(const std::vector<std::uint8_t> &image) {
  if (image.size() > kArraySize) return false;
  Settle();
  std::copy(image.begin(), image.end(), array_.begin());
  Changed(0, static_cast<std::uint32_t>(image.size()));
  return true;
}

bool FlashEe::Load(const std::string &path, std::string *error) {
  std::vector<std::uint8_t> image;
  std::string reason;
  if (ReadRegularFile(path, {kArraySize}, image, reason) != ReadStatus::kOk) {
    if (error != nullptr) *error = reason;
    return false;
  }
  if (image.size() != kArraySize) {
    if (error != nullptr) {
      *error = path + " is not a Flash/EE image (" + std::to_string(kArraySize) + " bytes)";
    }
    return false;
  }
  // Reached only after the checks, so a failed load changes nothing. An unfinished command
  // survives the load and will apply to the new image.
  Settle();
  array_ = std::move(image);
  Changed(0, kArraySize);
  return true;
}

// An unfinished command is not in the file: the array is written as it reads now.
bool FlashEe::Save(const std::string &path, std::string *error) const {
  Settle();
  std::string reason;
  if (WriteFileAtomically(path, array_, reason)) return true;
  if (error != nullptr) *error = reason;
  return false;
}

// The command under way is saved as it stands, applied or not, so that it completes (or a
// power cut cuts it) at the same time after a restore.
void FlashEe::SaveState(StateWriter &out) const {
  out.Bytes(array_.data(), array_.size());
  out.Bool(op_.has_value());
  // These fields are present only when the flag before them is true; RestoreState must read them
  // in the same order and under the same condition.
  if (op_) {
    out.Bool(op_->erase);
    out.Bool(op_->program);
    out.U32(op_->offset);
    out.U16(op_->data);
    out.U64(op_->start);
    out.U64(op_->erase_end);
    out.U64(op_->end);
  }
  out.Bool(complete_);
  out.Bool(failed_);
  out.U32(feemod_);
  out.U32(feecon_);
  out.U32(feedat_);
  out.U32(feeadr_);
  out.U32(cut_seed_);
  SaveLogCount(out, commands_);
}

void FlashEe::RestoreState(StateReader &in) {
  std::vector<std::uint8_t> array(kArraySize);
  in.Bytes(array.data(), array.size());
  const bool changed = array != array_;
  array_.swap(array);
  op_.reset();
  if (in.Bool()) {
    Operation op{};
    op.erase = in.Bool();
    op.program = in.Bool();
    op.offset = in.U32();
    op.data = in.U16();
    op.start = in.U64();
    op.erase_end = in.U64();
    op.end = in.U64();
    // An operation touches offset and offset + 1, so the last usable offset is 0xF7FE; 0xF7FF
    // would reach past the array.
    if (op.offset >= kArraySize - 1) in.Fail();
    op_ = op;
  }
  complete_ = in.Bool();
  failed_ = in.Bool();
  feemod_ = in.U32();
  feecon_ = in.U32();
  feedat_ = in.U32();
  feeadr_ = in.U32();
  cut_seed_ = in.U32();
  RestoreLogCount(in, commands_);
  // A failed read may have left a bad offset in op_, which Settle would otherwise use as an index.
  // The listeners are called last, when all the restored state is in place.
  if (!in.ok()) op_.reset();
  // Whoever keeps a copy of the array (the emulator's code memory) takes it again; most
  // snapshots of one run hold the same array, and then its decoded code stays.
  if (changed) Changed(0, kArraySize);
}

}  // namespace corvane::sim
