/*
 * Converts view values between their stored form and a stage, and uses this to set up and query
 * the tabs. Settings and profile values become stage values in seeded_stage; a tab opened from
 * another copies them through take_view_values instead. When a model's reseed count moves on,
 * sync_reseeded_stages builds a fresh seeded stage and copies its view values into each tab of
 * that model. The queries at the end read the tab's own state first and fall back to the settings,
 * or to an empty answer where there is no compare tab.
 */
#include "ui/compare_tabs/session_toolbar.h"

#include "ui/frame/ui_root.h"
#include "ui/frame/view_transitions.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {

namespace session_toolbar {

using view::fold_map::ElisionMode;
using view::sort::SortGrouping;
using view::sort::SortKey;

// The grouping and key enumerations run in the same order on both sides.
view::sort::SortConfig sort_config(const SortSetting& s) {
  // The casts rely on that order: an enumerator inserted on one side alone would silently turn
  // into a different choice.
  return {s.ascending, s.natural_numbers, s.case_insensitive, SortGrouping(uint8_t(s.grouping)),
          SortKey(uint8_t(s.key))};
}

// The reverse of sort_config, where grouping and key come first in the initialiser instead of
// last.
SortSetting sort_setting(const view::sort::SortConfig& c) {
  return {app::settings::SortGroupingSetting(uint8_t(c.grouping)), app::settings::SortKeySetting(uint8_t(c.key)),
          c.ascending, c.natural_numbers, c.case_insensitive};
}

// The fold modes run show, collapse, preview; the settings show, preview,
// collapse.
ElisionMode elision_mode(MatchingDisplaySetting m) {
  // Mapped by name, because a plain cast would depend on an order the two enumerations do not
  // share. Show sits after the switch, so a value outside the enumeration also ends up showing
  // everything.
  switch (m) {
    case MatchingDisplaySetting::Preview:
      return ElisionMode::Preview;
    case MatchingDisplaySetting::Collapse:
      return ElisionMode::Collapse;
    case MatchingDisplaySetting::Show:
      break;
  }
  return ElisionMode::Show;
}

// Must stay the exact inverse of elision_mode; otherwise the menu would mark a different mode from
// the one the stage applies.
MatchingDisplaySetting matching_display(ElisionMode m) {
  switch (m) {
    case ElisionMode::Preview:
      return MatchingDisplaySetting::Preview;
    case ElisionMode::Collapse:
      return MatchingDisplaySetting::Collapse;
    case ElisionMode::Show:
      break;
  }
  return MatchingDisplaySetting::Show;
}

TreeLayoutSetting tree_layout(const Stage& stage) {
  return stage.aligned.list_layout ? TreeLayoutSetting::List : TreeLayoutSetting::Tree;
}

// The stage keeps the mode as a plain number, which is cast back here; the second value is the
// number of context items.
std::pair<MatchingItemsDisplaySetting, uint8_t> matching_items(const Stage& stage) {
  return {MatchingItemsDisplaySetting(stage.aligned.matching_mode), stage.aligned.matching_context};
}

std::pair<MatchingDisplaySetting, uint8_t> matching_content(const Stage& stage) {
  return {matching_display(stage.aligned.fold_mode), stage.aligned.fold_count};
}

ImageDiffSetting image_diff(const Stage& stage) { return ImageDiffSetting(stage.aligned.image_diff); }

// Missing counts are filled in one by one: a record with a context count but no preview line count
// keeps the first and takes only the second from the editor settings.
void apply_view_values_to(Stage& stage, const RestoredViewValues& values, const EditorSettings& editor) {
  stage.sort = sort_config(values.sort);
  stage.soft_wrap = values.soft_wrap;
  stage.aligned.fold_mode = elision_mode(values.matching_display);
  stage.aligned.fold_count = values.matching_preview_lines.value_or(editor.matching_preview_lines);
  stage.aligned.set_matching_items(uint8_t(values.matching_items),
                                   values.matching_items_context.value_or(editor.matching_items_context));
  stage.aligned.image_diff = uint8_t(values.image_diff);
}

// The switch that opens all details is not copied here, so callers that want it must set it
// themselves, as inherited_stage and sync_reseeded_stages do.
void take_view_values(Stage& into, const Stage& from) {
  into.aligned.fold_mode = from.aligned.fold_mode;
  into.aligned.fold_count = from.aligned.fold_count;
  into.aligned.set_matching_items(from.aligned.matching_mode, from.aligned.matching_context);
  into.aligned.list_layout = from.aligned.list_layout;
  into.aligned.image_diff = from.aligned.image_diff;
  into.sort = from.sort;
  into.soft_wrap = from.soft_wrap;
}

}  // namespace session_toolbar

// Returns a copy, so the result does not depend on the local snapshot. An id without a profile,
// such as that of a deleted one, gets the default profile.
app::settings::Profile UiRoot::profile_of(uint32_t id) const {
  auto now = settings.snapshot();
  if (const auto* p = now.profile(id)) return *p;
  return now.default_profile();
}

// The profile supplies sort, layout and the two matching modes; the editor settings supply the
// counts that go with those modes, soft wrap, image mode and details.
Stage UiRoot::seeded_stage(const app::settings::Profile& profile) const {
  auto editor = settings.snapshot().editor;
  Stage stage;
  stage.sort = session_toolbar::sort_config(profile.sort);
  stage.aligned.list_layout = profile.layout == app::settings::TreeLayoutSetting::List;
  stage.aligned.fold_mode = session_toolbar::elision_mode(profile.matching_content);
  stage.aligned.fold_count = editor.matching_preview_lines;
  stage.aligned.set_matching_items(uint8_t(profile.matching_items), editor.matching_items_context);
  stage.soft_wrap = editor.soft_wrap;
  stage.aligned.image_diff = uint8_t(editor.image_diff);
  if (editor.item_details) stage.aligned.set_details_all(true);
  return stage;
}

Stage UiRoot::inherited_stage(const Stage& source) {
  Stage stage;
  session_toolbar::take_view_values(stage, source);
  if (source.aligned.details.all) stage.aligned.set_details_all(true);
  return stage;
}

// Each tab remembers the last count it acted on, so tabs sharing a model all get their turn.
// Several reseeds between two calls cost one update: a tab that saw 1 and finds 3 is seeded once
// and then remembers 3.
void UiRoot::sync_reseeded_stages() {
  for (auto& [_, s] : compare_tabs) {
    if (!s.model || s.reseed_seen == s.model->reseed_count()) continue;
    s.reseed_seen = s.model->reseed_count();
    // The profile's values replace the tab's; its root, opened pairs and
    // scroll position stay where they are.
    Stage seeded = seeded_stage(profile_of(s.model->profile_id()));
    session_toolbar::take_view_values(s.stage, seeded);
    // Passed in both directions, unlike for a new stage, because this tab may have its details
    // open and must close them when the seed has them off.
    s.stage.aligned.set_details_all(seeded.aligned.details.all);
    s.view_value_marks.fill(CompareTabState::kFromProfile);
  }
}

ViewColumns UiRoot::seeded_columns() const {
  auto editor = settings.snapshot().editor;
  return {editor.show_size_column, editor.show_modified_column};
}

// A compare tab always has its own values. An explorer tab has them only once a choice was made
// there, and until then it follows the settings.
ViewColumns UiRoot::view_columns(app::TabId tab) const {
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end())
    return {it->second.show_size_column, it->second.show_modified_column};
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end() && it->second.columns) return *it->second.columns;
  return seeded_columns();
}

bool UiRoot::view_soft_wrap(app::TabId tab) const {
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) return it->second.stage.soft_wrap;
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end() && it->second.soft_wrap) return *it->second.soft_wrap;
  return settings.snapshot().editor.soft_wrap;
}

void UiRoot::apply_columns_request(app::TabId tab, uint8_t code) {
  const std::optional<ViewColumns> next = view_transitions::next_columns(view_columns(tab), code);
  // An empty answer means the code asks for no change, so neither the tab nor the settings are
  // written.
  if (!next) return;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    it->second.show_size_column = next->size;
    it->second.show_modified_column = next->modified;
  } else if (auto e = explorer_tabs.find(tab); e != explorer_tabs.end()) {
    e->second.columns = *next;
  }
  // New tabs start with the last choice.
  settings.update([&](app::settings::Settings& s) {
    s.editor.show_size_column = next->size;
    s.editor.show_modified_column = next->modified;
  });
}

// The tab list is checked before asking for the active tab. The pointer refers to the entry in
// compare_tabs and must not be kept beyond that entry's life.
const Stage* UiRoot::active_compare_stage() const {
  if (state.tabs().tabs().empty()) return nullptr;
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  return it == compare_tabs.end() ? nullptr : &it->second.stage;
}

std::optional<app::settings::TreeLayoutSetting> UiRoot::active_tree_layout() const {
  if (const Stage* s = active_compare_stage()) return session_toolbar::tree_layout(*s);
  return std::nullopt;
}

std::optional<std::pair<app::settings::MatchingItemsDisplaySetting, uint8_t>> UiRoot::active_matching_items() const {
  if (const Stage* s = active_compare_stage()) return session_toolbar::matching_items(*s);
  return std::nullopt;
}

std::optional<std::pair<app::settings::MatchingDisplaySetting, uint8_t>> UiRoot::active_matching_display() const {
  if (const Stage* s = active_compare_stage()) return session_toolbar::matching_content(*s);
  return std::nullopt;
}

}  // namespace quibra::ui
