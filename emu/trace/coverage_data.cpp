/*
 * Keeps the execution counts of a firmware image in arrays indexed by halfword and moves them to
 * and from a text file. A file is written under a side name and renamed once complete; reading
 * adds to the arrays, so repeated entries for one address sum up.
 */
#include "emu/trace/coverage_data.h"

#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace corvane::emu::trace {

namespace {
constexpr const char *kHeader = "corvane coverage 1";
}  // namespace

std::uint64_t ImageHash(const std::vector<std::uint8_t> &bin) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t byte : bin) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// The hashes are not compared here, so the caller must have matched them first.
void CoverageData::Merge(const CoverageData &other) {
  for (std::size_t i = 0; i < hits.size(); ++i) {
    hits[i] += other.hits[i];
    taken[i] += other.taken[i];
    not_taken[i] += other.not_taken[i];
  }
}

bool CoverageData::empty() const {
  for (const std::uint64_t h : hits) {
    if (h != 0) return false;
  }
  return true;
}

// One line an address that ran: "ADDRESS HITS TAKEN NOT_TAKEN", the address in hex.
bool WriteCoverageData(const CoverageData &data, const std::string &path, std::string &error) {
  const std::string aside = path + ".part";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << kHeader << '\n'
        << std::hex << data.image_hash << std::dec << ' ' << data.image_path << '\n';
    for (std::size_t i = 0; i < data.hits.size(); ++i) {
      if (data.hits[i] == 0) continue;
      // Index 128 stands for address 256 and is written as 100; the base returns to decimal before
      // the counts.
      out << std::hex << i * 2 << std::dec << ' ' << data.hits[i] << ' ' << data.taken[i] << ' '
          << data.not_taken[i] << '\n';
    }
    // Pushes buffered bytes out, so that a failed write shows in the stream's state before the
    // rename.
    out.flush();
    if (!out) {
      error = "cannot write " + aside;
      std::remove(aside.c_str());
      return false;
    }
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + aside + " to " + path;
    std::remove(aside.c_str());
    return false;
  }
  return true;
}

bool ReadCoverageData(const std::string &path, CoverageData &data, std::string &error) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    error = path + ": not a coverage file of the bench";
    return false;
  }
  if (!std::getline(in, line)) {
    error = path + ": no image line";
    return false;
  }
  std::istringstream image(line);
  image >> std::hex >> data.image_hash >> std::dec;
  // Drops the one space after the hash, so the rest of the line, spaces included, is the path.
  image.get();
  std::getline(image, data.image_path);
  std::uint32_t address = 0;
  std::uint64_t hits = 0, taken = 0, not_taken = 0;
  while (in >> std::hex >> address >> std::dec >> hits >> taken >> not_taken) {
    if (address >= kCodeAreaSize) {
      error = path + ": an address beyond the code area";
      return false;
    }
    data.hits[address / 2] += hits;
    data.taken[address / 2] += taken;
    data.not_taken[address / 2] += not_taken;
  }
  // Text that is not a number also ends the loop, but before the end of the file is reached.
  if (!in.eof()) {
    error = path + ": a malformed line";
    return false;
  }
  return true;
}

std::string CoverageFileName(const std::string &directory) {
  // The process id keeps processes sharing a directory apart, the counter the engines within one:
  // the first name in process 4711 is engine-4711-0.cov.
  static std::atomic<unsigned> next{0};
  char name[64];
  std::snprintf(name, sizeof name, "/engine-%ld-%u.cov", static_cast<long>(getpid()), next++);
  return directory + name;
}

}  // namespace corvane::emu::trace
