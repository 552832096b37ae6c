#include "web/web_server.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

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
#include "web/websocket_link.h"

namespace corvane::web {

namespace {

using WallClock = std::chrono::steady_clock;

// How long an HTTP request waits for the instrument's answer.
constexpr auto kRequestWait = std::chrono::seconds(5);
constexpr double kMaxTraceSeconds = SignalRecorder::kKeptSeconds;
// Where snapshots are downloaded and loaded, and the most a load may send (a snapshot of
// this bench is about 110 KB).
constexpr char kSnapshotPath[] = "/snapshot.snap";
constexpr std::size_t kLargestSnapshotUpload = std::size_t{1} << 20;
// Log lines a tab may cause per second; beyond that they are counted and summed up.
constexpr int kLogLinesPerSecond = 5;
// The worker threads: 16 tabs and 2 trace downloads leave 110 for requests, so that a
// hundred connections that never finish their request hold up no one for long.
constexpr char kWorkerThreads[] = "128";
constexpr char kRequestTimeoutMs[] = "3000";
constexpr char kTooManyTraces[] =
    "Two traces are being written already; ask again when one of them is done.\n";

// A missing header and an empty one both come out as an empty string. IsLoopbackHost refuses that
// as a Host, while OriginMatchesHost takes it as no Origin sent.
std::string Header(const mg_connection *conn, const char *name) {
  const char *value = mg_get_header(conn, name);
  return value != nullptr ? value : "";
}

std::string Peer(const mg_connection *conn) {
  const mg_request_info *info = mg_get_request_info(conn);
  return std::string(info->remote_addr) + ":" + std::to_string(info->remote_port);
}

// Whether a comma-separated header value holds `token` (in any case).
bool HasToken(const std::string &value, const std::string &token) {
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    std::size_t first = at, last = end;
    while (first < last && (value[first] == ' ' || value[first] == '\t')) ++first;
    while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t')) --last;
    if (last - first == token.size() &&
        strncasecmp(value.c_str() + first, token.c_str(), token.size()) == 0) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The descriptor of the connection from `peer_address`:`peer_port` to `local_port` (the
// library does not hand it out): the one socket of this process with those two ends.
int ConnectionSocket(int local_port, const char *peer_address, int peer_port) {
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int found = -1;
  while (const dirent *entry = readdir(fds)) {
    char *end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &local_size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != local_port ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &peer_size) != 0 ||
        ntohs(peer.sin_port) != peer_port) {
      continue;
    }
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    if (std::strcmp(address, peer_address) == 0) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(fds);
  return found;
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
  // The empty chunk marks the end of a chunked body. After a failed send it is left out, so the
  // client can tell a broken download from a complete one.
  bool Finish() {
    sync();
    if (ok_ && mg_send_chunk(conn_, "", 0) < 0) ok_ = false;
    return ok_;
  }

 protected:
  // Called when the buffer is full: sends it, then stores c at the start of the emptied buffer.
  // The result is never eof, even after a failed send, so the stream does not go bad and the
  // writer runs to its end; Finish is where the failure shows.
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
    // The test for n > 0 matters because a chunk of length zero would end the response early, for
    // instance on a flush with nothing buffered.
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
  int fd = -1;  // the connection's socket, which the library closes
  std::unique_ptr<WebSocketLink> link;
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

// The name must match exactly, so a longer name that merely starts with "localhost" fails.
// "[::1]:8133" splits at the bracket into "[::1]" and ":8133". A port must be digits and may not
// be empty, but it is not compared with the one being served.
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

// Stop uses the feed, and the sockets it closes call the instrument, so both referenced objects
// must outlive the server.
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
      "request_timeout_ms", kRequestTimeoutMs, "static_file_max_age", "0", "additional_header",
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
  mg_set_request_handler(context_, "/snapshot.snap$", &WebServer::ServeSnapshot, this);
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
  {
    // The tabs' threads are the library's: each leaves its socket once it is shut.
    std::lock_guard<std::mutex> lock(tabs_mutex_);
    stopping_ = true;
    for (const auto &[conn, tab] : tabs_) {
      tab->link->Close(WebSocketLink::kCloseGoingAway, "the server stops");
      shutdown(tab->fd, SHUT_RDWR);
    }
  }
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
  // The one request that sends something: a snapshot to load (WebServer::LoadSnapshot).
  const bool load = method == "POST" && info->local_uri != nullptr &&
                    std::strcmp(info->local_uri, kSnapshotPath) == 0;
  if (method != "GET" && method != "HEAD" && !load) {
    return Refuse(conn, 405, "Method Not Allowed", "Only GET and HEAD are served here.\n");
  }
  const std::string uri = info->local_uri != nullptr ? info->local_uri : "";
  const bool dynamic =
      uri == "/panel" || uri == "/display.png" || uri == "/trace.vcd" || uri == kSnapshotPath;
  if (dynamic && !SameOriginRequest(Header(conn, "Sec-Fetch-Site"), Header(conn, "Origin"),
                                    Header(conn, "Host"))) {
    self->log_.Write(Peer(conn) + ": refused a cross-site request for " + uri + " (origin '" +
                     Printable(Header(conn, "Origin")) + "', site '" +
                     Printable(Header(conn, "Sec-Fetch-Site")) + "')");
    return Refuse(conn, 403, "Forbidden", "Only the panel's own page may ask for this.\n");
  }
  if (uri == "/panel") return self->ServePanel(conn);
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
  // The worker thread blocks here for up to kRequestWait. Nothing is written before the picture is
  // in hand, so a failure can still be answered with a 503.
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

// GET: the bench as a snapshot file, to download; POST: a snapshot file to load.
int WebServer::ServeSnapshot(mg_connection *conn, void *data) {
  auto &self = *static_cast<WebServer *>(data);
  const char *method = mg_get_request_info(conn)->request_method;
  if (std::strcmp(method, "POST") == 0) return self.LoadSnapshot(conn);
  auto future = self.instrument_.RequestSnapshot();
  if (future.wait_for(kRequestWait) != std::future_status::ready) {
    return Refuse(conn, 503, "Service Unavailable", "The instrument did not answer.\n");
  }
  const Instrument::SnapshotReply reply = future.get();
  if (!reply.error.empty()) {
    return Refuse(conn, 503, "Service Unavailable",
                  ("No snapshot: " + reply.error + ".\n").c_str());
  }
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"corvane.snap\"\r\nContent-Length: %zu\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
            reply.bytes.size());
  if (std::strcmp(method, "HEAD") != 0) mg_write(conn, reply.bytes.data(), reply.bytes.size());
  return 200;
}

// A load changes the instrument, so it is taken only from a page of this panel (its Origin,
// as a browser sends it) and as raw bytes, which a form on another site cannot send without
// asking first; and only up to the size of the largest snapshot.
int WebServer::LoadSnapshot(mg_connection *conn) {
  const std::string origin = Header(conn, "Origin");
  if (origin.empty() || !OriginMatchesHost(origin, Header(conn, "Host"))) {
    log_.Write(Peer(conn) + ": refused a snapshot from origin '" + Printable(origin) + "'");
    return Refuse(conn, 403, "Forbidden", "A snapshot is loaded from this panel's page only.\n");
  }
  if (Header(conn, "Content-Type") != "application/octet-stream") {
    return Refuse(conn, 415, "Unsupported Media Type",
                  "A snapshot comes as application/octet-stream.\n");
  }
  const long long length = mg_get_request_info(conn)->content_length;
  if (length < 0 || length > static_cast<long long>(kLargestSnapshotUpload)) {
    return Refuse(conn, 413, "Payload Too Large", "That is no snapshot of this bench.\n");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const int n = mg_read(conn, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  auto future = instrument_.LoadSnapshot(std::move(bytes));
  if (future.wait_for(kRequestWait) != std::future_status::ready) {
    return Refuse(conn, 503, "Service Unavailable", "The instrument did not answer.\n");
  }
  const std::string error = future.get();
  if (!error.empty()) {
    return Refuse(conn, 422, "Unprocessable Entity", ("Not loaded: " + error + ".\n").c_str());
  }
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nloaded\n");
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

// The panel's socket. The request is answered here, in the library's begin_request, and the
// connection is then served on its own descriptor (web/websocket_link.h says why) until the
// tab leaves; the library closes the connection once this returns.
int WebServer::ServePanel(mg_connection *conn) {
  const std::string key = Header(conn, "Sec-WebSocket-Key");
  if (!HasToken(Header(conn, "Upgrade"), "websocket") ||
      !HasToken(Header(conn, "Connection"), "upgrade") || !ValidWebSocketKey(key)) {
    return Refuse(conn, 400, "Bad Request", "This is the panel's WebSocket.\n");
  }
  if (Header(conn, "Sec-WebSocket-Version") != "13") {
    mg_printf(conn,
              "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return 426;
  }
  const mg_request_info *info = mg_get_request_info(conn);
  const int fd = ConnectionSocket(port_, info->remote_addr, info->remote_port);
  if (fd < 0) return Refuse(conn, 500, "Internal Server Error", "The connection is lost.\n");

  // The place is taken before the handshake's answer goes out, so that a client opening
  // sockets one after the other cannot get past the limit.
  auto tab = std::make_shared<Tab>();
  tab->fd = fd;
  tab->peer = Peer(conn);
  tab->log = &log_;
  WebSocketLink::Options link_options;
  link_options.max_frame = InboundGuard::kMaxMessage;
  tab->link = std::make_unique<WebSocketLink>(fd, link_options);
  {
    std::lock_guard<std::mutex> lock(tabs_mutex_);
    if (stopping_ || tabs_.size() >= static_cast<std::size_t>(kMaxTabs)) {
      log_.Write(tab->peer + ": refused a panel socket: " + std::to_string(kMaxTabs) +
                 " tabs already watch");
      return Refuse(conn, 503, "Service Unavailable", "As many tabs as are served watch.\n");
    }
    tabs_[conn] = tab;
  }
  tab->id = next_tab_++;

  mg_printf(conn,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: %s\r\n\r\n",
            WebSocketAccept(key).c_str());
  instrument_.TabOpened(tab->id);
  log_.Write("tab " + std::to_string(tab->id) + " (" + tab->peer + ") watches");
  tab->sender = std::thread([this, tab] { SendLoop(*tab); });

  WebSocketLink::Frame frame;
  for (;;) {
    const WebSocketLink::Event event = tab->link->Next(frame);
    if (event == WebSocketLink::Event::kFailed) {
      tab->Log(tab->link->failure() + ": closing the socket");
      break;
    }
    if (event == WebSocketLink::Event::kClosed || !TakeFrame(*tab, frame)) break;
  }

  tab->closing = true;
  feed_.Nudge();
  tab->sender.join();
  instrument_.TabClosed(tab->id);
  tab->SumUp();
  log_.Write("tab " + std::to_string(tab->id) + " (" + tab->peer + ") left");
  {
    std::lock_guard<std::mutex> lock(tabs_mutex_);
    tabs_.erase(conn);
  }
  mg_disable_connection_keep_alive(conn);
  return 101;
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
      if (!tab.link->Send(WebSocketLink::kBinary, *display.bytes)) break;
    }
    const PanelFeed::Item status = feed_.status();
    if (status.sequence > status_seen) {
      status_seen = status.sequence;
      if (!tab.link->Send(WebSocketLink::kText, *status.bytes)) break;
    }
  }
}

// One data frame from a tab; false when the socket is to close.
bool WebServer::TakeFrame(Tab &tab, const WebSocketLink::Frame &frame) {
  std::string message;
  switch (tab.guard.Frame(frame.opcode, frame.fin, frame.payload, WallClock::now(), &message)) {
    case InboundGuard::Verdict::kControl:
    case InboundGuard::Verdict::kPartial:
      return true;
    case InboundGuard::Verdict::kDropped:
      if (tab.guard.first_drop()) tab.Log("too many messages: dropping them for a second");
      return true;
    case InboundGuard::Verdict::kBinary:
      tab.Log("refused a binary message");
      tab.link->Send(WebSocketLink::kText,
                     "{\"type\":\"error\",\"message\":\"binary messages are refused\"}");
      return true;
    case InboundGuard::Verdict::kTooBig:
      tab.Log("a message over " + std::to_string(InboundGuard::kMaxMessage) +
              " bytes: closing the socket");
      tab.link->Close(WebSocketLink::kCloseTooBig, "message too big");
      return false;
    case InboundGuard::Verdict::kFlood:
      tab.Log("a flood of messages: closing the socket");
      tab.link->Close(WebSocketLink::kClosePolicy, "too many messages");
      return false;
    case InboundGuard::Verdict::kProtocol:
      tab.Log("a broken sequence of frames: closing the socket");
      tab.link->Close(WebSocketLink::kCloseProtocol, "bad framing");
      return false;
    case InboundGuard::Verdict::kMessage:
      break;
  }
  std::string error;
  const auto command = ParsePanelCommand(message, &error);
  if (!command) {
    tab.Log("refused '" + Printable(message) + "': " + error);
    tab.link->Send(WebSocketLink::kText, "{\"type\":\"error\",\"message\":" +
                                             JsonString(error + ": " + Printable(message, 40)) +
                                             "}");
    return true;
  }
  instrument_.Post(tab.id, *command);
  return true;
}

}  // namespace corvane::web
