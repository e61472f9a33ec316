/*
 * Keeps the list of closed tabs, newest first, and stores it as versioned JSON. Loading accepts
 * versions 1 and 2, while saving writes version 2 or removes the file when the list is empty. A
 * file that exists but cannot be used gives an empty list and a flag, and the next save then sets
 * that file aside before it writes. Tabs closed together share a group number and stand next to
 * each other, which is what lets pop_group bring them back as one.
 */
#include "app/closed_tabs.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "app/settings_store.h"
#include "base/state_file.h"

namespace quibra::app::settings {
namespace {

const auto kPlaceFields = record("struct Place", field("pinned", &Place::pinned, kRequired),
                                 field("index", &Place::index, kRequired));

// `place` may be absent: entries converted from version 1 have none.
const auto kEntryFields =
    record("struct ClosedTab", field("tab", &ClosedTab::tab, kRequired), field("place", &ClosedTab::place),
           field("group", &ClosedTab::group, kRequired));

// The order matters, because read_json tells the keys apart by their index here: 0 is the version,
// the other one the tabs.
constexpr std::array<std::string_view, 2> kFileKeys{"version", "tabs"};

}  // namespace

QUIBRA_SETTINGS_RECORD(Place, kPlaceFields)
QUIBRA_SETTINGS_RECORD(ClosedTab, kEntryFields)

// "tabs" stays a plain value until the version says what it holds.
base::IoResult<void> read_json(const json::Value& value, ClosedTabsFile& out, const ReadOptions&) {
  // Filled apart from `out`, which stays untouched when reading fails.
  ClosedTabsFile file;
  auto seen = json::read_record(value, {"struct ClosedTabsFile", kFileKeys},
                                [&](std::size_t field, const json::Value& v) -> base::IoResult<void> {
                                  if (field == 0) return json::assign(file.version, v.as_u32());
                                  file.tabs = v;
                                  return {};
                                });
  if (!seen) return std::unexpected(std::move(seen.error()));
  out = std::move(file);
  return {};
}

json::Value write_json(const ClosedTabsFile& value) {
  json::Value object = json::Value::object();
  object.add("version", write_json(value.version));
  object.add("tabs", value.tabs);
  return object;
}

}  // namespace quibra::app::settings

namespace quibra::app::closed_tabs {

namespace fs = std::filesystem;
namespace json = base::json;
using base::IoErrorKind;
using base::IoResult;

namespace {

constexpr std::string_view kNoun = "state file";

// The entries a parsed file holds, or none when it cannot be used.
std::optional<std::vector<ClosedTab>> read_entries(const ClosedTabsFile& file) {
  if (file.version == 1) {
    auto tabs = settings::from_json_value<std::vector<TabRestore>>(file.tabs);
    if (!tabs) return std::nullopt;
    std::vector<ClosedTab> out;
    out.reserve(std::min(tabs->size(), kMaxEntries));
    // Each old tab is a group of its own, the newest with the highest number.
    for (std::size_t i = 0; i < tabs->size() && i < kMaxEntries; ++i)
      out.push_back(ClosedTab{std::move((*tabs)[i]), std::nullopt, std::numeric_limits<std::uint64_t>::max() - i});
    return out;
  }
  // The list is newest first, so cutting its end drops the oldest entries.
  if (file.version == 2) {
    auto entries = settings::from_json_value<std::vector<ClosedTab>>(file.tabs);
    if (!entries) return std::nullopt;
    if (entries->size() > kMaxEntries) entries->resize(kMaxEntries);
    return std::move(*entries);
  }
  // An unknown version counts as unusable, so load has the file kept instead of overwritten.
  return std::nullopt;
}

}  // namespace

ClosedTabs ClosedTabs::load(const fs::path& path) {
  ClosedTabs list;
  auto bytes = base::state_file::read_bytes(path);
  if (!bytes) {
    // A missing file is the normal first start and leaves nothing to keep. After any other read
    // error there may be content worth saving.
    list.keep_before_overwrite_ = bytes.error().kind != IoErrorKind::NotFound;
    return list;
  }
  auto file = settings::deserialize<ClosedTabsFile>(*bytes);
  std::optional<std::vector<ClosedTab>> entries;
  if (file) entries = read_entries(*file);
  // Reached both when the text does not parse and when its entries cannot be used.
  if (!entries) {
    list.keep_before_overwrite_ = true;
    return list;
  }
  list.entries_ = std::move(*entries);
  return list;
}

std::string ClosedTabs::encode() const {
  json::Value root = settings::write_json(ClosedTabsFile{2, settings::write_json(entries_)});
  // The entries pass through a general value, where a 32-bit float is
  // widened to 64 bits before it is written.
  root.widen_f32();
  return json::write(root);
}

IoResult<void> ClosedTabs::save(const fs::path& path) {
  // If setting the file aside fails, nothing is written and the flag stays set, so the next save
  // tries again.
  if (keep_before_overwrite_) {
    if (auto r = base::state_file::keep_aside(path, kNoun); !r) return r;
    keep_before_overwrite_ = false;
  }
  // A file that is already gone counts as removed.
  if (entries_.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return base::errno_error(fmt::format("cannot remove {}", path.string()));
    return {};
  }
  return base::state_file::write_bytes_atomically(path, encode());
}

void ClosedTabs::push_group(std::vector<std::pair<TabRestore, std::optional<Place>>> tabs) {
  if (tabs.empty()) return;
  // One above the highest number in use: groups 3, 3, 1 give 4, and an empty list gives 0. Numbers
  // from version 1 files start at the largest 64-bit value, where adding 1 would wrap to 0, so
  // those from kFirstOldGroup up are left out.
  std::uint64_t group = 0;
  for (const ClosedTab& e : entries_)
    if (e.group < kFirstOldGroup) group = std::max(group, e.group + 1);
  std::vector<ClosedTab> fresh;
  fresh.reserve(tabs.size() + entries_.size());
  // Goes in reverse so that the last tab ends up in front: pushing A, B onto X gives B, A, X.
  for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
    fresh.push_back(ClosedTab{std::move(it->first), std::move(it->second), group});
  for (ClosedTab& e : entries_) {
    if (fresh.size() == kMaxEntries) break;
    fresh.push_back(std::move(e));
  }
  // Needed when the group alone exceeds the limit; the tabs given first are the ones dropped.
  if (fresh.size() > kMaxEntries) fresh.resize(kMaxEntries);
  entries_ = std::move(fresh);
}

std::vector<ClosedTab> ClosedTabs::pop_group() {
  if (entries_.empty()) return {};
  // Only the run at the front is taken, which is the whole group because push_group adds its tabs
  // side by side.
  const std::uint64_t group = entries_.front().group;
  std::size_t n = 0;
  while (n < entries_.size() && entries_[n].group == group) ++n;
  std::vector<ClosedTab> out(std::make_move_iterator(entries_.begin()),
                             std::make_move_iterator(entries_.begin() + static_cast<std::ptrdiff_t>(n)));
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(n));
  // Undoes the reversal of push_group, so B, A comes back as A, B.
  std::reverse(out.begin(), out.end());
  return out;
}

// The index counts from the newest entry. The rest of its group keeps its number and still comes
// back together.
std::optional<ClosedTab> ClosedTabs::take(std::size_t index) {
  if (index >= entries_.size()) return std::nullopt;
  ClosedTab out = std::move(entries_[index]);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

fs::path closed_tabs_path(const settings_store::SettingsStore& settings) {
  // A settings path without a folder part has an empty parent, which is written as the current
  // folder.
  fs::path folder = settings.path().parent_path();
  return (folder.empty() ? fs::path(".") : folder) / kClosedTabsFileName;
}

}  // namespace quibra::app::closed_tabs
