/*
 * Sorts socket frames into verdicts, joining text fragments in assembling_ until the final one
 * arrives and then asking Count whether the rate still lets the message through.
 */
#include "web/inbound_guard.h"

namespace corvane::web {

namespace {

constexpr int kContinuation = 0x0;
constexpr int kText = 0x1;
constexpr int kBinary = 0x2;

}  // namespace

InboundGuard::Verdict InboundGuard::Count(WallTime now) {
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    in_window_ = 0;
    dropped_ = 0;
  }
  if (++in_window_ <= kMessagesPerSecond) return Verdict::kMessage;
  ++dropped_total_;
  // With 200 a second and a factor of 5, messages 1 to 200 of a window pass, 201 to 999 are
  // dropped, and the 1000th, being the 800th drop, is a flood.
  if (++dropped_ >= kMessagesPerSecond * (kCutOffFactor - 1)) return Verdict::kFlood;
  return Verdict::kDropped;
}

InboundGuard::Verdict InboundGuard::Frame(int opcode, bool fin, std::string_view payload,
                                          WallTime now, std::string *message) {
  opcode &= 0x0F;
  if (opcode >= 0x8) return Verdict::kControl;
  if (opcode != kContinuation && opcode != kText && opcode != kBinary) return Verdict::kProtocol;
  if (opcode == kContinuation ? !in_message_ : in_message_) return Verdict::kProtocol;
  if (opcode != kContinuation) {
    in_message_ = true;
    binary_ = opcode == kBinary;
    assembling_.clear();
  }
  if (assembling_.size() + payload.size() > kMaxMessage) {
    in_message_ = false;
    assembling_.clear();
    return Verdict::kTooBig;
  }
  assembling_.append(payload);
  if (!fin) return Verdict::kPartial;
  in_message_ = false;
  // Counting waits for the final fragment, so a message in ten pieces costs one. Binary messages
  // are counted too, before they are refused.
  const Verdict counted = Count(now);
  if (counted != Verdict::kMessage) {
    assembling_.clear();
    return counted;
  }
  if (binary_) {
    assembling_.clear();
    return Verdict::kBinary;
  }
  message->swap(assembling_);
  assembling_.clear();
  return Verdict::kMessage;
}

}  // namespace corvane::web
