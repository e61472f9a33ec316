/*
 * Pure rules and drawing helpers for a tab strip. The number of tabs and the room for them decide
 * which are shown and which overflow. A tab's width then picks its fit, and the fit, with the
 * tab's active and unsaved state, sets the parts it is drawn with and how many characters its
 * caption gets. Captions come in as lines of segments and leave either joined as plain text or as
 * a row of elements. Nothing is kept between calls.
 */
#include "ui/tab_strip/tab_bar.h"

#include <algorithm>
#include <cmath>

#include "toolkit/theme/color.h"
#include "ui/chrome/visible_text.h"

namespace quibra::ui::tab_bar {

using namespace toolkit;

OverflowSplit overflow_split(size_t count, std::optional<size_t> active, float available) {
  size_t i = count;
  while (i > 0) {
    // The 52 is held back only once some tab is left out. With 10 tabs and 300 of room, 10 fails
    // against 300, 9 to 7 fail against 248, and 6 fit at 240.
    const float reserve = i < count ? 52 : 0;
    if (float(i) * 40 <= available - reserve) break;
    --i;
  }
  const size_t shown = count > 0 ? std::max<size_t>(i, 1) : 0;
  OverflowSplit out;
  for (size_t k = 0; k < shown; ++k) out.shown.push_back(k);
  // In that example an active tab 8 gives 0 to 4 and 8, and tab 5 overflows. An index at or past
  // `count` is ignored, which also keeps back() off an empty list.
  if (active && *active >= shown && *active < count) out.shown.back() = *active;
  for (size_t k = 0; k < count; ++k)
    if (std::ranges::find(out.shown, k) == out.shown.end()) out.overflow.push_back(k);
  return out;
}

TabFit fit_for(float width) {
  if (width >= 200) return TabFit::Full;
  if (width >= 140) return TabFit::Collapsed;
  if (width >= 96) return TabFit::Initials;
  if (width >= 60) return TabFit::Mark;
  return TabFit::IconOnly;
}

size_t char_budget(float width, TabFit fit, bool active) {
  // Only an inactive tab at Initials gives the close room to its text: at width 96 it takes 56 /
  // 6.3, so 8 characters, the active one 28 / 6.3, so 4.
  const float reserve = active || fit != TabFit::Initials ? kCloseRoom : 0;
  const float text_room = width - 16 - 16 - 8;
  return size_t(std::floor(std::max((text_room - reserve) / kCharWidth, 1.0f)));
}

TabParts tab_parts(const TabLook& look, bool has_mark) {
  TabParts p;
  switch (look.fit) {
    case TabFit::Full:
    case TabFit::Collapsed: p.caption = p.close = true; break;
    case TabFit::Initials:
      p.caption = true;
      p.close = look.active || look.dirty;
      break;
    case TabFit::Mark:
      p.mark_chip = has_mark;
      p.close = look.active || look.dirty;
      break;
    case TabFit::IconOnly:
      p.icon_chip = has_mark;
      p.corner_dot = look.dirty;
      break;
  }
  p.close_dot = p.close && look.dirty;
  return p;
}

std::string line_text(const LabelLine& line) {
  std::string out;
  for (const LabelSegment& s : line.segments) out += s.text;
  return out;
}

std::string caption_text(const LabelLines& lines) {
  if (lines.size() == 1) return line_text(lines[0]);
  if (lines.size() == 2)
    return line_text(lines[0]) + (lines[1].secondary ? "  \xC2\xB7  " : " \xE2\x86\x94 ") + line_text(lines[1]);
  std::string out;
  for (const LabelLine& l : lines) {
    if (!out.empty()) out += ' ';
    out += line_text(l);
  }
  return out;
}

std::pair<Rgba, Rgba> mark_colors(uint8_t tone, Rgba background) {
  static constexpr float kHues[] = {86, 243, 169, 317, 206, 280};
  const float hue = kHues[tone % 6] / 360;
  const float l = to_hsla(background).l;
  // The chip stays near the background and the ink contrasts with it: a background lightness of
  // 0.2 gives a chip of 0.33 and ink of 0.74.
  if (l < 0.5f) return {to_rgba({hue, 0.42f, std::min(l + 0.13f, 1.0f), 1}), to_rgba({hue, 0.70f, 0.74f, 1})};
  return {to_rgba({hue, 0.62f, std::max(l - 0.09f, 0.0f), 1}), to_rgba({hue, 0.62f, 0.34f, 1})};
}

AnyElement caption_line(const LabelLine& line, Rgba text_color, Rgba muted, Rgba background, float s) {
  Div row = div().flex_row().items_center().overflow_hidden().whitespace_nowrap().min_w(px(0)).shrink(1)
                .text_size(px((line.secondary ? 11.5f : 12.5f) * s)).line_height(px((line.secondary ? 14 : 15) * s));
  for (size_t i = 0; i < line.segments.size(); ++i) {
    const LabelSegment& seg = line.segments[i];
    std::string shown = visible_text::for_display(seg.text, true);
    switch (seg.kind) {
      case SegmentKind::Name:
        row.child(text(std::move(shown)).text_color(line.secondary ? muted : text_color).truncate().min_w(px(0))
                      .shrink(1));
        break;
      case SegmentKind::Detail:
        // Only a detail that ends the line may shrink and be cut; one with segments after it keeps
        // its full width.
        if (i + 1 == line.segments.size())
          row.child(text(std::move(shown)).text_color(muted).truncate().min_w(px(0)).shrink(1));
        else
          row.child(text(std::move(shown)).text_color(muted).flex_none());
        break;
      case SegmentKind::Separator:
        row.child(text(std::move(shown)).text_color(muted).flex_none().mx(px(4 * s)));
        break;
      case SegmentKind::Mark: {
        auto [chip, ink] = mark_colors(seg.tone, background);
        row.child(div().flex_none().rounded(3 * s).pad_x(px(3 * s)).mx(px(3 * s)).bg(chip).text_color(ink)
                      .child(std::move(shown)));
        break;
      }
      case SegmentKind::PathMiddle: row.child(text(std::move(shown)).text_color(muted).flex_none()); break;
    }
  }
  return into_any(std::move(row));
}

}  // namespace quibra::ui::tab_bar
