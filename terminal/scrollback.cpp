/*
 * Stores lines that left the screen as compact text plus runs of equal style, newest first, and
 * rebuilds cells from them on demand. push encodes a row, line decodes one, and pop decodes the
 * newest and drops it. push, pop and clear keep text_bytes_ and run_count_ in step with lines_, so
 * footprint need not walk the history; push and pop also move the selection along with the
 * content. The functions in namespace selection see rows only through a callback: range turns two
 * pointer positions into cell bounds, and text turns those bounds into a string.
 */
#include "terminal/scrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/utf8.h"

namespace quibra::terminal {

namespace {

using emulator::Cell;

// The stored text of a line: one entry per cell, its base character in
// UTF-8 after a marker when it is special. Programs' control bytes never
// reach a cell, so the low bytes are free for the markers.
constexpr char kBlank = '\0';
// Stands before each further character of a cell, after the base character.
constexpr char kCombining = '\x01';
// Stands before the base character of a wide cell. The spacer behind it is not stored but counted
// in the run, and decoding puts it back.
constexpr char kWide = '\x02';
// Stored only for a spacer with no character right before it, such as one at the start of a line.
constexpr char kSpacer = '\x03';

enum Flag : std::uint8_t { Bold = 1, Italic = 2, Underline = 4, Strikeout = 8, Reverse = 16, Blink = 32 };

std::uint8_t flags_of(const Cell& c) {
  return static_cast<std::uint8_t>((c.bold ? Bold : 0) | (c.italic ? Italic : 0) | (c.underline ? Underline : 0) |
                                   (c.strikeout ? Strikeout : 0) | (c.reverse ? Reverse : 0) | (c.blink ? Blink : 0));
}

// Decodes the character at `at`, which must lie inside the string, and moves `at` past it. For C3
// A9 the lead byte gives 3, and 3 << 6 | 0x29 is 0xE9. The length is cut to the bytes left, so a
// truncated sequence never reads past the end.
char32_t read_utf8(const std::string& s, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  n = std::min(n, s.size() - at);
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  at += n;
  return c;
}

// Cells of one style: the attributes and colours lie side by side in a
// cell, with no padding between them.
constexpr std::size_t kStyleStart = offsetof(Cell, bold);
constexpr std::size_t kStyleEnd = offsetof(Cell, bg) + sizeof(emulator::CellColor);
// Stops the build if padding or a new member gets in between; the byte comparison below would then
// take in bytes that are no part of the style.
static_assert(kStyleEnd - kStyleStart == 6 + 2 * sizeof(emulator::CellColor));
bool same_style(const Cell& a, const Cell& b) {
  return std::memcmp(reinterpret_cast<const char*>(&a) + kStyleStart, reinterpret_cast<const char*>(&b) + kStyleStart,
                     kStyleEnd - kStyleStart) == 0;
}

// True for a cell that shows nothing, which push may trim from a line's end. Bold, italic, blink
// and the text colour are ignored since they do not show on an empty cell; a background,
// underline, strikeout or reverse does. A space that a program wrote has a count of 1 and is kept.
bool is_blank(const Cell& c) {
  return c.count == 0 && c.width == 1 && c.bg.kind == emulator::CellColor::Kind::DefaultBackground && !c.underline &&
         !c.strikeout && !c.reverse;
}

bool word_char(const Cell& c) {
  if (c.count == 0) return c.width == 0;  // a wide character's spacer goes with it
  constexpr std::u32string_view kSeparators = U" \t,│`|:\"'()[]{}<>";
  return kSeparators.find(c.chars[0]) == std::u32string_view::npos;
}

}  // namespace

// A capacity of 0 turns the history off: push then returns at once.
Scrollback::Scrollback(std::size_t lines) : capacity_(std::min(lines, kMaxLines)) {}

void Scrollback::push(std::span<const Cell> cells) {
  if (capacity_ == 0) return;
  std::size_t used = cells.size();
  while (used > 0 && is_blank(cells[used - 1])) --used;

  std::string& text = scratch_text_;
  std::vector<Run>& runs = scratch_runs_;
  text.clear();
  runs.clear();
  // Points into the caller's row, at a cell with the style of the last run, so it is good only
  // during this call.
  const Cell* run_style = nullptr;
  auto plain = [](const Cell& c) { return c.count == 1 && c.chars[0] < 0x80 && c.width == 1; };
  for (std::size_t i = 0; i < used; ++i) {
    const Cell& c = cells[i];
    // Most of a line is plain ASCII in a few styles: a stretch of it in one
    // style goes in at once (no run reaches its limit on a line this short).
    if (used < 0xFFF0 && plain(c)) {
      std::size_t j = i + 1;
      while (j < used && plain(cells[j]) && same_style(c, cells[j])) ++j;
      // A spacer behind the stretch makes its last character wide, so that one is left to the
      // general path. For a, b, X, spacer, j goes from 3 back to 2 and only "ab" is copied here.
      if (j < used && cells[j].width == 0) --j;  // the last one is wide
      // Stretches of one cell, or of none after the step back, take the general path below.
      if (j - i > 1) {
        const std::size_t at = text.size();
        text.resize(at + (j - i));
        for (std::size_t k = i; k < j; ++k) text[at + (k - i)] = static_cast<char>(cells[k].chars[0]);
        const auto n = static_cast<std::uint16_t>(j - i);
        if (run_style && same_style(*run_style, c)) {
          runs.back().cells = static_cast<std::uint16_t>(runs.back().cells + n);
        } else {
          runs.push_back(Run{c.fg, c.bg, flags_of(c), n});
          run_style = &c;
        }
        i = j - 1;
        continue;
      }
    }
    // Runs count cells, not characters: a wide character that takes its spacer along covers two.
    std::uint16_t covered = 1;
    // A character is wide when a spacer follows it, whatever its own width
    // says (the emulator's grid leaves that to the spacer).
    const bool spacer_follows = i + 1 < used && cells[i + 1].width == 0;
    if (c.count == 1 && c.chars[0] < 0x80 && c.width == 1 && !spacer_follows) {
      text += static_cast<char>(c.chars[0]);  // most cells
    } else if (c.count == 0) {
      text += c.width == 0 ? kSpacer : kBlank;
    } else {
      const bool wide = c.width == 2 || spacer_follows;
      if (wide) text += kWide;
      if (c.chars[0] < 0x80)
        text += static_cast<char>(c.chars[0]);
      else
        base::append_utf8(text, c.chars[0]);
      for (std::size_t k = 1; k < c.count; ++k) {
        text += kCombining;
        base::append_utf8(text, c.chars[k]);
      }
      // The spacer after a wide character is implied.
      if (wide && spacer_follows) ++i, covered = 2;
    }
    // The limit leaves room for a step of two in 16 bits: the highest count let through is 0xFFFC,
    // which becomes 0xFFFE. Past that, a new run of the same style begins.
    if (run_style && same_style(*run_style, c) && runs.back().cells < 0xFFFF - 2) {
      runs.back().cells = static_cast<std::uint16_t>(runs.back().cells + covered);
    } else {
      runs.push_back(Run{c.fg, c.bg, flags_of(c), covered});
      run_style = &c;
    }
  }
  Line line;
  if (lines_.size() == capacity_) {
    // The totals give up the old line before the move, which leaves its sizes unspecified.
    text_bytes_ -= lines_.back().text.size();
    run_count_ -= lines_.back().runs.size();
    // A full history takes the oldest line's room for the newest, unless
    // that room is far more than the line needs.
    line = std::move(lines_.back());
    lines_.pop_back();
    // For 10 bytes of text, room of up to 84 is kept and anything larger is given back.
    if (line.text.capacity() > 2 * text.size() + 64) line.text = std::string();
    if (line.runs.capacity() > 2 * runs.size() + 8) line.runs = std::vector<Run>();
  }
  // Exact copies: the scratch buffers keep their room for the next line.
  line.text.assign(text);
  line.runs.assign(runs.begin(), runs.end());
  text_bytes_ += line.text.size();
  run_count_ += line.runs.size();
  lines_.push_front(std::move(line));
  // A view that is scrolled back moves one line further to stay on the same text, as far as the
  // history reaches. At offset 0 it stays at the bottom.
  if (offset_ > 0) offset_ = std::min(offset_ + 1, lines_.size());
  // History lines have negative numbers, the newest being -1, so a new line moves the older ones
  // up by one. This comes after the insertion because the bound check reads the new size.
  shift_selection(-1);
}

std::optional<std::vector<Cell>> Scrollback::pop() {
  if (lines_.empty()) return std::nullopt;
  std::vector<Cell> cells = line(0);
  text_bytes_ -= lines_.front().text.size();
  run_count_ -= lines_.front().runs.size();
  lines_.pop_front();
  offset_ = std::min(offset_, lines_.size());
  shift_selection(1);
  return cells;
}

// `back` counts from the newest line, 0. The row may be shorter than the one pushed, as trailing
// blanks were trimmed, and a line out of range comes back empty; callers must allow for both.
std::vector<Cell> Scrollback::line(std::size_t back) const {
  std::vector<Cell> out;
  if (back >= lines_.size()) return out;
  const Line& line = lines_[back];
  std::size_t at = 0;
  for (const Run& run : line.runs) {
    Cell style;
    style.fg = run.fg;
    style.bg = run.bg;
    style.bold = run.flags & Bold;
    style.italic = run.flags & Italic;
    style.underline = run.flags & Underline;
    style.strikeout = run.flags & Strikeout;
    style.reverse = run.flags & Reverse;
    style.blink = run.flags & Blink;
    std::size_t filled = 0;
    while (filled < run.cells && at < line.text.size()) {
      Cell c = style;
      const char marker = line.text[at];
      if (marker == kBlank || marker == kSpacer) {
        c.width = marker == kSpacer ? 0 : 1;
        ++at;
        out.push_back(c);
        ++filled;
        continue;
      }
      const bool wide = marker == kWide;
      if (wide) ++at;
      c.chars[c.count++] = read_utf8(line.text, at);
      while (at < line.text.size() && line.text[at] == kCombining) {
        ++at;
        const char32_t extra = read_utf8(line.text, at);
        // Read even when the cell is full, so that the position moves past it; the character
        // itself is then dropped.
        if (c.count < Cell::kMaxChars) c.chars[c.count++] = extra;
      }
      c.width = wide ? 2 : 1;
      out.push_back(c);
      ++filled;
      // A wide character that ended its row without a spacer was counted as one cell, so its run
      // is used up here and no spacer is added.
      if (wide && filled < run.cells) {
        Cell spacer = style;
        spacer.width = 0;
        out.push_back(spacer);
        ++filled;
      }
    }
  }
  return out;
}

void Scrollback::clear() {
  lines_.clear();
  text_bytes_ = 0;
  run_count_ = 0;
  offset_ = 0;
}

// Counts the bytes and runs in use, not the spare room in their buffers.
std::size_t Scrollback::footprint() const {
  return sizeof(*this) + lines_.size() * sizeof(Line) + text_bytes_ + run_count_ * sizeof(Run);
}

void Scrollback::set_offset(std::size_t offset) { offset_ = std::min(offset, lines_.size()); }

void Scrollback::shift_selection(int by) {
  if (!selection_) return;
  selection_->anchor.line += by;
  selection_->end.line += by;
  const int oldest = -static_cast<int>(lines_.size());
  // With 3 lines the oldest is -3, so a selection with an end at -4 has lost part of its text and
  // is dropped whole.
  if (std::min(selection_->anchor.line, selection_->end.line) < oldest) selection_.reset();
}

namespace selection {

// Gives inclusive cell bounds with start before end, whichever way the pointer was dragged, or
// none when nothing is selected. Columns outside the grid are clamped to it first.
std::optional<SelectionRange> range(const Selection& s, int columns, const LineCells& cells) {
  if (columns <= 0) return std::nullopt;
  const int last = columns - 1;
  auto before = [](const GridPoint& a, const GridPoint& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.side == CellSide::Left && b.side == CellSide::Right;
  };
  GridPoint start = s.anchor, end = s.end;
  if (before(end, start)) std::swap(start, end);
  start.column = std::clamp(start.column, 0, last);
  end.column = std::clamp(end.column, 0, last);

  SelectionRange r{start.line, start.column, end.line, end.column, false};
  switch (s.kind) {
    case SelectionKind::Simple:
      if (start == end) return std::nullopt;  // a click selects nothing
      // Half a cell counts only from the side the pointer crossed into.
      if (start.side == CellSide::Right) {
        // A start on the right half of a cell begins with the next cell, which after the last
        // column is the first one of the next line.
        if (r.start_column < last) {
          ++r.start_column;
        } else {
          ++r.start_line;
          r.start_column = 0;
        }
      }
      if (end.side == CellSide::Left) {
        // Likewise, an end on the left half stops one cell earlier, if need be at the end of the
        // line above.
        if (r.end_column > 0) {
          --r.end_column;
        } else {
          --r.end_line;
          r.end_column = last;
        }
      }
      // From the right half of column 4 to the left half of column 5 the start becomes 5 and the
      // end 4: no cell was covered.
      if (r.start_line > r.end_line || (r.start_line == r.end_line && r.start_column > r.end_column))
        return std::nullopt;
      return r;
    case SelectionKind::Semantic: {
      auto first = cells(r.start_line);
      auto word_at = [](const std::vector<Cell>& line, int col) {
        // A row can be shorter than the grid; columns past its end count as no word.
        return col < static_cast<int>(line.size()) && word_char(line[col]);
      };
      // Each end grows to its word's edge within its own line. An end that is on a separator stays
      // where it is.
      if (word_at(first, r.start_column))
        while (r.start_column > 0 && word_at(first, r.start_column - 1)) --r.start_column;
      auto final_line = r.end_line == r.start_line ? first : cells(r.end_line);
      if (word_at(final_line, r.end_column))
        while (r.end_column < last && word_at(final_line, r.end_column + 1)) ++r.end_column;
      return r;
    }
    case SelectionKind::Lines:
      r.start_column = 0;
      r.end_column = last;
      return r;
    case SelectionKind::Block:
      r.block = true;
      // The columns are ordered apart from the lines, since a drag down and to the left has its
      // smaller column at the end.
      r.start_column = std::min(start.column, end.column);
      r.end_column = std::max(start.column, end.column);
      return r;
  }
  return std::nullopt;
}

std::string text(const SelectionRange& range, int columns, const LineCells& cells) {
  std::string out;
  for (int line = range.start_line; line <= range.end_line; ++line) {
    const int from = range.block || line == range.start_line ? range.start_column : 0;
    const int to = range.block || line == range.end_line ? range.end_column : columns - 1;
    const auto row = cells(line);
    std::string piece;
    // Length of the piece up to its last stored character. Empty cells become spaces but count
    // only once a character follows, so "a", empty, "b", empty gives "a b".
    std::size_t kept = 0;
    for (int col = from; col <= to && col < static_cast<int>(row.size()); ++col) {
      const Cell& c = row[col];
      if (c.count == 0) {
        if (c.width != 0) piece += ' ';
        continue;
      }
      for (std::size_t k = 0; k < c.count; ++k) base::append_utf8(piece, c.chars[k]);
      kept = piece.size();
    }
    piece.resize(kept);
    // The break goes between lines, so an empty row still yields an empty line and the text does
    // not gain a final newline.
    if (line != range.start_line) out += '\n';
    out += piece;
  }
  return out;
}

}  // namespace selection

}  // namespace quibra::terminal
