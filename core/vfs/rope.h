#pragma once
// The text of an edited file: a persistent rope of UTF-8 chunks on the sum
// tree. Every edit makes a new rope that shares all untouched chunks and
// subtrees with the old one, so an undo step, a published snapshot and a
// background job each keep their own version for the price of a reference.
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/sum_tree.h"

namespace quibra::core {

// Bytes that are either a view of stored bytes or an owned copy (when a range
// spans several chunks). A view borrows from the rope or content it came
// from, which must outlive it.
class CowBytes {
 public:
  CowBytes() = default;
  static CowBytes borrowed(std::string_view bytes) {
    CowBytes b;
    b.view_ = bytes;
    return b;
  }
  static CowBytes owned(std::string bytes) {
    CowBytes b;
    b.owned_ = std::move(bytes);
    b.is_owned_ = true;
    return b;
  }

  // Recomputed on each call so that moving an owned copy never leaves a
  // dangling view behind.
  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : view_; }
  operator std::string_view() const { return view(); }
  bool is_owned() const { return is_owned_; }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  std::string to_string() const { return std::string(view()); }

 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};

}  // namespace quibra::core

namespace quibra::core::rope {

using base::Bias;

// A position in a text: rows count LF bytes before it, the column counts the
// bytes since the last LF (bytes, not characters).
struct Point {
  uint32_t row = 0;
  uint32_t column = 0;
  auto operator<=>(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& os, Point p);

// Byte count and end position of a run of text. Adding b after a keeps b's
// column when b holds an LF, else extends a's column: it does not commute.
struct TextSummary {
  uint64_t len = 0;
  Point lines;

  static TextSummary of(std::string_view text);
  TextSummary& operator+=(const TextSummary& b) {
    len += b.len;
    lines.column = b.lines.row > 0 ? b.lines.column : lines.column + b.lines.column;
    lines.row += b.lines.row;
    return *this;
  }
  bool operator==(const TextSummary&) const = default;
};

// Names one version of a file's content within a session; equal revisions of
// one file mean equal content.
struct FileContentRevision {
  uint64_t value = 0;
  auto operator<=>(const FileContentRevision&) const = default;
};
// "FileContentRevision(7)".
std::string debug_text(FileContentRevision revision);
std::ostream& operator<<(std::ostream& os, FileContentRevision revision);

// One shared immutable run of UTF-8 text, never empty, at most kMaxBytes when
// made by the builder, starting and ending on character boundaries.
class Chunk {
 public:
  using Summary = TextSummary;
  static constexpr size_t kMaxBytes = 32768;

  explicit Chunk(std::string_view text) : text_(std::make_shared<const std::string>(text)) {}
  std::string_view text() const { return *text_; }
  size_t size() const { return text_->size(); }
  TextSummary summary() const { return TextSummary::of(*text_); }

 private:
  std::shared_ptr<const std::string> text_;
};

using ChunkTree = base::SumTree<Chunk>;

// Seek dimensions of the rope's tree.
inline uint64_t by_len(const TextSummary& s) { return s.len; }
inline Point by_point(const TextSummary& s) { return s.lines; }

class RopeBuilder;

// One replacement of an edit batch: [start, end) of the text before the batch
// becomes `text`. The text is only read during the edit.
struct Edit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string_view text;
};

class Rope {
 public:
  Rope() = default;
  explicit Rope(ChunkTree tree) : tree_(std::move(tree)) {}
  static Rope from(std::string_view text);

  uint64_t len() const { return tree_.summary().len; }
  Point max_point() const { return tree_.summary().lines; }
  TextSummary summary() const { return tree_.summary(); }
  bool empty() const { return tree_.empty(); }
  // Lines of the line model: a final LF opens no empty last line.
  uint32_t line_count() const {
    Point p = max_point();
    return p.row + (p.column > 0 ? 1 : 0);
  }

  // The offset clamped to the length and moved onto a character boundary:
  // back to the start of its character (Left) or on to the next one (Right).
  uint64_t clip_offset(uint64_t offset, Bias bias) const;
  // A view when the range lies inside one chunk, else an owned copy.
  // Requires start <= end <= len().
  CowBytes bytes_in_range(uint64_t start, uint64_t end) const;
  // Requires offset <= len().
  Point offset_to_point(uint64_t offset) const;
  // Requires point <= max_point(). The column is added to the start of the
  // row as it is, without clipping to the row's length.
  uint64_t point_to_offset(Point point) const;
  // The bytes from `offset` to the end of the chunk that holds it; empty at
  // the end. For readers that take text piece by piece (parsers, hashing).
  std::string_view chunk_from(uint64_t offset) const;

  // Applies a batch of replacements, all ranges referring to the text before
  // the batch. Ranges are sorted, disjoint (one may start where the previous
  // ends; insertions may share an offset), within the rope and on character
  // boundaries; anything else is a programming error.
  void edit(std::span<const Edit> edits);
  void edit(std::initializer_list<Edit> edits) { edit(std::span<const Edit>(edits.begin(), edits.size())); }

  // Copies the old text from `position` up to `to` into the builder: the
  // chunk ends around the two positions as text, whole chunks between them
  // as shared subtrees. The cursor holds the chunk that contains `position`.
  static void copy_to(RopeBuilder& builder, ChunkTree::Cursor& cursor, uint64_t position, uint64_t to);

  std::string to_string() const;
  const ChunkTree& chunks() const { return tree_; }

 private:
  ChunkTree tree_;
};

// Cuts pushed text into chunks: a chunk ends at the last character boundary at
// or before 32 KiB, and pending text is only cut once it exceeds 64 KiB - 1.
class RopeBuilder {
 public:
  void push_str(std::string_view text);
  void flush_pending();
  // Appends a tree of whole chunks after what was pushed so far.
  void push_tree(ChunkTree tree);
  Rope finish() &&;

 private:
  static constexpr size_t kCutAbove = 65535;
  void cut_front(std::string_view& text);
  ChunkTree tree_;
  std::string pending_;
};

}  // namespace quibra::core::rope
