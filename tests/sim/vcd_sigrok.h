// Decodes a value-change dump with sigrok-cli's SPI decoder, as a user would read a trace.
#ifndef CORVANE_TESTS_SIM_VCD_SIGROK_H
#define CORVANE_TESTS_SIM_VCD_SIGROK_H

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

inline bool SigrokAvailable() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }

// The MOSI words of the SPI decoder on the named channels ("spi-1: 1A5" lines), in order.
// `settings` are the decoder's other options, e.g. "wordsize=9:cpol=1:cpha=1".
inline std::vector<unsigned> SigrokSpiWords(const std::string &vcd, const std::string &clk,
                                            const std::string &mosi, const std::string &cs,
                                            const std::string &settings) {
  // compress: idle stretches longer than 10 us (at the 1 ns sample rate) shrink to that, so
  // that the gaps between bursts cost nothing; the decoder only looks at edges.
  const std::string command = "sigrok-cli -I vcd:compress=10000 -i '" + vcd + "' -P spi:clk=" + clk +
                              ":mosi=" + mosi + ":cs=" + cs + ":" + settings +
                              " -A spi=mosi-data 2>&1";
  std::vector<unsigned> words;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return words;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string channel, hex;
    if (!(in >> channel >> hex) || channel.rfind("spi", 0) != 0) continue;
    char *end = nullptr;
    const unsigned long word = std::strtoul(hex.c_str(), &end, 16);
    if (*end == '\0') words.push_back(static_cast<unsigned>(word));
  }
  pclose(pipe);
  return words;
}

}  // namespace corvane::testing

#endif
