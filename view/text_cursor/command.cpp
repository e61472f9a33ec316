#include "view/text_cursor/command.h"

#include <algorithm>

#include "base/utf8.h"

namespace quibra::view::text_cursor::command {

TextEdit TextEdit::make(ByteRange range, std::string_view text) {
  return {range, std::make_shared<const std::string>(base::to_valid_utf8(text))};
}

std::ostream& operator<<(std::ostream& os, const TextEdit& e) {
  return os << "[" << e.range.start << "," << e.range.end << ") \"" << base::escape_controls(e.replacement())
            << "\"";
}

std::vector<uint32_t> touched_rows(const ContentSnapshot& snap, const selections::Selections& sels) {
  std::vector<uint32_t> rows;
  uint32_t lines = snap.line_count();
  uint64_t next_free = 0;  // one past the last row listed
  for (const auto& sel : sels.items) {
    Point start = sel.start();
    Point end = sel.end();
    uint64_t first = std::max<uint64_t>(start.row, next_free);
    int64_t last = end.row;
    if (end.row > start.row && end.column == 0) --last;
    for (int64_t row = static_cast<int64_t>(first); row <= last && row < lines; ++row) {
      rows.push_back(static_cast<uint32_t>(row));
      next_free = row + 1;
    }
  }
  return rows;
}

Point extent_at(Point at, std::string_view text) {
  size_t last_lf = text.rfind('\n');
  if (last_lf == std::string_view::npos) return {at.row, at.column + static_cast<uint32_t>(text.size())};
  auto feeds = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  return {at.row + feeds, static_cast<uint32_t>(text.size() - last_lf - 1)};
}

}  // namespace quibra::view::text_cursor::command
