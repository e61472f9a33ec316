#pragma once
// What every editing operation returns: byte-range edits of the snapshot it
// read, and the selections after them. Every offset of one outcome refers to
// that snapshot, never to the text after an earlier edit of the same list, so
// whoever applies them goes from the last edit to the first (or shifts).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "view/text_cursor/selections.h"

namespace quibra::view::text_cursor::command {

// The editor maps an undecided guess to Tabs.
struct IndentStyle {
  enum class Kind : uint8_t { Tabs, Spaces };
  Kind kind = Kind::Tabs;
  uint32_t width = 0;  // Spaces only

  static constexpr IndentStyle tabs() { return {Kind::Tabs, 0}; }
  static constexpr IndentStyle spaces(uint32_t width) { return {Kind::Spaces, width}; }
  bool operator==(const IndentStyle&) const = default;
};

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // not before start
  bool operator==(const ByteRange&) const = default;
};

struct TextEdit {
  ByteRange range;
  // Shared so that one text typed at many carets is held once.
  std::shared_ptr<const std::string> text;

  // The replacement is made valid UTF-8 here.
  static TextEdit make(ByteRange range, std::string_view text);
  static TextEdit shared(ByteRange range, std::shared_ptr<const std::string> text) { return {range, std::move(text)}; }
  std::string_view replacement() const { return text ? std::string_view(*text) : std::string_view(); }
  bool operator==(const TextEdit& o) const { return range == o.range && replacement() == o.replacement(); }
};
std::ostream& operator<<(std::ostream& os, const TextEdit& e);

struct EditOutcome {
  std::vector<TextEdit> edits;  // ascending, never overlapping
  selections::Selections selections;
  bool operator==(const EditOutcome&) const = default;
};

// Rows below the line count that the selections touch, ascending without
// repeats; a multi-row selection ending at column 0 leaves its end row out.
std::vector<uint32_t> touched_rows(const ContentSnapshot& snap, const selections::Selections& sels);

// Where a text placed at `at` ends: the same row further on, or the rows of
// its line feeds down and the bytes after the last one.
Point extent_at(Point at, std::string_view text);

}  // namespace quibra::view::text_cursor::command
