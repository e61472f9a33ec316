#pragma once
// A monospace screen of one text side for caret tests: every character is
// 10 px wide; lines wrap at a width (after the last space that fits, or
// hard); filler rows may stand before lines; folded ranges show as one row;
// a tail row may close the text. `near_offset` makes the row estimate wrong
// on purpose.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "view/text_cursor/command.h"
#include "view/text_cursor/screen.h"

namespace quibra::view::text_cursor::testing {

struct MonoOptions {
  uint32_t width = 0;  // bytes per row; 0: no wrapping
  bool at_words = false;
  std::map<uint32_t, uint32_t> fillers_before;    // line -> filler rows above it
  std::vector<std::pair<uint32_t, uint32_t>> folds;  // [first, end) lines
  bool tail = false;
  int32_t near_offset = 0;
};

class MonoRows final : public screen::ScreenRows {
 public:
  static constexpr float kCharWidth = 10;

  MonoRows(const ContentSnapshot& snap, MonoOptions options) : options_(std::move(options)) {
    const uint32_t lines = snap.line_count();
    for (uint32_t line = 0; line < lines;) {
      if (auto it = options_.fillers_before.find(line); it != options_.fillers_before.end())
        for (uint32_t i = 0; i < it->second; ++i) rows_.push_back(screen::slot::Filler{});
      auto fold = std::find_if(options_.folds.begin(), options_.folds.end(), [&](auto f) { return f.first == line; });
      if (fold != options_.folds.end()) {
        rows_.push_back(screen::slot::Fold{line});
        line = fold->second;
        continue;
      }
      const auto bytes = position::read_line(snap, line);
      const std::string_view text = bytes.content();
      uint32_t start = 0;
      do {
        uint32_t end = uint32_t(text.size());
        if (options_.width && end - start > options_.width) {
          end = uint32_t(base::utf8_floor(text, start + options_.width));
          if (options_.at_words) {
            const size_t space = text.substr(start, end - start).rfind(' ');
            if (space != std::string_view::npos && space > 0) end = start + uint32_t(space) + 1;
          }
          if (end <= start) end = start + uint32_t(base::utf8_sequence_length(text.substr(start)));
        }
        rows_.push_back(screen::slot::Segment{line, start, end});
        start = end;
      } while (start < text.size());
      ++line;
    }
    if (options_.tail) rows_.push_back(screen::slot::Tail{});
  }

  const MonoOptions& options() const { return options_; }
  uint32_t count() const override { return uint32_t(rows_.size()); }
  screen::Slot slot(uint32_t row) const override { return rows_.at(row); }

  uint32_t row_near(uint32_t line, uint32_t column) const override {
    uint32_t found = rows_.empty() ? 0 : count() - 1;
    for (uint32_t r = 0; r < rows_.size(); ++r) {
      if (const auto* s = std::get_if<screen::slot::Segment>(&rows_[r])) {
        if (s->line == line && (column < s->end || !next_segment_of(r, line))) {
          found = r;
          break;
        }
      } else if (const auto* f = std::get_if<screen::slot::Fold>(&rows_[r])) {
        auto range = std::find_if(options_.folds.begin(), options_.folds.end(), [&](auto x) { return x.first == f->line; });
        if (line >= range->first && line < range->second) {
          found = r;
          break;
        }
      }
    }
    return uint32_t(std::max<int64_t>(0, int64_t(found) + options_.near_offset));
  }

  float x_for_index(std::string_view text, size_t index) const override {
    return kCharWidth * float(chars(text.substr(0, std::min(index, text.size()))));
  }

  size_t index_for_x(std::string_view text, float x) const override {
    size_t best = 0;
    float best_distance = std::abs(x);
    for (size_t i = 1; i <= text.size(); ++i) {
      if (i < text.size() && base::is_utf8_continuation(text[i])) continue;
      const float d = std::abs(x_for_index(text, i) - x);
      if (d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    return best;
  }

 private:
  static size_t chars(std::string_view s) {
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return !base::is_utf8_continuation(c); }));
  }
  bool next_segment_of(uint32_t row, uint32_t line) const {
    if (row + 1 >= rows_.size()) return false;
    const auto* s = std::get_if<screen::slot::Segment>(&rows_[row + 1]);
    return s && s->line == line;
  }

  MonoOptions options_;
  std::vector<screen::Slot> rows_;
};

// The caret row source of that screen. Carets never rest inside a fold: a
// move into one from outside stops on its first line, a move out of its
// first line goes past the fold (down) or above it (up).
class MonoCaretRows final : public command::CaretRows {
 public:
  explicit MonoCaretRows(const MonoRows& rows) : rows_(rows) {}

  uint32_t land(uint32_t from, uint32_t to) const override {
    if (from == to) return from;
    for (auto [first, end] : rows_.options().folds) {
      if (to < first || to >= end) continue;
      if (from < first || from >= end) return first;
      if (to >= from) return end;
      return first > 0 ? first - 1 : 0;
    }
    return to;
  }
  std::optional<screen::Moved> rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                    int64_t n) const override {
    return screen::rows_moved(snap, rows_, head, goal_x, n);
  }

 private:
  const MonoRows& rows_;
};

}  // namespace quibra::view::text_cursor::testing
