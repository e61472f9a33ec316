/*
 * Builds one row of one side of a file pair: a gutter with line number and severity band, and a
 * text area whose tints, selections, matches and carets are layered around the text. The work runs
 * in a fixed order of colours, highlight spans, dimming, tab expansion, shaping and layers,
 * because spans are byte offsets into the unexpanded text until the tab map shifts them. The text
 * and its layers are placed from the same shaped line, which keeps them aligned. Separate helpers
 * let a caller keep a row, compare what it shows with a new input and copy that input without its
 * child elements.
 */
#include "ui/compare_tabs/content_pane.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/invariant.h"
#include "toolkit/shifted.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/content_pane_layers.h"
#include "ui/compare_view/kept_pair_rows.h"
#include "view/eol.h"
#include "view/highlight.h"
#include "view/text_cursor/position.h"

namespace quibra::ui {

// Reduces a side's selections to what the painting needs. `heads` has one entry per selection, but
// `ranges` leaves out the empty ones, so an index into one list does not fit the other.
PaneCaret PaneCaret::of(const EditorState& side, bool visible, BodyBounds body_bounds) {
  const auto& sel = side.selections;
  // This also rules out a side without selections: with a size of 0 no index passes, and the
  // lookup of the primary head below would have nothing to read.
  QUIBRA_INVARIANT(sel.primary < sel.items.size(), "the primary selection is one of the side's selections");
  PaneCaret caret;
  caret.heads.reserve(sel.items.size());
  for (const auto& s : sel.items) {
    caret.heads.push_back(s.head);
    if (!s.empty()) caret.ranges.push_back(s.range());
  }
  caret.primary = sel.items[sel.primary].head;
  caret.composition = side.marked_text;
  caret.body_bounds = std::move(body_bounds);
  caret.visible = visible;
  return caret;
}

namespace content_pane {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Rgba;
using toolkit::TextRun;
using toolkit::Window;
using view::pair_view::RowSlot;

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// In UTF-8 every byte after a character's first has the form 10xxxxxx. For "é", the bytes C3 A9,
// offset 0 is a boundary and offset 1 is inside. The end of the text counts as a boundary.
bool inside_character(std::string_view text, uint64_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The log record's band colour, none below a warning.
std::optional<Rgba> band_color(const ContentRowInput& in, const RowSlot::Line& line, const RowColors& c) {
  if (in.highlight_mode == aligned_view::HighlightMode::Monochrome) return std::nullopt;
  // `kCount` or anything above stands for a line without a known format. The cast below needs a
  // real enumerator, so this check has to come first.
  if (in.line_format >= core::line_format::LineFormat::kCount) return std::nullopt;
  const core::line_format::LineFormat format(static_cast<core::line_format::LineFormat::Value>(in.line_format));
  const auto severity = view::highlight::line_section_severity(format, in.snapshot, line.line);
  if (!severity || *severity < core::line_format::Severity::Warning) return std::nullopt;
  // The syntax theme's own colour wins; the general theme colour fills in when there is no syntax
  // theme or it leaves this one unset.
  if (*severity == core::line_format::Severity::Warning) return c.syntax_warning.value_or(c.yellow);
  return c.syntax_error.value_or(c.red);
}

// The line's spans as styled runs, kept and in order.
std::vector<aligned_view::InkRun> text_spans(const ContentRowInput& in, const RowSlot::Line& line,
                                             const toolkit::GlobalTheme& theme) {
  if (in.highlight_mode == aligned_view::HighlightMode::Monochrome) return {};
  std::optional<core::line_format::LineFormat> format;
  // A format given for the line wins. Without one, lines from `lexical_from` onwards are coloured
  // by the lexical format, and only the lines before it use the computed highlights.
  if (in.line_format < core::line_format::LineFormat::kCount)
    format = core::line_format::LineFormat(static_cast<core::line_format::LineFormat::Value>(in.line_format));
  else if (in.lexical_from && line.line >= *in.lexical_from)
    format = core::line_format::LineFormat::Lexical;
  const view::highlight::Slot slot{line.start, line.end};
  std::vector<view::highlight::SlotHighlight> spans;
  if (format)
    spans = view::highlight::line_slot_highlights(*format, in.snapshot, line.line, slot);
  else if (in.highlights && in.highlight_content)
    spans = view::highlight::slot_highlights(in.highlights->spans, *in.highlight_content, in.highlight_line, slot);
  else if (in.highlights)
    spans = view::highlight::slot_highlights(in.highlights->spans, in.snapshot, line.line, slot);
  std::vector<aligned_view::InkRun> runs;
  runs.reserve(spans.size());
  for (const auto& s : spans) {
    auto style = aligned_view::highlight_style(s.kind, in.highlight_mode, theme);
    if (!style) continue;
    auto kept = kept_range(in.text, {s.start, s.end});
    // A span that would cut a character in two is dropped, so no run can start or end in the
    // middle of one.
    if (!kept) continue;
    runs.push_back({kept->start, kept->end, std::move(*style)});
  }
  // Being stable, the sort keeps spans with equal starts in the order they came in, and the pass
  // below lets the first of them win.
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  // Text runs must not overlap: a later span yields to the one before.
  uint64_t reached = 0;
  // Runs [0,5), [3,8) and [4,5) become [0,5) and [5,8): the second starts where the first ended,
  // and the third has nothing left and goes. This works only on runs sorted by start.
  std::erase_if(runs, [&](aligned_view::InkRun& r) {
    r.start = std::max(r.start, reached);
    if (r.start >= r.end) return true;
    reached = r.end;
    return false;
  });
  return runs;
}

// The runs the text element draws, covering the expanded text exactly; gaps
// take the base ink.
std::vector<TextRun> text_runs(const std::vector<aligned_view::InkRun>& runs, size_t len,
                               const std::string& family, Rgba base) {
  // For a text of 10 bytes with one coloured run [2,5), the result is a base run of 2, the
  // coloured run of 3 and a base run of 5. The lengths have to add up to the text's, as runs carry
  // no offsets of their own.
  std::vector<TextRun> out;
  // At most one gap before each run and one after the last.
  out.reserve(2 * runs.size() + 1);
  const toolkit::Font plain = toolkit::verbatim_font(family);
  // Every run's font is `plain` with its weight or slant changed: those two
  // tell the faces apart, without comparing the family of every run.
  auto same_face = [](const toolkit::Font& a, const toolkit::Font& b) {
    return a.weight == b.weight && a.style == b.style;
  };
  auto gap = [&](uint64_t from, uint64_t to) {
    if (to <= from) return;
    if (!out.empty() && same_face(out.back().font, plain) && out.back().color == base)
      out.back().len += size_t(to - from);
    else
      out.push_back(TextRun{.len = size_t(to - from), .font = plain, .color = base});
  };
  uint64_t at = 0;
  for (const auto& r : runs) {
    // Ends beyond the text are cut to it, so a run that reaches too far cannot make the total
    // longer than the text.
    const uint64_t a = std::min<uint64_t>(r.start, len), z = std::min<uint64_t>(r.end, len);
    if (z <= a || a < at) continue;
    gap(at, a);
    TextRun run{.len = size_t(z - a), .font = plain, .color = r.style.color.value_or(base)};
    if (r.style.weight) run.font.weight = *r.style.weight;
    if (r.style.slant) run.font.style = *r.style.slant;
    // The fade scales the alpha the colour already has: a fade-out of 0.6 on an alpha of 0.5
    // leaves 0.2.
    if (r.style.fade_out) run.color = run.color.with_alpha(run.color.a * (1 - clamp01(*r.style.fade_out)));
    // Neighbours in one ink are one run: fewer runs to shape and key.
    if (!out.empty() && same_face(out.back().font, run.font) && out.back().color == run.color)
      out.back().len += run.len;
    else
      out.push_back(std::move(run));
    at = z;
  }
  gap(at, len);
  // An empty text still gets one run of length 0, so callers can count on a list that is not
  // empty.
  if (out.empty()) out.push_back(TextRun{.len = 0, .font = plain, .color = base});
  return out;
}

// Tells whether shaping needs the runs at all. Colour does not change any widths, while another
// weight or slant does.
bool restyles_font(const std::vector<TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const TextRun& r) {
    return r.font.weight != 400 || r.font.style != toolkit::FontStyle::Normal;
  });
}

Rgba outline_color(Rgba c, bool active) { return active ? c : at_opacity(c, 0.4f); }

// The sides are drawn on every row, the top only for kind 1 and the bottom only on the last row,
// so the rows of a block join into a single frame without lines between them.
AnyElement outline(toolkit::ElementId id, uint8_t kind, bool last, Rgba color) {
  return toolkit::into_any(toolkit::div()
                               .id(id)
                               .absolute()
                               .inset(px(0))
                               .border_l(1)
                               .border_r(1)
                               .when(kind == 1, [](Div& d) { d.border_t(1); })
                               .when(last, [](Div& d) { d.border_b(1); })
                               .border_color(color));
}

}  // namespace

// Sets the alpha, whatever it was before, whereas the next function scales it. For a colour with
// alpha 0.5, 0.4 gives 0.4 here and 0.2 there.
Rgba at_alpha(Rgba c, float a) { return c.with_alpha(clamp01(a)); }
Rgba at_opacity(Rgba c, float f) { return c.with_alpha(c.a * clamp01(f)); }

// The lightness of the HSL model, halfway between the strongest and the weakest channel, so it can
// be compared with and written into an HSL colour.
float lightness(Rgba c) {
  return (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
}

// Side 0 gets a red hue and any other side a green one. The lightness stays just off the
// background so that text remains readable on it.
Rgba change_tint(uint32_t side, float l) {
  const bool dark = l < 0.5f;
  toolkit::Hsla hsla;
  hsla.h = side == 0 ? 0.98f : 0.37f;
  hsla.s = dark ? 0.52f : 0.92f;
  // A dark background is raised to at least 0.09 and then lightened by 0.02, so 0.03 gives 0.11. A
  // light one is lowered to at most 0.91 and then darkened by 0.02, so 1.0 gives 0.89. The limits
  // leave some room for the hue to show near black and white.
  hsla.l = dark ? std::min(std::max(l, 0.09f) + 0.02f, 1.0f) : std::max(std::min(l, 0.91f) - 0.02f, 0.0f);
  hsla.a = 1;
  return toolkit::to_rgba(hsla);
}

// Cuts the end to the text but refuses the range if it is then empty or if either end falls inside
// a character. Such a range is dropped and not widened, so callers must be ready to lose it.
std::optional<ByteRange> kept_range(std::string_view text, ByteRange r) {
  r.end = std::min<uint64_t>(r.end, text.size());
  if (r.start >= r.end) return std::nullopt;
  if (inside_character(text, r.start) || inside_character(text, r.end)) return std::nullopt;
  return r;
}

RowColors RowColors::of(const toolkit::GlobalTheme& theme, uint32_t side) {
  const toolkit::ThemeColors& t = theme.active.colors;
  RowColors c;
  c.background = t.background;
  c.foreground = t.foreground;
  c.muted = t.muted_foreground;
  c.primary = t.primary_background;
  c.ring = t.ring;
  c.selection = t.selection_background;
  c.warning = t.warning;
  c.red = t.danger_background;
  c.yellow = t.warning;
  // Without a syntax theme both stay unset, and the band falls back to the general warning and
  // danger colours.
  if (theme.syntax) {
    c.syntax_error = theme.syntax->error;
    c.syntax_warning = theme.syntax->warning;
  }
  // The tints sit on the view's background, which follows the active mode;
  // the syntax theme can still be the other mode's.
  const toolkit::ThemeConfig& config = theme.active_config();
  const Rgba editor =
      config.highlight && config.highlight->editor_background ? *config.highlight->editor_background : t.background;
  c.editor_lightness = lightness(editor);
  c.change_tint = content_pane::change_tint(side, c.editor_lightness);
  c.marker = at_opacity(t.muted_foreground, 0.5f);
  return c;
}

// Records for each tab the offset just after it and the number of extra bytes all tabs so far have
// added. With "a\tbc" and a tab size of 4 the tab starts at column 1 and fills 3 columns, so the
// single entry is (2, 2).
TabMap::TabMap(std::string_view text, uint32_t tab_size) {
  // A size of 0 would make the remainder below a division by zero.
  tab_size = std::max<uint32_t>(tab_size, 1);
  uint64_t column = 0, extra = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t') {
      const uint64_t width = tab_size - column % tab_size;
      column += width;
      extra += width - 1;
      after_tab_.push_back({i + 1, extra});
    } else if ((b & 0xC0) != 0x80) {
      // Columns count characters, not bytes: continuation bytes are passed over, so a tab after
      // "é" is as wide as one after "e". The extra is in bytes, which works because a tab turns
      // into one-byte spaces.
      ++column;
    }
  }
}

uint64_t TabMap::expanded(uint64_t offset) const {
  // Finds the last tab that ends at or before the offset. With the entry (2, 2), offset 1, the tab
  // itself, stays 1, while offset 2, the character after it, becomes 4.
  auto it = std::upper_bound(after_tab_.begin(), after_tab_.end(), offset,
                             [](uint64_t o, const std::pair<uint64_t, uint64_t>& t) { return o < t.first; });
  return it == after_tab_.begin() ? offset : offset + std::prev(it)->second;
}

// Gathers what the row takes from the snapshot, so that a kept row can be checked against these
// small results and need not hold on to the text. For a slot that is neither a line nor the end,
// the facts keep their defaults.
ReadFacts read_facts(const ContentRowInput& in, const toolkit::GlobalTheme& theme, const RowColors& colors) {
  ReadFacts f;
  if (const RowSlot::Line* line = in.slot.line()) {
    f.band = band_color(in, *line, colors);
    f.runs = text_spans(in, *line, theme);
    f.line_len = view::text_cursor::position::line_len(in.snapshot, line->line);
    f.ending = uint8_t(view::eol::line_ending(in.snapshot, line->line));
    // Widened before adding 1, so the highest possible line number cannot wrap to 0.
    f.last_line = uint64_t(line->line) + 1 >= in.snapshot.line_count();
  } else if (in.slot.is_end()) {
    f.empty_file = in.snapshot.len_bytes() == 0;
  }
  return f;
}

// A field added to the row's input is compared and copied here too (the
// size check says so), or said to be unread by the row.
static_assert(sizeof(ContentRowInput) == 400, "compare and copy the new field of ContentRowInput");
// A row with a caret, a match query or child elements on either side of the comparison never
// counts as the same, so it is built anew each time. The remaining fields are compared one by one,
// and a single difference is enough.
bool same_shown(const ContentRowInput& a, const ContentRowInput& b, bool scroll_followed) {
  // Read only with the snapshot, which the facts stand for: highlights,
  // highlight_content, highlight_line, lexical_from (a key moves where the
  // highlights end on every line below it).
  return a.slot == b.slot && a.hit_state == b.hit_state && a.current_hit == b.current_hit && a.hits == b.hits &&
         a.text == b.text && a.changed_spans == b.changed_spans && !a.caret && !b.caret && a.side == b.side &&
         !a.match_query && !b.match_query && !a.trailing && !b.trailing && !a.gutter_extra && !b.gutter_extra &&
         a.background == b.background &&
         // A row that follows the scroll where it is painted is cut by it
         // only where it marks whitespace.
         (a.scroll_x == b.scroll_x || (scroll_followed && !a.show_whitespace)) && a.gutter_width == b.gutter_width &&
         a.row_height == b.row_height && a.block_outline == b.block_outline &&
         a.block_outline_last == b.block_outline_last && a.edit_outline == b.edit_outline &&
         a.edit_outline_last == b.edit_outline_last && a.show_whitespace == b.show_whitespace &&
         a.dim_whole_line == b.dim_whole_line && a.content_selected == b.content_selected && a.active == b.active &&
         a.eof_elsewhere == b.eof_elsewhere && a.highlight_mode == b.highlight_mode && a.dim_scope == b.dim_scope &&
         a.other_line_ending == b.other_line_ending && a.line_format == b.line_format;
}

// A colour added to `RowColors` has to be compared here as well, or a row kept across a change of
// theme would go on showing the old one.
bool same_colors(const RowColors& a, const RowColors& b) {
  return a.background == b.background && a.foreground == b.foreground && a.muted == b.muted &&
         a.primary == b.primary && a.ring == b.ring && a.selection == b.selection && a.warning == b.warning &&
         a.red == b.red && a.yellow == b.yellow && a.syntax_error == b.syntax_error &&
         a.syntax_warning == b.syntax_warning && a.editor_lightness == b.editor_lightness &&
         a.change_tint == b.change_tint && a.marker == b.marker;
}

void copy_shown(const ContentRowInput& from, ContentRowInput& to) {
  // A child element has a single owner and cannot be copied. Going on regardless would give a copy
  // that lacks part of its row.
  QUIBRA_INVARIANT(!from.trailing && !from.gutter_extra, "a copied row holds no elements");
  to.slot = from.slot;
  to.hit_state = from.hit_state;
  to.current_hit = from.current_hit;
  to.hits = from.hits;
  to.text = from.text;
  to.changed_spans = from.changed_spans;
  // The caret and the query are copied although a row that has them never compares as equal, and
  // so are the highlight fields. The copy can then be used to build the row later, not just to
  // compare it.
  to.caret = from.caret;
  to.lexical_from = from.lexical_from;
  to.side = from.side;
  to.highlights = from.highlights;
  to.highlight_content = from.highlight_content;
  to.highlight_line = from.highlight_line;
  to.match_query = from.match_query;
  to.background = from.background;
  to.scroll_x = from.scroll_x;
  to.gutter_width = from.gutter_width;
  to.row_height = from.row_height;
  to.block_outline = from.block_outline;
  to.block_outline_last = from.block_outline_last;
  to.edit_outline = from.edit_outline;
  to.edit_outline_last = from.edit_outline_last;
  to.show_whitespace = from.show_whitespace;
  to.dim_whole_line = from.dim_whole_line;
  to.content_selected = from.content_selected;
  to.active = from.active;
  to.eof_elsewhere = from.eof_elsewhere;
  to.highlight_mode = from.highlight_mode;
  to.dim_scope = from.dim_scope;
  to.other_line_ending = from.other_line_ending;
  to.line_format = from.line_format;
}

// Passing no shared point fixes the row to the scroll position in its input.
AnyElement content_pane_row(ContentRowInput in, Window& cx, float scale) {
  return content_pane_row_scrolled(std::move(in), cx, scale, nullptr);
}

// Consumes `in`: its child elements are moved into the row. With a shared `scroll_by` the row
// follows whatever that point holds when it is prepainted, so scrolling sideways does not need a
// new row.
AnyElement content_pane_row_scrolled(ContentRowInput in, Window& cx, float scale,
                                     std::shared_ptr<const toolkit::Point> scroll_by) {
  const toolkit::GlobalTheme& theme = toolkit::theme::global(cx.app());
  const RowColors colors = RowColors::of(theme, in.side);
  const RowSlot::Line* line = in.slot.line();
  const float font_size = in.measure.size();

  // 1. The number.
  std::string number;
  // A continued slot is a further piece of a line already numbered above it, so its number stays
  // empty. Lines count from 0 and are shown from 1.
  if (line && !line->continued) number = std::to_string(uint64_t(line->line) + 1);

  // 3. The band; 4. the spans.
  std::optional<Rgba> band;
  std::vector<aligned_view::InkRun> runs;
  if (line) {
    band = band_color(in, *line, colors);
    runs = text_spans(in, *line, theme);
  }

  // 5. Dimming.
  std::vector<ByteRange> changed;
  // The changed spans pass the same check as the highlights, so neither the dimming nor the layers
  // get an offset inside a character.
  for (const ByteRange& r : in.changed_spans)
    if (auto k = kept_range(in.text, r)) changed.push_back(*k);
  std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  Rgba base_ink = colors.foreground;
  // Runs carry their own colours and have to be faded themselves. With no runs the whole text is
  // drawn in the base ink, and dimming that is enough.
  if (in.dim_whole_line) {
    if (!runs.empty()) {
      const ByteRange whole{0, in.text.size()};
      runs = aligned_view::fade_ink_runs(runs, std::span(&whole, 1));
    } else {
      base_ink = at_opacity(colors.foreground, 0.4f);
    }
  } else if (!changed.empty() && in.dim_scope == app::settings::DimScope::LinesAndBytes) {
    // Here the changed bytes keep their full ink and the rest fades: in a text of 10 bytes with a
    // change at [3,5), that is [0,3) and [5,10).
    runs = aligned_view::fade_ink_runs(runs, aligned_view::complementary_ranges(changed, in.text.size()));
  }

  // 6. Tabs: the spans move with the spaces the tabs become.
  const uint32_t tab_size = std::max<uint32_t>(in.measure.tab_size(), 1);
  const TabMap tabs(in.text, tab_size);
  const core::CowBytes expanded_bytes = expand_tabs(in.text, tab_size);
  std::string expanded(expanded_bytes.view());
  if (!tabs.empty())
    for (auto& r : runs) {
      // Done after the dimming, which still works with offsets into the original text. From here
      // on the runs refer to the expanded one.
      r.start = tabs.expanded(r.start);
      r.end = tabs.expanded(r.end);
    }

  // 7. The text, measured with the very runs it is drawn with.
  std::vector<TextRun> drawn = text_runs(runs, expanded.size(), in.measure.family(), base_ink);
  // Bold or slanted runs change the widths, so such a line is shaped with its runs. Otherwise the
  // measure's plain layout of the same text has the same positions.
  std::shared_ptr<const toolkit::ShapedLine> shaped =
      restyles_font(drawn) ? cx.text_system().shape_line_cached(expanded, font_size, drawn)
                           : in.measure.layout(expanded);
  // Laid out unscrolled: the scroll moves the text and its layers when they
  // are prepainted.
  const float margin = 2;
  // A positive scroll moves the content to the left, hence the negative x: a scroll of 30 shifts
  // it by -30.
  if (!scroll_by) scroll_by = std::make_shared<const toolkit::Point>(toolkit::Point{-in.scroll_x, 0});
  auto scrolled = [&](AnyElement e) { return toolkit::shifted(std::move(e), scroll_by); };
  auto all_scrolled = [&](std::vector<AnyElement> es) {
    for (AnyElement& e : es) e = scrolled(std::move(e));
    return es;
  };
  // The shaped line keeps its own copy: the element takes this one.
  AnyElement text_el =
      toolkit::into_any(toolkit::text(std::move(expanded)).id("content-text").runs(std::move(drawn)));
  {
    // The left margin here is the same value the ruler gets. Changing only one of them would shift
    // the layers against the text.
    auto wrap = std::make_unique<Div>();
    wrap->id("content-text-wrap").flex_row().flex_none().ml(px(margin)).child(std::move(text_el));
    if (in.trailing) wrap->child(std::move(in.trailing));
    text_el = std::move(wrap);
  }

  // 2. Positions, and the layers from them.
  const Ruler ruler{shaped.get(), &tabs, margin};
  RowLayers layers = build_layers(in, colors, ruler, changed, cx);

  // The gutter. The boxes below are made where they stay: a named box moved
  // into its parent is moved, and the moved-from one destroyed, once more,
  // on every shown row.
  auto gutter_box = std::make_unique<Div>();
  Div& gutter = *gutter_box;
  gutter.id("content-gutter")
      .relative()
      .flex_row()
      .w(px(in.gutter_width))
      .h_full()
      .shrink_0()
      .overflow_hidden()
      .when(in.content_selected, [&](Div& d) { d.bg(at_alpha(colors.selection, 0.4f)); });
  if (band) {
    // The band is centred in the pad at the gutter's right edge and never wider than it: with a
    // scale of 1 and a pad of 9 it is 3 wide and sits 3 from the edge.
    const float w = in.gutter.show_numbers ? in.gutter.fold_pad : in.gutter.edge_pad;
    const float width = std::min(3 * scale, w);
    gutter.child(toolkit::div()
                     .id("content-band")
                     .absolute()
                     .top(px(0))
                     .bottom(px(0))
                     .right(px((w - width) / 2))
                     .w(px(width))
                     .bg(*band));
  }
  if (in.gutter_extra) gutter.child(std::move(in.gutter_extra));
  if (in.gutter.show_numbers) {
    auto number_box = std::make_unique<Div>();
    number_box->id("content-number")
        .grow()
        .pl(px(in.gutter.edge_pad))
        .pr(px(in.gutter.fold_pad))
        .font_family(in.gutter.font.family)
        .font_features(toolkit::verbatim_features())
        .font_weight(in.gutter.font.weight)
        .text_size(px(in.gutter.font_size))
        .line_height(px(in.row_height))
        .text_align(toolkit::TextAlign::Right)
        .whitespace_nowrap()
        .text_color(colors.muted);
    // The number's baseline meets the text's: lowered by the box's own top
    // padding, with a box of its own only to be raised.
    if (in.gutter.baseline_shift >= 0)
      number_box->pt(px(in.gutter.baseline_shift)).child(std::move(number));
    else
      number_box->child(toolkit::div().mt(px(in.gutter.baseline_shift)).child(std::move(number)));
    gutter.child(std::move(number_box));
  }

  // The text area, its layers in their fixed order.
  auto area_box = std::make_unique<Div>();
  Div& area = *area_box;
  // The minimum width of 0 lets the area shrink below the width of its text. Without it a long
  // line would push the row wider than its half instead of being cut off at the edge.
  area.id("content-text-area")
      .relative()
      .flex_row()
      .flex_1()
      .min_w(px(0))
      .h_full()
      .overflow_hidden()
      .whitespace_nowrap()
      .font_family(in.measure.family())
      .font_features(toolkit::verbatim_features())
      .text_size(px(font_size))
      .line_height(px(in.row_height))
      .text_color(base_ink);
  // Siblings are painted in the order they are added. Tints, hit bands and selections come before
  // the text so that they lie behind it; outlines, whitespace marks, badges and carets come after
  // it so that they stay visible.
  area.children(all_scrolled(std::move(layers.tints)));
  area.children(all_scrolled(std::move(layers.hit_bands)));
  // This one is not scrolled: it marks the whole line, so it has to fill the visible area at any
  // scroll position. The gutter has the same colour at the same alpha, which makes the two read as
  // one band.
  if (in.content_selected)
    area.child(toolkit::div().id("content-selected-line").absolute().inset(px(0)).bg(at_alpha(colors.selection, 0.4f)));
  area.children(all_scrolled(std::move(layers.selections)));
  area.child(scrolled(std::move(text_el)));
  area.children(all_scrolled(std::move(layers.hit_outlines)));
  area.children(all_scrolled(std::move(layers.matches)));
  area.children(all_scrolled(std::move(layers.whitespace)));
  if (layers.badges) area.child(scrolled(std::move(layers.badges)));
  area.children(all_scrolled(std::move(layers.carets)));
  if (layers.anchor) area.child(scrolled(std::move(layers.anchor)));

  // It fills its half from a basis of nothing: a basis from the content
  // would cost a pass over the row to give the same size.
  auto row = std::make_unique<Div>();
  row->id("content-row")
      .relative()
      .flex_row()
      .flex_1()
      .h_full()
      .overflow_hidden()
      .when(in.background.has_value(), [&](Div& d) { d.bg(*in.background); })
      .child(std::move(gutter_box))
      .child(std::move(area_box));
  // The value 2 means no outline. Both outlines are added after the gutter and the text area, so
  // they frame the entire row and are not covered by it.
  if (in.block_outline != 2)
    row->child(outline("content-block-outline", in.block_outline, in.block_outline_last,
                       outline_color(colors.ring, in.active)));
  if (in.edit_outline != 2)
    row->child(outline("content-edit-outline", in.edit_outline, in.edit_outline_last,
                       outline_color(colors.primary, in.active)));
  return row;
}

}  // namespace content_pane
}  // namespace quibra::ui
