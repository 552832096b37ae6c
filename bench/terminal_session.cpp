#include "bench/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// The sanitizers end a process without running atexit handlers; where they are linked in,
// they call this hook first.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace corvane::bench {

namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What the handlers need, kept where a signal handler may read it.
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_resized = 0;
int g_input_fd = -1;
int g_output_fd = -1;
termios g_saved{};

void WriteAll(int fd, const char *bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void OnFatalSignal(int signal_number) {
  RestoreTerminal();
  // Ends the process the way the signal would have, core dump and exit status included.
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnResize(int) { g_resized = 1; }

// SIGINT, SIGTERM and SIGHUP are not among them: they ask the bench to stop
// (bench/stop_signals.h), which ends the session on the normal path.
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

void RestoreTerminal() {
  if (!g_active) return;
  g_active = 0;
  tcsetattr(g_input_fd, TCSAFLUSH, &g_saved);
  WriteAll(g_output_fd, kLeave, sizeof kLeave - 1);
}

TerminalSession::TerminalSession(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {
  if (g_active || tcgetattr(input_fd, &g_saved) != 0) return;
  g_input_fd = input_fd;
  g_output_fd = output_fd;

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnFatalSignal;
  for (int s : kFatalSignals) sigaction(s, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
  static bool registered = false;
  if (!registered) {
    std::atexit(RestoreTerminal);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(RestoreTerminal);
    registered = true;
  }

  termios raw = g_saved;
  // No echo, no line editing, no signals from Ctrl-C (it arrives as a key and quits
  // cleanly), no flow control, bytes as they come.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  g_active = 1;
  if (tcsetattr(input_fd, TCSAFLUSH, &raw) != 0) {
    g_active = 0;
    return;
  }
  WriteAll(output_fd, kEnter, sizeof kEnter - 1);
  ok_ = true;
}

TerminalSession::~TerminalSession() {
  RestoreTerminal();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int s : kFatalSignals) sigaction(s, &action, nullptr);
  sigaction(SIGWINCH, &action, nullptr);
}

TerminalSize TerminalSession::size() const {
  winsize ws{};
  if (ioctl(output_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return {80, 24};
  }
  return {ws.ws_col, ws.ws_row};
}

bool TerminalSession::TakeResized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

std::string TerminalSession::ReadKeys(std::chrono::milliseconds timeout) {
  pollfd p{input_fd_, POLLIN, 0};
  std::string bytes;
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return bytes;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(input_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (n < static_cast<ssize_t>(sizeof buffer)) break;
  }
  return bytes;
}

void TerminalSession::Write(std::string_view bytes) {
  WriteAll(output_fd_, bytes.data(), bytes.size());
}

}  // namespace corvane::bench
