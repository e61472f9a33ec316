// An explorer tab's entry and its roots: opening or re-rooting a tab from a
// link, and pointing one side at a new root. Probes run in the background;
// a per-side generation drops every result a newer root change overtook.
#include <fmt/format.h>

#include "app/layout.h"
#include "ui/compare_tabs/session_toolbar.h"
#include "core/session/explorer.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/roots.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::workbench_restore::ExplorerRestore;
using explorer_view::ProbeResult;

namespace {

// Compared component by component, so "a/b" and "a//b" are one root.
bool same_root(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  // Two unset roots are equal, and a set one never equals an unset one. The comparison is on the
  // text of the paths alone and does not touch the disk, so a symbolic link and its target count
  // as different roots.
  if (!a || !b) return a.has_value() == b.has_value();
  return a->lexically_normal() == b->lexically_normal();
}

// The pointer goes into the tab list held by the state, so look the tab up again after a call that
// may change that list.
const app::Tab* explorer_tab_of(const app::AppState& state, app::TabId id) {
  const auto at = state.tabs().index_of(id);
  return at ? &state.tabs().tabs()[*at] : nullptr;
}

// The Explorer kind matters beyond display: explorer_apply_probe removes queued notices by that
// kind once a panel is mounted.
Notice explorer_notice(app::TabId tab, std::string message, NoticeLevel level, bool sticky) {
  return Notice{.primary = std::nullopt,
                .secondary = std::nullopt,
                .kind = NoticeKind::Explorer,
                .tab = tab,
                .message = std::move(message),
                .title = std::nullopt,
                .sticky = sticky,
                .level = level};
}

}  // namespace

// Does nothing for a tab that already has its state. Otherwise it builds the state, puts it in the
// map and only then starts the probes, because explorer_set_root refuses a tab it cannot find
// there.
void UiRoot::ensure_explorer_tab(app::TabId tab, const app::ExplorerContext& target) {
  if (explorer_tabs.contains(tab)) return;
  PendingExplorerRestore restored;
  // Extracting the entry removes it from the pending map, so a saved restore is applied once.
  if (auto node = pending_explorer_restores.extract(tab)) restored = std::move(node.mapped());
  const size_t focused = restored.focused == 1 ? 1 : 0;
  ExplorerTabState s;
  s.coordinator = spawn_explorer_coordinator();
  s.soft_wrap = settings.snapshot().editor.soft_wrap;
  s.active_panel = focused;
  // The two probes can finish in either order, so the restored focus is held here until both sides
  // are mounted; without it the side that was asked for last would take the focus.
  if (restored.panels[0] || restored.panels[1]) s.pending_focus = focused;
  // A saved side other than 0 or 1 is ignored, since it is used as a panel index later.
  if (restored.closed && *restored.closed < 2) {
    s.panel_closed = true;
    s.closed_side = *restored.closed;
  }
  // The right side gets the orientation view only when it has no root and neither side has
  // anything to restore. explorer_set_root switches a side back to the picker.
  if (!target.right && !restored.panels[0] && !restored.panels[1]) s.empty_mode[1] = EmptyPanelMode::Orientation;
  explorer_tabs.emplace(tab, std::move(s));
  fill_explorer_entries();
  // A restored panel without its root has nothing to show.
  if (target.left) explorer_set_root(tab, 0, *target.left, std::move(restored.panels[0]));
  if (target.right) explorer_set_root(tab, 1, *target.right, std::move(restored.panels[1]));
}

// Runs for each new explorer tab, but fills a hook only if it is still unset, so an installed one
// is kept. The hooks take the tab and side as arguments and look up the state at each call, so one
// set serves all tabs.
void UiRoot::fill_explorer_entries() {
  install_explorer_scrolls();
  fill_leaf_entries();
  if (!explorer_entries.selected_paths)
    explorer_entries.selected_paths = [self = weak_self](app::TabId tab, uint8_t side) {
      std::vector<fs::path> out;
      auto root = self.upgrade();
      // Here a bad side gives an empty list, unlike the methods below, which abort on it.
      if (!root || side > 1) return out;
      auto it = root->get().explorer_tabs.find(tab);
      if (it == root->get().explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel)
        return out;
      const view::explorer::ExplorerPanel& p = *it->second.panels[side]->panel;
      for (const core::model::FileOrFolderId& e : p.selected()) out.push_back(p.entry_path(e));
      return out;
    };
  if (!explorer_entries.unsaved_under)
    explorer_entries.unsaved_under = [self = weak_self](app::TabId tab, uint8_t side, const fs::path& under) {
      std::vector<std::pair<core::model::FileId, fs::path>> out;
      auto root = self.upgrade();
      if (!root || side > 1) return out;
      UiRoot& r = root->get();
      auto it = r.explorer_tabs.find(tab);
      if (it == r.explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return out;
      const view::explorer::ExplorerPanel& p = *it->second.panels[side]->panel;
      for (const EditorFocus& f : r.explorer_side_unsaved(tab, side)) {
        // The unsaved files come from the coordinator's snapshot and the paths from the panel's
        // model. An index beyond the model's table is skipped rather than read out of range.
        if (f.file.index() >= p.file_paths.size()) continue;
        const fs::path& path = p.file_paths[f.file.index()];
        if (explorer_ops::at_or_under(path, under)) out.emplace_back(f.file, path);
      }
      return out;
    };
}

// Unsaved state is read from the coordinator's snapshot, not from the panel model. A side without
// a mounted panel or a tab without a coordinator reports nothing.
std::vector<EditorFocus> UiRoot::explorer_side_unsaved(app::TabId tab, size_t side) const {
  if (side > 1) std::abort();
  std::vector<EditorFocus> out;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.coordinator || !it->second.panels[side]) return out;
  const auto snapshot = it->second.coordinator->snapshot();
  for (const auto& [file, content] : snapshot->panels[side].contents)
    if (content.dirty) out.push_back(EditorFocus{tab, uint8_t(side), file});
  return out;
}

// A true result means the caller must stop. The user has then been warned and asked about the
// edits, but the requested root is not stored here, so it has to be asked for again afterwards.
bool UiRoot::explorer_side_held(app::TabId tab, size_t side) {
  std::vector<EditorFocus> unsaved = explorer_side_unsaved(tab, side);
  if (unsaved.empty()) return false;
  notify_user(explorer_notice(
      tab,
      fmt::format("The {} panel has unsaved changes; save or discard them before changing its folder.",
                  side == 0 ? "left" : "right"),
      NoticeLevel::Warning, false));
  ask_discard(std::move(unsaved));
  return true;
}

// The fallback roots serve a tab that has no explorer state yet. For a live tab,
// explorer_effective_roots also supplies a root that is still being probed, so saving during a
// first opening does not lose it.
app::workbench_restore::TabRestore UiRoot::explorer_tab_restore(app::TabId tab,
                                                                std::array<std::optional<fs::path>, 2> fallback) const {
  namespace wr = app::workbench_restore;
  wr::TabRestore::Explore e;
  auto it = explorer_tabs.find(tab);
  const auto roots = it != explorer_tabs.end() ? explorer_effective_roots(it->second) : fallback;
  const auto text = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return core::vfs::lossy_text(p->native());
  };
  e.roots.left = text(roots[0]);
  e.roots.right = text(roots[1]);
  e.panels.left = explorer_restore_of(tab, 0, true);
  e.panels.right = explorer_restore_of(tab, 1, true);
  if (it != explorer_tabs.end()) {
    e.focused = it->second.active_panel;
    // The closed side is written only while a panel is closed, because closed_side has no meaning
    // otherwise.
    if (it->second.panel_closed) e.closed = it->second.closed_side;
  }
  if (const auto at = state.tabs().index_of(tab)) e.pinned = state.tabs().tabs()[*at].pinned;
  return wr::TabRestore{std::move(e)};
}

// Attaches the identifier and label first and then each member of the facts to a note wrapped
// around the element.
toolkit::AnyElement UiRoot::jig_button_probe(toolkit::AnyElement element, std::string_view identifier,
                                             std::string_view label, const base::json::Value& facts) {
  // Seen by the element dump alone: window tests find controls by the key
  // and read their state from the facts.
  auto note = std::make_shared<base::json::Value>(base::json::Value::object());
  note->add("probe", std::string(identifier));
  note->add("label", std::string(label));
  for (const base::json::Member& m : facts.members()) note->add(m.key, m.value);
  return toolkit::into_any(toolkit::DumpNote(std::move(element), std::move(note)));
}

// Prefers the active tab if it is an explorer, then the first explorer in tab order, and opens a
// new one only when there is none. The restore flag matters only for that last case.
RouteOutcome UiRoot::open_or_reroot_explorer(std::optional<fs::path> left, std::optional<fs::path> right,
                                             bool restore) {
  const auto is_explorer = [](const app::Tab& t) { return t.context.get<app::ExplorerContext>() != nullptr; };
  const app::Tab* target = is_explorer(state.tabs().active_tab()) ? &state.tabs().active_tab() : nullptr;
  if (!target)
    for (const app::Tab& t : state.tabs().tabs())
      if (is_explorer(t)) {
        target = &t;
        break;
      }
  if (target) {
    // The id is copied because rerooting changes the tabs, after which the target pointer may no
    // longer be valid.
    const app::TabId id = target->id;
    reroot_explorer(id, {std::move(left), std::move(right)});
    return RouteHere{id};
  }
  // Remembered roots are used only when neither side was named. A link with just a left folder
  // opens with the right side unset instead of filling it from the last session.
  if (!left && !right && layout) {
    const auto remembered = layout->snapshot().explorer_roots;
    if (remembered.left) left = fs::path(*remembered.left);
    if (remembered.right) right = fs::path(*remembered.right);
  }
  return open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Explore{std::move(left), std::move(right)}}, restore);
}

// Has two ways to work. A tab without explorer state only gets the merged roots written into its
// context and link, with no probe started here; a tab with state goes through explorer_set_root
// for each side that differs.
void UiRoot::reroot_explorer(app::TabId tab, std::array<std::optional<fs::path>, 2> roots) {
  const app::Tab* t = explorer_tab_of(state, tab);
  const auto* context = t ? t->context.get<app::ExplorerContext>() : nullptr;
  if (!context) return;
  // Copied before the tab is activated or its context rewritten, since the context pointer leads
  // into the state that those calls change.
  const std::array<std::optional<fs::path>, 2> recorded{context->left, context->right};
  state.activate_tab(tab);
  if (!explorer_tabs.contains(tab)) {
    const auto merged = explorer_view::merge_explorer_roots(recorded, roots);
    app::QuibraURI link{app::QuibraURI::Explore{merged[0], merged[1]}};
    state.set_tab_context(tab, link, app::SessionContext{app::ExplorerContext{merged[0], merged[1]}});
    record_history_open(link);
    return refresh();
  }
  bool changed = false;
  for (size_t side = 0; side < 2; ++side) {
    // An unset root means that the side stays as it is. With /a and /b recorded, a request for
    // nothing and /c touches only the right side.
    if (!roots[side] || same_root(recorded[side], roots[side])) continue;
    // The flag must be set after the call, because explorer_set_root clears it.
    if (explorer_set_root(tab, side, *roots[side], explorer_restore_of(tab, side, false)))
      explorer_tabs.at(tab).record_on_mount[side] = true;
    // Set even when the side was held for unsaved edits, so a refused change is not recorded as a
    // repeat visit to the old roots.
    changed = true;
  }
  // Reopening the same roots still counts as a visit.
  if (!changed)
    if (const app::Tab* now = explorer_tab_of(state, tab)) record_history_open(now->link);
  refresh();
}

// One path goes to the side it was dropped on. With two or more, the first goes left and the
// second right whatever the side, and further ones are ignored.
void UiRoot::explorer_drop_paths(app::TabId tab, size_t side, const std::vector<fs::path>& paths) {
  if (side > 1) std::abort();
  std::vector<std::pair<size_t, fs::path>> targets;
  if (paths.size() == 1) targets.emplace_back(side, paths[0]);
  if (paths.size() >= 2) targets = {{0, paths[0]}, {1, paths[1]}};
  for (auto& [s, path] : targets) {
    // The restore is taken without the place, so sort order and filter choice carry over to the
    // new folder but the captured position in the old one does not.
    if (!explorer_set_root(tab, s, path, explorer_restore_of(tab, s, false))) continue;
    if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) it->second.record_on_mount[s] = true;
  }
}

// Opens an archive as the side's new root by adding an archive segment to the file's location. As
// the current root location is the base, this also works for an archive found inside another.
// Nothing is marked for the history here.
void UiRoot::explorer_enter_archive(app::TabId tab, size_t side, core::model::FileId file) {
  auto it = explorer_tabs.find(tab);
  if (side > 1) std::abort();
  if (it == explorer_tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return;
  const ExplorerPanel& p = *it->second.panels[side];
  // Built from the parts, never from text: a member folder may be named "a!".
  const fs::path below = p.panel->rel_path(core::model::FileOrFolderId{file});
  std::vector<core::vfs::VfsSegment> segments = p.root_location.join(below).segments();
  segments.push_back(core::vfs::VfsSegment::archive(""));
  core::vfs::VfsPath location(std::move(segments));
  fs::path text = location.to_string();
  explorer_set_root(tab, side, std::move(location), std::move(text), explorer_restore_of(tab, side, false));
}

// The filter is fixed when a panel model is built, so a changed filter needs a fresh probe of the
// same root. Panels that show everything are skipped. A side with unsaved edits is held by
// explorer_set_root and keeps its old filter.
void UiRoot::explorer_reapply_filter() {
  std::vector<std::tuple<app::TabId, size_t, core::vfs::VfsPath, fs::path>> unfiltered;
  for (const auto& [tab, s] : explorer_tabs)
    for (size_t side = 0; side < 2; ++side)
      if (s.panels[side] && !s.panels[side]->show_all && s.panels[side]->place)
        unfiltered.emplace_back(tab, side, s.panels[side]->root_location, *s.panels[side]->place);
  // Works on copies collected beforehand, so no root is changed while the tab map is being walked.
  // The place is kept, as the folder is the same.
  for (auto& [tab, side, location, text] : unfiltered) {
    auto restore = explorer_restore_of(tab, side, true);
    // A location that is not empty is handed on as it is, because building it again from the text
    // would go through the host path conversion.
    if (location.empty())
      explorer_set_root(tab, side, text, std::move(restore));
    else
      explorer_set_root(tab, side, std::move(location), std::move(text), std::move(restore));
  }
}

// Makes the other side follow the active one. If both already show the same root with the same
// filter choice, sort and place are copied directly; otherwise the other side is opened anew at
// the active side's root.
void UiRoot::explorer_sync_panels(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || it->second.panel_closed) return;
  ExplorerTabState& s = it->second;
  const size_t a = s.active_panel == 1 ? 1 : 0, o = 1 - a;
  if (!s.panels[a] || !s.panels[a]->place) {
    // With nothing mounted on the active side there is nothing to copy, so the only effect is to
    // turn an orientation view on the other side into the picker.
    if (!s.panels[o] && s.empty_mode[o] == EmptyPanelMode::Orientation) {
      s.empty_mode[o] = EmptyPanelMode::Picker;
      refresh();
    }
    return;
  }
  auto restore = explorer_restore_of(tab, a, true);
  ExplorerPanel& from = *s.panels[a];
  // A different show_all also needs a new panel, because it decides which filter the model is
  // built with.
  if (s.panels[o] && same_root(s.panels[o]->place, from.place) && s.panels[o]->show_all == from.show_all) {
    ExplorerPanel& to = *s.panels[o];
    to.sort = from.sort;
    if (restore && to.panel) to.panel->restore_place(restore->place);
    return refresh();
  }
  const bool started = from.root_location.empty()
                           ? explorer_set_root(tab, o, *from.place, std::move(restore))
                           : explorer_set_root(tab, o, from.root_location, *from.place, std::move(restore));
  if (started) s.record_on_mount[o] = true;
}

// Pass with_place when the same folder will be shown again, and leave it out for a new root. A
// side that was never mounted gives no restore, and the panel then starts with default sorting and
// the configured filter.
std::optional<ExplorerRestore> UiRoot::explorer_restore_of(app::TabId tab, size_t side, bool with_place) const {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || side > 1 || !it->second.panels[side]) return std::nullopt;
  const ExplorerPanel& p = *it->second.panels[side];
  ExplorerRestore out;
  if (with_place && p.panel) out.place = p.panel->capture_place();
  out.sort = session_toolbar::sort_setting(p.sort);
  out.show_all = p.show_all;
  return out;
}

// Takes a host path and derives the location from it; the text itself is kept for display and for
// comparing roots.
bool UiRoot::explorer_set_root(app::TabId tab, size_t side, const fs::path& text,
                               std::optional<ExplorerRestore> restore) {
  return explorer_set_root(tab, side, core::vfs::VfsPath::from_host(text), text, std::move(restore));
}

// Starts a change of root and returns before it is done. True means only that a probe was started;
// the panel is replaced, or an error shown, in explorer_apply_probe, and until then the old panel
// stays mounted.
bool UiRoot::explorer_set_root(app::TabId tab, size_t side, core::vfs::VfsPath location, fs::path text,
                               std::optional<ExplorerRestore> restore) {
  if (side > 1) std::abort();
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return false;
  // A new root would drop the side's inline files: their edits first.
  if (explorer_side_held(tab, side)) return false;
  ExplorerTabState& s = it->second;
  // Each request takes a new number, and results carry the number they started with. If one folder
  // is asked for as 4 and another as 5 before it arrives, the first result no longer matches and
  // is dropped.
  const uint64_t generation = ++s.root_generation[side];
  s.pending_roots[side] = text;
  s.root_asked_last = side;
  // Cleared so that a mark left by an overtaken request does not record this one; callers that
  // want a history entry set it after this call returns.
  s.record_on_mount[side] = false;
  s.notice.reset();
  s.empty_mode[side] = EmptyPanelMode::Picker;
  s.rerooted[side] = false;
  refresh();

  // A slow root says so; a quick one never flashes the notice.
  app_->executor()
      .timer(std::chrono::milliseconds(400),
             [self = weak_self, tab, side, generation, text] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               auto at = r.explorer_tabs.find(tab);
               // The generation alone is not enough: it stays the same after the probe has
               // finished. The pending root is emptied at that point, so the comparison with the
               // text fails and no late notice appears.
               if (at == r.explorer_tabs.end() || at->second.root_generation[side] != generation ||
                   !same_root(at->second.pending_roots[side], text))
                 return;
               r.notify_user(explorer_notice(tab, fmt::format("Opening {}\u2026", text.string()), NoticeLevel::Info,
                                             true));
             })
      .detach();
  app_->executor()
      .background<ProbeResult>(
          [location = std::move(location), text, hook = explorer_probe_hook](const base::CancellationToken&) {
            if (hook) hook();
            return explorer_view::probe_explorer_root(location, text);
          },
          [self = weak_self, tab, side, generation, restore = std::move(restore)](ProbeResult probed) mutable {
            // The result returns through the weak handle and is dropped if the root is gone. The
            // saved restore travels with it, so it is applied to the panel of its own request.
            if (auto root = self.upgrade())
              root->get().explorer_apply_probe(tab, side, generation, std::move(probed), std::move(restore));
          })
      .detach();
  return true;
}

// Finishes what explorer_set_root began: it drops an overtaken result, reports a failure, or
// builds the new panel, mounts it, starts its watch and then updates focus, context and history.
void UiRoot::explorer_apply_probe(app::TabId tab, size_t side, uint64_t generation,
                                  std::expected<explorer_view::ProbedExplorerRoot, std::string> probed,
                                  std::optional<ExplorerRestore> restore) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || it->second.root_generation[side] != generation) return;
  // Emptied on success and failure alike. After a failure the mounted panel, if there is one,
  // supplies the side's root again when the context is synced.
  const std::optional<fs::path> pending = std::exchange(it->second.pending_roots[side], std::nullopt);
  if (!probed) {
    notify_user(explorer_notice(tab, probed.error(), NoticeLevel::Error, false));
    explorer_sync_tab_context(tab);
    return refresh();
  }
  // A link that named a file now stands for its folder: the history keeps the folder.
  std::optional<app::QuibraURI> stale;
  // If /a/b.txt was asked for and the probe settled on /a, the tab's link still names the file. It
  // is copied now, before explorer_sync_tab_context rewrites it, so that its history entry can be
  // removed later.
  if (pending && !same_root(pending, probed->root))
    if (const app::Tab* t = explorer_tab_of(state, tab))
      if (const auto explore = t->link.get<app::QuibraURI::Explore>())
        if (same_root(side == 0 ? explore->left : explore->right, pending)) stale = t->link;

  const app::settings::Settings settings_now = settings.snapshot();
  core::filter::FileFilter filter = core::filter::FileFilter::empty();
  // A filter that does not compile leaves the empty one in place, and the panel opens all the
  // same.
  if (!(restore && restore->show_all))
    if (auto compiled = core::filter::FileFilter::compile(settings_now.explorer_filter().config))
      filter = std::move(*compiled);
  auto model = std::make_shared<view::explorer::ExplorerPanel>(probed->inner_root, probed->metadata, std::move(filter));
  model->set_quiet_filter(explorer_view::quiet_filter());
  if (settings_now.editor.item_details) model->set_details_all(true);
  if (restore) model->restore_place(restore->place);
  if (probed->select) model->select_when_listed(*probed->select);
  if (!probed->vfs->caps().watchable) model->set_watch_state(view::explorer::WatchState::unsupported());

  ExplorerPanel p;
  p.place = probed->root;
  p.sort = restore ? session_toolbar::sort_config(restore->sort) : view::sort::SortConfig{};
  p.panel = std::move(model);
  p.root_location = std::move(probed->root_location);
  p.vfs = std::move(probed->vfs);
  p.tree_watch = p.vfs->caps().whole_tree_watch;
  p.show_all = restore && restore->show_all;
  p.host_root = probed->host_root;
  // Every mount gets its own key, so the events of a replaced panel cannot be mistaken for those
  // of the new one. The receiver has to be parked under that key before the forwarder is spawned.
  p.watch_key = ++next_watch_key;
  p.listings = std::make_shared<ExplorerListings>();
  // The watch stream waits parked until the panel's forwarder takes it.
  auto [events, received] = base::unbounded<core::FsEvent>();
  p.fs_events = std::move(events);
  parked_watch_receivers.insert_or_assign(p.watch_key, std::move(received));

  ExplorerTabState& s = it->second;
  // Sent while p still owns its parts: the assignment into the side below moves it away.
  if (s.coordinator)
    s.coordinator->send(core::coordinator::explorer::ExplorerCmd::SetVfs{.panel = uint32_t(side), .vfs = p.vfs});
  // The old panel's receiver is removed while its key can still be read, before the panel is
  // overwritten.
  if (s.panels[side]) parked_watch_receivers.erase(s.panels[side]->watch_key);
  s.panels[side] = std::move(p);
  spawn_explorer_watch_forwarder(tab, side);
  // A root asked for before the other side's last one leaves the focus to that side.
  const bool overtaken = !s.pending_focus && s.root_asked_last == 1 - side;
  // If left was asked for first and right last, a left result arriving now leaves the focus alone,
  // and the right one takes it on arrival. A restored focus overrides this until both sides are
  // mounted.
  if (!overtaken) s.active_panel = s.pending_focus.value_or(side);
  if (s.panels[0] && s.panels[1]) s.pending_focus.reset();
  // The next frame withdraws before it shows what was queued: an opening
  // notice queued since the last frame would come after the withdrawal and
  // stay on a mounted panel.
  std::erase_if(pending_notices, [](const Notice& n) { return n.kind == NoticeKind::Explorer; });
  withdrawn_notices.push_back(NoticeKind::Explorer);

  // Must follow the mounting, since the roots are read from the panels, and come before the
  // recording, which uses the tab's link.
  explorer_sync_tab_context(tab);
  if (stale) forget_history_open(stale->to_uri_string());
  // The exchange stands first so that the mark is cleared even when there is a stale link. If the
  // other side is still being probed, the mark passes to it: dropping two folders gives one
  // history entry with both roots, not one for each arrival.
  if (std::exchange(s.record_on_mount[side], false) || stale) {
    if (!s.pending_roots[1 - side])
      explorer_record_roots(tab);
    else
      s.record_on_mount[1 - side] = true;
  }
  refresh();
}

// A mounted panel's root wins over a pending one, so a root under probe shows up only for a side
// that has nothing mounted yet.
explorer_view::ExplorerRoots explorer_effective_roots(const ExplorerTabState& s) {
  explorer_view::ExplorerRoots out;
  for (size_t side = 0; side < 2; ++side)
    out[side] = s.panels[side] && s.panels[side]->place ? s.panels[side]->place : s.pending_roots[side];
  return out;
}

// Rewrites the tab's link and context from the effective roots, then remembers them in the layout,
// where open_or_reroot_explorer finds them for a new tab.
void UiRoot::explorer_sync_tab_context(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  const auto roots = explorer_effective_roots(it->second);
  state.set_tab_context(tab, app::QuibraURI{app::QuibraURI::Explore{roots[0], roots[1]}},
                        app::SessionContext{app::ExplorerContext{roots[0], roots[1]}});
  // Two unset roots are not written, so an empty tab does not erase the remembered folders.
  if (!layout || (!roots[0] && !roots[1])) return;
  const auto text = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return core::vfs::lossy_text(p->native());
  };
  layout->update([&](app::layout::Layout& l) { l.explorer_roots = {text(roots[0]), text(roots[1])}; });
}

// Records the link as it stands in the tab, so explorer_sync_tab_context has to run first for the
// entry to name the new roots.
void UiRoot::explorer_record_roots(app::TabId tab) {
  if (const app::Tab* t = explorer_tab_of(state, tab)) record_history_open(app::QuibraURI(t->link));
}

// Only marks the side as closed and moves the focus across. The panel and its inline edits stay,
// so no question about unsaved changes is needed. A second close is ignored, which keeps one side
// open.
void UiRoot::explorer_close_panel(app::TabId tab, size_t side) {
  auto it = explorer_tabs.find(tab);
  if (side > 1) std::abort();
  if (it == explorer_tabs.end() || it->second.panel_closed) return;
  it->second.panel_closed = true;
  it->second.closed_side = side;
  it->second.active_panel = 1 - side;
  refresh();
}

// Passing no text clears the notice, and explorer_set_root clears it too when a new root is asked
// for.
void UiRoot::set_explorer_notice(app::TabId tab, std::optional<std::string> notice) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  it->second.notice = std::move(notice);
  refresh();
}

}  // namespace quibra::ui
