// Drives the SPI master the way the firmware does: SPI pins and SPICON set up as at power-up,
// then each byte written to SPITX and SPISTA polled until it has left, the clock advancing
// a few cycles per poll.
#ifndef CORVANE_TESTS_SIM_SPI_LINK_H
#define CORVANE_TESTS_SIM_SPI_LINK_H

#include <cstdint>
#include <initializer_list>

#include "sim/board.h"

namespace corvane::sim::testing {

constexpr std::uint32_t kSpista = hw::SPISTA_ADDR, kSpitx = hw::SPITX_ADDR,
                        kSpidiv = hw::SPIDIV_ADDR, kSpicon = hw::SPICON_ADDR,
                        kGp1Con = hw::GP1CON_ADDR;

inline void SetUpSpi(Board &board) {
  board.Write(kGp1Con, 0x22220000, 4);
  board.Write(kSpicon, 0x10CB, 4);
}

inline void SendBytes(Board &board, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    board.Write(kSpitx, b, 4);
    while (board.Read(kSpista, 4) & 1) board.clock().AdvanceCycles(3);
  }
}

// One 16-bit word, most significant byte first.
inline void SendWord(Board &board, std::uint16_t word) {
  SendBytes(board, {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
}

}  // namespace corvane::sim::testing

#endif
