/*
 * Edits a UTF-8 string together with its selection, an optional marked range and two stacks of
 * whole-text states. Edits from keys, clipboard and input method reach replace_range, which saves
 * a state when asked, splices the bytes, puts the caret after them and raises the revision.
 * set_text and step assign the text directly and reset the marked range and typing run themselves.
 * Caret moves end in select, which snaps offsets to character starts.
 */
#include "toolkit/components/text_model.h"

#include <algorithm>

#include "base/utf8.h"
#include "toolkit/text.h"

namespace quibra::toolkit {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Every code point from 0x80 up counts as part of a word, so "wörld" is one word; non-ASCII spaces
// and punctuation count too.
bool is_word_char(char32_t c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

size_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

constexpr size_t kUndoDepth = 200;

}  // namespace

void TextModel::set_text(std::string_view text) {
  std::string t(text);
  if (!multiline_) std::replace_if(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  // Compared after flattening: in a single-line model holding "a b", setting "a\nb" keeps the
  // selection, the undo steps and the revision.
  if (t == text_) return;
  text_ = std::move(t);
  sel_ = {text_.size(), text_.size()};
  marked_.reset();
  undo_.clear();
  redo_.clear();
  coalesce_typing_ = false;
  ++revision_;
}

std::string_view TextModel::selected_text() const {
  return std::string_view(text_).substr(sel_.start(), sel_.end() - sel_.start());
}

size_t TextModel::prev_boundary(size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && is_continuation(static_cast<unsigned char>(text_[offset]))) --offset;
  return offset;
}

size_t TextModel::next_boundary(size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  ++offset;
  while (offset < text_.size() && is_continuation(static_cast<unsigned char>(text_[offset]))) ++offset;
  return offset;
}

void TextModel::select(size_t anchor, size_t head) {
  // An offset past the end becomes the end, and one inside a character falls back to its first
  // byte.
  auto snap = [&](size_t o) {
    o = std::min(o, text_.size());
    while (o > 0 && o < text_.size() && is_continuation(static_cast<unsigned char>(text_[o]))) --o;
    return o;
  };
  sel_ = {snap(anchor), snap(head)};
  coalesce_typing_ = false;
}

void TextModel::select_all() { select(0, text_.size()); }

void TextModel::move_to(size_t offset, bool extend) { select(extend ? sel_.anchor : offset, offset); }

// Must run before the text changes, since it stores the text and selection as they stand. A new
// edit also drops the redo states, which belong to the branch it leaves.
void TextModel::snapshot() {
  undo_.push_back({text_, sel_});
  if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  redo_.clear();
}

// Needs start <= end <= text_.size(). Without `record` the edit joins the undo step before it. The
// marked range is not adjusted here, so callers clear or set it.
void TextModel::replace_range(size_t start, size_t end, std::string_view text, bool record) {
  if (record) snapshot();
  text_.replace(start, end - start, text);
  sel_ = {start + text.size(), start + text.size()};
  ++revision_;
}

void TextModel::insert(std::string_view typed) {
  std::string t(typed);
  if (!multiline_) {
    // A pasted line break must not end a single-line field's text early.
    std::string flat;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
      flat += (t[i] == '\n' || t[i] == '\r') ? ' ' : t[i];
    }
    t = std::move(flat);
  } else {
    std::string norm;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r') {
        norm += '\n';
        if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      } else {
        norm += t[i];
      }
    }
    t = std::move(norm);
  }
  t = base::to_valid_utf8(t);
  size_t start = sel_.start(), end = sel_.end();
  // A running composition is replaced even when the selection lies elsewhere or covers only part
  // of it.
  if (marked_) {
    start = marked_->start();
    end = marked_->end();
    marked_.reset();
  }
  if (t.empty() && start == end) return;
  // Typing one character after another is one step to undo.
  bool single = t.size() <= 4 && t.find(' ') == std::string::npos && start == end;
  // Four bytes is the longest UTF-8 character. Typing "a", "b", "c", " ", "d" saves a state at
  // "a", at the space, which ends the run, and at "d", so undo gives "abc ", "abc" and then "".
  replace_range(start, end, t, !(single && coalesce_typing_));
  coalesce_typing_ = single;
}

// Marked text becomes ordinary text first. At the start of the text nothing is deleted, and no
// undo step or revision is spent.
void TextModel::backspace(bool word) {
  marked_.reset();
  coalesce_typing_ = false;
  if (!sel_.empty()) {
    replace_range(sel_.start(), sel_.end(), "", true);
    return;
  }
  size_t from = word ? word_left(sel_.head) : prev_boundary(sel_.head);
  if (from == sel_.head) return;
  replace_range(from, sel_.head, "", true);
}

void TextModel::delete_forward(bool word) {
  marked_.reset();
  coalesce_typing_ = false;
  if (!sel_.empty()) {
    replace_range(sel_.start(), sel_.end(), "", true);
    return;
  }
  size_t to = word ? word_right(sel_.head) : next_boundary(sel_.head);
  if (to == sel_.head) return;
  replace_range(sel_.head, to, "", true);
}

// Skips what is not a word, then the word itself: in "héllo wörld_x  end" byte 17, before "end",
// passes two spaces to 15 and stops at 7. decode_utf8 advances its index, hence the copy in the
// lambda.
size_t TextModel::word_left(size_t o) const {
  auto char_before = [&](size_t at) {
    size_t p = prev_boundary(at);
    size_t i = p;
    return decode_utf8(text_, i);
  };
  while (o > 0 && !is_word_char(char_before(o))) o = prev_boundary(o);
  while (o > 0 && is_word_char(char_before(o))) o = prev_boundary(o);
  return o;
}

size_t TextModel::word_right(size_t o) const {
  auto char_at = [&](size_t at) {
    size_t i = at;
    return decode_utf8(text_, i);
  };
  while (o < text_.size() && !is_word_char(char_at(o))) o = next_boundary(o);
  while (o < text_.size() && is_word_char(char_at(o))) o = next_boundary(o);
  return o;
}

void TextModel::move_left(bool extend, bool word) {
  if (!extend && !sel_.empty() && !word) return move_to(sel_.start());
  move_to(word ? word_left(sel_.head) : prev_boundary(sel_.head), extend);
}

void TextModel::move_right(bool extend, bool word) {
  if (!extend && !sel_.empty() && !word) return move_to(sel_.end());
  move_to(word ? word_right(sel_.head) : next_boundary(sel_.head), extend);
}

size_t TextModel::line_start(size_t o) const {
  if (!multiline_) return 0;
  // The search starts one byte before `o`, so a caret sitting on a line break still belongs to the
  // line it ends. At 0 that subtraction would wrap and search the whole text.
  auto p = o == 0 ? std::string::npos : text_.rfind('\n', o - 1);
  return p == std::string::npos ? 0 : p + 1;
}

size_t TextModel::line_end(size_t o) const {
  if (!multiline_) return text_.size();
  auto p = text_.find('\n', o);
  return p == std::string::npos ? text_.size() : p;
}

void TextModel::move_home(bool extend) { move_to(line_start(sel_.head), extend); }
void TextModel::move_end(bool extend) { move_to(line_end(sel_.head), extend); }

// The column is counted in characters and not remembered between moves, so passing a short line
// shortens it. start - 1 is the break ending the line above, where the walk stops.
void TextModel::move_up(bool extend) {
  size_t start = line_start(sel_.head);
  if (start == 0) return move_to(0, extend);
  size_t column = 0;
  for (size_t o = start; o < sel_.head; o = next_boundary(o)) ++column;
  size_t prev = line_start(start - 1), o = prev;
  for (; column > 0 && o < start - 1; --column) o = next_boundary(o);
  move_to(o, extend);
}

void TextModel::move_down(bool extend) {
  size_t end = line_end(sel_.head);
  if (end == text_.size()) return move_to(text_.size(), extend);
  size_t column = 0;
  for (size_t o = line_start(sel_.head); o < sel_.head; o = next_boundary(o)) ++column;
  // In "abcdef\nxy\nlonger line" a caret at 5 has end 6, so the next line spans 7 to 9 and column
  // 5 is clipped to 9.
  size_t next = end + 1, next_end = line_end(next), o = next;
  for (; column > 0 && o < next_end; --column) o = next_boundary(o);
  move_to(o, extend);
}

std::string TextModel::copy() const { return std::string(selected_text()); }

std::string TextModel::cut() {
  std::string s = copy();
  if (!s.empty()) {
    // The marked range would point into text that is gone.
    marked_.reset();
    coalesce_typing_ = false;
    replace_range(sel_.start(), sel_.end(), "", true);
  }
  return s;
}

bool TextModel::undo() { return step(undo_, redo_); }

bool TextModel::redo() { return step(redo_, undo_); }

// Restores the newest state of `from` and keeps the present one in `to`.
bool TextModel::step(std::vector<State>& from, std::vector<State>& to) {
  if (from.empty()) return false;
  // Pushed directly instead of through snapshot(), which would clear the redo stack that this call
  // is reading or filling.
  to.push_back({text_, sel_});
  State s = std::move(from.back());
  from.pop_back();
  text_ = std::move(s.text);
  sel_ = s.sel;
  marked_.reset();
  coalesce_typing_ = false;
  ++revision_;
  return true;
}

size_t TextModel::line_count() const {
  if (!multiline_) return 1;
  return size_t(std::count(text_.begin(), text_.end(), '\n')) + 1;
}

// Each branch returns true once the key is recognised, even if nothing changed, as with undo on an
// empty stack; false leaves the key to others.
bool TextModel::handle_key(const Keystroke& k) {
  const Modifiers& m = k.modifiers;
  bool word = m.control || m.alt;
  if (m.platform || m.function) return false;
  const std::string& key = k.key;
  if (key == "left") return move_left(m.shift, word), true;
  if (key == "right") return move_right(m.shift, word), true;
  if (key == "home") return (m.control ? move_to(0, m.shift) : move_home(m.shift)), true;
  if (key == "end") return (m.control ? move_to(text_.size(), m.shift) : move_end(m.shift)), true;
  if (multiline_ && key == "up" && !m.control && !m.alt) return move_up(m.shift), true;
  if (multiline_ && key == "down" && !m.control && !m.alt) return move_down(m.shift), true;
  if (key == "backspace" && !m.shift) return backspace(word), true;
  if (key == "delete" && !m.shift) return delete_forward(word), true;
  if (multiline_ && key == "enter" && !m.control && !m.alt) return insert("\n"), true;
  if (m.control && !m.alt) {
    if (key == "a" && !m.shift) return select_all(), true;
    if (key == "z" && !m.shift) return undo(), true;
    if ((key == "z" && m.shift) || (key == "y" && !m.shift)) return redo(), true;
  }
  return false;
}

size_t TextModel::utf16_to_offset(size_t units) const {
  size_t i = 0, count = 0;
  while (i < text_.size() && count < units) {
    // Half a surrogate pair lands after its character, never inside it.
    count += utf16_units(decode_utf8(text_, i));
  }
  return i;
}

size_t TextModel::offset_to_utf16(size_t offset) const {
  size_t i = 0, count = 0;
  offset = std::min(offset, text_.size());
  while (i < offset) count += utf16_units(decode_utf8(text_, i));
  return count;
}

Utf16Range TextModel::selection_utf16() const {
  return {offset_to_utf16(sel_.start()), offset_to_utf16(sel_.end())};
}

std::optional<Utf16Range> TextModel::marked_utf16() const {
  if (!marked_) return std::nullopt;
  return Utf16Range{offset_to_utf16(marked_->start()), offset_to_utf16(marked_->end())};
}

std::string TextModel::text_for_utf16(Utf16Range r) const {
  size_t a = utf16_to_offset(std::min(r.start, r.end)), b = utf16_to_offset(std::max(r.start, r.end));
  return text_.substr(a, b - a);
}

void TextModel::replace_utf16(std::optional<Utf16Range> range, std::string_view text) {
  if (range) {
    // insert() prefers marked text over the selection, so the mark must go first for the given
    // range to be the one replaced.
    marked_.reset();
    sel_ = {utf16_to_offset(std::min(range->start, range->end)),
            utf16_to_offset(std::max(range->start, range->end))};
  }
  insert(text);
}

void TextModel::replace_and_mark_utf16(std::optional<Utf16Range> range, std::string_view text,
                                       std::optional<Utf16Range> selected_in_marked) {
  // An explicit range wins, then the running composition, then the selection. marked_ must keep
  // its old value until replace_range is called, as its absence is what asks for an undo step.
  size_t start, end;
  if (range) {
    start = utf16_to_offset(std::min(range->start, range->end));
    end = utf16_to_offset(std::max(range->start, range->end));
  } else if (marked_) {
    start = marked_->start();
    end = marked_->end();
  } else {
    start = sel_.start();
    end = sel_.end();
  }
  std::string t = base::to_valid_utf8(std::string(text));
  // A composition is one undo step, taken when it starts.
  replace_range(start, end, t, !marked_);
  coalesce_typing_ = false;
  if (t.empty()) {
    marked_.reset();
    return;
  }
  marked_ = TextSelection{start, start + t.size()};
  if (selected_in_marked) {
    // The wanted selection counts UTF-16 units from the start of the marked text. With "你" marked
    // at byte 1 of "a你😀b", base16 is 1, so units 0 to 1 become 1 to 2 and then bytes 1 to 4.
    size_t base16 = offset_to_utf16(start);
    size_t a = utf16_to_offset(base16 + selected_in_marked->start);
    size_t b = utf16_to_offset(base16 + selected_in_marked->end);
    sel_ = {std::clamp(a, start, start + t.size()), std::clamp(b, start, start + t.size())};
  }
}

// Keeps the composed text as it stands and only ends the composition.
void TextModel::unmark() { marked_.reset(); }

}  // namespace quibra::toolkit
