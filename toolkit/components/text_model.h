#pragma once
// The editing state of a text input: the text, the selection, the input
// method's marked text, and the edits keys and the clipboard make. Offsets
// are bytes of the UTF-8 text and always lie on character boundaries; the
// input method speaks UTF-16, converted here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/input.h"

namespace quibra::toolkit {

struct TextSelection {
  size_t anchor = 0;  // where the selection started
  size_t head = 0;    // where the caret is
  size_t start() const { return anchor < head ? anchor : head; }
  size_t end() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  bool operator==(const TextSelection&) const = default;
};

class TextModel {
 public:
  explicit TextModel(bool multiline = false) : multiline_(multiline) {}

  const std::string& text() const { return text_; }
  // Replaces the whole text, caret at its end; not an edit (no undo step).
  void set_text(std::string_view text);
  bool multiline() const { return multiline_; }
  // Bumped by every change of the text, so views can tell edits apart.
  uint64_t revision() const { return revision_; }

  const TextSelection& selection() const { return sel_; }
  std::string_view selected_text() const;
  void select(size_t anchor, size_t head);
  void select_all();
  // Moves the caret to `offset`; with `extend` the anchor stays.
  void move_to(size_t offset, bool extend = false);

  // Replaces the selection (or the marked text) with `text`. A single-line
  // model turns line breaks into spaces. Ends any composition.
  void insert(std::string_view text);
  void backspace(bool word = false);
  void delete_forward(bool word = false);
  // Caret moves by character or by word, left or right; without `extend` a
  // selection collapses to its near end first.
  void move_left(bool extend, bool word = false);
  void move_right(bool extend, bool word = false);
  // To the start or end of the line (of the text in a single-line model).
  void move_home(bool extend);
  void move_end(bool extend);
  // Multi-line: to the same column (in characters) of the line above or
  // below; at the first line up goes to the start, at the last down to the
  // end.
  void move_up(bool extend);
  void move_down(bool extend);

  // Clipboard: the text to copy (the selection, empty when none); cut also
  // removes it. Paste goes through insert().
  std::string copy() const;
  std::string cut();

  bool undo();
  bool redo();

  // Lines of the text (a single-line model has one).
  size_t line_count() const;

  // Handles an editing keystroke; returns whether it was one. Keys that
  // type text come through insert() from the input method instead.
  bool handle_key(const Keystroke& k);

  // --- input method (UTF-16 code units) ---
  std::optional<TextSelection> marked() const { return marked_; }
  Utf16Range selection_utf16() const;
  std::optional<Utf16Range> marked_utf16() const;
  std::string text_for_utf16(Utf16Range range) const;
  void replace_utf16(std::optional<Utf16Range> range, std::string_view text);
  void replace_and_mark_utf16(std::optional<Utf16Range> range, std::string_view text,
                              std::optional<Utf16Range> selected_in_marked);
  void unmark();

  size_t utf16_to_offset(size_t units) const;
  size_t offset_to_utf16(size_t offset) const;

  size_t prev_boundary(size_t offset) const;
  size_t next_boundary(size_t offset) const;

 private:
  void replace_range(size_t start, size_t end, std::string_view text, bool record);
  void snapshot();
  size_t word_left(size_t offset) const;
  size_t word_right(size_t offset) const;
  size_t line_start(size_t offset) const;
  size_t line_end(size_t offset) const;

  struct State {
    std::string text;
    TextSelection sel;
  };
  bool step(std::vector<State>& from, std::vector<State>& to);

  std::string text_;
  TextSelection sel_;
  std::optional<TextSelection> marked_;
  bool multiline_ = false;
  uint64_t revision_ = 0;
  std::vector<State> undo_, redo_;
  bool coalesce_typing_ = false;
};

}  // namespace quibra::toolkit
