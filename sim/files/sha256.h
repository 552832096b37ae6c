// SHA-256 (FIPS 180-4), for naming the firmware image a snapshot belongs to and for checking
// that a snapshot file arrived whole: the digest that `sha256sum` prints for the same bytes.
#ifndef CORVANE_SIM_FILES_SHA256_H
#define CORVANE_SIM_FILES_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::sim {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const void *data, std::size_t size);
// The digest as 64 lower-case hex digits.
std::string HexDigest(const Sha256Digest &digest);

}  // namespace corvane::sim

#endif
