#pragma once
// A text the mouse selects: a drag from the press, a double click the word
// under it, a triple click its whole line. The window keeps one such
// selection at a time (`Window::selected_text`), drawn in the theme's
// selection colour; lines break at "\n" only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/element.h"

namespace quibra::toolkit {

class SelectableText : public Element, public Styled<SelectableText> {
 public:
  explicit SelectableText(std::string s) : text_(std::move(s)) {}
  Style& style() { return style_; }
  SelectableText&& id(ElementId i) {
    id_ = std::move(i);
    return std::move(*this);
  }

 protected:
  LayoutId request_layout(Window& w) override;
  void do_prepaint(Window& w, const Bounds& b) override;
  void do_paint(Window& w, const Bounds& b) override;

 private:
  std::string text_;
  Style style_;
  TextStyle resolved_;
};

inline SelectableText selectable_text(std::string s) { return SelectableText(std::move(s)); }

// The byte range a double click at `at` selects: the run of word characters
// (letters, digits, "_" and every non-ASCII character), of blanks, or the
// one other character there; a click past a line's end takes what precedes.
std::pair<size_t, size_t> word_range_at(std::string_view text, size_t at);
// The line holding `at`, without its line break.
std::pair<size_t, size_t> line_range_at(std::string_view text, size_t at);

}  // namespace quibra::toolkit
