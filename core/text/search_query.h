#pragma once
// The query engine under every find feature: what the user typed and
// toggled, compiled once into a byte matcher that every search shares (find
// in view, search in all files, replace, the changed-lines count).
//
// Matching runs on bytes, never on decoded text, so any file can be searched.
// The engine is RE2, linear in time, so no pattern can freeze the thread that
// runs it. Patterns are RE2 syntax (with "(?<name>" for named groups): `\b`,
// `\w`, `\d` and `\s` are ASCII, `\pL` and the other classes are Unicode;
// look-around and back-references are refused.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "core/text/snapshot.h"
#include "core/vfs/vfs.h"

namespace quibra::core::search_query {

enum class QueryMode : uint8_t { Text = 0, Regex = 1, Hex = 2 };

class CompiledQuery;

struct SearchQuery {
  std::string text;
  bool case_sensitive = false;
  bool whole_word = false;
  QueryMode mode = QueryMode::Text;

  // The error is a message for the user.
  std::expected<CompiledQuery, std::string> compile() const;
};

// Spaces, tabs, line breaks and ":" are dropped; every two digits are a byte.
std::expected<std::string, std::string> parse_hex_needle(std::string_view text);

// A match inside a line's content (the line without its terminator).
struct LineMatch {
  uint32_t line = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const LineMatch&) const = default;
};

struct MatchRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const MatchRange&) const = default;
};

struct ByteStep {
  uint64_t next = 0;     // where the next step starts
  uint64_t scanned = 0;  // next minus the start
  bool full = false;     // stopped because the hit list reached its limit
  bool operator==(const ByteStep&) const = default;
};

struct LineStep {
  uint64_t scanned = 0;  // bytes of the lines covered, terminators included
  uint32_t next_line = 0;
  bool full = false;
  bool operator==(const LineStep&) const = default;
};

struct MatchCount {
  uint64_t bytes = 0;  // read or scanned
  uint32_t matches = 0;
  bool capped = false;
  bool binary = false;  // left uncounted: it looks binary
  bool operator==(const MatchCount&) const = default;
};

enum class CountEnd : uint8_t { UnderCap = 0, Capped = 1, Stopped = 2 };

// Answers whether to go on, given the bytes just covered.
using Progress = std::function<bool(uint64_t)>;
// The weight of the match at (line, byte offset): 0 or 1.
using Keep = std::function<uint32_t(uint32_t line, uint64_t offset)>;

// Immutable; copies share the compiled program, and any number of threads
// may search with one at once.
class CompiledQuery {
 public:
  // The longest match that stepped and streamed scans allow for: the overlap
  // they keep between steps.
  uint64_t longest_match() const;

  // The non-empty matches, leftmost first, not overlapping.
  std::vector<MatchRange> matches_in(std::string_view bytes) const;
  // Of the line's content; empty past the last line.
  std::vector<MatchRange> matches_in_line(const content::ContentSnapshot& snapshot, uint32_t line) const;

  LineStep scan_lines(const content::ContentSnapshot& snapshot, uint32_t from_line, uint64_t budget, unsigned limit,
                      std::vector<LineMatch>& hits) const;
  ByteStep scan_bytes(const content::ContentSnapshot& snapshot, uint64_t from, uint64_t budget, unsigned limit,
                      std::vector<std::pair<uint64_t, uint64_t>>& hits) const;

  // Nothing when `progress` asked to stop.
  std::optional<MatchCount> count_in_content(const content::ContentSnapshot& snapshot, bool bytes_mode, uint32_t cap,
                                             const Progress& progress) const;
  std::pair<uint32_t, CountEnd> count_kept(const content::ContentSnapshot& snapshot, bool bytes_mode, uint32_t cap,
                                           const Keep& keep, const std::function<bool()>& keep_going) const;
  // Read errors come back unchanged; a stop asked by `progress` comes back as
  // an Interrupted error.
  base::IoResult<MatchCount> count_in_stream(vfs::ByteStream& reader, bool bytes_mode, uint32_t cap,
                                             const Progress& progress) const;

  // What replaces the match [start, end) of `haystack`: `template_text`,
  // expanded ($1, $name, ${name}, $$) when asked. Nothing when the query no
  // longer finds exactly that match there, or the expansion is not UTF-8.
  std::optional<std::string> replacement(std::string_view haystack, uint32_t start, uint32_t end,
                                         std::string_view template_text, bool expand) const;

  struct Compiled;

 private:
  friend struct SearchQuery;
  explicit CompiledQuery(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// The replacement in the case pattern of what it replaces: all lower, all
// upper, or a capital first letter.
std::string keep_case(std::string_view matched, std::string_view replacement);

}  // namespace quibra::core::search_query
