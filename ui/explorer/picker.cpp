// The root picker of an empty explorer side: its rows from the volumes and
// the session history, the highlight moved by keys and revealed by the
// bounds of the last painted frame, and the pick that roots one or both
// sides.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/history.h"
#include "base/invariant.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/explorer/picker.h"
#include "ui/explorer/row.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::rems;
using toolkit::Window;

namespace {

// A listed volume can vanish or appear at any time; a picker on screen
// reads them again after this long.
constexpr auto kPickerVolumesFresh = std::chrono::seconds(5);

// The id carries the side but no tab. The painter, the key handler and the scroll step must all
// use this one id, or they would read and move different scroll handles.
const ScrollAreaId explorer_picker_area(size_t side) { return ScrollAreaId{"explorer-empty", side}; }

}  // namespace

// Builds the rows anew on each call from the current history and the last volume list. A stored
// row index is therefore good only for the rows of its moment, and callers check it against the
// size again before using it.
std::vector<PickerRow> UiRoot::explorer_picker_rows(Window&) {
  std::vector<app::history::SessionHistoryEntry> history;
  if (const auto& store = shell.get().history) history = store->entries();
  const std::vector<app::RootEntry> recent = app::explorer_roots::recent_folders(history);
  const auto pairs = app::explorer_roots::history_pairs(history);
  static const std::vector<app::RootEntry> kNoVolumes;
  // Before the first read lands there is no list, and an empty one stands in. It is a named static
  // because a temporary in this conditional would force a copy of the volume list.
  return explorer_picker::rows_from(picker_volumes.list ? *picker_volumes.list : kNoVolumes, recent, pairs);
}

// Runs the volume source in the background and takes the result in a completion that stores the
// list, stamps the time and settles the highlights that were waiting for it. The list on screen
// stays as it was until then.
void UiRoot::explorer_picker_read_volumes() {
  // A call during a running read is dropped, not queued. That loses no waiting highlight, since
  // the completion looks for waiting roots when it lands and so also finds those added after the
  // read began.
  if (picker_volumes.reading) return;
  picker_volumes.reading = true;
  // The source is copied into the task, so the background work never reads the root object.
  app_->executor()
      .background<std::vector<app::RootEntry>>(
          [source = picker_volumes.source](const base::CancellationToken&) {
            return source ? source() : app::explorer_roots::host_volumes();
          },
          [self = weak_self](std::vector<app::RootEntry> list) {
            // The root may be gone when the read ends; the weak handle then fails to upgrade and
            // the result is dropped.
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            r.picker_volumes.reading = false;
            r.picker_volumes.read_at = std::chrono::steady_clock::now();
            // Compared before the move below empties the new list. A missing old list differs from
            // any new one, so the first read counts as a change even when it finds no volumes.
            const bool changed = r.picker_volumes.list != list;
            r.picker_volumes.list = std::move(list);
            bool owed = false;
            for (auto& [tab, s] : r.explorer_tabs)
              for (size_t side = 0; side < 2; ++side) {
                // The waiting root is taken out whatever comes next, so it is tried against one
                // read only and cannot move the highlight again later.
                std::optional<fs::path> wanted = std::exchange(s.picker_match_root[side], std::nullopt);
                if (!wanted || s.panels[side] || s.empty_mode[side] != EmptyPanelMode::Picker) continue;
                // The rows are built from the list stored just above. Without a match the
                // highlight stays where it is.
                if (auto row = explorer_picker::match_row(r.explorer_picker_rows(*r.window_), *wanted)) {
                  s.picker_highlight[side] = *row;
                  s.picker_reveal[side] = true;
                  owed = true;
                }
              }
            // A read that brings nothing new asks for no frame. Painting a picker can itself start
            // a read, so refreshing every time would keep an idle picker repainting.
            if (changed || owed) r.refresh();
          })
      .detach();
}

// Switches a side to the picker and highlights the row that fits `root_text`, or the first row. An
// unknown tab or a held side returns before anything has changed.
void UiRoot::explorer_to_picker(app::TabId tab, size_t side, std::optional<fs::path> root_text) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  // The picker replaces the panel, and with it the panel's inline files.
  if (explorer_side_held(tab, side)) return;
  ExplorerTabState& s = it->second;
  std::optional<size_t> matched;
  // A root left waiting by an earlier call is dropped first, or the next read would highlight a
  // row for the wrong folder.
  s.picker_match_root[side].reset();
  // With a list at hand the root is matched now; without one it waits for the read. For
  // "/mnt/disk/x" the highlight is then 0 at first and moves to the disk's row once the volumes
  // land.
  if (root_text && picker_volumes.list)
    matched = explorer_picker::match_row(explorer_picker_rows(*window_), *root_text);
  else if (root_text)
    s.picker_match_root[side] = std::move(root_text);
  // The generation goes up by one even if the side had no panel, and the pending root goes with
  // it, so the side is left with neither a mounted nor a wanted root.
  ++s.root_generation[side];
  s.pending_roots[side].reset();
  if (s.panels[side]) {
    // The key is read from the panel, so the receiver has to be erased before the panel is reset.
    parked_watch_receivers.erase(s.panels[side]->watch_key);
    s.panels[side].reset();
  }
  // A pick sets this flag for the root it is opening. That root was dropped above, so the flag
  // goes too and cannot carry over to a root opened later.
  s.record_on_mount[side] = false;
  s.empty_mode[side] = EmptyPanelMode::Picker;
  // No match gives row 0 without a reveal; only a real match asks the next paint to scroll.
  s.picker_highlight[side] = matched.value_or(0);
  s.picker_reveal[side] = matched.has_value();
  std::erase_if(pending_notices, [](const Notice& n) { return n.kind == NoticeKind::Explorer; });
  withdrawn_notices.push_back(NoticeKind::Explorer);
  refresh();
  explorer_sync_tab_context(tab);
  refresh();
  // Comes last, when the waiting root is already stored. It reads even if a list exists, so an
  // opened picker does not rest on old volumes.
  explorer_picker_read_volumes();
}

// Moves the highlight to `row` and scrolls just far enough to show it, using the bounds of the
// last painted frame. The row is stored unchecked, so callers pass one inside `rows`.
void UiRoot::explorer_picker_go(app::TabId tab, size_t side, const std::vector<PickerRow>& rows, size_t row,
                                Window& window) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  toolkit::ScrollHandle handle = scroll_handle(explorer_picker_area(side));
  // Row 0 scrolls to the very top, because the hint line and the section title above it would stay
  // hidden if only the row were brought into view.
  if (row == 0) {
    handle.set_offset({0, 0});
  } else if (row < rows.size()) {
    // The row as the last frame painted it; a row not laid out yet scrolls nothing.
    if (const auto b = window.element_bounds(explorer_picker::row_path(rows[row], side))) {
      const float h = std::max(1.0f, entry_row_height());
      const toolkit::Bounds view = handle.viewport();
      // The offset falls as the list scrolls down. With a view from 100 to 400 and rows 24 high, a
      // row at 390 ends at 414 and lowers the offset by 14, while a row at 80 raises it by 20.
      toolkit::Point offset = handle.offset();
      if (b->top() < view.top())
        offset.y += view.top() - b->top();
      else if (b->top() + h > view.bottom())
        offset.y -= b->top() + h - view.bottom();
      if (offset != handle.offset()) handle.set_offset(offset);
    }
  }
  // Stored even when the row had no bounds yet: only the scroll is skipped then, not the move.
  it->second.picker_highlight[side] = row;
  refresh();
}

// Returns whether the key was used. It is not used on a side that has a panel or shows no picker,
// on an empty list, for an unknown key, or for enter without a valid highlight.
bool UiRoot::explorer_picker_keystroke(app::TabId tab, uint8_t side, const toolkit::Keystroke& k) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || it->second.panels[side] || it->second.empty_mode[side] != EmptyPanelMode::Picker)
    return false;
  const std::vector<PickerRow> rows = explorer_picker_rows(*window_);
  std::optional<size_t> current = it->second.picker_highlight[side];
  // The list may have shrunk since the highlight was stored. Row 7 of 3 rows counts as no
  // highlight, so enter picks nothing and an arrow starts from the top.
  if (current && *current >= rows.size()) current.reset();
  const auto move = view::list_nav::ListMove::from_key(k.key);
  if (!move) {
    if (k.key != "enter" || !current) return false;
    // The target lives in the local `rows`, so it stays valid whatever the pick changes in the
    // tab.
    explorer_picker_pick(tab, side, rows[*current].target, *window_);
    return true;
  }
  // `moved_row` needs at least one row; with none its last index would be -1 and its clamp range
  // upside down.
  if (rows.empty()) return false;
  const float h = std::max(1.0f, entry_row_height());
  const float visible = scroll_handle(explorer_picker_area(side)).viewport().size.height;
  // Whole rows that fit the view: 250 high with rows of 24 gives 10. The lower bound of 1 keeps
  // the page keys moving when the view has no height yet.
  const size_t page = std::max<size_t>(1, size_t(std::floor(std::max(0.0f, visible) / h)));
  explorer_picker_go(tab, side, rows, explorer_picker::moved_row(*move, current, rows.size(), page), *window_);
  return true;
}

// Enter and a click both end here. A folder roots the given side, a pair roots both.
void UiRoot::explorer_picker_pick(app::TabId tab, size_t side, const PickerTarget& target, Window&) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  type_find_close();
  // Checked before the lambda below uses `at`, which throws for a missing tab.
  if (!explorer_tabs.contains(tab)) return;
  const auto root_side = [&](size_t at, const fs::path& path) {
    // The flag is set only when the root was accepted. The tab is looked up after that call rather
    // than held by reference across it.
    if (explorer_set_root(tab, at, path, std::nullopt)) explorer_tabs.at(tab).record_on_mount[at] = true;
  };
  if (const auto* folder = std::get_if<PickerTarget::Folder>(&target.value)) {
    root_side(side, folder->path);
  } else {
    // A pair fills both sides, whichever side's picker it was picked in.
    const auto& pair = std::get<PickerTarget::Pair>(target.value);
    root_side(0, pair.left);
    root_side(1, pair.right);
  }
}

// Paints the picker, and on the way starts a due volume read and uses up a pending reveal. The tab
// must exist, as `at` throws otherwise.
AnyElement UiRoot::explorer_root_picker(app::TabId tab, uint8_t side, Window& window) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  ExplorerTabState& state = explorer_tabs.at(tab);
  // A list read 6 seconds ago is read again, one read 4 seconds ago is kept. The read does not
  // hold up this frame, which shows the old list or, at first, no volumes.
  if (!picker_volumes.list ||
      (!picker_volumes.reading && std::chrono::steady_clock::now() - picker_volumes.read_at > kPickerVolumesFresh))
    explorer_picker_read_volumes();
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // The flag is cleared as it is read, so one request scrolls once and later frames leave the
  // user's own scrolling alone.
  if (std::exchange(state.picker_reveal[side], false) && state.picker_highlight[side]) {
    // After this frame, when the rows' bounds are known.
    window.defer([self, tab, side] {
      auto r = self.upgrade();
      if (!r) return;
      UiRoot& root = r->get();
      // Tab, highlight and rows are looked up again here, since any of them may have changed
      // between the paint and this callback.
      auto it = root.explorer_tabs.find(tab);
      if (it == root.explorer_tabs.end() || !it->second.picker_highlight[side]) return;
      Window& w = *root.window_;
      const std::vector<PickerRow> rows = root.explorer_picker_rows(w);
      if (*it->second.picker_highlight[side] < rows.size())
        root.explorer_picker_go(tab, side, rows, *it->second.picker_highlight[side], w);
    });
  }

  const float s = effective_zoom();
  const toolkit::GlobalTheme& global = toolkit::theme::global(window.app());
  const toolkit::ThemeColors& colours = global.active.colors;
  const toolkit::Rgba hover = explorer_view::hover_tint(roll_colors::view_background(global.active, global.active_config()));
  const bool hover_live = scroll_hover_live(explorer_picker_area(side));
  const std::vector<PickerRow> rows = explorer_picker_rows(window);
  // Only the active side shows its highlight; the other side keeps its own in the state.
  std::optional<size_t> highlight = state.active_panel == side ? state.picker_highlight[side] : std::nullopt;
  // Drops just the local copy. The stored index stays and shows again if the list grows back.
  if (highlight && *highlight >= rows.size()) highlight.reset();
  const toolkit::Rgba ring = explorer_has_focus() ? colours.ring : colours.ring.with_alpha(colours.ring.a * 0.4f);
  const float row_height = entry_row_height();
  const std::string family = entry_font_family();

  Div list = toolkit::div();
  list.id({"explorer-root-picker", side})
      .flex_col()
      .min_w(toolkit::pct(100))
      .min_h(toolkit::pct(100))
      .pt(rems(0.75))
      .pb(rems(0.75))
      .gap(rems(0.5))
      .text_size(px(12 * s));
  list.child(toolkit::div()
                 .flex_row()
                 .gap(rems(0.25))
                 .pad_x(rems(0.75))
                 .items_center()
                 .child(path_hints_popover(toolkit::ElementId("explorer-root-hints", side), ""))
                 .child(toolkit::text("Type a location in the bar above, or pick one here")
                            .text_color(colours.muted_foreground)));
  // Walks runs of equal sections, which works because the rows come grouped by section. Three
  // volumes and two recent folders give the runs 0 to 2 and 3 to 4; a section without rows gets no
  // title.
  for (size_t first = 0; first < rows.size();) {
    const PickerSection section = rows[first].section;
    size_t end = first;
    while (end < rows.size() && rows[end].section == section) ++end;
    list.child(toolkit::div()
                   .mt(rems(0.5))
                   .pad_x(rems(0.75))
                   .text_color(colours.muted_foreground)
                   .child(toolkit::text(std::string(explorer_picker::section_title(section)))));
    Div block = toolkit::div().flex_col().min_w(toolkit::pct(100));
    for (size_t n = first; n < end; ++n) {
      const PickerRow& row = rows[n];
      const bool lit = highlight == n;
      // Every row has the 1 px border, clear when not lit, so a moving highlight does not shift
      // the text.
      Div line = toolkit::div();
      // Must match what `row_path` builds, or the scroll step finds no bounds for the row. Index 2
      // on side 1 gives 4096 + 2 = 4098.
      line.id(toolkit::ElementId(explorer_picker::row_id_name(section), side * explorer_picker::kSideStride + row.index))
          .flex_row()
          .flex_none()
          .h(px(row_height))
          .pad_x(rems(0.75))
          .items_center()
          .whitespace_nowrap()
          .font_family(family)
          .text_size(px(0.95f * base_text_size * s))
          .border(1)
          .border_color(lit ? ring : toolkit::Rgba{0, 0, 0, 0})
          .cursor_pointer()
          .child(toolkit::text(row.label));
      // A lit row gets no hover tint, so the pointer cannot hide the highlight.
      if (lit) line.bg(colours.selection_background.with_alpha(colours.selection_background.a * 0.4f));
      else if (hover_live) line.hover([hover](toolkit::StyleBuilder& b) { b.bg(hover); });
      if (row.detail)
        line.child(toolkit::div().ml(rems(0.5)).text_color(colours.muted_foreground).child(toolkit::text(*row.detail)));
      if (row.tooltip)
        line.tooltip([tip = *row.tooltip](Window& w) {
          // A comparison's tooltip holds the left and right paths with a newline between them;
          // they are split here into two parts.
          const size_t cut = tip.find('\n');
          if (cut == std::string::npos) return toolkit::into_any(toolkit::tooltip_content(w, tip));
          return toolkit::into_any(toolkit::tooltip_content(w, tip.substr(0, cut), {}, tip.substr(cut + 1)));
        });
      // The handler keeps its own copy of the target, because `rows` is gone by the time of a
      // click.
      line.on_click([self, tab, side, target = row.target](const toolkit::ClickEvent&, Window& w) {
        if (auto r = self.upgrade()) r->get().explorer_picker_pick(tab, side, target, w);
      });
      block.child(std::move(line));
    }
    list.child(std::move(block));
    first = end;
  }
  return toolkit::into_any(std::move(list));
}

}  // namespace quibra::ui
