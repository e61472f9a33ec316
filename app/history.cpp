/*
 * Holds the opened links in memory, front entry newest, and mirrors them to one JSON file. Loading
 * decodes the file and then trims the list; a change edits the list first and then rewrites the
 * whole file through save(), so a failed write leaves the change in memory. The place in the list
 * decides what is dropped, not the stored time. A flag set while loading makes the first real
 * write move an unusable file aside.
 */
#include "app/history.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_set>

#include "app/settings_store.h"
#include "base/json.h"
#include "base/state_file.h"

namespace quibra::app::settings {
namespace {

// The order counts as well as the names: an entry may also come as a plain array read by position,
// so ["A", 5] is link and time. Absent stages and opens keep the struct's defaults.
const auto kEntryFields = record("struct SessionHistoryEntry", field("uri", &SessionHistoryEntry::uri, kRequired),
                                 field("last_opened_unix_ms", &SessionHistoryEntry::last_opened_unix_ms, kRequired),
                                 field("stages", &SessionHistoryEntry::stages),
                                 field("opens", &SessionHistoryEntry::opens));

const auto kFileFields = record("struct SessionHistoryFile", field("version", &SessionHistoryFile::version, kRequired),
                                field("entries", &SessionHistoryFile::entries, kRequired));

}  // namespace

base::IoResult<void> read_json(const json::Value& value, SessionHistoryEntry& out, const ReadOptions& options) {
  return read_record(value, out, options, kEntryFields);
}

// By hand: the record writer knows no 64-bit member.
json::Value write_json(const SessionHistoryEntry& e) {
  json::Value object = json::Value::object();
  object.add("uri", write_json(e.uri));
  object.add("last_opened_unix_ms", json::Value(e.last_opened_unix_ms));
  object.add("stages", write_json(e.stages));
  object.add("opens", write_json(e.opens));
  return object;
}

QUIBRA_SETTINGS_RECORD(SessionHistoryFile, kFileFields)

}  // namespace quibra::app::settings

namespace quibra::app::history {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

constexpr std::string_view kNoun = "state file";

std::uint64_t now_unix_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

SessionHistoryStore SessionHistoryStore::load_default(const settings_store::SettingsStore& settings) {
  fs::path folder = settings.path().parent_path();
  return load(folder.empty() ? fs::path(kHistoryFileName) : folder / kHistoryFileName);
}

SessionHistoryStore SessionHistoryStore::load(fs::path path) {
  SessionHistoryStore store(std::move(path));
  auto bytes = base::state_file::read_bytes(store.path_);
  if (!bytes) {
    // A missing file leaves nothing to preserve; after another read error something may still be
    // there, so it is kept.
    store.keep_before_overwrite_ = bytes.error().kind != IoErrorKind::NotFound;
    return store;
  }
  auto file = settings::deserialize<SessionHistoryFile>(*bytes);
  if (!file || file->version != 1) {
    // A version this build does not read counts as unusable too.
    store.keep_before_overwrite_ = true;
    return store;
  }
  store.entries_ = std::move(file->entries);
  // The file may repeat links or hold too many. Only memory is trimmed here; the disk follows at
  // the next save.
  store.normalize();
  return store;
}

// The first entry of a link wins, so A, B, A becomes A, B. The limit counts kept entries, so
// repeats use up no place.
void SessionHistoryStore::normalize() {
  std::unordered_set<std::string> seen;
  std::vector<SessionHistoryEntry> kept;
  kept.reserve(std::min(entries_.size(), kMaxEntries));
  for (auto& e : entries_) {
    if (kept.size() == kMaxEntries) break;
    if (!seen.insert(e.uri).second) continue;
    kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
}

IoResult<void> SessionHistoryStore::save() {
  // keep_before_overwrite_ stays set here, so a save after read-only is switched off still keeps
  // the old file aside.
  if (read_only_) return {};
  std::string bytes = settings::serialize(SessionHistoryFile{1, entries_});
  if (keep_before_overwrite_) {
    // If this fails, nothing is overwritten and the flag stays set, so the next save tries again.
    if (auto r = base::state_file::keep_aside(path_, kNoun); !r) return r;
    keep_before_overwrite_ = false;
  }
  return base::state_file::write_bytes_atomically(path_, bytes);
}

IoResult<void> SessionHistoryStore::record(std::string_view uri, std::vector<StageRestore> stages) {
  // opens starts at 0 because the increment below serves both cases: a new link ends at 1, a
  // stored 4 at 5.
  SessionHistoryEntry e{.uri = std::string(uri), .last_opened_unix_ms = 0, .stages = {}, .opens = 0};
  if (auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& x) { return x.uri == uri; });
      it != entries_.end()) {
    e = std::move(*it);
    entries_.erase(it);
  }
  e.stages = std::move(stages);
  e.last_opened_unix_ms = now_unix_ms();
  if (e.opens < std::numeric_limits<std::uint32_t>::max()) ++e.opens;
  entries_.insert(entries_.begin(), std::move(e));
  normalize();
  return save();
}

IoResult<bool> SessionHistoryStore::refresh_stages(std::string_view uri, std::vector<StageRestore> stages) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& x) { return x.uri == uri; });
  // An unknown link is no error. Place, time and count stay as they are, since this is not an
  // opening.
  if (it == entries_.end() || it->stages == stages) return false;
  it->stages = std::move(stages);
  if (auto r = save(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

IoResult<void> SessionHistoryStore::remove(std::string_view uri) {
  if (std::erase_if(entries_, [&](const auto& x) { return x.uri == uri; }) == 0) return {};
  return save();
}

IoResult<void> SessionHistoryStore::clear() {
  entries_.clear();
  return save();
}

IoResult<bool> SessionHistoryStore::import_legacy_uris(std::span<const std::string> uris) {
  if (uris.empty()) return false;
  const std::uint64_t now = now_unix_ms();
  bool added = false;
  for (std::size_t i = 0; i < uris.size(); ++i) {
    // entry() also sees links appended earlier in this loop, so a repeat within uris is added
    // once.
    if (entry(uris[i])) continue;
    // Times step down by a millisecond per place to keep the given order: with now at 1000 the
    // first link gets 999, the second 998. The comparison keeps the unsigned subtraction from
    // wrapping.
    std::uint64_t position = i + 1;
    entries_.push_back(SessionHistoryEntry{
        .uri = uris[i], .last_opened_unix_ms = now > position ? now - position : 0, .stages = {}, .opens = 1});
    added = true;
  }
  if (!added) return false;
  normalize();
  if (auto r = save(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

// The pointer goes into entries_, so the next change to the list can leave it dangling.
const SessionHistoryEntry* SessionHistoryStore::entry(std::string_view uri) const {
  for (const auto& e : entries_)
    if (e.uri == uri) return &e;
  return nullptr;
}

std::vector<std::string> legacy_recent_session_uris(const fs::path& settings_path) {
  std::vector<std::string> out;
  auto bytes = base::state_file::read_bytes(settings_path);
  if (!bytes) return out;
  auto doc = base::json::parse(*bytes);
  if (!doc || doc->kind() != base::json::Kind::Object) return out;
  const auto* recent = doc->find("recent_sessions");
  if (!recent || recent->kind() != base::json::Kind::Object) return out;
  const auto* uris = recent->find("uris");
  if (!uris || uris->kind() != base::json::Kind::Array) return out;
  for (const auto& item : uris->items())
    if (item.kind() == base::json::Kind::String) out.push_back(item.text());
  return out;
}

}  // namespace quibra::app::history
