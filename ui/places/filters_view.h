#pragma once
// The filter-preset editor of a window: the form's fields, how a filter
// fills them and how they read back, the ready-made sets of excludes, and
// the right-click menu of a user preset row.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "core/compare/filter_config.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/components/text_input.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"

namespace quibra::ui {

class UiRoot;

// A row of the ready-made sets: a name and its patterns, or (no name) the
// line between the general sets and those of tools and languages.
struct IgnoreSet {
  std::string_view name;
  std::vector<std::string_view> patterns;
  bool separator() const { return name.empty(); }
};
extern const std::array<IgnoreSet, 21> IGNORE_SETS;
inline constexpr size_t kIgnoreSetSeparator = 5;

// A multi-line field's entries: lines trimmed, blank ones dropped.
std::vector<std::string> glob_lines(std::string_view text);

// The open menu of a user preset row, where it was opened.
struct ReorderMenu {
  toolkit::PopupMenu menu;
  toolkit::Point position;
};

// Lets any element open a popover; `selected` while it is open.
struct FiltersTrigger {
  toolkit::AnyElement element;
  bool selected = false;
};

class FiltersPanel {
 public:
  // The inputs with their placeholders; every change of one autosaves and
  // Enter in the name applies, on `root` while it exists.
  explicit FiltersPanel(toolkit::WeakEntity<UiRoot> root);

  // Fills the form from the preset, or from `fallback` with no name when
  // the settings have no such preset. Raises no change event.
  void seed(std::optional<uint32_t> preset, const app::settings::Settings& settings,
            const core::filter::FileFilterConfig& fallback);
  // The form over `base`, or the first message for the user.
  std::expected<core::filter::FileFilterConfig, std::string> form_config(
      const core::filter::FileFilterConfig& base) const;
  // The name trimmed; empty when blank.
  std::string form_name() const;
  void clear_advanced();
  // Adds the set's patterns that Exclude lacks; whether the field changed.
  bool append_excludes(std::span<const std::string_view> patterns);

  // The form shows a built-in preset: nothing in it can change.
  bool read_only() const;
  // The list row of a preset, counting the divider: what a seed scrolls to.
  static size_t list_row_of(std::optional<uint32_t> preset, const app::settings::Settings& settings);

  std::optional<std::string> error;
  std::optional<uint32_t> seeded_preset;
  toolkit::FocusHandle focus;
  toolkit::ScrollHandle list_scroll;
  toolkit::ScrollHandle form_scroll;
  toolkit::TextInput name_input;
  toolkit::TextInput include_input;
  toolkit::TextInput exclude_input;
  toolkit::TextInput include_regex_input;
  toolkit::TextInput exclude_regex_input;
  toolkit::TextInput max_depth_input;
  toolkit::TextInput min_size_input;
  toolkit::TextInput max_size_input;
  toolkit::TextInput modified_within_input;
  toolkit::TextInput not_modified_within_input;
  toolkit::TextInput move_similarity_input;
  std::optional<ReorderMenu> reorder_menu;
  bool editing = false;
  bool ignore_hidden = false;
  bool ignore_vcs = false;
  bool case_insensitive = false;
  bool follow_links = false;
  bool detect_moves = true;
  bool similar_moves = true;
  bool ignore_sets_open = false;
  bool advanced_open = false;
  // The six check boxes take the keyboard too: space toggles the focused one.
  std::array<toolkit::FocusHandle, 6> switch_focus;
  // Where the popover's trigger was last drawn, in window coordinates.
  std::shared_ptr<toolkit::Bounds> trigger_bounds = std::make_shared<toolkit::Bounds>();
  std::shared_ptr<toolkit::Bounds> sets_trigger_bounds = std::make_shared<toolkit::Bounds>();

  // The eleven inputs, the name first.
  std::array<toolkit::TextInput*, 11> inputs();
};

}  // namespace quibra::ui
