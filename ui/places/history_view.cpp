/*
 * Ties compare tabs to the stored session history: it names links for display, captures a tab's
 * view for storing, reopens entries and draws the list of recent sessions. A capture keeps the
 * open pair as paths relative to the session's roots, and a restore resolves these against the
 * newly loaded session, where files may be gone. The shell holds the history, the last reopening
 * error and the links that failed; the list copies them at each drawing, so a change shows after
 * the next refresh. Results of history writes go through one function that keeps a repeated error
 * from being logged again.
 */
#include "ui/places/history_view.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/history.h"
#include "app/uri.h"
#include "base/utf8.h"
#include "fmt/format.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/message_view.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui::history_view {

using core::model::FileId;
using core::model::FolderId;
using core::model::SessionSide;
using core::model::SideId;

namespace {

// The next non-empty name of the path; empty once none is left.
std::string_view take_name(std::string_view& path) {
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    // Drops the name and its slash. From "a//b" the first call returns "a" and leaves "/b"; the
    // second skips the empty name before the slash and returns "b".
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (!name.empty()) return name;
  }
  return {};
}

// Finds a child by binary search, so the children must be sorted by the bytes of their names; in
// another order an existing child can be missed. The stat callback lets files and folders share
// the search.
template <class Id, class Stat>
std::optional<Id> child_named(const std::vector<Id>& children, std::string_view name, Stat stat) {
  auto it = std::lower_bound(children.begin(), children.end(), name,
                             [&](Id id, std::string_view n) { return std::string_view(stat(id).name_bytes()) < n; });
  // The search stops at the first name not less than the wanted one, which may be a different
  // name, so equality is tested apart.
  if (it == children.end() || stat(*it).name_bytes() != name) return std::nullopt;
  return *it;
}

}  // namespace

std::string folder_rel_path(const SessionSide& side, FolderId folder) {
  // The root has the empty path. An id past the folder table gives the same, so a caller cannot
  // tell the two apart by the result.
  if (folder == side.root || folder.index() >= side.folders.size()) return {};
  std::vector<std::string_view> names;
  // Climbs by parent and collects the names from the innermost outwards, until the root or a
  // folder without a parent. For src/ui this gathers "ui", then "src", and the loop below joins
  // them in reverse.
  for (std::optional<FolderId> at = folder; at && *at != side.root;) {
    const auto& stat = side.folder(*at);
    names.push_back(stat.name_bytes());
    at = stat.parent;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

std::string entry_rel_path(const SessionSide& side, FileOrFolderId item) {
  if (const auto* folder = std::get_if<FolderId>(&item.value)) return folder_rel_path(side, *folder);
  const auto& file = side.file(std::get<FileId>(item.value));
  if (!file.parent) return file.name_bytes();
  std::string parent = folder_rel_path(side, *file.parent);
  // A file right under the root has an empty parent path and must not get a leading slash.
  return parent.empty() ? file.name_bytes() : parent + "/" + file.name_bytes();
}

// Walks the path down from the root, one name at a time. The result is exact when each name was
// found; otherwise it holds the deepest folder reached. For "src/ui/a.cpp" with no folder ui in
// src, that is src with exact false.
Resolved resolve_rel_path_exact(const SessionSide& side, std::string_view path) {
  FolderId at = side.root;
  // A side without folders (a hand-built or missing one) has only its root.
  if (side.folders.size() == 0) return {FileOrFolderId{at}, path.find_first_not_of('/') == std::string_view::npos};
  for (std::string_view name = take_name(path); !name.empty();) {
    const auto& folder = side.folder(at);
    // Reads one name ahead, because a file may match only as the last name of the path.
    std::string_view next = take_name(path);
    // Folders are tried first, so a folder wins over a file of the same name.
    if (auto child = child_named(folder.folders, name, [&](FolderId id) -> const auto& { return side.folder(id); })) {
      at = *child;
      name = next;
      continue;
    }
    if (next.empty())
      if (auto file = child_named(folder.files, name, [&](FileId id) -> const auto& { return side.file(id); }))
        return {FileOrFolderId{*file}, true};
    // Reached for a name that is not there, and for a file's name with more names after it.
    return {FileOrFolderId{at}, false};
  }
  // The names ran out on folders. A path that is empty or only slashes ends here too, as an exact
  // match of the root.
  return {FileOrFolderId{at}, true};
}

// Drops the exact flag: for a path that is gone, the caller gets the nearest folder still there.
FileOrFolderId resolve_rel_path(const SessionSide& side, std::string_view path) {
  return resolve_rel_path_exact(side, path).item;
}

// Decides where a stored view can land in the loaded session. No anchor, or one exact path on
// either side, gives Present; else the first side whose nearest folder has an alignment gives
// Near; else Missing.
RestoreTarget restore_target(const app::stage_restore::StageRestore& restore, const core::model::Session& session) {
  if (!restore.anchor) return Present{};
  const std::optional<std::string>* paths[2] = {&restore.anchor->file_rel_path.left,
                                                &restore.anchor->file_rel_path.right};
  RestoreTarget out = Missing{};
  for (uint32_t s = 0; s < 2; ++s) {
    // A pair may have had a file on one side only; the unset side has no say. With both unset the
    // result stays Missing.
    if (!*paths[s]) continue;
    const SideId side(s);
    Resolved found = resolve_rel_path_exact(session.side(side), **paths[s]);
    if (found.exact) return Present{};
    // Comes after the exact test on purpose: a Near from the left side is kept, yet an exact match
    // on the right still turns the result into Present.
    if (std::holds_alternative<Near>(out)) continue;
    // An inexact result holds a folder, never a file, so this get cannot throw.
    const FolderId folder = std::get<FolderId>(found.item.value);
    const auto& of = session.folder_align_of[s];
    // The table may be shorter than the folder list or have no alignment for this folder; both
    // count as Missing.
    if (folder.index() < of.size() && of[folder.index()])
      out = Near{*of[folder.index()]};
    else
      out = Missing{};
  }
  return out;
}

namespace {

// File names can hold bytes that are not valid UTF-8. The text is made valid for display, so it
// must not be turned back into a path.
std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

// The last component; a path without one ("/") is named by all of it.
std::string path_name(const std::filesystem::path& p) {
  const std::filesystem::path name = p.filename();
  return name.empty() ? path_text(p) : path_text(name);
}

std::string short_form(const std::filesystem::path& p) { return truncate_middle(path_text(p), 34); }

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (const std::string& part : parts) {
    // The separator depends on the text so far, not on the position: an empty first part adds
    // none, so {"", "a"} gives "a".
    if (!out.empty()) out += by;
    out += part;
  }
  return out;
}

}  // namespace

// Gives the title and the detail line of an entry. Comparing /a/x.txt with /b/y.txt gives "x.txt ↔
// y.txt" over both paths in short form. An explorer link names just the sides it has, and a link
// that does not parse is shown as it is, with an empty detail.
std::pair<std::string, std::string> entry_labels(std::string_view link) {
  auto parsed = app::QuibraURI::parse(link);
  if (!parsed) return {std::string(link), {}};
  if (const auto* c = parsed->get<app::QuibraURI::Compare>())
    return {path_name(c->left) + " ↔ " + path_name(c->right),
            fmt::format("{} · {}", short_form(c->left), short_form(c->right))};
  if (const auto* e = parsed->get<app::QuibraURI::Explore>()) {
    std::vector<std::string> names, shorts;
    for (const auto* side : {&e->left, &e->right})
      if (*side) {
        names.push_back(path_name(**side));
        shorts.push_back(short_form(**side));
      }
    if (names.empty()) return {"Explore", {}};
    return {"Explore: " + joined(names, " · "), joined(shorts, " · ")};
  }
  if (const auto* r = parsed->get<app::QuibraURI::Repo>())
    return {"Repository: " + path_name(r->path), short_form(r->path)};
  return {std::string(link), {}};
}

// The divisions round down: 119'999 ms gives "1 min ago" and 90 minutes give "1 h ago". The limits
// rise in step with the units, so a printed count is at least 1.
std::string relative_time(uint64_t age_ms) {
  if (age_ms < 60'000) return "just now";
  if (age_ms < 3'600'000) return fmt::format("{} min ago", age_ms / 60'000);
  if (age_ms < 86'400'000) return fmt::format("{} h ago", age_ms / 3'600'000);
  return fmt::format("{} d ago", age_ms / 86'400'000);
}

}  // namespace quibra::ui::history_view

// ---------------------------------------------------------------------------
// The root view's side of the history: recording, capturing and reopening.

namespace quibra::ui {

// A write error of the store is told once, and again only after a write
// went through or when it says something else; memory keeps the change.
void history_view::note_save(UiRoot& root, const base::IoResult<void>& result, bool wrote) {
  AppShell& shell = root.shell.get();
  if (result) {
    // Success without a write proves nothing about the store, so the remembered error stays and
    // the same message is not logged again.
    if (wrote) shell.history_write_error.reset();
    return;
  }
  // An unset optional equals no message, so the first error gets through.
  if (shell.history_write_error == result.error().message) return;
  shell.history_write_error = result.error().message;
  root.log_quietly(NoticeLevel::Error, fmt::format("History: could not save history.json: {}", result.error().message));
}

using app::QuibraURI;
using app::TabId;
using app::stage_restore::RestoredLayout;
using app::stage_restore::RestoredViewValues;
using app::stage_restore::StageAnchor;
using core::model::FileAlignId;

namespace {

// An explorer link with no side set has nothing to reopen and is not recorded.
bool recorded_kind(const QuibraURI& link) {
  if (link.is<QuibraURI::Compare>() || link.is<QuibraURI::Repo>()) return true;
  const auto* e = link.get<QuibraURI::Explore>();
  return e && (e->left || e->right);
}

RestoredViewValues view_values(const Stage& stage) {
  RestoredViewValues v;
  v.sort = session_toolbar::sort_setting(stage.sort);
  v.soft_wrap = stage.soft_wrap;
  const auto [display, lines] = session_toolbar::matching_content(stage);
  v.matching_display = display;
  // The line count is kept only while the display is Preview; otherwise the field stays at its
  // default. The context of the matching items below follows the same rule.
  if (display == app::settings::MatchingDisplaySetting::Preview) v.matching_preview_lines = lines;
  const auto [items, context] = session_toolbar::matching_items(stage);
  v.matching_items = items;
  if (items == app::settings::MatchingItemsDisplaySetting::Preview) v.matching_items_context = context;
  v.image_diff = session_toolbar::image_diff(stage);
  return v;
}

// The tab's layout, values and profile; no anchor.
StageRestore tab_view(const CompareTabState& s) {
  StageRestore r;
  r.layout = s.stage.aligned.list_layout ? RestoredLayout::List : RestoredLayout::Tree;
  r.values = view_values(s.stage);
  // Without a model the profile stays unset.
  if (s.model) r.profile = s.model->profile_id();
  return r;
}

// The first pair open inline, by its files' paths and the line at the top.
std::optional<StageAnchor> open_pair_anchor(const core::model::Session& session, const view::stage::AlignedStage& stage) {
  const auto& expanded = stage.expanded();
  // The index is checked against this session before it is used, as the expanded list belongs to
  // the stage and not to the session.
  if (expanded.empty() || expanded.front().index() >= session.file_aligns.size()) return std::nullopt;
  const FileAlignId pair = expanded.front();
  const auto& align = session.file_align(pair);
  StageAnchor anchor;
  std::optional<std::string>* paths[2] = {&anchor.file_rel_path.left, &anchor.file_rel_path.right};
  // A side without a file leaves its path unset, which restore_target skips.
  for (uint32_t side = 0; side < 2; ++side)
    if (const auto& file = align.sides[side])
      *paths[side] = history_view::entry_rel_path(session.side(core::model::SideId(side)), {*file});
  // The scroll position belongs to one side, so just that side's line is set. Without a position
  // the anchor still names the pair.
  if (auto content = stage.capture_content_scroll_anchor(pair)) {
    (content->side == 0 ? anchor.line.left : anchor.line.right) = content->point.row;
    anchor.fraction = content->fraction;
  }
  return anchor;
}

bool holds_loaded_model(const CompareTabState& s) {
  if (!s.handle) return false;
  auto snapshot = s.handle->snapshot();
  const auto* ready = snapshot->load.ready();
  return ready && ready->session;
}

}  // namespace

// Picks the view by order: a pending restore, then the live view of a loaded session, then the
// view the tab was opened with, then its bare layout and values. Only a tab that is neither
// pending nor known gives nullopt.
std::optional<StageRestore> UiRoot::capture_stage_restore(TabId tab) const {
  // A tab about to restore keeps the view it will restore.
  if (auto pending = pending_restores.find(tab); pending != pending_restores.end()) return pending->second;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return std::nullopt;
  const CompareTabState& s = it->second;
  if (s.handle) {
    auto snapshot = s.handle->snapshot();
    if (const auto* ready = snapshot->load.ready(); ready && ready->session) {
      StageRestore live = tab_view(s);
      live.anchor = open_pair_anchor(*ready->session, s.stage.aligned);
      return live;
    }
  }
  // Before the session is loaded the stage does not show the stored view yet; returning the stored
  // one keeps a save at this point from replacing it with defaults.
  if (s.stage_restore) return s.stage_restore;
  return tab_view(s);
}

// Records that a link was opened. The canonical text is the key, so different spellings that parse
// to the same link share one entry.
void UiRoot::record_history_open(const QuibraURI& link) {
  if (!recorded_kind(link)) return;
  AppShell& app_shell = shell.get();
  if (!app_shell.history) return;
  const std::string text = link.to_uri_string();
  std::vector<StageRestore> stages;
  // The stored stages are copied and handed back to record, so that reopening a link does not pass
  // an empty list in place of its remembered view.
  if (const auto* entry = app_shell.history->entry(text)) stages = entry->stages;
  history_view::note_save(*this, app_shell.history->record(text, std::move(stages)));
  app_shell.history_failed.erase(text);
  app_shell.refresh_dock_menu();
}

// Records the tab under its link with its current view as the single stage. The tab is known at
// this point, so the capture gives a view.
void UiRoot::record_tab_in_history(TabId tab) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  AppShell& app_shell = shell.get();
  if (!app_shell.history) return;
  std::vector<StageRestore> stages;
  if (auto view = capture_stage_restore(tab)) stages.push_back(std::move(*view));
  history_view::note_save(*this, app_shell.history->record(it->second.link_text, std::move(stages)));
  app_shell.refresh_dock_menu();
}

void UiRoot::record_all_tabs_in_history() {
  // The ids are collected first, so recording does not run while compare_tabs is being walked.
  std::vector<TabId> tabs;
  for (const auto& [tab, _] : compare_tabs) tabs.push_back(tab);
  for (TabId tab : tabs) record_tab_in_history(tab);
}

// Updates the stored views of the open tabs through refresh_stages instead of recording them as
// opened.
void UiRoot::refresh_all_tabs_in_history() {
  AppShell& app_shell = shell.get();
  if (!app_shell.history) return;
  for (const auto& [tab, s] : compare_tabs) {
    // A tab still loading has nothing new to remember.
    if (!s.stage_restore && !holds_loaded_model(s)) continue;
    std::vector<StageRestore> stages;
    if (auto view = capture_stage_restore(tab)) stages.push_back(std::move(*view));
    // Has three outcomes: an error is noted, a change counts as a successful write, and no change
    // is passed over, so that it does not clear a remembered write error.
    auto changed = app_shell.history->refresh_stages(s.link_text, std::move(stages));
    if (!changed)
      history_view::note_save(*this, std::unexpected(std::move(changed.error())));
    else if (*changed)
      history_view::note_save(*this, {});
  }
}

void UiRoot::restore_history_entry(const std::string& link) {
  AppShell& app_shell = shell.get();
  std::optional<StageRestore> view;
  // The view is copied before the link is opened, so nothing the opening does to the history can
  // change it or leave a dangling entry.
  if (app_shell.history)
    if (const auto* entry = app_shell.history->entry(link); entry && !entry->stages.empty()) view = entry->stages.front();

  std::optional<std::string> failure;
  auto parsed = QuibraURI::parse(link);
  if (!parsed) {
    failure = parsed.error().message();
  } else {
    RouteOutcome outcome = open_uri_anywhere(*parsed);
    if (const auto* failed = std::get_if<RouteFailure>(&outcome)) {
      failure = failed->text;
    } else {
      // Success clears the error line and the mark of this link; marks of other links stay.
      app_shell.history_error.reset();
      app_shell.history_failed.erase(link);
      // A tab found in another window keeps the view it has.
      if (const auto* here = std::get_if<RouteHere>(&outcome); here && view) {
        // If the tab exists, it takes the view directly. Otherwise the view waits under the tab's
        // id in pending_restores, which capture_stage_restore looks at first.
        if (auto state = compare_tabs.find(here->tab); state != compare_tabs.end())
          state->second.stage_restore = std::move(view);
        else
          pending_restores.insert_or_assign(here->tab, std::move(*view));
      }
    }
  }
  // A link that does not parse and a route that fails end here alike. The entry stays in the
  // history with its title marked, so it can be tried again.
  if (failure) {
    log_quietly(NoticeLevel::Error, fmt::format("History: {}", *failure));
    app_shell.history_error = *failure;
    app_shell.history_failed.insert(link);
  }
  refresh();
}

void UiRoot::forget_history_open(const std::string& link) {
  AppShell& app_shell = shell.get();
  if (!app_shell.history) return;
  // Must be read before the removal, which would make it false. Unlike remove_history_entry, this
  // leaves the failure mark alone and does not refresh the view.
  const bool held = app_shell.history->entry(link) != nullptr;
  history_view::note_save(*this, app_shell.history->remove(link), held);
  app_shell.refresh_dock_menu();
}

void UiRoot::clear_session_history() {
  AppShell& app_shell = shell.get();
  if (app_shell.history) history_view::note_save(*this, app_shell.history->clear());
  // The error and the marks are cleared even when there is no history store.
  app_shell.history_error.reset();
  app_shell.history_failed.clear();
  app_shell.refresh_dock_menu();
  refresh();
}

}  // namespace quibra::ui

// ---------------------------------------------------------------------------
// The history list

namespace quibra::ui {

using namespace toolkit;

namespace {

// Comparisons and links that do not parse share the columns icon.
const char* kind_icon(std::string_view link) {
  auto parsed = QuibraURI::parse(link);
  if (parsed && parsed->is<QuibraURI::Explore>()) return "icons/compass.svg";
  if (parsed && parsed->is<QuibraURI::Repo>()) return "icons/git-branch.svg";
  return "icons/columns-2.svg";
}

// A small icon button whose press stops at itself.
Div icon_button(ElementId id, const char* icon, std::string tip, float scale, const ThemeColors& c,
                std::function<void(UiRoot&)> act, WeakEntity<UiRoot> self) {
  const float size = 22 * scale, glyph = 14 * scale;
  return div()
      .id(std::move(id))
      .w(px(size))
      .h(px(size))
      .flex_none()
      .flex()
      .items_center()
      .justify_center()
      .rounded(4 * scale)
      .cursor_pointer()
      .hover([bg = c.list_hover](StyleBuilder& s) { s.bg(bg); })
      .tooltip([tip = std::move(tip)](Window& w) { return into_any(tooltip_content(w, tip)); })
      .on_mouse_down(MouseButton::Left,
                     [self, act = std::move(act)](const MouseDownEvent&, Window& w) {
                       // Without this the press would go on to the row underneath, whose click
                       // reopens the entry that the button is meant to remove.
                       w.stop_propagation();
                       // The handler holds a weak reference, so it does not keep the root alive
                       // and does nothing once that is gone.
                       if (auto r = self.upgrade()) act(r->get());
                     })
      .child(svg_asset(icon).w(px(glyph)).h(px(glyph)).color(c.muted_foreground));
}

}  // namespace

AnyElement UiRoot::session_history_list(bool hover_live, Window& window) {
  // One read of the history and its failure marks per drawing.
  AppShell& app_shell = shell.get();
  std::vector<app::history::SessionHistoryEntry> entries;
  if (app_shell.history) entries = app_shell.history->entries();
  const std::optional<std::string> error = app_shell.history_error;
  const std::set<std::string> failed = app_shell.history_failed;
  // One time for the whole drawing, so that the ages of the rows agree with each other.
  const uint64_t now = app::history::now_unix_ms();

  const float s = effective_zoom();
  const Theme theme = theme_of(window);
  const ThemeColors& c = theme.colors;
  WeakEntity<UiRoot> self = weak_self;

  Div heading = div().id("history-heading").flex_row().items_center().gap(px(8 * s)).h(px(28 * s));
  heading.child(text("Recent sessions").font_weight(600));
  // The clear button appears only when there are entries to clear.
  if (!entries.empty()) {
    heading.child(icon_button("history-clear", "icons/trash-2.svg", "Clear history", s, c,
                              [](UiRoot& r) {
                                r.clear_session_history();
                                r.shell.get().refresh_dock_menu();
                              },
                              self));
  }
  Div list = div().id("session-history").flex_col().w_full().max_w(px(720 * s)).gap(px(6 * s));
  list.child(std::move(heading));

  // With an error and no entries the list goes on below, so the error line is shown instead of the
  // hint.
  if (entries.empty() && !error) {
    list.child(div()
                   .id("history-empty")
                   .flex_col()
                   .items_center()
                   .gap(px(8 * s))
                   .pad_y(px(24 * s))
                   .text_color(c.muted_foreground)
                   .child(svg_asset("icons/history.svg").w(px(24 * s)).h(px(24 * s)).color(c.muted_foreground))
                   .child(text("Sessions you open appear here.")));
    return into_any(std::move(list));
  }

  Div rows = div().id("history-list").flex_col().w_full().gap(px(2 * s));
  if (error)
    rows.child(div().id("history-error").text_size(px(12 * s)).text_color(c.danger_background).pb(px(4 * s))
                   .child(text(*error)));
  // Halves the theme's own alpha instead of setting a fixed one: 0.8 becomes 0.4.
  const Rgba hover = c.list_hover.with_alpha(0.5f * c.list_hover.a);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Refers into the local copy of the entries, which ends with this call, so the handlers below
    // capture the link by value.
    const std::string& link = entries[i].uri;
    auto [title, detail] = history_view::entry_labels(link);
    const uint64_t at = entries[i].last_opened_unix_ms;
    // The times are unsigned, so an entry stamped later than now, as after the clock was set back,
    // would wrap to a huge age. It counts as 0 and reads "just now".
    const std::string age = history_view::relative_time(now > at ? now - at : 0);
    Div row = div()
                  .id(ElementId("history-entry", i))
                  .flex_row()
                  .items_center()
                  .gap(px(10 * s))
                  .pad_x(px(8 * s))
                  .pad_y(px(5 * s))
                  .rounded(6 * s)
                  .cursor_pointer()
                  .on_click([self, link](const ClickEvent&, Window&) {
                    if (auto r = self.upgrade()) r->get().restore_history_entry(link);
                  })
                  .on_mouse_down(MouseButton::Right, [self, link](const MouseDownEvent& e, Window& w) {
                    w.stop_propagation();
                    if (auto r = self.upgrade()) r->get().open_history_menu(link, e.position);
                  });
    // The highlight is left out while the scroll area reports that hovering is not live.
    if (hover_live) row.hover([hover](StyleBuilder& b) { b.bg(hover); });
    row.child(svg_asset(kind_icon(link)).w(px(16 * s)).h(px(16 * s)).flex_none().color(c.muted_foreground));
    // The zero minimum width lets the labels shrink below their text, so long titles are truncated
    // instead of pushing the age and the remove button out of the row.
    Div labels = div().flex_col().grow(1).shrink(1).min_w(px(0));
    Text title_text = text(std::move(title)).truncate();
    if (failed.contains(link)) title_text.text_color(c.danger_background);
    labels.child(std::move(title_text));
    labels.child(text(std::move(detail)).truncate().text_size(px(12 * s)).text_color(c.muted_foreground));
    row.child(std::move(labels));
    row.child(text(age).flex_none().whitespace_nowrap().text_size(px(12 * s)).text_color(c.muted_foreground));
    row.child(icon_button(ElementId("history-remove", i), "icons/x.svg", "Remove from history", s, c,
                          [link](UiRoot& r) {
                            r.remove_history_entry(link);
                            r.shell.get().refresh_dock_menu();
                          },
                          self));
    rows.child(std::move(row));
  }
  list.child(std::move(rows));
  return into_any(std::move(list));
}

}  // namespace quibra::ui

// ---------------------------------------------------------------------------
// The blank tab: its message, and under it the history list in the scroll
// area the explorer's empty panel will own.

namespace quibra::ui {

AnyElement UiRoot::blank_tab_view(std::string message, Window& window) {
  const float s = effective_zoom();
  const ScrollAreaId area{"explorer-empty"};
  // The scroller and the scroll chrome get the same handle, so both work on one scroll position.
  ScrollHandle handle = scroll_handle(area);
  const bool hover_live = scroll_hover_live(area);
  Div scroller = div()
                     .id("explorer-empty")
                     .flex_col()
                     .items_center()
                     .size_full()
                     .overflow_y_scroll()
                     .track_scroll(handle)
                     .pad_x(px(24 * s))
                     .pb(px(24 * s));
  scroller.child(session_history_list(hover_live, window));
  Div body = div().id("blank-tab").flex_col().size_full();
  // The message keeps its fixed height however long the list below gets.
  body.child(div().h(px(120 * s)).flex_none().child(compare_tab::message_view(std::move(message))));
  // Takes the height that is left. The zero basis and minimum keep a long list from stretching
  // this box, so it scrolls inside; the box is relative so that the chrome can be placed against
  // it.
  body.child(div()
                 .relative()
                 .grow(1)
                 .shrink(1)
                 .basis(px(0))
                 .min_h(px(0))
                 .child(std::move(scroller))
                 .child(scroll_chrome_with(area, handle, {})));
  return into_any(std::move(body));
}

}  // namespace quibra::ui
