// corvane-monkey: random sessions on the emulated image against the firmware's invariants
// (runner/monkey.h, runner/invariants.h), each failure shrunk to a scenario file.
//
//   corvane-monkey [--display epson|philips|both] [--seed S] [--sessions N | --virtual-hours H]
//                  [--session-seconds S] [--jobs J] [--shard K/N] [--out DIR]
//                  [--summary FILE] [--no-shrink] [--image FILE]
//   corvane-monkey --merge SUMMARY...
//
// Exit: 0 every invariant held, 1 a session broke one, 2 bad options or no image.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/snapshot.h"
#include "runner/monkey.h"
#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "sim/files/file_io.h"
#include "sim/user_input.h"

namespace {

using corvane::sim::DisplayKind;

// Both places that print this text pass it through WithDisplayNames first.
constexpr const char *kUsage =
    "usage: corvane-monkey [OPTIONS]\n"
    "       corvane-monkey --merge SUMMARY...\n"
    "Random sessions on the emulated image: presses, holds and chords of the buttons, probe\n"
    "voltages, master-clock changes, power cycles and cuts, checked all the time against\n"
    "what must hold (no trap, no stack overrun, no hang, the output and screen agreeing,\n"
    "sound cells after every power-up, no fault). Each failure is shrunk to a scenario file\n"
    "that ./corvane scenario replays.\n"
    "  --display D          {displays}|both (default {shipped})\n"
    "  --seed S             the campaign's seed (default 1): same seed, same sessions\n"
    "  --sessions N         sessions 0 to N-1 of the campaign (default 8)\n"
    "  --virtual-hours H    enough sessions for at least H virtual hours per display build\n"
    "  --session-seconds S  virtual seconds a session runs, roughly (default 120)\n"
    "  --jobs J             sessions run at once (default: every core)\n"
    "  --shard K/N          only the sessions i with i mod N = K-1, for N machines\n"
    "  --out DIR            where failures are written (default monkey-findings)\n"
    "  --summary FILE       one line per session run, for --merge\n"
    "  --no-shrink          write failures as they were drawn\n"
    "  --image FILE         another image of the display build (one display only)\n"
    "  --merge SUMMARY...   the shards' summaries together: totals, and whether they cover\n"
    "                       every session of the campaign exactly once\n";

// What the command line asks for, with the defaults. Zero or empty means "not given" for
// `virtual_hours`, `jobs`, `summary`, `image` and `merge`; `sessions` then stands as it is, `jobs`
// follows the number of cores, and the image path is worked out per display.
struct Options {
  std::vector<DisplayKind> displays{corvane::sim::kShippedDisplay};
  std::uint64_t seed = 1;
  std::uint64_t sessions = 8;
  double virtual_hours = 0;
  double session_seconds = 120;
  unsigned jobs = 0;
  // K and N of --shard, K counted from 1; 1 of 1 is the whole campaign.
  std::uint64_t shard = 1, shards = 1;
  std::string out = "monkey-findings";
  std::string summary;
  bool shrink = true;
  std::string image;
  std::vector<std::string> merge;
};

// The whole text must be a finite number: "12x", "nan" and "1e999" are refused, while "1e3"
// passes. `value` is overwritten even when the result is false, so callers look at it only after
// success.
bool ParseNumber(const std::string &text, double &value) {
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(value);
}

// Reads the options from left to right into `o`, a later one replacing an earlier one of the same
// name. On false, `error` holds the message for main to print. Rules that involve two options are
// applied after the loop, so their order on the command line does not matter.
bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as it is, even one that starts with "--", and moves `i` past it. The
    // numeric options below replace the error set here with their own.
    auto value = [&](std::string &v) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    double n = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(corvane::sim::WithDisplayNames(kUsage).c_str(), stdout);
      std::exit(0);
    } else if (arg == "--merge") {
      // Everything after --merge is a file name, so other options have to come before it.
      for (++i; i < argc; ++i) o.merge.push_back(argv[i]);
      if (o.merge.empty()) {
        error = "--merge needs summary files";
        return false;
      }
    } else if (arg == "--display") {
      if (!value(v)) return false;
      if (const std::optional<DisplayKind> display = corvane::sim::DisplayNamed(v)) {
        o.displays = {*display};
      } else if (v == "both") {
        o.displays = corvane::sim::AllDisplays();
      } else {
        error = std::string("--display is ") + corvane::sim::DisplayNames() + " or both, not '" +
                v + "'";
        return false;
      }
    } else if (arg == "--seed") {
      if (!value(v) || !ParseNumber(v, n) || n < 0 || n != std::floor(n)) {
        error = "--seed takes a whole number";
        return false;
      }
      o.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--sessions") {
      // The upper bound and the whole-number test make the conversion from double exact.
      if (!value(v) || !ParseNumber(v, n) || n < 1 || n > 1e9 || n != std::floor(n)) {
        error = "--sessions takes a count from 1";
        return false;
      }
      o.sessions = static_cast<std::uint64_t>(n);
    } else if (arg == "--virtual-hours") {
      if (!value(v) || !ParseNumber(v, n) || n <= 0 || n > 1e6) {
        error = "--virtual-hours takes a positive number of hours";
        return false;
      }
      o.virtual_hours = n;
    } else if (arg == "--session-seconds") {
      if (!value(v) || !ParseNumber(v, n) || n < 1 || n > 86400) {
        error = "--session-seconds takes 1 to 86400 seconds";
        return false;
      }
      o.session_seconds = n;
    } else if (arg == "--jobs") {
      if (!value(v) || !ParseNumber(v, n) || n < 1 || n > 1024 || n != std::floor(n)) {
        error = "--jobs takes a count from 1 to 1024";
        return false;
      }
      o.jobs = static_cast<unsigned>(n);
    } else if (arg == "--shard") {
      if (!value(v)) return false;
      unsigned long k = 0, count = 0;
      char tail = 0;
      // The trailing %c catches leftovers: "2/4" fills two fields and passes, "2/4x" fills three
      // and is refused.
      if (std::sscanf(v.c_str(), "%lu/%lu%c", &k, &count, &tail) != 2 || count == 0 || k == 0 ||
          k > count) {
        error = "--shard is K/N with 1 <= K <= N, not '" + v + "'";
        return false;
      }
      o.shard = k;
      o.shards = count;
    } else if (arg == "--out") {
      if (!value(o.out)) return false;
    } else if (arg == "--summary") {
      if (!value(o.summary)) return false;
    } else if (arg == "--no-shrink") {
      o.shrink = false;
    } else if (arg == "--image") {
      if (!value(o.image)) return false;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (!o.image.empty() && o.displays.size() != 1) {
    error = "--image is an image of one display build: give --display " +
            corvane::sim::DisplayChoices();
    return false;
  }
  // Replaces any --sessions. Dividing by 0.9 rather than the average 0.93 leaves a margin: 1 hour
  // of 120-second sessions gives 3600 / 108 = 33.3, rounded up to 34. The count is for each
  // display and for the whole campaign, before sharding.
  if (o.virtual_hours > 0) {
    // A session runs a little short of --session-seconds (about 93 % on the average).
    o.sessions =
        static_cast<std::uint64_t>(std::ceil(o.virtual_hours * 3600 / (0.9 * o.session_seconds)));
  }
  return true;
}

bool WriteText(const std::string &path, const std::string &text, std::string &error) {
  return corvane::sim::WriteFileAtomically(path, text.data(), text.size(), error);
}

// This word becomes a field of the summary's rows, which Merge splits at white space, so it has to
// stay a single word.
std::string DisplayWord(DisplayKind d) { return corvane::sim::DisplayMakerName(d); }

// The summary: a header line for the campaign, then one line per session run.
struct SessionLine {
  std::string display;
  std::uint64_t session;
  std::string outcome;  // ok, or the invariant broken
  double seconds;
  // Written to the summary as 16 hex digits; Merge does not read it.
  std::uint64_t digest;
  // Used for the closing line of the run; it is not part of the summary file.
  double longest_gap;  // seconds without a button read, after the first
};

// Adds up the shards' summaries and checks that they make one whole campaign. Each (display,
// session) pair is counted in `seen`, which shows both repeats and gaps. Returns 0 when the cover
// is exact and nothing failed, 1 when it is exact with failures, and 2 when a file does not fit or
// the cover is not exact, even if sessions failed too.
int Merge(const std::vector<std::string> &files) {
  std::string campaign;
  std::map<std::pair<std::string, std::uint64_t>, int> seen;
  std::uint64_t expected_sessions = 0;
  std::size_t displays = 0;
  double seconds = 0;
  int failures = 0;
  for (const std::string &file : files) {
    std::ifstream in(file);
    std::string header, line;
    if (!std::getline(in, header) || header.rfind("corvane-monkey campaign ", 0) != 0) {
      std::fprintf(stderr, "corvane-monkey: %s is not a monkey summary\n", file.c_str());
      return 2;
    }
    // The campaign without its shard: every shard must be of the same one.
    const std::string without_shard = header.substr(0, header.find(" shard "));
    // The first file fixes the campaign and its expected size; the headers of the others must
    // equal it up to " shard ". Both search keys below are 10 characters long, hence the + 10 to
    // reach the number. A missing key leaves its count at 0.
    if (campaign.empty()) {
      campaign = without_shard;
      unsigned long long n = 0;
      const std::size_t at = header.find(" sessions ");
      if (at != std::string::npos) n = std::strtoull(header.c_str() + at + 10, nullptr, 10);
      expected_sessions = n;
      const std::size_t d = header.find(" displays ");
      if (d != std::string::npos) displays = std::strtoull(header.c_str() + d + 10, nullptr, 10);
    } else if (without_shard != campaign) {
      std::fprintf(stderr, "corvane-monkey: %s is of another campaign\n", file.c_str());
      return 2;
    }
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, display, outcome;
      SessionLine s{};
      // A row that does not parse, such as one cut short, is skipped; its session then counts as
      // missing rather than as failed.
      if (!(words >> kind >> display >> s.session >> outcome >> s.seconds) || kind != "session") {
        continue;
      }
      ++seen[{display, s.session}];
      seconds += s.seconds;
      if (outcome != "ok") ++failures;
    }
  }
  std::size_t twice = 0;
  // Counts the sessions that occur more than once, not their extra copies: one session seen three
  // times adds 1.
  for (const auto &entry : seen) twice += entry.second > 1;
  // With 8 sessions on 2 displays, 16 different pairs are expected.
  const std::uint64_t whole = expected_sessions * displays;
  const bool exact = twice == 0 && seen.size() == whole;
  std::printf(
      "corvane-monkey: %zu summaries, %zu sessions of %llu, %.3f virtual h, %d failed; %s\n",
      files.size(), seen.size(), static_cast<unsigned long long>(whole), seconds / 3600, failures,
      exact ? "every session of the campaign exactly once"
            : (twice > 0 ? "some sessions more than once" : "some sessions missing"));
  return exact ? (failures == 0 ? 0 : 1) : 2;
}

}  // namespace

// Loads the images, boots each display build once, spreads the sessions over worker threads, then
// writes the summary and the totals. With --merge it only reads summaries and needs no image.
int main(int argc, char **argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    std::fprintf(stderr, "corvane-monkey: %s\n%s", error.c_str(),
                 corvane::sim::WithDisplayNames(kUsage).c_str());
    return 2;
  }
  if (!o.merge.empty()) return Merge(o.merge);

  // The images, loaded once; every power-up of every session starts from them.
  std::map<DisplayKind, corvane::emu::FirmwareImage> images;
  // Both maps, `images` and `booted`, are filled before the first thread starts and only read
  // after that, so the workers share them without a lock.
  for (DisplayKind d : o.displays) {
    const std::string path = o.image.empty()
                                 ? corvane::emu::ImagePath(d, corvane::emu::DefaultImageDirectory())
                                 : o.image;
    if (!corvane::emu::LoadFirmwareImage(path, images[d], error)) {
      std::fprintf(stderr, "corvane-monkey: %s\n", error.c_str());
      return 2;
    }
  }

  // Each build's bench once booted, so that the sessions that begin by letting the boot
  // end (most, and every run of the shrinker that keeps that line) start from it.
  std::map<DisplayKind, corvane::emu::Snapshot> booted;
  for (DisplayKind d : o.displays) {
    corvane::sim::BoardOptions options;
    options.display = d;
    corvane::sim::Board board(options);
    corvane::emu::EmuEngine engine(board, images.at(d));
    std::ostringstream ignored;
    corvane::runner::ScenarioRunner runner(engine, "boot", ignored);
    runner.Run(corvane::runner::ParseScenario(corvane::runner::kBootLine).commands);
    booted[d] = corvane::emu::TakeSnapshot(engine);
  }

  struct Work {
    DisplayKind display;
    std::uint64_t session;
  };
  std::vector<Work> work;
  for (DisplayKind d : o.displays) {
    // Shard 2/4 of 10 sessions takes 1, 5 and 9. The shards of one campaign do not overlap and
    // together cover it; a shard number above the session count gets no work.
    for (std::uint64_t i = o.shard - 1; i < o.sessions; i += o.shards) work.push_back({d, i});
  }
  // hardware_concurrency may return 0, and the outer max then still gives one thread. There are
  // never more threads than sessions, except that an empty list still gets one worker, which ends
  // at once.
  const unsigned jobs = std::max(
      1u, std::min<unsigned>(o.jobs ? o.jobs : std::thread::hardware_concurrency(),
                             static_cast<unsigned>(std::max<std::size_t>(work.size(), 1))));

  corvane::runner::GeneratorOptions generator;
  generator.session_seconds = o.session_seconds;
  // Sized before the threads start, so each worker fills its own slot without a lock and the rows
  // keep the order of `work`, whichever session ends first.
  std::vector<SessionLine> lines(work.size());
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  std::mutex output;
  const auto started = std::chrono::steady_clock::now();
  // Run by every thread: takes the next index, generates and runs that session, records its line
  // and, on a violation, shrinks it and writes the files. It captures main's locals by reference,
  // so the threads must be joined before main leaves.
  auto worker = [&] {
    for (std::size_t w; (w = next++) < work.size();) {
      const Work &job = work[w];
      corvane::runner::SessionSetup setup;
      setup.display = job.display;
      const corvane::emu::FirmwareImage &image = images.at(job.display);
      // Builds an engine on the board it is given; on failure it returns null and leaves the
      // reason in `why`.
      setup.make = [&image](corvane::sim::Board &board, int,
                            std::string &why) -> std::unique_ptr<corvane::sim::Engine> {
        auto engine = std::make_unique<corvane::emu::EmuEngine>(board, image);
        if (!engine->ok()) {
          why = engine->error();
          return nullptr;
        }
        return engine;
      };
      const corvane::emu::Snapshot &boot = booted.at(job.display);
      // Puts an engine into the booted state by restoring the shared snapshot of the same display
      // build. False means that it could not, also when the engine is not an EmuEngine.
      setup.booted = [&boot](corvane::sim::Engine &engine) {
        auto *emu = dynamic_cast<corvane::emu::EmuEngine *>(&engine);
        return emu != nullptr && corvane::emu::RestoreSnapshot(*emu, boot);
      };
      // The seed depends on the campaign and the session number alone, not on the display, shard
      // or thread. The same session number therefore asks for the same session on each display and
      // on whichever machine runs it.
      const std::uint64_t seed = corvane::runner::SessionSeed(o.seed, job.session);
      const std::vector<std::string> session = corvane::runner::GenerateSession(seed, generator);
      corvane::runner::SessionResult result = corvane::runner::RunSession(session, setup);
      const std::string display = DisplayWord(job.display);
      // Recorded before any shrinking, because `result` is replaced below: the summary describes
      // the session as it was drawn. A violation takes precedence over an error as the outcome.
      lines[w] = {
          display,
          job.session,
          result.violation ? result.violation->invariant : (result.error.empty() ? "ok" : "error"),
          result.virtual_seconds,
          result.digest,
          corvane::sim::SecondsFromTicks(result.longest_poll_gap)};
      // A session that could not run counts as failed, so the exit status is 1, but it gets no
      // scenario file and is not shrunk.
      if (!result.error.empty()) {
        std::lock_guard<std::mutex> lock(output);
        std::fprintf(stderr, "corvane-monkey: session %llu cannot run: %s\n",
                     static_cast<unsigned long long>(job.session), result.error.c_str());
        ++failures;
        continue;
      }
      if (!result.violation) continue;
      ++failures;
      char origin[96];
      std::snprintf(origin, sizeof origin, "seed %llu session %llu, %s build",
                    static_cast<unsigned long long>(o.seed),
                    static_cast<unsigned long long>(job.session), display.c_str());
      std::vector<std::string> kept = session;
      int runs = 0;
      if (o.shrink) {
        // From here on, the lines and the result belong together: the files below describe the
        // shrunk run, not the first one.
        corvane::runner::Shrunk shrunk = corvane::runner::ShrinkSession(session, result, setup);
        kept = shrunk.lines;
        result = shrunk.result;
        runs = shrunk.runs;
      }
      // Display, seed and session make the name unique within a run, so workers do not write to
      // the same file. Session 5 of seed 1 ends in "-1-5.scn". Repeating the campaign with the
      // same --out uses the same names again.
      const std::string base = o.out + "/monkey-" + display + "-" + std::to_string(o.seed) + "-" +
                               std::to_string(job.session);
      std::string why;
      const std::string summary = corvane::runner::FailureSummary(result, origin);
      ::mkdir(o.out.c_str(), 0777);  // an existing folder is fine; a failure shows below
      // The .txt is tried only after the .scn was written, so `why` holds the reason of the first
      // failure.
      const bool written =
          WriteText(base + ".scn", corvane::runner::FailureScenario(kept, result, origin), why) &&
          WriteText(base + ".txt", summary + "\n", why);
      // Locked only around the printing, so that shrinking and writing files can go on in several
      // workers at once.
      std::lock_guard<std::mutex> lock(output);
      std::printf("FAIL %s\n     %s (%zu lines, shrunk in %d runs)%s%s\n", summary.c_str(),
                  written ? (base + ".scn").c_str() : "not written", kept.size(), runs,
                  written ? "" : ": ", written ? "" : why.c_str());
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
  // After the joins no worker touches `lines` or `failures`, so the code below reads them without
  // the mutex.
  for (std::thread &t : threads) t.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  double seconds = 0, longest_gap = 0;
  for (const SessionLine &l : lines) {
    seconds += l.seconds;
    longest_gap = std::max(longest_gap, l.longest_gap);
  }
  if (!o.summary.empty()) {
    std::ostringstream text;
    // `sessions` is the size of the whole campaign, not of this shard, since Merge compares its
    // total against it. The shard has to stay last: Merge cuts the header at " shard " to compare
    // campaigns, and anything after that would escape the comparison.
    text << "corvane-monkey campaign seed " << o.seed << " sessions " << o.sessions
         << " session-seconds " << o.session_seconds << " displays " << o.displays.size()
         << " shard " << o.shard << "/" << o.shards << "\n";
    for (const SessionLine &l : lines) {
      char row[160];
      std::snprintf(row, sizeof row, "session %s %llu %s %.6f %016llx\n", l.display.c_str(),
                    static_cast<unsigned long long>(l.session), l.outcome.c_str(), l.seconds,
                    static_cast<unsigned long long>(l.digest));
      text << row;
    }
    std::string why;
    // Returns 2 even when all sessions held, so a shard whose summary is missing does not pass as
    // a success. Scenario files already written stay.
    if (!WriteText(o.summary, text.str(), why)) {
      std::fprintf(stderr, "corvane-monkey: the summary was not written: %s\n", why.c_str());
      return 2;
    }
  }
  // Virtual seconds per wall second is the same ratio as hours per hour: 7200 virtual seconds in
  // 60 seconds of wall time print as 120.0.
  std::printf(
      "corvane-monkey: %zu sessions, %.3f virtual h in %.1f s of wall time with %u jobs "
      "(%.1f virtual h per wall h); %d failed; the longest the firmware went without reading "
      "the buttons was %.3f s (the bound is %.0f s)\n",
      work.size(), seconds / 3600, wall, jobs, wall > 0 ? seconds / wall : 0.0, failures.load(),
      longest_gap, corvane::sim::SecondsFromTicks(corvane::runner::kPollGap));
  return failures == 0 ? 0 : 1;
}
