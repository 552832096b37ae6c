// corvane-web, what `./corvane web` starts: the emulated ARM image on the board, served as a
// front panel to the browser.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "panel/under_gdb.h"
#include "sim/user_input.h"
#include "web/instrument.h"
#include "web/web_options.h"
#include "web/web_server.h"

namespace {

using namespace corvane;

// Fixes the image's path now but leaves the loading to choice.make, so each call of it reads the
// file afresh and a missing or bad image shows up only then. A path given with --image replaces
// the one derived from the display build.
panel::EngineChoice EmulatorChoice(const web::WebOptions &options) {
  const std::string path = options.image.empty()
                               ? emu::ImagePath(options.display, emu::DefaultImageDirectory())
                               : options.image;
  panel::EngineChoice choice;
  choice.label = "emulated ARM image";
  // The path is captured by value because the function outlives this call. Failure is a null
  // engine with the reason in *error.
  choice.make = [path](sim::Board &board, std::string *error) -> std::unique_ptr<sim::Engine> {
    emu::FirmwareImage image;
    if (!emu::LoadFirmwareImage(path, image, *error)) return nullptr;
    auto engine = std::make_unique<emu::EmuEngine>(board, image);
    if (!engine->ok()) {
      *error = engine->error();
      return nullptr;
    }
    return engine;
  };
  return choice;
}

bool HasPage(const std::string &directory) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes, while a directory called
  // index.html does not.
  return stat((directory + "/index.html").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Exits with 2 for a bad command line, a missing page or refused saved state, with 1 when the
// instrument or the server cannot start for another reason, and otherwise with what
// Instrument::Run returned.
int main(int argc, char **argv) {
  std::string error;
  auto options = web::ParseWebOptions({argv + 1, argv + argc}, &error);
  if (!options) {
    std::fprintf(stderr, "corvane web: %s\n", error.c_str());
    return 2;
  }
  // Help comes before the page check, so it works without the page's files. The whole command line
  // has been parsed by then, so an error elsewhere on it wins over --help.
  if (options->help) {
    std::fputs(sim::WithDisplayNames(web::kWebUsage).c_str(), stdout);
    return 0;
  }
  if (options->static_dir.empty()) options->static_dir = CORVANE_WEB_STATIC_DIR;
  if (!HasPage(options->static_dir)) {
    std::fprintf(stderr, "corvane web: no index.html in %s\n", options->static_dir.c_str());
    return 2;
  }

  // The signals that stop the server are taken by the main thread alone: every thread
  // started from here on inherits them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a connection the other end has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  // Set when the server is to stop; a core that GDB holds then goes on, so that it can.
  static std::atomic<bool> stop{false};
  panel::EngineChoice engine = EmulatorChoice(*options);
  if (options->gdb_port) {
    panel::GdbServing serving;
    serving.port = *options->gdb_port;
    serving.wait = options->gdb_wait;
    serving.program = "corvane web";
    // The function captures nothing: it can name stop because stop is static, and it stays valid
    // wherever the GDB serving keeps it.
    serving.idle = [] { return !stop.load(); };
    // Has to come before the instrument is made, which is handed this same engine choice.
    panel::ServeGdb(engine, std::move(serving));
  }

  // Declared before the instrument and the server, and so destroyed after them: the server's
  // destructor calls Stop, which still closes the feed.
  web::PanelFeed feed;
  web::InstrumentOptions instrument_options;
  instrument_options.display = options->display;
  instrument_options.fresh = options->fresh;
  instrument_options.speed = options->speed;
  web::Instrument instrument(instrument_options, engine, feed);
  if (!instrument.Start(&error)) {
    std::fprintf(stderr, "corvane web: %s\n", error.c_str());
    // As the terminal panel: a refused settings file is the user's to mend (exit 2).
    return instrument.state_refused() ? 2 : 1;
  }
  web::WebServerOptions server_options;
  server_options.address = options->listen;
  server_options.port = options->port;
  server_options.static_dir = options->static_dir;
  web::WebServer server(instrument, feed, server_options);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "corvane web: %s\n", error.c_str());
    return 1;
  }
  if (options->listen_elsewhere) {
    std::fprintf(stderr,
                 "corvane web: warning: serving on %s, not only on this machine: anyone who can "
                 "reach it can work the instrument and change its saved settings\n",
                 options->listen.c_str());
  }
  std::printf("corvane web: the front panel is at %s\n", server.url().c_str());
  std::printf("corvane web: %s\n", instrument.settings_note().c_str());
  if (!options->fresh && !instrument.keeps_settings()) {
    std::fprintf(stderr, "corvane web: warning: the settings made here will not be kept\n");
  }
  std::printf("corvane web: Ctrl-C stops it\n");
  // Output to a pipe or file is buffered, and main now blocks in sigwait; without the flush the
  // address would not appear until exit.
  std::fflush(stdout);

  int status = 0;
  // The runner writes status and main reads it only after the join, so the plain int needs no
  // lock.
  std::thread runner([&] { status = instrument.Run(stop); });
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "corvane web: %s: saving the settings and stopping\n",
               strsignal(signal_number));
  // Setting stop comes first, since it makes the GDB idle function return false and tells Run to
  // end; joining before that would wait forever. The server is stopped only once the runner has
  // finished.
  stop = true;
  runner.join();
  server.Stop();
  if (!engine.gdb->empty()) {
    std::fprintf(stderr, "corvane web: the GDB server was on %s\n", engine.gdb->c_str());
  }
  return status;
}
