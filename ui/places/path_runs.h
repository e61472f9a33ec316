#pragma once
// A root's text cut into runs for the location bar: the leading parts two
// roots share, the parts that differ and the trailing parts they share; and
// the kind of a root as its text and the disk tell it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quibra::ui {

struct PathRuns {
  // Parts are the text split at every separator, empty ones included.
  std::vector<std::string> head;
  std::vector<std::string> middle;
  std::vector<std::string> tail;
  char sep = '/';
  bool operator==(const PathRuns&) const = default;

  // The three runs as shown, separators on the run before them.
  struct Texts {
    std::string head;
    std::string middle;
    std::string tail;
    bool operator==(const Texts&) const = default;
  };

  // The whole text again.
  std::string text() const;

  static PathRuns plain(std::string_view path);
  static std::pair<PathRuns, PathRuns> of_pair(std::string_view left, std::string_view right);
  // Drops leading head parts until the three fit `max_chars` characters;
  // the middle and the tail are never cut.
  static Texts texts(const PathRuns& runs, size_t max_chars);
};

// A backslash only for a text with backslashes and no slash.
char path_separator(std::string_view text);

class RootKind {
 public:
  enum Kind : uint8_t { Folder, File, Archive, Revision };
  constexpr RootKind(Kind kind = Folder) : kind_(kind) {}  // NOLINT: a kind is a root kind
  constexpr operator Kind() const { return kind_; }        // NOLINT

  // Archive and revision locations by their text; a plain path is a File
  // only when it names a regular file (links followed). Reads the disk.
  static RootKind of(std::string_view text);
  std::string_view icon() const;

 private:
  Kind kind_;
};

}  // namespace quibra::ui
