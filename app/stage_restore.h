#pragma once
// How the compare view of one compared root looked when the user left it:
// its layout, view values, the line at the top and the comparison profile.
// Kept in history entries and in compare tabs' workbench records.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_editor.h"
#include "app/settings_enum.h"
#include "app/settings_json.h"
#include "app/settings_sort.h"

// The records live beside the settings records, whose reading and writing
// they share; `stage_restore::` names them for the state files.
namespace quibra::app::settings {

// One value only; older files may still say "natural".
enum class RestoredViewMode : std::uint8_t { Aligned };
enum class RestoredLayout : std::uint8_t { Tree, List };

template <>
struct EnumNames<RestoredViewMode> {
  static constexpr std::array<std::string_view, 1> names{"aligned"};
  static constexpr std::array<std::pair<std::string_view, RestoredViewMode>, 1> aliases{
      std::pair{std::string_view{"natural"}, RestoredViewMode::Aligned}};
};
template <>
struct EnumNames<RestoredLayout> {
  static constexpr std::array<std::string_view, 2> names{"tree", "list"};
};

// A value per side, stored as an array of exactly two items, each a value or null.
template <class T>
struct SidePair {
  std::optional<T> left;
  std::optional<T> right;

  bool operator==(const SidePair&) const = default;
};

template <class T>
base::IoResult<void> read_json(const json::Value& value, SidePair<T>& out, const ReadOptions& options) {
  auto items = value.as_array("a tuple of size 2");
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->size() != 2) return json::invalid_length(value, items->size(), "a tuple of size 2");
  SidePair<T> pair;
  if (auto r = read_json((*items)[0], pair.left, options); !r) return r;
  if (auto r = read_json((*items)[1], pair.right, options); !r) return r;
  out = std::move(pair);
  return {};
}

template <class T>
json::Value write_json(const SidePair<T>& pair) {
  json::Value array = json::Value::array();
  array.push(write_json(pair.left));
  array.push(write_json(pair.right));
  return array;
}

// Which content line sits at the top of the compare view.
struct StageAnchor {
  SidePair<std::string> file_rel_path;  // relative to each side's compared root
  SidePair<std::uint32_t> line;
  float fraction = 0.0f;  // of one row scrolled past the top edge, in [0, 1)

  bool operator==(const StageAnchor&) const = default;
};

struct RestoredViewValues {
  SortSetting sort;
  MatchingDisplaySetting matching_display = MatchingDisplaySetting::Show;
  MatchingItemsDisplaySetting matching_items = MatchingItemsDisplaySetting::Show;
  bool soft_wrap = true;
  ImageDiffSetting image_diff = ImageDiffSetting::Off;
  std::optional<std::uint8_t> matching_preview_lines;  // with matching_display "preview"
  std::optional<std::uint8_t> matching_items_context;  // with matching_items "preview"

  bool operator==(const RestoredViewValues&) const = default;
};

struct StageRestore {
  std::string root_rel_path;  // empty: the link's own roots
  RestoredViewMode view_mode = RestoredViewMode::Aligned;
  RestoredLayout layout = RestoredLayout::Tree;
  std::optional<StageAnchor> anchor;
  std::optional<RestoredViewValues> values;
  std::optional<std::uint32_t> profile;

  // Field by field; the view mode has one value and never makes two differ.
  bool operator==(const StageRestore& o) const {
    return root_rel_path == o.root_rel_path && layout == o.layout && anchor == o.anchor && values == o.values &&
           profile == o.profile;
  }
};

QUIBRA_DECLARE_SETTINGS_RECORD(StageAnchor);
QUIBRA_DECLARE_SETTINGS_RECORD(RestoredViewValues);
QUIBRA_DECLARE_SETTINGS_RECORD(StageRestore);

}  // namespace quibra::app::settings

namespace quibra::app::stage_restore {
using settings::RestoredLayout;
using settings::RestoredViewMode;
using settings::RestoredViewValues;
using settings::SidePair;
using settings::StageAnchor;
using settings::StageRestore;
}  // namespace quibra::app::stage_restore
