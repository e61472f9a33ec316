// The halves of a header row and their presses.
#include "ui/compare_view/aligned_view_header.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/invariant.h"
#include "core/vfs/vfs_path.h"
#include "toolkit/kept.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/editing/multi_search.h"
#include "ui/explorer/item_columns.h"
#include "ui/explorer/item_details_ui.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

namespace aligned_view {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Rgba;

// A sticky header is numbered by its slot alone, so a slot keeps its number whichever pairing
// fills it. Other rows are spaced three apart by raw value, with tag 1 taking the second place:
// raw 5 gives 15, or 16 with tag 1. The raw value is widened before multiplying so that the
// product is formed in 64 bits.
uint64_t header_row_number(AlignId pairing, std::optional<size_t> sticky_slot) {
  if (sticky_slot) return kStickyRowBase + *sticky_slot;
  return uint64_t{pairing.raw()} * 3 + (pairing.tag() == 1 ? 1 : 0);
}

// Two numbers per raw value, so that pairings which share a raw value but differ in tag 1 stay
// apart: raw 5 gives 10, or 11 with tag 1.
uint64_t chevron_number(AlignId pairing) { return uint64_t{pairing.raw()} * 2 + (pairing.tag() == 1 ? 1 : 0); }

// Darkness is judged from the lightness of the view background actually painted, so background has
// to be set before dark is worked out from it.
HeaderColours HeaderColours::of(const toolkit::Theme& theme, const toolkit::ThemeConfig& config) {
  HeaderColours c;
  c.muted = theme.colors.muted_foreground;
  c.ring = theme.colors.ring;
  c.selection = theme.colors.selection_background;
  c.warning = theme.colors.warning;
  c.background = roll_colors::view_background(theme, config);
  c.dark = toolkit::to_hsla(c.background).l < 0.5f;
  return c;
}

// The enumerator's value indexes the hue table directly, so Tone must stay within 0 to 3 and in
// the table's order. Dark backgrounds get the lighter variant, 0.56 against 0.42, to keep
// contrast.
Rgba tone(Tone t, bool dark) {
  static constexpr float kHues[] = {0.11f, 0.98f, 0.37f, 0.62f};
  return toolkit::to_rgba({kHues[static_cast<size_t>(t)], 0.62f, dark ? 0.56f : 0.42f, 1});
}

// Values without a case of their own, 1 and 4 among them, fall through to amber.
Rgba status_icon_colour(uint8_t status_colour, const HeaderColours& colours) {
  switch (status_colour) {
    case 0: return colours.muted;
    case 2: return tone(Tone::Red, colours.dark);
    case 3: return tone(Tone::Green, colours.dark);
    default: return tone(Tone::Amber, colours.dark);
  }
}

// Takes a fixed step off the lightness and stops at black: a light background at 0.95 goes to
// 0.915, a dark one at 0.10 to 0.08, and a dark one at 0.01 to 0.
Rgba empty_side_background(const HeaderColours& colours) {
  toolkit::Hsla h = toolkit::to_hsla(colours.background);
  h.l = std::max(h.l - (colours.dark ? 0.02f : 0.035f), 0.0f);
  return toolkit::to_rgba(h);
}

// The band stays within 0.02 of the background's lightness, but the background is first pulled
// away from the extremes, where a hue would hardly show. On dark, 0.05 counts as 0.09 and gives
// 0.11, while 0.15 gives 0.17. On light, 0.98 counts as 0.91 and gives 0.89, while 0.80 gives
// 0.78.
Rgba difference_band_colour(SideId side, float background_lightness, bool dark) {
  const float hue = side.value == 0 ? 0.98f : 0.37f;
  if (dark) return toolkit::to_rgba({hue, 0.52f, std::min(std::max(background_lightness, 0.09f) + 0.02f, 1.0f), 1});
  return toolkit::to_rgba({hue, 0.92f, std::max(std::min(background_lightness, 0.91f) - 0.02f, 0.0f), 1});
}

// The order of the tests decides: a folder ignores the executable flag, and a symlinked file shows
// as a symlink even when it is executable.
std::string_view item_icon(bool is_folder, bool symlink, bool executable) {
  if (is_folder) return symlink ? "icons/folder-symlink.svg" : "icons/folder.svg";
  if (symlink) return "icons/file-symlink.svg";
  return executable ? "icons/file-play.svg" : "icons/file.svg";
}

// A decode failure wins over a pending diff when both hold. The label goes to side 0 unless the
// left is empty, in which case it moves to side 1, where there is an item to stand beside.
std::optional<PairLabel> pair_label(bool diff_pending, std::optional<std::string_view> decode_failure,
                                    bool left_empty, const HeaderColours& colours) {
  const SideId side(left_empty ? 1 : 0);
  if (decode_failure)
    return PairLabel{fmt::format("image did not decode, shown as hex: {}", *decode_failure),
                     tone(Tone::Amber, colours.dark), side};
  if (diff_pending) return PairLabel{"computing diff…", colours.muted, side};
  return std::nullopt;
}

// The fixed height centres the element on one text line, so it lines up with the first line of a
// name even when the row is several lines tall.
AnyElement line_box(AnyElement element, float line_height) {
  return toolkit::into_any(
      toolkit::div().flex_row().flex_none().items_center().h(px(line_height)).child(std::move(element)));
}

namespace {

AnyElement icon(std::string_view path, float size, Rgba colour) {
  return toolkit::into_any(toolkit::svg_asset(std::string(path)).size(px(size)).color(colour).flex_none());
}

// A byte that continues a UTF-8 character: a range may not end or start on it.
bool inside_character(std::string_view text, size_t at) {
  // An offset equal to the text's size counts as a boundary, so a span may run to the very end. In
  // the two bytes C3 A9 of "é", offset 1 is inside the character, while 0 and 2 are not.
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The side's differing byte range in its displayed text (caption + name),
// or none: empty, or cutting into a character.
std::optional<view::name_diff::Span> side_span(const HeaderFacts& f, SideId side) {
  // The side must have a name, since it is dereferenced below without a test. build_half calls
  // this after it has returned for empty sides.
  const size_t s = side.index();
  // These are views into the facts, not copies, and a missing caption becomes an empty view. Both
  // sides are gathered because a difference is found between the two names, even though one side's
  // span is returned.
  std::array<std::string_view, 2> captions{f.captions[0] ? std::string_view(*f.captions[0]) : std::string_view(),
                                           f.captions[1] ? std::string_view(*f.captions[1]) : std::string_view()};
  std::array<std::optional<std::string_view>, 2> names;
  for (size_t i = 0; i < 2; ++i)
    if (f.names[i]) names[i] = *f.names[i];
  const auto spans = fill_spans(f.ink_name_differences, f.status_colour == 4, captions, names);
  if (!spans) return std::nullopt;
  // What the offsets count from depends on ink_name_differences: with it set they already run over
  // caption and name together, without it they start at the name.
  view::name_diff::Span span = s == 0 ? spans->first : spans->second;
  if (!f.ink_name_differences) {
    // Over the name alone: moved past the caption into the displayed text.
    span.start += captions[s].size();
    span.end += captions[s].size();
  }
  const std::string displayed = std::string(captions[s]) + *f.names[s];
  // A span that is reversed, runs past the text or splits a character is dropped whole, not
  // trimmed: the name is then drawn without a band.
  if (span.end < span.start || span.end > displayed.size()) return std::nullopt;
  if (inside_character(displayed, span.start) || inside_character(displayed, span.end)) return std::nullopt;
  return span;
}

}  // namespace

}  // namespace aligned_view

using aligned_view::HeaderFacts;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Rgba;
using toolkit::Window;

namespace {

// The overlays every shape shares: the selection tint and the focus ring.
void push_selection_and_focus(Div& half, const HeaderFacts& f, core::model::SideId side) {
  // Scaling the theme's own alpha keeps a translucent selection colour translucent: 0.5 becomes
  // 0.2. The overlay is absolute, so it takes no room from the content, and callers add it after
  // the content it has to tint.
  if (f.selected && (*f.selected)[side.index()])
    half.child(toolkit::div()
                   .id("aligned-selection")
                   .absolute()
                   .inset(px(0))
                   .bg(f.colours.selection.with_alpha(f.colours.selection.a * 0.4f)));
  if (f.cursor_side == side) {
    // The ring stays visible at 40% of its alpha when the view lacks focus, so the cursor's place
    // is not lost.
    const Rgba ring = f.view_focused ? f.colours.ring : f.colours.ring.with_alpha(f.colours.ring.a * 0.4f);
    half.child(toolkit::div().id("aligned-focus").absolute().inset(px(0)).border(2).border_color(ring));
  }
}

// A box built over several statements, made where it stays: a named `Div`
// is moved (and the moved-from one destroyed) once more on its way into its
// parent, and a header row builds a dozen of them a frame.
std::unique_ptr<Div> new_box() { return std::make_unique<Div>(); }

// One line of text at the entry line's height, centred.
Div text_line(std::string text, float line_height) {
  return toolkit::div().flex_row().items_center().h(px(line_height)).child(toolkit::text(std::move(text)).whitespace_nowrap());
}

}  // namespace

namespace {

// The half itself, built when the one kept at its place came from other
// facts.
AnyElement build_half(UiRoot& root, const HeaderFacts& f, core::model::SideId side, Window& window) {
  using namespace aligned_view;
  // The side indexes the two-element arrays of the facts throughout, so a larger value would read
  // past them.
  QUIBRA_INVARIANT(side.value < 2, "a header half is side 0 or 1");
  const size_t s = side.index();
  const uint64_t n = f.row_number;
  // Ids made with this differ between the two halves of a row, which the row number alone would
  // not give.
  const uint64_t sn = side_number(side, n);
  const float line = f.line_height;
  // The handlers stay with the element after this call, so they hold the root weakly: if it is
  // gone by the time of a press, the upgrade fails and nothing happens.
  toolkit::WeakEntity<UiRoot> self = root.weak_self;
  // The handlers take a copy of this, as the facts are just a reference here and may not outlast
  // the build.
  const HeaderPress press{f.tab, f.pairing, side,
                          f.sticky ? std::optional<size_t>(f.sticky_slot) : std::nullopt, f.counterpart};
  // The full flag ends up in header_side_pressed, where false stops after the row click, without
  // double click or drag. The pointer cell and the empty side pass false, a present item passes
  // true.
  auto side_handlers = [self, press](Div& d, bool full) {
    d.on_mouse_down(toolkit::MouseButton::Left, [self, press, full](const toolkit::MouseDownEvent& e, Window& w) {
      if (auto r = self.upgrade()) r->get().header_side_pressed(press, e, full, w);
    });
    d.on_mouse_down(toolkit::MouseButton::Right, [self, press](const toolkit::MouseDownEvent&, Window& w) {
      if (auto r = self.upgrade()) r->get().header_side_right_pressed(press, w);
    });
  };
  std::unique_ptr<Div> half_box = new_box();
  Div& half = *half_box;
  half.id({"aligned-half", sn}).relative().flex_1().h_full().overflow_hidden().text_size(px(f.name_size));
  // The text is set in the face it was measured with, otherwise the band offsets from span_x would
  // not match the glyphs drawn.
  if (f.measure) half.font_family(f.measure->face());

  // Pointer cell: where the item of a one-sided row went.
  if (f.pointer_cell && f.pointer_cell->side == side) {
    QUIBRA_INVARIANT(f.counterpart.has_value(), "a pointer cell has a link");
    AnyElement link;
    // Direction 2 gets a bare arrow with no press or tooltip. For the others a press follows the
    // link, with the arrow turned up for 0 and down for the rest.
    if (f.counterpart_direction == 2) {
      link = icon("icons/arrow-right.svg", f.name_size, f.colours.muted);
    } else {
      link = toolkit::into_any(
          toolkit::div()
              .id({"aligned-link", sn})
              .flex_none()
              .cursor_pointer()
              .child(icon(f.counterpart_direction == 0 ? "icons/corner-right-up.svg" : "icons/corner-right-down.svg",
                          f.name_size, f.colours.muted))
              .tooltip([](Window&) { return toolkit::into_any(toolkit::text("Go to the other row")); })
              .on_mouse_down(toolkit::MouseButton::Left, [self, press](const toolkit::MouseDownEvent&, Window& w) {
                // Without this the press would go on to the half underneath, whose handler would
                // click this row as well.
                w.stop_propagation();
                if (auto r = self.upgrade()) r->get().header_link_pressed(press, w);
              }));
    }
    std::vector<std::string> lines;
    if (f.wrap && f.name_lines >= 2)
      lines = compare_tab::wrap_segments(f.pointer_cell->text, f.wrap, 0);
    else
      lines.push_back(f.pointer_cell->text);
    Div column = toolkit::div().flex_col().flex_1().min_w(px(0)).overflow_hidden().text_color(f.colours.muted);
    // Wrapping works on the stored text, and each segment is made displayable just before it is
    // drawn.
    for (std::string& l : lines) column.child(text_line(core::vfs::lossy_text(l), line));
    half.child(toolkit::div()
                   .id("aligned-lead")
                   .absolute()
                   .left(px(-f.scroll_x))
                   .top(px(0))
                   .bottom(px(0))
                   .right(px(0))
                   .flex_row()
                   .gap(px(4))
                   .pl(px(f.indent[s]))
                   .child(aligned_view::line_box(std::move(link), line))
                   .child(std::move(column)));
    push_selection_and_focus(half, f, side);
    // Replaces the id given at the top, so that each shape of a half has an id of its own and no
    // state is carried from one shape to another.
    half.id({"aligned-pointer", sn});
    side_handlers(half, false);
    return half_box;
  }

  // Empty side: darker, with at most the transfer's mark where the item
  // would stand.
  if (!f.names[s]) {
    half.id({"aligned-empty", sn}).bg(empty_side_background(f.colours));
    push_selection_and_focus(half, f, side);
    // MovingAway is not drawn here. It fades the half that still holds the item, at the end of
    // this method.
    if (const auto mark = f.row_marks[s]; mark && *mark != compare_tab::RowMark::MovingAway) {
      AnyElement content;
      switch (*mark) {
        case compare_tab::RowMark::Waiting: content = icon("icons/clock.svg", f.name_size, f.colours.muted); break;
        case compare_tab::RowMark::Copying:
          // A ring drawn in place of an icon. Its stroke grows with the text but is at least one
          // pixel: size 16 gives 2, size 3 rounds to 0 and is raised to 1.
          content = toolkit::into_any(toolkit::div()
                                          .id({"row-mark", sn})
                                          .size(px(f.name_size))
                                          .rounded(f.name_size)
                                          .border(std::max(1.0f, std::round(f.name_size / 8)))
                                          .border_color(f.colours.muted));
          break;
        default:
          content = toolkit::into_any(toolkit::text("not copied").text_color(f.colours.warning).whitespace_nowrap());
          break;
      }
      // This side has no item and so no indent of its own to go by, hence the other side's indent,
      // which puts the mark level with the item there.
      half.child(toolkit::div()
                     .id("aligned-row-mark")
                     .absolute()
                     .left(px(f.indent[1 - s]))
                     .top(px(0))
                     .h(px(line))
                     .flex_row()
                     .items_center()
                     .child(std::move(content)));
    }
    side_handlers(half, false);
    return half_box;
  }

  // Present item. The slot and the icon are name_size square and stand
  // centred on the first name line: lowered by a margin of their own, not
  // each in a line-high box of its own.
  const float lowered = (line - f.name_size) / 2;
  // All three forms take up name_size of width, so icons and names line up between rows whether or
  // not there is something to press.
  AnyElement slot;
  if (f.ghost) {
    slot = toolkit::into_any(
        toolkit::div()
            .id({"aligned-ghost-arrow", n})
            .flex_none()
            .self_align(toolkit::Align::Start)
            .mt(px(lowered))
            .cursor_pointer()
            .child(icon("icons/arrow-right.svg", f.name_size, tone(Tone::Blue, f.colours.dark)))
            .tooltip([](Window&) { return toolkit::into_any(toolkit::text("Go to the other row and open it (Space)")); })
            .on_mouse_down(toolkit::MouseButton::Left, [self, press](const toolkit::MouseDownEvent&, Window& w) {
              // Stopped here so that the half does not also treat the press as a row click or as
              // the start of a drag.
              w.stop_propagation();
              if (auto r = self.upgrade()) r->get().header_ghost_arrow_pressed(press, w);
            }));
  } else if (f.is_folder && !f.folder_has_children) {
    slot = toolkit::into_any(toolkit::div()
                                 .id("aligned-chevron-slot")
                                 .flex_none()
                                 .self_align(toolkit::Align::Start)
                                 .mt(px(lowered))
                                 .w(px(f.name_size))
                                 .h(px(f.name_size)));
  } else {
    // The sticky copy and the row itself get the same chevron number for one pairing, so the id's
    // name has to tell them apart.
    toolkit::ElementId chevron_id =
        f.sticky ? toolkit::ElementId("aligned-sticky-chevron", chevron_number(f.pairing))
                 : toolkit::ElementId("aligned-chevron", chevron_number(f.pairing));
    slot = toolkit::into_any(
        toolkit::div()
            .id(std::move(chevron_id))
            .flex_none()
            .self_align(toolkit::Align::Start)
            .mt(px(lowered))
            .cursor_pointer()
            .child(icon(f.expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg", f.name_size,
                        f.colours.muted))
            .on_mouse_down(toolkit::MouseButton::Left, [self, press](const toolkit::MouseDownEvent&, Window& w) {
              // Opening or closing must not also select the row or begin a drag, which the half's
              // handler would do.
              w.stop_propagation();
              if (auto r = self.upgrade()) r->get().header_chevron_pressed(press, w);
            }));
  }
  AnyElement item_icon_el = toolkit::into_any(
      toolkit::svg_asset(std::string(item_icon(f.is_folder, f.symlink[s], f.executable[s])))
          .id("aligned-icon")
          .size(px(f.name_size))
          .color(status_icon_colour(f.status_colour, f.colours))
          .flex_none()
          .self_align(toolkit::Align::Start)
          .mt(px(lowered)));

  // The name block.
  const std::string caption = f.captions[s].value_or(std::string());
  // Every offset in the loop below counts bytes of this string. lossy_text is applied to the
  // pieces as they are drawn and not here, since a replaced byte could change the length and shift
  // the offsets.
  const std::string displayed = caption + *f.names[s];
  const std::optional<view::name_diff::Span> span = side_span(f, side);
  const Rgba band = difference_band_colour(side, toolkit::to_hsla(f.colours.background).l, f.colours.dark);
  const bool wrapped = f.wrap && f.name_lines >= 2;
  std::vector<std::string> lines;
  // The depth is passed along for the wrapping, unlike in the pointer cell, which passes 0.
  if (wrapped)
    lines = compare_tab::wrap_segments(displayed, f.wrap, f.depth[s]);
  else
    lines.push_back(displayed);
  std::unique_ptr<Div> names = new_box();
  names->id("aligned-names").flex_col().min_w(px(0));
  // Bytes of the displayed text already placed on earlier lines. This holds as long as the
  // segments join up to the displayed text with nothing dropped or added between them.
  size_t consumed = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& text = lines[k];
    const bool last = k + 1 == lines.size();
    std::unique_ptr<Div> row_box = new_box();
    Div& row = *row_box;
    row.id({"aligned-name-line", k}).relative().flex_row().items_center().h(px(line)).min_w(px(0));
    // The part of the band on this line.
    if (span && f.measure) {
      // Clamping cuts the span to this line. With lines of 10 bytes and a span of 8 to 14, the
      // first line gets 8 to 10, and the second gets 10 to 14, which is 0 to 4 within its own
      // text.
      const size_t a = std::clamp(span->start, consumed, consumed + text.size());
      const size_t b = std::clamp(span->end, consumed, consumed + text.size());
      // An empty span marks a place, such as where the other name has more text, and must be drawn
      // on exactly one line. With lines of 10 and 6 bytes, place 10 goes to the start of the
      // second line, and place 16, past all the text, is caught by the test for the last line.
      const bool on_line = span->start == span->end ? (span->start >= consumed && (span->start < consumed + text.size() || last))
                                                    : a < b;
      // The width is held to at least one pixel so that an empty span still shows. The band is
      // added before the caption and name, which puts it behind them. If the measure gives no
      // position, the line goes without.
      if (on_line)
        if (auto x = f.measure->span_x(text, a - consumed, b - consumed))
          row.child(toolkit::div()
                        .id("aligned-band")
                        .absolute()
                        .left(px(x->first))
                        .top(px(0))
                        .w(px(std::max(x->second - x->first, 1.0f)))
                        .h(px(line))
                        .bg(band));
    }
    // The caption may itself wrap. With 12 bytes of caption and lines of 10, the lines find 12, 2
    // and then 0 bytes of it left.
    const size_t caption_left = caption.size() > consumed ? caption.size() - consumed : 0;
    auto [cap, rest] = split_caption(text, 0, caption_left);
    if (!cap.empty())
      row.child(toolkit::div()
                    .id("aligned-caption")
                    .flex_none()
                    .text_color(f.colours.muted)
                    .child(root.name_ink(core::vfs::lossy_text(cap), f.name_size, window)));
    if (!rest.empty()) {
      // Where this piece starts within the bare name, as the marker overlays expect. With a
      // 12-byte caption and lines of 10, the second line gives 10 + 2 - 12 = 0 and the third 20 +
      // 0 - 12 = 8. The caption has to be used up by the time rest is not empty, otherwise the
      // unsigned subtraction would wrap round.
      const size_t name_offset = consumed + cap.size() - caption.size();
      // A column, so that the text is held to the box and cut there.
      std::unique_ptr<Div> name = new_box();
      name->id("aligned-name").relative().flex_col();
      // When scrolling sideways the name keeps its full width and is moved into view. Otherwise it
      // has to shrink and be cut, which needs the minimum width of 0.
      if (f.scrolling_sideways)
        name->flex_none();
      else
        name->flex_1().min_w(px(0)).overflow_hidden().truncate();
      name->child(root.name_ink(core::vfs::lossy_text(rest), f.name_size, window));
      // The overlays are placed by measured text, so they are left out without a measure. They
      // come after the name and so lie over it.
      if (f.measure)
        name->children(root.name_marker_overlays_in(*f.names[s], rest, name_offset, *f.measure, line, window));
      row.child(std::move(name));
    }
    if (last) {
      // The marks follow the end of the name, so a wrapped name carries them once, on its last
      // line.
      if (f.unsaved[s])
        row.child(root.unsaved_row_mark({"aligned-unsaved", sn}, *f.unsaved[s] == compare_tab::UnsavedMark::Inside, line,
                                   window));
      if (!f.is_folder && f.hits[s])
        row.child(toolkit::div()
                      .id({"aligned-hits", sn})
                      .flex_none()
                      .child(multi_search::hit_count_badge(*f.hits[s], line, f.name_size, window)));
    }
    names->child(std::move(row_box));
    consumed += text.size();
  }

  // The details lines under the name; the "Treat as" run selects the row
  // before its menu opens.
  if (f.details_open && f.details[s]) {
    // The handler ignores which control was pressed, and carries a copy of the press because it
    // runs long after this build.
    UiRoot::DetailControlHandler on_control = [self, press](view::item_details::DetailControl, toolkit::Point at,
                                                            Window& w) {
      if (auto r = self.upgrade()) r->get().header_treat_as_pressed(press, at, w);
    };
    names->child(root.detail_lines_element(f.details[s]->lines, uint8_t(s), f.depth[s], f.wrap,
                                           {"aligned-details-lines", uint64_t{f.pairing.raw()} * 2 + s},
                                           std::move(on_control), line, f.name_size, window));
  }

  std::unique_ptr<Div> middle = new_box();
  middle->id("aligned-middle").flex_col().overflow_hidden().child(std::move(names));
  // Sideways the lead is as wide as its names; otherwise the middle takes
  // what is left and may shrink to nothing.
  if (f.scrolling_sideways)
    middle->flex_none();
  else
    middle->flex_1().min_w(px(0));
  std::unique_ptr<Div> lead_box = new_box();
  Div& lead = *lead_box;
  // The lead is absolute and shifted by scroll_x, so scrolling moves the content while the half
  // keeps its size and clips it.
  lead.id("aligned-lead")
      .absolute()
      .left(px(-f.scroll_x))
      .top(px(0))
      .bottom(px(0))
      .flex_row()
      .gap(px(4))
      .pl(px(f.indent[s]))
      .pad_y(px(1))
      .child(std::move(slot))
      .child(std::move(item_icon_el))
      .child(std::move(middle));
  // The sticky copy leaves the visible columns free at its right edge.
  float inset = 0;
  // There is one gap more than there are columns, for the space at both ends. Widths of 60 and 100
  // with a gap of 8 give 160 + 24 = 184; the size column alone gives 60 + 16 = 76; with no column
  // the inset stays 0.
  if (f.sticky && !f.scrolling_sideways) {
    const int visible = (f.size_width > 0 ? 1 : 0) + (f.modified_width > 0 ? 1 : 0);
    if (visible > 0) inset = f.size_width + f.modified_width + f.gap * static_cast<float>(visible + 1);
  }
  // Setting both edges fixes the width, which is what makes long names get cut. Sideways the right
  // edge is left open so that the lead can grow with its names.
  if (!f.scrolling_sideways) lead.right(px(inset));
  if (f.label && f.label->side == side)
    lead.child(aligned_view::line_box(toolkit::into_any(toolkit::text(f.label->text)
                                              .id("aligned-pair-label")
                                              .text_color(f.label->colour)
                                              .whitespace_nowrap()),
                        line));
  half.child(std::move(lead_box));
  // The right end, over the end of a long name: the info button and the
  // columns chevron, then the size and modified cells, short of the
  // trailing room. Its ground repeats the row's, hover shade included; the
  // selection overlay drawn over the whole half tints it as it tints the
  // rest.
  std::optional<AnyElement> cells;
  // The other side's columns are passed too, after this side's own. A side without columns has no
  // cells, and the right end then holds the buttons alone.
  if (f.columns[s])
    cells = root.item_column_cells(uint8_t(s), *f.columns[s], f.columns[1 - s], f.size_width, f.modified_width, f.gap,
                                   f.name_size, line, window);
  // A sticky copy has no buttons, so without cells there would be nothing to put in the box and it
  // is not made.
  if (!f.sticky || cells) {
    std::unique_ptr<Div> end_box = new_box();
    Div& right_end = *end_box;
    right_end.id("aligned-right-end").absolute().top(px(0)).right(px(0)).h(px(line)).flex_row().items_center();
    if (!f.sticky) {
      AnyElement info = item_details_ui::toggle_button(
          root, {"aligned-details", uint64_t{f.pairing.raw()} * 2 + s}, f.hovered, f.details_open,
          item_details_ui::DetailsTarget{item_details_ui::AlignedDetails{f.tab, f.pairing, side}}, f.name_size,
          window, false);
      AnyElement chevron = item_columns::chevron_button(root, {"aligned-columns", sn}, f.hovered, f.size_shown,
                                                        f.modified_shown, f.tab, f.name_size, window, false);
      // A side without a size cell keeps its buttons where the file rows' stand.
      const bool sized = f.columns[s] && f.columns[s]->size;
      float reserve = 0;
      // Room held open for the missing size cell. With a width of 60 and a gap of 8 it is 68 when
      // other cells follow, and 76 when there are none, because the second gap has no cells to
      // come from.
      if (f.size_width > 0 && !sized) reserve = f.size_width + (cells ? f.gap : 2 * f.gap);
      right_end.child(root.row_hover_buttons(std::move(info), std::move(chevron), f.hovered || f.details_open,
                                             f.hovered, false, line, reserve, window));
    }
    // The trailing room is padding inside the ground when there are cells, so that the ground
    // covers it too. Without cells the box itself takes the padding, and the buttons end at the
    // same place.
    if (cells)
      right_end.child(root.pinned_ground(
          toolkit::into_any(toolkit::div().flex_none().pr(px(f.trailing_width)).child(std::move(*cells))), f.hovered,
          false, line, window));
    else
      right_end.pr(px(f.trailing_width));
    half.child(std::move(end_box));
  }
  // Added after everything else so that the tint and the ring lie over the name and the right end.
  push_selection_and_focus(half, f, side);
  if (f.row_marks[s] == compare_tab::RowMark::MovingAway) half.opacity(0.45f);
  side_handlers(half, true);
  return half_box;
}

// What a half is made from: the row's facts but its place (a half is laid
// out where its row is put) and hover (drawn by the row), and what the
// marks and badges read from the theme and the settings.
bool same_wrap(const HeaderLayoutMetrics* a, const HeaderLayoutMetrics* b) { return a && b ? *a == *b : a == b; }

// Every field the halves read. A field added to the facts is added here
// (the size check says so), or said to be unread by the halves.
static_assert(sizeof(HeaderFacts) == 720, "compare the new field of HeaderFacts in same_half_facts");
// Compares the runs of each line, since lines are the one part of a block that build_half reads.
// Using another part of the block there means comparing it here.
bool same_detail_blocks(const std::array<std::optional<view::item_details::DetailBlock>, 2>& a,
                        const std::array<std::optional<view::item_details::DetailBlock>, 2>& b) {
  for (size_t s = 0; s < 2; ++s) {
    if (a[s].has_value() != b[s].has_value()) return false;
    if (!a[s]) continue;
    const auto& x = a[s]->lines;
    const auto& y = b[s]->lines;
    // Has to come before the loop, which indexes both lists by the length of the first.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].runs != y[i].runs) return false;
  }
  return true;
}

// A difference here makes the half be built again, so a field that is read but left out would
// leave an outdated half on screen. The wrap metrics are compared by content, because their
// address can change from frame to frame while the values stay the same.
bool same_half_facts(const HeaderFacts& a, const HeaderFacts& b) {
  // Unread by the halves: row_top, hover_live.
  return a.details_open == b.details_open && a.hovered == b.hovered && same_detail_blocks(a.details, b.details) && a.tab == b.tab && a.pairing == b.pairing && a.row_number == b.row_number && a.sticky == b.sticky &&
         a.sticky_slot == b.sticky_slot && a.names == b.names && a.captions == b.captions &&
         a.pointer_cell == b.pointer_cell && a.counterpart == b.counterpart &&
         a.counterpart_direction == b.counterpart_direction && a.ghost == b.ghost && a.selected == b.selected &&
         a.cursor_side == b.cursor_side && a.view_focused == b.view_focused && a.status_colour == b.status_colour &&
         a.is_folder == b.is_folder && a.folder_has_children == b.folder_has_children && a.expanded == b.expanded &&
         a.symlink == b.symlink && a.executable == b.executable && a.depth == b.depth && a.indent == b.indent &&
         a.scroll_x == b.scroll_x && a.scrolling_sideways == b.scrolling_sideways &&
         a.line_height == b.line_height && a.name_size == b.name_size && a.name_lines == b.name_lines &&
         same_wrap(a.wrap, b.wrap) && a.measure == b.measure && a.row_marks == b.row_marks &&
         a.unsaved == b.unsaved && a.size_width == b.size_width && a.modified_width == b.modified_width &&
         a.gap == b.gap && a.columns == b.columns && a.size_shown == b.size_shown &&
         a.modified_shown == b.modified_shown && a.trailing_width == b.trailing_width && a.hits == b.hits &&
         a.label == b.label &&
         a.ink_name_differences == b.ink_name_differences && a.colours == b.colours;
}

// Both the input of build_half and the key that decides whether a kept half still fits. It can be
// moved but not copied, because of the owned metrics; a move leaves them at the same address on
// the heap, so the pointer in the facts still holds.
struct HalfInputs {
  HeaderFacts facts;
  // The wrap metrics are lent for the frame: kept by value, where the
  // facts' pointer stays valid as the inputs move.
  std::unique_ptr<const HeaderLayoutMetrics> wrap;
  core::model::SideId side;
  UiRoot* root = nullptr;
  Rgba muted, warning, foreground, primary;
  bool show_whitespace = false;
  // The cheap members come first, so the long comparison of facts runs when the rest agrees. The
  // owned wrap is not compared by itself, as the facts' pointer leads to it.
  bool operator==(const HalfInputs& o) const {
    return root == o.root && side == o.side && muted == o.muted && warning == o.warning &&
           foreground == o.foreground && primary == o.primary && show_whitespace == o.show_whitespace && same_half_facts(facts, o.facts);
  }
};

}  // namespace

AnyElement UiRoot::header_half(const HeaderFacts& f, core::model::SideId side, Window& window) {
  QUIBRA_INVARIANT(side.value < 2, "a header half is side 0 or 1");
  // Checked here too: the half may be built later, while the frame is laid out.
  QUIBRA_INVARIANT(!f.pointer_cell || f.pointer_cell->side != side || f.counterpart.has_value(),
                   "a pointer cell has a link");
  // The half's own box, which its parent sizes: its content is absolute.
  static const toolkit::LayoutStyle box = [] {
    // Made once, on the first call, and shared by all halves, since nothing in it depends on the
    // side or the row.
    Div d;
    d.relative().flex_1().h_full().overflow_hidden();
    return d.style().layout;
  }();
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  HalfInputs in{f, nullptr, side, this, theme.colors.muted_foreground, theme.colors.warning,
                theme.colors.foreground, theme.colors.primary_background, settings.snapshot().editor.show_whitespace};
  // The copied facts still point at the caller's metrics, which are lent for the frame, so the
  // pointer is moved over to the owned copy. Without wrap metrics both stay null, which same_wrap
  // treats as equal.
  if (f.wrap) {
    in.wrap = std::make_unique<const HeaderLayoutMetrics>(*f.wrap);
    in.facts.wrap = in.wrap.get();
  }
  // The lambda captures nothing and works from the inputs handed to it. A new value that the build
  // depends on belongs in HalfInputs and its comparison, or a change in it would not rebuild the
  // half.
  return toolkit::into_any(toolkit::kept(box, std::move(in), [](const HalfInputs& in, Window& w) {
    return build_half(*in.root, in.facts, in.side, w);
  }));
}

std::array<compare_tab::SideMarks, 2> UiRoot::header_marks(app::TabId tab, const ReadyCompare& ready,
                                                            core::model::AlignId item) {
  std::array<compare_tab::SideMarks, 2> out;
  // Without a session or a snapshot there is nothing to look up, and both sides keep their default
  // marks.
  if (!ready.session || !ready.snapshot) return out;
  auto it = compare_tabs.find(tab);
  const compare_tab::UnsavedTables* unsaved = nullptr;
  if (it != compare_tabs.end()) {
    auto& tables = it->second.unsaved_tables;
    // The tables are made again when the snapshot has moved to another generation, so the rows of
    // one generation share one set. A new object replaces the old one, which is const and is not
    // altered in place.
    if (!tables || tables->publication() != ready.snapshot->generation)
      tables = std::make_shared<const compare_tab::UnsavedTables>(
          compare_tab::UnsavedTables::of(*ready.session, *ready.snapshot));
    unsaved = tables.get();
  }
  // Kept from row to row: the roots are the same for every row of a frame,
  // and making them was a path split and two copies per row.
  thread_local compare_tab::MarkSources sources;
  thread_local std::array<std::filesystem::path::string_type, 2> roots_of;
  // Tells a root not made yet from an empty one: roots_of starts out as empty strings, so an empty
  // root on the first call would otherwise pass as already made.
  thread_local std::array<bool, 2> made{};
  // Set on every call, since the sources outlive it and would otherwise still hold the pointers
  // and the tab of the previous one. An unknown tab leaves unsaved null.
  sources.tab = tab;
  sources.session = ready.session.get();
  sources.unsaved = unsaved;
  for (size_t i = 0; i < 2; ++i) {
    const std::filesystem::path& root = ready.snapshot->places[i].root;
    // Roots are compared as native strings, character by character, which avoids taking the path
    // apart.
    if (made[i] && roots_of[i] == root.native()) continue;
    sources.roots[i] = core::vfs::VfsPath::local(root);
    roots_of[i] = root.native();
    made[i] = true;
  }
  sources.transfers = followed_transfers;
  for (uint32_t s = 0; s < 2; ++s) out[s] = compare_tab::header_marks(sources, item, core::model::SideId(s));
  return out;
}

void UiRoot::header_side_pressed(const HeaderPress& p, const toolkit::MouseDownEvent& e, bool full_form, Window& w) {
  // The tab may have been closed between drawing the half and the press, so each of these handlers
  // checks for it first.
  if (!compare_tabs.contains(p.tab)) return;
  blur_typing_target(w);
  aligned_row_clicked(p.tab, p.pairing, p.side, e.modifiers);
  // A press on a sticky copy clicks the row and brings it into view, then ends here, so it can
  // neither open the pair nor start a drag.
  if (p.sticky_slot) {
    aligned_reveal_sticky(p.tab, p.pairing, *p.sticky_slot);
    w.stop_propagation();
    refresh();
    return;
  }
  if (!full_form) return;
  // Alt does not count as a modifier here. A single click with control, platform or shift has done
  // its work in aligned_row_clicked and goes no further.
  const bool plain = e.click_count == 1 && !e.modifiers.control && !e.modifiers.platform && !e.modifiers.shift;
  if (!plain) {
    // A double click goes to the ghost first, and the pair is opened if that did not take it. The
    // tab is looked up again because activate_ghost has run in between and may have changed the
    // tabs. A third click does nothing more.
    if (e.click_count == 2 && !activate_ghost(p.tab, p.pairing, true, p.side, w) && compare_tabs.contains(p.tab))
      aligned_open_pair_in_tab(p.tab, p.pairing);
    return;
  }
  // Both records start from the same press position, with their optional parts still empty.
  pending_row_press = PendingRowPress{e.position, std::nullopt};
  aligned_drag = aligned_view::AlignedDrag{p.tab, e.position, std::nullopt, AlignedDragKind::Rows, std::nullopt};
}

void UiRoot::header_side_right_pressed(const HeaderPress& p, Window&) {
  if (!compare_tabs.contains(p.tab)) return;
  aligned_row_right_clicked(p.tab, p.pairing, p.side);
}

void UiRoot::header_link_pressed(const HeaderPress& p, Window& w) {
  // The counterpart is optional in a press, as ordinary rows may have none, so it is tested before
  // being dereferenced.
  if (!compare_tabs.contains(p.tab) || !p.counterpart) return;
  reveal_counterpart(p.tab, *p.counterpart, p.side, w);
}

void UiRoot::header_ghost_arrow_pressed(const HeaderPress& p, Window& w) {
  if (!compare_tabs.contains(p.tab)) return;
  activate_ghost(p.tab, p.pairing, true, p.side, w);
}

void UiRoot::header_chevron_pressed(const HeaderPress& p, Window&) {
  if (!compare_tabs.contains(p.tab)) return;
  // Folders and files toggle by different routes, chosen by the kind of id the pairing holds. A
  // folder also needs the ready comparison, and without one it stays as it is.
  if (const auto* folder = std::get_if<core::model::FolderAlignId>(&p.pairing.value)) {
    if (const std::optional<ReadyCompare> ready = ready_compare(p.tab)) aligned_toggle_folder(p.tab, *folder, *ready);
  } else if (const auto* file = std::get_if<core::model::FileAlignId>(&p.pairing.value)) {
    aligned_toggle_pair(p.tab, *file);
  }
  refresh();
}

void UiRoot::header_treat_as_pressed(const HeaderPress& p, toolkit::Point at, Window& w) {
  if (!compare_tabs.contains(p.tab)) return;
  // Empty modifiers make this count as a plain click, whatever keys are held. It has to come
  // first, as open_treat_as_menu is given the window and the point but not the row.
  aligned_row_clicked(p.tab, p.pairing, p.side, toolkit::Modifiers{});
  open_treat_as_menu(w, at);
}

}  // namespace quibra::ui
