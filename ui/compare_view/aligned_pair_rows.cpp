// The display rows of an opened text pair: each row of the pair's view
// becomes one full-width row with the left half, the divider and the right
// half; a fold band's halves carry the buttons that show more of it. Presses
// on the text go to the editor when it can place a caret there, else they
// select content rows.
#include "ui/compare_view/aligned_pair_rows.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/invariant.h"
#include "toolkit/theme/color.h"
#include "toolkit/kept.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_half_root.h"
#include "ui/compare_view/kept_pair_rows.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/compare_view/aligned_rows.h"

namespace quibra::ui {

using app::TabId;
using core::model::FileAlignId;
using namespace aligned_view;
using toolkit::AnyElement;
using toolkit::px;
using view::pair_view::LineKind;
using view::pair_view::PairRow;
using view::pair_view::RowSlot;

namespace aligned_view {

uint8_t divider_status(const PairRow& row) {
  for (const RowSlot* slot : {&row.left, &row.right}) {
    const RowSlot::Line* l = slot->line();
    if (!l) continue;
    switch (l->kind) {
      case LineKind::Equal: return 0;
      case LineKind::Inserted: return 3;
      case LineKind::Deleted: return 2;
      case LineKind::Replaced: return 1;
    }
  }
  return 0;
}

uint16_t band_flags(const view::fold_map::PieceControls& c) {
  using K = view::fold_map::PieceControls::Kind;
  if (c.kind == K::NoControls) return 0;
  if (c.kind == K::WholeOnly) return kBandWhole;
  const uint16_t flags = (c.down ? kBandBelow : 0) | (c.up ? kBandAbove : 0);
  // Between two shown parts of its range a piece has no end to step from.
  return flags ? flags : kBandWhole;
}

std::vector<FoldButton> fold_buttons(uint16_t flags) {
  if ((flags & 0xff) == kBandWhole)
    return {{0, "icons/chevron-up.svg", 2}, {1, "icons/chevron-down.svg", 2}};
  std::vector<FoldButton> out;
  if (flags & kBandAbove) out.push_back({3, "icons/chevron-up.svg", 1});
  if (flags & kBandBelow) out.push_back({2, "icons/chevron-down.svg", 0});
  return out;
}

uint64_t fold_button_key(FileAlignId pair, uint8_t side, uint32_t piece, uint8_t button) {
  return uint64_t(pair.value) << 32 | uint64_t(side & 1) << 31 | uint64_t(piece & 0x7FFFFFF) << 4 | (button & 0xf);
}

namespace {
thread_local KeptRowCounts kept_counts;
thread_local bool rows_kept = true;
}  // namespace

KeptRowCounts kept_row_counts() { return kept_counts; }

void set_pair_rows_kept(bool keep) { rows_kept = keep; }

int fold_edge(uint8_t mode) { return mode == 0 ? 1 : mode == 1 ? 0 : 2; }

std::optional<uint8_t> side_at(const std::optional<ProbeBounds>& probe, float x) {
  if (!probe) return std::nullopt;
  const float width = probe->body.size.width;
  const float dx = x - probe->body.origin.x;
  if (!(dx >= 0) || dx > width) return std::nullopt;
  return dx > (width - probe->gap) * 0.5f ? uint8_t{1} : uint8_t{0};
}

std::optional<uint8_t> gap_side(const std::optional<ProbeBounds>& probe, const PairRow& row, float x) {
  const std::optional<uint8_t> side = side_at(probe, x);
  if (!side || !(*side == 0 ? row.left : row.right).is_filler()) return std::nullopt;
  return side;
}

size_t ScrollCells::KeyHash::operator()(const Key& k) const noexcept {
  return std::hash<const void*>()(k.window) ^ (k.tab * 0x9E3779B97F4A7C15ull) ^ (k.pair << 1);
}

std::shared_ptr<toolkit::Point> ScrollCells::cell(const toolkit::Window* window, int frame, uint64_t tab,
                                                  uint64_t pair) {
  if (window != window_ || frame != frame_) {
    // Held only here: no kept row paints by it any more.
    std::erase_if(cells_, [](const auto& kv) { return kv.second.use_count() == 1; });
    window_ = window;
    frame_ = frame;
  }
  std::shared_ptr<toolkit::Point>& cell = cells_[Key{window, tab, pair}];
  if (!cell) cell = std::make_shared<toolkit::Point>();
  return cell;
}

}  // namespace aligned_view

namespace {

bool same_measures(const PairRowsShared& a, const PairRowsShared& b) {
  if (&a == &b) return true;
  const GutterMetrics &g = a.gutter, &h = b.gutter;
  return g.font == h.font && g.font_size == h.font_size && g.digit_advance == h.digit_advance &&
         g.baseline_shift == h.baseline_shift && g.edge_pad == h.edge_pad && g.fold_pad == h.fold_pad &&
         g.show_numbers == h.show_numbers && a.shaper.family() == b.shaper.family() &&
         a.shaper.size() == b.shaper.size() && a.shaper.tab_size() == b.shaper.tab_size() &&
         a.shaper.font_id() == b.shaper.font_id() && &a.shaper.text_system() == &b.shaper.text_system() &&
         content_pane::same_colors(a.colors[0], b.colors[0]) && content_pane::same_colors(a.colors[1], b.colors[1]);
}

// A row kept past a loaded content's first edit would hold the loaded bytes
// (a whole copy of the file beside the edited rope) for as long as it stays.
bool same_repr(const PairRowsShared& a, const PairRowsShared& b) {
  return a.contents[0].repr.index() == b.contents[0].repr.index() &&
         a.contents[1].repr.index() == b.contents[1].repr.index();
}

// A pair row's halves and divider, kept from frame to frame while they show
// the same: after a key only the rows the edit or the caret touched are made
// again, and a vertical scroll makes only the rows that came into view (a
// row's place is its number in the pair's view). Rows with a chevron or a
// fold's controls are made every frame: their hover styles are read while
// they are laid out.
struct KeptPairRow {
  std::shared_ptr<const PairRowsShared> shared;
  // The pair's scroll cell: the rows follow the sideways scroll through it.
  std::shared_ptr<const toolkit::Point> scroll_by;
  // Referring to `shared`; without elements or carets.
  std::array<std::optional<ContentRowInput>, 2> halves;
  std::array<content_pane::ReadFacts, 2> facts;
  toolkit::Rgba divider;
  float scale = 1;
  bool operator==(const KeptPairRow& o) const {
    return divider == o.divider && scale == o.scale && scroll_by == o.scroll_by && facts == o.facts &&
           same_repr(*shared, *o.shared) &&
           same_measures(*shared, *o.shared) && content_pane::same_shown(*halves[0], *o.halves[0], true) &&
           content_pane::same_shown(*halves[1], *o.halves[1], true);
  }
};

// The rows of one pair in one frame share what they refer to, made for the
// first of them.
std::shared_ptr<const PairRowsShared> rows_shared(const PairHalfInputs& in, toolkit::Window& window) {
  struct Last {
    const toolkit::Window* window = nullptr;
    int frame = -1;
    const PairRenderContext* context = nullptr;
    std::shared_ptr<const PairRowsShared> shared;
  };
  thread_local Last last;
  const PairRenderContext& c = *in.context;
  auto same = [&](const PairRowsShared& s) {
    for (size_t side = 0; side < 2; ++side)
      if (s.contents[side].revision != c.contents[side].revision || s.highlights[side] != c.highlights[side] ||
          s.carried_contents[side].has_value() != c.carried[side].has_value())
        return false;
    return true;
  };
  if (last.shared && last.window == &window && last.frame == window.frames_drawn() && last.context == &c &&
      same(*last.shared))
    return last.shared;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  auto shared = std::make_shared<PairRowsShared>(
      PairRowsShared{*in.gutter, *in.shaper, c.contents, {}, c.highlights, {}, {}});
  for (size_t side = 0; side < 2; ++side) {
    if (const auto& carried = c.carried[side]) {
      shared->carried_contents[side] = carried->content;
      shared->carried[side] = carried->highlights;
    }
    shared->colors[side] = content_pane::RowColors::of(theme, uint32_t(side));
  }
  last = Last{&window, window.frames_drawn(), &c, shared};
  return shared;
}

// Rows are kept while they stand where the frame before drew them: a tree
// kept for a row that moves is laid out again and costs more than the boxes
// it saves, so a scrolling view makes its rows as they come.
// The sideways scroll is not part of a row's place: kept rows follow it
// through their pair's scroll cell.
bool row_standing(const toolkit::Window& window, TabId tab, FileAlignId pair, uint32_t row, float y) {
  struct Place {
    float y = 0;
    bool operator==(const Place&) const = default;
  };
  struct Frames {
    const toolkit::Window* window = nullptr;
    int frame = -2;
    std::unordered_map<uint64_t, Place> before, now;
  };
  // Each window's own: windows drawn in turn on one thread keep their rows.
  // The longest undrawn goes when a ninth window draws.
  thread_local std::vector<Frames> windows;
  auto found = std::find_if(windows.begin(), windows.end(), [&](const Frames& f) { return f.window == &window; });
  if (found == windows.end()) {
    if (windows.size() >= 8) windows.erase(windows.begin());
    windows.push_back(Frames{.window = &window});
    found = windows.end() - 1;
  } else if (found + 1 != windows.end()) {
    std::rotate(found, found + 1, windows.end());
    found = windows.end() - 1;
  }
  Frames& f = *found;
  const int frame = window.frames_drawn();
  if (f.frame != frame) {
    // Only the frame just before counts.
    if (f.frame + 1 == frame)
      std::swap(f.before, f.now);
    else
      f.before.clear();
    f.now.clear();
    f.frame = frame;
  }
  const uint64_t key = (uint64_t(tab.value) << 52) ^ (uint64_t(pair.value) << 32) ^ row;
  const Place place{y};
  f.now[key] = place;
  auto it = f.before.find(key);
  return it != f.before.end() && it->second == place;
}

// Kept rows follow the sideways scroll through their pair's cell.
std::shared_ptr<toolkit::Point> scroll_cell(const toolkit::Window& window, TabId tab, FileAlignId pair) {
  thread_local ScrollCells cells;
  return cells.cell(&window, window.frames_drawn(), uint64_t(tab.value), uint64_t(pair.value));
}

toolkit::Div halves_root() {
  toolkit::Div d;
  d.relative().flex_row().items_center().flex_1().min_w(px(0)).h_full();
  return d;
}

AnyElement divider_box(float scale, toolkit::Rgba color) {
  return toolkit::into_any(toolkit::div().w(px(3 * scale)).h_full().flex_none().bg(color));
}

AnyElement kept_halves(KeptPairRow row) {
  static const toolkit::LayoutStyle box = halves_root().style().layout;
  ++kept_counts.offered;
  return toolkit::into_any(toolkit::kept(box, std::move(row), [](const KeptPairRow& k, toolkit::Window& w) {
    ++kept_counts.made;
    auto root = std::make_unique<toolkit::Div>(halves_root());
    for (uint8_t side = 0; side < 2; ++side) {
      const ContentRowInput& was = *k.halves[side];
      ContentRowInput in(was.slot, was.snapshot, was.gutter, was.measure);
      content_pane::copy_shown(was, in);
      if (side == 1) root->child(divider_box(k.scale, k.divider));
      root->child(half_box(std::move(in), side, nullptr, k.scale, w, k.scroll_by));
    }
    return AnyElement(std::move(root));
  }));
}

// The slots as drawn: the end row of a side without a file is a filler.
PairRow shown_row(const PairRenderContext& context, PairRow row) {
  for (uint8_t side = 0; side < 2; ++side) {
    RowSlot& slot = side == 0 ? row.left : row.right;
    if (slot.is_end() && !context.files[side]) slot = RowSlot{RowSlot::Filler{}};
  }
  return row;
}

}  // namespace

std::shared_ptr<HalfCommands> UiRoot::pair_row_commands() {
  if (!half_presses) half_presses = half_commands(weak_self);
  return half_presses;
}

std::optional<uint8_t> UiRoot::aligned_gap_side(TabId tab, const PairRow& slots, float x) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.body_probe) return std::nullopt;
  return gap_side(*it->second.body_probe, slots, x);
}

PairHalfInputs UiRoot::pair_half_inputs(TabId tab, FileAlignId pair, const PairRenderContext& context,
                                        const PairView& view, const RowsContext& cx, toolkit::Window& window) {
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const app::settings::EditorSettings ed = settings.snapshot().editor;
  const CompareTabState& s = compare_tabs.at(tab);
  PairHalfInputs in;
  in.tab = tab;
  in.pair = pair;
  in.context = &context;
  in.view = &view;
  in.gutter = cx.gutter ? &*cx.gutter : nullptr;
  in.shaper = cx.measure ? cx.measure->shaper() : nullptr;
  in.gutter_width = cx.gutter ? cx.gutter->width(context.gutter_digits) : 0;
  in.row_height = cx.row_height;
  in.scale = cx.scale;
  in.scroll_x = cx.scrollable ? cx.scroll_x : 0;
  in.background = cx.view_background;
  in.muted = theme.active.colors.muted_foreground;
  in.show_whitespace = ed.show_whitespace;
  in.dim_scope = ed.dim_scope;
  in.highlight_edit = cx.highlight_edit;
  in.highlight_view = cx.highlight_view;
  in.fold_mode = view.inputs.fold_mode;
  in.fold_count = view.inputs.fold_count;
  in.search = cx.find_active ? &s.stage.aligned.search : nullptr;
  in.stage = &s.stage.aligned;
  in.edited_side = edited_side(editor, tab, context);
  // The edited text's length: each typed character adds one byte, however
  // keys were batched into revisions.
  if (in.edited_side) window.note_frame_trace(context.contents[*in.edited_side].len_bytes());
  in.editor = &editor;
  in.caret_visible = caret_visible;
  in.body_bounds = input_caret_bounds;
  in.active = window.is_active();
  in.commands = pair_row_commands();
  in.extend_block = [this, tab, pair, &window, scale = cx.scale, row_height = cx.row_height](
                        uint8_t side, const FoldPiece& piece, const PieceControls& controls) {
    const uint32_t line = piece.lines[side].empty() ? piece.lines[1 - side].start : piece.lines[side].start;
    const FoldBandRecord band{piece.index, piece.lines[0].start};
    return fold_extend_block(tab, pair, side, band, line, band_flags(controls), scale, row_height, window);
  };
  return in;
}

std::vector<AnyElement> UiRoot::aligned_text_region_rows(TabId tab, const RegionPlan& plan,
                                                         const PairRenderContext& context, const RowsContext& cx,
                                                         toolkit::Window& window) {
  std::vector<AnyElement> out;
  const view::pair_view::PairView* view = compare_tabs.at(tab).stage.aligned.pair_view(plan.pair);
  if (!view || !cx.gutter || !cx.measure || !cx.measure->shaper() || plan.slice.start >= plan.slice.end) return out;
  // One read of the rows, with one more on each side for the outlines'
  // edges.
  const uint32_t first = plan.slice.start > 0 ? plan.slice.start - 1 : 0;
  const std::vector<PairRow> rows =
      view->rows({context.contents[0], context.contents[1]}, first, std::min(plan.slice.end + 1, view->row_count()));
  const PairHalfInputs in = pair_half_inputs(tab, plan.pair, context, *view, cx, window);
  const app::settings::InlineDiffSetting mode = settings.snapshot().editor.inline_diff;
  for (size_t i = plan.slice.start - first; i < rows.size() && rows[i].row < plan.slice.end; ++i) {
    const HalfRows around{i > 0 ? &rows[i - 1] : nullptr, &rows[i], i + 1 < rows.size() ? &rows[i + 1] : nullptr};
    const double top = plan.entry_top - plan.offset + double(rows[i].row);
    const float y = static_cast<float>(top * cx.row_height - cx.scroll_px);
    out.push_back(aligned_pair_row(in, around, y, mode, window));
  }
  return out;
}

AnyElement UiRoot::aligned_pair_row(const PairHalfInputs& in, HalfRows rows, float y,
                                    app::settings::InlineDiffSetting mode, toolkit::Window& window,
                                    PressHandler sticky_press) {
  const PairRow slots = shown_row(*in.context, *rows.row);
  const std::shared_ptr<const InlineDiffRow> inline_row =
      in.sticky ? nullptr : inline_ranges->ranges_for(*in.context, in.pair, slots, mode);
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const bool dark = roll_colors::view_is_dark(theme.active, theme.active_config());
  std::string name = content_row_name(in.pair, slots.row);

  // The id takes a copy before the group takes the name itself. Made where
  // it stays: a named box moved into the tree at the end is moved, and the
  // moved-from one destroyed, once more, and every shown line has a row.
  auto row_box = std::make_unique<toolkit::Div>();
  toolkit::Div& row = *row_box;
  row.id(in.sticky ? toolkit::ElementId("aligned-sticky-scope", slots.row) : toolkit::ElementId(name))
      .group(std::move(name))
      .absolute()
      .top(px(y))
      .left(px(0))
      .right(px(0))
      .h(px(in.row_height))
      .flex_row()
      .items_center()
      .font_family(in.shaper->family())
      .font_features(toolkit::verbatim_features())
      .font_weight(400);
  const toolkit::Rgba divider = roll_colors::divider_rule(divider_status(slots), dark);
  if (!rows_kept || in.sticky || !in.gutter || !in.shaper || !row_standing(window, in.tab, in.pair, slots.row, y)) {
    row.child(pair_half(in, rows, 0, inline_row.get(), window));
    row.child(divider_box(in.scale, divider));
    row.child(pair_half(in, rows, 1, inline_row.get(), window));
  } else {
    std::array<HalfFacts, 2> facts{half_facts(in, rows, 0, inline_row.get()), half_facts(in, rows, 1, inline_row.get())};
    bool keep = !facts[0].chevron && !facts[1].chevron && !facts[0].fold && !facts[1].fold;
    std::array<PressHandler, 2> presses;
    for (uint8_t side = 0; side < 2; ++side)
      if (facts[side].fold)
        presses[side] = fold_placeholder_press(in.commands, in.tab, in.pair, side, facts[side].slot.fold()->line);
    const std::shared_ptr<const PairRowsShared> shared = rows_shared(in, window);
    std::array<std::optional<ContentRowInput>, 2> halves;
    for (uint8_t side = 0; side < 2; ++side) {
      halves[side].emplace(half_row(in, shared.get(), facts[side], side, slots.row, window));
      // The side's carets and selections elsewhere draw nothing here.
      ContentRowInput& h = *halves[side];
      if (keep && h.caret && !content_pane::caret_draws(h)) h.caret.reset();
      if (h.caret) keep = false;
    }
    if (keep) {
      std::shared_ptr<toolkit::Point> cell = scroll_cell(window, in.tab, in.pair);
      *cell = toolkit::Point{-in.scroll_x, 0};
      const toolkit::GlobalTheme& g = toolkit::theme::global(window.app());
      std::array<content_pane::ReadFacts, 2> read{content_pane::read_facts(*halves[0], g, shared->colors[0]),
                                                 content_pane::read_facts(*halves[1], g, shared->colors[1])};
      row.child(kept_halves(KeptPairRow{shared, std::move(cell), std::move(halves), std::move(read), divider, in.scale}));
    } else {
      row.child(half_box(std::move(*halves[0]), 0, std::move(presses[0]), in.scale, window));
      row.child(divider_box(in.scale, divider));
      row.child(half_box(std::move(*halves[1]), 1, std::move(presses[1]), in.scale, window));
    }
  }

  if (in.sticky) {
    if (sticky_press) row.cursor_pointer().on_mouse_down(toolkit::MouseButton::Left, std::move(sticky_press));
    return row_box;
  }
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const TabId tab = in.tab;
  const FileAlignId pair = in.pair;
  const RowSlot::Fold* fold = slots.left.fold();
  if (fold && in.view->fold_intent.piece_at(0, fold->line)) {
    // The halves' placeholders reveal the piece; the row adds nothing.
    return row_box;
  }
  row.on_mouse_down(toolkit::MouseButton::Left,
                    [self, tab, pair, slots](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
                      if (auto r = self.upgrade()) r->get().aligned_text_pressed(tab, pair, slots, e, w);
                    });
  row.on_mouse_down(toolkit::MouseButton::Right,
                    [self, tab, pair, slots](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
                      w.stop_propagation();
                      if (auto r = self.upgrade()) r->get().aligned_text_right_pressed(tab, pair, slots, e, w);
                    });
  return row_box;
}

AnyElement UiRoot::fold_extend_block(TabId tab, FileAlignId pair, uint8_t side, FoldBandRecord band, uint32_t piece,
                                     uint16_t flags, float scale, float row_height, toolkit::Window& window) {
  QUIBRA_INVARIANT(side <= 1, "a fold band's buttons are for side 0 or 1");
  const std::vector<FoldButton> buttons = fold_buttons(flags);
  if (buttons.empty()) return nullptr;
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const float icon = 10 * scale, size = fold_button_size(row_height);
  toolkit::Div block = toolkit::div()
                           .id(toolkit::ElementId("aligned-fold-extend-block", side))
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .gap(px(2))
                           .ml(px(10 * scale));
  const toolkit::Rgba hover = theme.colors.muted_background;
  for (const FoldButton& b : buttons)
    block.child(toolkit::div()
                    .id(toolkit::ElementId("aligned-fold-extend", fold_button_key(pair, side, piece, b.number)))
                    .w(px(size))
                    .h(px(size))
                    .flex_none()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .rounded(3)
                    .cursor_pointer()
                    .hover([hover](toolkit::StyleBuilder& s) { s.bg(hover); })
                    .on_mouse_down(toolkit::MouseButton::Left, fold_extend_press(pair_row_commands(), tab, pair, band, b.mode))
                    .child(toolkit::svg_asset(std::string(b.icon)).w(px(icon)).h(px(icon)).color(theme.colors.muted_foreground)));
  return toolkit::into_any(std::move(block));
}

// ---- Presses on the text

void UiRoot::aligned_text_pressed(TabId tab, FileAlignId pair, const PairRow& slots, const toolkit::MouseDownEvent& e,
                                  toolkit::Window& window) {
  blur_typing_target(window);
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  const std::optional<std::pair<FileAlignId, uint8_t>> focus = focus_pair(tab, *ready);
  const bool editing_here = focus && focus->first == pair;
  const bool plain = e.click_count == 1 && !e.modifiers.control && !e.modifiers.shift && !e.modifiers.platform;
  // A filler (the divider beside it counts) selects its side's row on a pair
  // not being edited, and arms no drag: there is no text to drag over.
  const std::optional<uint8_t> gap = aligned_gap_side(tab, slots, e.position.x);
  if (gap && !editing_here) {
    aligned_content_clicked(tab, pair, core::model::SideId{*gap}, slots.row, e.modifiers);
    return;
  }
  const std::optional<EditorHit> hit = editor_hit_in_row(tab, pair, slots, *ready, e.position.x);
  if (!hit) return;
  if (e.click_count == 2) {
    editor_place_cursor(hit->focus, hit->point, false);
    editor_select_word(hit->focus, hit->point);
  } else if (e.click_count >= 3 && editing_here) {
    editor_select_line(hit->focus, hit->point);
  } else if (e.modifiers.alt && editing_here) {
    editor_toggle_caret(hit->focus, hit->point);
  } else if (editing_here) {
    editor_place_cursor(hit->focus, hit->point, e.modifiers.shift);
  } else {
    aligned_content_clicked(tab, pair, core::model::SideId{hit->focus.side}, slots.row, e.modifiers);
    if (plain) aligned_drag = AlignedDrag{tab, e.position, std::nullopt, AlignedDragKind::Content, pair};
  }
}

void UiRoot::aligned_text_right_pressed(TabId tab, FileAlignId pair, const PairRow& slots,
                                        const toolkit::MouseDownEvent& e, toolkit::Window&) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  const std::optional<std::pair<FileAlignId, uint8_t>> focus = focus_pair(tab, *ready);
  const bool editing_here = focus && focus->first == pair;
  const std::optional<EditorHit> hit = editor_hit_in_row(tab, pair, slots, *ready, e.position.x);
  if (hit && editing_here) {
    editor_open_menu(hit->focus, hit->point.row, hit->point.column, e.position.x, e.position.y);
    return;
  }
  if (editing_here) return;
  std::optional<uint8_t> side = aligned_gap_side(tab, slots, e.position.x);
  if (!side && hit) side = hit->focus.side;
  if (!side) return;
  aligned_content_right_clicked(tab, pair, core::model::SideId{*side}, slots.row, e.position);
}

// ---- The sticky scope lines

std::vector<AnyElement> UiRoot::aligned_sticky_scope_text(TabId tab, const view::sticky::StickyScopeLine& line, float y,
                                                          const AlignedFrame& frame, const RowsContext& cx,
                                                          toolkit::Window& window) {
  std::vector<AnyElement> out;
  auto c = frame.contexts.find(line.pair);
  if (c == frame.contexts.end()) return out;
  const PairRenderContext& context = c->second;
  const view::pair_view::PairView* view = compare_tabs.at(tab).stage.aligned.pair_view(line.pair);
  if (!view || !cx.gutter || !cx.measure || !cx.measure->shaper()) return out;
  PairRow row;
  row.left = RowSlot{RowSlot::Filler{}};
  row.right = RowSlot{RowSlot::Filler{}};
  std::optional<std::pair<uint8_t, uint32_t>> head;
  for (uint8_t side = 0; side < 2; ++side) {
    const auto& at = side == 0 ? line.left : line.right;
    if (!at || at->second >= context.contents[side].line_count()) continue;
    (side == 0 ? row.left : row.right) = RowSlot{view->line_slot(side, at->second, context.contents[side])};
    if (!head) head = std::pair{side, at->second};
  }
  if (!head) return out;
  PairHalfInputs in = pair_half_inputs(tab, line.pair, context, *view, cx, window);
  in.sticky = true;
  in.stage = nullptr;
  in.search = nullptr;
  in.edited_side.reset();
  const HalfRows around{nullptr, &row, nullptr};
  // The press brings the scope's head to where the overlay showed it.
  const double rows_above = cx.row_height > 0 ? double(y) / double(cx.row_height) : 0;
  out.push_back(aligned_pair_row(
      in, around, y, settings.snapshot().editor.inline_diff, window,
      sticky_scope_press(pair_row_commands(), tab, line.pair, head->first, head->second, rows_above)));
  return out;
}

}  // namespace quibra::ui
