// Snapshots within one process and the snapshot file: a restore into the engine that ran on
// gives the same run again, and a file that is not this bench's is refused whole. (That a
// snapshot restored in a new process runs as the straight run does is
// corvane-snapshot-replay's, on every scenario file.)
#include "emu/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/gdb/bench_monitor.h"
#include "sim/board.h"
#include "sim/files/file_io.h"
#include "sim/files/sha256.h"

namespace corvane::testing {
namespace {

emu::FirmwareImage Image(sim::DisplayKind display) {
  emu::FirmwareImage image;
  std::string error;
  EXPECT_TRUE(emu::LoadFirmwareImage(emu::ImagePath(display, CORVANE_ARM_IMAGES_DIR), image, error))
      << error;
  return image;
}

struct Bench {
  explicit Bench(sim::DisplayKind display = sim::DisplayKind::kEpson)
      : Bench(display, Image(display)) {}
  Bench(sim::DisplayKind display, const emu::FirmwareImage &image)
      : board(sim::BoardOptions{display}), engine(board, image) {}
  std::vector<std::uint8_t> State() { return emu::TakeSnapshot(engine).state; }
  sim::Board board;
  emu::EmuEngine engine;
};

// Of this process alone: other test runs on the machine use the same temporary directory.
std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "corvane-snapshot-test-" + std::to_string(getpid()) + "-" + name;
}

// The digest names the image as sha256sum does: the standard's vectors, the padding of one
// block and of two.
TEST(Sha256, GivesTheStandardsDigests) {
  const auto hex = [](const std::string &text) {
    return sim::HexDigest(sim::Sha256(text.data(), text.size()));
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// The boot writes the power-cycle count to Flash/EE at about 2.3 s and draws the screen; a
// restore from before it must forget both, the flash copy the core runs from included.
TEST(Snapshot, RestoredIntoTheSameEngineRunsOnAsTheFirstTime) {
  Bench bench;
  bench.engine.RunUntil(sim::TicksFromSeconds(1.5));
  const emu::Snapshot early = emu::TakeSnapshot(bench.engine);
  bench.engine.RunUntil(sim::TicksFromSeconds(7.5));
  ASSERT_GT(bench.board.flash().commands().total(), 0u) << "the boot wrote no cell";
  const std::vector<std::uint8_t> first = bench.State();
  const std::string first_row = bench.board.display().Row(4);

  ASSERT_TRUE(emu::RestoreSnapshot(bench.engine, early));
  EXPECT_EQ(bench.board.clock().now(), early.time);
  EXPECT_EQ(bench.engine.core().instructions(), early.instructions);
  EXPECT_EQ(bench.State(), early.state);
  bench.engine.RunUntil(sim::TicksFromSeconds(7.5));
  EXPECT_EQ(bench.State(), first);
  EXPECT_EQ(bench.board.display().Row(4), first_row);
}

// What a snapshot keeps of the event logs: the count, so that marks taken before still work.
TEST(Snapshot, EventLogsGoOnNumberingFromTheirCount) {
  Bench bench;
  bench.engine.RunUntil(sim::TicksFromSeconds(3));
  const std::uint64_t frames = bench.board.display().frames().total();
  ASSERT_GT(frames, 0u);
  Bench restored;
  ASSERT_TRUE(emu::RestoreSnapshot(restored.engine, emu::TakeSnapshot(bench.engine)));
  EXPECT_EQ(restored.board.display().frames().total(), frames);
  EXPECT_TRUE(restored.board.display().frames().empty());
  restored.engine.RunUntil(sim::TicksFromSeconds(3.5));
  bench.engine.RunUntil(sim::TicksFromSeconds(3.5));
  const auto &a = bench.board.display().frames();
  const auto &b = restored.board.display().frames();
  ASSERT_EQ(a.total(), b.total());
  auto it = a.Since(frames);
  for (auto jt = b.Since(frames); jt != b.end(); ++jt, ++it) {
    ASSERT_NE(it, a.end());
    EXPECT_EQ(it->when, jt->when);
    EXPECT_EQ(it->value, jt->value);
  }
}

struct Refusal {
  const char *name;
  std::function<void(std::vector<std::uint8_t> &)> damage;
  const char *reason;  // what the one line says
};

class SnapshotFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SnapshotFileRefusal, IsOneLineAndLoadsNothing) {
  Bench source;
  source.engine.RunUntil(sim::TicksFromSeconds(2));
  std::vector<std::uint8_t> bytes =
      emu::EncodeSnapshotFile(emu::TakeSnapshot(source.engine), source.engine);
  GetParam().damage(bytes);
  const std::string path = TempPath(GetParam().name);
  std::string error;
  ASSERT_TRUE(sim::WriteFileAtomically(path, bytes, error)) << error;

  Bench target;
  target.engine.RunUntil(sim::TicksFromSeconds(0.5));
  const std::vector<std::uint8_t> before = target.State();
  EXPECT_FALSE(emu::LoadSnapshotFile(target.engine, path, error));
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(target.State(), before);
  std::remove(path.c_str());
}

void Flip(std::vector<std::uint8_t> &bytes, std::size_t at) { bytes[at] ^= 0x10; }

INSTANTIATE_TEST_SUITE_P(
    Snapshot, SnapshotFileRefusal,
    ::testing::Values(
        Refusal{"truncated", [](auto &b) { b.resize(b.size() / 2); }, "truncated"},
        Refusal{"cut_in_header", [](auto &b) { b.resize(20); }, "truncated"},
        Refusal{"empty", [](auto &b) { b.clear(); }, "not a Corvane snapshot"},
        Refusal{"png", [](auto &b) { b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}; },
                "not a Corvane snapshot"},
        Refusal{"flipped_in_state", [](auto &b) { Flip(b, b.size() / 2); }, "damaged"},
        Refusal{"flipped_in_time", [](auto &b) { Flip(b, 8 + 4 + 4 + 7 + 32); }, "damaged"},
        Refusal{"flipped_checksum", [](auto &b) { Flip(b, b.size() - 1); }, "damaged"},
        Refusal{"longer", [](auto &b) { b.push_back(0); }, "damaged"},
        Refusal{"version", [](auto &b) { b[8] = 9; }, "format 9; this bench reads format 1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Snapshot, OfTheOtherDisplayBuildIsRefused) {
  Bench epson(sim::DisplayKind::kEpson);
  epson.engine.RunUntil(sim::TicksFromSeconds(1));
  const std::string path = TempPath("epson");
  std::string error;
  ASSERT_TRUE(emu::SaveSnapshotFile(epson.engine, path, error)) << error;
  Bench philips(sim::DisplayKind::kPhilips);
  const std::vector<std::uint8_t> before = philips.State();
  EXPECT_FALSE(emu::LoadSnapshotFile(philips.engine, path, error));
  EXPECT_EQ(error, path + ": a snapshot of the velisca display build; this is the ormidan build");
  EXPECT_EQ(philips.State(), before);
  std::remove(path.c_str());
}

TEST(Snapshot, OfAnotherImageIsRefused) {
  Bench original;
  original.engine.RunUntil(sim::TicksFromSeconds(1));
  const std::string path = TempPath("image");
  std::string error;
  ASSERT_TRUE(emu::SaveSnapshotFile(original.engine, path, error)) << error;
  emu::FirmwareImage rebuilt = Image(sim::DisplayKind::kEpson);
  rebuilt.bin.back() ^= 1;  // one byte of a rebuilt image
  Bench other(sim::DisplayKind::kEpson, rebuilt);
  EXPECT_FALSE(emu::LoadSnapshotFile(other.engine, path, error));
  EXPECT_NE(error.find(": a snapshot of another image (sha256 "), std::string::npos) << error;
  std::remove(path.c_str());
}

// A state whose checksum holds but whose parts do not fit (a bench that wrote it wrongly):
// nothing of it is loaded, though the parts before the bad one read well.
TEST(Snapshot, StateThatDoesNotFitLeavesTheMachineAsItWas) {
  Bench source;
  source.engine.RunUntil(sim::TicksFromSeconds(2));
  emu::Snapshot snapshot = emu::TakeSnapshot(source.engine);
  Bench target;
  target.engine.RunUntil(sim::TicksFromSeconds(0.5));
  const std::vector<std::uint8_t> before = target.State();
  for (std::size_t cut : {snapshot.state.size() - 1, snapshot.state.size() - 40}) {
    emu::Snapshot damaged = snapshot;
    damaged.state.resize(cut);
    EXPECT_FALSE(emu::RestoreSnapshot(target.engine, damaged)) << cut;
    EXPECT_EQ(target.State(), before) << cut;
  }
  emu::Snapshot longer = snapshot;
  longer.state.push_back(0);
  EXPECT_FALSE(emu::RestoreSnapshot(target.engine, longer));
  EXPECT_EQ(target.State(), before);
  EXPECT_TRUE(emu::RestoreSnapshot(target.engine, snapshot));
  EXPECT_EQ(target.State(), snapshot.state);
}

TEST(Snapshot, MonitorSavesAndRestoresFiles) {
  Bench bench;
  emu::gdb::BenchMonitor monitor(bench.board);
  EXPECT_NE(monitor.Run("snapshot save x").find("unknown monitor command"), std::string::npos);
  monitor.set_snapshot_files([&](bool save, const std::string &path, std::string &error) {
    return save ? bench.engine.SaveSnapshotFile(path, error)
                : bench.engine.LoadSnapshotFile(path, error);
  });
  EXPECT_EQ(monitor.Run("snapshot"), "usage: snapshot save FILE | snapshot restore FILE\n");
  EXPECT_EQ(monitor.Run("snapshot keep a b"), monitor.Run("snapshot"));
  bench.engine.RunUntil(sim::TicksFromSeconds(1));
  const std::string path = TempPath("monitor");
  EXPECT_EQ(monitor.Run("snapshot save " + path), "snapshot saved: " + path + "\n");
  const std::vector<std::uint8_t> saved = bench.State();
  monitor.Run("press up 2s");
  bench.engine.RunUntil(sim::TicksFromSeconds(1.5));
  EXPECT_EQ(monitor.Run("snapshot restore " + path),
            "snapshot restored: " + path + ", virtual time 1.000000000 s\n");
  EXPECT_EQ(bench.State(), saved);
  EXPECT_FALSE(monitor.next_event()) << "a press of the time after the snapshot";
  EXPECT_EQ(monitor.Run("snapshot restore " + path + ".missing").rfind(path + ".missing: ", 0), 0u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane::testing
