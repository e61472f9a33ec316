// One row of the history list: its lane graph drawn from boxes, chips and
// subject under the name-column pan, the author, date and hash, the
// selection paint with its side bar, the keyboard cursor's ring and the
// three mouse buttons.
#include <algorithm>
#include <chrono>

#include "core/repo/refs.h"
#include "fmt/format.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_view.h"
#include "view/repo_texts.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using view::repo::HistoryRow;
using view::repo::RowId;
using view::repo::RowKind;
namespace rv = repository_view;

namespace {

// A commit row is known by its object id, a working-copy row by its worktree index and by whether
// it is the staged or the unstaged one. std::get throws on a row that is neither kind, so a new
// RowKind needs its own case here.
RowId id_of(const HistoryRow& row) {
  if (const auto* c = std::get_if<core::repo::CommitInfo>(&row.kind.value)) return RowId{RowId::Commit{c->id}};
  const auto& w = std::get<RowKind::WorkingCopy>(row.kind.value);
  if (w.unstaged) return RowId{RowId::Unstaged{w.worktree}};
  return RowId{RowId::Staged{w.worktree}};
}

bool is_unstaged(const HistoryRow& row) {
  const auto* w = std::get_if<RowKind::WorkingCopy>(&row.kind.value);
  return w && w->unstaged;
}

// The shape's coordinates are relative to the canvas box that holds it. A hollow circle is filled
// with the list's background rather than left clear, so lane lines beneath it do not show through
// its middle.
AnyElement graph_box(const rv::GraphShape& shape, bool dark, Rgba background) {
  using Kind = rv::GraphShape::Kind;
  const Rgba colour = rv::lane_colour(shape.slot, dark);
  Div box = div().absolute().left(px(shape.left)).top(px(shape.top)).w(px(shape.width)).h(px(shape.height));
  switch (shape.kind) {
    case Kind::Bar:
    case Kind::Dot: box.bg(colour); break;
    case Kind::Circle:
      box.rounded(9999).border(shape.border).border_color(colour).bg(shape.hollow ? background : colour);
      break;
    // A bend in a lane is made of two adjoining borders with the corner between them rounded.
    // Corner 0 is top left, 1 top right, 2 bottom left and every other value bottom right. The
    // radius equals the box's width, so the curve takes up the whole width.
    case Kind::Quarter: {
      Corners radii{};
      const float q = shape.width;
      switch (shape.corner) {
        case 0: box.border_t(shape.border).border_l(shape.border); radii.top_left = q; break;
        case 1: box.border_t(shape.border).border_r(shape.border); radii.top_right = q; break;
        case 2: box.border_b(shape.border).border_l(shape.border); radii.bottom_left = q; break;
        default: box.border_b(shape.border).border_r(shape.border); radii.bottom_right = q; break;
      }
      box.border_color(colour).corner_radii(radii);
      break;
    }
  }
  return into_any(std::move(box));
}

}  // namespace

AnyElement UiRoot::repository_history_row(TabId tab, std::size_t position, const RepositoryRowGeometry& geometry,
                                          Window& window) {
  const float row_height = geometry.row_height;
  // A position without a row still takes up a full row height, so the rows around it keep their
  // places.
  const auto empty = [row_height] { return into_any(div().h(px(row_height))); };
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return empty();
  const RepositoryTabState& st = it->second;
  const view::repo::RepositoryPanel& panel = st.panel;
  // An open find bar alone does not shorten the list: narrowing must be on and the query must have
  // compiled.
  const bool narrow = panel.find.open && panel.find.narrow && panel.find.compiled;
  // The position counts displayed rows, while index points into panel.rows. Element ids, chip
  // clicks and the mouse handlers below all carry index, so the two must not be mixed up.
  const std::optional<std::size_t> found = panel.visible_row(position);
  if (!found || *found >= panel.rows.size()) return empty();
  const std::size_t index = *found;
  const HistoryRow row = panel.rows[index];
  const std::uint8_t paint = panel.paint(row);
  const view::repo::RowHit* hit = panel.find.open ? panel.find.hit_at(panel.rows, index) : nullptr;
  bool current_hit = false;
  if (hit && panel.find.cursor) current_hit = panel.find.hit_row(panel.rows, *panel.find.cursor) == index;

  // The cursor's ring, and whether the list holds the keys.
  const RowId id = id_of(row);
  const bool cursor_row = st.history_focused && st.history_cursor == id;
  // The ring appears once the keyboard is in use, or when the cursor stands on a row other than
  // the selected one. With keyboard_nav off and cursor and selection on the same row, the
  // selection paint alone marks it.
  const bool ring = cursor_row && (st.keyboard_nav || panel.selection != id);
  const KeyboardOwnerRecord owner = keyboard_owner();
  // This only sets the ring's strength. A find bar counts as leaving the keys with the list when
  // its owner record has the flag unset.
  const bool holds_keys = owner.owner == KeyboardOwner::View ||
                          ((owner.owner == KeyboardOwner::FindBar || owner.owner == KeyboardOwner::RepositoryFind) &&
                           !owner.flag);

  const float s = effective_zoom();
  const GlobalTheme& global = theme::global(window.app());
  const Theme& theme = global.active;
  const Rgba background = repository_background(global);
  const float lightness = to_hsla(background).l;
  // The background's own lightness decides, not the theme's name: below 0.5 the lanes take their
  // dark-theme colours. The same lightness goes to row_paint for the selection.
  const bool dark = lightness < 0.5f;
  const Rgba dim = theme.colors.muted_foreground;

  // Texts.
  const auto* commit = std::get_if<core::repo::CommitInfo>(&row.kind.value);
  std::string subject, author, date, hash;
  if (commit) {
    subject = repository_shown_text(commit->summary);
    author = repository_shown_text(commit->author);
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    date = view::repo::when(commit->time, since < 0 ? 0 : since);
    hash = core::repo::short_hash(commit->id);
  } else {
    subject = repository_shown_text(row.subject());
    date = "now";
  }

  // The graph cell.
  const view::repo::LaneRow lanes = narrow ? rv::flattened(row.lanes) : row.lanes;
  rv::GraphFlags flags;
  // In a narrowed list the row drawn above need not be the one at index - 1, so both flags keep
  // their defaults and the lanes are flattened.
  if (!narrow) {
    flags.unstaged = is_unstaged(row);
    if (index > 0)
      if (const HistoryRow& above = panel.rows[index - 1]; is_unstaged(above)) flags.unstaged_above = above.lanes.lane;
  }
  Div canvas_box = div().absolute().top(px(0)).left(px(0)).w(px(rv::graph_canvas_width(s))).h_full().overflow_x_hidden();
  for (const rv::GraphShape& shape : rv::history_graph_shapes(lanes, flags, s, scale_factor))
    canvas_box.child(graph_box(shape, dark, background));
  // The centre line is rounded in device pixels and then scaled back. With s = 1.1 and a scale
  // factor of 2, 15.4 becomes 30.8, rounds to 31 and gives 15.5. The floor of 0.5 keeps the
  // divisor away from zero.
  const float yc = std::round(14 * s * std::max(scale_factor, 0.5f)) / std::max(scale_factor, 0.5f);
  Div graph = div().id(ElementId("repo-history-lanes", index)).relative().flex_none().w(px(geometry.graph_width))
                  .h_full().child(std::move(canvas_box));
  if (auto label = rv::lane_overflow_label(lanes))
    graph.child(div().absolute().left(px(134 * s)).top(px(yc - 7 * s)).text_size(px(9.5f * s)).text_color(dim)
                    .child(std::move(*label)));

  // The subject cell under the pan.
  Div content = div().flex_row().flex_none().min_w(pct(100)).h_full().items_center().gap(px(6 * s))
                    .ml(px(-geometry.pan));
  for (std::size_t i = 0; i < row.chips.size(); ++i) {
    // The chip's mark is 1 for a hit in the current row, 0 for a hit in another row and 2 for a
    // chip the find did not match.
    const bool listed = hit && std::find(hit->chip_hits.begin(), hit->chip_hits.end(), std::uint32_t(i)) !=
                                   hit->chip_hits.end();
    content.child(repository_chip(row.chips[i], background, listed ? (current_hit ? 1 : 0) : 2,
                                  RepositoryChipClicks{.live = true, .tab = tab, .row = index, .chip = i}));
  }
  // Find marks only where the shown text is the text the find searched.
  Div subject_box = div();
  if (hit && commit && subject == commit->summary)
    subject_box.child(rv::match_spans(subject, hit->summary_ranges, current_hit, window));
  else
    subject_box.child(std::move(subject));
  if (!commit) subject_box.italic().text_color(dim);
  content.child(std::move(subject_box));
  // A zero basis and zero minimum width give this cell just the room that the graph and the meta
  // group leave. Clipping here hides whatever the pan has moved past either edge.
  Div subject_cell = div().flex_1().basis(px(0)).min_w(px(0)).h_full().overflow_hidden().child(std::move(content));

  // Author, date and hash.
  const Rgba mark = theme.colors.warning.with_alpha(theme.colors.warning.a * (current_hit ? 0.55f : 0.25f));
  Div author_cell = div().flex_none().w(px(112 * s)).truncate().text_size(px(12 * s)).text_color(dim);
  if (hit && commit && author == commit->author)
    author_cell.overflow_hidden().child(rv::match_spans(author, hit->author_ranges, current_hit, window));
  else
    author_cell.child(std::move(author));
  // The row does not show the email, so a match in it tints the whole author cell. A match in the
  // id likewise tints the whole hash cell, which shows only the short form.
  if (hit && hit->email_hit) author_cell.bg(mark);
  Div hash_cell = div().flex_none().w(px(64 * s)).text_size(px(11.5f * s)).text_color(dim)
                      .font_family(content_monospace_face()).child(std::move(hash));
  if (hit && hit->id_hit) hash_cell.bg(mark);
  Div meta = div().id(ElementId("repo-history-meta", index)).flex_row().flex_none().h_full().items_center()
                 .gap(rems(0.5f))
                 .child(std::move(author_cell))
                 .child(div().flex_none().w(px(72 * s)).text_size(px(12 * s)).text_color(dim).child(std::move(date)))
                 .child(std::move(hash_cell));

  // The hover card, on the graph cell and the meta group of a commit.
  if (commit && st.repository) {
    WeakEntity<UiRoot> weak = weak_self;
    // The card keeps its own copy of the commit and a share in the repository, so it can still be
    // built after the rows have changed. The root is held weakly, and the card is empty once that
    // is gone.
    const auto card = [weak, info = *commit, repository = st.repository](Window& w) {
      auto r = weak.upgrade();
      if (!r) return into_any(div());
      return r->get().repository_commit_hover(info, repository, w);
    };
    graph.tooltip(card);
    meta.tooltip(card);
  }

  // The row.
  Div out = div().id(ElementId("repo-history-row", index)).relative().flex_row().w_full().h(px(row_height))
                .items_center().gap(rems(0.5f)).pr(px(geometry.reserve + 8)).text_size(px(12.5f * s))
                .text_color(theme.colors.foreground).whitespace_nowrap().cursor_pointer();
  std::optional<rv::RowPaint> painted;
  // Zero means that the selection does not touch this row. Otherwise the one RowPaint supplies the
  // background, the hover colour and the side bar.
  if (paint != 0) {
    painted = rv::row_paint(paint, lightness);
    out.bg(painted->background);
  }
  if (scroll_hover_live(ScrollAreaId{"repo-history", tab.value}))
    out.hover([c = painted ? painted->hover : theme.colors.list_hover](StyleBuilder& b) { b.bg(c); });
  if (painted)
    out.child(div().absolute().left(px(0)).top(px(0)).bottom(px(0)).w(px(2)).bg(painted->bar));
  // The ring is placed absolutely, as the side bar is, so showing it does not shift the cells.
  if (ring) {
    Rgba focus = theme.colors.ring;
    if (!holds_keys) focus.a *= 0.4f;
    out.child(div().absolute().inset(px(0)).border(1).rounded(2).border_color(focus));
  }
  out.child(std::move(graph)).child(std::move(subject_cell)).child(std::move(meta));

  WeakEntity<UiRoot> self = weak_self;
  // A plain double click opens the follower, and one with control or the platform key opens the
  // comparison in a new tab. A double click's first press arrives with a count of 1 and has
  // already gone through repository_history_clicked.
  out.on_mouse_down(MouseButton::Left, [self, tab, index](const MouseDownEvent& e, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    root.blur_typing_target(w);
    const bool twice = e.click_count >= 2;
    if (e.modifiers.platform) {
      if (twice) {
        root.repository_open_in_new_tab(tab);
        return;
      }
      // The platform key is passed on as control, so either key has the same effect on a single
      // click.
      return root.repository_history_clicked(tab, index, Modifiers{.control = true});
    }
    if (twice && e.modifiers.control) {
      root.repository_open_in_new_tab(tab);
      return;
    }
    if (twice) return root.repository_open_follower_on(tab, std::nullopt);
    root.repository_history_clicked(tab, index, Modifiers{.control = e.modifiers.control});
  });
  // The handler captures the row's id as well as its index, because repository_take_row looks the
  // row up again by id.
  out.on_mouse_down(MouseButton::Middle, [self, tab, index, id](const MouseDownEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    if (auto at = root.repository_tabs.find(tab); at != root.repository_tabs.end()) {
      const auto& p = at->second.panel;
      // A row that is already one end of the selected pair is left alone, so a middle click on it
      // opens the pair as it stands. Any other row is selected first, since
      // repository_open_in_new_tab works from the panel's selection.
      if (p.selection != id && p.second != id) root.repository_take_row(tab, id);
    }
    root.repository_open_in_new_tab(tab);
  });
  out.on_mouse_down(MouseButton::Right, [self, tab, index](const MouseDownEvent& e, Window&) {
    if (auto r = self.upgrade()) r->get().repository_open_row_menu(tab, index, e.position);
  });
  return into_any(std::move(out));
}

}  // namespace quibra::ui
