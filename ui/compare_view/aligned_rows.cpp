// The compare view's rows stage: the entries the preparation found in the
// viewport become positioned rows (run rows, header rows, the visible slice
// of each opened region), the sticky overlay covers the top, and pairs whose
// difference ran out of time are noted once per revision pair.
#include "ui/shell/typography.h"
#include "ui/compare_view/aligned_rows.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "fmt/format.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "view/text_cursor/position.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignKind;
using core::model::FileAlignId;
using core::model::RegionAlignId;
using core::model::SideId;
using namespace aligned_view;
using toolkit::AnyElement;
using toolkit::px;

namespace aligned_view {

// Both ends are measured from the entry's top and widened to whole rows, so a row that is only
// partly visible is still built. With a window of 10.5 to 13, an entry at 10 of height 10 and
// offset 3, the start is 3 + trunc(0.5) = 3 and the end is 3 + ceil(3) = 6.
std::optional<RegionSlice> region_slice(double window_top, double window_bottom, double entry_top,
                                        double entry_height, double offset) {
  const double lo = std::max(window_top, entry_top);
  const double hi = std::min(window_bottom, entry_top + entry_height);
  if (!(lo < hi)) return std::nullopt;
  const double start = offset + std::trunc(lo - entry_top);
  // The second bound stops the rounding up from running past the region's whole rows. An entry at
  // 2.5 of height 1.5 with offset 4, fully in view, would end at 4 + 2 = 6, but trunc(5.5) holds
  // it to 5.
  const double end = std::min(offset + std::ceil(hi - entry_top), std::trunc(offset + entry_height));
  // The window can meet just the fractional tail of an entry and so no whole row. In the same
  // entry a window starting at 3.6 gives start 4 + trunc(1.1) = 5 and end 5, hence nothing.
  if (!(start < end)) return std::nullopt;
  return RegionSlice{saturate<uint32_t>(start), saturate<uint32_t>(end)};
}

namespace {

// Walks the text one character at a time: the lead byte gives the length and the first bits, and
// each following byte adds six more. 0xC3 0xA9 has length 2 and gives (3 << 6) | 0x29 = 0xE9.
// Empty text counts as valid.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // A length of 0 means a byte that cannot start a character. The second test catches a
    // character cut off by the end of the text, and must come before the loop below reads the
    // following bytes.
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

// Knows only the ASCII white space characters, so a no-break space counts as visible text. Empty
// text is blank too.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; });
}

}  // namespace

// The columns may come in either order, as a leftward drag gives them, and are clamped to the
// line: in "int value = 3;" columns 12 and 99 give "3;". The limit counts bytes, not characters,
// so 256 bytes pass and 257 do not.
std::optional<std::string> occurrence_text(std::string_view line, uint32_t start_column, uint32_t end_column) {
  const size_t a = std::min<size_t>(std::min(start_column, end_column), line.size());
  const size_t b = std::min<size_t>(std::max(start_column, end_column), line.size());
  if (a >= b || b - a > kOccurrenceLimit) return std::nullopt;
  const std::string_view text = line.substr(a, b - a);
  // A column can fall inside a multi-byte character, and the piece cut there is no valid text to
  // search for.
  if (!valid_utf8(text) || blank(text)) return std::nullopt;
  return std::string(text);
}

// The map keeps just the last reported revisions of a pair. Pairs that leave the view stay in it,
// so scrolling back to one adds no second note, while any change to either side's revision does,
// even a return to an earlier one.
std::vector<FileAlignId> newly_approximate(std::map<FileAlignId, std::array<uint64_t, 2>>& reported,
                                           const std::vector<ApproximatePair>& visible) {
  std::vector<FileAlignId> out;
  for (const ApproximatePair& p : visible) {
    auto [it, fresh] = reported.try_emplace(p.pair, p.revisions);
    // Also drops the second visible region of a pair within one call, because the first has
    // already stored these revisions in the map.
    if (!fresh && it->second == p.revisions) continue;
    it->second = p.revisions;
    out.push_back(p.pair);
  }
  return out;
}

// Takes the first side that has a file, starting at side 0. A file without a parent folder gives
// its bare name, and a pair with no file on either side gives an empty string.
std::string approximate_path(const Session& session, FileAlignId pair) {
  const core::model::FileAlign& align = session.file_align(pair);
  for (uint32_t side = 0; side < 2; ++side) {
    if (!align.sides[side]) continue;
    const SideId s{side};
    const core::model::FileStat& file = session.side(s).file(*align.sides[side]);
    // Shown to the user: the names as shown, not their bytes.
    std::filesystem::path path = file.parent ? session.folder_display_path(s, *file.parent) : std::string();
    return (path / file.name).generic_string();
  }
  return {};
}

// The scroll values are compared exactly, without a tolerance, so a rounded copy of the same
// position would not match. No key means no hover.
bool hover_honoured(const std::optional<HoverKey>& key, app::TabId tab, double scroll_rows, float scroll_x) {
  return key && key->tab == tab && key->rows == scroll_rows && key->x == scroll_x;
}

// The height is rounded to whole entry lines first: 61 px over 20 px lines is 3.05, so 3 lines.
// The subtraction is guarded because the counts are unsigned; 1 line less 2 details lines would
// otherwise wrap to a huge number instead of giving 1.
uint32_t header_name_lines(float row_height, float entry_row_height, uint32_t detail_lines) {
  const double lines = std::max(std::round(double(row_height) / double(entry_row_height)), 1.0);
  const uint32_t whole = saturate<uint32_t>(lines);
  return std::max<uint32_t>(whole > detail_lines ? whole - detail_lines : 0, 1);
}

// The region's place in its pair's list decides which row counts are added up to form the offset,
// and that offset turns the visible part of the entry into rows of the whole pair. `context` must
// belong to the same pair as `region`, since its mode and counts are used without a check of that.
std::optional<RegionPlan> plan_region(const view::stage::AlignedStage& stage, const Session& session,
                                      const PairRenderContext& context, RegionAlignId region, double entry_top,
                                      double entry_height, double window_top, double window_bottom) {
  QUIBRA_INVARIANT(region.index() < session.region_aligns.size(), "region in the snapshot");
  const FileAlignId pair = session.region_aligns[region.index()].file;
  const std::vector<RegionAlignId>& regions = session.file_align(pair).regions;
  const auto at = std::find(regions.begin(), regions.end(), region);
  QUIBRA_INVARIANT(at != regions.end(), "region in its pair's list");
  if (!context.rich) return std::nullopt;
  RegionPlan plan;
  plan.pair = pair;
  // An index into the pair's own list, not the session-wide region index: region 7 in a list of 5,
  // 7, 9 has place 1.
  plan.region = static_cast<size_t>(at - regions.begin());
  plan.entry_top = entry_top;
  double offset = 0;
  switch (context.rich->mode) {
    case core::rich::Mode::Text: {
      const view::pair_view::PairView* v = stage.pair_view(pair);
      // A view not yet in step with the snapshot waits for its sync.
      if (!v || v->region_changes.size() != regions.size()) return std::nullopt;
      // Sums the heights of the regions before this one. After regions of 3 and 4 rows the offset
      // is 7, so an entry whose first 3.2 rows are in view builds rows 7 to 11, the end not
      // included. The size check above keeps `i` within `region_changes`.
      for (size_t i = 0; i < plan.region; ++i) offset += v->region_changes[i].rows;
      plan.kind = RegionPlan::Kind::Text;
      break;
    }
    case core::rich::Mode::Hex: {
      const view::hex_view::HexView* v = stage.hex_view(pair);
      // Unlike text, a hex pair does not wait for its view. The view's counts are used only if it
      // was made for as many ops and the same two revisions; otherwise the counts stored with the
      // difference stand in.
      const bool matches = v && v->op_count == context.rich->ops.size() &&
                           v->revisions == std::array{context.contents[0].revision, context.contents[1].revision};
      std::vector<double> counts;
      if (matches) {
        for (const auto& r : v->region_rows) counts.push_back(double(r.rows));
        plan.bytes_per_row = v->bytes_per_row;
      } else {
        for (const auto& r : context.rich->region_rows) counts.push_back(double(r.rows));
        // The row counts and the bytes per row have to come from the same source, as the number of
        // rows depends on how many bytes each holds. The stored counts go with 16.
        plan.bytes_per_row = 16;
      }
      // Must precede the sum, which indexes `counts` by the region's place in the pair.
      if (counts.size() != regions.size()) return std::nullopt;
      for (size_t i = 0; i < plan.region; ++i) offset += counts[i];
      plan.kind = RegionPlan::Kind::Hex;
      break;
    }
    // Returns before any slicing, so the offset stays 0 and the slice stays empty, and the window
    // is not tested. An empty slice in an image plan therefore does not mean that there is nothing
    // to draw.
    case core::rich::Mode::Image: {
      if (regions.size() != 1 || !stage.image_view(pair)) return std::nullopt;
      plan.kind = RegionPlan::Kind::Image;
      return plan;
    }
  }
  auto slice = region_slice(window_top, window_bottom, entry_top, entry_height, offset);
  if (!slice) return std::nullopt;
  plan.offset = offset;
  plan.slice = *slice;
  return plan;
}

// With 3 headers of 22 px and 2 scopes of 17 px the lines sit at 66 and 83. The headers count at
// their full height here; the push that shifts a header in the overlay does not move the scope
// lines.
StickyPlaces sticky_places(size_t headers, size_t scopes, float header_height, float row_height) {
  StickyPlaces p;
  for (size_t i = 0; i < scopes; ++i) p.scope_lines.push_back(float(headers) * header_height + float(i) * row_height);
  return p;
}

}  // namespace aligned_view

namespace {

// The rows' keyboard flag: the view holds the keys, or an open find bar
// whose input does not.
bool rows_keyboard(const KeyboardOwnerRecord& owner) {
  return owner.owner == KeyboardOwner::View ||
         ((owner.owner == KeyboardOwner::FindBar || owner.owner == KeyboardOwner::RepositoryFind) && !owner.flag);
}

}  // namespace

// Uses the primary selection alone and looks for the frame context that shows the focused file on
// the focused side. The first such context decides the result, whether it yields a query or not;
// if no context shows the file, nothing is marked.
std::optional<core::search_query::CompiledQuery> UiRoot::selection_occurrences(TabId tab,
                                                                               const AlignedFrame& frame) const {
  if (!editor.text_focus || editor.text_focus->tab != tab || editor.selections.items.empty()) return std::nullopt;
  const auto& primary = editor.selections.primary_selection();
  if (primary.anchor.row != primary.head.row) return std::nullopt;
  // Keeps the value within the two-element arrays it indexes below.
  const uint8_t side = editor.text_focus->side > 1 ? 1 : editor.text_focus->side;
  for (const auto& [pair, c] : frame.contexts) {
    if (!c.files[side] || *c.files[side] != editor.text_focus->file) continue;
    // The carets may be older than this content, and the end of a text
    // that ends in a line break sits on a row that is no line.
    const core::content::ContentSnapshot& content = c.contents[side];
    const view::text_cursor::Point anchor = view::text_cursor::position::clamp_point(content, primary.anchor);
    const view::text_cursor::Point head = view::text_cursor::position::clamp_point(content, primary.head);
    // The rows are compared again because clamping may have moved either end, and the row must be
    // a real line before its text is read.
    if (anchor.row != head.row || anchor.row >= content.line_count()) return std::nullopt;
    const std::string line = content.line_text(anchor.row);
    auto text = occurrence_text(line, anchor.column, head.column);
    if (!text) return std::nullopt;
    core::search_query::SearchQuery q{*text, true, false, core::search_query::QueryMode::Text};
    auto compiled = q.compile();
    if (!compiled) return std::nullopt;
    return std::move(*compiled);
  }
  return std::nullopt;
}

// Gathers once per frame what all rows share, so that they agree on scroll, sizes and colours. The
// tab must exist in `compare_tabs`, since `at` throws otherwise.
RowsContext UiRoot::aligned_rows_context(TabId tab, const AlignedFrame& frame, toolkit::Window& window) {
  CompareTabState& s = compare_tabs.at(tab);
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  RowsContext cx;
  cx.row_height = frame.row_height;
  cx.header_height = frame.header_height;
  cx.scale = effective_zoom();
  // The scale is a divisor in the roundings below, so a value that is not positive is replaced by
  // 1.
  cx.device_scale = scale_factor > 0 ? scale_factor : 1;
  cx.scroll_rows = stage.scroll_rows;
  // Snapped to whole device pixels: 2.52 rows of 20 px are 50.4 px, which at device scale 2
  // becomes 101 device pixels, or 50.5 px. Each entry subtracts this same value, so the rows shift
  // together, while `scroll_rows` keeps the exact position.
  cx.scroll_px = std::round(stage.scroll_rows * frame.row_height * cx.device_scale) / cx.device_scale;
  // Even an unscrolled view gets one device pixel here, 0.5 px at device scale 2, so this value
  // cannot be used to test whether the view is scrolled sideways.
  cx.scroll_x = std::max(std::round(stage.scroll_x * cx.device_scale) / cx.device_scale, 1.0f / cx.device_scale);
  cx.scrollable = frame.max_scroll_x > 0;
  cx.dark = roll_colors::view_is_dark(theme.active, theme.active_config());
  cx.view_background = roll_colors::view_background(theme.active, theme.active_config());
  cx.keyboard = rows_keyboard(keyboard_owner_seen);
  cx.find_active = s.find_bar_open;
  cx.names = header_name_measure(window);
  cx.detail_metrics = frame.header_metrics;
  const EntryRowChrome chrome = entry_row_chrome(*cx.names, tab);
  // Wrapped by the width the rows' heights were counted at (the side on whole
  // device pixels): by the side's own width a line could break once more than
  // its row has room for, and the row's last line would go undrawn.
  if (frame.soft_wrap && frame.header_metrics)
    cx.wrap = HeaderLayoutMetrics{cx.names->face(), cx.names, chrome, frame.header_metrics->width};
  cx.size_width = chrome.show_size_column ? chrome.size_column_width : 0;
  cx.modified_width = chrome.show_modified_column ? chrome.modified_column_width : 0;
  cx.column_gap = chrome.quarter_step;
  cx.size_shown = chrome.show_size_column;
  cx.modified_shown = chrome.show_modified_column;
  cx.trailing_width = chrome.combined_width;
  cx.open_pairs = frame.open_pairs;
  cx.collapsed = stage.collapsed;
  cx.occurrences = selection_occurrences(tab, frame);
  cx.measure = frame.measure;
  cx.gutter = frame.gutter;
  cx.highlight_edit = display_mode(app::settings::HighlightMode(frame.highlight_edit));
  cx.highlight_view = display_mode(app::settings::HighlightMode(frame.highlight_view));
  return cx;
}

// Draws a whole run as one row with two halves. The run's first entry stands for all of it: the
// element id, the selection, the focus and the clicks go by `run.first`.
AnyElement UiRoot::aligned_run_row(TabId tab, const RunRow& run, float top, float height, const RowsContext& cx,
                                   toolkit::Window& window) {
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const view::stage::AlignedStage& stage = compare_tabs.at(tab).stage.aligned;
  const std::optional<view::selection::SelectionItem>& focus = stage.row_selection.focus;
  toolkit::Div row = toolkit::div()
                         .id(toolkit::ElementId("aligned-run", header_row_number(run.first, std::nullopt)))
                         .absolute()
                         .left(px(0))
                         .right(px(0))
                         .top(px(top))
                         .h(px(height))
                         .flex_row()
                         .items_center()
                         .bg(cx.view_background)
                         .text_color(theme.active.colors.muted_foreground)
                         .font_family(entry_font_family())
                         .font_weight(400)
                         .text_size(px(0.95f * base_text_size * cx.scale));
  toolkit::WeakEntity<UiRoot> self = weak_self;
  for (uint32_t side = 0; side < 2; ++side) {
    const SideId s{side};
    const bool selected = stage.is_selected(run.first, s);
    const bool focused = focus && focus->align == run.first && focus->side == s;
    toolkit::Div cell = toolkit::div().flex_1().h_full().relative().overflow_hidden();
    if (selected) cell.bg(theme.active.colors.selection_background.with_alpha(0.4f));
    // The focus ring stays visible but faint while the rows do not have the keyboard.
    if (focused)
      cell.border(2).border_color(theme.active.colors.ring.with_alpha(cx.keyboard ? 1.0f : 0.4f));
    // Copied so that the click handler holds its own values; it runs after this call, when the
    // `run` reference may no longer be valid. The root view is held weakly for the same reason and
    // checked before use.
    const AlignId id = run.first;
    cell.child(toolkit::div()
                          .absolute()
                          .top(px(0))
                          .bottom(px(0))
                          .left(px(-cx.scroll_x))
                          .pl(px(run.indent()))
                          .flex_row()
                          .items_center()
                          .child(toolkit::text(run.label()).whitespace_nowrap()))
               .on_mouse_down(toolkit::MouseButton::Left,
                              [self, tab, id, s](const toolkit::MouseDownEvent& e, toolkit::Window&) {
                                auto r = self.upgrade();
                                if (!r) return;
                                r->get().aligned_row_clicked(tab, id, s, e.modifiers);
                                r->get().aligned_reveal_matching_run(tab, id);
                              });
    row.child(std::move(cell));
    if (side == 0)
      row.child(
          toolkit::div().w(px(3 * cx.scale)).h_full().flex_none().bg(roll_colors::divider_rule(0, cx.dark)));
  }
  return toolkit::into_any(std::move(row));
}

// Turns each visible entry into elements in list order, then adds the sticky overlay. Besides
// building rows it updates the tab's approximate state and may write to the log, so it is not a
// pure function of the frame.
std::vector<AnyElement> UiRoot::aligned_rows(TabId tab, const AlignedFrame& frame, const ReadyCompare& ready,
                                             toolkit::Window& window) {
  CompareTabState& s = compare_tabs.at(tab);
  const Session& session = *ready.session;
  const RowsContext cx = aligned_rows_context(tab, frame, window);
  const double window_top = s.stage.aligned.scroll_rows;
  // The window is in rows and reaches one row past the viewport: at scroll 10.5 with 20 viewport
  // rows it runs from 10.5 to 31.5. Opened regions are cut to it.
  const double window_bottom = window_top + frame.viewport_rows + 1;

  std::vector<AnyElement> rows;
  std::vector<ApproximatePair> approximate;
  for (const view::aligned::PositionedAlign& e : frame.visible) {
    const AlignId id = e.row.align_id();
    const double height = e.row.rows;
    // Negative for an entry that begins above the viewport. An entry at row 12 with 20 px rows and
    // a scroll of 50.5 px lies at 189.5.
    const float y = static_cast<float>(e.top * frame.row_height - cx.scroll_px);
    // Looked up before the kind is tested, so an entry that starts a run is drawn as a run row
    // whatever its kind.
    if (auto run = frame.run_rows.find(id); run != frame.run_rows.end()) {
      rows.push_back(aligned_run_row(tab, run->second, y, static_cast<float>(height * frame.row_height), cx, window));
      continue;
    }
    if (e.row.kind != AlignKind::Content) {
      HeaderPlace place{id, y, static_cast<float>(height * frame.row_height), false, 0};
      rows.push_back(aligned_header_row(tab, ready, place, cx, window));
      continue;
    }
    // Relies on content entries carrying a region id; `std::get` throws for any other id.
    const RegionAlignId region = std::get<RegionAlignId>(id.value);
    QUIBRA_INVARIANT(region.index() < session.region_aligns.size(), "region in the snapshot");
    const FileAlignId pair = session.region_aligns[region.index()].file;
    if (std::find(frame.open_pairs.begin(), frame.open_pairs.end(), pair) == frame.open_pairs.end()) continue;
    auto c = frame.contexts.find(pair);
    if (c == frame.contexts.end()) continue;
    // Noted before the plan is made, so the pair counts as approximate even in a frame where its
    // view is not ready and no row is built.
    if (c->second.rich && c->second.rich->deadline_hit)
      approximate.push_back({pair, {c->second.contents[0].revision.value, c->second.contents[1].revision.value}});
    auto plan = plan_region(s.stage.aligned, session, c->second, region, e.top, height, window_top, window_bottom);
    if (!plan) continue;
    for (AnyElement& row : aligned_region_rows(tab, *plan, c->second, cx, window))
      if (row) rows.push_back(std::move(row));
  }

  // Has to be appended after all rows, because later elements paint over earlier ones and the
  // overlay must cover the rows that scroll beneath it.
  if (AnyElement sticky = aligned_sticky_overlay(tab, frame, ready, cx, window)) rows.push_back(std::move(sticky));

  // Set anew on each call, so it falls back to false once no such pair is in view. The log lines
  // below depend on the revisions already reported instead.
  s.approximate_visible = !approximate.empty();
  for (FileAlignId pair : newly_approximate(s.approximate_reported, approximate))
    log_quietly(NoticeLevel::Warning,
                fmt::format("Diff shown approximate, its time budget spent: {}", approximate_path(session, pair)));
  return rows;
}

// Gives a null element when nothing sticks, which the caller tests before adding it. Otherwise the
// overlay is an opaque box as high as the stack, and whatever reaches past that height is clipped.
AnyElement UiRoot::aligned_sticky_overlay(TabId tab, const AlignedFrame& frame, const ReadyCompare& ready,
                                          const RowsContext& cx, toolkit::Window& window) {
  const view::sticky::StickyStack& stack = frame.sticky;
  if (stack.headers.empty() && stack.scopes.empty()) return nullptr;
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const float height = static_cast<float>(frame.row_height * stack.height_rows(frame.header_ratio));
  const StickyPlaces places =
      sticky_places(stack.headers.size(), stack.scopes.size(), frame.header_height, frame.row_height);
  toolkit::Div overlay = toolkit::div()
                             .id("aligned-sticky")
                             .absolute()
                             .top(px(0))
                             .left(px(0))
                             .right(px(0))
                             .h(px(height))
                             .overflow_hidden()
                             .bg(cx.view_background);
  // Built last to first: what is built last paints on top, so the first
  // header covers the rest.
  for (size_t i = stack.scopes.size(); i-- > 0;)
    for (AnyElement& line : aligned_sticky_scope_line(tab, stack.scopes[i], places.scope_lines[i], frame, cx, window))
      if (line) overlay.child(std::move(line));
  // Testing before the decrement lets the unsigned index count down through 0 and stop without
  // wrapping.
  for (size_t i = stack.headers.size(); i-- > 0;) {
    const auto& [id, push] = stack.headers[i];
    // `push` shifts a header by a fraction of its height: the header at index 1 with a push of
    // -0.25 and a height of 22 px lies at 22 × 0.75 = 16.5 px.
    HeaderPlace place{id, static_cast<float>(frame.header_height * (double(i) + push)), frame.header_height, true, i};
    overlay.child(aligned_header_row(tab, ready, place, cx, window));
  }
  // The bottom rule is added last so that neither headers nor scope lines paint over it.
  overlay.child(
      toolkit::div().absolute().left(px(0)).right(px(0)).bottom(px(0)).h(px(1)).bg(theme.active.colors.border));
  return toolkit::into_any(std::move(overlay));
}

}  // namespace quibra::ui
