/*
 * Builds what one side of a file pair shows in a display row, first as plain facts and then as an
 * element. pair_half drives it: half_facts resolves the slot and works out text, tint, find hits,
 * chevron, fold label and outlines, half_row hands them to the content row's input, and half_box
 * wraps that row. half_row moves strings and vectors out of the facts, so one set of facts serves
 * one row. Inline changes are found beforehand from the pair of lines a row compares, directly or
 * through InlineRangeCache, and come in as a pointer that may be null. Presses are only forwarded
 * to HalfCommands, which each handler keeps alive through its own shared pointer.
 */
#include "ui/compare_view/aligned_half.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/kept_pair_rows.h"
#include "view/inline_diff.h"

namespace quibra::ui::aligned_view {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Rgba;
using view::pair_view::LineKind;

namespace {

// The result is a view of the caller's bytes, not a copy. "ab\r\n" loses two bytes and "ab\n" one,
// while a lone trailing "\r" stays as part of the text.
std::string_view without_ending(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return text;
}

// The reference points into the row, so it must not outlive it. Any side but 0 reads the right
// slot.
const RowSlot& slot_of(const PairRow& row, uint8_t side) { return side == 0 ? row.left : row.right; }

// The other side's text rows show nothing opposite a side without a file
// but a filler, so the text stands beside a column of fillers.
RowSlot shown_slot(const PairRenderContext& context, const PairRow& row, uint8_t side) {
  const RowSlot& slot = slot_of(row, side);
  // An end slot on a side that does have a file is kept, and half_facts then reports it as
  // Nothing, without a filler's fill.
  if (slot.is_end() && !context.files[side]) return RowSlot{RowSlot::Filler{}};
  return slot;
}

// Zero takes the plural form: "0 lines", "1 line", "2 lines".
std::string plural(uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// A null row stands for a missing neighbour and shows no line, so an outline closes at the edge of
// the rows.
bool shows_line(const PairRow* row, uint8_t side, uint32_t line) {
  if (!row) return false;
  const RowSlot::Line* l = slot_of(*row, side).line();
  return l && l->line == line;
}

// The row positions a content item of this half is known by: a wrapped
// line's later segments share those of its first.
std::array<uint32_t, 2> half_positions(const PairView& view, uint8_t side, const PairRow& row, const RowSlot& slot) {
  uint32_t at = row.row;
  if (const RowSlot::Line* l = slot.line(); l && l->continued)
    at = view.buffer_to_display(size_t{side}, l->line, 0, view::layer::Bias::Left).row;
  const view::pair_view::RowPositions p = view.row_positions(at);
  return {p.left, p.right};
}

}  // namespace

// ---- Inline changes

std::optional<std::array<uint32_t, 2>> compared_lines(const PairRow& row) {
  for (uint8_t side = 0; side < 2; ++side) {
    const RowSlot::Line* l = slot_of(row, side).line();
    if (!l || !l->counterpart || l->kind != LineKind::Replaced) continue;
    return side == 0 ? std::array{l->line, *l->counterpart} : std::array{*l->counterpart, l->line};
  }
  return std::nullopt;
}

namespace {

std::optional<InlineDiffRow> diff_lines(const PairRenderContext& context, std::array<uint32_t, 2> lines,
                                        InlineDiffSetting mode) {
  // Both line numbers are checked against the contents before either line is read; one past the
  // end gives no inline changes.
  for (size_t s = 0; s < 2; ++s)
    if (lines[s] >= context.contents[s].line_count()) return std::nullopt;
  // The line bytes stay in named locals because the diff below works on views taken from them.
  const auto left = context.contents[0].line_bytes(lines[0]);
  const auto right = context.contents[1].line_bytes(lines[1]);
  // Endings are cut off first, so the ranges cover text only and a changed ending is told through
  // `endings` instead. Every mode but Chars passes false.
  const view::inline_diff::InlineDiff d = view::inline_diff::inline_diff(
      without_ending(left.view()), without_ending(right.view()), mode == InlineDiffSetting::Chars);
  InlineDiffRow r;
  r.lines = lines;
  for (const auto& [a, b] : d.left) r.ranges[0].push_back({a, b});
  for (const auto& [a, b] : d.right) r.ranges[1].push_back({a, b});
  for (size_t s = 0; s < 2; ++s) r.endings[s] = view::eol::line_ending(context.contents[s], lines[s]);
  // Lines with equal text but different endings, "\n" against "\r\n", still give a result, with
  // both range lists empty.
  if (r.ranges[0].empty() && r.ranges[1].empty() && r.endings[0] == r.endings[1]) return std::nullopt;
  return r;
}

}  // namespace

std::optional<InlineDiffRow> inline_ranges_for(const PairRenderContext& context, const PairRow& row,
                                               InlineDiffSetting mode) {
  const std::optional<std::array<uint32_t, 2>> lines = compared_lines(row);
  if (!lines) return std::nullopt;
  return diff_lines(context, *lines, mode);
}

// Whatever is mixed here must also take part in InlineKey's equality, or equal keys could hash
// apart and miss their entry.
size_t InlineKeyHash::operator()(const InlineKey& k) const noexcept {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0x100000001b3ull;
  };
  mix(k.pair.value);
  mix(k.revisions[0].value);
  mix(k.revisions[1].value);
  // The left line fills the high 32 bits and the right line the low ones, so {1, 2} and {2, 1} mix
  // different values. The cast comes before the shift, which would not fit in 32 bits.
  mix(uint64_t(k.lines[0]) << 32 | k.lines[1]);
  mix(uint64_t(k.mode));
  return static_cast<size_t>(h);
}

std::shared_ptr<const InlineDiffRow> InlineRangeCache::ranges_for(const PairRenderContext& context, FileAlignId pair,
                                                                  const PairRow& row, InlineDiffSetting mode) {
  // Rows that compare no lines leave here and take up no cache entry.
  const std::optional<std::array<uint32_t, 2>> lines = compared_lines(row);
  if (!lines) return nullptr;
  // Both content revisions are part of the key, so a content with a new revision misses the old
  // entry instead of getting ranges for other bytes.
  const InlineKey key{pair, {context.contents[0].revision, context.contents[1].revision}, *lines, mode};
  return cache_.get_or_insert_with(key, [&]() -> std::shared_ptr<const InlineDiffRow> {
    ++computed_;
    std::optional<InlineDiffRow> r = diff_lines(context, *lines, mode);
    // Null is stored as well, so a pair of lines without inline changes is not diffed again while
    // its entry is kept.
    return r ? std::make_shared<const InlineDiffRow>(std::move(*r)) : nullptr;
  });
}

// ---- Colours, labels and sizes

Rgba editor_background(const toolkit::GlobalTheme& theme) {
  if (theme.syntax && theme.syntax->editor_background) return *theme.syntax->editor_background;
  return theme.active.colors.background;
}

Rgba line_tint(uint8_t change_kind, float l) {
  toolkit::Hsla c;
  // Any kind other than 1 or 2 takes the last hue, not just 3.
  c.h = change_kind == 1 ? 0.37f : change_kind == 2 ? 0.98f : 0.11f;
  c.s = l < 0.5f ? 0.3f : 0.6f;
  // The tint keeps the background's own lightness and differs by hue and saturation. At lightness
  // 0 or 1 no hue can be seen, so 0.05 is raised to 0.09 and 1.0 lowered to 0.91.
  c.l = std::clamp(l, 0.09f, 0.91f);
  c.a = 1;
  return toolkit::to_rgba(c);
}

Rgba filler_fill(Rgba background) {
  toolkit::Hsla c = toolkit::to_hsla(background);
  // A light background drops by more than a dark one: 0.97 becomes 0.935 and 0.30 becomes 0.28.
  // The floor keeps 0.01 from going negative.
  c.l = std::max(c.l - (c.l < 0.5f ? 0.02f : 0.035f), 0.0f);
  return toolkit::to_rgba(c);
}

std::string fold_label(const FoldPiece& piece, uint32_t hidden_lines, std::optional<FoldMatches> matches) {
  std::string label = "⋯ ";
  // An elision is labelled by its matching lines and never mentions differences. Another piece
  // with one hidden line and one changed row reads "⋯ 1 line · 1 difference".
  if (piece.kind == FoldPiece::Kind::Elision) {
    label += plural(hidden_lines, "matching line", "matching lines");
  } else {
    label += plural(hidden_lines, "line", "lines");
    if (piece.changed_rows > 0) label += " · " + plural(piece.changed_rows, "difference", "differences");
  }
  // A count of zero adds nothing, even when counting was capped.
  if (matches && matches->count > 0) {
    // "3+ matches": more than the count, so never singular.
    if (matches->capped)
      label += fmt::format(" · {}+ matches", matches->count);
    else
      label += " · " + plural(matches->count, "match", "matches");
  }
  return label;
}

uint64_t chevron_number(FileAlignId pair, uint8_t side, uint32_t line) {
  return (uint64_t(pair.value) << 21) + (uint64_t(side & 1) << 20) + (line & ((1u << 20) - 1));
}

float chevron_box(float row_height, float fold_pad, float scale) {
  const float inset = 2 * std::round(4 * scale);
  // With row height 18, fold pad 20 and scale 1 the inset is 8, so the box is min(14, 12) = 12. A
  // fold pad of 14 would leave 6, which the floor raises to 10; the box can thus be wider than a
  // narrow fold pad.
  return std::max(std::min(row_height - 4, fold_pad - inset), 10.0f);
}

// The chevron's hover style looks its group up by this exact string. The hyphen between the
// numbers keeps pair 1, row 23 apart from pair 12, row 3.
std::string content_row_name(FileAlignId pair, uint32_t row) { return fmt::format("content-row-{}-{}", pair.value, row); }

// ---- Presses

PressHandler scope_chevron_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                 uint8_t side, uint32_t line) {
  return [commands = std::move(commands), tab, pair, side, line](const toolkit::MouseDownEvent&, toolkit::Window& w) {
    // Comes before the null test, so the press is used up even when there are no commands to run.
    w.stop_propagation();
    if (commands) commands->toggle_scope(tab, pair, side, line);
  };
}

PressHandler fold_placeholder_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                    uint8_t side, uint32_t line) {
  return [commands = std::move(commands), tab, pair, side, line](const toolkit::MouseDownEvent&, toolkit::Window&) {
    if (commands) commands->reveal_fold_piece(tab, pair, side, line);
  };
}

PressHandler fold_extend_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                               FoldBandRecord band, uint8_t mode) {
  return [commands = std::move(commands), tab, pair, band, mode](const toolkit::MouseDownEvent& e,
                                                                 toolkit::Window& w) {
    w.stop_propagation();
    // The modifiers are read when the press happens, while the band and mode are those captured
    // when the handler was made.
    const bool retract = e.modifiers.shift || e.modifiers.platform;
    // Modes above 2 are treated as 2, the whole fold.
    if (commands) commands->extend_fold(tab, pair, band, mode > 2 ? uint8_t{2} : mode, retract);
  };
}

PressHandler sticky_scope_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                uint8_t side, uint32_t line, double rows_above) {
  // `rows_above` is fixed when the handler is built, so a handler must be rebuilt once that
  // distance changes.
  return [commands = std::move(commands), tab, pair, side, line, rows_above](const toolkit::MouseDownEvent&,
                                                                             toolkit::Window& w) {
    w.stop_propagation();
    if (commands) commands->reveal_scope(tab, pair, side, line, rows_above);
  };
}

std::function<void(const MenuRowSpec&)> editor_menu_run(std::shared_ptr<HalfCommands> commands) {
  return [commands = std::move(commands)](const MenuRowSpec& row) {
    // A negative action means the row does nothing. It is tested before the narrowing cast, which
    // would turn -1 into 255.
    if (commands && row.action >= 0) commands->editor_menu_action(uint8_t(row.action));
  };
}

std::function<void(const MenuRowSpec&)> content_menu_run(std::shared_ptr<HalfCommands> commands) {
  return [commands = std::move(commands)](const MenuRowSpec& row) {
    if (commands && !row.separator()) commands->content_menu_action(row.id);
  };
}

// ---- The half

std::optional<uint8_t> edited_side(const EditorState& editor, app::TabId tab, const PairRenderContext& context) {
  // The side is checked here because it indexes `context.files` below.
  if (!editor.text_focus || editor.text_focus->tab != tab || editor.text_focus->side > 1) return std::nullopt;
  const uint8_t side = editor.text_focus->side;
  const std::optional<FileId>& file = context.files[side];
  // A tab can hold several pairs, so tab and side are not enough: the file on that side must be
  // the one with the text focus.
  if (!file || *file != editor.text_focus->file) return std::nullopt;
  return side;
}

namespace {

// The change tints over one editor background: every half of a frame asks
// with the same background, so they are worked out when it changes.
Rgba tint_over(Rgba background, uint8_t change_kind) {
  struct Kept {
    Rgba background;
    std::array<Rgba, 3> tints;
  };
  thread_local std::optional<Kept> kept;
  // One background is remembered per thread and its three tints are replaced together. A change of
  // background costs a new computation but never gives tints of the old one.
  if (!kept || !(kept->background == background)) {
    const float l = toolkit::to_hsla(background).l;
    kept = Kept{background, {line_tint(1, l), line_tint(2, l), line_tint(3, l)}};
  }
  // Kinds outside 1 to 3 have no kept tint and are worked out on each call, which also keeps the
  // index within the array.
  return change_kind >= 1 && change_kind <= 3 ? kept->tints[change_kind - 1]
                                              : line_tint(change_kind, toolkit::to_hsla(background).l);
}

void line_facts(const PairHalfInputs& in, const RowSlot::Line& l, uint8_t side, const InlineDiffRow* inline_row,
                HalfFacts& f) {
  const PairRenderContext& context = *in.context;
  f.kind = HalfFacts::Kind::Line;
  // Only a line's first segment gets a number. Lines count from 0, and widening before the
  // addition keeps the largest 32-bit line from wrapping to 0.
  if (!l.continued) f.number = std::to_string(uint64_t(l.line) + 1);
  f.text = view::pair_view::slot_text(context.contents[side], l.line, l.start, l.end);
  // The enum's numeric value is used as the change kind, so LineKind must keep agreeing with the
  // kinds line_tint tells apart.
  if (l.kind != LineKind::Equal) f.background = tint_over(in.background, uint8_t(l.kind));
  // With no edited side the last comparison holds for both halves, so unchanged lines dim on both;
  // otherwise the edited side stays undimmed.
  f.dim = l.kind == LineKind::Equal && in.dim_scope != app::settings::DimScope::Off && in.edited_side != side;

  // Ranges of another line are ignored, so a row from a different pair of lines cannot mark this
  // text.
  if (inline_row && inline_row->lines[side] == l.line) {
    for (const ByteRange& r : inline_row->ranges[side]) {
      // Ranges count bytes of the whole line, while the text starts at this segment. For segment
      // 80 to 160, range 70 to 95 is clipped to 80 to 95 and stored as {0, 15}; range 160 to 170
      // clips to nothing and is dropped.
      const uint64_t a = std::max<uint64_t>(r.start, l.start), b = std::min<uint64_t>(r.end, l.end);
      if (a < b) f.inline_ranges.push_back({a - l.start, b - l.start});
    }
    f.other_line_ending = uint8_t(inline_row->endings[1 - side]);
  }

  if (in.search) {
    // The state stays 2 without a search, is 0 with one, and becomes 1 when the current match
    // touches this segment.
    f.hit_state = 0;
    for (const view::search::SliceRange& h : in.search->slot_hits(in.pair, side, l.line, {l.start, l.end}))
      f.hits.push_back({h.start, h.end});
    const auto& current = in.search->current();
    if (current && current->owner == in.pair && current->side == side) {
      if (const auto* m = std::get_if<core::search_query::LineMatch>(&current->hit); m && m->line == l.line) {
        // A current match across a wrap is shown in both segments: bytes 75 to 85 become {75, 80}
        // in segment 0 to 80 and {0, 5} in segment 80 to 160.
        const uint32_t a = std::max(m->start, l.start), b = std::min(m->end, l.end);
        if (a < b) {
          f.hit_state = 1;
          f.current_hit = {a - l.start, b - l.start};
        }
      }
    }
  }

  const auto& highlights = context.highlights[side];
  // Only the first segment of a line where a scope starts gets a chevron, so a wrapped head does
  // not repeat it.
  if (!l.continued && highlights && !highlights->scopes.empty() &&
      view::fold_map::scope_starting_at(highlights->scopes, l.line)) {
    HalfChevron c;
    c.number = chevron_number(in.pair, side, l.line);
    c.line = l.line;
    c.folded = in.view && in.view->fold_intent.scope_at_head(side, l.line).has_value();
    // A folded scope keeps its chevron in sight; an open one shows it on hover unless the frame
    // shows them all.
    c.always_shown = c.folded || in.chevrons_shown;
    f.chevron = c;
  }

  // A caret implies that `in.editor` is set, which half_row relies on when it dereferences the
  // pointer.
  f.caret = in.edited_side == side && in.editor && in.editor->selections.primary < in.editor->selections.items.size();
}

void fold_facts(const PairHalfInputs& in, const RowSlot::Fold& fold, uint8_t side, HalfFacts& f) {
  // The kind is set before the early returns. Without a view or a piece the half is still a Fold,
  // but `f.fold` stays empty and it gets no label, tint or press handler.
  f.kind = HalfFacts::Kind::Fold;
  if (!in.view) return;
  const std::optional<FoldPiece> piece = in.view->fold_intent.piece_at(side, fold.line);
  if (!piece) return;
  std::optional<FoldMatches> matches;
  if (in.search) {
    const auto& ls = piece->lines;
    // Matches are asked for over the hidden lines of both sides, not just those of this half.
    matches = FoldMatches{in.search->fold_match_count(in.pair, {ls[0].start, ls[0].end, ls[1].start, ls[1].end}),
                          in.search->capped()};
  }
  HalfFold h;
  h.piece = *piece;
  h.label = fold_label(*piece, fold.lines, matches);
  // Only a scope body with changed rows takes the tint of kind 3. Other folds get the muted colour
  // at a tenth of its alpha, so 0.8 becomes 0.08.
  const bool hides_changes = piece->kind == FoldPiece::Kind::ScopeBody && piece->changed_rows > 0;
  h.tint = hides_changes ? tint_over(in.background, 3) : in.muted.with_alpha(in.muted.a * 0.1f);
  h.controls = in.view->fold_intent.piece_controls(*piece, in.fold_mode, in.fold_count);
  f.background = h.tint;
  f.fold = std::move(h);
}

void focus_facts(const PairHalfInputs& in, HalfRows rows, uint8_t side, HalfFacts& f) {
  const PairRow& row = *rows.row;
  if (in.edited_side == side && in.view) {
    // The frame opens on the pair's row 0 and closes on its last row, with 0 in between. A pair of
    // one row gets both edges.
    f.edit_outline = row.row == 0 ? 1 : 0;
    f.edit_outline_last = row.row + 1 >= in.view->row_count();
  }
  if (!in.stage || !in.view) return;
  const auto& focus = in.stage->content_selection.focus;
  const bool focus_here = focus && focus->pair == in.pair && focus->side.value == side;
  // Leaves before the position lookup when nothing is focused here and nothing is selected.
  if (!focus_here && in.stage->content_selection.items.empty()) return;
  const std::array<uint32_t, 2> positions = half_positions(*in.view, side, row, f.slot);
  f.selected = in.stage->is_content_selected(in.pair, core::model::SideId{side}, positions);
  if (!focus_here || focus->positions != positions) return;
  // A focused line wrapped over three rows gets outline 1, 0, 0 with the closing edge on the third
  // alone. A slot that is not a line always gets both edges.
  const RowSlot::Line* l = f.slot.line();
  // Segments of one line share one outline: edges only where the line ends.
  f.focus_outline = l && shows_line(rows.above, side, l->line) ? 0 : 1;
  f.focus_outline_last = !(l && shows_line(rows.below, side, l->line));
}

}  // namespace

HalfFacts half_facts(const PairHalfInputs& in, HalfRows rows, uint8_t side, const InlineDiffRow* inline_row) {
  // The context and the row are used unchecked from here on; the view, search, stage and editor
  // may be null and are tested where they are read.
  QUIBRA_INVARIANT(side < 2 && in.context && rows.row, "a half is built for side 0 or 1 of a row");
  HalfFacts f;
  // The slot must be settled first: the branches below choose by it and focus_facts reads it
  // again.
  f.slot = shown_slot(*in.context, *rows.row, side);
  f.highlight_mode = in.edited_side == side ? in.highlight_edit : in.highlight_view;
  if (const RowSlot::Line* l = f.slot.line()) {
    line_facts(in, *l, side, inline_row, f);
  } else if (const RowSlot::Fold* fold = f.slot.fold()) {
    fold_facts(in, *fold, side, f);
  } else if (f.slot.is_filler()) {
    f.kind = HalfFacts::Kind::Filler;
    f.background = filler_fill(in.background);
  } else {
    f.kind = HalfFacts::Kind::Nothing;
  }
  focus_facts(in, rows, side, f);
  return f;
}

namespace {

AnyElement chevron_element(const PairHalfInputs& in, const HalfChevron& c, uint8_t side, uint32_t row,
                           const toolkit::Theme& theme) {
  const float m = chevron_box(in.row_height, in.gutter->fold_pad, in.scale);
  // Beside line numbers the chevron is centred in the fold pad. A box of 10 in a pad of 8 would
  // give -1, so the offset stops at 0.
  const float right = in.gutter->show_numbers ? std::max((in.gutter->fold_pad - m) / 2, 0.0f) : 0.0f;
  const Rgba hover = theme.colors.list_hover;
  // A sticky copy has an id of its own, so it never shares one with the numbered chevron of the
  // same scope head.
  Div box = toolkit::div()
                .id(in.sticky ? toolkit::ElementId("aligned-sticky-scope-chevron")
                              : toolkit::ElementId("aligned-scope-chevron", c.number))
                .absolute()
                .top(px((in.row_height - m) / 2))
                .right(px(right))
                .w(px(m))
                .h(px(m))
                .flex_row()
                .items_center()
                .justify_center()
                .rounded(3)
                .cursor_pointer()
                .hover([hover](toolkit::StyleBuilder& s) { s.bg(hover); })
                .on_mouse_down(toolkit::MouseButton::Left, scope_chevron_press(in.commands, in.tab, in.pair, side, c.line))
                .child(toolkit::svg_asset(c.folded ? "icons/chevron-right.svg" : "icons/chevron-down.svg")
                           .w(px(10 * in.scale))
                           .h(px(10 * in.scale))
                           .color(theme.colors.muted_foreground));
  // The chevron is made transparent rather than left out, since the hover style needs an element
  // to act on.
  if (!c.always_shown)
    box.opacity(0).group_hover(content_row_name(in.pair, row), [](toolkit::StyleBuilder& s) { s.opacity(1); });
  return toolkit::into_any(std::move(box));
}

// Takes the fold by mutable reference because the label is moved out, so a second call would find
// it spent.
AnyElement fold_element(const PairHalfInputs& in, HalfFold& fold, uint8_t side, const toolkit::Theme& theme) {
  Div label = toolkit::div()
                  .id("aligned-fold-label")
                  .flex_row()
                  .items_center()
                  .gap(px(6 * in.scale))
                  .text_color(theme.colors.muted_foreground)
                  .child(toolkit::text(std::move(fold.label)));
  // An empty `extend_block` must be skipped, as calling an empty std::function throws.
  if (fold.controls.kind != PieceControls::Kind::NoControls && in.extend_block)
    if (AnyElement block = in.extend_block(side, fold.piece, fold.controls)) label.child(std::move(block));
  return toolkit::into_any(std::move(label));
}

}  // namespace

ContentRowInput half_row(const PairHalfInputs& in, const PairRowsShared* shared, HalfFacts& f, uint8_t side,
                         uint32_t row_number, toolkit::Window& window) {
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const PairRenderContext& context = *in.context;

  // Shared contents, gutter and shaper are preferred when given; otherwise `in.gutter` and
  // `in.shaper` must not be null.
  ContentRowInput row(f.slot, shared ? shared->contents[side] : context.contents[side],
                      shared ? shared->gutter : *in.gutter, shared ? shared->shaper : *in.shaper);
  row.side = side;
  row.text = std::move(f.text);
  row.changed_spans = std::move(f.inline_ranges);
  row.other_line_ending = f.other_line_ending;
  row.hit_state = f.hit_state;
  row.hits = std::move(f.hits);
  row.current_hit = f.current_hit;
  row.lexical_from = context.highlight_end[side];
  row.highlights = context.highlights[side].get();
  if (const auto& carried = context.carried[side]; !row.highlights && carried && !carried->lexical)
    if (const RowSlot::Line* l = f.slot.line())
      if (const std::optional<uint32_t> was = carried->line_before(l->line)) {
        row.highlights = carried->highlights.get();
        row.highlight_content = shared && shared->carried_contents[side] ? &*shared->carried_contents[side]
                                                                         : &carried->content;
        row.highlight_line = *was;
      }
  if (context.line_formats[side]) row.line_format = uint8_t(context.line_formats[side]->value());
  row.background = f.background;
  row.scroll_x = in.scroll_x;
  row.gutter_width = in.gutter_width;
  row.row_height = in.row_height;
  row.block_outline = f.focus_outline;
  row.block_outline_last = f.focus_outline_last;
  row.edit_outline = f.edit_outline;
  row.edit_outline_last = f.edit_outline_last;
  row.show_whitespace = in.show_whitespace;
  row.dim_whole_line = f.dim;
  row.dim_scope = in.dim_scope;
  row.content_selected = f.selected;
  row.active = in.active;
  row.highlight_mode = f.highlight_mode;
  if (f.caret) row.caret = PaneCaret::of(*in.editor, in.caret_visible, in.body_bounds);
  if (f.chevron) row.gutter_extra = chevron_element(in, *f.chevron, side, row_number, theme);
  if (f.fold) row.trailing = fold_element(in, *f.fold, side, theme);
  return row;
}

AnyElement half_box(ContentRowInput row, uint8_t side, PressHandler fold_press, float scale, toolkit::Window& window,
                    std::shared_ptr<const toolkit::Point> scroll_by) {
  // The element dump names the focused line, as the focus ring names a
  // focused header.
  const bool focused = row.block_outline != 2;
  // Made where it stays, not moved once more from a named box.
  auto half = std::make_unique<Div>();
  // The zero minimum width lets a half shrink below the width of its text, so a long line does not
  // push the other half aside.
  half->id(toolkit::ElementId("aligned-half", side))
      .relative()
      .flex_row()
      .flex_1()
      .min_w(px(0))
      .h_full()
      .overflow_hidden()
      .child(content_pane::content_pane_row_scrolled(std::move(row), window, scale, std::move(scroll_by)));
  // The flag was read before the row was moved into the child above. Outlines 0 and 1 both count
  // as focused, so each segment of a wrapped line carries the marker.
  if (focused) half->child(toolkit::div().id("content-focus").absolute().size(px(0)));
  if (fold_press) half->on_mouse_down(toolkit::MouseButton::Left, std::move(fold_press));
  return half;
}

AnyElement pair_half(const PairHalfInputs& in, HalfRows rows, uint8_t side, const InlineDiffRow* inline_row,
                     toolkit::Window& window) {
  HalfFacts f = half_facts(in, rows, side, inline_row);
  PressHandler press;
  // `f.fold` is set only for a fold slot, so the slot's fold pointer is valid here.
  if (f.fold) press = fold_placeholder_press(in.commands, in.tab, in.pair, side, f.slot.fold()->line);
  // Passing no shared data makes half_row use the context's contents and the gutter and shaper
  // from `in`.
  return half_box(half_row(in, nullptr, f, side, rows.row->row, window), side, std::move(press), in.scale, window);
}

}  // namespace quibra::ui::aligned_view
