#pragma once
// Multi-caret selection sets: carets added above or below, a caret toggled
// by a modifier click, and occurrences of the selected word. Nothing here
// edits; every result is in normal form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/text_cursor/selections.h"

namespace quibra::view::text_cursor::carets {

using selections::Selections;

// Bounds of one occurrence command on a huge text.
inline constexpr uint32_t kMaxSearchRows = 200'000;
inline constexpr size_t kMaxOccurrences = 2'000;

// What occurrence commands look for: never empty, from one row.
struct Needle {
  std::string bytes;
  bool whole_word = false;
  bool operator==(const Needle&) const = default;
};

struct ColumnRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const ColumnRange&) const = default;
};

struct AllOccurrences {
  Selections selections;
  // More matches or rows than the limits allow were there.
  bool stopped_early = false;
};

// The byte column of the character numbered `count` on the row, or the
// line length when the row is shorter; 0 past the lines.
uint32_t column_for_count(const ContentSnapshot& snap, uint32_t row, uint32_t count);
// Characters before `column` in `line`: bytes that do not continue a sequence.
uint32_t count_before(std::string_view line, uint32_t column);

// A caret on the row above (or below) every caret, at the same character count.
Selections add_carets(const ContentSnapshot& snap, const Selections& sels, bool below);
Selections toggle_caret(const ContentSnapshot& snap, const Selections& sels, Point p);
// The primary selection's bytes when it is non-empty and on one row.
std::optional<Needle> needle(const ContentSnapshot& snap, const Selections& sels);
// Matches on the row without its break, ascending and never overlapping.
std::vector<ColumnRange> matches_on(const ContentSnapshot& snap, uint32_t row, std::string_view needle,
                                    bool whole_word);
// None when nothing changes.
std::optional<Selections> add_next_occurrence(const ContentSnapshot& snap, const Selections& sels);
std::optional<AllOccurrences> select_all_occurrences(const ContentSnapshot& snap, const Selections& sels);

}  // namespace quibra::view::text_cursor::carets
