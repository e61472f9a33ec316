/*
 * Turns an editing or motion command and a set of selections into byte edits against a snapshot,
 * plus the selections that hold once those edits are made; the snapshot itself is only read. apply
 * brings the selections into normal form and dispatches on the command. Typing, pasting, deleting
 * and indenting at carets state one wanted range and text per selection and share replace, which
 * folds overlaps and places the carets, while indenting rows and changing case build their edits
 * themselves. Edit ranges are offsets in the old text but the returned selections are positions in
 * the new one, so edits are built in ascending order and points are carried across them.
 */
#include "view/text_cursor/command.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/utf8.h"
#include "core/text/case_map.h"
#include "view/text_cursor/convert.h"
#include "view/text_cursor/indent.h"
#include "view/text_cursor/lines.h"

namespace quibra::view::text_cursor::command {

// The text is made valid UTF-8 before it is stored, so the replacement can be longer or shorter
// than the argument.
TextEdit TextEdit::make(ByteRange range, std::string_view text) {
  return {range, std::make_shared<const std::string>(base::to_valid_utf8(text))};
}

// Prints the old byte range as half-open and then the escaped replacement: replacing bytes 4 and 5
// by ab gives [4,6) "ab".
std::ostream& operator<<(std::ostream& os, const TextEdit& e) {
  return os << "[" << e.range.start << "," << e.range.end << ") \"" << base::escape_controls(e.replacement())
            << "\"";
}

// Lists rows in ascending order without repeats, provided the selections come in ascending order;
// at_line_starts relies on both for its edits and its binary search.
std::vector<uint32_t> touched_rows(const ContentSnapshot& snap, const selections::Selections& sels) {
  std::vector<uint32_t> rows;
  uint32_t lines = snap.line_count();
  uint64_t next_free = 0;  // one past the last row listed
  for (const auto& sel : sels.items) {
    Point start = sel.start();
    Point end = sel.end();
    // Two selections can share a row, so each starts no earlier than the first row not yet listed.
    uint64_t first = std::max<uint64_t>(start.row, next_free);
    int64_t last = end.row;
    // A selection that ends at column 0 of a later row covers nothing of that row: (2,0) to (5,0)
    // touches rows 2, 3 and 4. A caret at column 0 still touches its own row.
    if (end.row > start.row && end.column == 0) --last;
    for (int64_t row = static_cast<int64_t>(first); row <= last && row < lines; ++row) {
      rows.push_back(static_cast<uint32_t>(row));
      next_free = row + 1;
    }
  }
  return rows;
}

namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
// Sums are formed in 64 bits and stop at the largest 32-bit value, since a wrapped row or column
// would point near the start of the text.
uint32_t saturated(uint64_t v) { return static_cast<uint32_t>(std::min(v, kMax32)); }

}  // namespace

// Where text ends once it is put in at the given point, with columns counted in bytes. Without a
// line feed the column just grows; otherwise it counts from the last one: "ab\ncd" at (3,5) ends
// at (4,2), as 5 - 2 - 1 = 2.
Point extent_at(Point at, std::string_view text) {
  size_t last_lf = text.rfind('\n');
  if (last_lf == std::string_view::npos) return {at.row, saturated(uint64_t(at.column) + text.size())};
  auto feeds = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return {saturated(at.row + feeds), saturated(text.size() - last_lf - 1)};
}

namespace {

using selections::Goal;
using selections::GoalPair;
using selections::Selection;
using selections::Selections;
using Text = std::shared_ptr<const std::string>;

// Joins lambdas into one callable for std::visit, which must be able to call it for each
// alternative of the variant, so a new motion or command without a matching lambda does not
// compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

Text text_of(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

uint32_t clamped32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, int64_t(kMax32))); }

// Normal form, every point inside the text and on a character start, so
// that no edit can cut a character.
Selections normalised(const ContentSnapshot& snap, const Selections& sels) { return sels.clamped(snap); }

// Positions have changed after an edit, so the goals of earlier vertical moves are dropped. The
// items must keep the order of the old selections for the primary index to mean the same one.
Selections without_goals(const std::vector<Selection>& items, size_t primary) {
  std::vector<GoalPair> pairs;
  pairs.reserve(items.size());
  for (const Selection& s : items) pairs.emplace_back(s, std::nullopt);
  return Selections::with_goals(std::move(pairs), primary);
}

// The edits made so far of one command: old range in the snapshot, and the
// end of the inserted text in the text after them.
class PositionTable {
 public:
  struct Entry {
    Point old_start;
    Point old_end;
    Point new_end;
  };

  // Points inside an edit go to its new end; later points keep their
  // distance to the last edit before them.
  Point map(Point p) const {
    // Finds the first edit that starts after the point; the one before it is the last that can
    // affect the point. Of several insertions at one place this picks the last, so a point there
    // ends up after all of them.
    auto after = std::upper_bound(entries_.begin(), entries_.end(), p,
                                  [](Point q, const Entry& e) { return q < e.old_start; });
    if (after == entries_.begin()) return p;
    const Entry& e = *std::prev(after);
    if (p <= e.old_end) return e.new_end;
    const int64_t row = int64_t(p.row) + int64_t(e.new_end.row) - int64_t(e.old_end.row);
    int64_t column = p.column;
    // Only the row on which the edit ended shifts sideways. If (2,3) to (2,5) became one byte, the
    // new end is (2,4) and (2,9) moves to 9 + 4 - 5 = 8, while a point on row 3 keeps its column.
    if (p.row == e.old_end.row) column += int64_t(e.new_end.column) - int64_t(e.old_end.column);
    return {clamped32(row), clamped32(column)};
  }
  // The edit whose old range holds the point (which maps to its new end).
  std::optional<size_t> holder(Point p) const {
    auto after = std::upper_bound(entries_.begin(), entries_.end(), p,
                                  [](Point q, const Entry& e) { return q < e.old_start; });
    if (after == entries_.begin() || std::prev(after)->old_end < p) return std::nullopt;
    return size_t(std::prev(after) - entries_.begin());
  }
  // Appends without sorting: callers must add edits in ascending order, or the binary searches
  // above give wrong answers.
  void add(Entry e) { entries_.push_back(e); }
  bool empty() const { return entries_.empty(); }
  // Mutable so that replace can extend the old range of the last edit when it folds another range
  // into it.
  Entry& back() { return entries_.back(); }
  const Entry& at(size_t i) const { return entries_[i]; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;  // ascending by old start
};

// An edit whose text equals the bytes it replaces.
bool rewrites_nothing(const ContentSnapshot& snap, const TextEdit& e) {
  const std::string_view text = e.replacement();
  // Comparing lengths first avoids reading the snapshot for edits that cannot be equal.
  if (e.range.end - e.range.start != text.size()) return false;
  return text.empty() || snap.bytes_in_range(e.range.start, e.range.end).view() == text;
}

void drop_unchanged(const ContentSnapshot& snap, std::vector<TextEdit>& edits) {
  std::erase_if(edits, [&](const TextEdit& e) { return rewrites_nothing(snap, e); });
}

// What one selection asks the replacement procedure for.
struct Wanted {
  PointRange range;
  Text text;
};

// Each selection's range replaced by its text in one pass: overlapping
// ranges fold into the first edit, a caret ends after the text it put in,
// and the selections of dropped edits are carried along.
EditOutcome replace(const ContentSnapshot& snap, const Selections& sels, const std::vector<Wanted>& wanted) {
  struct Item {
    size_t sel;
    uint64_t start;
    uint64_t end;
  };
  std::vector<Item> items;
  items.reserve(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const uint64_t start = position::point_offset(snap, wanted[i].range.start);
    const uint64_t end = position::point_offset(snap, wanted[i].range.end);
    // Nothing to delete and nothing to insert, such as a delete that could not move. No edit is
    // made, and the selection stays untied so that it is carried along by the other edits.
    if (start == end && wanted[i].text->empty()) continue;
    items.push_back({i, start, end});
  }
  // Deletion ranges grow outward from their carets, so they may not be in selection order. The
  // stable sort leaves equal ranges, such as carets at one place, in the order of their
  // selections.
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const PointRange& x = wanted[a.sel].range;
    const PointRange& y = wanted[b.sel].range;
    return std::pair(x.start, x.end) < std::pair(y.start, y.end);
  });

  constexpr size_t kUntied = std::numeric_limits<size_t>::max();
  // For each selection the index of the edit that took its range, or kUntied when it has none.
  std::vector<size_t> tie(wanted.size(), kUntied);
  PositionTable table;
  EditOutcome out;
  out.edits.reserve(items.size());
  for (const Item& item : items) {
    const Wanted& w = wanted[item.sel];
    // The strict comparison keeps ranges that merely touch as separate edits, so [0,3) and [3,5)
    // each put in their text. Overlapping ones become one edit: [0,5) and [3,8) give [0,8) with
    // the text of the first only.
    if (!table.empty() && w.range.start < table.back().old_end) {
      auto& last = table.back();
      // The table and the edit must grow together, since later points are measured from the old
      // end in the table. The new end stays, because the inserted text does not change.
      if (last.old_end < w.range.end) {
        last.old_end = w.range.end;
        out.edits.back().range.end = item.end;
      }
      tie[item.sel] = table.size() - 1;
      continue;
    }
    // The start is mapped through the edits so far before this one is added; afterwards it would
    // map to this edit's own end.
    const Point new_end = extent_at(table.map(w.range.start), *w.text);
    out.edits.push_back(TextEdit::shared({item.start, item.end}, w.text));
    table.add({w.range.start, w.range.end, new_end});
    tie[item.sel] = table.size() - 1;
  }

  // A lone CR that an edit puts next to an LF, or at the very end, becomes
  // a line break: a new end after it goes back before it. Bytes are ints
  // here, -1 for none.
  const auto last_byte = [](std::string_view t) { return t.empty() ? -1 : int(t.back()); };
  const auto byte_at = [&](uint64_t offset) {
    const core::CowBytes b = snap.bytes_in_range(offset, offset + 1);
    return b.empty() ? -1 : int(b.view()[0]);
  };
  // Whether the end of edit k in the new text lies between a CR and an LF, or after a CR that ends
  // the text. The neighbouring bytes may come from touching edits or from the snapshot, so it can
  // only be asked once all edits are known.
  const auto splits_break = [&](size_t k) {
    int before = last_byte(out.edits[k].replacement());
    // An empty replacement has no last byte, so the search goes back through touching edits until
    // one has text, or until a gap shows that the byte comes from the snapshot.
    for (size_t j = k; before == -1;) {
      const uint64_t at = out.edits[j].range.start;
      if (j == 0 || out.edits[j - 1].range.end != at) {
        if (at == 0) return false;
        before = byte_at(at - 1);
        break;
      }
      before = last_byte(out.edits[--j].replacement());
    }
    if (before != '\r') return false;
    int after = -1;
    // Looks ahead in the same way: empty touching edits are skipped, and a gap or the last edit
    // means the next byte is read from the snapshot.
    for (size_t j = k;;) {
      const uint64_t at = out.edits[j].range.end;
      if (j + 1 == out.edits.size() || out.edits[j + 1].range.start != at) {
        after = byte_at(at);
        break;
      }
      const std::string_view t = out.edits[++j].replacement();
      if (!t.empty()) {
        after = int(t.front());
        break;
      }
    }
    return after == '\n' || after == -1;
  };
  // The resting places of carets are kept apart from the table, whose new ends must stay the true
  // ends of the inserted text for later points to be measured correctly.
  std::vector<Point> rest(table.size());
  for (size_t k = 0; k < table.size(); ++k) {
    rest[k] = table.at(k).new_end;
    // With "a\r" put in at column 0 before an LF, the new end is column 2 but the caret rests at
    // column 1, before the whole break.
    if (rest[k].column > 0 && splits_break(k)) --rest[k].column;
  }
  const auto carried = [&](Point p) {
    if (auto k = table.holder(p)) return rest[*k];
    return table.map(p);
  };

  std::vector<Selection> moved;
  moved.reserve(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Selection& s = sels.items[i];
    // A selection with an edit collapses to a caret at its end, and those folded into one edit
    // meet at the same place. The others keep their extent and direction.
    if (tie[i] != kUntied) {
      moved.push_back(Selection::caret_at(rest[tie[i]]));
    } else {
      moved.push_back({carried(s.anchor), carried(s.head)});
    }
  }
  out.selections = without_goals(moved, sels.primary);
  return out;
}

enum class Deletion { Backward, Forward, WordBackward, WordForward, ToLineStart, ToLineEnd };

// A non-empty selection is deleted as it is, whatever the kind; only a caret is extended by it. A
// motion that stays where it is gives an empty range, which replace skips.
PointRange deletion_range(const ContentSnapshot& snap, const Selection& s, Deletion kind) {
  if (!s.empty()) return s.range();
  const Point c = s.head;
  switch (kind) {
    case Deletion::Backward:
      return {position::move_left(snap, c), c};
    case Deletion::Forward:
      return {c, position::move_right(snap, c)};
    case Deletion::WordBackward:
      return {position::word_left(snap, c), c};
    case Deletion::WordForward:
      return {c, position::word_right(snap, c)};
    case Deletion::ToLineStart:
      // At column 0 the break above goes.
      if (c.column > 0) return {{c.row, 0}, c};
      return {position::move_left(snap, c), c};
    case Deletion::ToLineEnd: {
      // At the line's end the break after it goes.
      if (c.row < snap.line_count()) {
        const uint32_t len = position::line_len(snap, c.row);
        if (c.column < len) return {c, {c.row, len}};
      }
      return {c, position::move_right(snap, c)};
    }
  }
  return {c, c};
}

EditOutcome delete_at(const ContentSnapshot& snap, const Selections& sels, Deletion kind) {
  const Text none = text_of({});
  std::vector<Wanted> wanted;
  wanted.reserve(sels.items.size());
  for (const Selection& s : sels.items) wanted.push_back({deletion_range(snap, s, kind), none});
  return replace(snap, sels, wanted);
}

// Every selection gets the same text: one shared copy for all edits.
EditOutcome insert(const ContentSnapshot& snap, const Selections& sels, std::string_view text) {
  const Text shared = text_of(base::to_valid_utf8(text));
  std::vector<Wanted> wanted;
  wanted.reserve(sels.items.size());
  for (const Selection& s : sels.items) wanted.push_back({s.range(), shared});
  return replace(snap, sels, wanted);
}

// The new line takes its break from the row the selection starts on and its indentation from the
// text there.
EditOutcome newline(const ContentSnapshot& snap, const Selections& sels) {
  std::vector<Wanted> wanted;
  wanted.reserve(sels.items.size());
  Text last;
  for (const Selection& s : sels.items) {
    const Point at = s.start();
    std::string text = std::string(position::line_break_at(snap, at.row)) + position::line_indent(snap, at);
    // Neighbouring selections often need the same text, so the last one is shared while it stays
    // equal.
    if (!last || *last != text) last = text_of(std::move(text));
    wanted.push_back({s.range(), last});
  }
  return replace(snap, sels, wanted);
}

// The pasted text's lines, one per selection, when there are two or more
// selections and exactly as many lines; none otherwise.
std::optional<std::vector<std::string_view>> lines_for_each(std::string_view text, size_t selections) {
  if (selections < 2) return std::nullopt;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (size_t(std::count(text.begin(), text.end(), '\n')) + 1 != selections) return std::nullopt;
  std::vector<std::string_view> parts;
  parts.reserve(selections);
  for (size_t at = 0;;) {
    const size_t lf = text.find('\n', at);
    std::string_view part = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (part.ends_with('\r')) part.remove_suffix(1);
    parts.push_back(part);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return parts;
}

EditOutcome paste(const ContentSnapshot& snap, const Selections& sels, std::string_view pasted) {
  const std::string text = base::to_valid_utf8(pasted);
  const auto parts = lines_for_each(text, sels.items.size());
  std::vector<Wanted> wanted;
  wanted.reserve(sels.items.size());
  // The whole text in each of the two breaks; a text without a line feed
  // is the same in both, so every edit shares it.
  Text whole[2];
  for (size_t i = 0; i < sels.items.size(); ++i) {
    const Selection& s = sels.items[i];
    const std::string_view line_break = position::line_break_at(snap, s.start().row);
    if (parts) {
      wanted.push_back({s.range(), text_of(with_line_breaks((*parts)[i], line_break).to_string())});
      continue;
    }
    const bool crlf = line_break == "\r\n";
    Text& t = whole[crlf];
    if (!t) {
      core::CowBytes converted = with_line_breaks(text, line_break);
      // A converted text that is still borrowed had no line feed, so the copy made for the other
      // break can serve here too.
      t = !converted.is_owned() && whole[!crlf] ? whole[!crlf] : text_of(converted.to_string());
    }
    wanted.push_back({s.range(), t});
  }
  return replace(snap, sels, wanted);
}

// At least 1, because the width is used as a divisor.
uint32_t spaces_width(const IndentStyle& style) { return std::max<uint32_t>(style.width, 1); }

// Indentation typed at carets (no selection spans rows): a tab, or the
// spaces up to the next multiple of the width.
EditOutcome indent_at_carets(const ContentSnapshot& snap, const Selections& sels, const cmd::Indent& c) {
  std::vector<Wanted> wanted;
  wanted.reserve(sels.items.size());
  const bool tabs = c.style.kind == IndentStyle::Kind::Tabs;
  const uint32_t width = spaces_width(c.style);
  // Carets that need equally many spaces share one text; with tabs there is only the key 0.
  std::map<uint32_t, Text> by_count;
  for (const Selection& s : sels.items) {
    const Point at = s.start();
    // Between 1 and width: at width 4, visual column 6 gets 4 - 2 = 2 spaces and column 8 gets a
    // full 4.
    const uint32_t count = tabs ? 0 : width - indent::visual_column(snap, at.row, at.column, c.tab_size) % width;
    Text& t = by_count[count];
    if (!t) t = text_of(tabs ? std::string("\t") : std::string(count, ' '));
    wanted.push_back({s.range(), t});
  }
  return replace(snap, sels, wanted);
}

// One indentation step added or removed at the start of every touched row;
// the selections keep their rows.
EditOutcome at_line_starts(const ContentSnapshot& snap, const Selections& sels, bool add, const IndentStyle& style,
                           uint32_t tab_size) {
  struct Change {
    uint32_t row;
    uint32_t removed;
    uint32_t inserted;
  };
  const Text unit = text_of(!add ? std::string()
                            : style.kind == IndentStyle::Kind::Tabs ? std::string("\t")
                                                                     : std::string(spaces_width(style), ' '));
  EditOutcome out;
  std::vector<Change> changes;
  for (uint32_t row : touched_rows(snap, sels)) {
    uint32_t n = 0;
    if (add) {
      // Empty rows get no indentation, which would only leave trailing blanks.
      if (position::line_len(snap, row) == 0) continue;
    } else {
      n = indent::outdent_bytes(snap, row, style, tab_size);
      if (n == 0) continue;
    }
    const uint64_t start = snap.line_range(row).first;
    out.edits.push_back(TextEdit::shared({start, start + n}, unit));
    changes.push_back({row, n, uint32_t(unit->size())});
  }
  // Changes are in ascending row order, so the point's row is found by binary search; a row
  // without a change leaves the point alone.
  auto carried = [&](Point p) {
    auto it = std::partition_point(changes.begin(), changes.end(), [&](const Change& c) { return c.row < p.row; });
    if (it == changes.end() || it->row != p.row) return p;
    // When indenting, a point at column 0 stays there, so a selection from the line start also
    // covers the new indentation.
    if (p.column == 0 && it->removed == 0) return p;
    // A point inside the removed bytes goes to the line start: with 4 removed, column 2 becomes 0
    // and column 6 becomes 2.
    const uint32_t kept = p.column > it->removed ? p.column - it->removed : 0;
    return Point{p.row, saturated(uint64_t(it->inserted) + kept)};
  };
  std::vector<Selection> moved;
  moved.reserve(sels.items.size());
  for (const Selection& s : sels.items) moved.push_back({carried(s.anchor), carried(s.head)});
  out.selections = without_goals(moved, sels.primary);
  return out;
}

// The range each selection's case change converts, in order: the selection,
// or the word (else the character) at a caret; none when it is empty or
// starts inside the range before it, so a word under two carets goes once.
std::vector<std::optional<PointRange>> case_ranges(const ContentSnapshot& snap, const Selections& sels) {
  std::vector<std::optional<PointRange>> out;
  out.reserve(sels.items.size());
  std::optional<Point> last_end;
  for (const Selection& s : sels.items) {
    const PointRange r = s.empty() ? position::word_range_at(snap, s.head) : s.range();
    if (r.empty() || (last_end && r.start < *last_end)) {
      out.emplace_back();
      continue;
    }
    last_end = r.end;
    out.emplace_back(r);
  }
  return out;
}

// Converts each range on its own and leaves a selection selected, in its old direction, rather
// than collapsing it as replace does.
EditOutcome change_case(const ContentSnapshot& snap, const Selections& sels, bool lower) {
  const auto ranges = case_ranges(snap, sels);
  PositionTable table;
  EditOutcome out;
  std::vector<Selection> moved;
  moved.reserve(sels.items.size());
  for (size_t i = 0; i < sels.items.size(); ++i) {
    const Selection& s = sels.items[i];
    // First placed by the edits before it. This is also the final place when the selection has no
    // range of its own, such as a second caret in a word already converted.
    Selection placed{table.map(s.anchor), table.map(s.head)};
    if (ranges[i]) {
      const PointRange& r = *ranges[i];
      const std::string text = position::text_in_range(snap, r);
      std::string converted = lower ? core::case_map::to_lower_full(text) : core::case_map::to_upper_full(text);
      const uint64_t start = position::point_offset(snap, r.start);
      const uint64_t end = position::point_offset(snap, r.end);
      if (converted != text) {
        const size_t size = converted.size();
        // Must be read before the edit is added to the table, after which this point would map to
        // the new end.
        const Point new_start = table.map(r.start);
        const Point new_end = extent_at(new_start, converted);
        out.edits.push_back(TextEdit::shared({start, end}, text_of(std::move(converted))));
        // Only a changed byte length shifts what follows. If (0,4) to (0,6) shrinks from 2 bytes
        // to 1, its end becomes (0,5) and later points on the row move left by one; at equal
        // length the selection stays as placed.
        if (size != end - start) {
          table.add({r.start, r.end, new_end});
          if (s.empty()) {
            placed = Selection::caret_at(new_end);
          } else {
            placed = s.reversed() ? Selection{new_end, new_start} : Selection{new_start, new_end};
          }
        }
      }
    }
    moved.push_back(placed);
  }
  out.selections = without_goals(moved, sels.primary);
  return out;
}

// Vertical movement by text rows, for when CaretRows gives no answer. The column is the caret's
// present one, cut to the new row by clamp_point.
Point saturating_rows(const ContentSnapshot& snap, Point head, int64_t n) {
  const uint32_t lines = snap.line_count();
  const int64_t last = position::end_row(snap).value_or(lines > 0 ? lines - 1 : 0);
  const int64_t from = head.row;
  int64_t row;
  if (n > 0) {
    // Compares with the remaining distance instead of adding first, so a huge n cannot overflow:
    // from row 7 with last row 9, n = 5 exceeds 2 and gives row 9.
    row = n > last - from ? last : from + n;
  } else {
    row = n < -from ? 0 : from + n;
  }
  return position::clamp_point(snap, {clamped32(std::clamp<int64_t>(row, 0, last)), head.column});
}

}  // namespace

// The new goal is set only by a vertical move that CaretRows answers; the other motions, and the
// fallback by text rows, return none, so the next vertical move starts without one.
MovedSelection moved(const ContentSnapshot& snap, const Selection& sel, std::optional<Goal> goal, const Motion& motion,
                     bool extend, const CaretRows& rows) {
  const Point head = sel.head;
  std::optional<Goal> new_goal;
  Point target;
  const bool sideways = std::holds_alternative<motion::Left>(motion) || std::holds_alternative<motion::Right>(motion);
  // Left or right without extending collapses a selection to its near edge instead of moving on
  // from the head.
  if (!extend && sideways && !sel.empty()) {
    target = std::holds_alternative<motion::Left>(motion) ? sel.start() : sel.end();
  } else {
    target = std::visit(
        Overloaded{
            [&](motion::Left) { return position::move_left(snap, head); },
            [&](motion::Right) { return position::move_right(snap, head); },
            [&](motion::Rows r) {
              std::optional<uint32_t> x;
              // A goal of another kind is not handed on, since its value would not be a horizontal
              // position.
              if (goal && goal->kind == Goal::Kind::X) x = goal->value;
              if (auto m = rows.rows(snap, head, x, r.n)) {
                new_goal = Goal::x(m->goal);
                return m->head;
              }
              return saturating_rows(snap, head, r.n);
            },
            [&](motion::WordLeft) { return position::word_left(snap, head); },
            [&](motion::WordRight) { return position::word_right(snap, head); },
            [&](motion::SmartLineStart) { return position::smart_line_start(snap, head); },
            [&](motion::LineEnd) {
              return Point{head.row, head.row < snap.line_count() ? position::line_len(snap, head.row) : 0};
            },
            [&](motion::TextStart) { return Point{}; },
            [&](motion::TextEnd) { return position::end_point(snap); },
        },
        motion);
  }
  // land may put the caret on a different row than the motion chose, where the column may not fit,
  // so the point is clamped after it.
  target = position::clamp_point(snap, {rows.land(head.row, target.row), target.column});
  return {{extend ? sel.anchor : target, target}, new_goal};
}

// The handlers below count on the normal form: ascending selections with points on character
// starts. They must therefore be given norm, never sels.
EditOutcome apply(const ContentSnapshot& snap, const Selections& sels, const EditCommand& command,
                  const CaretRows& rows) {
  const Selections norm = normalised(snap, sels);
  EditOutcome out = std::visit(
      Overloaded{
          [&](const cmd::Move& m) {
            std::vector<GoalPair> pairs;
            pairs.reserve(norm.items.size());
            for (size_t i = 0; i < norm.items.size(); ++i) {
              MovedSelection to = moved(snap, norm.items[i], norm.goals[i], m.motion, m.extend, rows);
              pairs.emplace_back(to.selection, to.goal);
            }
            return EditOutcome{{}, Selections::with_goals(std::move(pairs), norm.primary)};
          },
          [&](const cmd::SelectAll&) { return EditOutcome{{}, Selections::all(snap)}; },
          [&](const cmd::Insert& c) { return insert(snap, norm, c.text); },
          [&](const cmd::Newline&) { return newline(snap, norm); },
          [&](const cmd::Paste& c) { return paste(snap, norm, c.text); },
          [&](const cmd::Indent& c) {
            // One selection over several rows makes the whole command indent rows, including those
            // of plain carets; otherwise even a selection within one row is replaced by the typed
            // indentation.
            const bool spans = std::any_of(norm.items.begin(), norm.items.end(),
                                           [](const Selection& s) { return s.start().row != s.end().row; });
            return spans ? at_line_starts(snap, norm, true, c.style, c.tab_size) : indent_at_carets(snap, norm, c);
          },
          [&](const cmd::Outdent& c) { return at_line_starts(snap, norm, false, c.style, c.tab_size); },
          [&](const cmd::DeleteLine&) { return lines::delete_lines(snap, norm); },
          [&](const cmd::CopyLineUp&) { return lines::copy_lines(snap, norm, true); },
          [&](const cmd::CopyLineDown&) { return lines::copy_lines(snap, norm, false); },
          [&](const cmd::MoveLineUp&) { return lines::move_lines(snap, norm, true); },
          [&](const cmd::MoveLineDown&) { return lines::move_lines(snap, norm, false); },
          [&](const cmd::JoinLines&) { return lines::join_lines(snap, norm); },
          [&](const cmd::SortLines& c) { return lines::sort_lines(snap, norm, c.descending, c.keys); },
          [&](const cmd::ChangeCase& c) { return change_case(snap, norm, c.lower); },
          [&](const cmd::Convert& c) { return convert::convert(snap, norm, c.kind, c.tab_size); },
          [&](const cmd::DeleteBackward&) { return delete_at(snap, norm, Deletion::Backward); },
          [&](const cmd::DeleteForward&) { return delete_at(snap, norm, Deletion::Forward); },
          [&](const cmd::DeleteWordBackward&) { return delete_at(snap, norm, Deletion::WordBackward); },
          [&](const cmd::DeleteWordForward&) { return delete_at(snap, norm, Deletion::WordForward); },
          [&](const cmd::DeleteToLineStart&) { return delete_at(snap, norm, Deletion::ToLineStart); },
          [&](const cmd::DeleteToLineEnd&) { return delete_at(snap, norm, Deletion::ToLineEnd); },
      },
      command);
  // The line operations may rewrite a block into the same bytes (an empty
  // row moved past another, lines already in order).
  drop_unchanged(snap, out.edits);
  return out;
}

// Empty selections contribute nothing, and with no other the result is none rather than an empty
// string. Parts are joined by LF, so "foo" and "bar" give "foo\nbar", which paste can hand back to
// two selections one line each.
std::optional<std::string> selected_text(const ContentSnapshot& snap, const Selections& sels) {
  const Selections norm = normalised(snap, sels);
  std::optional<std::string> out;
  for (const Selection& s : norm.items) {
    if (s.empty()) continue;
    if (out) {
      out->push_back('\n');
    } else {
      out.emplace();
    }
    out->append(position::text_in_range(snap, s.range()));
  }
  return out;
}

// Changes each LF, together with one CR right before it, into the given break; a CR without an LF
// stays. A text without LF is returned as a borrowed view, so the argument must then outlive the
// result.
core::CowBytes with_line_breaks(std::string_view text, std::string_view line_break) {
  if (text.find('\n') == std::string_view::npos) return core::CowBytes::borrowed(text);
  std::string out;
  // Leaves room for an eighth more, as breaks may grow from one byte to two.
  out.reserve(text.size() + text.size() / 8);
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1) {
    size_t end = lf;
    // The check against the line's start keeps an empty line from looking at bytes before it,
    // which for a leading LF would lie outside the text.
    if (end > at && text[end - 1] == '\r') --end;
    out.append(text.substr(at, end - at));
    out.append(line_break);
  }
  out.append(text.substr(at));
  return core::CowBytes::owned(std::move(out));
}

// Counts the snapshot bytes that sorting or a case change would work through, and 0 for other
// commands. It takes the same normal form and ranges as the edit itself, so a word under two
// carets counts once.
uint64_t rewrite_bytes(const ContentSnapshot& snap, const Selections& sels, const EditCommand& command) {
  if (std::holds_alternative<cmd::SortLines>(command)) return lines::sort_extent(snap, normalised(snap, sels));
  if (!std::holds_alternative<cmd::ChangeCase>(command)) return 0;
  uint64_t bytes = 0;
  for (const auto& r : case_ranges(snap, normalised(snap, sels)))
    if (r) bytes += position::point_offset(snap, r->end) - position::point_offset(snap, r->start);
  return bytes;
}

}  // namespace quibra::view::text_cursor::command
