/*
 * Looks registers up by name in one fixed table and reads them through the board. RegisterAddress
 * searches the table from RegisterNames, and the address it finds can be passed to PeekRegister.
 */
#include "sim/register_names.h"

#include <cctype>

#include "sim/board.h"

namespace corvane::sim {

const std::vector<RegisterName> &RegisterNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // between calls.
  static const std::vector<RegisterName> kNames = {
      {"IRQSTA", 0xFFFF0000},  {"IRQEN", 0xFFFF0008},   {"FIQSTA", 0xFFFF0100},
      {"FIQEN", 0xFFFF0108},   {"FIQCLR", 0xFFFF010C},  {"T2LD", 0xFFFF0340},
      {"T2VAL", 0xFFFF0344},   {"T2CON", 0xFFFF0348},   {"T2CLRI", 0xFFFF034C},
      {"POWKEY1", 0xFFFF0404}, {"POWCON", 0xFFFF0408},  {"POWKEY2", 0xFFFF040C},
      {"REFCON", 0xFFFF048C},  {"ADCCON", 0xFFFF0500},  {"ADCCP", 0xFFFF0504},
      {"ADCCN", 0xFFFF0508},   {"ADCSTA", 0xFFFF050C},  {"ADCDAT", 0xFFFF0510},
      {"DAC0CON", 0xFFFF0600}, {"DAC0DAT", 0xFFFF0604}, {"SPISTA", 0xFFFF0A00},
      {"SPIRX", 0xFFFF0A04},   {"SPITX", 0xFFFF0A08},   {"SPIDIV", 0xFFFF0A0C},
      {"SPICON", 0xFFFF0A10},  {"GP0CON", 0xFFFFF400},  {"GP1CON", 0xFFFFF404},
      {"GP3CON", 0xFFFFF40C},  {"GP4CON", 0xFFFFF410},  {"GP0DAT", 0xFFFFF420},
      {"GP0SET", 0xFFFFF424},  {"GP0CLR", 0xFFFFF428},  {"GP1DAT", 0xFFFFF430},
      {"GP1SET", 0xFFFFF434},  {"GP1CLR", 0xFFFFF438},  {"GP3DAT", 0xFFFFF450},
      {"GP3SET", 0xFFFFF454},  {"GP3CLR", 0xFFFFF458},  {"GP4DAT", 0xFFFFF460},
      {"FEESTA", 0xFFFFF800},  {"FEEMOD", 0xFFFFF804},  {"FEECON", 0xFFFFF808},
      {"FEEDAT", 0xFFFFF80C},  {"FEEADR", 0xFFFFF810},
  };
  return kNames;
}

std::optional<std::uint32_t> RegisterAddress(std::string_view name) {
  for (const RegisterName &r : RegisterNames()) {
    // Equal lengths keep the index below inside both names and stop "GP0" from matching GP0CON; an
    // empty name matches no entry.
    if (r.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // Only the caller's letter is raised to upper case, so table names must be written in
      // capitals. The cast matters because toupper is undefined for most negative char values.
      same = std::toupper(static_cast<unsigned char>(name[i])) == r.name[i];
    }
    if (same) return r.address;
  }
  return std::nullopt;
}

std::uint32_t PeekRegister(Board &board, std::uint32_t address, bool *ok) {
  return board.Peek(address, 4, ok);
}

}  // namespace corvane::sim
