#pragma once
// A compare tab's view values: seeded from a profile and the editor
// settings, taken over from another tab, or written back from a saved record.
#include <cstdint>
#include <utility>

#include "app/settings.h"
#include "app/stage_restore.h"
#include "view/stage.h"

namespace quibra::ui::session_toolbar {

using app::settings::EditorSettings;
using app::settings::ImageDiffSetting;
using app::settings::MatchingDisplaySetting;
using app::settings::MatchingItemsDisplaySetting;
using app::settings::SortSetting;
using app::settings::TreeLayoutSetting;
using app::stage_restore::RestoredViewValues;
using view::stage::Stage;

// The stored forms and the stage's own, value for value.
view::sort::SortConfig sort_config(const SortSetting& s);
SortSetting sort_setting(const view::sort::SortConfig& c);
view::fold_map::ElisionMode elision_mode(MatchingDisplaySetting m);
MatchingDisplaySetting matching_display(view::fold_map::ElisionMode m);

// The stage's values as the menus show them.
TreeLayoutSetting tree_layout(const Stage& stage);
std::pair<MatchingItemsDisplaySetting, uint8_t> matching_items(const Stage& stage);
std::pair<MatchingDisplaySetting, uint8_t> matching_content(const Stage& stage);
ImageDiffSetting image_diff(const Stage& stage);

// Writes a saved record's values into the stage; a count the record lacks
// comes from the settings. The layout is no part of the record and stays.
void apply_view_values_to(Stage& stage, const RestoredViewValues& values, const EditorSettings& editor);
// Copies another stage's sort, layout, matching content and items, soft
// wrap and image mode; everything else of `into` stays.
void take_view_values(Stage& into, const Stage& from);

}  // namespace quibra::ui::session_toolbar

#include <string>

#include "ui/compare_tabs/state.h"

namespace quibra::ui::session_toolbar {

// The refresh button's status line for an explorer's watch state, and
// whether its icon takes the warning (1) or the attention colour (2).
struct WatchLine {
  std::string text;
  uint8_t tint = 0;
  bool operator==(const WatchLine&) const = default;
};
WatchLine watch_line(const WatchStatus& status);

}  // namespace quibra::ui::session_toolbar
