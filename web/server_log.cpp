/*
 * Passes at most kLinesPerSecond lines in each window of at least a second and counts the rest,
 * with one mutex guarding the window and its counters.
 */
#include "web/server_log.h"

namespace corvane::web {

void ServerLog::Write(const std::string &line, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - window_ >= std::chrono::seconds(1)) {
    FlushLocked();
    window_ = now;
    written_ = 0;
  }
  if (written_ >= kLinesPerSecond) {
    ++left_out_;
    return;
  }
  ++written_;
  std::fprintf(out_, "corvane web: %s\n", line.c_str());
}

void ServerLog::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

// The caller must hold mutex_. Clearing the count means a second flush writes nothing.
void ServerLog::FlushLocked() {
  if (left_out_ == 0) return;
  std::fprintf(out_, "corvane web: %ld more log lines left out in that second\n", left_out_);
  left_out_ = 0;
  std::fflush(out_);
}

}  // namespace corvane::web
