#pragma once
// The text measures of entry names and content rows, in their first form:
// what the typography needs of them (a face, a size, a name's width). The
// measuring layer of the compare view replaces this with its full measures.
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/text.h"

namespace quibra::ui {

// Entry names: the entry face at the entry text size.
class NameMeasure {
 public:
  NameMeasure(toolkit::TextSystem& text, std::string face, bool show_whitespace, float size)
      : text_(&text), face_(std::move(face)), show_whitespace_(show_whitespace), size_(size) {}
  // The width of `text` in logical pixels.
  float line_width(std::string_view text) const;
  const std::string& face() const { return face_; }
  float size() const { return size_; }
  bool show_whitespace() const { return show_whitespace_; }

 private:
  toolkit::TextSystem* text_;
  std::string face_;
  bool show_whitespace_;
  float size_;
};

// Content rows: the face, the tab width and the content text size.
struct ContentMeasure {
  bool monospace = true;
  std::string face;
  uint32_t tab_size = 4;
  float size = 0;
};

// The line-number gutter of content rows.
struct GutterMetrics {
  bool show_gutter = true;
  float row_height = 0;
  float zoom = 1;
};

}  // namespace quibra::ui
