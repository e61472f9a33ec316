/*
 * Holds the built-in filter presets and profiles as tables built on first use, and turns both
 * record types into JSON and back. Reading goes through the shared record shapes, so missing keys,
 * duplicates and the array form follow the rules of read_record. Presets are written by hand,
 * because a filter config has its own serializer whose result can be an error, and that case is
 * dealt with here. The built-in profiles name their filter by preset id, so the two tables have to
 * change together.
 */
#include "app/settings_presets.h"

#include <array>
#include <chrono>

#include "base/invariant.h"
#include "core/text/case_map.h"

namespace quibra::app::settings {
namespace {

constexpr std::array<std::string_view, 6> kVersionControlAndSystem{
    ".git", ".hg", ".svn", ".DS_Store", "Thumbs.db", "desktop.ini"};

// The size is spelled out: one entry too many fails to compile, but one too few leaves an empty
// view at the end, which globs() would hand out as an empty pattern. The same holds for the lists
// around this one.
constexpr std::array<std::string_view, 68> kBinary{
    "*.png",  "*.jpg",  "*.jpeg", "*.gif",   "*.bmp",  "*.ico",  "*.icns",  "*.tif",  "*.tiff",
    "*.webp", "*.heic", "*.psd",  "*.raw",   "*.zip",  "*.gz",   "*.tgz",   "*.bz2",  "*.xz",
    "*.zst",  "*.7z",   "*.rar",  "*.tar",   "*.jar",  "*.war",  "*.dmg",   "*.iso",  "*.pkg",
    "*.deb",  "*.rpm",  "*.msi",  "*.mp3",   "*.m4a",  "*.aac",  "*.ogg",   "*.flac", "*.wav",
    "*.mp4",  "*.m4v",  "*.mov",  "*.avi",   "*.mkv",  "*.webm", "*.doc",   "*.docx", "*.xls",
    "*.xlsx", "*.ppt",  "*.pptx", "*.odt",   "*.ods",  "*.odp",  "*.pdf",   "*.ttf",  "*.otf",
    "*.woff", "*.woff2", "*.exe", "*.dll",   "*.so",   "*.dylib", "*.a",    "*.lib",  "*.o",
    "*.obj",  "*.class", "*.pyc", "*.wasm",  "*.bin"};

constexpr std::array<std::string_view, 14> kDocuments{
    "*.txt", "*.md",   "*.rtf", "*.doc", "*.docx", "*.xls", "*.xlsx",
    "*.ppt", "*.pptx", "*.pdf", "*.odt", "*.ods",  "*.odp", "*.csv"};

// The order here is also that of the array form: [101, "n", {}] fills id, name and config. A
// record without an id reads as 0. The shape serves reading only, so write_json below has to
// repeat its keys and order.
const auto kPresetFields = record("struct FilterPreset", field("id", &FilterPreset::id),
                                  field("name", &FilterPreset::name, kRequired),
                                  field("config", &FilterPreset::config, kRequired));

using P = Profile;
// No member is required, so {} reads as a default Profile. A member inserted in the middle would
// shift the later positions of the array form.
const auto kProfileFields =
    record("struct Profile", field("id", &P::id), field("name", &P::name),
           field("filter", &P::filter), field("layout", &P::layout),
           field("matching_items", &P::matching_items),
           field("matching_content", &P::matching_content), field("sort", &P::sort),
           field("compare", &P::compare));

FilterPreset preset(std::uint32_t id, std::string name, FileFilterConfig config = {}) {
  return FilterPreset{id, std::move(name), std::move(config)};
}

// The compare rule is not a parameter, so a profile built here keeps the default,
// CompareRule::Content. Without newest_first the sort stays at its default too.
Profile profile(std::uint32_t id, std::string name, std::uint32_t filter, TreeLayoutSetting layout,
                MatchingItemsDisplaySetting items, MatchingDisplaySetting content,
                bool newest_first) {
  Profile p;
  p.id = id;
  p.name = std::move(name);
  p.filter = filter;
  p.layout = layout;
  p.matching_items = items;
  p.matching_content = content;
  if (newest_first) {
    p.sort.key = SortKeySetting::Modified;
    p.sort.ascending = false;
  }
  return p;
}

// No editor produces a time before 1970, but a config built in code could
// hold one; writing must not fail, so such a time is written as the epoch.
FileFilterConfig clamped_to_epoch(const FileFilterConfig& config) {
  // Both ends are raised to the same bound, which keeps their order: a range from 5 s before to 10
  // s after the epoch becomes 0 to 10 s, and one wholly before it becomes 0 to 0.
  FileFilterConfig out = config;
  if (out.modified_range) {
    const core::vfs::SystemTime epoch{};
    out.modified_range->start = std::max(out.modified_range->start, epoch);
    out.modified_range->end = std::max(out.modified_range->end, epoch);
  }
  return out;
}

json::Value write_config(const FileFilterConfig& config) {
  // The config is tried as it stands and clamped only after a refusal, so one that can be written
  // is stored unchanged. The invariant relies on early times being the only reason for serialize()
  // to fail; a new reason would trip it.
  auto value = config.serialize();
  if (value) return std::move(*value);
  auto clamped = clamped_to_epoch(config).serialize();
  QUIBRA_INVARIANT(clamped.has_value(), "a filter config from 1970 on can be written");
  return std::move(*clamped);
}

}  // namespace

base::IoResult<void> read_json(const json::Value& value, FileFilterConfig& out,
                               const ReadOptions&) {
  // read_record calls this for the config member. The config has its own deserializer, so the read
  // options do not reach inside it.
  return json::assign(out, FileFilterConfig::deserialize(value));
}

base::IoResult<void> read_json(const json::Value& value, FilterPreset& out,
                               const ReadOptions& options) {
  return read_record(value, out, options, kPresetFields);
}

json::Value write_json(const FilterPreset& value) {
  json::Value object = json::Value::object();
  object.add("id", write_json(value.id));
  object.add("name", write_json(value.name));
  object.add("config", write_config(value.config));
  return object;
}

QUIBRA_SETTINGS_RECORD(Profile, kProfileFields)

std::vector<std::string> globs(GlobList list) {
  std::span<const std::string_view> names;
  switch (list) {
    case GlobList::VersionControlAndSystem: names = kVersionControlAndSystem; break;
    case GlobList::Binary: names = kBinary; break;
    case GlobList::Documents: names = kDocuments; break;
  }
  // A value outside the enumeration leaves the span empty and gives an empty list.
  return std::vector<std::string>(names.begin(), names.end());
}

const std::vector<FilterPreset>& system_filter_presets() {
  // The lambda runs once, on the first call. Ids follow the row order from 1 and must not be
  // renumbered, since the profiles below refer to them.
  static const std::vector<FilterPreset> table = [] {
    FileFilterConfig visible;
    visible.ignore_hidden = true;
    FileFilterConfig working_copy;
    working_copy.exclude = globs(GlobList::VersionControlAndSystem);
    FileFilterConfig git;
    git.exclude = globs(GlobList::VersionControlAndSystem);
    git.ignore_vcs = true;
    FileFilterConfig text;
    text.exclude = globs(GlobList::Binary);
    text.case_insensitive = true;
    FileFilterConfig documents;
    documents.include = globs(GlobList::Documents);
    documents.case_insensitive = true;
    FileFilterConfig recent;
    recent.modified_within_days = 7;
    std::vector<FilterPreset> out;
    out.push_back(preset(1, "Everything"));
    out.push_back(preset(2, "Visible files", std::move(visible)));
    out.push_back(preset(3, "Working copy", std::move(working_copy)));
    out.push_back(preset(4, "Git repository", std::move(git)));
    out.push_back(preset(5, "Text only", std::move(text)));
    out.push_back(preset(6, "Documents", std::move(documents)));
    out.push_back(preset(7, "Changed this week", std::move(recent)));
    return out;
  }();
  return table;
}

const std::vector<Profile>& system_profiles() {
  using L = TreeLayoutSetting;
  using I = MatchingItemsDisplaySetting;
  using C = MatchingDisplaySetting;
  // The third argument is a preset id from the table above: 4 is "Git repository", 3 "Working
  // copy", 1 "Everything", 6 "Documents" and 7 "Changed this week".
  static const std::vector<Profile> table{
      profile(1, "Code review", 4, L::List, I::DifferencesOnly, C::Preview, false),
      profile(2, "Working copies", 3, L::Tree, I::Preview, C::Preview, false),
      profile(3, "Audit", 1, L::Tree, I::Show, C::Show, false),
      profile(4, "Documents", 6, L::List, I::Show, C::Preview, true),
      profile(5, "Recent changes", 7, L::List, I::Show, C::Preview, true),
  };
  return table;
}

std::string_view text_of(FilterPresetError error) {
  switch (error) {
    case FilterPresetError::EmptyName: return "Name the preset to save it.";
    case FilterPresetError::BuiltIn: return "Built-in presets cannot be edited; clone it first.";
    case FilterPresetError::NoFreeId: return "No id is left for a new entry; delete one first.";
  }
  return {};
}

// The keys are compared as bytes, so "Ärger" sorts after "b5": its lower-case first letter starts
// with byte 0xC3 in UTF-8, above any ASCII letter.
std::string name_sort_key(std::string_view name) { return core::case_map::to_lower_full(name); }

}  // namespace quibra::app::settings
