/*
 * Lays the set fields of a refinement over a copy of the inherited text style, taking the font
 * size before the line height because the latter depends on it.
 */
#include "toolkit/style.h"

namespace quibra::toolkit {

TextStyle TextStyle::refined(const TextStyleRefinement& r, float rem) const {
  TextStyle t = *this;
  if (r.font_family) t.font.family = *r.font_family;
  if (r.font_weight) t.font.weight = *r.font_weight;
  if (r.font_style) t.font.style = *r.font_style;
  if (r.font_features) t.font.features = *r.font_features;
  if (r.font_fallbacks) t.font.fallbacks = *r.font_fallbacks;
  if (r.font_size) {
    // A length that resolves to nothing keeps the inherited size. Going from 14 to 28 turns an
    // inherited line height of 20 into 40.
    float size = r.font_size->resolve(font_size, rem).value_or(font_size);
    // A new size without a new line height scales the inherited one.
    if (!r.line_height && t.line_height && font_size > 0) t.line_height = *t.line_height * size / font_size;
    t.font_size = size;
  }
  // Uses the new font size. A length that resolves to nothing unsets the line height, so
  // line_height_px() falls back to its default.
  if (r.line_height) t.line_height = r.line_height->resolve(t.font_size, rem);
  if (r.color) t.color = *r.color;
  if (r.white_space) t.white_space = *r.white_space;
  if (r.overflow) t.overflow = *r.overflow;
  if (r.align) t.align = *r.align;
  if (r.underline) t.underline = *r.underline;
  if (r.strikethrough) t.strikethrough = *r.strikethrough;
  return t;
}

}  // namespace quibra::toolkit
