/*
 * Builds the card shown when the pointer rests on a tab. The caption input is first turned into
 * plain row data by card_rows, with path comparisons going through diff_card_rows, and
 * hover_element then turns those rows into elements. Side 0 is the left or old path and side 1 the
 * right or new one, and that index picks the colours throughout. card_tooltip wraps the result in
 * a frame and returns a function that builds the card when called, so it keeps its own copies of
 * what it needs.
 */
#include "ui/tab_strip/tab_hover.h"

#include <algorithm>

#include "base/utf8.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/chrome/visible_text.h"

namespace quibra::ui {

using namespace toolkit;

// Picks pill and mark colours that stay near the lightness of the editor background, or of the
// theme background if the syntax theme has none. Dark pills are held at 0.09 or lighter and light
// ones at 0.91 or darker, so the tint remains visible: a background of lightness 0.05 gives a pill
// at 0.09 and a mark at 0.11, while white gives 0.91 and 0.89.
HoverPalette HoverPalette::resolve(const GlobalTheme& theme, float scale) {
  const Rgba base = theme.syntax && theme.syntax->editor_background ? *theme.syntax->editor_background
                                                                     : theme.active.colors.background;
  const float l = to_hsla(base).l;
  const bool dark = l < 0.5f;
  // Indexed by side: a red hue for the left and a green one for the right.
  static constexpr float kHues[2] = {0.98f, 0.37f};
  HoverPalette p;
  p.font = theme.active.mono_font_family;
  p.text = theme.active.colors.popover_foreground;
  p.shared = p.text.with_alpha(p.text.a * 0.4f);
  p.muted = theme.active.colors.muted_foreground;
  for (size_t side = 0; side < 2; ++side) {
    const float h = kHues[side];
    p.pill[side] = dark ? to_rgba({h, 0.3f, std::max(l, 0.09f), 1}) : to_rgba({h, 0.6f, std::min(l, 0.91f), 1});
    p.mark[side] = dark ? to_rgba({h, 0.52f, std::min(std::max(l, 0.09f) + 0.02f, 1.0f), 1})
                        : to_rgba({h, 0.92f, std::max(std::min(l, 0.91f) - 0.02f, 0.0f), 1});
    p.key[side] = to_rgba({h, 0.62f, dark ? 0.56f : 0.42f, 1});
  }
  p.scale = scale;
  return p;
}

namespace tab_hover {

namespace {

namespace pd = app::path_diff;

constexpr std::string_view kArrow = "\xE2\x86\x94";

// Counts code points, not bytes, by skipping UTF-8 continuation bytes, so a two-byte "é" counts
// once.
size_t chars(std::string_view s) {
  return size_t(std::ranges::count_if(s, [](char c) { return !base::is_utf8_continuation(c); }));
}

std::string shown(std::string_view text) { return visible_text::for_display(text, true); }

AnyElement arrow(const HoverPalette& p) {
  return into_any(div().pad_x(px(6 * p.scale)).flex_none().text_color(p.muted).child(std::string(kArrow)));
}

}  // namespace

// Adds a slash only where the text so far doesn't end in one, so a root segment isn't doubled:
// "/", "home", "x" becomes "/home/x".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Cuts the text into marked and unmarked pieces that together give the whole text back: "abcdef"
// with the range 2 to 4 gives "ab", marked "cd", "ef". Ranges are expected in ascending order.
std::vector<Span> spans(std::string_view text, const Ranges& ranges) {
  std::vector<Span> out;
  size_t p = 0;
  for (const pd::ByteRange& r : ranges) {
    // Clamping keeps substr within the text, and flooring to a character boundary keeps a
    // multi-byte character from being split between two pieces.
    const size_t start = base::utf8_floor(text, std::min(r.start, text.size()));
    const size_t end = base::utf8_floor(text, std::min(r.end, text.size()));
    // A range that starts before the end of the last accepted one, or is empty after flooring, is
    // dropped whole; its text then falls into an unmarked piece or is already covered.
    if (start < p || end <= start) continue;
    if (p < start) out.push_back({std::string(text.substr(p, start - p)), false});
    out.push_back({std::string(text.substr(start, end - start)), true});
    p = end;
  }
  if (p < text.size()) out.push_back({std::string(text.substr(p)), false});
  return out;
}

std::vector<CardRow> diff_card_rows(const pd::PathDiff& diff) {
  std::vector<CardRow> rows;
  const size_t n = diff.runs.size();
  for (size_t k = 0; k < n; ++k) {
    if (const auto* same = std::get_if<pd::SameRun>(&diff.runs[k])) {
      std::string t = join(same->segments);
      // A shared run gets a slash on each side that borders another run, so "src" between two
      // changes reads "/src/". The first run gains none in front and the last none behind.
      if (k > 0 && !t.starts_with('/')) t.insert(t.begin(), '/');
      if (k + 1 < n && !t.ends_with('/')) t += '/';
      rows.push_back({CardRow::Kind::Shared, std::move(t), {}, {}, 0});
      continue;
    }
    const auto& changed = std::get<pd::ChangedRun>(diff.runs[k]);
    PillText left{join(changed.old_segments), {}}, right{join(changed.new_segments), {}};
    // Without character ranges the lists stay empty, and the pill shows its text with nothing
    // marked.
    if (changed.chars) {
      left.ranges = changed.chars->first;
      right.ranges = changed.chars->second;
    }
    // Both sides share a row while their lengths total under 37: 18 and 18 make one pair, 18 and
    // 19 make two keyed rows, left above right.
    if (chars(left.text) + chars(right.text) < 37) {
      rows.push_back({CardRow::Kind::Pair, {}, std::move(left), std::move(right), 0});
    } else {
      rows.push_back({CardRow::Kind::Keyed, {}, std::move(left), {}, 0});
      rows.push_back({CardRow::Kind::Keyed, {}, {}, std::move(right), 1});
    }
  }
  if (diff.revisions) {
    rows.push_back({CardRow::Kind::SourceHeading, "SOURCE", {}, {}, 0});
    rows.push_back({CardRow::Kind::Pair, {}, {diff.revisions->first, {}}, {diff.revisions->second, {}}, 0});
  }
  if (diff.coarse) rows.push_back({CardRow::Kind::Muted, "Too long to compare part by part", {}, {}, 0});
  return rows;
}

std::vector<CardRow> card_rows(const app::tab_caption::CaptionInput& input) {
  namespace tc = app::tab_caption;
  auto plain = [](std::string t) { return std::vector<CardRow>{{CardRow::Kind::Plain, std::move(t), {}, {}, 0}}; };
  if (std::holds_alternative<tc::SettingsInput>(input)) return plain("Settings");
  if (const auto* r = std::get_if<tc::RepositoryInput>(&input)) return plain(join(r->path.segments));
  if (const auto* c = std::get_if<tc::CompareInput>(&input)) return diff_card_rows(pd::path_diff(c->left, c->right));
  // The remaining case is read with std::get, which throws if the variant holds anything else, so
  // a new input type needs its own branch above. Two paths are compared, a single one is shown
  // plainly, and none gives a fixed title.
  const auto& e = std::get<tc::ExploreInput>(input);
  if (e.left && e.right) return diff_card_rows(pd::path_diff(*e.left, *e.right));
  if (e.left || e.right) return plain(join((e.left ? e.left : e.right)->segments));
  return plain("Explorer");
}

AnyElement pill(std::string_view t, const Ranges& ranges, size_t side, const HoverPalette& p) {
  const float s = p.scale;
  // Wrapping lets the pieces of a long path continue on further lines within the card's maximum
  // width.
  Div box = div().flex_row().flex_wrap().rounded(4 * s).pad_x(px(4 * s)).bg(p.pill[side]);
  for (Span& span : spans(t, ranges)) {
    if (span.marked)
      box.child(div().rounded(2 * s).bg(p.mark[side]).child(shown(span.text)));
    else
      box.child(text(shown(span.text)));
  }
  return into_any(std::move(box));
}

AnyElement keyed(std::string_view key, size_t side, AnyElement content, const HoverPalette& p) {
  const float s = p.scale;
  return into_any(div().flex_row().gap(px(8 * s)).items_start()
                      .child(div().w(px(10 * s)).flex_none().text_size(px(10 * s)).text_color(p.key[side])
                                 .child(std::string(key)))
                      .child(std::move(content)));
}

std::pair<AnyElement, AnyElement> diff_rows(const CardRow& row, const HoverPalette& p) {
  return {pill(row.left.text, row.left.ranges, 0, p), pill(row.right.text, row.right.ranges, 1, p)};
}

AnyElement hover_element(const app::tab_caption::CaptionInput& input, const HoverPalette& p) {
  const float s = p.scale;
  Div card = div().id("tab-hover-card").flex_col().gap(px(3 * s)).max_w(px(440 * s)).font_family(p.font)
                 .text_size(px(12 * s)).line_height(px(19 * s)).text_color(p.text);
  for (const CardRow& row : card_rows(input)) {
    switch (row.kind) {
      case CardRow::Kind::Plain: card.child(text(shown(row.text))); break;
      case CardRow::Kind::Shared: card.child(text(shown(row.text)).text_color(p.shared)); break;
      case CardRow::Kind::Muted: card.child(text(row.text).text_color(p.muted)); break;
      case CardRow::Kind::Pair: {
        auto [left, right] = diff_rows(row, p);
        card.child(div().flex_row().items_center().child(std::move(left)).child(arrow(p)).child(std::move(right)));
        break;
      }
      case CardRow::Kind::Keyed: {
        // A keyed row fills just one of its two texts; row.side selects that text, its letter and
        // its colours together, so they must agree.
        const PillText& side = row.side == 0 ? row.left : row.right;
        card.child(keyed(row.side == 0 ? "L" : "R", row.side, pill(side.text, side.ranges, row.side, p), p));
        break;
      }
      case CardRow::Kind::SourceHeading:
        card.child(div().text_size(px(10.5f * s)).text_color(p.muted).border_t(1)
                       .border_color(p.muted.with_alpha(p.muted.a * 0.3f)).pt(px(3 * s)).mt(px(2 * s))
                       .child(row.text));
        break;
    }
  }
  return into_any(std::move(card));
}

AnyElement hover_with_note(const app::tab_caption::CaptionInput& input, const HoverPalette& p,
                           const std::optional<Note>& note) {
  if (!note) return hover_element(input, p);
  const float s = p.scale;
  Div lines = div().id("tab-hover-note").flex_col().max_w(px(440 * s)).text_size(px(12 * s)).text_color(note->color);
  size_t at = 0;
  // The comparison includes the end, so an empty note or one ending in a newline still gives a
  // final empty line. For "a\nb" the position goes 0, 2, 4, and 4 is past the size of 3, which
  // ends the loop.
  while (at <= note->text.size()) {
    size_t end = note->text.find('\n', at);
    if (end == std::string::npos) end = note->text.size();
    lines.child(text(shown(std::string_view(note->text).substr(at, end - at))));
    at = end + 1;
  }
  return into_any(div().flex_col().gap(px(6 * s)).child(std::move(lines)).child(hover_element(input, p)));
}

// The returned function runs after this call, when the theme reference may no longer be valid. The
// two colours and the radius are therefore copied out of it, and the input, palette and note are
// moved into the closure.
std::function<AnyElement(Window&)> card_tooltip(app::tab_caption::CaptionInput input, HoverPalette palette,
                                                std::optional<Note> note, const Theme& theme, float s) {
  return [input = std::move(input), palette = std::move(palette), note = std::move(note),
          pop = theme.colors.popover_background, edge = theme.colors.border, radius = theme.radius, s](Window&) {
    return into_any(div().id("tab-hover").p(px(8 * s)).rounded(radius * s).bg(pop).border(1).border_color(edge)
                        .shadow({Rgba::hex(0x00000026), {0, 2 * s}, 8 * s, 0})
                        .child(hover_with_note(input, palette, note)));
  };
}

}  // namespace tab_hover

}  // namespace quibra::ui
