// The unit's Flash/EE settings for the web panel, kept exactly as the terminal panel keeps
// them: the same file of the state directory for the display build, read at start unless
// the run is fresh, written whole (aside, then renamed) after a change and at the end.
#ifndef CORVANE_WEB_SETTINGS_STORE_H
#define CORVANE_WEB_SETTINGS_STORE_H

#include <optional>
#include <string>
#include <vector>

#include "panel/state_directory.h"
#include "sim/parts/display_panel.h"
#include "sim/peripherals/flash_ee.h"

namespace corvane::web {

class SettingsStore {
 public:
  // `fresh`: start from the factory cells and leave the saved ones alone.
  SettingsStore(sim::DisplayKind display, bool fresh);

  // Finds the state directory, takes the settings file's lock and reads the saved settings.
  // False when the settings file is there but refused (a directory, a FIFO, a file too
  // large: the terminal panel refuses to start on it too), with `note()` saying why. Any
  // other problem is not fatal (the unit then runs on factory settings); `note()` tells the
  // user either way. While another bench holds the lock, the settings are read but never
  // saved.
  bool Open();

  // The settings to start a unit with, if any were saved.
  const std::optional<std::vector<unsigned char>> &saved() const { return saved_; }
  // One line for the user: where the settings live, or why they are not kept.
  const std::string &note() const { return note_; }
  // Whether changes are kept: not in a fresh run, nor while another bench holds the file,
  // nor without a state directory.
  bool keeps_changes() const { return !fresh_ && !read_only_ && directory_.has_value(); }

  // Writes the settings pages of `flash` to the file (nothing for a fresh run). False with
  // `error` set if the file could not be written.
  bool Save(const sim::FlashEe &flash, std::string *error);

 private:
  std::string FileName() const;

  sim::DisplayKind display_;
  bool fresh_;
  std::optional<std::string> directory_;
  std::optional<std::vector<unsigned char>> saved_;
  panel::StateFileLock lock_;
  bool read_only_ = false;
  std::string note_;
};

}  // namespace corvane::web

#endif
