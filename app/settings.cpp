/*
 * Binds the settings structs to their JSON keys and implements the lookups and edits on filter
 * presets and profiles. Both lists share the row templates below: a Settings method passes its
 * list, the list's id counter and a callback that fills in the content. Built-in records sit in
 * separate system tables under ids 1-99, and user records are numbered from 100. Deleting a record
 * does not lower the counter, so its id is normally not handed out again. deserialize does not
 * call reconcile, which is the step that numbers records and repairs references.
 */
#include "app/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "app/settings_text.h"
#include "base/invariant.h"

namespace quibra::app::settings {
namespace {

// The quoted names are the keys in the JSON document, so changing one changes the stored format,
// while renaming the C++ member alone does not.
const auto kThemeFields =
    record("struct ThemeSettings", field("selected", &ThemeSettings::selected),
           field("chooser_sort", &ThemeSettings::chooser_sort));

const auto kApplicationFields =
    record("struct ApplicationSettings", field("check_updates", &ApplicationSettings::check_updates),
           field("file_manager_item", &ApplicationSettings::file_manager_item));

using W = WorkbenchSettings;
const auto kWorkbenchFields =
    record("struct WorkbenchSettings", field("menu_style", &W::menu_style),
           field("vertical_tabs", &W::vertical_tabs), field("on_launch", &W::on_launch),
           field("smooth_scrolling", &W::smooth_scrolling),
           field("developer_tools", &W::developer_tools));

using S = Settings;
const auto kSettingsFields = record(
    "struct Settings", field("theme", &S::theme), field("font", &S::font),
    field("editor", &S::editor), field("application", &S::application),
    field("workbench", &S::workbench), field("terminal", &S::terminal),
    field("repository", &S::repository), field("filter_presets", &S::filter_presets),
    field("next_filter_preset_id", &S::next_filter_preset_id), field("profiles", &S::profiles),
    field("next_profile_id", &S::next_profile_id),
    field("default_profile", &S::default_profile_id),
    field("follower_profile", &S::follower_profile_id), field("explorer", &S::explorer),
    field("file_operations", &S::file_operations));

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();
// These three are ids in the system tables. The records must stay there, since the fallback
// lookups go through built_in, which treats a missing one as a broken invariant.
constexpr std::uint32_t kEverything = 1;
constexpr std::uint32_t kFallbackDefaultProfile = 2;
constexpr std::uint32_t kFallbackFollowerProfile = 1;

// Ids count up to the top of the range and stay there.
std::uint32_t plus_one(std::uint32_t id) { return id == kMaxId ? kMaxId : id + 1; }

// Gives 0 for an empty list and 206 for ids 100 and 205. If a row holds kMaxId the result is
// kMaxId itself, an id already in use, which fresh_id has to allow for.
template <class Row>
std::uint32_t above_all(const std::vector<Row>& rows) {
  std::uint32_t above = 0;
  for (const Row& row : rows) above = std::max(above, plus_one(row.id));
  return above;
}

// The id a new user record gets: above every id in use and at least the
// counter and 100. Once the top of the range is taken, the lowest id no
// record has; nothing when every user id is taken.
template <class Row>
std::optional<std::uint32_t> fresh_id(const std::vector<Row>& rows, std::uint32_t counter) {
  // With ids 100 and 205 and a counter of 150 this picks 206; with a counter of 300 it picks 300.
  std::uint32_t id = std::max({above_all(rows), counter, kFirstUserId});
  auto taken = [&](std::uint32_t candidate) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Row& row) { return row.id == candidate; });
  };
  // A clash here means some row holds kMaxId; otherwise above_all is already greater than every id
  // in the list.
  if (!taken(id)) return id;
  std::vector<std::uint32_t> ids;
  // Ids below the user range are left out, because the scan starts at kFirstUserId and would stop
  // at once on a smaller one.
  for (const Row& row : rows)
    if (row.id >= kFirstUserId) ids.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  // Duplicates would end the scan too early: with 100, 100, 101 the second 100 differs from the
  // wanted 101, and 101 would be returned although it is taken.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::uint32_t want = kFirstUserId;
  // Walks up until the first gap: 100, 101, 4294967295 gives 102.
  for (std::uint32_t used : ids) {
    if (used != want) break;
    // Returning before the increment keeps want from wrapping round to 0.
    if (want == kMaxId) return std::nullopt;
    ++want;
  }
  return want;
}

template <class Row>
const Row* find_row(const std::vector<Row>& system, const std::vector<Row>& user,
                    std::uint32_t id) {
  // 0 marks a record without an id, and several rows may carry it, so it must not match.
  if (id == 0) return nullptr;
  const std::vector<Row>& rows = is_system_filter_preset(id) ? system : user;
  for (const Row& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

template <class Row>
const Row& built_in(const std::vector<Row>& system, std::uint32_t id, const char* message) {
  // Passing the system table as both lists keeps the search inside it whichever range the id falls
  // in.
  const Row* row = find_row(system, system, id);
  QUIBRA_INVARIANT(row != nullptr, message);
  return *row;
}

const FilterPreset& everything() {
  return built_in(system_filter_presets(), kEverything, "Everything is in the system table");
}

// Finds the first row with this id for editing, or end(). Id 0 gives end() even if unnumbered rows
// exist, so saving with id 0 adds a record instead of overwriting one of those.
template <class Row>
typename std::vector<Row>::iterator user_row(std::vector<Row>& rows, std::uint32_t id) {
  if (id == 0) return rows.end();
  return std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
}

using Saved = std::expected<std::uint32_t, FilterPresetError>;

// Adds a row at the end under a fresh id. The id is obtained before anything is changed, so on
// NoFreeId the list and counter are as before. The counter then moves past the new id but never
// down: after 100 it becomes 101, and a later value such as 300 stays.
template <class Row, class Fill>
Saved append_row(std::vector<Row>& rows, std::uint32_t& counter, std::string name, Fill&& fill) {
  auto id = fresh_id(rows, counter);
  if (!id) return std::unexpected(FilterPresetError::NoFreeId);
  Row row;
  row.id = *id;
  row.name = std::move(name);
  fill(row);
  rows.push_back(std::move(row));
  counter = std::max(counter, plus_one(*id));
  return *id;
}

// Replaces a user row in place, keeping its position and id, or appends a new one. An id that
// matches no row is not kept; the caller must use the returned id. Names are trimmed but not
// checked for duplicates. fill runs at most once, on exactly one of the two routes, which matters
// because some callbacks move their captured data out.
template <class Row, class Fill>
Saved save_row(std::vector<Row>& rows, std::uint32_t& counter, std::optional<std::uint32_t> id,
               std::string_view name, Fill&& fill) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(FilterPresetError::EmptyName);
  if (id && is_system_filter_preset(*id)) return std::unexpected(FilterPresetError::BuiltIn);
  if (id) {
    if (auto it = user_row(rows, *id); it != rows.end()) {
      // The temporary string is built before the assignment, so this also works when name views
      // the row's own current name.
      it->name = std::string(trimmed);
      fill(*it);
      return *id;
    }
  }
  return append_row(rows, counter, std::string(trimmed), fill);
}

bool ends_with_copy(std::string_view text) {
  constexpr std::string_view kCopy = " copy";
  // Strictly longer, so that something is left as a base once the suffix is cut off.
  return text.size() > kCopy.size() && text.ends_with(kCopy);
}

// "Docs copy 3" and "Docs copy" are copies of "Docs"; anything else is its
// own base.
std::string_view clone_base(std::string_view name) {
  std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) {
    std::string_view number = name.substr(space + 1);
    bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (digits) {
      std::string_view before = name.substr(0, space);
      // Only a number that follows " copy" is dropped: "Docs 3" remains "Docs 3". One suffix is
      // removed at most, so "Docs copy copy" gives "Docs copy". The 5 is the length of " copy".
      return ends_with_copy(before) ? before.substr(0, before.size() - 5) : name;
    }
  }
  return ends_with_copy(name) ? name.substr(0, name.size() - 5) : name;
}

// Works out a free name, then appends through append_row. Names in both the system table and the
// user's list count as taken. Cloning "Docs copy 3" starts again from "Docs", so it yields "Docs
// copy" if that is free, otherwise "Docs copy 2" and so on.
template <class Row, class Fill>
Saved clone_row(const std::vector<Row>& system, std::vector<Row>& rows, std::uint32_t& counter,
                std::string_view name, Fill&& fill) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(FilterPresetError::EmptyName);
  std::string_view base = clone_base(trimmed);
  auto taken = [&](const std::string& candidate) {
    auto same = [&](const Row& row) { return row.name == candidate; };
    return std::any_of(system.begin(), system.end(), same) ||
           std::any_of(rows.begin(), rows.end(), same);
  };
  std::string candidate = fmt::format("{} copy", base);
  // Ends because the lists are finite and each n gives a different name.
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = fmt::format("{} copy {}", base, n);
  return append_row(rows, counter, std::move(candidate), fill);
}

template <class Row>
bool delete_row(std::vector<Row>& rows, std::uint32_t id) {
  auto it = user_row(rows, id);
  if (it == rows.end()) return false;
  rows.erase(it);
  return true;
}

// Numbers the records without an id, then keeps the counter above them all.
template <class Row>
void reconcile_ids(std::vector<Row>& rows, std::uint32_t& next) {
  // Example: next 0 and ids 0, 150, 0. The first blank row gets 151, the second 152, and next ends
  // at 153.
  std::uint32_t counter = next;
  bool numbered = false;
  for (Row& row : rows) {
    if (row.id != 0) continue;
    auto id = fresh_id(rows, counter);
    // With no id left, the remaining rows keep 0 and lookups do not find them.
    if (!id) break;
    row.id = *id;
    counter = std::max(counter, plus_one(*id));
    numbered = true;
  }
  if (numbered) next = counter;
  // Also covers lists where nothing was numbered: an empty one with next 0 gets 100, and a counter
  // already at 500 above ids up to 150 stays at 500.
  next = std::max({next, above_all(rows), kFirstUserId});
}

}  // namespace

QUIBRA_SETTINGS_RECORD(ThemeSettings, kThemeFields)
QUIBRA_SETTINGS_RECORD(ApplicationSettings, kApplicationFields)
QUIBRA_SETTINGS_RECORD(WorkbenchSettings, kWorkbenchFields)
QUIBRA_SETTINGS_RECORD(Settings, kSettingsFields)

std::string Settings::serialize() const { return json::write(write_json(*this)); }

// Parse errors and wrong shapes come back through the same result. The settings are built as a new
// value, so the caller's current ones are untouched on failure.
base::IoResult<Settings> Settings::deserialize(std::string_view bytes) {
  auto value = json::parse(bytes);
  if (!value) return std::unexpected(std::move(value.error()));
  // The record readers also take arrays; a document must be an object.
  if (value->kind() != json::Kind::Object) return json::invalid_type(*value, "struct Settings");
  return from_json_value<Settings>(*value);
}

// The pointer leads into the system table or the user's vector. Saving, cloning, moving, sorting
// or deleting presets can leave it dangling or pointing at a different record, so don't hold it
// across edits.
const FilterPreset* Settings::filter_preset(std::uint32_t id) const {
  return find_row(system_filter_presets(), filter_presets, id);
}

const Profile* Settings::profile(std::uint32_t id) const {
  return find_row(system_profiles(), profiles, id);
}

const FilterPreset& Settings::profile_filter(std::uint32_t profile_id) const {
  const Profile* p = profile(profile_id);
  // An unknown profile and a profile whose filter no longer exists both end at the Everything
  // preset.
  const FilterPreset* preset = p ? filter_preset(p->filter) : nullptr;
  return preset ? *preset : everything();
}

const Profile& Settings::default_profile() const {
  if (const Profile* p = profile(default_profile_id)) return *p;
  return built_in(system_profiles(), kFallbackDefaultProfile,
                  "the default profile is in the system table");
}

const Profile& Settings::follower_profile() const {
  if (const Profile* p = profile(follower_profile_id)) return *p;
  return built_in(system_profiles(), kFallbackFollowerProfile,
                  "the follower profile is in the system table");
}

const FilterPreset& Settings::explorer_filter() const {
  const FilterPreset* preset = filter_preset(explorer.filter);
  return preset ? *preset : everything();
}

std::expected<std::uint32_t, FilterPresetError> Settings::save_filter_preset(
    std::optional<std::uint32_t> id, std::string_view name, FileFilterConfig config) {
  // Moving config inside the callback relies on save_row calling it no more than once.
  return save_row(filter_presets, next_filter_preset_id, id, name,
                  [&](FilterPreset& p) { p.config = std::move(config); });
}

std::expected<std::uint32_t, FilterPresetError> Settings::clone_filter_preset(
    std::string_view name, FileFilterConfig config) {
  return clone_row(system_filter_presets(), filter_presets, next_filter_preset_id, name,
                   [&](FilterPreset& p) { p.config = std::move(config); });
}

bool Settings::move_filter_preset(std::uint32_t id, PresetMove direction) {
  auto it = user_row(filter_presets, id);
  if (it == filter_presets.end()) return false;
  switch (direction) {
    case PresetMove::Top:
      if (it == filter_presets.begin()) return false;
      // Rotating keeps the order of the others: A, B, C with C moved to the top gives C, A, B,
      // where a swap would give C, B, A.
      std::rotate(filter_presets.begin(), it, it + 1);
      return true;
    case PresetMove::Up:
      if (it == filter_presets.begin()) return false;
      std::iter_swap(it, it - 1);
      return true;
    case PresetMove::Down:
      if (it + 1 == filter_presets.end()) return false;
      std::iter_swap(it, it + 1);
      return true;
  }
  return false;
}

bool Settings::sort_filter_presets() {
  return sort_rows_by_name(filter_presets, [](const FilterPreset& p) -> const std::string& {
    return p.name;
  });
}

bool Settings::delete_filter_preset(std::uint32_t id) { return delete_row(filter_presets, id); }

std::expected<std::uint32_t, FilterPresetError> Settings::save_profile(
    std::optional<std::uint32_t> id, std::string_view name, const ProfileMembers& members) {
  return save_row(profiles, next_profile_id, id, name,
                  [&](Profile& p) { p.set_members(members); });
}

std::expected<std::uint32_t, FilterPresetError> Settings::clone_profile(
    std::string_view name, const ProfileMembers& members) {
  return clone_row(system_profiles(), profiles, next_profile_id, name,
                   [&](Profile& p) { p.set_members(members); });
}

// Unlike deleting a preset, this repairs the two references at once, so neither keeps naming the
// deleted profile. They change only if a row was really removed.
bool Settings::delete_profile(std::uint32_t id) {
  if (!delete_row(profiles, id)) return false;
  if (default_profile_id == id) default_profile_id = kFallbackDefaultProfile;
  if (follower_profile_id == id) follower_profile_id = kFallbackFollowerProfile;
  return true;
}

void Settings::reconcile() {
  // Numbering comes before the reference checks, so a reference to an id handed out just now is
  // kept instead of being reset.
  reconcile_ids(filter_presets, next_filter_preset_id);
  reconcile_ids(profiles, next_profile_id);
  if (!profile(default_profile_id)) default_profile_id = kFallbackDefaultProfile;
  if (!profile(follower_profile_id)) follower_profile_id = kFallbackFollowerProfile;
  // Filters named inside profiles are not repaired here; profile_filter handles those at lookup.
  if (!filter_preset(explorer.filter)) explorer.filter = kEverything;
}

void Settings::reset_keeping_user_lists() {
  Settings fresh;
  // The lists must be moved out before *this is overwritten, and the counters go with them so that
  // numbering continues where it was.
  fresh.filter_presets = std::move(filter_presets);
  fresh.profiles = std::move(profiles);
  fresh.next_filter_preset_id = next_filter_preset_id;
  fresh.next_profile_id = next_profile_id;
  *this = std::move(fresh);
  // A fresh Settings has both profile references at 0, which finds nothing, so this sets the
  // default profile to 2 and the follower profile to 1.
  reconcile();
}

}  // namespace quibra::app::settings
