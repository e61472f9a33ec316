#pragma once
// Gitignore patterns, matched the way git matches them: "*", "?" and "[...]"
// never cross "/", "**" spans folders, a pattern without an inner "/" matches
// a name at any depth, a leading or inner "/" anchors it, a trailing "/"
// matches folders only, "!" negates, and the last matching pattern decides.
// Matching works on bytes, as git's does.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::base::gitignore {

enum class Match { None, Plain, Negated };

// Longer patterns are refused: no path a tool shows is that long, and every
// match costs time in proportion to the pattern.
inline constexpr size_t kMaxPatternLength = 4096;

namespace detail {
// One step of a compiled glob.
struct GlobStep {
  enum class Kind : uint8_t { Byte, AnyByte, Class, Star, Folders, Everything };
  Kind step = Kind::Byte;
  unsigned char byte = 0;  // Byte
  uint32_t at = 0;         // Class: the index just after its "["
};
}  // namespace detail

struct Options {
  bool case_insensitive = false;  // ASCII letters
  // Strict patterns refuse an unclosed "[" or a dangling "\"; lenient ones
  // (ignore files) read them as ordinary characters.
  bool strict = true;
};

class Matcher {
 public:
  Matcher() = default;

  // Adds one line. Blank lines and "#" comments add nothing. An error text
  // describes a pattern that cannot be compiled (strict mode only).
  std::expected<void, std::string> add_line(std::string_view line);

  // `path` is relative to the matcher's root, "/"-separated, without a
  // leading "/".
  Match matched(std::string_view path, bool is_dir) const;

  size_t num_patterns() const { return patterns_.size(); }
  bool empty() const { return patterns_.empty(); }

  explicit Matcher(Options options) : options_(options) {}

 private:
  struct Pattern {
    std::string glob;   // without "!", leading "/" and trailing "/"
    std::vector<detail::GlobStep> steps;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole path, else the last name
  };
  Options options_;
  std::vector<Pattern> patterns_;
};

// Matches one glob against text with gitignore rules ("*" stops at "/").
// The glob must have been accepted by Matcher::add_line.
bool wildmatch(std::string_view glob, std::string_view text, bool case_insensitive);

}  // namespace quibra::base::gitignore
