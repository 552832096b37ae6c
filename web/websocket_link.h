// The server's end of a WebSocket (RFC 6455) on a connected socket: the handshake's accept
// key, reading frames with every check the RFC asks of a server, and sending frames from
// any thread.
//
// Why not the library's: CivetWeb reads a whole frame into memory before any callback sees
// it, for whatever length the frame's header declares (up to 2 GB a socket), and it lets
// through frames the RFC says must fail the connection. Here each header is checked before
// its payload is read:
//   - RSV1-3 set (no extension was agreed), a reserved opcode, or a frame the client did
//     not mask: the connection fails with 1002;
//   - a control frame (close, ping, pong) that is fragmented or longer than 125 bytes: 1002;
//   - a data frame longer than max_frame: 1009, its payload never read.
// A ping is answered with a pong of the same payload and a close with a close; neither is
// handed on. What is handed on is each data frame as it came (the caller puts fragments
// together and judges the message). A link that hears nothing for a while is pinged, and
// one that stays silent after that is let go.
#ifndef CORVANE_WEB_WEBSOCKET_LINK_H
#define CORVANE_WEB_WEBSOCKET_LINK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::web {

// Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64 of the SHA-1 of the key and the
// RFC's GUID.
std::string WebSocketAccept(std::string_view key);
// Whether a Sec-WebSocket-Key is what the RFC says: base64 of 16 bytes.
bool ValidWebSocketKey(std::string_view key);
// SHA-1 and base64, for the above (and its tests).
std::string Sha1(std::string_view data);
std::string Base64(std::string_view data);

class WebSocketLink {
 public:
  // WebSocket opcodes and close codes.
  static constexpr int kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9,
                       kPong = 0xA;
  static constexpr int kCloseNormal = 1000, kCloseProtocol = 1002, kCloseTooBig = 1009,
                       kClosePolicy = 1008, kCloseGoingAway = 1001;

  struct Options {
    std::size_t max_frame = 1024;
    // Silence after which the link is pinged, and then let go.
    std::chrono::milliseconds ping_after{10000};
    std::chrono::milliseconds give_up_after{30000};
    // How long a frame whose header came may take for the rest, and a send to get out.
    std::chrono::milliseconds frame_timeout{10000};
  };

  // `fd` stays the caller's: the link neither closes nor shuts it down.
  WebSocketLink(int fd, Options options) : fd_(fd), options_(options) {}

  struct Frame {
    int opcode = 0;
    bool fin = true;
    std::string payload;
  };
  enum class Event {
    kFrame,   // a data frame (text, binary or continuation) in `frame`
    kClosed,  // the client closed (answered), left, or went silent; nothing more comes
    kFailed,  // the client broke the protocol: failed with close_code(), see failure()
  };
  // Waits for the next data frame, answering pings and pings the silence on the way.
  Event Next(Frame &frame);
  int close_code() const { return close_code_; }
  const std::string &failure() const { return failure_; }

  // From any thread. False once the link is closed or a send failed.
  bool Send(int opcode, std::string_view payload);
  // A close frame with `code` and `reason` (at most once); Next returns kClosed after it.
  void Close(int code, std::string_view reason);

 private:
  // Reads exactly `size` bytes, waiting up to `timeout` for each; false on a close, an error
  // or the timeout.
  bool ReadExactly(char *data, std::size_t size, std::chrono::milliseconds timeout);
  // Waits for the start of a frame, pinging a silent client; false when it is gone.
  bool AwaitFrame();
  Event Fail(int code, std::string reason);

  int fd_;
  Options options_;
  std::mutex send_mutex_;
  bool closed_ = false;  // under send_mutex_: a close frame went out or a send failed
  int close_code_ = 0;
  std::string failure_;
};

}  // namespace corvane::web

#endif
