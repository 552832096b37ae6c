/*
 * Builds a case (a start state and a code sequence), runs it on the core and on Unicorn, and
 * describes where the end states part. Random cases draw state and instructions from one seeded
 * stream; fixed ones take the caller's code. Both runners load the register banks in the same
 * order and answer bus reads with the same function, so registers, RAM and access logs can be
 * compared directly. The core runs a case twice, because the cycle at which the stepwise run
 * reaches the end is the limit of the run with blocks.
 */
#include "tests/emu/oracle/core_diff.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "emu/core/arm7tdmi.h"

namespace corvane::testing {

namespace {

using emu::core::Arm7tdmi;
using emu::core::Mode;

// Keeps N, Z, C, V and the low byte with I, F, T and the mode. Bits 8 to 27 are left out; among
// them is the Q flag, which the ARMv5 oracle has and the ARM7TDMI lacks.
constexpr std::uint32_t kCpsrCompareMask = 0xF00000FF;

// --- random sequences ---

class Gen {
 public:
  // State and instructions come from this one stream, so a draw added or removed in a generator
  // changes what later draws of the same seed give.
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  // 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  std::uint32_t Bits(unsigned n) { return n == 32 ? rng_() : rng_() & ((1u << n) - 1); }
  // n must not be 0, as it is the divisor; callers that compute it add 1 for this reason.
  unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  T Pick(const T (&options)[N]) {
    return options[Below(N)];
  }
  // A register value: small, large, a sign boundary or anything.
  std::uint32_t Value() {
    // Case 1 gives 0xFFFFFFF0 to 0xFFFFFFFF, case 2 0x80000000 to 0x80000007, and case 4 one byte
    // moved up by 0 to 24 bits. Plain random words would seldom reach carries, overflows and zero
    // results.
    switch (Below(6)) {
      case 0:
        return Bits(4);
      case 1:
        return 0xFFFFFFFFu - Bits(4);
      case 2:
        return 0x80000000u ^ Bits(3);
      case 3:
        return Bits(16);
      case 4:
        return Bits(8) << Below(25);
      default:
        return Bits(32);
    }
  }

 private:
  std::mt19937 rng_;
};

// ARM: r0..r8, r13 and r14 hold data; r9 and r10 point into RAM, r11 into the bus window,
// r12 is a small index. Instructions write only the data registers (and the bases by
// write-back).
constexpr unsigned kArmData[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14};
constexpr unsigned kArmBases[] = {9, 10, 11};
constexpr unsigned kArmIndex = 12;

// Condition 15 is not drawn: on ARMv5 it encodes other, unconditional instructions. The remaining
// 30% can draw 0xE too, so about 72% of the instructions run whatever the flags are.
std::uint32_t Condition(Gen &g) { return g.Chance(70) ? 0xE : g.Below(15); }

std::uint32_t ArmDataProcessing(Gen &g) {
  const std::uint32_t opcode = g.Below(16);
  // Opcodes 8 to 11 are TST, TEQ, CMP and CMN. With S clear the same bits encode PSR transfers and
  // other instructions, so S is forced on for them.
  const bool compare = opcode >= 8 && opcode <= 11;
  const std::uint32_t s = compare ? 1 : g.Bits(1);
  // The oracle refuses a non-zero Rd of a compare and Rn of a move (fields that should be
  // zero, and that the ARM7TDMI ignores).
  const std::uint32_t rd = compare ? 0 : g.Pick(kArmData);
  std::uint32_t rn = opcode == 0xD || opcode == 0xF ? 0 : g.Below(16);
  std::uint32_t operand;
  std::uint32_t immediate = 0;
  switch (g.Below(3)) {
    case 0:
      immediate = 1;
      operand = g.Bits(12);
      break;
    case 1:
      // An immediate shift may use pc as Rm. An amount of 0 is drawn as well, which for LSR and
      // ASR means 32 and for ROR means RRX.
      operand = (g.Bits(5) << 7) | (g.Bits(2) << 5) | g.Below(16);
      break;
    default:  // shift by a register: no pc among the operands
      if (rn == 15) rn = 0;
      operand = (g.Below(15) << 8) | (g.Bits(2) << 5) | (1u << 4) | g.Below(15);
      // r12 starts as a multiple of 4 up to 60 and is not written by the sequence, so it gives
      // shift amounts below, at and above 32; a random register's low byte is mostly far larger.
      if (g.Chance(30)) operand = (operand & ~0xF00u) | (kArmIndex << 8);
      break;
  }
  return (Condition(g) << 28) | (immediate << 25) | (opcode << 21) | (s << 20) | (rn << 16) |
         (rd << 12) | operand;
}

std::uint32_t ArmMultiply(Gen &g) {
  const std::uint32_t cond = Condition(g) << 28;
  const std::uint32_t s = g.Bits(1) << 20;
  const std::uint32_t rm = g.Pick(kArmData), rs = g.Below(15);
  if (g.Chance(50)) {
    // Rd equal to Rm is unpredictable for these multiplies, so Rd is drawn again until they
    // differ. The long forms below also need two different destination registers.
    std::uint32_t rd = g.Pick(kArmData);
    while (rd == rm) rd = g.Pick(kArmData);
    const std::uint32_t accumulate = g.Bits(1) << 21;
    const std::uint32_t rn = accumulate != 0 ? g.Below(15) : 0;  // MUL's Rn should be zero
    return cond | accumulate | s | (rd << 16) | (rn << 12) | (rs << 8) | 0x90 | rm;
  }
  std::uint32_t hi = g.Pick(kArmData), lo = g.Pick(kArmData);
  while (hi == rm) hi = g.Pick(kArmData);
  while (lo == rm || lo == hi) lo = g.Pick(kArmData);
  // Bit 22 selects signed and bit 21 accumulate, so the two random bits give UMULL, UMLAL, SMULL
  // and SMLAL.
  return cond | 0x00800090 | (g.Bits(2) << 21) | s | (hi << 16) | (lo << 12) | (rs << 8) | rm;
}

std::uint32_t ArmSwap(Gen &g) {
  // r9 or r10 in four of five cases, else r11, where the byte form is forced. Rd and Rm come from
  // the data registers and so cannot be the base, an overlap the architecture leaves
  // unpredictable.
  const std::uint32_t rn = g.Chance(80) ? g.Below(2) + 9 : 11;
  const bool byte = g.Chance(40) || rn == 11;
  return (Condition(g) << 28) | 0x01000090 | (byte ? 1u << 22 : 0) | (rn << 16) |
         (g.Pick(kArmData) << 12) | g.Pick(kArmData);
}

std::uint32_t ArmSingleTransfer(Gen &g) {
  const std::uint32_t rn = g.Pick(kArmBases);
  const bool load = g.Chance(50), byte = g.Chance(30);
  const bool pre = g.Chance(70);
  const bool write_back = pre ? g.Chance(30) : false;  // post-indexed with W is LDRT
  std::uint32_t offset;
  std::uint32_t reg = 0;
  if (g.Chance(25)) {
    reg = 1;
    // r12 is a multiple of 4 up to 60, so the offset is at most 240 and keeps the base word
    // aligned through a write-back.
    offset = (g.Below(3) << 7) | kArmIndex;  // r12, lsl #0..2
    if (!byte) offset = (2u << 7) | kArmIndex;
  } else {
    // Byte offsets only where no write-back leaves the base unaligned for a later word.
    offset = byte && pre && !write_back ? g.Bits(8) : g.Bits(6) << 2;
  }
  // No stored pc: the ARM7TDMI stores its address + 12, the oracle + 8.
  std::uint32_t rd = load ? g.Pick(kArmData) : g.Below(15);
  // Storing the base while it is written back is unpredictable, and post-indexing always writes
  // back, so r0 is stored instead. Loads need no such step: their targets are data registers,
  // which exclude the bases.
  if (!load && (write_back || !pre) && rd == rn) rd = 0;
  return (Condition(g) << 28) | 0x04000000 | (reg << 25) | (pre << 24) | (g.Bits(1) << 23) |
         (byte << 22) | (write_back << 21) | (load << 20) | (rn << 16) | (rd << 12) | offset;
}

std::uint32_t ArmHalfwordTransfer(Gen &g) {
  const std::uint32_t rn = g.Pick(kArmBases);
  const bool load = g.Chance(50);
  // 1 is the unsigned halfword, 2 the signed byte, 3 the signed halfword. Stores use only 1, as
  // ARMv5TE takes 2 and 3 without the load bit as doubleword transfers.
  const std::uint32_t sh = load ? 1 + g.Below(3) : 1;
  const bool pre = g.Chance(70);
  const bool write_back = pre ? g.Chance(30) : false;
  std::uint32_t offset;
  std::uint32_t immediate = 1;
  if (g.Chance(25)) {
    immediate = 0;
    // Bit 22 clear makes the low nibble a register number. 12 fits there, and the high nibble
    // stays zero as the encoding wants.
    offset = kArmIndex;
  } else {
    offset = sh == 2 && pre && !write_back ? g.Bits(8) : g.Bits(6) << 2;
  }
  std::uint32_t rd = load ? g.Pick(kArmData) : g.Below(15);
  if (!load && (write_back || !pre) && rd == rn) rd = 0;
  // The immediate is split over two nibbles: offset 0xA4 becomes 0xA00 in bits 8 to 11 and 0x4 in
  // bits 0 to 3.
  return (Condition(g) << 28) | (pre << 24) | (g.Bits(1) << 23) | (immediate << 22) |
         (write_back << 21) | (load << 20) | (rn << 16) | (rd << 12) | ((offset & 0xF0) << 4) |
         0x90 | (sh << 5) | (offset & 0xF);
}

std::uint32_t ArmBlockTransfer(Gen &g) {
  const std::uint32_t rn = g.Pick(kArmBases);
  const bool load = g.Chance(50);
  std::uint32_t list = 0;
  // About 2% of the passes pick nothing, and an empty list is repeated. The list holds data
  // registers only, so neither the base nor pc is in it. Bit 22 stays clear, which keeps the
  // transfer in the current mode's bank.
  while (list == 0) {
    for (unsigned r : kArmData) {
      if (g.Chance(30)) list |= 1u << r;
    }
  }
  return (Condition(g) << 28) | 0x08000000 | (g.Bits(2) << 23) | (g.Bits(1) << 21) | (load << 20) |
         (rn << 16) | list;
}

std::uint32_t ArmPsrTransfer(Gen &g) {
  const std::uint32_t cond = Condition(g) << 28;
  switch (g.Below(3)) {
    case 0:
      return cond | 0x010F0000 | (g.Pick(kArmData) << 12);  // mrs rd, cpsr
    case 1:
      return cond | 0x0328F000 | (g.Bits(4) << 4);  // msr cpsr_f, #nzcv
    default: {                                      // msr cpsr_c, #mode with masks
      const std::uint32_t modes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};
      const std::uint32_t control = g.Pick(modes) | (g.Bits(2) << 6);
      return cond | 0x0321F000 | control;
    }
  }
}

// Least significant byte first, the order in which both little-endian runs fetch it.
void PutWord(std::vector<std::uint8_t> &code, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}
void PutHalf(std::vector<std::uint8_t> &code, std::uint32_t half) {
  code.push_back(static_cast<std::uint8_t>(half));
  code.push_back(static_cast<std::uint8_t>(half >> 8));
}

// Fills all rows with random values first and then overwrites the pointers. The T bit is left
// clear in the CPSR; the runners take the state from the case's thumb flag.
void RandomState(Gen &g, DiffCase &c, bool thumb) {
  for (auto &bank : c.regs) {
    for (std::uint32_t &r : bank) r = g.Value();
  }
  for (auto &bank : c.regs) {
    // Every bank's bases: its own (r13/r14 data in ARM; r8..r12 shared but for FIQ's).
    if (thumb) {
      bank[13] = 0x18000 + 4 * g.Below(64);  // sp points into RAM
    } else {
      // r9 starts at 0x14000 to 0x143FC and r10 at 0x1C000 to 0x1C3FC, at least 0x3C00 bytes from
      // either end of RAM. One write-back moves a base by at most 252 bytes, so some sixty in the
      // same direction are needed to leave it. A much longer sequence needs other start values.
      bank[9] = 0x14000 + 4 * g.Below(256);
      bank[10] = 0x1C000 + 4 * g.Below(256);
      bank[11] = kDiffBusBase + 0x8000 + 4 * g.Below(256);
      bank[12] = 4 * g.Below(16);
    }
  }
  const std::uint32_t modes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};
  c.cpsr = (g.Bits(4) << 28) | (g.Bits(2) << 6) | g.Pick(modes);
  for (std::uint32_t &s : c.spsr) s = (g.Bits(4) << 28) | (g.Bits(2) << 6) | g.Pick(modes);
  c.ram.resize(kDiffRamSize);
  for (auto &b : c.ram) b = static_cast<std::uint8_t>(g.Bits(8));
}

// Thumb: r0..r4 hold data, r5 is a small index, r6 points into RAM, r7 into the bus window.
constexpr unsigned kThumbData[] = {0, 1, 2, 3, 4};

// `remaining` is the number of instructions after this one and bounds the forward branches.
// Sources may be any low register, but results go to r0..r4 or r8..r12, so r5 and r7 keep their
// values and r6 moves only by write-back.
std::uint32_t ThumbInstruction(Gen &g, unsigned remaining, bool &pair) {
  const unsigned rd = g.Pick(kThumbData), rs = g.Below(8);
  const unsigned base = g.Chance(80) ? 6 : 7;
  pair = false;
  switch (g.Below(17)) {
    case 0:
      // Below(3) gives LSL, LSR and ASR; the value 3 in these bits is the add and subtract group
      // of the next case.
      return (g.Below(3) << 11) | (g.Bits(5) << 6) | (rs << 3) | rd;
    case 1:
      return 0x1800 | (g.Bits(2) << 9) | (g.Below(8) << 6) | (rs << 3) | rd;
    case 2:
      return 0x2000 | (g.Below(4) << 11) | (rd << 8) | g.Bits(8);
    case 3:
    case 4: {
      unsigned op = g.Below(16);
      unsigned source = rs;
      // Op 13 is MUL, where the two registers must differ. With rd = 4 the source becomes (4 + 1)
      // % 5 = 0, still a data register.
      if (op == 13 && source == rd) source = (rd + 1) % 5;
      // Ops 2, 3, 4 and 7 shift by a register. Half of them use r5, whose multiples of 4 up to 60
      // lie on both sides of 32.
      if ((op == 2 || op == 3 || op == 4 || op == 7) && g.Chance(50)) source = 5;
      return 0x4000 | (op << 6) | (source << 3) | rd;
    }
    case 5: {  // add/cmp/mov with high registers: no pc or sp written
      // Op 3 would be BX and is not drawn. Only the compare may name r13 or r14 as its first
      // operand, because it writes no register.
      const unsigned op = g.Below(3);
      unsigned to = g.Chance(50) ? g.Pick(kThumbData) : 8 + g.Below(5);
      if (op == 1) to = g.Below(15);
      const unsigned from = g.Below(16);
      // The top bit of `to` goes to bit 7, apart from its low three: add r10, r3 is 0x4400 | 0x80
      // | 0x18 | 2 = 0x449A.
      return 0x4400 | (op << 8) | ((to >> 3) << 7) | (from << 3) | (to & 7);
    }
    case 6:
      // A load relative to pc, up to 1020 bytes ahead. It reads the sequence itself or the zeroes
      // with which both runners pad the code.
      return 0x4800 | (rd << 8) | g.Bits(8);
    case 7: {  // register offset: r5 holds a multiple of 4
      const unsigned op = g.Below(8);
      // Ops 2, 3 and 6 are STRB, LDRSB and LDRB; only these may go through r7 into the bus window.
      const unsigned rb = op == 2 || op == 3 || op == 6 ? base : 6;
      return 0x5000 | (op << 9) | (5u << 6) | (rb << 3) | rd;
    }
    case 8: {
      const bool byte = g.Chance(40);
      return 0x6000 | (byte << 12) | (g.Bits(1) << 11) | (g.Bits(5) << 6) |
             ((byte ? base : 6) << 3) | rd;
    }
    case 9:
      return 0x8000 | (g.Bits(1) << 11) | (g.Bits(5) << 6) | (base << 3) | rd;
    case 10:
      return 0x9000 | (g.Bits(1) << 11) | (rd << 8) | g.Bits(6);
    case 11:
      return 0xA000 | (g.Bits(1) << 11) | (rd << 8) | g.Bits(8);
    case 12:
      // Moves sp by at most 60 bytes, so that it stays well inside RAM for the pushes and
      // sp-relative transfers.
      return 0xB000 | (g.Bits(1) << 7) | g.Bits(4);
    case 13: {
      const bool pop = g.Chance(50);
      std::uint32_t list = g.Bits(5);
      if (list == 0) list = 1;
      // Bit 8 adds lr to a push but pc to a pop, so a pop leaves it clear.
      return (pop ? 0xBC00 : 0xB400) | (pop ? 0 : g.Bits(1) << 8) | list;
    }
    case 14: {
      std::uint32_t list = g.Bits(5);
      if (list == 0) list = 2;
      return 0xC000 | (g.Bits(1) << 11) | (6u << 8) | list;
    }
    case 15: {  // a conditional branch forward, inside the sequence
      const unsigned skip = g.Below(std::min(remaining, 4u) + 1);
      // The target is the address + 4 + 2 * offset. skip 0 gives offset -1 (0xFF), the next
      // instruction; skip 2 gives offset 1 and passes over two. The bound by `remaining` puts the
      // furthest target at the end of the code. Conditions 14 and 15 are no branches here.
      return 0xD000 | (g.Below(14) << 8) | ((skip - 1) & 0xFF);
    }
    case 16: {
      const unsigned skip = g.Below(std::min(remaining, 4u) + 1);
      return 0xE000 | ((skip - 1) & 0x7FF);
    }
    default:
      // BL runs on the oracle only sometimes (its translator takes the two halves as one
      // instruction and trips over some neighbours): the fixed cases cover it.
      return 0x46C0;
  }
}

}  // namespace

std::uint32_t DiffBusValue(std::uint32_t address, unsigned width) {
  // The multiplier is odd, so different addresses give different words and a read from the wrong
  // address shows in the loaded register. Narrow reads get the low bits; width 4 is apart because
  // 1u << 32 is undefined.
  const std::uint32_t v = (address * 2654435761u) ^ 0x5A3C96E1u;
  return width == 4 ? v : v & ((1u << (8 * width)) - 1);
}

DiffCase RandomArmCase(std::uint32_t seed, unsigned instructions) {
  Gen g(seed);
  DiffCase c;
  RandomState(g, c, false);
  for (unsigned i = 0; i < instructions; ++i) {
    std::uint32_t op;
    switch (g.Below(11)) {
      case 0:
      case 1:
      case 2:
        op = ArmDataProcessing(g);
        break;
      case 3:
        op = ArmMultiply(g);
        break;
      case 4:
        op = ArmSwap(g);
        break;
      case 5:
      case 6:
        op = ArmSingleTransfer(g);
        break;
      case 7:
        op = ArmHalfwordTransfer(g);
        break;
      case 8:
        op = ArmBlockTransfer(g);
        break;
      case 9:
        op = ArmPsrTransfer(g);
        break;
      default: {  // b or bl forward inside the sequence
        const unsigned left = instructions - i - 1;
        const unsigned skip = g.Below(std::min(left, 3u) + 1);
        // ARM counts from the address + 8 in words, so skip 0 gives -1, the next instruction. The
        // last instruction has left = 0 and can only branch to the end. Bit 24 makes it BL, which
        // writes r14, a data register.
        op = (Condition(g) << 28) | 0x0A000000 | (g.Bits(1) << 24) | ((skip - 1) & 0xFFFFFF);
        break;
      }
    }
    PutWord(c.code, op);
  }
  c.end = static_cast<std::uint32_t>(c.code.size());
  return c;
}

DiffCase RandomThumbCase(std::uint32_t seed, unsigned instructions) {
  Gen g(seed);
  DiffCase c;
  c.thumb = true;
  RandomState(g, c, true);
  // Runs after RandomState, which would overwrite these values. The bases lie as far from the ends
  // of their regions as the ARM ones.
  for (auto &bank : c.regs) {
    bank[5] = 4 * g.Below(16);
    bank[6] = 0x14000 + 4 * g.Below(256);
    bank[7] = kDiffBusBase + 0x8000 + 4 * g.Below(256);
  }
  unsigned left = instructions;
  while (left > 0) {
    bool pair = false;
    const std::uint32_t h = ThumbInstruction(g, left - 1, pair);
    if (pair) {
      PutHalf(c.code, 0xF000);
      PutHalf(c.code, 0xF800 | h);
      left -= 2;
    } else {
      PutHalf(c.code, h);
      --left;
    }
  }
  c.end = static_cast<std::uint32_t>(c.code.size());
  return c;
}

DiffCase FixedCase(bool thumb, const std::vector<std::uint32_t> &code, std::uint32_t cpsr) {
  DiffCase c;
  c.thumb = thumb;
  for (auto &bank : c.regs) {
    for (unsigned r = 0; r < 15; ++r) bank[r] = 0x100 * r;
    bank[9] = bank[6] = 0x14000;
    bank[13] = 0x18000;
  }
  c.cpsr = cpsr;
  c.ram.assign(kDiffRamSize, 0);
  // The product is cut to a byte: i = 37 gives 260, stored as 4. Neighbouring bytes differ by 7,
  // so a wrong address or byte order shows in the result.
  for (std::uint32_t i = 0; i < kDiffRamSize; ++i) c.ram[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::uint32_t op : code) {
    if (thumb) {
      PutHalf(c.code, op);
    } else {
      PutWord(c.code, op);
    }
  }
  c.end = static_cast<std::uint32_t>(c.code.size());
  return c;
}

// --- the core under test ---

void LoadCase(emu::core::Arm7tdmi &core, const DiffCase &c, std::vector<std::uint8_t> &code,
              std::vector<std::uint8_t> &ram) {
  code.assign(kDiffCodeSize, 0);
  // The code must fit in kDiffCodeSize: 0x2000 bytes hold 2048 ARM words or 4096 Thumb halves.
  std::memcpy(code.data(), c.code.data(), c.code.size());
  ram = c.ram;
  core.MapMemory(kDiffCodeBase, kDiffCodeSize, code.data(), false);
  core.MapMemory(kDiffRamBase, kDiffRamSize, ram.data(), true);
  // set_reg works on the bank of the current mode, so each bank is entered to load it. FIQ has its
  // own r8..r14, the others only r13 and r14, and User has no SPSR.
  for (int b = 5; b >= 0; --b) {
    core.set_cpsr(static_cast<std::uint32_t>(kBankModes[b]) | 0xC0);
    for (unsigned r = (b == 1 ? 8 : 13); r < 15; ++r) core.set_reg(r, c.regs[b][r]);
    if (b != 0) core.set_spsr(c.spsr[b]);
  }
  core.set_cpsr(0xD0);
  for (unsigned r = 0; r < 13; ++r) core.set_reg(r, c.regs[0][r]);
  // Comes after the bank loads, which change the mode themselves. It selects the bank and the
  // state in which the case starts.
  core.set_cpsr(c.cpsr | (c.thumb ? emu::core::kCpsrThumb : 0));
  core.set_pc(0);
}

namespace {

class LoggingBus : public emu::core::CoreBus {
 public:
  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override {
    // The unsigned subtraction checks both ends at once: 0x3FFFC - 0x40000 wraps to 0xFFFFFFFC and
    // is refused. Refused accesses are not logged.
    if (address - kDiffBusBase >= kDiffBusSize) return false;
    value = DiffBusValue(address, width);
    log.push_back({false, address, width, value});
    return true;
  }
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override {
    if (address - kDiffBusBase >= kDiffBusSize) return false;
    log.push_back({true, address, width, value});
    return true;
  }
  // An exception ends the run early (a CPSR write merely asks for a boundary), and so
  // does reaching end_cycle.
  bool Boundary() override {
    if (trapped || core->cycles() >= end_cycle) return false;
    core->set_limit(end_cycle);
    return true;
  }
  std::uint64_t end_cycle = ~std::uint64_t{0};
  void TrapTaken(const emu::core::TrapRecord &) override { trapped = true; }
  Arm7tdmi *core = nullptr;
  bool trapped = false;
  std::vector<BusAccess> log;
};

// Runs the case on the core. `stepwise`: instruction by instruction (a stop address is a
// debug hook) to the case's end, which sets `end_cycle`; else as the engine runs the core
// (its Thumb blocks included) until `end_cycle`, when it must stand at the end.
DiffResult RunOnCoreUntil(const DiffCase &c, bool stepwise, std::uint64_t &end_cycle) {
  DiffResult result;
  LoggingBus bus;
  Arm7tdmi core(bus);
  // The core takes the bus in its constructor while Boundary needs the core, so the pointer is set
  // here, before Run.
  bus.core = &core;
  std::vector<std::uint8_t> code;
  // result.ram is the buffer handed to the core as RAM; no later step copies memory back.
  LoadCase(core, c, code, result.ram);
  if (stepwise) {
    core.set_stop_address(c.end);
  } else {
    bus.end_cycle = end_cycle;
  }
  core.set_limit(bus.end_cycle);
  const emu::core::Stop stop = core.Run();
  // With the limit, the reason alone proves little: the run must also have taken no trap and stand
  // at the end address.
  const bool at_end =
      stepwise ? stop.reason == emu::core::StopReason::kBreakpoint
               : stop.reason == emu::core::StopReason::kLimit && !bus.trapped && core.pc() == c.end;
  if (stepwise) end_cycle = core.cycles();
  if (!at_end) {
    char text[96];
    std::snprintf(text, sizeof text, "core stopped (reason %d) at 0x%X, trap %s",
                  static_cast<int>(stop.reason), core.pc(),
                  emu::core::TrapName(core.last_trap().trap));
    result.error = text;
    if (bus.trapped) result.trap = static_cast<int>(core.last_trap().trap);
  }
  result.cpsr = core.cpsr();
  result.pc = core.pc();
  for (int b = 0; b < 6; ++b) {
    for (unsigned r = 0; r < 15; ++r) result.regs[b][r] = core.banked_reg(kBankModes[b], r);
  }
  // spsr() reads the current mode's register, so each mode is entered in turn. The final CPSR is
  // already in the result and is put back afterwards.
  const std::uint32_t cpsr = core.cpsr();
  for (int b = 1; b < 6; ++b) {
    core.set_cpsr(static_cast<std::uint32_t>(kBankModes[b]) | 0xC0);
    result.spsr[b] = core.spsr();
  }
  core.set_cpsr(cpsr);
  result.bus = bus.log;
  return result;
}

}  // namespace

DiffResult RunOnCore(const DiffCase &c) {
  std::uint64_t end_cycle = 0;
  const DiffResult stepwise = RunOnCoreUntil(c, true, end_cycle);
  // Without a proper end there is no cycle limit for the second run, so the error is returned as
  // it is.
  if (!stepwise.error.empty()) return stepwise;
  DiffResult blocks = RunOnCoreUntil(c, false, end_cycle);
  const std::string apart = CompareResults(blocks, stepwise);
  if (blocks.error.empty() && !apart.empty()) {
    blocks.error = "the core's two loops differ (blocks, then steps):\n" + apart;
  }
  return blocks;
}

// --- the oracle ---

namespace {

struct UnicornRun {
  std::vector<BusAccess> log;
  std::uint32_t last = 0;  // the last instruction begun, for error messages
};

// Unicorn calls this before each instruction, so `last` names the one that failed.
void OracleCode(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  static_cast<UnicornRun *>(user)->last = static_cast<std::uint32_t>(address);
}

std::uint64_t OracleRead(uc_engine *, std::uint64_t offset, unsigned size, void *user) {
  // Unicorn passes the offset within the mapped window. Adding the base makes the log entries
  // comparable with LoggingBus's.
  const auto address = static_cast<std::uint32_t>(kDiffBusBase + offset);
  const std::uint32_t value = DiffBusValue(address, size);
  static_cast<UnicornRun *>(user)->log.push_back({false, address, size, value});
  return value;
}

void OracleWrite(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
                 void *user) {
  const auto address = static_cast<std::uint32_t>(kDiffBusBase + offset);
  // Cuts the value to the access width, so that stray upper bits do not count as a difference: a
  // byte write of 0x1234 is logged as 0x34.
  const auto v = static_cast<std::uint32_t>(size == 4 ? value : value & ((1u << (8 * size)) - 1));
  static_cast<UnicornRun *>(user)->log.push_back({true, address, size, v});
}

const int kUcRegs[15] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                         UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                         UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                         UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};

std::uint32_t UcRead(uc_engine *uc, int reg) {
  std::uint32_t v = 0;
  uc_reg_read(uc, reg, &v);
  return v;
}
void UcWrite(uc_engine *uc, int reg, std::uint32_t v) { uc_reg_write(uc, reg, &v); }

}  // namespace

DiffResult RunOnUnicorn(const DiffCase &c) {
  DiffResult result;
  UnicornRun run;
  uc_engine *uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) {
    result.error = "uc_open failed";
    return result;
  }
  // The model has to be chosen before any call that initialises the engine, hence directly after
  // uc_open.
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926);
  std::vector<std::uint8_t> code(kDiffCodeSize, 0);
  std::memcpy(code.data(), c.code.data(), c.code.size());
  uc_mem_map(uc, kDiffCodeBase, kDiffCodeSize, UC_PROT_READ | UC_PROT_EXEC);
  uc_mem_write(uc, kDiffCodeBase, code.data(), code.size());
  uc_mem_map(uc, kDiffRamBase, kDiffRamSize, UC_PROT_READ | UC_PROT_WRITE);
  uc_mem_write(uc, kDiffRamBase, c.ram.data(), c.ram.size());
  uc_mmio_map(uc, kDiffBusBase, kDiffBusSize, OracleRead, &run, OracleWrite, &run);
  // The same banks in the same order as in LoadCase; a change to one loader has to be made in the
  // other too.
  for (int b = 5; b >= 0; --b) {
    UcWrite(uc, UC_ARM_REG_CPSR, static_cast<std::uint32_t>(kBankModes[b]) | 0xC0);
    for (unsigned r = (b == 1 ? 8 : 13); r < 15; ++r) UcWrite(uc, kUcRegs[r], c.regs[b][r]);
    if (b != 0) UcWrite(uc, UC_ARM_REG_SPSR, c.spsr[b]);
  }
  UcWrite(uc, UC_ARM_REG_CPSR, 0xD0);
  for (unsigned r = 0; r < 13; ++r) UcWrite(uc, kUcRegs[r], c.regs[0][r]);
  UcWrite(uc, UC_ARM_REG_CPSR, c.cpsr);
  uc_hook hook = 0;
  // A begin address above the end address (1 and 0) makes the hook cover all code.
  uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(OracleCode), &run, 1, 0);
  // Bit 0 of the start address selects Thumb state, so c.cpsr can be written without T. The two
  // zeroes mean no time limit and no instruction limit.
  const uc_err err = uc_emu_start(uc, c.thumb ? 1 : 0, c.end, 0, 0);
  if (err != UC_ERR_OK) {
    result.error = std::string("unicorn: ") + uc_strerror(err) + " at 0x" + [&] {
      char text[16];
      std::snprintf(text, sizeof text, "%X", run.last);
      return std::string(text);
    }();
  }
  result.cpsr = UcRead(uc, UC_ARM_REG_CPSR);
  result.pc = UcRead(uc, UC_ARM_REG_PC);
  // The banks are read by switching modes, so the final CPSR and pc are saved first. Nothing is
  // restored, as the engine is closed afterwards.
  for (int b = 0; b < 6; ++b) {
    UcWrite(uc, UC_ARM_REG_CPSR, static_cast<std::uint32_t>(kBankModes[b]) | 0xC0);
    for (unsigned r = 0; r < 15; ++r) result.regs[b][r] = UcRead(uc, kUcRegs[r]);
    if (b != 0) result.spsr[b] = UcRead(uc, UC_ARM_REG_SPSR);
  }
  result.ram.resize(kDiffRamSize);
  uc_mem_read(uc, kDiffRamBase, result.ram.data(), result.ram.size());
  result.bus = run.log;
  uc_close(uc);
  return result;
}

// The labels are fixed. RunOnCore also uses this to compare its two loops, where "core" stands for
// the run with blocks and "oracle" for the stepwise one.
std::string CompareResults(const DiffResult &core, const DiffResult &oracle) {
  std::string out;
  char line[160];
  if (!core.error.empty()) out += "core: " + core.error + "\n";
  if (!oracle.error.empty()) out += "oracle: " + oracle.error + "\n";
  if (core.pc != oracle.pc) {
    std::snprintf(line, sizeof line, "pc: core 0x%08X, oracle 0x%08X\n", core.pc, oracle.pc);
    out += line;
  }
  if ((core.cpsr & kCpsrCompareMask) != (oracle.cpsr & kCpsrCompareMask)) {
    std::snprintf(line, sizeof line, "cpsr: core 0x%08X, oracle 0x%08X\n", core.cpsr, oracle.cpsr);
    out += line;
  }
  static const char *const kBankNames[6] = {"usr", "fiq", "irq", "svc", "abt", "und"};
  for (int b = 0; b < 6; ++b) {
    for (unsigned r = 0; r < 15; ++r) {
      if (core.regs[b][r] != oracle.regs[b][r]) {
        std::snprintf(line, sizeof line, "r%u_%s: core 0x%08X, oracle 0x%08X\n", r, kBankNames[b],
                      core.regs[b][r], oracle.regs[b][r]);
        out += line;
      }
    }
    if (b != 0 && (core.spsr[b] & kCpsrCompareMask) != (oracle.spsr[b] & kCpsrCompareMask)) {
      std::snprintf(line, sizeof line, "spsr_%s: core 0x%08X, oracle 0x%08X\n", kBankNames[b],
                    core.spsr[b], oracle.spsr[b]);
      out += line;
    }
  }
  // Compares up to the shorter length, so a result without RAM, as after a failed uc_open, adds no
  // line. Only the first differing byte is reported.
  for (std::size_t i = 0; i < core.ram.size() && i < oracle.ram.size(); ++i) {
    if (core.ram[i] != oracle.ram[i]) {
      std::snprintf(line, sizeof line, "ram 0x%05zX: core %02X, oracle %02X\n", kDiffRamBase + i,
                    core.ram[i], oracle.ram[i]);
      out += line;
      break;
    }
  }
  if (!(core.bus == oracle.bus)) {
    std::snprintf(line, sizeof line, "bus: core %zu accesses, oracle %zu\n", core.bus.size(),
                  oracle.bus.size());
    out += line;
    // Reports the first difference only. If one log is longer, its extra entry is set against
    // "none": with 3 and 2 accesses and the first two equal, the line is #2.
    for (std::size_t i = 0; i < core.bus.size() || i < oracle.bus.size(); ++i) {
      const bool both = i < core.bus.size() && i < oracle.bus.size();
      if (both && core.bus[i] == oracle.bus[i]) continue;
      auto describe = [](const std::vector<BusAccess> &log, std::size_t k) {
        char text[64] = "none";
        if (k < log.size()) {
          std::snprintf(text, sizeof text, "%s%u 0x%08X=0x%X", log[k].write ? "W" : "R",
                        log[k].width, log[k].address, log[k].value);
        }
        return std::string(text);
      };
      out += "  #" + std::to_string(i) + ": core " + describe(core.bus, i) + ", oracle " +
             describe(oracle.bus, i) + "\n";
      break;
    }
  }
  return out;
}

std::string Disassembly(const DiffCase &c) {
  std::string out;
  char line[32];
  const std::size_t step = c.thumb ? 2 : 4;
  // i is also the address, as the code starts at 0. An incomplete instruction at the end is not
  // printed.
  for (std::size_t i = 0; i + step <= c.code.size(); i += step) {
    std::uint32_t op = 0;
    // Copies into a zeroed word, so on a little-endian host the bytes C0 46 print as 46C0.
    std::memcpy(&op, c.code.data() + i, step);
    std::snprintf(line, sizeof line, c.thumb ? "%04zX: %04X\n" : "%04zX: %08X\n", i, op);
    out += line;
  }
  return out;
}

}  // namespace corvane::testing
