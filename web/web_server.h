// The web panel's HTTP and WebSocket server, on CivetWeb: the page's static files, the
// panel socket (/panel), the display as a PNG (/display.png) and a trace of the last
// seconds (/trace.vcd?seconds=N). The panel socket's frames are read here, not by the
// library (web/websocket_link.h).
//
// Who may talk to it: it listens on the loopback address unless told otherwise, and there
// it answers only requests whose Host is a loopback name (127.0.0.1, localhost, [::1]), so
// that a web page elsewhere cannot reach it through a name that resolves here. A socket
// opened by a page must come from the panel's own origin, and so must every request for the
// dynamic endpoints (the socket, the picture, the trace): a browser's Sec-Fetch-Site or
// Origin that names another site or origin is refused, so that a page elsewhere cannot
// start the heavy downloads in the user's browser. Only GET and HEAD are served; the static
// files are served without directory listings, scripts or server-side includes. At most
// kMaxTraceJobs traces are written at once.
#ifndef CORVANE_WEB_WEB_SERVER_H
#define CORVANE_WEB_WEB_SERVER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "web/instrument.h"
#include "web/panel_feed.h"
#include "web/server_log.h"
#include "web/websocket_link.h"

struct mg_context;
struct mg_connection;

namespace corvane::web {

struct WebServerOptions {
  std::string address = "127.0.0.1";  // an IPv4 address
  int port = 8133;                    // 0: any free port
  std::string static_dir;             // the page's files
};

// Whether a request's Host header names this machine's loopback interface (with or without
// a port).
bool IsLoopbackHost(const std::string &host);
// Whether a WebSocket's Origin header (empty: none sent, as from a non-browser client) fits
// the Host it was sent to.
bool OriginMatchesHost(const std::string &origin, const std::string &host);
// Whether a request comes from the panel's own page (or from no page: typed in, a script
// outside a browser), going by its Sec-Fetch-Site and Origin headers (empty: not sent).
bool SameOriginRequest(const std::string &fetch_site, const std::string &origin,
                       const std::string &host);

class WebServer {
 public:
  static constexpr int kMaxTabs = 16;
  static constexpr int kMaxTraceJobs = 2;

  WebServer(Instrument &instrument, PanelFeed &feed, WebServerOptions options);
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  bool Start(std::string *error);
  // The panel's address as the user opens it.
  std::string url() const;
  // Closes every socket and stops serving.
  void Stop();

  struct Tab;

 private:
  static int BeginRequest(mg_connection *conn);
  static int LogMessage(const mg_connection *conn, const char *message);
  static int ServePng(mg_connection *conn, void *self);
  static int ServeTrace(mg_connection *conn, void *self);
  static int ServeSnapshot(mg_connection *conn, void *self);
  int LoadSnapshot(mg_connection *conn);
  int ServePanel(mg_connection *conn);

  bool Loopback() const { return options_.address == "127.0.0.1"; }
  void SendLoop(Tab &tab);
  bool TakeFrame(Tab &tab, const WebSocketLink::Frame &frame);

  Instrument &instrument_;
  PanelFeed &feed_;
  WebServerOptions options_;
  mg_context *context_ = nullptr;
  int port_ = 0;
  std::atomic<int> next_tab_{1};
  std::atomic<int> trace_jobs_{0};
  ServerLog log_;
  std::mutex tabs_mutex_;
  // The open tabs by connection.
  std::map<const mg_connection *, std::shared_ptr<Tab>> tabs_;
  bool stopping_ = false;  // under tabs_mutex_: no more tabs
};

}  // namespace corvane::web

#endif
