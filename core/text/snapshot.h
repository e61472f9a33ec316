#pragma once
// An immutable view of one file at one revision: loaded bytes with their line
// index, or the rope of an edited file with the language of its syntax state.
// Any number of threads may hold one; copies share everything.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/text/highlight.h"
#include "core/vfs/content.h"
#include "core/vfs/rope.h"

namespace quibra::core::content {

struct BytesRepr {
  ContentBytes bytes;
  LineIndex lines;
};
using SnapshotRepr = std::variant<BytesRepr, Rope>;

// What a content knows of all its lines without reading them.
struct LineBounds {
  uint64_t longest = 0;  // bytes, terminator included
  bool may_have_tab = true;
};

// Line numbers passed in must be below line_count(); callers derive lines and
// ranges from the same snapshot.
struct ContentSnapshot {
  SnapshotRepr repr;
  FileContentRevision revision;
  bool dirty = false;  // edits not saved yet
  bool link = false;
  // The language of an editable content's syntax state; none for loaded
  // contents and for editable ones without a state.
  std::optional<highlight::Language> syntax_language;
  // Its file changed on disk while these edits were unsaved; set by the
  // host that publishes it.
  bool disk_conflict = false;

  static ContentSnapshot empty();
  // A loaded content as it was read: not dirty, no syntax language.
  static ContentSnapshot of_loaded(const FileContentReadonly& content);

  uint64_t len_bytes() const;
  uint32_t line_count() const;
  // Views for loaded bytes and for rope ranges inside one chunk, else copies.
  CowBytes line_bytes(uint32_t line) const;
  std::pair<uint64_t, uint64_t> line_range(uint32_t line) const;
  // Loaded bytes know them from their index; a rope does not.
  std::optional<LineBounds> line_bounds() const;
  // Both ends clamped to the length; an end below the start gives nothing.
  CowBytes bytes_in_range(uint64_t start, uint64_t end) const;
  // The line holding the offset; the end of the content belongs to the last line.
  uint32_t line_at_offset(uint64_t offset) const;
  CowBytes contiguous_bytes() const;
  // The line without its terminator, invalid UTF-8 replaced by U+FFFD.
  std::string line_text(uint32_t line) const;
  // Nothing for a rope: it is already editable.
  std::optional<PromoteError> promotion_refusal() const;
};

}  // namespace quibra::core::content
