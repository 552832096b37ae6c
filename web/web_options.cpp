/*
 * Turns the command line's words into WebOptions in one pass from left to right. The first bad
 * word ends the pass with a message in *error and no options; when an option is repeated, the last
 * value stands. Numbers go through Decimal, which judges only the form, and each option then
 * applies its own range. What depends on two options together is checked after the loop, so their
 * order does not matter.
 */
#include "web/web_options.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>

#include "sim/user_input.h"

namespace corvane::web {

// The names in braces are placeholders: main passes the text through sim::WithDisplayNames before
// printing it.
const char kWebUsage[] =
    "usage: corvane web [OPTIONS]\n"
    "\n"
    "The instrument in a browser: serves its front panel and prints the address to open.\n"
    "One instrument per server; every tab that opens the address works the same one.\n"
    "\n"
    "  --port N                 the port to serve on (default 8133; 0 picks a free one)\n"
    "  --listen ADDR            serve on this IPv4 address instead of 127.0.0.1; anyone who\n"
    "                           can reach it can work the instrument\n"
    "  --display {displays}  the display build: {display names};\n"
    "                           {shipped} by default\n"
    "  --fresh                  factory Flash/EE cells instead of the saved ones\n"
    "  --speed X                virtual seconds per wall second at start (default 1)\n"
    "  --image PATH             the ARM image for the emulator (.bin)\n"
    "  --static DIR             the page's files (default: web/static of the source tree)\n"
    "  --gdb PORT               a GDB server for the emulated image on 127.0.0.1:PORT\n"
    "                           (0: any free port; printed, and shown on the page)\n"
    "  --gdb-wait               hold the core at the reset vector until GDB attaches\n"
    "\n"
    "State: $XDG_STATE_HOME/corvane (default ~/.local/state/corvane), shared with\n"
    "`corvane run`. Ctrl-C or SIGTERM stops the server and saves the settings.\n";

namespace {

std::optional<double> Decimal(const std::string &text) {
  // The character check comes first because strtod alone would also take leading spaces, "inf",
  // "nan" and hexadecimal such as "0x10". Exponents stay allowed: "1e3" is 1000.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return std::nullopt;
  }
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text left over means a malformed number: "1.5.2" stops at the second point, and "+-" converts
  // nothing. "1e999" overflows to infinity and is refused too.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// The error pointer must not be null; it is written only on failure.
std::optional<WebOptions> ParseWebOptions(const std::vector<std::string> &arguments,
                                          std::string *error) {
  WebOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The reference stays on the option's own word when value() moves i on, so later messages
    // still name the option.
    const std::string &name = arguments[i];
    // Takes the next word whatever it looks like: "--image --fresh" makes "--fresh" the path.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return std::nullopt;
      }
      return arguments[++i];
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--fresh") {
      options.fresh = true;
    } else if (name == "--port") {
      const auto v = value();
      if (!v) return std::nullopt;
      const auto port = Decimal(*v);
      // The range is checked before the cast, as converting a double that does not fit an int is
      // undefined. "8e3" passes as 8000; "80.5" does not.
      if (!port || *port != std::floor(*port) || *port < 0 || *port > 65535) {
        *error = "--port takes a number from 0 to 65535";
        return std::nullopt;
      }
      options.port = static_cast<int>(*port);
    } else if (name == "--listen") {
      const auto v = value();
      if (!v) return std::nullopt;
      in_addr parsed{};
      // Only a dotted IPv4 address passes, so a name such as "localhost" is refused. The parsed
      // form is dropped and the text kept.
      if (inet_pton(AF_INET, v->c_str(), &parsed) != 1) {
        *error = "--listen takes an IPv4 address such as 0.0.0.0 or 192.168.1.20";
        return std::nullopt;
      }
      options.listen = *v;
      options.listen_elsewhere = *v != "127.0.0.1";
    } else if (name == "--display") {
      const auto v = value();
      if (!v) return std::nullopt;
      const std::optional<sim::DisplayKind> display = sim::DisplayNamed(*v);
      if (!display) {
        *error = "unknown display '" + *v + "' (" + sim::DisplayNames() + ")";
        return std::nullopt;
      }
      options.display = *display;
    } else if (name == "--speed") {
      const auto v = value();
      if (!v) return std::nullopt;
      const auto speed = Decimal(*v);
      if (!speed || *speed <= 0 || *speed > 100) {
        *error = "--speed takes a number above 0 and up to 100";
        return std::nullopt;
      }
      options.speed = *speed;
    } else if (name == "--gdb-wait") {
      options.gdb_wait = true;
    } else if (name == "--gdb") {
      const auto v = value();
      if (!v) return std::nullopt;
      const auto port = Decimal(*v);
      // Stricter than --port: the digits-only test also refuses "1e3" and "80.0", which are whole
      // numbers in range.
      if (!port || *port != std::floor(*port) || *port < 0 || *port > 65535 ||
          v->find_first_not_of("0123456789") != std::string::npos) {
        *error = "--gdb takes a TCP port from 0 (any free one) to 65535, not '" + *v + "'";
        return std::nullopt;
      }
      // Port 0 is still a set value, distinct from no --gdb at all, so main starts the GDB server
      // for it.
      options.gdb_port = static_cast<int>(*port);
    } else if (name == "--image" || name == "--static") {
      const auto v = value();
      if (!v) return std::nullopt;
      // An empty path would otherwise read as "not given" and quietly select the default.
      if (v->empty()) {
        *error = name + " needs a path";
        return std::nullopt;
      }
      (name == "--image" ? options.image : options.static_dir) = *v;
    } else {
      *error = "unknown option '" + name + "' (try --help)";
      return std::nullopt;
    }
  }
  if (options.gdb_wait && !options.gdb_port) {
    *error = "--gdb-wait needs --gdb PORT";
    return std::nullopt;
  }
  return options;
}

}  // namespace corvane::web
