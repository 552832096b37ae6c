/*
 * Turns each GDB packet payload into target calls, reply payloads and at most one request to
 * resume. Handle picks the command by its first character and passes the rest to a helper that
 * parses the arguments, calls target_ and returns the reply text; an empty reply means "not
 * supported" in the protocol. Breakpoints and watchpoints are also recorded here, so that Point
 * can match removals to insertions, StopReply can tell hardware from software breakpoints, and
 * ClearAll can take back what the client set. The caller sends the replies in order before it acts
 * on the resume request.
 */
#include "emu/gdb/gdb_commands.h"

#include <cstdio>

#include "emu/gdb/rsp_packet.h"

namespace corvane::emu::gdb {

namespace {

// Error replies: the numbers are errno values, as gdbserver sends them.
constexpr std::string_view kErrorArguments = "E16";  // EINVAL-like: a malformed request
constexpr std::string_view kErrorMemory = "E0e";     // EFAULT: no memory there
constexpr std::string_view kErrorRefused = "E01";    // the target cannot do it

// The registers in the 'g' packet's order: r0-r15, then cpsr (25) and spsr (26).
constexpr unsigned kGRegisters[] = {0, 1,  2,  3,  4,  5,  6,  7,        8,
                                    9, 10, 11, 12, 13, 14, 15, kRegCpsr, kRegSpsr};

// A register without a regnum gets the previous number plus one, so r1 to pc become 1 to 15 from
// r0's 0; cpsr and spsr name theirs because the numbering jumps. GDB expects the 'g' packet in
// increasing register number, so a register added here needs its place in kGRegisters too.
constexpr char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>armv4t</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\" regnum=\"0\"/>\n"
    "    <reg name=\"r1\" bitsize=\"32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\"/>\n"
    "    <reg name=\"r5\" bitsize=\"32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\"/>\n"
    "    <reg name=\"r7\" bitsize=\"32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\"/>\n"
    "    <reg name=\"r11\" bitsize=\"32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
    "  </feature>\n"
    "  <feature name=\"net.corvane.arm.banked\">\n"
    "    <reg name=\"spsr\" bitsize=\"32\" regnum=\"26\" group=\"system\"/>\n"
    "  </feature>\n"
    "</target>\n";

// The rest of `s` from index n on. The size check is needed because substr throws when n is past
// the end, which a short packet would otherwise cause.
std::string_view After(std::string_view s, std::size_t n) {
  return n >= s.size() ? "" : s.substr(n);
}

// "ADDR,LEN" (and what follows `end`, if asked for).
bool AddressAndLength(std::string_view args, char end, std::uint32_t &address,
                      std::uint32_t &length, std::string_view *rest = nullptr) {
  const std::size_t comma = args.find(',');
  if (comma == std::string_view::npos) return false;
  // With `end` 0 the length runs to the end of the text; otherwise the `end` character must follow
  // the comma. "8000,2:e001" with ':' gives address 0x8000, length 2 and rest "e001".
  std::size_t stop = end ? args.find(end, comma) : args.size();
  if (stop == std::string_view::npos) return false;
  const auto a = ParseHexNumber(args.substr(0, comma));
  const auto l = ParseHexNumber(args.substr(comma + 1, stop - comma - 1));
  // The range is checked before the casts, which would otherwise cut a longer number down to its
  // low 32 bits and use a wrong address.
  if (!a || !l || *a > 0xFFFFFFFFu || *l > 0xFFFFFFFFu) return false;
  address = static_cast<std::uint32_t>(*a);
  length = static_cast<std::uint32_t>(*l);
  if (rest) *rest = After(args, stop + 1);
  return true;
}

std::string Hex(const std::string &text) { return HexBytes(text); }

// A limit reached, in the textual form of an error reply (GDB takes it as an error like the
// numbered ones).
std::string TooMany(const char *what, std::size_t limit) {
  return "E.too many " + std::string(what) + ": at most " + std::to_string(limit) + " at once";
}

}  // namespace

std::string_view TargetDescriptionXml() { return kTargetXml; }

std::string GdbCommands::StopReply(const StopEvent &stop) {
  // Kept so that a later '?' can repeat this stop.
  last_stop_ = stop;
  char head[8];
  int signal = 5;                                            // SIGTRAP
  if (stop.kind == StopEvent::Kind::kInterrupt) signal = 2;  // SIGINT
  if (stop.kind == StopEvent::Kind::kFault) signal = stop.signal;
  std::snprintf(head, sizeof head, "T%02x", signal & 0xFF);
  std::string reply = head;
  std::uint32_t pc = 0;
  // 0f is register 15, the pc, in hex. Sending it with the stop saves the client a register read.
  if (target_.ReadRegister(kRegPc, pc)) reply += "0f:" + HexWord(pc) + ";";
  if (stop.kind == StopEvent::Kind::kBreakpoint) {
    const auto it = breakpoints_.find(pc);
    // The stop event does not say which type of breakpoint was hit, so the counts kept by Point
    // decide: hwbreak only if the address has an entry with no software breakpoint left. With both
    // types set at one address, the reply is swbreak.
    reply += it != breakpoints_.end() && it->second.software == 0 ? "hwbreak:;" : "swbreak:;";
  } else if (stop.kind == StopEvent::Kind::kWatchpoint) {
    const char *name = stop.watch == WatchKind::kWrite  ? "watch"
                       : stop.watch == WatchKind::kRead ? "rwatch"
                                                        : "awatch";
    char address[16];
    std::snprintf(address, sizeof address, "%x", static_cast<unsigned>(stop.watch_address));
    reply += std::string(name) + ":" + address + ";";
  }
  if (stop.history_start) reply += "replaylog:begin;";
  return reply;
}

void GdbCommands::ClearAll() {
  // One removal per address is enough whatever the counts, because Point inserts an address in the
  // target only once. Watchpoints are removed entry by entry, as each was inserted separately.
  for (const auto &[address, b] : breakpoints_) target_.RemoveBreakpoint(address);
  breakpoints_.clear();
  for (const Watchpoint &w : watchpoints_) target_.RemoveWatchpoint(w.kind, w.address, w.length);
  watchpoints_.clear();
}

std::string GdbCommands::ReadRegisters() {
  std::string hex;
  for (unsigned n : kGRegisters) {
    std::uint32_t value = 0;
    // The result is ignored on purpose of layout: a register that cannot be read goes out as 0, so
    // the ones after it keep their positions in the packet.
    target_.ReadRegister(n, value);
    hex += HexWord(value);
  }
  return hex;
}

std::string GdbCommands::WriteRegisters(std::string_view hex) {
  // The client may send fewer registers than 'g' gave (never a partial one).
  if (hex.size() % 8 != 0 || hex.size() > 8 * std::size(kGRegisters)) {
    return std::string(kErrorArguments);
  }
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    // Every word is parsed before the first register is written, so a bad digit late in the packet
    // changes nothing.
    const auto v = WordOfHex(hex.substr(i, 8));
    if (!v) return std::string(kErrorArguments);
    values.push_back(*v);
  }
  // All or nothing: a value the target refuses (a CPSR with a mode the core does not have)
  // puts back the registers written before it.
  std::vector<std::uint32_t> old(values.size());
  // All old values are read before any write, since writing the CPSR can change the mode and with
  // it which banked registers a read returns.
  for (std::size_t i = 0; i < values.size(); ++i) target_.ReadRegister(kGRegisters[i], old[i]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The undo loop runs downwards from the register before the refused one. If the SPSR is
    // refused, the old CPSR goes back first, so that r14 and r13 are then restored in the mode
    // they were read in.
    if (!target_.WriteRegister(kGRegisters[i], values[i])) {
      while (i-- > 0) target_.WriteRegister(kGRegisters[i], old[i]);
      return std::string(kErrorRefused);
    }
  }
  return "OK";
}

std::string GdbCommands::ReadOneRegister(std::string_view args) {
  const auto n = ParseHexNumber(args);
  std::uint32_t value = 0;
  // The bound keeps the cast to unsigned from turning a huge number into a valid one. "p19" asks
  // for 0x19 = 25, the CPSR.
  if (!n || *n > 0xFFFF || !target_.ReadRegister(static_cast<unsigned>(*n), value)) {
    return std::string(kErrorRefused);
  }
  return HexWord(value);
}

std::string GdbCommands::WriteOneRegister(std::string_view args) {
  const std::size_t eq = args.find('=');
  if (eq == std::string_view::npos) return std::string(kErrorArguments);
  const auto n = ParseHexNumber(args.substr(0, eq));
  const auto v = WordOfHex(args.substr(eq + 1));
  if (!n || !v || *n > 0xFFFF) return std::string(kErrorArguments);
  return target_.WriteRegister(static_cast<unsigned>(*n), *v) ? "OK" : std::string(kErrorRefused);
}

std::string GdbCommands::ReadMemory(std::string_view args) {
  std::uint32_t address = 0, length = 0;
  if (!AddressAndLength(args, 0, address, length)) return std::string(kErrorArguments);
  if (length == 0) return "";
  // Each byte becomes two hex digits in the reply.
  if (length > kMaxPayload / 2) length = kMaxPayload / 2;
  // Cuts a read that would pass the top of the address space: 0x20 bytes at 0xFFFFFFF0 become 0u -
  // 0xFFFFFFF0 = 0x10. The address cannot be 0 here, so the length stays above 0.
  if (address + static_cast<std::uint64_t>(length) > 0x100000000ull) length = 0u - address;
  const std::vector<std::uint8_t> bytes = target_.ReadMemory(address, length);
  // Only a read with no bytes at all is an error. A shorter reply than asked for is valid and
  // shows the client where readable memory ends.
  if (bytes.empty()) return std::string(kErrorMemory);
  return HexBytes(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::string GdbCommands::WriteMemory(std::string_view args, bool binary) {
  std::uint32_t address = 0, length = 0;
  std::string_view data;
  if (!AddressAndLength(args, ':', address, length, &data)) return std::string(kErrorArguments);
  std::string bytes;
  if (binary) {
    bytes = std::string(data);  // already unescaped with the packet
  } else {
    const auto decoded = BytesOfHex(data);
    if (!decoded) return std::string(kErrorArguments);
    bytes = *decoded;
  }
  // The stated length must match the data after decoding, so a truncated packet is refused before
  // the target is touched.
  if (bytes.size() != length) return std::string(kErrorArguments);
  if (length == 0) return "OK";  // the client's probe for X
  if (address + static_cast<std::uint64_t>(length) > 0x100000000ull) {
    return std::string(kErrorMemory);
  }
  const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
  return target_.WriteMemory(address, v) ? "OK" : std::string(kErrorMemory);
}

// Z/z TYPE,ADDR,KIND: 0 software and 1 hardware breakpoint (KIND 2 Thumb, 4 ARM), 2 write,
// 3 read, 4 access watchpoint (KIND the length).
std::string GdbCommands::Point(std::string_view args, bool insert) {
  if (args.size() < 2 || args[1] != ',') return std::string(kErrorArguments);
  const char type = args[0];
  std::uint32_t address = 0, kind = 0;
  std::string_view rest = After(args, 2);
  // Conditions and commands after ';' are not supported (and not advertised).
  if (const std::size_t semi = rest.find(';'); semi != std::string_view::npos) {
    rest = rest.substr(0, semi);
  }
  if (!AddressAndLength(rest, 0, address, kind)) return std::string(kErrorArguments);
  if (type == '0' || type == '1') {
    // The kind is only checked, not stored, since the target's breakpoints stop in either state.
    // GDB uses 3 for a 32-bit Thumb-2 instruction.
    if (kind != 2 && kind != 3 && kind != 4) return std::string(kErrorArguments);
    // Clears the Thumb bit, so 0x8001 and 0x8000 share one entry, and the key can match the pc
    // that StopReply looks up.
    address &= ~1u;
    const bool software = type == '0';
    auto it = breakpoints_.find(address);
    if (insert) {
      if (it == breakpoints_.end()) {
        // The limit applies to new addresses only; setting a breakpoint again at a known address
        // still works when the table is full.
        if (breakpoints_.size() >= kMaxBreakpoints) return TooMany("breakpoints", kMaxBreakpoints);
        if (!target_.InsertBreakpoint(address)) return std::string(kErrorRefused);
        it = breakpoints_.emplace(address, Breakpoint{}).first;
      }
      // Software and hardware breakpoints are counted apart but share one insertion in the target.
      // After Z0 and Z1 at 0x8000, a z0 leaves hardware at 1 and the target still stops there; the
      // z1 that follows removes it.
      ++(software ? it->second.software : it->second.hardware);
      return "OK";
    }
    if (it == breakpoints_.end()) return std::string(kErrorRefused);
    int &count = software ? it->second.software : it->second.hardware;
    // A removal must match the type that was inserted: z1 cannot take away a breakpoint set with
    // Z0.
    if (count == 0) return std::string(kErrorRefused);
    --count;
    if (it->second.software == 0 && it->second.hardware == 0) {
      target_.RemoveBreakpoint(address);
      breakpoints_.erase(it);
    }
    return "OK";
  }
  if (type == '2' || type == '3' || type == '4') {
    // A range may end exactly at the top of memory: 4 bytes at 0xFFFFFFFC sum to 0x100000000 and
    // pass, 8 bytes there do not.
    if (kind == 0 || address + static_cast<std::uint64_t>(kind) > 0x100000000ull) {
      return std::string(kErrorArguments);
    }
    const WatchKind watch = type == '2'   ? WatchKind::kWrite
                            : type == '3' ? WatchKind::kRead
                                          : WatchKind::kAccess;
    if (insert) {
      if (watchpoints_.size() >= kMaxWatchpoints) return TooMany("watchpoints", kMaxWatchpoints);
      if (!target_.InsertWatchpoint(watch, address, kind)) return std::string(kErrorRefused);
      // Recorded only after the target accepted it. Identical watchpoints are not merged: each
      // takes its own place towards the limit, and a removal drops one of them.
      watchpoints_.push_back({watch, address, kind});
      return "OK";
    }
    for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it) {
      if (it->kind == watch && it->address == address && it->length == kind) {
        target_.RemoveWatchpoint(watch, address, kind);
        watchpoints_.erase(it);
        return "OK";
      }
    }
    return std::string(kErrorRefused);
  }
  return "";  // an unknown type: not supported
}

// Parses c, s, C and S with their optional address. The payload must not be empty, which Handle
// checks first. On a malformed address `error` is set and nullopt returned, so the core stays
// stopped.
std::optional<Resume> GdbCommands::ResumeOf(std::string_view payload, std::string &error) {
  const char command = payload[0];
  std::string_view args = After(payload, 1);
  if (command == 'C' || command == 'S') {
    // CSIG[;ADDR]: the signal is dropped (the core has nowhere to deliver one).
    const std::size_t semi = args.find(';');
    // For "C05;8000" this leaves "8000"; for "C05" nothing is left and the pc stays as it is.
    args = semi == std::string_view::npos ? "" : args.substr(semi + 1);
  }
  if (!args.empty()) {
    const auto address = ParseHexNumber(args);
    if (!address || *address > 0xFFFFFFFFu) {
      error = std::string(kErrorArguments);
      return std::nullopt;
    }
    target_.WriteRegister(kRegPc, static_cast<std::uint32_t>(*address));
  }
  return Resume{command == 'c' || command == 'C' ? Resume::Kind::kContinue : Resume::Kind::kStep};
}

std::string GdbCommands::Query(std::string_view payload, Outcome &outcome) {
  // Matched as a prefix, because GDB appends its own feature list after a colon. PacketSize is in
  // hex, as the protocol wants it.
  if (payload.rfind("qSupported", 0) == 0) {
    char reply[160];
    std::snprintf(reply, sizeof reply,
                  "PacketSize=%zx;qXfer:features:read+;QStartNoAckMode+;swbreak+;hwbreak+;"
                  "vContSupported+;ReverseStep+;ReverseContinue+",
                  kMaxPayload);
    return reply;
  }
  if (payload == "QStartNoAckMode") {
    outcome.no_ack_after_reply = true;
    return "OK";
  }
  if (payload.rfind("qXfer:features:read:", 0) == 0) {
    const std::string_view rest = After(payload, std::string_view("qXfer:features:read:").size());
    const std::size_t colon = rest.find(':');
    std::uint32_t offset = 0, length = 0;
    if (colon == std::string_view::npos ||
        !AddressAndLength(rest.substr(colon + 1), 0, offset, length)) {
      return std::string(kErrorArguments);
    }
    if (rest.substr(0, colon) != "target.xml") return "E00";  // no such annex
    const std::string_view xml = TargetDescriptionXml();
    // An offset at or past the end gets a bare "l", which ends the transfer.
    if (offset >= xml.size()) return "l";
    // Leave room for the escapes the framing may add.
    const std::size_t n = std::min<std::size_t>({length, xml.size() - offset, kMaxPayload / 2});
    // "m" tells GDB to ask again from the next offset, "l" that this was the last piece. The piece
    // may be shorter than asked for, as GDB advances by what it received.
    return (offset + n >= xml.size() ? "l" : "m") + std::string(xml.substr(offset, n));
  }
  if (payload.rfind("qRcmd,", 0) == 0) {
    const auto command = BytesOfHex(After(payload, 6));
    if (!command) return std::string(kErrorArguments);
    const std::string output = monitor_ ? monitor_(*command) : "no monitor commands here\n";
    // Console output in 'O' packets, then the end of the command.
    constexpr std::size_t kChunk = kMaxPayload / 2 - 8;
    // Each character becomes two hex digits after the 'O', so a full chunk makes at most
    // kMaxPayload - 15 characters and fits in one packet. A command that prints nothing sends just
    // the OK.
    for (std::size_t i = 0; i < output.size(); i += kChunk) {
      outcome.replies.push_back("O" + Hex(output.substr(i, kChunk)));
    }
    return "OK";
  }
  // 1 means the server was attached to something already running, so GDB detaches on quit instead
  // of killing it.
  if (payload == "qAttached" || payload.rfind("qAttached:", 0) == 0) return "1";
  // OK here says that the server wants no symbol lookups.
  if (payload.rfind("qSymbol", 0) == 0) return "OK";
  return "";
}

GdbCommands::Outcome GdbCommands::Handle(std::string_view payload) {
  Outcome outcome;
  auto reply = [&](std::string text) { outcome.replies.push_back(std::move(text)); };
  // Answered before the switch, since payload[0] must exist there and in ResumeOf.
  if (payload.empty()) {
    reply("");
    return outcome;
  }
  const std::string_view args = After(payload, 1);
  switch (payload[0]) {
    case '?':
      reply(StopReply(last_stop_));
      break;
    case 'g':
      reply(ReadRegisters());
      break;
    case 'G':
      reply(WriteRegisters(args));
      break;
    case 'p':
      reply(ReadOneRegister(args));
      break;
    case 'P':
      reply(WriteOneRegister(args));
      break;
    case 'm':
      reply(ReadMemory(args));
      break;
    case 'M':
      reply(WriteMemory(args, false));
      break;
    case 'X':
      reply(WriteMemory(args, true));
      break;
    case 'Z':
    case 'z':
      reply(Point(args, payload[0] == 'Z'));
      break;
    case 'c':
    case 'C':
    case 's':
    case 'S': {
      std::string error;
      outcome.resume = ResumeOf(payload, error);
      // An accepted resume gets no reply here: in the protocol the answer to it is the stop reply,
      // sent when the core halts again.
      if (!outcome.resume) reply(error);
      break;
    }
    case 'b':  // backward: bs one instruction, bc to the last breakpoint or watchpoint hit
      if (payload == "bs" || payload == "bc") {
        outcome.resume =
            Resume{payload == "bs" ? Resume::Kind::kReverseStep : Resume::Kind::kReverseContinue};
      } else {
        reply("");
      }
      break;
    case 'H':  // one thread: any thread is it
      reply("OK");
      break;
    case 'T':
      // Asks whether a thread is alive; the only one is.
      reply("OK");
      break;
    case 'k':  // no reply
      outcome.resume = Resume{Resume::Kind::kKill};
      break;
    case 'D':
      // Unlike 'k', a detach is acknowledged, and the OK is queued along with the request that
      // ends the session.
      reply("OK");
      outcome.resume = Resume{Resume::Kind::kDetach};
      break;
    case 'q':
    case 'Q': {
      // Query runs to its end before its result is queued, so the 'O' packets it adds for a
      // monitor command come ahead of the closing OK.
      std::string text = Query(payload, outcome);
      reply(std::move(text));
      break;
    }
    case 'v':
      if (payload == "vCont?") {
        // GDB uses vCont only if c, C, s and S are all listed.
        reply("vCont;c;C;s;S");
      } else if (payload.rfind("vCont;", 0) == 0) {
        // All-stop and one thread: the first action decides.
        const char action = payload.size() > 6 ? payload[6] : '\0';
        // "vCont;s:1;c" has 's' at index 6 and steps; the thread id and the later action are not
        // read. A bare "vCont;" yields '\0' and the argument error.
        if (action == 'c' || action == 'C') {
          outcome.resume = Resume{Resume::Kind::kContinue};
        } else if (action == 's' || action == 'S') {
          outcome.resume = Resume{Resume::Kind::kStep};
        } else {
          reply(std::string(kErrorArguments));
        }
      } else if (payload.rfind("vKill", 0) == 0) {
        reply("OK");
        outcome.resume = Resume{Resume::Kind::kKill};
      } else {
        reply("");  // vMustReplyEmpty and everything not supported
      }
      break;
    default:
      reply("");
      break;
  }
  return outcome;
}

}  // namespace corvane::emu::gdb
