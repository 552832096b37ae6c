// `--gdb PORT` and `--gdb-wait` of the front panels (`run` and `web`): every engine that an
// EngineChoice makes runs under a GDB server. The port is the one thing the user must read,
// so it goes to stderr the moment the server listens, before a panel takes the terminal,
// and into EngineChoice::gdb for the panel to show. A trap keeps the core for GDB.
//
// Header only: the panels' library does not link the emulator; the programs that include
// this do.
#ifndef CORVANE_PANEL_UNDER_GDB_H
#define CORVANE_PANEL_UNDER_GDB_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "emu/emu_engine.h"
#include "emu/gdb/debugged_engine.h"
#include "panel/engine_choice.h"

namespace corvane::panel {

struct GdbServing {
  int port = 0;         // 0: any free port; the first engine's choice is kept for the next
  bool wait = false;    // the first engine's core waits at reset until GDB attaches
  const char *program;  // names the stderr line: "corvane" or "corvane web"
  // While GDB holds the core: false lets the core go on, so that the panel can be left.
  std::function<bool()> idle = [] { return true; };
};

// `choice.make` must make EmuEngines. A power cycle (the web panel's switch) makes a new engine on
// the same port.
inline void ServeGdb(EngineChoice &choice, GdbServing serving) {
  auto state = std::make_shared<GdbServing>(std::move(serving));
  choice.make = [make = choice.make, state, gdb = choice.gdb](
                    sim::Board &board, std::string *error) -> std::unique_ptr<sim::Engine> {
    std::unique_ptr<sim::Engine> made = make(board, error);
    if (!made) return nullptr;
    auto debugged = std::make_unique<emu::gdb::DebuggedEngine>(
        std::unique_ptr<emu::EmuEngine>(static_cast<emu::EmuEngine *>(made.release())));
    if (!debugged->Listen(static_cast<std::uint16_t>(state->port), *error)) return nullptr;
    debugged->session().set_hold_at_faults(true);
    debugged->session().set_idle(state->idle);
    state->port = debugged->port();
    const bool wait = std::exchange(state->wait, false);
    const std::string address = "127.0.0.1:" + std::to_string(debugged->port());
    if (address != *gdb) {
      *gdb = address;
      std::fprintf(stderr, "%s: GDB server on %s%s\n", state->program, address.c_str(),
                   wait ? "; the core waits at reset for GDB" : "");
    }
    if (wait) debugged->WaitForClient();
    return debugged;
  };
}

}  // namespace corvane::panel

#endif
