// The session on the real core, driven by a raw protocol client: attach at reset, break,
// step, registers and memory, a trap reported as a signal, watchpoints, Ctrl-C while the
// core runs, detach and kill.
#include "emu/gdb/gdb_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "emu/elf_symbols.h"
#include "tests/gdb/core_machine.h"
#include "tests/gdb/rsp_client.h"

namespace corvane::emu::gdb {
namespace {

std::string Image(int fault, const char *suffix) {
  return std::string(CORVANE_GDB_TEST_IMAGES_DIR) + "/fault" + std::to_string(fault) + suffix;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The value of register `n` ("0f" for pc) in a T stop reply.
std::optional<std::uint32_t> StopRegister(const std::string &reply, const std::string &n) {
  const std::size_t at = reply.find(n + ":");
  if (at == std::string::npos) return std::nullopt;
  return WordOfHex(reply.substr(at + n.size() + 1, 8));
}

class GdbSessionTest : public ::testing::Test {
 protected:
  void Load(int fault) {
    std::string error;
    ASSERT_TRUE(symbols.Load(Image(fault, ".elf"), error)) << error;
    machine = std::make_unique<CoreMachine>(Image(fault, ".bin"));
    ASSERT_TRUE(machine->loaded());
    session = &machine->AttachSession();
    ASSERT_TRUE(session->Listen(0, error)) << error;
  }
  std::uint32_t Symbol(const char *name) { return *symbols.Find(name) & ~1u; }

  // Runs `client` against the machine, held at reset until it attaches (as --gdb-wait
  // does); returns whether the run reached `until` (false: killed).
  bool Run(const std::function<void(Client &)> &client, sim::Ticks until) {
    std::thread thread([&, port = session->port()] {
      Client c(port);
      ASSERT_TRUE(c.connected());
      client(c);
    });
    bool reached = session->WaitForClient() == GdbSession::Next::kRun && machine->RunUntil(until);
    thread.join();
    return reached;
  }

  emu::ElfSymbols symbols;
  std::unique_ptr<CoreMachine> machine;
  GdbSession *session = nullptr;
};

// Replies in no-ack mode, as GDB runs its sessions.
std::string Ask(Client &c, const std::string &payload) { return c.Ask(payload, false); }

TEST_F(GdbSessionTest, BreakStepInspectAndTrap) {
  Load(1);
  const std::uint32_t entry = Symbol("C_Entry"), here = Symbol("fault_here");
  const bool ran = Run(
      [&](Client &c) {
        EXPECT_EQ(c.Ask("QStartNoAckMode"), "OK");
        // Held at the reset vector, in Supervisor mode with both interrupts masked.
        EXPECT_EQ(StopRegister(Ask(c, "?"), "0f"), 0u);
        EXPECT_EQ(Ask(c, "p19"), HexWord(0xD3));
        EXPECT_EQ(Ask(c, "Z0," + Hex(entry) + ",2"), "OK");
        const std::string stop = Ask(c, "c");
        EXPECT_NE(stop.find("swbreak"), std::string::npos) << stop;
        EXPECT_EQ(StopRegister(stop, "0f"), entry);
        EXPECT_EQ(*WordOfHex(Ask(c, "p19")) & 0x3F, 0x30u);  // User, Thumb
        EXPECT_EQ(*WordOfHex(Ask(c, "pd")), 0x11F80u);       // the User stack
        // One step: movs r4, #0x44.
        EXPECT_EQ(StopRegister(Ask(c, "s"), "0f"), entry + 2);
        EXPECT_EQ(Ask(c, "p4"), HexWord(0x44));
        // On to the undefined instruction: SIGILL, at the vector, lr past the instruction.
        EXPECT_EQ(Ask(c, "z0," + Hex(entry) + ",2"), "OK");
        const std::string trap = Ask(c, "c");
        EXPECT_EQ(trap.substr(0, 3), "T04") << trap;
        EXPECT_EQ(StopRegister(trap, "0f"), 0x04u);
        EXPECT_EQ(Ask(c, "pe"), HexWord(here + 2));
        EXPECT_EQ(*WordOfHex(Ask(c, "p19")) & 0x1F, 0x1Bu);  // Undefined mode
        // The function's push on the User stack: r4 = 0x44, then lr back into C_Entry.
        EXPECT_EQ(Ask(c, "m11f78,4"), HexWord(0x44));
        // Memory writes: SRAM takes them, an unserved register refuses them.
        EXPECT_EQ(Ask(c, "M10100,4:78563412"), "OK");
        EXPECT_EQ(Ask(c, "m10100,4"), "78563412");
        EXPECT_EQ(Ask(c, "Mffff0700,4:00000000"), "E0e");
        c.Send(FramePacket("k"));
        EXPECT_TRUE(c.ClosedByServer());
      },
      sim::TicksFromMillis(100));
  EXPECT_FALSE(ran);
  EXPECT_EQ(machine->board().faults().total(),
            0u);  // the debugger's accesses are not the firmware's
}

TEST_F(GdbSessionTest, WatchpointsStopAfterTheAccess) {
  Load(3);
  const std::uint32_t function = Symbol("missing_register_read");
  Run(
      [&](Client &c) {
        EXPECT_EQ(c.Ask("QStartNoAckMode"), "OK");
        // The lr slot of missing_register_read's push: the reset handler clears it first.
        EXPECT_EQ(Ask(c, "Z2,11f7c,4"), "OK");
        std::string stop = Ask(c, "c");
        EXPECT_NE(stop.find("watch:11f7c;"), std::string::npos) << stop;
        const std::uint32_t clear = Symbol("clear_stack_area");
        EXPECT_EQ(StopRegister(stop, "0f"), clear + 4);  // after the store
        EXPECT_EQ(Ask(c, "z2,11f7c,4"), "OK");
        // An access watchpoint reports as one, at the push of the function.
        EXPECT_EQ(Ask(c, "Z4,11f7c,4"), "OK");
        stop = Ask(c, "c");
        EXPECT_NE(stop.find("awatch:11f7c;"), std::string::npos) << stop;
        EXPECT_EQ(StopRegister(stop, "0f"), function + 2);
        c.Send(FramePacket("D"));
        EXPECT_EQ(c.NextPacket(), "OK");
      },
      sim::TicksFromMillis(10));
  // Detached: the run went on to the data abort, and past it.
  ASSERT_TRUE(machine->fault());
  EXPECT_EQ(machine->fault()->kind, emu::FaultKind::kDataAbort);
  EXPECT_GE(machine->board().clock().now(), sim::TicksFromMillis(10));
}

TEST_F(GdbSessionTest, CtrlCHaltsARunningCoreAndTimeStandsStill) {
  Load(1);
  Run(
      [&](Client &c) {
        EXPECT_EQ(c.Ask("QStartNoAckMode"), "OK");
        EXPECT_EQ(Ask(c, "c").substr(0, 3), "T04");  // the trap, then its endless loop
        c.Send(FramePacket("c"));
        c.Send("\x03");
        const std::string stop = c.NextPacket();
        EXPECT_EQ(stop.substr(0, 3), "T02") << stop;
        const std::string time = *BytesOfHex(Ask(c, "qRcmd," + HexBytes("time")).substr(1));
        EXPECT_EQ(c.NextPacket(), "OK");
        for (int i = 0; i < 50; ++i) Ask(c, "g");
        EXPECT_EQ(*BytesOfHex(Ask(c, "qRcmd," + HexBytes("time")).substr(1)), time);
        EXPECT_EQ(c.NextPacket(), "OK");
        c.Send(FramePacket("k"));
        EXPECT_TRUE(c.ClosedByServer());
      },
      sim::TicksFromMillis(600000));
  EXPECT_LT(machine->board().clock().now(), sim::TicksFromMillis(600000));
}

}  // namespace
}  // namespace corvane::emu::gdb
