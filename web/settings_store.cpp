/*
 * Loads the settings file of one display build and writes it back. Open has to run before Save,
 * because it sets the directory, the lock and the read-only flag that decide whether Save writes
 * at all. Save leaves saved_ as Open read it.
 */
#include "web/settings_store.h"

#include "panel/flash_state.h"
#include "panel/state_directory.h"
#include "sim/user_input.h"

namespace corvane::web {

SettingsStore::SettingsStore(sim::DisplayKind display, bool fresh)
    : display_(display), fresh_(fresh) {}

std::string SettingsStore::FileName() const {
  return std::string("flash-") + sim::DisplayModuleName(display_) + ".bin";
}

bool SettingsStore::Open() {
  std::string error;
  directory_ = panel::OpenStateDirectory(&error);
  if (!directory_) {
    note_ = error + "; the settings will not be kept";
    return true;
  }
  if (fresh_) {
    note_ = "factory settings; the saved ones are left alone";
    return true;
  }
  note_ = "settings kept in " + *directory_ + "/" + FileName();
  long holder = 0;
  lock_ = panel::StateFileLock::TryAcquire(*directory_, FileName(), &holder, &error);
  if (!lock_.held()) {
    read_only_ = true;
    note_ = error + "; read-only: changes are not kept";
  }
  std::vector<unsigned char> bytes;
  switch (panel::ReadStateFile(*directory_, FileName(), bytes, &error)) {
    case sim::ReadStatus::kOk:
      // A file of another length is not loaded: saved_ stays empty and the run goes on. Saving is
      // not switched off by this, so with the lock held a later Save writes to the same file name.
      if (bytes.size() == panel::kSettingsSize) {
        saved_ = std::move(bytes);
      } else {
        note_ = *directory_ + "/" + FileName() + " is not a settings file; factory settings";
      }
      break;
    case sim::ReadStatus::kMissing:
      break;
    case sim::ReadStatus::kRefused:
      // Left alone, and no unit is run on factory settings that would not be kept.
      read_only_ = true;
      note_ = error;
      return false;
  }
  return true;
}

bool SettingsStore::Save(const sim::FlashEe &flash, std::string *error) {
  // Having nothing to write counts as success, so false means that a write was tried and failed.
  if (fresh_ || read_only_ || !directory_) return true;
  return panel::WriteStateFile(*directory_, FileName(), panel::SaveSettings(flash), error, &lock_);
}

}  // namespace corvane::web
