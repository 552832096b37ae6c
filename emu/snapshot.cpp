/*
 * Turns the state of a whole emulated bench into a checked byte image and back. Taking a snapshot
 * has the engine write its state; encoding wraps that in a header and a closing checksum, and
 * decoding verifies the wrapping before the state goes back to the engine. The EmuEngine members
 * at the end go through the same functions, so bytes kept in memory and bytes on disk pass the
 * same checks.
 */
#include "emu/snapshot.h"

#include <cstring>

#include "sim/files/file_io.h"
#include "sim/files/sha256.h"

namespace corvane::emu {

namespace {

constexpr char kMagic[8] = {'C', 'O', 'R', 'V', 'S', 'N', 'A', 'P'};
constexpr std::size_t kDigestBytes = 32;

std::string Short(const sim::Sha256Digest &digest) { return sim::HexDigest(digest).substr(0, 16); }

}  // namespace

Snapshot TakeSnapshot(EmuEngine &engine) {
  Snapshot snapshot;
  // Time and instruction count are copied beside the state as labels: RestoreSnapshot hands only
  // the state to the engine.
  snapshot.time = engine.board().clock().now();
  snapshot.instructions = engine.core().instructions();
  sim::StateWriter out;
  out.Reserve(128 * 1024);
  engine.SaveState(out);
  snapshot.state = out.Take();
  return snapshot;
}

bool RestoreSnapshot(EmuEngine &engine, const Snapshot &snapshot) {
  sim::StateReader in(snapshot.state);
  return engine.RestoreState(in);
}

const char *DisplayBuildName(sim::DisplayKind kind) { return sim::BuildOf(kind).module; }

std::vector<std::uint8_t> EncodeSnapshotFile(const Snapshot &snapshot, EmuEngine &engine) {
  sim::StateWriter out;
  // The 256 spare bytes cover the wrapping: with a seven-letter build name the header takes 8 + 4
  // + 11 + 32 + 24 = 79 bytes and the checksum 32.
  out.Reserve(snapshot.state.size() + 256);
  out.Bytes(kMagic, sizeof kMagic);
  out.U32(kSnapshotVersion);
  out.Text(DisplayBuildName(engine.board().options().display));
  out.Bytes(engine.image_digest().data(), kDigestBytes);
  out.U64(snapshot.time);
  out.U64(snapshot.instructions);
  out.U64(snapshot.state.size());
  out.Bytes(snapshot.state.data(), snapshot.state.size());
  // Computed before it is appended, so the sum covers everything from the magic to the last state
  // byte, the range DecodeSnapshotFile hashes again.
  const sim::Sha256Digest sum = sim::Sha256(out.bytes().data(), out.bytes().size());
  out.Bytes(sum.data(), sum.size());
  return out.Take();
}

bool DecodeSnapshotFile(const std::vector<std::uint8_t> &bytes, EmuEngine &engine,
                        Snapshot &snapshot, std::string &error) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    error = "not a Corvane snapshot";
    return false;
  }
  sim::StateReader in(bytes.data() + sizeof kMagic, bytes.size() - sizeof kMagic);
  const std::uint32_t version = in.U32();
  // Checked before the other fields are read, because their layout belongs to the version. If the
  // read itself failed, the length check below reports the truncation.
  if (in.ok() && version != kSnapshotVersion) {
    error = "a snapshot of format " + std::to_string(version) + "; this bench reads format " +
            std::to_string(kSnapshotVersion);
    return false;
  }
  const std::string display = in.Text(16);
  sim::Sha256Digest image{};
  in.Bytes(image.data(), image.size());
  const sim::Ticks time = in.U64();
  const std::uint64_t instructions = in.U64();
  const std::uint64_t length = in.U64();
  // The whole file's length follows from the state's: shorter is a cut, longer is not ours.
  const std::size_t header = bytes.size() - in.remaining();
  // The length is capped before it is added, so a huge value cannot wrap the sum. With a 79-byte
  // header and a state of 1000 bytes, a file under 1111 bytes is truncated, and one of 1115 has 4
  // bytes after its end.
  if (!in.ok() || length > kLargestSnapshotBytes || bytes.size() < header + length + kDigestBytes) {
    error = "truncated (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  if (bytes.size() != header + length + kDigestBytes) {
    error = "damaged (" + std::to_string(bytes.size() - header - length - kDigestBytes) +
            " bytes after its end)";
    return false;
  }
  const std::size_t body = header + static_cast<std::size_t>(length);
  // The checksum comes before the build and image comparisons, so a damaged name or digest is
  // reported as damage and not as a foreign snapshot.
  const sim::Sha256Digest sum = sim::Sha256(bytes.data(), body);
  if (std::memcmp(sum.data(), bytes.data() + body, kDigestBytes) != 0) {
    error = "damaged (its checksum does not match its contents)";
    return false;
  }
  const char *build = DisplayBuildName(engine.board().options().display);
  if (display != build) {
    error = "a snapshot of the " + display + " display build; this is the " + build + " build";
    return false;
  }
  if (image != engine.image_digest()) {
    error = "a snapshot of another image (sha256 " + Short(image) + "...); this image is " +
            Short(engine.image_digest()) + "...";
    return false;
  }
  // Filled in only after the checks above have passed, so a refused file leaves the caller's
  // snapshot unchanged.
  snapshot.time = time;
  snapshot.instructions = instructions;
  snapshot.state.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                        bytes.begin() + static_cast<std::ptrdiff_t>(body));
  return true;
}

bool SaveSnapshotFile(EmuEngine &engine, const std::string &path, std::string &error) {
  const std::vector<std::uint8_t> bytes = EncodeSnapshotFile(TakeSnapshot(engine), engine);
  return sim::WriteFileAtomically(path, bytes, error);
}

bool LoadSnapshotFile(EmuEngine &engine, const std::string &path, std::string &error) {
  std::vector<std::uint8_t> bytes;
  const sim::ReadRules rules{kLargestSnapshotBytes + 4096, false};
  if (sim::ReadRegularFile(path, rules, bytes, error) != sim::ReadStatus::kOk) return false;
  Snapshot snapshot;
  std::string why;
  if (!DecodeSnapshotFile(bytes, engine, snapshot, why)) {
    error = path + ": " + why;
    return false;
  }
  if (!RestoreSnapshot(engine, snapshot)) {
    error = path + ": damaged (its state is not a whole bench of this build)";
    return false;
  }
  return true;
}

bool EmuEngine::TakeSnapshot(std::vector<std::uint8_t> &state, std::string & /*error*/) {
  // The full file encoding, not the bare state, lets RestoreSnapshot refuse bytes of another build
  // or image. The emu:: prefix is needed because the plain name would find this member.
  state = EncodeSnapshotFile(emu::TakeSnapshot(*this), *this);
  return true;
}

bool EmuEngine::RestoreSnapshot(const std::vector<std::uint8_t> &state, std::string &error) {
  Snapshot snapshot;
  if (!DecodeSnapshotFile(state, *this, snapshot, error)) return false;
  if (emu::RestoreSnapshot(*this, snapshot)) return true;
  error = "damaged (its state is not a whole bench of this build)";
  return false;
}

bool EmuEngine::SaveSnapshotFile(const std::string &path, std::string &error) {
  return emu::SaveSnapshotFile(*this, path, error);
}

bool EmuEngine::LoadSnapshotFile(const std::string &path, std::string &error) {
  return emu::LoadSnapshotFile(*this, path, error);
}

}  // namespace corvane::emu
