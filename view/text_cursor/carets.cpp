/*
 * Computes a new selection set from an old one and a text snapshot, keeping no state between
 * calls. The commands collect selections with optional goals in a plain list, note which index is
 * primary, and leave sorting and merging to `Selections::with_goals`; the primary index therefore
 * refers to the list as built, not to the result. The occurrence commands first turn a selection
 * into a needle, then scan rows with one shared matcher whose callback decides when to stop.
 */
#include "view/text_cursor/carets.h"

#include <algorithm>

#include "base/utf8.h"

namespace quibra::view::text_cursor::carets {
namespace {

using position::is_word_byte;
using selections::Goal;
using selections::GoalPair;
using selections::Selection;

bool all_word_bytes(std::string_view bytes) { return std::all_of(bytes.begin(), bytes.end(), is_word_byte); }

// Matches of the needle in one line's content; `emit` returns false to stop.
template <class Emit>
bool each_match(std::string_view content, std::string_view needle, bool whole_word, Emit&& emit) {
  // The needle must not be empty: an accepted match would then end where it starts and the loop
  // would not advance.
  size_t at = 0;
  while ((at = content.find(needle, at)) != std::string_view::npos) {
    size_t end = at + needle.size();
    if (whole_word && ((at > 0 && is_word_byte(content[at - 1])) || (end < content.size() && is_word_byte(content[end])))) {
      // A rejected match may overlap a good one, so the search moves on by one byte. For "a a" in
      // "xa a a" the match at 1 fails because of the x, and the one at 3 is still found; going on
      // from the end, 4, would miss it.
      ++at;
      continue;
    }
    if (!emit(ColumnRange{static_cast<uint32_t>(at), static_cast<uint32_t>(end)})) return false;
    // Going on from the end keeps accepted matches apart: "aa" in "aaaa" gives 0 to 2 and 2 to 4,
    // not 1 to 3.
    at = end;
  }
  return true;
}

std::optional<Needle> needle_of(const ContentSnapshot& snap, const Selection& sel) {
  Point start = sel.start();
  Point end = sel.end();
  if (sel.empty() || start.row != end.row) return std::nullopt;
  position::LineBytes line = position::read_line(snap, start.row);
  std::string_view content = line.content();
  // Columns are cut to the line's length, so a selection lying wholly past it gives no needle.
  uint32_t from = std::min(start.column, line.len);
  uint32_t to = std::min(end.column, line.len);
  if (from >= to) return std::nullopt;
  std::string_view bytes = content.substr(from, to - from);
  // Selecting "foo" in "a foo b" looks for whole words only, while the same bytes in "afoo b" also
  // match inside words. A line edge counts as a word boundary.
  bool whole = all_word_bytes(bytes) && (from == 0 || !is_word_byte(content[from - 1])) &&
               (to == line.len || !is_word_byte(content[to]));
  return Needle{std::string(bytes), whole};
}

Selection forward(uint32_t row, ColumnRange m) { return {{row, m.start}, {row, m.end}}; }

// Whether the match overlaps a selection of a normalised set; touching is
// not overlap. In normal form the ends ascend with the starts, so only the
// first selection ending after the match's start can overlap it.
bool overlaps_any(const Selections& sels, Point start, Point end) {
  // With selections at columns 0 to 3 and 8 to 12, a match at 3 to 6 passes over the first, which
  // ends at 3, and is free because the second starts at 8.
  auto it = std::upper_bound(sels.items.begin(), sels.items.end(), start,
                             [](Point p, const Selection& s) { return p < s.end(); });
  return it != sels.items.end() && it->start() < end;
}

}  // namespace

uint32_t count_before(std::string_view line, uint32_t column) {
  column = std::min<uint32_t>(column, static_cast<uint32_t>(line.size()));
  // Counts the bytes that begin a character, so a column inside a sequence counts that character
  // as well.
  return static_cast<uint32_t>(
      std::count_if(line.begin(), line.begin() + column, [](char b) { return !base::is_utf8_continuation(b); }));
}

uint32_t column_for_count(const ContentSnapshot& snap, uint32_t row, uint32_t count) {
  position::LineBytes line = position::read_line(snap, row);
  std::string_view content = line.content();
  uint32_t seen = 0;
  for (uint32_t i = 0; i < line.len; ++i) {
    // Only the first byte of a character can be returned, so the caret never lands inside a
    // sequence.
    if (base::is_utf8_continuation(content[i])) continue;
    if (seen == count) return i;
    ++seen;
  }
  return line.len;
}

Selections add_carets(const ContentSnapshot& snap, const Selections& sels, bool below) {
  uint32_t lines = snap.line_count();
  std::vector<GoalPair> list;
  list.reserve(sels.items.size() * 2);
  size_t primary = 0;
  std::vector<GoalPair> pairs = sels.pairs();
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [sel, goal] = pairs[i];
    uint32_t count;
    // A character goal outlives short rows: from column 5 over a row of 2 the caret sits at 2 but
    // keeps goal 5, and the next row gets column 5 again. Other goal kinds are not character
    // counts, so the head is measured instead.
    if (goal && goal->kind == Goal::Kind::Chars) {
      count = goal->value;
    } else {
      count = count_before(position::read_line(snap, sel.head.row).content(), sel.head.column);
    }
    Goal aim = Goal::chars(count);
    list.emplace_back(sel, aim);
    // The list can hold two entries per old selection, so the index is taken anew; it moves on to
    // the added caret below if there is one.
    if (i == sels.primary) primary = list.size() - 1;
    // The test for row 0 comes first because the row is unsigned and would wrap. A head just past
    // the last line can still go up: with 1 line and the head on row 1, the target is row 0.
    bool has_target = below ? sel.head.row + 1 < lines : sel.head.row > 0 && sel.head.row - 1 < lines;
    if (!has_target) continue;
    uint32_t target = below ? sel.head.row + 1 : sel.head.row - 1;
    list.emplace_back(Selection::caret_at({target, column_for_count(snap, target, count)}), aim);
    if (i == sels.primary) primary = list.size() - 1;
  }
  return Selections::with_goals(std::move(list), primary);
}

Selections toggle_caret(const ContentSnapshot& snap, const Selections& sels, Point p) {
  Point c = position::clamp_point(snap, p);
  // Only a caret at the clamped point counts as a hit; a click inside a range adds a caret, which
  // is merged into it.
  auto hit = std::find_if(sels.items.begin(), sels.items.end(),
                          [&](const Selection& s) { return s.empty() && s.anchor == c; });
  std::vector<GoalPair> list;
  for (const Selection& s : sels.items) list.emplace_back(s, std::nullopt);
  size_t primary = sels.primary;
  if (hit != sels.items.end()) {
    // The last caret cannot be removed, so the set comes back untouched, goals included.
    if (sels.items.size() == 1) return sels;
    auto index = static_cast<size_t>(hit - sels.items.begin());
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    // The same selection stays primary when one before it goes. If the primary itself goes, its
    // successor takes the index, or the new last one: removing index 2 of 3 leaves primary 1.
    if (index < primary) --primary;
    primary = std::min(primary, list.size() - 1);
  } else {
    list.emplace_back(Selection::caret_at(c), std::nullopt);
    primary = list.size() - 1;
  }
  return Selections::with_goals(std::move(list), primary);
}

std::optional<Needle> needle(const ContentSnapshot& snap, const Selections& sels) {
  return needle_of(snap, sels.primary_selection());
}

std::vector<ColumnRange> matches_on(const ContentSnapshot& snap, uint32_t row, std::string_view needle,
                                    bool whole_word) {
  std::vector<ColumnRange> out;
  if (needle.empty()) return out;
  position::LineBytes line = position::read_line(snap, row);
  each_match(line.content(), needle, whole_word, [&](ColumnRange m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::optional<Selections> add_next_occurrence(const ContentSnapshot& snap, const Selections& sels) {
  bool any_caret = std::any_of(sels.items.begin(), sels.items.end(), [](const Selection& s) { return s.empty(); });
  // While there is a caret, the call only widens carets to their words and the search waits for
  // the next call. One entry is pushed per selection, so the primary index still fits.
  if (any_caret) {
    std::vector<GoalPair> list;
    for (const Selection& s : sels.items) {
      if (!s.empty()) {
        list.emplace_back(s, std::nullopt);
        continue;
      }
      PointRange word = position::word_range_at(snap, s.head);
      list.emplace_back(Selection{word.start, word.end}, std::nullopt);
    }
    Selections out = Selections::with_goals(std::move(list), sels.primary);
    if (out == sels) return std::nullopt;
    return out;
  }

  std::optional<Needle> n = needle(snap, sels);
  if (!n) return std::nullopt;
  uint32_t lines = snap.line_count();
  Point from = sels.primary_selection().end();
  // One visit more than the rows, to return to the starting row: with 7 lines from row 5 the order
  // is 5, 6, 0, 1, 2, 3, 4, 5. Past the row limit the search ends before coming round.
  uint64_t visits = std::min(lines, kMaxSearchRows) + uint64_t{1};
  std::optional<Selection> found;
  std::optional<position::LineWalker> walker;
  for (uint64_t k = 0; k < visits && !found; ++k) {
    auto row = static_cast<uint32_t>((from.row + k) % lines);
    if (!walker || walker->row() != row) walker.emplace(snap, row);  // the start, and after wrapping round
    std::string_view bytes = walker->next().value_or(std::string_view());
    std::string_view content = core::content::strip_terminator(bytes);
    bool first_visit = k == 0;
    bool last_visit = k > 0 && row == from.row;
    each_match(content, n->bytes, n->whole_word, [&](ColumnRange m) {
      // The starting row is split at the primary's end: the first visit takes matches from there
      // on, the last one those before it.
      if (first_visit && m.start < from.column) return true;
      if (last_visit && m.start >= from.column) return false;
      Selection s = forward(row, m);
      if (overlaps_any(sels, s.start(), s.end())) return true;
      found = s;
      return false;
    });
  }
  if (!found) return std::nullopt;
  std::vector<GoalPair> list;
  for (const Selection& s : sels.items) list.emplace_back(s, std::nullopt);
  list.emplace_back(*found, std::nullopt);
  return Selections::with_goals(std::move(list), list.size() - 1);
}

// Works from the primary selection alone; the other selections are dropped unless they are matches
// too.
std::optional<AllOccurrences> select_all_occurrences(const ContentSnapshot& snap, const Selections& sels) {
  Selection source = sels.primary_selection();
  if (source.empty()) {
    PointRange word = position::word_range_at(snap, source.head);
    if (word.empty()) return std::nullopt;
    source = {word.start, word.end};
  }
  std::optional<Needle> n = needle_of(snap, source);
  uint32_t lines = snap.line_count();
  if (!n || lines == 0) return std::nullopt;

  std::vector<GoalPair> list;
  size_t primary = 0;
  // Too many lines count as stopping early even if few matches turn up, since the rows past the
  // limit are not looked at.
  bool stopped = lines > kMaxSearchRows;
  uint32_t rows = std::min(lines, kMaxSearchRows);
  Point want_start = source.start();
  Point want_end = source.end();
  position::LineWalker walker(snap, 0);
  for (uint32_t row = 0; row < rows; ++row) {
    std::string_view content = core::content::strip_terminator(walker.next().value_or(std::string_view()));
    bool more = each_match(content, n->bytes, n->whole_word, [&](ColumnRange m) {
      // Tested before adding, so exactly 2,000 matches are not reported as cut short; it takes one
      // more to stop.
      if (list.size() == kMaxOccurrences) return false;
      Selection s = forward(row, m);
      // The source stays primary if it is among the matches. Otherwise the first match is:
      // selecting columns 1 to 3 of "aaa" finds only 0 to 2.
      if (s.start() == want_start && s.end() == want_end) primary = list.size();
      list.emplace_back(s, std::nullopt);
      return true;
    });
    if (!more) {
      stopped = true;
      break;
    }
  }
  // Possible when the source lies beyond the searched rows.
  if (list.empty()) return std::nullopt;
  return AllOccurrences{Selections::with_goals(std::move(list), primary), stopped};
}

}  // namespace quibra::view::text_cursor::carets
