// Snapshots of the whole bench: the emulated machine (core, SRAM, engine) and every part of
// the board, at an instruction boundary between runs. Restoring one and running on gives,
// cycle for cycle, what running on from the moment it was taken gives.
//
// In memory a snapshot is the machine's state as EmuEngine::SaveState writes it. On disk it
// is a file of its own format, written aside and renamed into place:
//
//   "CORVSNAP"          8 bytes, the magic
//   version             u32, kSnapshotVersion
//   display build       text ("velisca", "ormidan")
//   image               32 bytes, the SHA-256 of the image's .bin (what sha256sum prints)
//   virtual time        u64, master clock ticks
//   instructions        u64, the core's count
//   state length        u64, then the state
//   checksum            32 bytes, the SHA-256 of everything before it
//
// (numbers little-endian, a text as a u32 length and its bytes). A file that is not one, of
// another version, truncated, damaged, of the other display build or of another image is
// refused with one line naming the file and why, and nothing is loaded.
#ifndef CORVANE_EMU_SNAPSHOT_H
#define CORVANE_EMU_SNAPSHOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emu_engine.h"
#include "sim/clock.h"

namespace corvane::emu {

constexpr std::uint32_t kSnapshotVersion = 1;
// No snapshot of this bench comes near this (about 110 KB; at most about 250 KB with every
// fault log full); a larger file is not one. (A file is read into a buffer of this size.)
constexpr std::size_t kLargestSnapshotBytes = std::size_t{1} << 20;

struct Snapshot {
  sim::Ticks time = 0;
  std::uint64_t instructions = 0;
  std::vector<std::uint8_t> state;
};

Snapshot TakeSnapshot(EmuEngine &engine);
// False, with the machine as it was, when the state is not a whole machine of this build.
bool RestoreSnapshot(EmuEngine &engine, const Snapshot &snapshot);

// The driver module of the display build a board of this kind runs ("velisca").
const char *DisplayBuildName(sim::DisplayKind kind);

// The file's bytes for `snapshot` of `engine`'s image and display build.
std::vector<std::uint8_t> EncodeSnapshotFile(const Snapshot &snapshot, EmuEngine &engine);
// Checks the bytes of a snapshot file against `engine`'s image and build; false with a
// one-line `error` (without the file's name) when they do not belong to it.
bool DecodeSnapshotFile(const std::vector<std::uint8_t> &bytes, EmuEngine &engine,
                        Snapshot &snapshot, std::string &error);

// Takes a snapshot of `engine` and writes it to `path`; false with a one-line `error`.
bool SaveSnapshotFile(EmuEngine &engine, const std::string &path, std::string &error);
// Reads `path` and restores it into `engine`: false, with a one-line `error` naming the
// file and the machine left as it was, when it cannot.
bool LoadSnapshotFile(EmuEngine &engine, const std::string &path, std::string &error);

}  // namespace corvane::emu

#endif
