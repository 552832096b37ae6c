// Broken images on the core: each kind of trap gives its one-line report, with the right
// kind, address, registers and function, and the trap's return address as the ARM7TDMI
// leaves it in both states.
#include <gtest/gtest.h>

#include "emu/elf_symbols.h"
#include "emu/emu_engine.h"
#include "emu/fault_report.h"
#include "emu/firmware_image.h"
#include "tests/gdb/core_machine.h"

namespace corvane::emu::gdb {
namespace {

std::string Image(int fault, const char *suffix) {
  return std::string(CORVANE_GDB_TEST_IMAGES_DIR) + "/fault" + std::to_string(fault) + suffix;
}

TEST(BrokenImage, EachTrapGivesItsReportLine) {
  struct Case {
    int image;
    emu::FaultKind kind;
    const char *function;
    bool thumb;
    std::uint32_t lr_past_insn;  // the trap's lr beyond the faulting instruction
    std::uint32_t sp;            // the User stack, with the function's push if it pushes
    emu::core::Mode trap_mode;   // where the start-up code's trap leaves lr at the fault
  };
  const Case cases[] = {
      {1, emu::FaultKind::kUndefined, "thumb_undefined", true, 2, 0x11F78,
       emu::core::Mode::kUndefined},
      {2, emu::FaultKind::kUndefined, "arm_undefined", false, 4, 0x11F80,
       emu::core::Mode::kUndefined},
      {3, emu::FaultKind::kDataAbort, "missing_register_read", true, 8, 0x11F78,
       emu::core::Mode::kAbort},
      {4, emu::FaultKind::kSoftwareInterrupt, "software_interrupt", true, 2, 0x11F78,
       emu::core::Mode::kSupervisor},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    emu::ElfSymbols symbols;
    std::string error;
    ASSERT_TRUE(symbols.Load(Image(c.image, ".elf"), error)) << error;
    CoreMachine machine(Image(c.image, ".bin"));
    ASSERT_TRUE(machine.loaded());
    machine.RunUntil(sim::TicksFromMillis(1));
    ASSERT_TRUE(machine.fault());
    const emu::FaultRecord &fault = *machine.fault();
    const std::uint32_t here = *symbols.Find("fault_here");
    const std::uint32_t function = *symbols.Find(c.function) & ~1u;

    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.pc, here);
    EXPECT_EQ(fault.address, c.kind == emu::FaultKind::kDataAbort ? 0xFFFF0700u : here);
    EXPECT_EQ(machine.core().last_trap().lr, here + c.lr_past_insn);
    // The start-up code's trap has turned lr into the faulting instruction's address, in
    // both states (a software interrupt has no trap: its vector loops as it was entered).
    const std::uint32_t trap_lr = machine.core().banked_reg(c.trap_mode, 14);
    EXPECT_EQ(trap_lr, c.kind == emu::FaultKind::kSoftwareInterrupt ? here + 2 : here);
    EXPECT_EQ(fault.sp, c.sp);
    EXPECT_EQ(fault.cpsr & 0x3F, c.thumb ? 0x30u : 0x10u);

    const std::string line = emu::FormatFaultReport(fault, &symbols);
    char place[64];
    std::snprintf(place, sizeof place, " in %s+0x%X, ", c.function, here - function);
    EXPECT_EQ(line.rfind(emu::FaultKindName(c.kind), 0), 0u) << line;
    EXPECT_NE(line.find(place), std::string::npos) << line;
    EXPECT_NE(line.find(c.thumb ? "(User, Thumb)" : "(User, ARM)"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

// The same images on the engine that runs the firmware everywhere: its report line.
TEST(BrokenImage, TheEngineReportsTheFirstTrap) {
  struct Case {
    int image;
    const char *starts;
    const char *function;
  };
  const Case cases[] = {
      {1, "undefined instruction at 0x", "thumb_undefined+0x4"},
      {2, "undefined instruction at 0x", "arm_undefined+0x4"},
      {3, "data abort at 0xFFFF0700 (read, 4 bytes): ", "missing_register_read+0x4"},
      {4, "software interrupt at 0x", "software_interrupt+0x2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    emu::FirmwareImage image;
    std::string error;
    ASSERT_TRUE(emu::LoadFirmwareImage(Image(c.image, ".bin"), image, error)) << error;
    sim::Board board;
    emu::EmuEngine engine(board, image);
    ASSERT_TRUE(engine.ok()) << engine.error();
    engine.RunUntil(sim::TicksFromMillis(5));
    const std::optional<std::string> line = engine.FaultReport();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind(c.starts, 0), 0u) << *line;
    EXPECT_NE(line->find(std::string(" in ") + c.function + ", "), std::string::npos) << *line;
  }
  // A sound image has none.
  emu::FirmwareImage image;
  std::string error;
  ASSERT_TRUE(
      emu::LoadFirmwareImage(std::string(CORVANE_ARM_IMAGES_DIR) + "/corvane.bin", image, error));
  sim::Board board;
  emu::EmuEngine engine(board, image);
  engine.RunUntil(sim::TicksFromMillis(100));
  EXPECT_FALSE(engine.FaultReport());
}

}  // namespace
}  // namespace corvane::emu::gdb
