// The web server's log lines on stderr, at most kLinesPerSecond a second whatever the
// clients do: beyond that they are counted, and the count is written as one line when the
// next second's first line comes (or when the server stops). Connections that come and go
// by the thousand then cost a line a second, not a line each.
#ifndef CORVANE_WEB_SERVER_LOG_H
#define CORVANE_WEB_SERVER_LOG_H

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace corvane::web {

class ServerLog {
 public:
  static constexpr int kLinesPerSecond = 20;
  using Clock = std::chrono::steady_clock;

  explicit ServerLog(std::FILE *out = stderr) : out_(out) {}
  ~ServerLog() { Flush(); }
  ServerLog(const ServerLog &) = delete;
  ServerLog &operator=(const ServerLog &) = delete;

  // One line (without the program's prefix or the newline); `now` for the tests.
  void Write(const std::string &line, Clock::time_point now = Clock::now());
  // Writes the count of what was left out, if anything was.
  void Flush();

 private:
  void FlushLocked();

  std::FILE *out_;
  std::mutex mutex_;
  Clock::time_point window_{};
  int written_ = 0;
  long left_out_ = 0;
};

}  // namespace corvane::web

#endif
