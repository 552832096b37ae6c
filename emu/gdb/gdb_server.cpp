/*
 * Passes GDB remote protocol packets between one TCP client and the command handler. Bytes from
 * the socket go through reader_ into events_, ServeEvents takes them off in order, and replies go
 * out framed through Send. A running core is polled with PollWhileRunning; a halted one waits in
 * ServeStop until a request resumes it or the client is gone. In client_, -1 means nobody is
 * connected: Accept sets up the state of a new client and Drop tears it down. Listen has to
 * succeed before a client can be accepted.
 */
#include "emu/gdb/gdb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane::emu::gdb {

namespace {
// Counted per packet, since Send sets the count back to zero; a fourth NAK of the same packet is
// ignored and the connection stays open.
constexpr int kMaxRetransmissions = 3;
constexpr int kWaitSliceMs = 200;
// The most a poll of the running core reads before the core runs on: a client that sends
// without pause cannot keep the core from running.
constexpr std::size_t kMaxReadWhileRunning = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;
}  // namespace

GdbServer::GdbServer(DebugTarget &target, GdbCommands::Monitor monitor)
    : target_(target), monitor_(std::move(monitor)) {}

// Drop has the command handler clear what it set in the target, so the target has to outlive the
// server.
GdbServer::~GdbServer() {
  Drop();
  if (listener_ >= 0) close(listener_);
}

bool GdbServer::Listen(std::uint16_t port, std::string &error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    error = std::string("cannot open a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from elsewhere
  if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0) {
    // The message is built before close(), which may overwrite errno.
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  // With port 0 the kernel has picked the number, so the bound address is read back to learn it.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

bool GdbServer::Accept(bool blocking) {
  if (listener_ < 0 || client_ >= 0) return client_ >= 0;
  pollfd p{listener_, POLLIN, 0};
  for (;;) {
    // A blocking wait is cut into slices so that idle_ can end it; without a callback it lasts
    // until somebody connects or poll fails.
    const int ready = poll(&p, 1, blocking ? idle_interval_ms_ : 0);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return false;
    if (!blocking) return false;
    if (idle_ && !idle_()) return false;
  }
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = fd;
  // Nothing of the previous client may carry over: acks are on again until this one turns them
  // off, and with last_packet_ empty an early NAK is ignored.
  commands_ = std::make_unique<GdbCommands>(target_, monitor_);
  reader_.Reset();
  events_.clear();
  no_ack_ = false;
  last_packet_.clear();
  return true;
}

void GdbServer::RefuseExtraClients() {
  pollfd p{listener_, POLLIN, 0};
  while (listener_ >= 0 && poll(&p, 1, 0) > 0) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    close(fd);
  }
}

void GdbServer::Drop() {
  if (client_ < 0) return;
  if (commands_) commands_->ClearAll();
  close(client_);
  client_ = -1;
  commands_.reset();
  reader_.Reset();
  events_.clear();
}

bool GdbServer::WaitForClient() { return Accept(true); }

bool GdbServer::SendRaw(const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send() may take fewer bytes than offered, so the loop goes on from `sent`. MSG_NOSIGNAL
    // turns a closed connection into an error return, where SIGPIPE would by default end the
    // process.
    const ssize_t n = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{client_, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;  // a client that reads nothing is gone
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool GdbServer::Send(const std::string &payload) {
  last_packet_ = FramePacket(payload);
  retransmissions_ = 0;
  return SendRaw(last_packet_);
}

// True means the client is still there, not that something came: a timeout or a signal also gives
// true, and the caller looks at events_.
bool GdbServer::Receive(int timeout_ms) {
  pollfd p{client_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[kReadChunk];
  const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  incoming_.clear();
  reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), incoming_);
  for (PacketReader::Event &event : incoming_) events_.push_back(std::move(event));
  incoming_.clear();
  return true;
}

bool GdbServer::ReceiveWhileRunning() {
  char buffer[kReadChunk];
  for (std::size_t total = 0; total < kMaxReadWhileRunning;) {
    const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    total += static_cast<std::size_t>(n);
    incoming_.clear();
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), incoming_);
    // In all-stop mode a running target hears only Ctrl-C; a client that sends anything
    // else before the stop reply has no answer coming, and the rest of this read after the
    // Ctrl-C is what it sent for the stop.
    const auto interrupt = std::find_if(incoming_.begin(), incoming_.end(), [](const auto &e) {
      return e.kind == PacketReader::Kind::kInterrupt;
    });
    if (interrupt != incoming_.end()) {
      // The interrupt goes in first because PollWhileRunning looks at the front of the queue,
      // which is empty while the core runs: ServeStop and Drop clear it.
      for (auto it = interrupt; it != incoming_.end(); ++it) events_.push_back(std::move(*it));
      incoming_.clear();
      return true;
    }
    incoming_.clear();
  }
  return true;
}

bool GdbServer::PollWhileRunning() {
  if (client_ < 0) {
    if (!Accept(false)) return false;
    poll_reason_ = StopEvent::Kind::kAttached;
    return true;
  }
  RefuseExtraClients();
  if (!ReceiveWhileRunning()) {
    Drop();
    return false;
  }
  if (!events_.empty() && events_.front().kind == PacketReader::Kind::kInterrupt) {
    events_.pop_front();
    poll_reason_ = StopEvent::Kind::kInterrupt;
    return true;
  }
  return false;
}

// False means a send failed. The loop ends at the first request that resumes the core, with later
// events left in the queue for ServeStop to discard.
bool GdbServer::ServeEvents(std::optional<Resume> &resume) {
  while (!events_.empty() && !resume) {
    PacketReader::Event event = std::move(events_.front());
    events_.pop_front();
    switch (event.kind) {
      case PacketReader::Kind::kAck:
      case PacketReader::Kind::kInterrupt:  // already stopped
        break;
      case PacketReader::Kind::kNak:
        if (!last_packet_.empty() && retransmissions_ < kMaxRetransmissions) {
          ++retransmissions_;
          if (!SendRaw(last_packet_)) return false;
        }
        break;
      case PacketReader::Kind::kBadPacket:
        if (!no_ack_ && !SendRaw("-")) return false;
        break;
      case PacketReader::Kind::kPacket: {
        if (!no_ack_ && !SendRaw("+")) return false;
        GdbCommands::Outcome outcome = commands_->Handle(event.payload);
        for (const std::string &reply : outcome.replies) {
          if (!Send(reply)) return false;
        }
        // Set after the replies, so the request that turns acks off has itself been acknowledged;
        // later packets get neither + nor -.
        if (outcome.no_ack_after_reply) no_ack_ = true;
        resume = outcome.resume;
        break;
      }
    }
  }
  return true;
}

Resume GdbServer::ServeStop(const StopEvent &stop) {
  if (client_ < 0) return Resume{Resume::Kind::kContinue};
  if (stop.kind == StopEvent::Kind::kAttached) {
    commands_->set_last_stop(stop);
  } else if (!Send(commands_->StopReply(stop))) {
    Drop();
    return Resume{Resume::Kind::kDetach};
  }
  std::optional<Resume> resume;
  for (;;) {
    if (!ServeEvents(resume)) break;
    if (resume) {
      if (resume->kind == Resume::Kind::kDetach || resume->kind == Resume::Kind::kKill) Drop();
      // What the client sent after its resume request has no answer coming before the stop.
      events_.clear();
      return *resume;
    }
    // Waits in slices, so that a second client is turned away while this one thinks.
    RefuseExtraClients();
    if (!Receive(idle_ ? idle_interval_ms_ : kWaitSliceMs)) break;
    if (events_.empty() && idle_ && !idle_()) break;
  }
  // A lost client, a failed send and an idle_ that gave up all end here as a detach, and the run
  // goes on.
  Drop();
  return Resume{Resume::Kind::kDetach};
}

void GdbServer::ReportExit(int status) {
  if (client_ < 0) return;
  char reply[8];
  // The mask keeps the status to two hex digits: 0 and 256 both give W00, and -1 gives Wff.
  std::snprintf(reply, sizeof reply, "W%02x", status & 0xFF);
  Send(reply);
  Drop();
}

}  // namespace corvane::emu::gdb
