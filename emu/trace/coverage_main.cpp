// corvane-coverage: line, branch and function coverage of the firmware image, run on the
// emulated core, mapped to the source through the image's debug information.
//
//   corvane-coverage [--display epson|philips|both] [--lcov FILE] [--html DIR] SCENARIO...
//   corvane-coverage --from-dir DIR [--lcov FILE] [--html DIR]
//
// The first runs the scenario files (through corvane-scenario, power cycles and all) with
// every engine recording its coverage (CORVANE_COVERAGE_DIR); the second takes what the
// engines of other runs left in DIR (`./corvane test --coverage` runs the test suite so).
// Both print one line per folder of the firmware, write the lcov tracefile with --lcov and
// the HTML report (genhtml) with --html. Exit: 0, 1 when a scenario failed (the coverage is
// still written), 2 for bad options or an image without debug information.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/firmware_image.h"
#include "emu/trace/coverage_data.h"
#include "emu/trace/debug_info.h"
#include "emu/trace/line_coverage.h"
#include "runner/scenario_process.h"
#include "sim/files/file_io.h"
#include "sim/user_input.h"

namespace corvane::emu::trace {
namespace {

constexpr const char *kUsage =
    "usage: corvane-coverage [--display {displays}|both] [--lcov FILE] [--html DIR] "
    "SCENARIO...\n"
    "       corvane-coverage --from-dir DIR [--lcov FILE] [--html DIR]\n";

struct Options {
  std::vector<sim::DisplayKind> displays = {sim::kShippedDisplay};
  std::string lcov, html, from_dir, images = DefaultImageDirectory();
  std::vector<std::string> scenarios;
};

bool Parse(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string &to) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      to = argv[++i];
      return true;
    };
    if (arg == "--display") {
      std::string display;
      if (!value(display)) return false;
      if (const std::optional<sim::DisplayKind> one = sim::DisplayNamed(display)) {
        options.displays = {*one};
      } else if (display == "both") {
        options.displays = sim::AllDisplays();
      } else {
        error =
            std::string("--display is ") + sim::DisplayNames() + " or both, not '" + display + "'";
        return false;
      }
    } else if (arg == "--lcov") {
      if (!value(options.lcov)) return false;
    } else if (arg == "--html") {
      if (!value(options.html)) return false;
    } else if (arg == "--from-dir") {
      if (!value(options.from_dir)) return false;
    } else if (arg == "--images") {
      if (!value(options.images)) return false;
    } else if (arg == "--help" || arg == "-h") {
      error.clear();
      return false;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      options.scenarios.push_back(arg);
    }
  }
  if (options.scenarios.empty() == options.from_dir.empty()) {
    error = options.from_dir.empty() ? "no scenario file" : "--from-dir takes no scenario files";
    return false;
  }
  return true;
}

// The coverage files in `directory`, added up per image.
std::vector<CoverageData> ReadDirectory(const std::string &directory) {
  std::vector<CoverageData> images;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(directory, ec)) {
    if (entry.path().extension() != ".cov") continue;
    CoverageData data;
    std::string error;
    if (!ReadCoverageData(entry.path().string(), data, error)) {
      std::fprintf(stderr, "corvane-coverage: %s\n", error.c_str());
      continue;
    }
    bool merged = false;
    for (CoverageData &image : images) {
      if (image.image_hash == data.image_hash) {
        image.Merge(data);
        merged = true;
      }
    }
    if (!merged) images.push_back(std::move(data));
  }
  return images;
}

// Runs the scenario front on every display asked for, its engines leaving their coverage in
// `directory`: the front's worst exit code.
int RunScenarios(const Options &options, const std::string &directory) {
  const std::filesystem::path self = runner::SelfExecutable();
  const std::string front =
      (self.parent_path().parent_path() / "runner" / "corvane-scenario").string();
  setenv(kCoverageDirVariable, directory.c_str(), 1);
  int worst = 0;
  for (const sim::DisplayKind display : options.displays) {
    std::vector<std::string> args = {"--display", sim::DisplayMakerName(display)};
    args.insert(args.end(), options.scenarios.begin(), options.scenarios.end());
    const int status = runner::RunProcess(front, args);
    worst = std::max(worst, status < 0 ? 1 : status);
    if (status == 2 || runner::StopSignal() != 0) break;
  }
  unsetenv(kCoverageDirVariable);
  return worst;
}

int Main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!Parse(argc, argv, options, error)) {
    if (!error.empty()) std::fprintf(stderr, "corvane-coverage: %s\n", error.c_str());
    std::fputs(sim::WithDisplayNames(kUsage).c_str(), error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }

  int status = 0;
  std::vector<CoverageData> recorded;
  if (!options.from_dir.empty()) {
    recorded = ReadDirectory(options.from_dir);
  } else {
    char directory[] = "/tmp/corvane-coverage-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
      std::fprintf(stderr, "corvane-coverage: cannot make a temporary directory\n");
      return 1;
    }
    status = RunScenarios(options, directory);
    recorded = ReadDirectory(directory);
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
    if (status == 2 || runner::StopSignal() != 0)
      return status == 2 ? 2 : 128 + runner::StopSignal();
  }

  // Only the images of this build: coverage of an older image maps to other lines.
  LineCoverage coverage;
  unsigned used = 0;
  for (const sim::DisplayKind display : sim::AllDisplays()) {
    FirmwareImage image;
    const std::string bin = ImagePath(display, options.images);
    if (!LoadFirmwareImage(bin, image, error)) continue;
    const std::uint64_t hash = ImageHash(image.bin);
    for (const CoverageData &data : recorded) {
      if (data.image_hash != hash) continue;
      DebugInfo debug;
      std::string elf = bin.substr(0, bin.size() - 4) + ".elf";
      if (!debug.Load(elf, error)) {
        std::fprintf(stderr, "corvane-coverage: %s\n", error.c_str());
        return 2;
      }
      coverage.Add(debug, image.bin, data);
      ++used;
    }
  }
  if (used < recorded.size()) {
    std::fprintf(stderr, "corvane-coverage: %zu recorded image(s) left out: not the images of %s\n",
                 recorded.size() - used, options.images.c_str());
  }
  if (used == 0) {
    std::fprintf(stderr, "corvane-coverage: nothing recorded on the images of %s\n",
                 options.images.c_str());
    return status != 0 ? status : 1;
  }

  std::ostringstream summary;
  coverage.WriteSummary(summary, CORVANE_SOURCE_DIR);
  std::istringstream lines(summary.str());
  for (std::string line; std::getline(lines, line);) std::printf("coverage %s\n", line.c_str());

  std::string tracefile = options.lcov;
  if (tracefile.empty() && !options.html.empty()) tracefile = options.html + ".info";
  if (!tracefile.empty()) {
    std::ostringstream out;
    coverage.WriteTracefile(out, "corvane");
    const std::string text = out.str();
    if (!sim::WriteFileAtomically(tracefile, text.data(), text.size(), error)) {
      std::fprintf(stderr, "corvane-coverage: %s\n", error.c_str());
      return 1;
    }
    if (!options.lcov.empty()) std::printf("lcov tracefile: %s\n", tracefile.c_str());
  }
  if (!options.html.empty()) {
    std::fflush(stdout);
    const int genhtml = runner::RunProcess(
        "/usr/bin/genhtml",
        {"--quiet", "--branch-coverage", "--demangle-cpp", "--prefix", CORVANE_SOURCE_DIR,
         "--title", "Corvane firmware", "--output-directory", options.html, tracefile});
    if (options.lcov.empty()) std::remove(tracefile.c_str());
    if (genhtml != 0) {
      std::fprintf(stderr, "corvane-coverage: genhtml failed\n");
      return 1;
    }
    std::printf("html report: %s/index.html\n", options.html.c_str());
  }
  return status;
}

}  // namespace
}  // namespace corvane::emu::trace

int main(int argc, char **argv) { return corvane::emu::trace::Main(argc, argv); }
