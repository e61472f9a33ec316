// The compare body's two context menus: the editor's and a content row's,
// their labels and enable rules, and the box they are drawn in.
#include <fmt/format.h>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/editing/selection_input.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::aligned_view {

namespace {
// A default-built spec is what menu_overlay recognises as a separator, and append_file_items
// relies on the same rule.
MenuRowSpec separator() { return {}; }
// The id decides the destructive colour, so renaming "discard" would lose it. `action` is used by
// the editor menu; content rows keep −1 and are told apart by id.
MenuRowSpec row(std::string label, std::string id, bool enabled, int8_t action = -1) {
  MenuRowSpec r;
  r.label = std::move(label);
  r.id = std::move(id);
  r.enabled = enabled;
  r.destructive = r.id == "discard";
  r.action = action;
  return r;
}
const char* side_word(uint8_t target) { return target == 0 ? "Left" : "Right"; }
}  // namespace

// The last argument of each row is the number passed to editor_menu_action, so the numbers are
// fixed by meaning and not by position. Cut and Copy need a non-empty primary selection, while
// Paste, Select All and Save stay enabled.
std::vector<MenuRowSpec> editor_menu_rows(bool primary_selection_empty, bool unsaved) {
  std::vector<MenuRowSpec> rows{
      row("Cut", "cut", !primary_selection_empty, 0),     row("Copy", "copy", !primary_selection_empty, 1),
      row("Paste", "paste", true, 2),                     row("Select All", "select-all", true, 3),
      row("Save", "save", true, 6),
  };
  if (unsaved) rows.push_back(row("Discard Changes…", "discard", true, 7));
  return rows;
}

// Names a copy from `a` onto `b`. Work tree onto index stages, revision onto index unstages, and
// either of those two onto the work tree discards. Equal states, or a revision as the target, give
// nothing, and the callers fall back to plain copy wording.
std::optional<std::string> hunk_label(WorktreeSide a, WorktreeSide b) {
  if (b == WorktreeSide::Index && a == WorktreeSide::WorkTree) return "Stage Hunk";
  if (b == WorktreeSide::Index && a == WorktreeSide::Revision) return "Unstage Hunk";
  if (b == WorktreeSide::WorkTree && a != WorktreeSide::WorkTree) return "Discard Hunk";
  return std::nullopt;
}

// Zero and one both read "Line", so a disabled row still has a sensible label; 3 gives "3 Lines".
std::string count_label(size_t n) { return n <= 1 ? std::string("Line") : fmt::format("{} Lines", n); }

std::vector<MenuRowSpec> content_menu_rows(const ContentMenuFacts& f) {
  // `s` is the side that was clicked, with any value above 1 read as the right side, and `o` is
  // the side across from it.
  const uint8_t s = f.side > 1 ? 1 : f.side, o = 1 - s;
  const bool differs = !f.hex && f.row_differs;
  // Arguments are source side, then target side. Empty when the tab does not compare worktree
  // states.
  const auto hunk = [&](uint8_t a, uint8_t b) -> std::optional<std::string> {
    if (!f.worktree) return std::nullopt;
    return hunk_label((*f.worktree)[a], (*f.worktree)[b]);
  };
  std::vector<MenuRowSpec> rows;
  rows.push_back(row("Edit", "edit", f.side_has_file));
  rows.push_back(separator());
  // A hex view counts as no selected rows, which keeps the single-line wording.
  const size_t n = f.hex ? 0 : f.selected_rows;
  rows.push_back(row(n < 2 ? std::string("Copy Line") : fmt::format("Copy {} Lines", n), "copy-lines", f.has_selection));
  // The two difference rows belong to a single row, so a selection of two or more drops them. Of
  // the pair, just the one leading away from the clicked side can be enabled.
  if (n < 2) {
    rows.push_back(row(hunk(1, 0).value_or("Copy Difference to Left"), "copy-to-left", s == 1 && differs));
    rows.push_back(row(hunk(0, 1).value_or("Copy Difference to Right"), "copy-to-right", s == 0 && differs));
  }
  const size_t copied = f.hex ? 0 : f.copied, removed = f.hex ? 0 : f.removed;
  std::string across;
  // With nothing to copy but lines to lose across, the selected rows exist on the other side
  // alone, and the copy amounts to a removal there.
  if (copied == 0 && removed > 0) {
    across = fmt::format("Remove {} from {}", count_label(removed), side_word(o));
  } else if (auto h = hunk(s, o)) {
    // Keeps the verb and swaps the noun: "Stage Hunk" is cut before "Hunk" and becomes "Stage 3
    // Lines". Each text hunk_label returns ends in "Hunk", so the search finds it.
    across = h->substr(0, h->rfind("Hunk")) + count_label(copied);
  } else {
    across = fmt::format("Copy {} to {}", count_label(copied), side_word(o));
  }
  // Both counts are zero for a hex view, so this row is disabled there.
  rows.push_back(row(across, s == 1 ? "copy-lines-to-left" : "copy-lines-to-right", copied + removed > 0));
  rows.push_back(row("Select Difference", "select-difference", differs));
  rows.push_back(separator());
  rows.push_back(row("Hide from View", "dismiss", f.has_selection && !f.hex));
  if (f.folded) rows.push_back(row("Show Hidden Lines", "show-hidden", true));
  if (f.unsaved) {
    rows.push_back(separator());
    rows.push_back(row("Save", "save", true));
    rows.push_back(row("Discard Changes…", "discard", true));
  }
  return rows;
}

toolkit::AnyElement menu_overlay(const std::vector<MenuRowSpec>& rows, toolkit::Point at, float scale,
                                 const toolkit::Theme& theme, std::function<void(const MenuRowSpec&)> run) {
  using toolkit::px;
  using toolkit::rems;
  // One callback serves all the rows. Each click handler holds a share of it, so it lives as long
  // as the elements do, after this function has returned.
  auto shared_run = std::make_shared<std::function<void(const MenuRowSpec&)>>(std::move(run));
  toolkit::Div box = toolkit::div()
                         .id("aligned-menu")
                         .flex_col()
                         .p(rems(0.25f))
                         .gap(rems(0.125f))
                         .min_w(rems(8))
                         .text_size(rems(0.875f))
                         .bg(theme.colors.popover_background)
                         .text_color(theme.colors.popover_foreground)
                         .border(1)
                         .border_color(theme.colors.border)
                         .rounded(theme.radius)
                         .block_mouse();
  const toolkit::Rgba destructive_ink = roll_colors::destructive_ink(theme);
  // Numbers the separators so that each gets an id of its own within the box.
  size_t k = 0;
  for (const MenuRowSpec& r : rows) {
    if (r.separator()) {
      box.child(toolkit::div().id(toolkit::ElementId("separator", k++)).h(px(1 * scale)).my(px(2 * scale)).bg(theme.colors.border));
      continue;
    }
    toolkit::Div line = toolkit::div()
                            .id(r.id)
                            .flex_row()
                            .items_center()
                            .pad_x(px(8 * scale))
                            .pad_y(px(4 * scale))
                            .rounded(4 * scale)
                            .child(toolkit::text(r.label));
    if (r.destructive) line.text_color(destructive_ink);
    // A disabled row is drawn at half opacity and gets no click handler, so a click on it runs
    // nothing.
    if (!r.enabled) {
      line.opacity(0.5f);
    } else {
      const toolkit::Rgba hover = theme.colors.list_hover;
      line.cursor_pointer()
                 .hover([hover](toolkit::StyleBuilder& s) { s.bg(hover); })
                 .on_click([shared_run, r](const toolkit::ClickEvent&, toolkit::Window&) {
                   // A row with its own action, as the file operations have, runs that; the others
                   // go to the shared callback. The handler keeps a copy of the row because the
                   // caller's list may be gone by the time of the click.
                   if (r.run) {
                     r.run();
                   } else if (*shared_run) {
                     (*shared_run)(r);
                   }
                 });
    }
    box.child(std::move(line));
  }
  // Deferred and anchored at the click point, so the box is laid out there and not in the flow of
  // the rows beneath it.
  return toolkit::into_any(
      toolkit::deferred(toolkit::anchored().position(at).margin(8).child(std::move(box))).priority(1));
}

}  // namespace quibra::ui::aligned_view

namespace quibra::ui {

using aligned_view::MenuRowSpec;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::SideId;

namespace {

// The file operations' items as rows of this menu, each with its own action.
void append_file_items(std::vector<MenuRowSpec>& rows, std::vector<toolkit::MenuItem> items) {
  // Returning early avoids a separator with nothing after it.
  if (items.empty()) return;
  rows.emplace_back();
  for (toolkit::MenuItem& item : items) {
    MenuRowSpec r;
    // A separator item stays a default-built row, which already means a separator here.
    if (item.kind != toolkit::MenuItem::Kind::Separator) {
      r.label = std::move(item.label);
      r.id = std::move(item.id);
      r.enabled = !item.disabled;
      r.run = std::move(item.action);
    }
    rows.push_back(std::move(r));
  }
}

}  // namespace

// The editor's menu wins when both could show, so at most one is drawn.
toolkit::AnyElement UiRoot::aligned_menu(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window) {
  if (toolkit::AnyElement menu = editor_menu_overlay(tab, ready, window)) return menu;
  return content_menu_overlay(tab, ready, window);
}

toolkit::AnyElement UiRoot::editor_menu_overlay(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window) {
  // The menu belongs to the tab that has the text focus; in another tab it yields an empty
  // element, and aligned_menu goes on to the content menu.
  if (!editor.menu_open || !editor.text_focus || editor.text_focus->tab != tab) return nullptr;
  const auto& selections = editor.selections;
  // The check for no selections comes first, so the primary selection is asked for just when one
  // exists.
  const bool empty = selections.items.empty() || selections.primary_selection().empty();
  const std::optional<std::pair<FileAlignId, uint8_t>> focused = focus_pair(tab, ready);
  const uint8_t side = editor.text_focus->side > 1 ? 1 : editor.text_focus->side;
  const FileId file = editor.text_focus->file;
  std::vector<MenuRowSpec> rows = aligned_view::editor_menu_rows(empty, file_is_unsaved(ready, side, file));
  if (focused) {
    // The pair may have no files on offer, or none on this side; either way the menu keeps its
    // text rows and gains no file items.
    if (auto files = fs_pair_files(tab, focused->first); files && (*files)[focused->second])
      append_file_items(rows, fs_menu_items(tab, focused->second, *(*files)[focused->second]));
  }
  // The click handler may outlive the root, so it holds a weak handle and does nothing once the
  // root is gone.
  auto weak = weak_self;
  return aligned_view::menu_overlay(rows, editor.menu_position, effective_zoom(),
                                    toolkit::theme::global(window.app()).active, [weak](const MenuRowSpec& r) {
                                      if (auto self = weak.upgrade()) self->get().editor_menu_action(r.action);
                                    });
}

std::optional<aligned_view::ContentMenuFacts> UiRoot::content_menu_facts(app::TabId tab,
                                                                        const ReadyCompare& ready) const {
  if (!content_menu_request) return std::nullopt;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return std::nullopt;
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  const std::optional<view::selection::RowItem>& focus = stage.content_selection.focus;
  const ContentMenuRequest& request = *content_menu_request;
  // The request names a pair, and the row facts come from the selection's focus. If the focus has
  // moved to another pair the two no longer describe one row, and no menu is shown.
  if (!focus || focus->pair != request.pair) return std::nullopt;

  aligned_view::ContentMenuFacts f;
  f.side = request.side > 1 ? 1 : request.side;
  f.hex = stage.hex_view(request.pair) != nullptr;
  f.has_selection = !stage.content_selection.empty();
  // Null for a hex view, and also where the stage has no text view of the pair. The line counts
  // then stay at their defaults.
  const view::pair_view::PairView* text = f.hex ? nullptr : stage.pair_view(request.pair);
  if (!f.hex) {
    if (auto rows = stage.content_rows(request.pair))
      f.row_differs = rows->row_is_difference(rows->row_at(focus->positions));
  }
  if (text) {
    const std::vector<uint32_t> selected =
        selection_input::selected_content_rows(stage.content_selection, *focus, *text);
    f.selected_rows = selected.size();
    // Counts what a copy from the clicked side would do: `lines` are those it brings and `target`
    // is the range it replaces across. A step bringing 2 lines over a range of 3 adds 2 to copied
    // and 3 to removed.
    for (const view::pair_view::LineCopy& step : text->copy_rows_plan(selected, f.side)) {
      f.copied += step.lines.size();
      f.removed += step.target.len();
    }
    f.folded = text->fold_intent.elided_line_count() > 0;
  }
  const std::optional<FileId> file = content_menu_file(ready);
  f.side_has_file = file.has_value();
  f.unsaved = file && file_is_unsaved(ready, f.side, *file);
  if (const std::optional<WorktreeComparison> w = tab_worktree_comparison(tab)) {
    auto side = [](WorktreeState state) {
      using aligned_view::WorktreeSide;
      switch (state) {
        case WorktreeState::Revision: return WorktreeSide::Revision;
        case WorktreeState::Index: return WorktreeSide::Index;
        case WorktreeState::WorkTree: break;
      }
      return WorktreeSide::WorkTree;
    };
    // Index 0 is the left side and 1 the right, the order in which content_menu_rows looks them
    // up.
    f.worktree = std::array{side(w->left_state), side(w->right_state)};
  }
  return f;
}

toolkit::AnyElement UiRoot::content_menu_overlay(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window) {
  const std::optional<aligned_view::ContentMenuFacts> facts = content_menu_facts(tab, ready);
  if (!facts) return nullptr;
  // Safe to dereference: content_menu_facts returns nothing when there is no request. The copy
  // keeps the pair and position fixed for the rest of the call.
  const ContentMenuRequest request = *content_menu_request;
  std::vector<MenuRowSpec> rows = aligned_view::content_menu_rows(*facts);
  if (const std::optional<FileId> file = content_menu_file(ready)) {
    if (auto files = fs_pair_files(tab, request.pair); files && (*files)[facts->side])
      append_file_items(rows, fs_menu_items(tab, facts->side, *file));
  }
  auto weak = weak_self;
  return aligned_view::menu_overlay(rows, request.at, effective_zoom(), toolkit::theme::global(window.app()).active,
                                    [weak](const MenuRowSpec& r) {
                                      // Content rows are told apart by id, since they carry no
                                      // action number.
                                      if (auto self = weak.upgrade()) self->get().content_menu_action(r.id);
                                    });
}

// Looks up the focused file in its side's file-to-pair table. An id beyond the table or an entry
// without a pair gives nothing, and the editor menu then has no file items.
std::optional<std::pair<FileAlignId, uint8_t>> UiRoot::focus_pair(app::TabId tab, const ReadyCompare& ready) const {
  if (!editor.text_focus || editor.text_focus->tab != tab || !ready.session) return std::nullopt;
  const uint8_t side = editor.text_focus->side > 1 ? 1 : editor.text_focus->side;
  const auto& of = ready.session->file_align_of[side];
  const uint64_t file = editor.text_focus->file.value;
  if (file >= of.size()) return std::nullopt;
  const std::optional<FileAlignId>& pair = of[size_t(file)];
  if (!pair) return std::nullopt;
  return std::pair{*pair, side};
}

// Without a snapshot, or without content for this file in it, the file counts as saved, so Discard
// Changes is not offered.
bool UiRoot::file_is_unsaved(const ReadyCompare& ready, uint8_t side, FileId file) const {
  if (!ready.snapshot) return false;
  const auto content = ready.snapshot->content(SideId{side}, file);
  return content && content->dirty;
}

// The request may hold a pair from before the session changed, so its index is checked against the
// current one. The result is also empty when the clicked side of the pair has no file, which is
// what disables Edit.
std::optional<FileId> UiRoot::content_menu_file(const ReadyCompare& ready) const {
  if (!content_menu_request || !ready.session) return std::nullopt;
  if (content_menu_request->pair.index() >= ready.session->file_aligns.size()) return std::nullopt;
  const auto& sides = ready.session->file_align(content_menu_request->pair).sides;
  return sides[content_menu_request->side > 1 ? 1 : content_menu_request->side];
}

}  // namespace quibra::ui
