// The terminal while the front panel owns it: raw keys without echo, the alternate screen,
// no cursor. Whatever way the process ends (quit, exit, Ctrl-C, a crash signal) the
// terminal gets back its modes, its cursor and the screen it had. SIGINT, SIGTERM and
// SIGHUP are left to the bench's stop request (bench/stop_signals.h), which quits cleanly.
#ifndef CORVANE_BENCH_TERMINAL_SESSION_H
#define CORVANE_BENCH_TERMINAL_SESSION_H

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::bench {

struct TerminalSize {
  int columns;
  int rows;
};

class TerminalSession {
 public:
  // Takes over the terminal on `input_fd` (keys) and `output_fd` (screen).
  TerminalSession(int input_fd, int output_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession &) = delete;
  TerminalSession &operator=(const TerminalSession &) = delete;

  bool ok() const { return ok_; }
  TerminalSize size() const;
  // True once after the terminal was resized.
  bool TakeResized();
  // Bytes typed, waiting up to `timeout` for the first one.
  std::string ReadKeys(std::chrono::milliseconds timeout);
  void Write(std::string_view bytes);

 private:
  int input_fd_;
  int output_fd_;
  bool ok_ = false;
};

// The terminal restored now; safe to call from a signal handler, and more than once.
void RestoreTerminal();

}  // namespace corvane::bench

#endif
