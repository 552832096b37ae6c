/*
 * Answers a WebSocket handshake key and then carries the frames of one connection over a plain
 * socket. WebSocketAccept hashes the client's key with Sha1 and encodes the digest with Base64.
 * After that, Next waits through AwaitFrame, reads and unmasks frames, deals with ping, pong and
 * close itself and hands data frames to its caller. Pings, pongs and closes go out through Send
 * like the caller's own frames, so its mutex and closed_ decide what may still be written.
 */
#include "web/websocket_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace corvane::web {

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMaxControlPayload = 125;

// n must lie between 1 and 31: at 0 the right shift would be by 32 bits, which is undefined.
std::uint32_t RotateLeft(std::uint32_t x, int n) { return x << n | x >> (32 - n); }

// Returns 0 on timeout and a negative value on error. A hang-up or socket error also counts as
// ready, so the recv or send that follows has to discover it.
int WaitFor(int fd, short events, milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

// Pads to whole 64-byte blocks: a 0x80 byte, zeros up to 56 modulo 64, then the bit count in 8
// big-endian bytes. A 24-character key plus the 36-character GUID is 60 bytes, which leaves no
// room for the count, so it becomes 128 bytes, two blocks.
std::string Sha1(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i) {
      for (int b = 0; b < 4; ++b) {
        w[i] = w[i] << 8 | static_cast<unsigned char>(message[block + 4 * i + b]);
      }
    }
    // Rounds 16 to 79 work on words derived from earlier ones, so this must run in ascending
    // order.
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0, k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string digest;
  for (std::uint32_t word : h) {
    for (int i = 3; i >= 0; --i) digest += static_cast<char>(word >> (8 * i));
  }
  return digest;
}

// Each three bytes become four digits, and '=' stands in for the missing ones. A 20-byte digest
// gives seven groups, 28 characters, the last ending in a single '='.
std::string Base64(std::string_view data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) group |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) group |= static_cast<unsigned char>(data[i + 2]);
    out += kBase64Digits[group >> 18 & 63];
    out += kBase64Digits[group >> 12 & 63];
    out += i + 1 < data.size() ? kBase64Digits[group >> 6 & 63] : '=';
    out += i + 2 < data.size() ? kBase64Digits[group & 63] : '=';
  }
  return out;
}

bool ValidWebSocketKey(std::string_view key) {
  // 16 bytes are 22 digits and "==".
  if (key.size() != 24 || key.substr(22) != "==") return false;
  const std::string_view digits(kBase64Digits);
  for (char c : key.substr(0, 22)) {
    if (digits.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string WebSocketAccept(std::string_view key) { return Base64(Sha1(std::string(key) + kGuid)); }

// The timeout restarts with each piece that arrives. A size of zero succeeds without touching the
// socket, which is how an empty payload gets through.
bool WebSocketLink::ReadExactly(char *data, std::size_t size, milliseconds timeout) {
  std::size_t done = 0;
  while (done < size) {
    if (WaitFor(fd_, POLLIN, timeout) <= 0) return false;
    const ssize_t n = recv(fd_, data + done, size - done, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WebSocketLink::AwaitFrame() {
  // Silence first earns a ping; silence after the ping ends the link.
  bool pinged = false;
  // Both limits count from here, not from the ping, so give_up_after must exceed ping_after for a
  // pong to have time to arrive. Whatever arrives ends the wait, and the next call starts afresh.
  const auto start = SteadyClock::now();
  for (;;) {
    const auto waited = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    const milliseconds until = pinged ? options_.give_up_after : options_.ping_after;
    if (waited >= until) {
      if (pinged || !Send(kPing, "")) return false;
      pinged = true;
      continue;
    }
    // The difference is positive here; poll would take a negative timeout as waiting forever.
    const int ready = WaitFor(fd_, POLLIN, until - waited);
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
}

WebSocketLink::Event WebSocketLink::Fail(int code, std::string reason) {
  failure_ = std::move(reason);
  close_code_ = code;
  Close(code, failure_);
  return Event::kFailed;
}

// The frame is scratch space until kFrame is returned, since control frames pass through it too.
// Fragments are handed over one by one with their fin flag, not joined.
WebSocketLink::Event WebSocketLink::Next(Frame &frame) {
  for (;;) {
    unsigned char head[2];
    if (!AwaitFrame() || !ReadExactly(reinterpret_cast<char *>(head), 2, options_.frame_timeout)) {
      return Event::kClosed;
    }
    const bool fin = (head[0] & 0x80) != 0;
    const int opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    std::uint64_t length = head[1] & 0x7F;
    if ((head[0] & 0x70) != 0) return Fail(kCloseProtocol, "reserved bits set");
    if ((opcode > kBinary && opcode < kClose) || opcode > kPong) {
      return Fail(kCloseProtocol, "a reserved opcode");
    }
    if (!masked) return Fail(kCloseProtocol, "an unmasked frame");
    const bool control = opcode >= kClose;
    // Control frames may arrive between the fragments of a message, so they must be whole and
    // short themselves.
    if (control && (!fin || length > kMaxControlPayload)) {
      return Fail(kCloseProtocol, "a fragmented or oversized control frame");
    }
    if (length >= 126) {
      unsigned char extended[8];
      // 126 announces a 2-byte length and 127 an 8-byte one, high byte first: bytes 1 and 44 give
      // 300.
      const std::size_t size = length == 126 ? 2 : 8;
      if (!ReadExactly(reinterpret_cast<char *>(extended), size, options_.frame_timeout)) {
        return Event::kClosed;
      }
      length = 0;
      for (std::size_t i = 0; i < size; ++i) length = length << 8 | extended[i];
    }
    // Judged on the header alone: the payload of a frame too big is never read.
    if (length > options_.max_frame) {
      return Fail(kCloseTooBig, "a frame of " + std::to_string(length) + " bytes");
    }
    unsigned char mask[4];
    // The size check above bounds this allocation, so it must stay ahead of it.
    frame.payload.assign(static_cast<std::size_t>(length), '\0');
    if (!ReadExactly(reinterpret_cast<char *>(mask), 4, options_.frame_timeout) ||
        !ReadExactly(frame.payload.data(), frame.payload.size(), options_.frame_timeout)) {
      return Event::kClosed;
    }
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i & 3];
    frame.opcode = opcode;
    frame.fin = fin;
    switch (opcode) {
      case kPing:
        if (!Send(kPong, frame.payload)) return Event::kClosed;
        continue;
      case kPong:
        continue;
      case kClose: {
        // Answered with the client's own code, as the RFC asks.
        const int code = frame.payload.size() >= 2
                             ? (static_cast<unsigned char>(frame.payload[0]) << 8 |
                                static_cast<unsigned char>(frame.payload[1]))
                             : kCloseNormal;
        close_code_ = code;
        Close(code, "");
        return Event::kClosed;
      }
      default:
        return Event::kFrame;
    }
  }
}

bool WebSocketLink::Send(int opcode, std::string_view payload) {
  // Server frames go out unmasked, so the second byte is the bare length. 300 bytes are announced
  // as 126, 1, 44.
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else if (payload.size() < 65536) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int i = 7; i >= 0; --i)
      frame += static_cast<char>(std::uint64_t{payload.size()} >> (8 * i));
  }
  frame += payload;
  // Held for the whole frame, so that frames from different threads cannot mix on the wire.
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (closed_) return false;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n =
        send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // A tab that reads nothing for this long is gone.
      if (WaitFor(fd_, POLLOUT, options_.frame_timeout) <= 0) {
        // Part of the frame may already be out, and anything sent after it would be read as its
        // remainder, so the link takes no more frames.
        closed_ = true;
        return false;
      }
      continue;
    }
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  // Nothing may follow a close frame, so later calls, a second Close included, send nothing.
  if (opcode == kClose) closed_ = true;
  return true;
}

void WebSocketLink::Close(int code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // The code takes two of the 125 bytes, so the reason is cut to 123.
  payload += reason.substr(0, kMaxControlPayload - 2);
  Send(kClose, payload);
}

}  // namespace corvane::web
