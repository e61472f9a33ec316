#pragma once
// The bytes of one file as the rest of the engine sees them: read-only
// contents from a provider (empty, read whole, or memory-mapped), their line
// index, and the text that stands for a symbolic link. Readers see contents
// through the snapshots of core/text/snapshot.h.
//
// The line model, shared by every view, search and pass that works by line:
// only LF ends a line and a CR stays part of its line; an empty content has
// no lines; a final LF opens no empty last line ("a\n" is one line, "a\n\n"
// two); a line's span includes its terminator.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "core/vfs/rope.h"

namespace quibra::core::content {

using rope::FileContentRevision;
using rope::Rope;

// Contents up to this size are read into memory; larger ones are mapped.
inline constexpr uint64_t kReadWholeLimit = 8 * 1024 * 1024;
// Block size of the streaming pass that indexes a mapped file.
inline constexpr size_t kIndexBlock = 128 * 1024;

// The version of a file on disk: tells a reload of unchanged bytes, and the
// echo of an own save, from a real change. Equal when the lengths are equal,
// both modification times are absent or both equal to the nanosecond, and
// the status-change times agree where both sides have one.
//
// The status-change time is what tells an outside rewrite that restores the
// length and modification time (cp -p, rsync -t, touch -r, a file system with
// coarse times) from the echo of an own save: nobody can set it, and our saves
// rename a new inode over the file.
struct DiskIdentity {
  uint64_t len = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
  std::optional<std::chrono::system_clock::time_point> changed;  // local disk only
  bool operator==(const DiskIdentity& o) const {
    return len == o.len && modified == o.modified && (!changed || !o.changed || *changed == *o.changed);
  }
};

// A whole file mapped read-only. It stays valid as long as anyone holds it:
// our own saves replace files by rename, so an older revision keeps its map.
// A mapped file must never be truncated in place (readers would fault).
class MappedFile {
 public:
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  // Maps `len` (> 0) bytes of `fd` from offset 0; `label` names the file in errors.
  static base::IoResult<std::shared_ptr<const MappedFile>> map(int fd, uint64_t len, std::string_view label);
  std::string_view bytes() const { return {static_cast<const char*>(addr_), len_}; }
  // Whether a read ran past the end of a file cut short after it was mapped.
  // Such reads see zero bytes instead of ending the program (SIGBUS); what
  // was read from the map since it was made cannot be trusted.
  bool cut_short() const;

 private:
  MappedFile(void* addr, size_t len, int slot) : addr_(addr), len_(len), slot_(slot) {}
  void* addr_;
  size_t len_;
  int slot_;  // in the table the fault handler reads; -1 when full
};

class SliceBytes;

// Shared immutable bytes; copying adds a reference and copies nothing.
class ContentBytes {
 public:
  enum class Kind : uint8_t { Empty, Mapped, Buffer, Slice };

  ContentBytes() = default;  // Empty
  static ContentBytes buffer(std::string bytes);
  // Bytes that `owner` keeps alive (e.g. a library's buffer), not copied.
  static ContentBytes owned(std::shared_ptr<const void> owner, std::string_view bytes);
  static ContentBytes mapped(std::shared_ptr<const MappedFile> map);
  static ContentBytes slice(SliceBytes slice);

  Kind kind() const { return kind_; }
  // The contiguous bytes: nothing, the whole map, the buffer, or the window
  // of a slice's base (through nested slices).
  std::string_view as_bytes() const { return view_; }
  uint64_t len() const { return view_.size(); }
  // The slice behind a Slice, else null.
  const SliceBytes* as_slice() const;
  // A map behind these bytes (directly or through slices) was cut short.
  bool cut_short() const;

 private:
  Kind kind_ = Kind::Empty;
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

// A window [start, end) of another content's bytes, e.g. a stored member of
// a mapped archive.
class SliceBytes {
 public:
  // The window when start <= end <= the base's length, else nothing.
  static std::optional<SliceBytes> make(ContentBytes base, uint64_t start, uint64_t end);
  const ContentBytes& base() const { return base_; }
  uint64_t start() const { return start_; }
  uint64_t end() const { return end_; }
  std::string_view as_bytes() const { return base_.as_bytes().substr(start_, end_ - start_); }

 private:
  SliceBytes(ContentBytes base, uint64_t start, uint64_t end) : base_(std::move(base)), start_(start), end_(end) {}
  ContentBytes base_;
  uint64_t start_;
  uint64_t end_;
};

// Where the lines of a content begin: one ascending start per line, the first
// always 0, and the number of content bytes covered.
class LineIndex {
 public:
  LineIndex() = default;
  static LineIndex of_bytes(std::string_view bytes);
  // Indexes a file on disk in one streaming pass of 128 KiB blocks.
  static base::IoResult<LineIndex> of_file(const std::filesystem::path& path);
  // The same on an open file of `len` bytes (its length when it was looked at).
  static base::IoResult<LineIndex> of_fd(int fd, uint64_t len, std::string_view label);

  std::span<const uint64_t> starts() const {
    return starts_ ? std::span<const uint64_t>(*starts_) : std::span<const uint64_t>();
  }
  uint64_t len() const { return len_; }
  uint32_t line_count() const { return static_cast<uint32_t>(starts().size()); }
  // Bounds noted while indexing, so a reader can know a whole file's lines
  // are short without reading them: no line, terminator included, is longer
  // than `longest_line`, and without `may_have_tab` no byte is a tab.
  uint64_t longest_line() const { return longest_; }
  bool may_have_tab() const { return tab_; }
  // The index of the first `len` bytes only.
  LineIndex truncated(uint64_t len) const;

 private:
  LineIndex(std::vector<uint64_t> starts, uint64_t len, bool tab);
  std::shared_ptr<const std::vector<uint64_t>> starts_;
  uint64_t len_ = 0;
  uint64_t longest_ = 0;
  bool tab_ = false;
};

// Why a content cannot be edited.
enum class PromoteError : uint8_t { Binary, NotUtf8, Link };
std::string_view message(PromoteError error);

// What promotion would answer for these bytes: a link first, then a 0x00
// byte anywhere, then invalid UTF-8.
std::optional<PromoteError> promotion_refusal(std::string_view bytes, bool link);

// `text` as one shell word: unchanged when it is non-empty and only ASCII
// letters, digits and "/._-+:=@%,"; otherwise in single quotes.
std::string shell_word(std::string_view text);
// The text shown for a symbolic link `name` that points to `target`.
std::string link_body(std::string_view name, std::string_view target);

// The line's span without its terminator: a final LF (and a CR right before
// it), or a final lone CR.
std::string_view strip_terminator(std::string_view line);

// The read-only content a provider returns. Copies share the bytes.
struct FileContentReadonly {
  ContentBytes bytes;
  std::optional<DiskIdentity> identity;
  LineIndex lines;
  FileContentRevision revision;  // 0 as read; the content host renumbers
  bool link = false;

  // Reads a regular file of the local disk: empty, whole up to 8 MiB, mapped above.
  static base::IoResult<FileContentReadonly> open(const std::filesystem::path& path);
  // The same on a file the caller opened (read only; the descriptor stays
  // the caller's). `label` names the file in errors.
  static base::IoResult<FileContentReadonly> open_fd(int fd, std::string_view label);
  // Bytes from elsewhere (a blob, an archive member), indexed here.
  static FileContentReadonly of_bytes(ContentBytes bytes, std::optional<DiskIdentity> identity);
  static FileContentReadonly of_link(std::string_view name, std::string_view target, DiskIdentity identity);

  std::optional<PromoteError> promotion_refusal() const;
  // The editable rope of this content, or why it may not be edited.
  std::expected<Rope, PromoteError> promote() const;
};

}  // namespace quibra::core::content
