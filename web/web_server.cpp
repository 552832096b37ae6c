#include "web/web_server.h"

#include <arpa/inet.h>
#include <civetweb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <thread>
#include <vector>

#include "web/inbound_guard.h"
#include "web/panel_protocol.h"
#include "web/server_log.h"
#include "web/signal_recorder.h"

namespace corvane::web {

namespace {

using WallClock = std::chrono::steady_clock;

// How long an HTTP request waits for the instrument's answer.
constexpr auto kRequestWait = std::chrono::seconds(5);
constexpr double kMaxTraceSeconds = SignalRecorder::kKeptSeconds;
// Log lines a tab may cause per second; beyond that they are counted and summed up.
constexpr int kLogLinesPerSecond = 5;
// The worker threads: 16 tabs and 2 trace downloads leave 110 for requests, so that a
// hundred connections that never finish their request hold up no one for long.
constexpr char kWorkerThreads[] = "128";
constexpr char kRequestTimeoutMs[] = "3000";
constexpr char kTooManyTraces[] =
    "Two traces are being written already; ask again when one of them is done.\n";

// WebSocket close codes (RFC 6455).
constexpr int kClosePolicy = 1008;
constexpr int kCloseTooBig = 1009;
constexpr int kCloseProtocol = 1002;

std::string Header(const mg_connection *conn, const char *name) {
  const char *value = mg_get_header(conn, name);
  return value != nullptr ? value : "";
}

std::string Peer(const mg_connection *conn) {
  const mg_request_info *info = mg_get_request_info(conn);
  return std::string(info->remote_addr) + ":" + std::to_string(info->remote_port);
}

void CloseSocket(mg_connection *conn, int code, const char *reason) {
  std::string payload;
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload += reason;
  mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload.data(), payload.size());
}

// A whole error response, written out here: the library's own error page does not come out
// for a request that asked to become a WebSocket.
int Refuse(mg_connection *conn, int status, const char *reason, const char *body) {
  mg_printf(conn,
            "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n"
            "Connection: close\r\n\r\n%s",
            status, reason, std::strlen(body), body);
  return status;
}

// Sends what is written to it as chunks of an HTTP response; after a failed send it drops
// the rest, so a tab that goes away mid-download costs no more than the writing.
class ChunkedBody : public std::streambuf {
 public:
  explicit ChunkedBody(mg_connection *conn) : conn_(conn), buffer_(std::size_t{64} << 10) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  bool Finish() {
    sync();
    if (ok_ && mg_send_chunk(conn_, "", 0) < 0) ok_ = false;
    return ok_;
  }

 protected:
  int_type overflow(int_type c) override {
    Send();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Send();
    return 0;
  }

 private:
  void Send() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    if (n > 0 && ok_ && mg_send_chunk(conn_, pbase(), static_cast<unsigned>(n)) < 0) ok_ = false;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  mg_connection *conn_;
  std::vector<char> buffer_;
  bool ok_ = true;
};

}  // namespace

struct WebServer::Tab {
  int id = 0;
  mg_connection *conn = nullptr;
  std::string peer;
  ServerLog *log = nullptr;
  InboundGuard guard;
  std::atomic<bool> closing{false};
  std::thread sender;
  WallClock::time_point log_window{};
  int logged = 0;
  int suppressed = 0;

  // A line for the server's log, at most a few a second per tab.
  void Log(const std::string &line) {
    const auto now = WallClock::now();
    if (now - log_window >= std::chrono::seconds(1)) {
      SumUp();
      log_window = now;
      logged = 0;
      suppressed = 0;
    }
    if (logged++ < kLogLinesPerSecond) {
      log->Write("tab " + std::to_string(id) + " (" + peer + "): " + line);
    } else {
      ++suppressed;
    }
  }
  // The lines left out since the last one written.
  void SumUp() {
    if (suppressed > 0) {
      log->Write("tab " + std::to_string(id) + " (" + peer + "): " + std::to_string(suppressed) +
                 " more refused in that second");
    }
    suppressed = 0;
  }
};

bool IsLoopbackHost(const std::string &host) {
  std::string name = host;
  if (!name.empty() && name[0] == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = name.substr(close + 1);
    name.resize(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1 ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
      return false;
    }
    return name == "[::1]";
  }
  const std::size_t colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string port = name.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
    name.resize(colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

bool OriginMatchesHost(const std::string &origin, const std::string &host) {
  if (origin.empty()) return true;
  return !host.empty() && origin == "http://" + host;
}

bool SameOriginRequest(const std::string &fetch_site, const std::string &origin,
                       const std::string &host) {
  // "none": the user asked for it (typed, a bookmark); "same-site" is another port or
  // another name of this machine, which is another origin.
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  return OriginMatchesHost(origin, host);
}

WebServer::WebServer(Instrument &instrument, PanelFeed &feed, WebServerOptions options)
    : instrument_(instrument), feed_(feed), options_(std::move(options)) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string *error) {
  in_addr parsed{};
  if (inet_pton(AF_INET, options_.address.c_str(), &parsed) != 1) {
    *error = "not an IPv4 address: " + options_.address;
    return false;
  }
  if (options_.port < 0 || options_.port > 65535) {
    *error = "not a port: " + std::to_string(options_.port);
    return false;
  }
  const std::string ports = options_.address + ":" + std::to_string(options_.port);
  const char *settings[] = {
      "listening_ports", ports.c_str(), "document_root", options_.static_dir.c_str(),
      // A thread per connection: the tabs' sockets, the trace downloads and the page's
      // requests, with room to spare for connections that open and then say nothing (each
      // holds its thread until the request timeout): see kWorkerThreads.
      "num_threads", kWorkerThreads, "connection_queue", "64", "enable_directory_listing", "no",
      "cgi_pattern", "", "ssi_pattern", "", "access_control_allow_origin", "",
      "access_control_allow_methods", "", "access_control_allow_headers", "",
      // A browser sends a request's headers at once; a client that trickles them in is let
      // go after this, and so is one that stops reading a download for that long.
      "request_timeout_ms", kRequestTimeoutMs, "websocket_timeout_ms", "30000",
      "enable_websocket_ping_pong", "yes", "static_file_max_age", "0", "additional_header",
      "X-Content-Type-Options: nosniff", nullptr};
  mg_callbacks callbacks{};
  callbacks.begin_request = &WebServer::BeginRequest;
  callbacks.log_message = &WebServer::LogMessage;
  mg_init_library(0);
  context_ = mg_start(&callbacks, this, settings);
  if (context_ == nullptr) {
    *error = "cannot serve on " + ports + " (is the port in use?)";
    mg_exit_library();
    return false;
  }
  mg_server_port listening[4]{};
  const int n = mg_get_server_ports(context_, 4, listening);
  port_ = n > 0 ? listening[0].port : options_.port;
  mg_set_request_handler(context_, "/display.png$", &WebServer::ServePng, this);
  mg_set_request_handler(context_, "/trace.vcd$", &WebServer::ServeTrace, this);
  mg_set_websocket_handler(context_, "/panel$", &WebServer::SocketConnect, &WebServer::SocketReady,
                           &WebServer::SocketData, &WebServer::SocketClose, this);
  return true;
}

std::string WebServer::url() const {
  // Every address includes this machine's loopback one, which a browser here can open.
  const std::string host = options_.address == "0.0.0.0" ? "127.0.0.1" : options_.address;
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

void WebServer::Stop() {
  if (context_ == nullptr) return;
  feed_.Close();
  mg_stop(context_);
  context_ = nullptr;
  mg_exit_library();
  log_.Flush();
}

int WebServer::BeginRequest(mg_connection *conn) {
  auto *self = static_cast<WebServer *>(mg_get_user_data(mg_get_context(conn)));
  const mg_request_info *info = mg_get_request_info(conn);
  const std::string method = info->request_method != nullptr ? info->request_method : "";
  if (self->Loopback() && !IsLoopbackHost(Header(conn, "Host"))) {
    self->log_.Write(Peer(conn) + ": refused a request for host '" +
                     Printable(Header(conn, "Host")) + "'");
    return Refuse(conn, 403, "Forbidden", "This panel answers on its loopback address only.\n");
  }
  if (method != "GET" && method != "HEAD") {
    return Refuse(conn, 405, "Method Not Allowed", "Only GET and HEAD are served here.\n");
  }
  const std::string uri = info->local_uri != nullptr ? info->local_uri : "";
  const bool dynamic = uri == "/panel" || uri == "/display.png" || uri == "/trace.vcd";
  if (dynamic && !SameOriginRequest(Header(conn, "Sec-Fetch-Site"), Header(conn, "Origin"),
                                    Header(conn, "Host"))) {
    self->log_.Write(Peer(conn) + ": refused a cross-site request for " + uri + " (origin '" +
                     Printable(Header(conn, "Origin")) + "', site '" +
                     Printable(Header(conn, "Sec-Fetch-Site")) + "')");
    return Refuse(conn, 403, "Forbidden", "Only the panel's own page may ask for this.\n");
  }
  return 0;
}

int WebServer::LogMessage(const mg_connection *conn, const char *message) {
  if (conn == nullptr) return 0;  // the library writes it itself
  auto *self = static_cast<WebServer *>(mg_get_user_data(mg_get_context(conn)));
  if (self != nullptr) self->log_.Write(Printable(message != nullptr ? message : "", 200));
  return 1;
}

int WebServer::ServePng(mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  auto future = self.instrument_.RequestPng();
  if (future.wait_for(kRequestWait) != std::future_status::ready) {
    return Refuse(conn, 503, "Service Unavailable", "The instrument did not answer.\n");
  }
  const std::vector<unsigned char> png = future.get();
  if (png.empty()) return Refuse(conn, 503, "Service Unavailable", "No picture of the display.\n");
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %zu\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
            png.size());
  if (std::strcmp(mg_get_request_info(conn)->request_method, "HEAD") != 0) {
    mg_write(conn, png.data(), png.size());
  }
  return 200;
}

int WebServer::ServeTrace(mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  const mg_request_info *info = mg_get_request_info(conn);
  const char *query = info->query_string != nullptr ? info->query_string : "";
  // A query parameter: nullopt when absent, an empty string when too long.
  const auto parameter = [&](const char *name) -> std::optional<std::string> {
    char value[64] = {};
    const int n = mg_get_var(query, std::strlen(query), name, value, sizeof value);
    if (n == -1) return std::nullopt;
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
  };
  double seconds = 1;
  if (const auto text = parameter("seconds")) {
    char *end = nullptr;
    seconds = std::strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTraceSeconds) {
      return Refuse(conn, 400, "Bad Request", "seconds takes a number above 0 and up to 10\n");
    }
  }
  sim::VcdTrace::SignalSet signals = sim::VcdTrace::kDefaultSignals;
  if (const auto text = parameter("signals")) {
    std::string error;
    const auto parsed = sim::VcdTrace::ParseSignals(*text, &error);
    if (!parsed) return Refuse(conn, 400, "Bad Request", (Printable(error) + "\n").c_str());
    signals = *parsed;
  }
  // Each job holds a window (up to 64 MB of chunks, shared with the recorder while it keeps
  // them) and a thread for as long as the download lasts.
  struct JobPlace {
    std::atomic<int> &jobs;
    bool taken;
    explicit JobPlace(std::atomic<int> &j) : jobs(j), taken(++jobs <= kMaxTraceJobs) {}
    ~JobPlace() { --jobs; }
  } place(self.trace_jobs_);
  if (!place.taken) {
    mg_printf(conn,
              "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
              "Retry-After: 2\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
              std::strlen(kTooManyTraces), kTooManyTraces);
    return 503;
  }
  auto future = self.instrument_.RequestTrace(seconds);
  if (future.wait_for(kRequestWait) != std::future_status::ready) {
    return Refuse(conn, 503, "Service Unavailable", "The instrument did not answer.\n");
  }
  const std::optional<SignalRecorder::Window> window = future.get();
  if (!window) {
    return Refuse(conn, 409, "Conflict", "The unit is switched off: there is no trace.\n");
  }
  char name[64];
  std::snprintf(name, sizeof name, "corvane-last-%gs.vcd", seconds);
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=us-ascii\r\n"
            "Content-Disposition: attachment; filename=\"%s\"\r\n"
            "Cache-Control: no-store\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
            name);
  if (std::strcmp(info->request_method, "HEAD") == 0) return 200;
  ChunkedBody body(conn);
  std::ostream out(&body);
  SignalRecorder::WriteVcd(*window, out, signals);
  out.flush();
  if (!body.Finish()) {
    self.log_.Write(Peer(conn) + ": the trace download broke off");
  }
  return 200;
}

int WebServer::SocketConnect(const mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  // The origin was looked at with the request (BeginRequest).
  // The place is taken here, before the handshake's answer goes out, so that a client
  // opening sockets one after the other cannot get past the limit. (A place left by a
  // handshake that failed after this belongs to the connection object, which the library
  // reuses, and is freed here then.)
  std::lock_guard<std::mutex> lock(self.tabs_mutex_);
  self.tabs_.erase(conn);
  if (self.tabs_.size() >= static_cast<std::size_t>(kMaxTabs)) {
    self.log_.Write(Peer(conn) + ": refused a panel socket: " + std::to_string(kMaxTabs) +
                    " tabs already watch");
    return 1;
  }
  self.tabs_[conn] = nullptr;
  return 0;
}

void WebServer::SocketReady(mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  auto tab = std::make_shared<Tab>();
  tab->id = self.next_tab_++;
  tab->conn = conn;
  tab->peer = Peer(conn);
  tab->log = &self.log_;
  {
    std::lock_guard<std::mutex> lock(self.tabs_mutex_);
    self.tabs_[conn] = tab;
  }
  mg_set_user_connection_data(conn, tab.get());
  self.instrument_.TabOpened(tab->id);
  self.log_.Write("tab " + std::to_string(tab->id) + " (" + tab->peer + ") watches");
  tab->sender = std::thread([&self, tab] { self.SendLoop(*tab); });
}

// Sends the latest display and status whenever they change; a tab that cannot keep up
// skips what it missed.
void WebServer::SendLoop(Tab &tab) {
  std::uint64_t display_seen = 0, status_seen = 0;
  while (feed_.Wait(display_seen, status_seen, std::chrono::milliseconds(1000), tab.closing) &&
         !tab.closing.load()) {
    const PanelFeed::Item display = feed_.display();
    if (display.sequence > display_seen) {
      display_seen = display.sequence;
      if (mg_websocket_write(tab.conn, MG_WEBSOCKET_OPCODE_BINARY, display.bytes->data(),
                             display.bytes->size()) <= 0) {
        break;
      }
    }
    const PanelFeed::Item status = feed_.status();
    if (status.sequence > status_seen) {
      status_seen = status.sequence;
      if (mg_websocket_write(tab.conn, MG_WEBSOCKET_OPCODE_TEXT, status.bytes->data(),
                             status.bytes->size()) <= 0) {
        break;
      }
    }
  }
}

int WebServer::SocketData(mg_connection *conn, int bits, char *data, std::size_t size,
                          void *self_data) {
  auto &self = *static_cast<WebServer *>(self_data);
  auto *tab = static_cast<Tab *>(mg_get_user_connection_data(conn));
  if (tab == nullptr) return 0;
  const int opcode = bits & 0x0F;
  if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
  std::string message;
  const bool fin = (bits & 0x80) != 0;
  switch (tab->guard.Frame(opcode, fin, std::string_view(data, size), WallClock::now(), &message)) {
    case InboundGuard::Verdict::kControl:
    case InboundGuard::Verdict::kPartial:
      return 1;
    case InboundGuard::Verdict::kDropped:
      if (tab->guard.first_drop()) tab->Log("too many messages: dropping them for a second");
      return 1;
    case InboundGuard::Verdict::kBinary: {
      tab->Log("refused a binary message");
      const std::string reply = "{\"type\":\"error\",\"message\":\"binary messages are refused\"}";
      mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, reply.data(), reply.size());
      return 1;
    }
    case InboundGuard::Verdict::kTooBig:
      tab->Log("a message over " + std::to_string(InboundGuard::kMaxMessage) +
               " bytes: closing the socket");
      CloseSocket(conn, kCloseTooBig, "message too big");
      return 0;
    case InboundGuard::Verdict::kFlood:
      tab->Log("a flood of messages: closing the socket");
      CloseSocket(conn, kClosePolicy, "too many messages");
      return 0;
    case InboundGuard::Verdict::kProtocol:
      tab->Log("a broken sequence of frames: closing the socket");
      CloseSocket(conn, kCloseProtocol, "bad framing");
      return 0;
    case InboundGuard::Verdict::kMessage:
      break;
  }
  std::string error;
  const auto command = ParsePanelCommand(message, &error);
  if (!command) {
    tab->Log("refused '" + Printable(message) + "': " + error);
    const std::string reply =
        "{\"type\":\"error\",\"message\":" + JsonString(error + ": " + Printable(message, 40)) +
        "}";
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, reply.data(), reply.size());
    return 1;
  }
  self.instrument_.Post(tab->id, *command);
  return 1;
}

void WebServer::SocketClose(const mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  std::shared_ptr<Tab> tab;
  {
    std::lock_guard<std::mutex> lock(self.tabs_mutex_);
    const auto found = self.tabs_.find(conn);
    if (found == self.tabs_.end()) return;
    tab = found->second;
    self.tabs_.erase(found);
  }
  if (!tab) return;
  tab->closing = true;
  self.feed_.Nudge();
  if (tab->sender.joinable()) tab->sender.join();
  self.instrument_.TabClosed(tab->id);
  tab->SumUp();
  self.log_.Write("tab " + std::to_string(tab->id) + " (" + tab->peer + ") left");
}

}  // namespace corvane::web
