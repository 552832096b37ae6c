// The panel's WebSocket framing over a socket pair: the handshake's key, and each frame a
// client may send, judged by its header before its payload is read.
#include "web/websocket_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace corvane::web {
namespace {

// Checks the hash and the encoding together on known digests, then the accept key built from them.
// A SHA-1 digest is 20 bytes, so its Base64 form has 28 characters and ends in one "=".
TEST(WebSocketHandshake, TheAcceptKeyAndTheKeysForm) {
  EXPECT_EQ(Base64(Sha1("abc")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  EXPECT_EQ(Base64(Sha1("")), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
  // 1000 bytes are fifteen 64-byte blocks and 40 bytes more, so this input takes the hash through
  // several blocks, where the two above need one.
  EXPECT_EQ(Base64(Sha1(std::string(1000, 'a'))), "KR6abGaZSUm1e6XmUDYemPw2sbo=");
  // The RFC's own example.
  EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  // A key is 16 bytes in Base64: 22 characters and "==". The one with "!" has the right length and
  // padding, so only a check of the alphabet refuses it.
  for (const char *key :
       {"", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===",
        "dGhlIHNhbXBsZSBub25j!Q==", "dGhlIHNhbXBsZSBub25jZQ==x"}) {
    EXPECT_FALSE(ValidWebSocketKey(key)) << key;
  }
}

// A client's frame: FIN and RSV bits, opcode, masked or not, a length that may claim more
// than the payload given.
std::string ClientFrame(int first_byte, std::string_view payload, bool masked = true,
                        std::uint64_t declared = UINT64_MAX) {
  // UINT64_MAX stands for "not given", and the header then states the payload's real size.
  const std::uint64_t length = declared == UINT64_MAX ? payload.size() : declared;
  std::string frame(1, static_cast<char>(first_byte));
  const char mask_bit = masked ? '\x80' : '\0';
  // The length takes the shortest of three forms: up to 125 in the second byte itself, up to 65535
  // in two bytes after a 126, beyond that in eight bytes after a 127. The top bit of the second
  // byte is the mask flag.
  if (length < 126) {
    frame += static_cast<char>(mask_bit | static_cast<char>(length));
  } else if (length < 65536) {
    frame += static_cast<char>(mask_bit | 126);
    // High byte first: 1025 is 0x0401 and goes out as 04 01.
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int i = 7; i >= 0; --i) frame += static_cast<char>(length >> (8 * i));
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  if (masked) frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Byte i is XORed with mask byte i mod 4, so 'p' (0x70) at the start becomes 0x61. The
    // receiver gets the payload back by the same step.
    frame += masked ? static_cast<char>(payload[i] ^ mask[i & 3]) : payload[i];
  }
  return frame;
}

// The link serves fds[0] and the test plays the client on fds[1]. All runs on one thread: what the
// client sends waits in the socket until Next reads it, so it must be written before Next is
// called.
class WebSocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    link = std::make_unique<WebSocketLink>(fds[0], WebSocketLink::Options{});
  }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
  }
  void ClientSends(const std::string &bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the server wrote back so far.
  std::string ServerSent() {
    std::string out;
    char buffer[4096];
    for (;;) {
      // Does not wait, so it takes only what is already queued. A reply has to be written by the
      // time Next returns, or it is missed here.
      const ssize_t n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<WebSocketLink> link;
};

TEST_F(WebSocketLinkTest, DataFramesComeThroughUnmaskedAndPingsAreAnswered) {
  ClientSends(ClientFrame(0x89, "are you there"));         // ping
  ClientSends(ClientFrame(0x8A, ""));                      // an unasked pong: ignored
  ClientSends(ClientFrame(0x01, "pace "));                 // a first fragment
  ClientSends(ClientFrame(0x80, "1.5"));                   // its continuation
  ClientSends(ClientFrame(0x81, std::string(1024, 'x')));  // the largest frame taken
  WebSocketLink::Frame frame;
  // The first call has to get past the ping and the pong and return the text fragment behind them.
  ASSERT_EQ(link->Next(frame), WebSocketLink::Event::kFrame);
  EXPECT_EQ(frame.opcode, WebSocketLink::kText);
  EXPECT_FALSE(frame.fin);
  EXPECT_EQ(frame.payload, "pace ");
  ASSERT_EQ(link->Next(frame), WebSocketLink::Event::kFrame);
  EXPECT_EQ(frame.opcode, WebSocketLink::kContinuation);
  EXPECT_TRUE(frame.fin);
  EXPECT_EQ(frame.payload, "1.5");
  ASSERT_EQ(link->Next(frame), WebSocketLink::Event::kFrame);
  EXPECT_EQ(frame.payload.size(), 1024u);
  // The pong repeats the ping's 13 bytes, hence 0x0D. The literal is split because the "a" of
  // "are" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(ServerSent(), std::string("\x8A\x0D") + "are you there");

  // A close is answered with the client's code, and nothing more is read.
  ClientSends(ClientFrame(0x88, std::string("\x03\xE9", 2)));
  EXPECT_EQ(link->Next(frame), WebSocketLink::Event::kClosed);
  // 0x03E9 is 1001, the code the client sent, high byte first.
  EXPECT_EQ(ServerSent(), std::string("\x88\x02\x03\xE9", 4));
  EXPECT_FALSE(link->Send(WebSocketLink::kText, "too late"));
}

TEST_F(WebSocketLinkTest, FramesTheProtocolForbidsFailTheLink) {
  struct Case {
    const char *what;
    std::string frame;
    int code;
  };
  // The first byte is 0x80 for FIN, 0x40 to 0x10 for RSV1 to RSV3, and the opcode: 0xC1 is a final
  // text frame with RSV1 set. Broken rules close with 1002, frames that are too long with 1009.
  const Case cases[] = {
      {"RSV1", ClientFrame(0xC1, "x"), 1002},
      {"RSV3", ClientFrame(0x91, "x"), 1002},
      {"opcode 3", ClientFrame(0x83, "x"), 1002},
      {"opcode 0xB", ClientFrame(0x8B, "x"), 1002},
      {"unmasked", ClientFrame(0x81, "press up", false), 1002},
      {"a ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), 1002},
      {"a fragmented ping", ClientFrame(0x09, "p"), 1002},
      {"a fragmented close", ClientFrame(0x08, "\x03\xE8"), 1002},
      {"1025 bytes", ClientFrame(0x81, std::string(1025, 'x')), 1009},
      // Only the header is sent: the verdict cannot wait for the payload.
      {"a gigabyte declared", ClientFrame(0x81, "", true, 1u << 30), 1009},
      {"2^63 declared", ClientFrame(0x82, "", true, 1ull << 63), 1009},
  };
  for (const Case &c : cases) {
    // Each case needs a link of its own, since a failed one takes no further frames.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    WebSocketLink one(pair[0], WebSocketLink::Options{});
    ASSERT_EQ(write(pair[1], c.frame.data(), c.frame.size()), static_cast<ssize_t>(c.frame.size()));
    WebSocketLink::Frame frame;
    EXPECT_EQ(one.Next(frame), WebSocketLink::Event::kFailed) << c.what;
    EXPECT_EQ(one.close_code(), c.code) << c.what;
    char reply[256];
    const ssize_t n = recv(pair[1], reply, sizeof reply, MSG_DONTWAIT);
    // A close frame with a code has at least four bytes: two of header, two of code.
    ASSERT_GE(n, 4) << c.what;
    EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x88) << c.what;
    EXPECT_EQ((static_cast<unsigned char>(reply[2]) << 8 | static_cast<unsigned char>(reply[3])),
              c.code)
        << c.what;
    close(pair[0]);
    close(pair[1]);
  }
}

TEST_F(WebSocketLinkTest, AClientThatLeavesMidFrameIsClosed) {
  // The header takes 2 + 2 + 4 = 8 bytes for a declared length of 200, so the cut leaves two
  // payload bytes and 198 that never come.
  ClientSends(ClientFrame(0x81, "press up", true, 200).substr(0, 10));
  // Gives the link an end of stream; without it Next would go on waiting for the rest.
  shutdown(fds[1], SHUT_WR);
  WebSocketLink::Frame frame;
  EXPECT_EQ(link->Next(frame), WebSocketLink::Event::kClosed);
}

TEST_F(WebSocketLinkTest, ServerFramesCarryTheirLength) {
  // The sizes lie on both sides of each change in the length's form, with the empty frame besides.
  for (std::size_t size : {0u, 125u, 126u, 65535u, 65536u}) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    WebSocketLink one(pair[0], WebSocketLink::Options{});
    std::string received;
    // The client reads on its own thread because the largest frames may not fit in the socket's
    // buffer, and Send could then block with nobody reading.
    std::thread reader([&] {
      char buffer[65536];
      ssize_t n;
      while ((n = read(pair[1], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    ASSERT_TRUE(one.Send(WebSocketLink::kBinary, std::string(size, 'd')));
    // Ends the reader's loop, so the join returns and `received` is complete before it is looked
    // at.
    shutdown(pair[0], SHUT_WR);
    reader.join();
    // Server frames are unmasked, so there are no four mask bytes to count: a payload of 126
    // arrives as 4 + 126 = 130 bytes.
    const std::size_t head = size < 126 ? 2 : size < 65536 ? 4 : 10;
    ASSERT_EQ(received.size(), head + size) << size;
    EXPECT_EQ(static_cast<unsigned char>(received[0]), 0x82);
    EXPECT_EQ(static_cast<unsigned char>(received[1]), size < 126     ? size
                                                       : size < 65536 ? 126
                                                                      : 127);
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace corvane::web
