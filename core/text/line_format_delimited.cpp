#include "core/text/line_format_delimited.h"

#include <algorithm>
#include <array>

#include "core/text/line_format_bytes.h"

namespace quibra::core::line_format::delimited {

namespace {

using namespace bytes;
using std::size_t;

constexpr size_t kLongestLine = 65536;

char separator(Delimiter d) {
  switch (d) {
    case Delimiter::Comma: return ',';
    case Delimiter::Semicolon: return ';';
    case Delimiter::Tab: return '\t';
    case Delimiter::Pipe: return '|';
    case Delimiter::Colon: return ':';
    case Delimiter::Whitespace: break;
  }
  return ' ';
}

// From inside a quoted field at q, the position just past its closing quote,
// or npos when the line ends inside it. Two quotes in a row keep it open.
size_t close_quote(std::string_view line, size_t q) {
  while (true) {
    q = line.find('"', q);
    if (q == std::string_view::npos) return q;
    if (at(line, q + 1, '"')) {
      q += 2;
      continue;
    }
    return q + 1;
  }
}

size_t next_separator(std::string_view line, size_t q, Delimiter d) {
  if (d != Delimiter::Whitespace) return line.find(separator(d), q);
  while (q < line.size() && !is_blank(line[q])) ++q;
  return q < line.size() ? q : std::string_view::npos;
}

// Whether a line ends inside a quoted field, found by jumping from quote to
// quote: outside quotes a quote opens a field only at the line's start or
// right after a separator. Not for Whitespace, whose fields start after runs.
bool ends_in_quote(std::string_view line, char sep, bool quoted) {
  size_t p = 0;
  while (true) {
    if (quoted) {
      p = close_quote(line, p);
      if (p == std::string_view::npos) return true;
    }
    size_t q = line.find('"', p);
    while (q != std::string_view::npos && q != 0 && line[q - 1] != sep) q = line.find('"', q + 1);
    if (q == std::string_view::npos) return false;
    quoted = true;
    p = q + 1;
  }
}

}  // namespace

size_t count_outside_quotes(std::string_view line, Delimiter d) {
  size_t count = 0, p = 0;
  if (d == Delimiter::Whitespace && p < line.size() && is_blank(line[p])) {
    ++count;
    while (p < line.size() && is_blank(line[p])) ++p;
  }
  while (p < line.size()) {
    // A field starts here.
    if (line[p] == '"') {
      p = close_quote(line, p + 1);
      if (p == std::string_view::npos) break;
    }
    size_t s = next_separator(line, p, d);
    if (s == std::string_view::npos) break;
    ++count;
    p = s + 1;
    if (d == Delimiter::Whitespace)
      while (p < line.size() && is_blank(line[p])) ++p;
  }
  return count;
}

std::pair<uint32_t, bool> scan(Delimiter d, std::string_view line, uint32_t column, bool in_quote,
                               std::vector<LineSpan>* spans) {
  if (line.size() > kLongestLine) return {0, false};
  // Tracking quotes only (the display's look-back above a line): most lines
  // end outside quotes, which needs no walk over the fields.
  if (!spans && d != Delimiter::Whitespace && !ends_in_quote(line, separator(d), in_quote)) return {0, false};
  size_t p = 0;
  if (d == Delimiter::Whitespace && !in_quote) {
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p == line.size()) return {0, false};
  }
  uint32_t field = column;
  auto colour = [&](size_t start, size_t end) {
    if (!spans || start >= end || field % 6 == 0) return;
    spans->push_back({uint32_t(start), uint32_t(end), column_kind(uint8_t(field % 6 - 1))});
  };
  bool quoted = in_quote;
  while (true) {
    const size_t start = p;
    size_t q = p;
    if (!quoted && at(line, q, '"')) {
      quoted = true;
      ++q;
    }
    if (quoted) {
      q = close_quote(line, q);
      if (q == std::string_view::npos) {
        colour(start, line.size());
        return {field, true};
      }
      quoted = false;
    }
    size_t s = next_separator(line, q, d);
    if (s == std::string_view::npos) {
      colour(start, line.size());
      return {0, false};
    }
    colour(start, s);
    p = s + 1;
    if (d == Delimiter::Whitespace) {
      while (p < line.size() && is_blank(line[p])) ++p;
      if (p == line.size()) return {0, false};
    }
    ++field;
  }
}

std::optional<Delimiter> sniff(std::string_view head) {
  std::vector<std::string_view> lines;
  for_each_line(head, [&](std::string_view l) {
    if (!l.empty()) lines.push_back(l);
    return lines.size() < 64;
  });
  if (lines.size() < 2) return std::nullopt;
  struct Taken {
    Delimiter d;
    size_t smallest;
    bool consistent;
  };
  std::optional<Taken> taken;
  for (Delimiter d : {Delimiter::Comma, Delimiter::Semicolon, Delimiter::Tab, Delimiter::Pipe}) {
    size_t smallest = SIZE_MAX, first = count_outside_quotes(lines[0], d);
    bool consistent = true;
    for (auto l : lines) {
      size_t c = count_outside_quotes(l, d);
      smallest = std::min(smallest, c);
      consistent = consistent && c == first;
    }
    if (smallest == 0) continue;
    if (!taken || (consistent && !taken->consistent) ||
        (consistent == taken->consistent && smallest > taken->smallest))
      taken = Taken{d, smallest, consistent};
  }
  if (!taken) return std::nullopt;
  return taken->d;
}

}  // namespace quibra::core::line_format::delimited
