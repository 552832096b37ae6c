// The fault report's line: kind, address, registers, mode and the function from the .elf.
#include "emu/fault_report.h"

#include <gtest/gtest.h>

namespace corvane::emu {
namespace {

// A failed load marks the test as failed but does not end it, because ASSERT macros cannot be used
// in a function that returns a value. The caller goes on with the table as Load left it.
ElfSymbols Load(const std::string &path) {
  ElfSymbols symbols;
  std::string error;
  EXPECT_TRUE(symbols.Load(path, error)) << error;
  return symbols;
}

TEST(FaultReport, NamesTheFunctionOrStartUpLabelThatHoldsAnAddress) {
  const ElfSymbols image = Load(std::string(CORVANE_ARM_IMAGES_DIR) + "/corvane.elf");
  // The lookup takes the mangled name, while the report prints the demangled one. The mask clears
  // bit 0, which marks a Thumb function's symbol, to get the address of its first instruction.
  const std::uint32_t set_frequency = *image.Find("_ZN7corvane12SetFrequencyEv") & ~1u;
  const std::uint32_t reset_handler = *image.Find("reset_handler");
  struct Case {
    std::uint32_t address;
    std::optional<std::string> place;
  };
  const Case cases[] = {
      {set_frequency, "corvane::SetFrequency()+0x0"},
      {set_frequency + 0x13, "corvane::SetFrequency()+0x12"},        // the Thumb bit is no offset
      {0x80000 + set_frequency + 4, "corvane::SetFrequency()+0x4"},  // the flash mirror
      {reset_handler + 8, "reset_handler+0x8"},                      // start-up labels have no size
      {0x14, "_start+0x14"},
      {0x10004, std::nullopt},  // SRAM: no code symbol
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CodePlace(image, c.address), c.place) << std::hex << c.address;
  }
}

TEST(FaultReport, OneLineWithEverythingADebuggerWants) {
  const ElfSymbols image = Load(std::string(CORVANE_GDB_TEST_IMAGES_DIR) + "/fault3.elf");
  const std::uint32_t here = *image.Find("fault_here");
  FaultRecord fault;
  fault.kind = FaultKind::kDataAbort;
  fault.address = 0xFFFF0700;
  fault.write = false;
  fault.width = 4;
  fault.pc = here;
  fault.lr = 0xFB;
  fault.sp = 0x11F78;
  // The low five bits, 0x10, are User mode and bit 5 (0x20) is the Thumb state, which gives the
  // "(User, Thumb)" expected below.
  fault.cpsr = 0x600000B0;
  fault.when = sim::TicksFromMillis(1500);
  char expected[256];
  // The pc and the offset are taken from the symbols, so the expected line still fits when the
  // image is linked at other addresses.
  std::snprintf(expected, sizeof expected,
                "data abort at 0xFFFF0700 (read, 4 bytes): pc 0x%08X lr 0x000000FB sp 0x00011F78 "
                "cpsr 0x600000B0 (User, Thumb) in missing_register_read+0x%X, 1.500000 s",
                here, here - (*image.Find("missing_register_read") & ~1u));
  EXPECT_EQ(FormatFaultReport(fault, &image), expected);

  // Without symbols, and in another mode and state.
  fault.kind = FaultKind::kUndefined;
  fault.address = fault.pc = 0x20;
  // The low five bits, 0x11, are FIQ mode, and with bit 5 clear the state is ARM. The time stays
  // as set above.
  fault.cpsr = 0xD1;
  const std::string line = FormatFaultReport(fault, nullptr);
  EXPECT_EQ(line.substr(0, 37), "undefined instruction at 0x00000020: ");
  EXPECT_NE(line.find("cpsr 0x000000D1 (FIQ, ARM), 1.500000 s"), std::string::npos);
  // With no symbol table the report drops the function part altogether.
  EXPECT_EQ(line.find(" in "), std::string::npos);
}

TEST(FaultReport, ModeNames) {
  const std::pair<std::uint32_t, const char *> modes[] = {
      {0x10, "User"},  {0x11, "FIQ"},       {0x12, "IRQ"},    {0x13, "Supervisor"},
      {0x17, "Abort"}, {0x1B, "Undefined"}, {0x1F, "System"}, {0x05, "mode 0x05"}};
  // The flag bits set in 0x60000000 must not affect the name. A mode number without a name is
  // printed in hex.
  for (const auto &[cpsr, name] : modes) EXPECT_EQ(ModeName(0x60000000 | cpsr), name);
}

}  // namespace
}  // namespace corvane::emu
