// The command line of `./corvane web`.
#ifndef CORVANE_WEB_WEB_OPTIONS_H
#define CORVANE_WEB_WEB_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "sim/parts/display_panel.h"

namespace corvane::web {

struct WebOptions {
  int port = 8133;  // 0: any free port
  std::string listen = "127.0.0.1";
  bool listen_elsewhere = false;  // --listen was given
  sim::DisplayKind display = sim::kShippedDisplay;
  bool fresh = false;
  double speed = 1;
  std::string image;            // the ARM image; empty: the build's own
  std::string static_dir;       // the page's files; empty: the source tree's web/static
  std::optional<int> gdb_port;  // a GDB server on 127.0.0.1 (0: any free port), as `run`'s
  bool gdb_wait = false;        // the core held at reset until GDB attaches
  bool help = false;
};

extern const char kWebUsage[];

// The options, or nullopt with `error` set.
std::optional<WebOptions> ParseWebOptions(const std::vector<std::string> &arguments,
                                          std::string *error);

}  // namespace corvane::web

#endif
