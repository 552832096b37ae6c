// A raw remote-protocol client for the tests, with a receive timeout so that a server that
// hangs fails the test instead of hanging it.
#ifndef CORVANE_TESTS_GDB_RSP_CLIENT_H
#define CORVANE_TESTS_GDB_RSP_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "emu/gdb/rsp_packet.h"

namespace corvane::emu::gdb {

class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~Client() { Close(); }
  bool connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string &bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The next byte: an ack, a nak, or '$' of a packet.
  char NextByte() {
    if (buffer_.empty()) Fill();
    if (buffer_.empty()) return '\0';
    const char c = buffer_[0];
    buffer_.erase(0, 1);
    return c;
  }
  // The payload of the next packet (acks before it skipped), "<timeout>" when none comes.
  std::string NextPacket() {
    for (;;) {
      const std::size_t start = buffer_.find('$');
      const std::size_t hash = start == std::string::npos ? start : buffer_.find('#', start);
      if (hash != std::string::npos && hash + 2 < buffer_.size()) {
        std::string payload = buffer_.substr(start + 1, hash - start - 1);
        buffer_.erase(0, hash + 3);
        return payload;
      }
      if (!Fill()) return "<timeout>";
    }
  }
  // Sends a packet and reads the ack and the reply.
  std::string Ask(const std::string &payload, bool expect_ack = true) {
    Send(FramePacket(payload));
    if (expect_ack) {
      const char ack = NextByte();
      if (ack != '+') return std::string("<ack ") + ack + ">";
    }
    return NextPacket();
  }
  bool ClosedByServer() {
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  bool Fill() {
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

}  // namespace corvane::emu::gdb

#endif
