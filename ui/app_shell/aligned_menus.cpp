// The compare body's two context menus: the editor's and a content row's,
// their labels and enable rules, and the box they are drawn in.
#include <fmt/format.h>

#include "ui/app_shell/aligned_view.h"

namespace quibra::ui::aligned_view {

namespace {
MenuRowSpec separator() { return {}; }
// Discard rows are marked destructive by their id, so the id also decides the colour in
// menu_overlay(). An action of -1 means that the row carries no action number and is told apart by
// its id.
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

std::vector<MenuRowSpec> editor_menu_rows(bool primary_selection_empty, bool unsaved) {
  std::vector<MenuRowSpec> rows{
      row("Cut", "cut", !primary_selection_empty, 0),     row("Copy", "copy", !primary_selection_empty, 1),
      row("Paste", "paste", true, 2),                     row("Select All", "select-all", true, 3),
      row("Save", "save", true, 6),
  };
  if (unsaved) rows.push_back(row("Discard Changes…", "discard", true, 7));
  return rows;
}

// Names the copying of a hunk from side `a` onto side `b`, so swapping the arguments changes the
// meaning: work tree to index stages, revision to index unstages. Other combinations, such as a
// revision as the target, give nothing and the caller falls back to a plain copy label.
std::optional<std::string> hunk_label(WorktreeSide a, WorktreeSide b) {
  if (b == WorktreeSide::Index && a == WorktreeSide::WorkTree) return "Stage Hunk";
  if (b == WorktreeSide::Index && a == WorktreeSide::Revision) return "Unstage Hunk";
  if (b == WorktreeSide::WorkTree && a != WorktreeSide::WorkTree) return "Discard Hunk";
  return std::nullopt;
}

// Zero reads as "Line" too, which suits rows that are shown disabled with nothing to copy.
std::string count_label(size_t n) { return n <= 1 ? std::string("Line") : fmt::format("{} Lines", n); }

std::vector<MenuRowSpec> content_menu_rows(const ContentMenuFacts& f) {
  // Any side above 1 counts as the right one, which keeps the array lookups in range; `o` is the
  // opposite side.
  const uint8_t s = f.side > 1 ? 1 : f.side, o = 1 - s;
  const bool differs = !f.hex && f.row_differs;
  const auto hunk = [&](uint8_t a, uint8_t b) -> std::optional<std::string> {
    if (!f.worktree) return std::nullopt;
    return hunk_label((*f.worktree)[a], (*f.worktree)[b]);
  };
  std::vector<MenuRowSpec> rows;
  rows.push_back(row("Edit", "edit", f.side_has_file));
  rows.push_back(separator());
  // Hex rows count as no selected lines, so they get the single-line labels.
  const size_t n = f.hex ? 0 : f.selected_rows;
  rows.push_back(row(n < 2 ? std::string("Copy Line") : fmt::format("Copy {} Lines", n), "copy-lines", f.has_selection));
  if (n < 2) {
    // Both directions are listed, but only the one leading away from the clicked side can be
    // enabled.
    rows.push_back(row(hunk(1, 0).value_or("Copy Difference to Left"), "copy-to-left", s == 1 && differs));
    rows.push_back(row(hunk(0, 1).value_or("Copy Difference to Right"), "copy-to-right", s == 0 && differs));
  }
  const size_t copied = f.hex ? 0 : f.copied, removed = f.hex ? 0 : f.removed;
  std::string across;
  // Lines that exist only on the other side leave nothing to copy, so the action removes them
  // there: two such lines on the right give "Remove 2 Lines from Right".
  if (copied == 0 && removed > 0) {
    across = fmt::format("Remove {} from {}", count_label(removed), side_word(o));
  } else if (auto h = hunk(s, o)) {
    // Swaps the last word for the count: "Stage Hunk" with three lines becomes "Stage 3 Lines".
    across = h->substr(0, h->rfind("Hunk")) + count_label(copied);
  } else {
    across = fmt::format("Copy {} to {}", count_label(copied), side_word(o));
  }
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
  // Every enabled row's click handler shares this one callback, which stays alive as long as a
  // handler does.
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
  // Numbers the separators, because they have no id of their own and would otherwise share one.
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
    if (r.destructive) line.text_color(theme.colors.danger_foreground);
    // A disabled row gets no click handler at all, so it cannot run its action.
    if (!r.enabled) {
      line.opacity(0.5f);
    } else {
      const toolkit::Rgba hover = theme.colors.list_hover;
      line.cursor_pointer()
                 .hover([hover](toolkit::StyleBuilder& s) { s.bg(hover); })
                 .on_click([shared_run, r](const toolkit::ClickEvent&, toolkit::Window&) {
                   if (*shared_run) (*shared_run)(r);
                 });
    }
    box.child(std::move(line));
  }
  return toolkit::into_any(
      toolkit::deferred(toolkit::anchored().position(at).margin(8).child(std::move(box))).priority(1));
}

}  // namespace quibra::ui::aligned_view
