#pragma once
// The style of a box, and the fluent builder every styled element shares:
// layout (flex, sizes, spacing, insets, overflow), paint (background,
// borders, radii, shadows, opacity) and the text style its text inherits.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/layout.h"
#include "toolkit/platform.h"
#include "toolkit/text.h"

namespace quibra::toolkit {

// Short forms for lengths: px(4), rems(1.5), pct(50), auto_len().
constexpr Length px(float v) { return Length::px(v); }
constexpr Length rems(float v) { return Length::rem(v); }
constexpr Length pct(float v) { return Length::percent(v); }
constexpr Length auto_len() { return Length::automatic(); }

// How text breaks into rows: at word boundaries, or never.
enum class WhiteSpace : uint8_t { Normal, NoWrap };
// What happens to text wider than its box: nothing (it is clipped by an
// ancestor, if any) or an end ellipsis.
enum class TextOverflow : uint8_t { Clip, EllipsisEnd };
enum class TextAlign : uint8_t { Left, Center, Right };

// The inherited text properties; each unset one comes from the parent.
struct TextStyleRefinement {
  std::optional<std::string> font_family;
  std::optional<float> font_weight;
  std::optional<FontStyle> font_style;
  std::optional<std::vector<FontFeature>> font_features;
  std::optional<std::vector<std::string>> font_fallbacks;
  std::optional<Length> font_size;    // px or rem
  std::optional<Length> line_height;  // px or rem; unset: 1.3 times the size
  std::optional<Rgba> color;
  std::optional<WhiteSpace> white_space;
  std::optional<TextOverflow> overflow;
  std::optional<TextAlign> align;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
  bool empty() const {
    return !font_family && !font_weight && !font_style && !font_features && !font_fallbacks && !font_size &&
           !line_height && !color && !white_space && !overflow && !align && !underline && !strikethrough;
  }
};

// A resolved text style, in pixels.
struct TextStyle {
  Font font;
  float font_size = 14;
  std::optional<float> line_height;
  Rgba color{0, 0, 0, 1};
  WhiteSpace white_space = WhiteSpace::Normal;
  TextOverflow overflow = TextOverflow::Clip;
  TextAlign align = TextAlign::Left;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const TextStyle&) const = default;
  float line_height_px() const { return line_height.value_or(std::round(font_size * 1.3f)); }
  // Applies `r` on top; rem lengths resolve against `rem`.
  TextStyle refined(const TextStyleRefinement& r, float rem) const;
};

struct BoxShadow {
  Rgba color;
  Point offset;
  float blur_radius = 0;
  float spread_radius = 0;
};

// Everything a box can be given. The layout part goes to the flex engine as is.
struct Style {
  LayoutStyle layout;
  std::optional<Rgba> background;
  Rgba border_color;
  Corners corner_radii;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  std::optional<CursorStyle> cursor;
  TextStyleRefinement text;
  // Whether the box hides the mouse from what is painted below it.
  bool block_mouse = false;
};

// The builder methods, mixed into Style and every styled element. `Self`
// provides `Style& style()`. Each method returns the object as an rvalue so
// that calls chain on temporaries: div().flex_col().gap(px(4)).child(...).
template <class Self>
class Styled {
 public:
  // Applies `f` to this builder when `cond` holds.
  template <class F>
  Self&& when(bool cond, F&& f) {
    Self& me = static_cast<Self&>(*this);
    if (cond) f(me);
    return std::move(me);
  }

  // --- flex ---
  Self&& flex() { return set([](Style& s) { s.layout.direction = FlexDirection::Row; }); }
  Self&& flex_row() { return flex(); }
  Self&& flex_col() { return set([](Style& s) { s.layout.direction = FlexDirection::Column; }); }
  Self&& flex_wrap() { return set([](Style& s) { s.layout.wrap = FlexWrap::Wrap; }); }
  Self&& grow(float g = 1) { return set([=](Style& s) { s.layout.grow = g; }); }
  Self&& shrink(float f = 1) { return set([=](Style& s) { s.layout.shrink = f; }); }
  Self&& shrink_0() { return shrink(0); }
  Self&& basis(Length l) { return set([=](Style& s) { s.layout.basis = l; }); }
  // Grow, shrink 1 and basis 0: shares the free room by grow factors.
  Self&& flex_1() { return set([](Style& s) { s.layout.grow = 1, s.layout.shrink = 1, s.layout.basis = Length::px(0); }); }
  Self&& flex_none() { return set([](Style& s) { s.layout.grow = 0, s.layout.shrink = 0; }); }
  Self&& gap(Length l) { return set([=](Style& s) { s.layout.row_gap = l, s.layout.column_gap = l; }); }
  Self&& gap_x(Length l) { return set([=](Style& s) { s.layout.column_gap = l; }); }
  Self&& gap_y(Length l) { return set([=](Style& s) { s.layout.row_gap = l; }); }
  Self&& justify(Justify j) { return set([=](Style& s) { s.layout.justify = j; }); }
  Self&& justify_start() { return justify(Justify::Start); }
  Self&& justify_end() { return justify(Justify::End); }
  Self&& justify_center() { return justify(Justify::Center); }
  Self&& justify_between() { return justify(Justify::SpaceBetween); }
  Self&& justify_around() { return justify(Justify::SpaceAround); }
  Self&& items(Align a) { return set([=](Style& s) { s.layout.align_items = a; }); }
  Self&& items_start() { return items(Align::Start); }
  Self&& items_end() { return items(Align::End); }
  Self&& items_center() { return items(Align::Center); }
  Self&& self_align(Align a) { return set([=](Style& s) { s.layout.align_self = a; }); }
  Self&& content_align(Align a) { return set([=](Style& s) { s.layout.align_content = a; }); }

  // --- sizes ---
  Self&& w(Length l) { return set([=](Style& s) { s.layout.width = l; }); }
  Self&& h(Length l) { return set([=](Style& s) { s.layout.height = l; }); }
  Self&& size(Length l) { return set([=](Style& s) { s.layout.width = l, s.layout.height = l; }); }
  Self&& size_full() { return size(pct(100)); }
  Self&& w_full() { return w(pct(100)); }
  Self&& h_full() { return h(pct(100)); }
  Self&& min_w(Length l) { return set([=](Style& s) { s.layout.min_width = l; }); }
  Self&& min_h(Length l) { return set([=](Style& s) { s.layout.min_height = l; }); }
  Self&& max_w(Length l) { return set([=](Style& s) { s.layout.max_width = l; }); }
  Self&& max_h(Length l) { return set([=](Style& s) { s.layout.max_height = l; }); }

  // --- spacing ---
  Self&& p(Length l) { return set([=](Style& s) { s.layout.padding = Sides<Length>::all(l); }); }
  Self&& pad_x(Length l) { return set([=](Style& s) { s.layout.padding.left = l, s.layout.padding.right = l; }); }
  Self&& pad_y(Length l) { return set([=](Style& s) { s.layout.padding.top = l, s.layout.padding.bottom = l; }); }
  Self&& pt(Length l) { return set([=](Style& s) { s.layout.padding.top = l; }); }
  Self&& pr(Length l) { return set([=](Style& s) { s.layout.padding.right = l; }); }
  Self&& pb(Length l) { return set([=](Style& s) { s.layout.padding.bottom = l; }); }
  Self&& pl(Length l) { return set([=](Style& s) { s.layout.padding.left = l; }); }
  Self&& m(Length l) { return set([=](Style& s) { s.layout.margin = Sides<Length>::all(l); }); }
  Self&& mx(Length l) { return set([=](Style& s) { s.layout.margin.left = l, s.layout.margin.right = l; }); }
  Self&& my(Length l) { return set([=](Style& s) { s.layout.margin.top = l, s.layout.margin.bottom = l; }); }
  Self&& mt(Length l) { return set([=](Style& s) { s.layout.margin.top = l; }); }
  Self&& mr(Length l) { return set([=](Style& s) { s.layout.margin.right = l; }); }
  Self&& mb(Length l) { return set([=](Style& s) { s.layout.margin.bottom = l; }); }
  Self&& ml(Length l) { return set([=](Style& s) { s.layout.margin.left = l; }); }

  // --- position ---
  Self&& relative() { return set([](Style& s) { s.layout.position = Position::Relative; }); }
  Self&& absolute() { return set([](Style& s) { s.layout.position = Position::Absolute; }); }
  Self&& top(Length l) { return set([=](Style& s) { s.layout.inset.top = l; }); }
  Self&& right(Length l) { return set([=](Style& s) { s.layout.inset.right = l; }); }
  Self&& bottom(Length l) { return set([=](Style& s) { s.layout.inset.bottom = l; }); }
  Self&& left(Length l) { return set([=](Style& s) { s.layout.inset.left = l; }); }
  Self&& inset(Length l) { return set([=](Style& s) { s.layout.inset = Sides<Length>::all(l); }); }

  // --- overflow ---
  Self&& overflow_hidden() { return set([](Style& s) { s.layout.overflow_x = s.layout.overflow_y = Overflow::Clip; }); }
  Self&& overflow_x_hidden() { return set([](Style& s) { s.layout.overflow_x = Overflow::Clip; }); }
  Self&& overflow_y_hidden() { return set([](Style& s) { s.layout.overflow_y = Overflow::Clip; }); }
  Self&& overflow_scroll() { return set([](Style& s) { s.layout.overflow_x = s.layout.overflow_y = Overflow::Scroll; }); }
  Self&& overflow_x_scroll() { return set([](Style& s) { s.layout.overflow_x = Overflow::Scroll; }); }
  Self&& overflow_y_scroll() { return set([](Style& s) { s.layout.overflow_y = Overflow::Scroll; }); }

  // --- paint ---
  Self&& bg(Rgba c) { return set([=](Style& s) { s.background = c; }); }
  Self&& border(float width) { return set([=](Style& s) { s.layout.border = Sides<float>::all(width); }); }
  Self&& border_t(float width) { return set([=](Style& s) { s.layout.border.top = width; }); }
  Self&& border_r(float width) { return set([=](Style& s) { s.layout.border.right = width; }); }
  Self&& border_b(float width) { return set([=](Style& s) { s.layout.border.bottom = width; }); }
  Self&& border_l(float width) { return set([=](Style& s) { s.layout.border.left = width; }); }
  Self&& border_color(Rgba c) { return set([=](Style& s) { s.border_color = c; }); }
  Self&& rounded(float r) { return set([=](Style& s) { s.corner_radii = Corners::all(r); }); }
  Self&& corner_radii(Corners c) { return set([=](Style& s) { s.corner_radii = c; }); }
  Self&& shadow(BoxShadow sh) { return set([=](Style& s) { s.shadows.push_back(sh); }); }
  Self&& opacity(float o) { return set([=](Style& s) { s.opacity = o; }); }
  Self&& cursor(CursorStyle c) { return set([=](Style& s) { s.cursor = c; }); }
  Self&& cursor_pointer() { return cursor(CursorStyle::PointingHand); }
  // Hides the mouse from whatever is painted below this box.
  Self&& block_mouse() { return set([](Style& s) { s.block_mouse = true; }); }
  // Fixes the rem for this subtree, whatever the window's rem is.
  Self&& rem_size(float v) { return set([=](Style& s) { s.layout.rem_size = v; }); }

  // --- text, inherited by the subtree ---
  Self&& text_color(Rgba c) { return set([=](Style& s) { s.text.color = c; }); }
  Self&& text_size(Length l) { return set([=](Style& s) { s.text.font_size = l; }); }
  Self&& line_height(Length l) { return set([=](Style& s) { s.text.line_height = l; }); }
  Self&& font_family(std::string f) { return set([f = std::move(f)](Style& s) { s.text.font_family = f; }); }
  Self&& font_weight(float wgt) { return set([=](Style& s) { s.text.font_weight = wgt; }); }
  Self&& italic() { return set([](Style& s) { s.text.font_style = FontStyle::Italic; }); }
  Self&& font_features(std::vector<FontFeature> f) { return set([f = std::move(f)](Style& s) { s.text.font_features = f; }); }
  Self&& whitespace_nowrap() { return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; }); }
  Self&& text_ellipsis() { return set([](Style& s) { s.text.overflow = TextOverflow::EllipsisEnd; }); }
  // One line with an end ellipsis.
  Self&& truncate() { return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap, s.text.overflow = TextOverflow::EllipsisEnd; }); }
  Self&& text_align(TextAlign a) { return set([=](Style& s) { s.text.align = a; }); }
  Self&& underline() { return set([](Style& s) { s.text.underline = true; }); }

 private:
  template <class F>
  Self&& set(F&& f) {
    Self& me = static_cast<Self&>(*this);
    f(me.style());
    return std::move(me);
  }
};

// A style that is itself a builder, for hover and similar refinements:
// .hover([](StyleBuilder& s) { s.bg(red); })
class StyleBuilder : public Styled<StyleBuilder> {
 public:
  StyleBuilder() = default;
  explicit StyleBuilder(Style s) : style_(std::move(s)) {}
  Style& style() { return style_; }

 private:
  Style style_;
};

}  // namespace quibra::toolkit
