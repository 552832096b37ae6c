// What the server lets in from one tab's socket: whole text messages of a bounded size, at a
// bounded rate. A browser sends a few messages a second (a slider a few dozen); anything
// far beyond that, or any message that is not a short text, comes from something else and
// is refused before it reaches the instrument.
//
// Fragmented messages are put together here, within the same size limit. Control frames
// (close, ping, pong) are answered by the socket's link and pass through as kControl.
#ifndef CORVANE_WEB_INBOUND_GUARD_H
#define CORVANE_WEB_INBOUND_GUARD_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::web {

class InboundGuard {
 public:
  using WallTime = std::chrono::steady_clock::time_point;

  static constexpr std::size_t kMaxMessage = 1024;
  static constexpr int kMessagesPerSecond = 200;
  // A tab that keeps sending this many times the rate within a second is cut off.
  static constexpr int kCutOffFactor = 5;

  enum class Verdict {
    kMessage,   // `message` holds a whole text message to act on
    kPartial,   // a fragment kept until its message is complete
    kControl,   // close, ping or pong
    kDropped,   // over the rate: ignored (log it once per second, see first_drop)
    kBinary,    // a binary message: refused, the connection stays
    kTooBig,    // over kMaxMessage: close the connection (1009)
    kFlood,     // far over the rate: close the connection (1008)
    kProtocol,  // a continuation with nothing to continue, a new message inside one: close
  };

  // One frame as the socket delivered it: the opcode of its first byte, whether FIN is set.
  Verdict Frame(int opcode, bool fin, std::string_view payload, WallTime now, std::string *message);

  // Whether the last kDropped was the first of its second (the one worth a log line).
  bool first_drop() const { return dropped_ == 1; }
  unsigned long long dropped_total() const { return dropped_total_; }

 private:
  Verdict Count(WallTime now);

  std::string assembling_;
  bool in_message_ = false;
  bool binary_ = false;
  WallTime window_start_{};
  int in_window_ = 0;
  int dropped_ = 0;
  unsigned long long dropped_total_ = 0;
};

}  // namespace corvane::web

#endif
