// Type-to-find over the compare view's rows and a repository's refs tree
// and history, and the card that shows the open query over its list.
#include <fmt/format.h>

#include "base/json.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_pan.h"
#include "view/list_nav.h"
#include "view/repo_panel.h"
#include "view/sort.h"

namespace quibra::ui {

namespace {

// A refs-tree row's text as the tree shows it.
std::string type_find_ref_text(const view::repo::RefRow& row) {
  using view::repo::RefRow;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // A stash's text is its label, a space and its message, so a query can match in either or
        // run across both. The last branch serves the remaining kinds of row through their name
        // member; a new kind without one does not compile here.
        if constexpr (std::is_same_v<T, RefRow::Header>) return repository_pan::group_label(v.group);
        else if constexpr (std::is_same_v<T, RefRow::Folder>) return v.label;
        else if constexpr (std::is_same_v<T, RefRow::Stash>) return v.label + " " + v.message;
        else return v.name;
      },
      row.value);
}

// The pairing's side the search selects: the focused side when the row has
// an item there, else a side that has one.
core::model::SideId type_find_side(const core::model::Session& session, core::model::AlignId id,
                                   core::model::SideId preferred) {
  // Indexes sides directly, so s must be 0 or 1. An id that is neither a folder's nor a file's has
  // no side.
  const auto has = [&](uint32_t s) {
    if (const auto* folder = std::get_if<core::model::FolderAlignId>(&id.value))
      return session.folder_align(*folder).sides[s].has_value();
    if (const auto* file = std::get_if<core::model::FileAlignId>(&id.value))
      return session.file_align(*file).sides[s].has_value();
    return false;
  };
  // The range test comes first because has() indexes with the value. With side 0 preferred, a file
  // present only on the right fails here and the loop gives side 1.
  if (preferred.value < 2 && has(preferred.value)) return preferred;
  for (uint32_t s = 0; s < 2; ++s)
    if (has(s)) return core::model::SideId{s};
  // With an item on neither side the preferred side comes back as it was given.
  return preferred;
}

// Whether a row names a pairing of the session (a roll may run ahead of
// the snapshot read beside it).
bool type_find_known(const core::model::Session& session, const core::model::Align& row) {
  // An id is an index into the session's vectors. compare_type_find asks this before it looks up a
  // name, so a row past the end is passed over and never read.
  switch (row.kind) {
    case core::model::AlignKind::Folder:
      return row.id < session.folder_aligns.size();
    case core::model::AlignKind::File:
      return row.id < session.file_aligns.size();
    case core::model::AlignKind::Content:
      return false;
  }
  return false;
}

}  // namespace

bool UiRoot::compare_type_find(app::TabId tab, std::string_view query, FindStep step) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return false;
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  view::stage::AlignedStage& stage = it->second.stage.aligned;
  if (!ready || !stage.roll) return false;
  const core::model::Session& session = *ready->session;
  // A copy of the rows, so that the callback can reach one by its number. The numbers index_of
  // gives must count the same rows in the same order, since current and *found both index this
  // vector.
  std::vector<core::model::Align> rows;
  rows.reserve(stage.projected_roll().summary().entries);
  for (const core::model::Align& row : stage.projected_roll()) rows.push_back(row);
  const std::optional<view::selection::SelectionItem> focus = stage.row_selection.focus;
  // Stays empty without a focus, and also when the focused pairing has no row in the roll.
  std::optional<uint64_t> current;
  if (focus)
    if (const std::optional<uint32_t> index = view::aligned::index_of(stage.roll_index(), focus->align)) current = *index;
  const auto found = view::list_nav::find_row(
      rows.size(),
      [&](uint64_t row) {
        // Content rows and rows the snapshot does not know have no name.
        if (!type_find_known(session, rows[row])) return std::string_view();
        return view::sort::align_name(session, rows[row].align_id());
      },
      query, current, step);
  // Nothing has been changed up to here, so a miss leaves the selection and the scroll position
  // alone; the caller then marks the query as missed.
  if (!found) return false;
  const core::model::AlignId id = rows[*found].align_id();
  // The search keeps to the side the focus was on, or side 0 without one, and changes sides only
  // where the found row has no item there.
  stage.select_row({id, type_find_side(session, id, focus ? focus->side : core::model::SideId{0})});
  // Gets only the tab, so the new focus has to be set before this call.
  reveal_focused_row(tab);
  refresh();
  return true;
}

bool UiRoot::repository_type_find(app::TabId tab, FindTarget target, std::string_view query, FindStep step) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return false;
  RepositoryTabState& s = it->second;
  const view::repo::RepositoryPanel& panel = s.panel;
  if (target == FindTarget::RepositoryTree) {
    std::optional<uint64_t> current;
    // A selected ref that has no row in the tree leaves current empty, as if nothing were
    // selected.
    if (s.tree_selected)
      if (const std::optional<size_t> index = panel.ref_index(*s.tree_selected)) current = *index;
    // Holds the text the callback returns a view of. Each call overwrites it, so a view is good
    // only until the next row is asked for.
    std::string text;
    const auto found = view::list_nav::find_row(
        panel.ref_rows.size(),
        [&](uint64_t row) {
          text = type_find_ref_text(panel.ref_rows[row]);
          return std::string_view(text);
        },
        query, current, step);
    // The row is read only when one was found; the move's own result then decides whether the
    // search counts as a hit.
    return found && repository_tree_go(tab, size_t(*found), false, true);
  }
  // The history as the list shows it: narrowed to find's hits while it
  // narrows.
  const bool narrowed = panel.find.open && panel.find.narrow && panel.find.compiled;
  // From here on, positions are those of the list as shown, not indexes into panel.rows.
  const size_t shown = narrowed ? panel.find.hit_count() : panel.rows.size();
  // The selection goes from commit to row to shown position. If find narrows to rows 2, 5 and 9, a
  // selection on row 5 is position 1; a selection that is not shown leaves current empty.
  std::optional<uint64_t> current;
  if (panel.selection)
    if (const std::optional<size_t> row = panel.row_index(*panel.selection))
      if (const std::optional<size_t> display = panel.display_of(*row)) current = *display;
  std::string text;
  const auto found = view::list_nav::find_row(
      shown,
      [&](uint64_t display) {
        // The way back from shown position to row. A position without a row gives an empty text
        // instead of reading past the end.
        const std::optional<size_t> row = panel.visible_row(size_t(display));
        text = row && *row < panel.rows.size() ? panel.rows[*row].subject() : std::string();
        return std::string_view(text);
      },
      query, current, step);
  // Passes on the shown position as found, not the row index behind it.
  return found && repository_history_go(tab, size_t(*found), false);
}

// Each list asks for its own card and gets one only if the open query is aimed at it. The side
// counts for the explorer alone, as the other targets have no sides to tell apart.
std::optional<toolkit::AnyElement> UiRoot::type_find_popup(app::TabId tab, FindTarget target, uint8_t side) {
  if (!open_type_find || open_type_find->tab != tab || open_type_find->target != target ||
      (target == FindTarget::Explorer && open_type_find->side != side) || !window_)
    return std::nullopt;
  const TypeFind& open = *open_type_find;
  const toolkit::ThemeColors& c = toolkit::theme::global(window_->app()).active.colors;
  // Sizes below are multiplied by this, except the border and the shadow. A font scale of 1.25 at
  // zoom 2 gives 2.5, so the 8 pixel padding becomes 20.
  const float s = static_cast<float>(settings.snapshot().font.scale) * effective_zoom();
  std::string shown;
  // Going byte by byte is fine in UTF-8, where a space byte is never part of a longer character.
  // The mark keeps a space at the end of the query visible.
  for (char ch : open.query) {
    if (ch == ' ') shown += "\u2423";
    else shown += ch;
  }
  std::string id;
  // The explorer's id carries the side, so the cards of its two sides differ.
  switch (target) {
    case FindTarget::Compare: id = "type-find/compare"; break;
    case FindTarget::Explorer: id = fmt::format("type-find/explorer/{}", side); break;
    case FindTarget::RepositoryTree: id = "type-find/repo/tree"; break;
    case FindTarget::RepositoryHistory: id = "type-find/repo/history"; break;
  }
  using toolkit::px;
  toolkit::Div card = toolkit::div()
                          .id(toolkit::ElementId(id))
                          .absolute()
                          .top(px(8 * s))
                          .right(px(16 * s))
                          .flex_row()
                          .items_center()
                          .gap(px(8 * s))
                          .pad_x(px(8 * s))
                          .pad_y(px(4 * s))
                          .rounded(6 * s)
                          .border(1)
                          .border_color(open.missed ? c.warning : c.border)
                          .bg(c.popover_background)
                          .shadow({toolkit::Rgba::hex(0x00000033), {0, 4}, 12, 0})
                          .whitespace_nowrap()
                          .child(toolkit::div()
                                     .text_size(px(12 * s))
                                     .text_color(open.missed ? c.warning : c.popover_foreground)
                                     .child(std::move(shown)));
  // Adds to the card in place, after the query, so the two stand side by side.
  if (open.missed)
    card.child(toolkit::div().text_size(px(12 * s)).text_color(c.muted_foreground).child("no match"));
  // Window tests read the query from the dump.
  auto note = std::make_shared<base::json::Value>(base::json::Value::object());
  // The query as typed, with real spaces, not the marked text the card shows.
  note->add("query", base::json::Value(open.query));
  note->add("missed", base::json::Value(open.missed));
  return toolkit::into_any(toolkit::DumpNote(toolkit::into_any(std::move(card)), std::move(note)));
}

}  // namespace quibra::ui
