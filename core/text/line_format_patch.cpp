/*
 * Marks up one line of a diff or mailed patch at a time and guesses whether a text is one. scan
 * chooses a branch by the first byte or leading word, then covers the whole line with one span or
 * hands it to a helper that appends spans in ascending order. Nothing is remembered between lines,
 * so a line is judged without knowing whether it lies inside a hunk. sniff reuses hash_after and
 * location with throwaway vectors and asks only whether they matched.
 */
#include "core/text/line_format_patch.h"

#include <algorithm>
#include <array>

#include "core/text/line_format_bytes.h"

namespace quibra::core::line_format::patch {

namespace {

using namespace bytes;
using highlight::HighlightKind;
using std::size_t;

// Each prefix ends in a blank, so a bare "rename to" does not match. scan consults this table only
// for lines starting with one of the letters in its own filter, so a prefix with a new first
// letter must be added there too.
constexpr std::array<std::string_view, 10> kMetadata{
    "new file mode ", "deleted file mode ", "old mode ",        "new mode ",          "rename from ",
    "rename to ",     "copy from ",         "copy to ",         "similarity index ", "dissimilarity index ",
};

// Drops empty ranges, so callers may pass start == end without a check. Offsets are narrowed to 32
// bits.
void push(std::vector<LineSpan>& out, size_t start, size_t end, HighlightKind kind) {
  if (start < end) out.push_back({uint32_t(start), uint32_t(end), kind});
}

size_t hex_run_end(std::string_view line, size_t p) {
  while (p < line.size() && is_hex(line[p])) ++p;
  return p;
}

// A run of 7 to 64 hex digits [p, e) followed by the end or a non-word byte.
bool is_hash(std::string_view line, size_t p, size_t e) {
  return e - p >= 7 && e - p <= 64 && !word_at(line, e);
}

// "---" or "+++" and a blank, in a line of at least 5 bytes.
bool is_file_header(std::string_view line, std::string_view mark) {
  return line.size() >= 5 && line.starts_with(mark) && is_blank(line[3]);
}

}  // namespace

bool is_metadata(std::string_view line) {
  return std::ranges::any_of(kMetadata, [&](std::string_view m) { return line.starts_with(m); });
}

void hash_after(std::string_view line, size_t p, std::vector<LineSpan>& out) {
  while (at(line, p, ' ')) ++p;
  size_t e = hex_run_end(line, p);
  if (is_hash(line, p, e)) push(out, p, e, HighlightKind::Constant);
}

void index(std::string_view line, std::vector<LineSpan>& out) {
  if (line.size() < 6) {
    push(out, 0, line.size(), HighlightKind::Comment);
    return;
  }
  // since is the first byte not yet covered, so Comment and Constant spans tile the line without
  // gaps. In "index 1a2b3c4..5d6e7f8 100644" the hashes are [6, 13) and [15, 22); 100644 has six
  // digits and stays in the last Comment.
  size_t since = 0, p = 5;
  while (p < line.size()) {
    if (!is_hex(line[p])) {
      ++p;
      continue;
    }
    size_t e = hex_run_end(line, p);
    if (!is_word(line[p - 1]) && is_hash(line, p, e)) {
      push(out, since, p, HighlightKind::Comment);
      push(out, p, e, HighlightKind::Constant);
      since = e;
    }
    p = e;
  }
  push(out, since, line.size(), HighlightKind::Comment);
}

// Appends nothing unless it returns true, so scan can ignore the result. In "@@ -1,2 +1,3 @@ fn
// main" close is 12, the Attribute ends at 15 and the Comment starts at 16.
bool location(std::string_view line, std::vector<LineSpan>& out) {
  size_t k = 0;
  while (k < 3 && at(line, k, '@')) ++k;
  if (k < 2 || !at(line, k, ' ') || line.size() < k + 1 + 3) return false;
  size_t close = line.find(" @@", k + 1);
  if (close == std::string_view::npos) return false;
  size_t end = close + 1;
  while (at(line, end, '@')) ++end;
  push(out, 0, end, HighlightKind::Attribute);
  size_t rest = end;
  while (at(line, rest, ' ')) ++rest;
  push(out, rest, line.size(), HighlightKind::Comment);
  return true;
}

std::vector<LineSpan> scan(std::string_view line) {
  std::vector<LineSpan> out;
  const size_t n = line.size();
  auto whole = [&](HighlightKind kind) { push(out, 0, n, kind); };
  if (line.empty()) return out;
  const char c = line[0];
  if (c == '+') {
    whole(is_file_header(line, "+++") ? HighlightKind::Keyword : change_kind(false));
  } else if (c == '-') {
    whole(is_file_header(line, "---") ? HighlightKind::Keyword : change_kind(true));
  } else if (c == '@') {
    location(line, out);
  } else if (n >= 13 && line.starts_with("Binary files ") && line.ends_with(" differ")) {
    whole(HighlightKind::Comment);
  } else if (starts_with_word(line, "From")) {
    hash_after(line, 4, out);
  } else if (n >= 16 && line.starts_with("GIT binary patch")) {
    whole(HighlightKind::Comment);
  } else if (starts_with_word(line, "commit")) {
    hash_after(line, 6, out);
  } else if (starts_with_word(line, "diff")) {
    whole(HighlightKind::Keyword);
  } else if (starts_with_word(line, "index")) {
    index(line, out);
  } else if (c == '#' || c == '\\') {
    whole(HighlightKind::Comment);
  } else if (std::string_view("cdnors").find(c) != std::string_view::npos && is_metadata(line)) {
    whole(HighlightKind::Comment);
  }
  return out;
}

bool sniff(std::string_view head) {
  std::vector<std::string_view> lines;
  for_each_line(
      head,
      [&](std::string_view l) {
        // Blank lines are dropped, so the first line is the first one with text and file headers
        // count as neighbours across a gap.
        if (!l.empty()) lines.push_back(l);
        return true;
      },
      /*last_too=*/true);
  if (lines.empty()) return false;
  const std::string_view first = lines[0];
  if (starts_with_word(first, "diff") || first.starts_with("Index: ")) return true;
  if (starts_with_word(first, "commit") || starts_with_word(first, "From")) {
    std::vector<LineSpan> hash;
    size_t space = first.find(' ');
    if (space != std::string_view::npos) hash_after(first, space, hash);
    if (!hash.empty()) return true;
  }
  std::vector<LineSpan> scratch;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!is_file_header(lines[i], "---") || !is_file_header(lines[i + 1], "+++")) continue;
    for (size_t j = i + 2; j < lines.size(); ++j) {
      scratch.clear();
      if (location(lines[j], scratch)) return true;
    }
    // The loop above has already searched every line below this pair, so a later pair could not
    // find a hunk header either.
    return false;
  }
  return false;
}

}  // namespace quibra::core::line_format::patch
