#pragma once
// The session history, history.json beside the settings file: every link the
// user opened, newest first, with when and how often, and how its compare
// view looked. At most 100 entries; written again, synchronously, after every
// change.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_json.h"
#include "app/stage_restore.h"
#include "base/io_error.h"

namespace quibra::app::settings_store {
class SettingsStore;
}

namespace quibra::app::settings {

struct SessionHistoryEntry {
  std::string uri;  // told apart byte for byte
  std::uint64_t last_opened_unix_ms = 0;
  std::vector<StageRestore> stages;
  std::uint32_t opens = 1;  // stops at its maximum

  bool operator==(const SessionHistoryEntry&) const = default;
};

struct SessionHistoryFile {
  std::uint32_t version = 1;
  std::vector<SessionHistoryEntry> entries;
};

QUIBRA_DECLARE_SETTINGS_RECORD(SessionHistoryEntry);
QUIBRA_DECLARE_SETTINGS_RECORD(SessionHistoryFile);

}  // namespace quibra::app::settings

namespace quibra::app::history {

using settings::SessionHistoryEntry;
using settings::SessionHistoryFile;
using stage_restore::StageRestore;

inline constexpr std::size_t kMaxEntries = 100;
inline constexpr std::string_view kHistoryFileName = "history.json";

// The current time in milliseconds since 1970; 0 before it.
std::uint64_t now_unix_ms();

class SessionHistoryStore {
 public:
  // history.json in the folder of the store's settings file.
  static SessionHistoryStore load_default(const settings_store::SettingsStore& settings);
  // Never fails: a missing or unusable file gives an empty history (and an
  // unusable one is kept aside before it is first replaced).
  static SessionHistoryStore load(std::filesystem::path path);

  // Nothing is written while read-only; every call still reports success.
  base::IoResult<void> save();
  // Moves the link to the top (or adds it) with these stages, counts the opening.
  base::IoResult<void> record(std::string_view uri, std::vector<StageRestore> stages);
  // True when the entry's stages differed and were replaced (and saved).
  base::IoResult<bool> refresh_stages(std::string_view uri, std::vector<StageRestore> stages);
  // Saves only when an entry was dropped.
  base::IoResult<void> remove(std::string_view uri);
  base::IoResult<void> clear();
  // Takes over the recent links of an older settings file, behind the
  // existing entries. True when it added any (and saved).
  base::IoResult<bool> import_legacy_uris(std::span<const std::string> uris);

  const SessionHistoryEntry* entry(std::string_view uri) const;
  const std::vector<SessionHistoryEntry>& entries() const { return entries_; }
  bool read_only() const { return read_only_; }
  void set_read_only(bool on) { read_only_ = on; }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SessionHistoryStore(std::filesystem::path path) : path_(std::move(path)) {}
  void normalize();

  std::filesystem::path path_;
  std::vector<SessionHistoryEntry> entries_;
  bool read_only_ = false;
  bool keep_before_overwrite_ = false;  // the file on disk holds what we could not use
};

// The "recent_sessions"."uris" strings of an older settings file; empty when
// there are none or the file cannot be read.
std::vector<std::string> legacy_recent_session_uris(const std::filesystem::path& settings_path);

}  // namespace quibra::app::history
