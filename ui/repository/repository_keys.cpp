// The Repository tab's keys: Tab between the refs tree and the history,
// the tree's moves and folds, the history's moves, pairs and cursor, and
// the refs filter's Enter, Escape and typing; also the history's focus
// filter, which the keys, the toolbar and the menus change.
#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui {

using app::TabId;
using view::list_nav::ListMove;
using view::list_nav::ListStep;
using view::repo::RefRow;
using view::repo::RowId;

namespace {

// Lower case makes "Enter" and "enter" one key. The cast matters: std::tolower is undefined for a
// negative char.
std::string lowered_key_name(std::string_view key) {
  std::string out(key);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Where a history move from `start` lands in a visible list of `n` rows
// (n > 0). A page's product may overflow: it then ends at either end.
std::size_t history_move_target(const ListMove& move, std::optional<std::size_t> start, std::size_t n,
                                std::uint64_t page_rows) {
  const std::size_t last = n - 1;
  // Moves by `amount` units and stays within [0, last]. With no start row the answer is row 0,
  // whichever way the move goes. From row 95 of 100, one page of 20 forward has 20 >= 99 - 95 and
  // so ends at 99; one page back from there is 99 - 20 = 79.
  const auto by = [&](std::int64_t amount, std::uint64_t unit) -> std::size_t {
    if (!start) return 0;
    const std::size_t p = std::min(*start, last);
    const std::uint64_t magnitude = std::uint64_t(amount < 0 ? -amount : amount);
    // Past the list either way: no product is needed.
    if (unit != 0 && magnitude > std::numeric_limits<std::uint64_t>::max() / unit) return amount < 0 ? 0 : last;
    const std::uint64_t delta = magnitude * unit;
    if (amount < 0) return delta >= p ? 0 : p - std::size_t(delta);
    return delta >= last - p ? last : p + std::size_t(delta);
  };
  return std::visit(
      [&](const auto& m) -> std::size_t {
        using T = std::decay_t<decltype(m)>;
        // A page size of zero counts as one row, so a page key still moves. Left acts as Home in
        // this flat list, and the remaining moves go to the last row.
        if constexpr (std::is_same_v<T, ListMove::Step>) return by(m.n, 1);
        else if constexpr (std::is_same_v<T, ListMove::Page>) return by(m.n, std::max<std::uint64_t>(page_rows, 1));
        else if constexpr (std::is_same_v<T, ListMove::Home> || std::is_same_v<T, ListMove::Left>) return 0;
        else return last;
      },
      move.value);
}

// Group headers, folders and remotes open and close; a row of another kind counts as a ref. The
// tree's keys and the filter's Enter both rely on this split.
bool ref_row_folds(const RefRow& row) {
  return std::holds_alternative<RefRow::Header>(row.value) || std::holds_alternative<RefRow::Folder>(row.value) ||
         std::holds_alternative<RefRow::Remote>(row.value);
}

}  // namespace

// An id names the commit or the work tree, not an index, so it keeps its meaning when rows are
// added or the list is narrowed. std::get throws for a row that is neither a commit nor a working
// copy.
RowId repository_row_id(const view::repo::HistoryRow& row) {
  if (const auto* c = std::get_if<core::repo::CommitInfo>(&row.kind.value)) return RowId{RowId::Commit{c->id}};
  const auto& w = std::get<view::repo::RowKind::WorkingCopy>(row.kind.value);
  return w.unstaged ? RowId{RowId::Unstaged{w.worktree}} : RowId{RowId::Staged{w.worktree}};
}

bool UiRoot::handle_repository_keystroke(const toolkit::Keystroke& k) {
  if (stand_in_takes("repository", k)) return true;
  const app::Tab& active = state.tabs().active_tab();
  if (!active.context.get<app::RepositoryContext>()) return false;
  const TabId tab = active.id;
  const std::string key = lowered_key_name(k.key);
  const toolkit::Modifiers& m = k.modifiers;
  // Tested before Control is looked at, so Ctrl+Shift+Enter is left unused along with Shift+Enter.
  if (key == "enter" && m.shift && !m.alt) return false;
  // Ctrl+Enter works from either list because it is taken before the lists are told apart. Other
  // chords with Control or the platform key are handed back unused.
  if (m.control || m.platform) {
    if (key == "enter" && m.control && !m.platform && !m.shift && !m.alt) return repository_open_in_new_tab(tab);
    return false;
  }
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return false;
  RepositoryTabState& st = it->second;
  view::repo::RepositoryPanel& panel = st.panel;
  if (key == "tab" && !m.alt && !m.shift) return repository_keys_switch_list(tab);

  const std::optional<ListMove> move = ListMove::from_key(key);
  // The refs tree first while it has the keys and rows to move over.
  if (!st.history_focused && !panel.ref_rows.empty()) {
    std::optional<std::size_t> current;
    if (st.tree_selected) current = panel.ref_index(*st.tree_selected);
    if (move) {
      const RefTreeRows rows(panel.ref_rows);
      const ListStep step =
          view::list_nav::step(rows, current, std::max<std::uint64_t>(st.tree_page_rows, 1), *move);
      // Shift asks for the ref as the second of a pair; Alt moves the tree's row and leaves the
      // commit selection where it was.
      if (const auto* go = std::get_if<ListStep::Select>(&step.value))
        return repository_tree_go(tab, std::size_t(go->row), m.shift, !m.alt);
      if (const auto* fold = std::get_if<ListStep::Toggle>(&step.value)) {
        repository_tree_activate(tab, std::size_t(fold->row), false);
        return true;
      }
      // Nothing to move to: the key stays unused rather than moving the history.
      return false;
    }
    if (current && *current < panel.ref_rows.size()) {
      const bool folds = ref_row_folds(panel.ref_rows[*current]);
      if (key == "space") {
        if (folds) {
          repository_tree_activate(tab, *current, false);
          return true;
        }
        return repository_tree_go(tab, *current, true, true);
      }
      // Enter on a ref is not taken here: it goes on to the history, where it opens the follower
      // for the selection.
      if (key == "enter" && folds) {
        repository_tree_activate(tab, *current, false);
        return true;
      }
    }
  }
  // Reached when the history has the keys, when the tree has no rows, or for a key the tree had no
  // use for, such as "/" or Escape.
  return repository_keys_history(tab, key, m);
}

// Needs an existing state, as at() throws without one; the caller has just found it. The list that
// gets the keys is also given a row to start from, if it has one.
bool UiRoot::repository_keys_switch_list(TabId tab) {
  RepositoryTabState& st = repository_tabs.at(tab);
  view::repo::RepositoryPanel& panel = st.panel;
  st.keyboard_nav = true;
  if (st.history_focused) {
    st.history_focused = false;
    std::optional<std::size_t> at;
    // The remembered row comes first, then the first row painted as the selected commit's, then
    // row 0. With an empty tree the remembered key is dropped.
    if (st.tree_selected) at = panel.ref_index(*st.tree_selected);
    if (!at) {
      for (std::size_t i = 0; i < panel.ref_rows.size() && !at; ++i)
        if (panel.paint_ref(panel.ref_rows[i]) == 1) at = i;
      if (!at && !panel.ref_rows.empty()) at = 0;
      st.tree_selected = at ? panel.ref_key(panel.ref_rows[*at]) : std::nullopt;
    }
    if (at) st.tree_scroll.scroll_to_item(*at);
  } else {
    st.history_focused = true;
    // An id can outlast its row, for instance after the walk restarts. A cursor without a row
    // takes the selection's row, or else the first row shown.
    const auto loaded = [&](const std::optional<RowId>& id) { return id && panel.row_index(*id).has_value(); };
    if (!loaded(st.history_cursor)) {
      if (loaded(panel.selection)) st.history_cursor = panel.selection;
      else if (auto first = panel.visible_row(0); first && *first < panel.rows.size())
        st.history_cursor = repository_row_id(panel.rows[*first]);
      else st.history_cursor.reset();
    }
    // Scrolling needs the place in the shown list, which can differ from the index in `rows` while
    // find narrows the list.
    if (st.history_cursor)
      if (auto index = panel.row_index(*st.history_cursor))
        if (auto position = panel.display_of(*index)) st.history_scroll.scroll_to_item(*position);
  }
  refresh();
  return true;
}

bool UiRoot::repository_keys_history(TabId tab, const std::string& key, const toolkit::Modifiers& m) {
  const std::optional<ListMove> move = ListMove::from_key(key);
  RepositoryTabState& st = repository_tabs.at(tab);
  view::repo::RepositoryPanel& panel = st.panel;
  // Moves count shown rows: with find narrowed to its matches, n is the number of hits. A query
  // that did not compile leaves the whole list in use.
  const bool narrow = panel.find.open && panel.find.narrow && panel.find.compiled;
  const std::size_t n = narrow ? panel.find.hit_count() : panel.rows.size();
  const auto position_of = [&](const std::optional<RowId>& id) -> std::optional<std::size_t> {
    if (!id) return std::nullopt;
    const std::optional<std::size_t> index = panel.row_index(*id);
    return index ? panel.display_of(*index) : std::nullopt;
  };
  const std::optional<std::size_t> selected = position_of(panel.selection);
  const std::optional<std::size_t> cursor = position_of(st.history_cursor);

  // Alt moves the cursor and leaves the selection alone. The n == 0 test must come before
  // history_move_target, which takes n - 1.
  if (m.alt) {
    if (!move || n == 0) return false;
    const std::size_t target = history_move_target(*move, cursor ? cursor : selected, n, st.history_page_rows);
    const std::optional<std::size_t> index = panel.visible_row(target);
    if (!index || *index >= panel.rows.size()) return false;
    st.history_cursor = repository_row_id(panel.rows[*index]);
    st.history_focused = true;
    repository_history_centre(tab, target);
    repository_request_more_if_needed(tab);
    refresh();
    return true;
  }
  if (key == "/") {
    st.filter_focus_pending = true;
    refresh();
    return true;
  }
  if (key == "space") {
    std::optional<RowId> row;
    if (st.history_cursor && panel.row_index(*st.history_cursor)) row = st.history_cursor;
    else if (panel.selection && panel.row_index(*panel.selection)) row = panel.selection;
    if (!row) return false;
    panel.select(*row, true);
    st.history_focused = true;
    repository_selection_moved(tab);
    refresh();
    return true;
  }
  if (move) {
    if (n == 0) return false;
    // Shift extends from the cursor, a plain move goes on from the selection. With the selection
    // at 10 and the cursor at 11, Shift+Down goes to 12 and Down to 11.
    const std::optional<std::size_t> start = m.shift && cursor ? cursor : selected;
    return repository_history_go(tab, history_move_target(*move, start, n, st.history_page_rows), m.shift);
  }
  if (key == "enter") {
    if (!panel.selection) return false;
    repository_open_follower_on(tab, std::nullopt);
    return true;
  }
  // One press undoes one thing: the pair's second row, then the focus on a name. With neither, the
  // key stays unused.
  if (key == "escape") {
    if (panel.second) {
      panel.second.reset();
      repository_selection_moved(tab);
      refresh();
      return true;
    }
    if (panel.filter.tip) {
      repository_set_filter(tab, view::repo::HistoryFilter{.first_parent = panel.filter.first_parent});
      return true;
    }
  }
  return false;
}

void UiRoot::repository_set_filter(TabId tab, view::repo::HistoryFilter filter) {
  auto it = repository_tabs.find(tab);
  if (it != repository_tabs.end() && it->second.panel.set_filter(std::move(filter))) repository_restart_walker(tab);
  refresh();
}

// --- the refs filter ---

void UiRoot::repository_subscribe_filter_input(TabId tab) {
  RepositoryTabState& s = repository_tabs.at(tab);
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  // Detached: the input lives as long as the tab's state and holds the
  // root only weakly.
  s.filter_input
      ->on_change([self, tab](const std::string& text, toolkit::Window&) {
        auto r = self.upgrade();
        if (!r) return;
        // Looked up at each call: the tab may have been closed since, and a kept reference would
        // then dangle.
        auto it = r->get().repository_tabs.find(tab);
        if (it == r->get().repository_tabs.end()) return;
        if (it->second.panel.ref_filter != text) it->second.panel.set_ref_filter(text);
        r->get().refresh();
      })
      .detach();
  s.filter_input
      ->on_submit([self, tab](toolkit::Window&) {
        if (auto r = self.upgrade()) r->get().repository_filter_enter(tab);
      })
      .detach();
}

// Selects the first ref left in the tree, skipping rows that fold. When there is none, or
// select_ref refuses, the input's focus and the list with the keys stay as they are.
void UiRoot::repository_filter_enter(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return refresh();
  RepositoryTabState& st = it->second;
  view::repo::RepositoryPanel& panel = st.panel;
  const auto first = std::find_if(panel.ref_rows.begin(), panel.ref_rows.end(),
                                  [](const RefRow& row) { return !ref_row_folds(row); });
  if (first == panel.ref_rows.end()) return refresh();
  if (!panel.select_ref(*first, false)) return refresh();
  st.history_focused = false;
  st.filter_blur_pending = true;
  if (panel.selection)
    if (auto shown = panel.reveal_row(*panel.selection))
      if (auto position = panel.display_of(*shown)) repository_history_centre(tab, *position);
  repository_selection_moved(tab);
  refresh();
}

// The first Escape clears the text; one on an empty input leaves it and gives the keys to the
// tree.
void UiRoot::repository_filter_escape() {
  auto it = repository_tabs.find(state.tabs().active_tab().id);
  if (it == repository_tabs.end() || !it->second.filter_input) return;
  RepositoryTabState& st = it->second;
  if (!st.filter_input->text().empty()) {
    st.filter_input->set_text("");
    st.panel.set_ref_filter("");
  } else {
    window_->blur();
    st.history_focused = false;
  }
  refresh();
}

}  // namespace quibra::ui
