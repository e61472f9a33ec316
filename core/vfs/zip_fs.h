#pragma once
// A ZIP archive browsed as a read-only folder tree. The archive's bytes come
// from a local file, a member of another archive or a file of a git revision,
// and are read in place (a map, a buffer, or a slice of the parent's bytes).
// Members are untrusted: every read checks the CRC-32, inflating stops at the
// declared size, and names that would climb out of the archive get no key.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/atomic_slot.h"
#include "core/vfs/change_list.h"
#include "core/vfs/content.h"
#include "core/vfs/folder_watch_hub.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs::git {
class GitFs;
}

namespace quibra::core::vfs::zip {

inline constexpr uint16_t kStored = 0;
inline constexpr uint16_t kDeflated = 8;

// The name of a compression method in messages.
std::string_view method_name(uint16_t method);

// One record of the central directory, as stored.
struct ZipMember {
  std::string raw_name;
  std::string decoded_name;  // UTF-8 (flag set, lossy) or code page 437
  uint16_t made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc32 = 0;
  uint32_t external = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t header_offset = 0;
  uint64_t data_start = 0;  // found through the local header
};

struct ZipEntry {
  std::optional<uint32_t> index;  // none for an implied folder
  std::optional<SystemTime> modified;
  uint64_t size = 0;
  uint16_t method = kStored;
  uint32_t crc32 = 0;
  bool encrypted = false;
  EntryKind kind = EntryKind::Folder;
};

// A count of inflated bytes that may not pass its total.
class InflateBudget {
 public:
  explicit InflateBudget(uint64_t bytes) : total_(bytes), left_(bytes) {}
  // Takes `n` bytes; false, taking nothing, when fewer are left.
  bool take(uint64_t n);
  uint64_t total() const { return total_; }

 private:
  uint64_t total_;
  std::atomic<uint64_t> left_;
};

// One reading of an archive; immutable once built.
struct ZipState {
  content::ContentBytes bytes;
  std::optional<content::DiskIdentity> identity;  // host archives only
  std::vector<ZipMember> members;
  std::unordered_map<std::string, ZipEntry> entries;
  std::unordered_map<std::string, std::vector<std::string>> children;
  // Members left out (a name that is unusable, too long, or taken by a
  // folder or a later member), one message each; listing the root reports them.
  std::vector<std::string> dropped;
  // For an archive inside another archive or a revision: the parent's
  // reading this one was read from. Weak, so it keeps no old bytes alive;
  // compared by owner, so a later reading never passes for it.
  std::weak_ptr<const void> parent_reading;
  // What one read of a member may inflate: the outermost archive's allowance,
  // so that nesting never raises it. An outermost archive's members are
  // bounded by its bytes besides, read as often as they are.
  uint64_t inflate_limit = 0;
  // What all archives inside this reading of the outermost one may inflate
  // together, shared by every level below it: nesting multiplies deflate's
  // ratio at each level, and one small file could otherwise expand without
  // end. A new reading of the outermost archive brings a new one.
  std::shared_ptr<InflateBudget> inner_budget;
  bool nested = false;  // this archive's reads are charged to inner_budget

  // Sets the two above for a reading held by `holder` (an archive's reading),
  // or for an outermost archive.
  void allow_from(const ZipState* holder);

  static base::IoResult<ZipState> parse(content::ContentBytes bytes, std::optional<content::DiskIdentity> identity,
                                        std::string_view label);
};

// The name with roots, drive prefixes and "." dropped and ".." applied, "/"
// and "\" both separators; none when it holds a NUL or climbs above the top.
std::optional<std::string> enclosed_name(std::string_view decoded);

// The modification time of an MS-DOS date and time read as UTC; none when invalid.
std::optional<SystemTime> dos_time(uint16_t date, uint16_t time);

// An archive may inflate this many times its own size, at least the floor
// and at most the cap. Deflate expands at most about 1032 to 1, so every
// member may be read about twice over at its best ratio.
inline constexpr uint64_t kInflateRatio = 2048;
inline constexpr uint64_t kInflateFloor = 64ull << 20;
inline constexpr uint64_t kInflateCap = 64ull << 30;
// That allowance for an outermost archive of `compressed` bytes.
uint64_t inflate_allowance(uint64_t compressed);

class ZipFs;

// What changed between two readings of one archive: a key whose kind changed
// is removed and created; a file or link whose size or CRC-32 changed is modified.
struct ZipDiff : ChangeList {
  static ZipDiff between(const ZipState& old_state, const ZipState& new_state);
};

struct ZipSource {
  struct Host {
    std::filesystem::path path;
  };
  struct Archive {
    std::shared_ptr<const ZipFs> parent;
    std::filesystem::path member;
  };
  struct Revision {
    std::shared_ptr<const git::GitFs> parent;
    std::filesystem::path member;
  };
  std::variant<Host, Archive, Revision> value;
};

class ZipFs final : public Vfs, public std::enable_shared_from_this<ZipFs> {
 public:
  // `state` has its allowance set (see ZipState::allow_from).
  static std::shared_ptr<ZipFs> make(ZipSource source, std::string display, ZipState state);
  static base::IoResult<std::shared_ptr<ZipFs>> open_file(const std::filesystem::path& path);
  static base::IoResult<std::shared_ptr<ZipFs>> open_entry(std::shared_ptr<const ZipFs> parent,
                                                           const std::filesystem::path& member);
  static base::IoResult<std::shared_ptr<ZipFs>> open_revision_entry(std::shared_ptr<const git::GitFs> parent,
                                                                    const std::filesystem::path& member);

  // The key and its entry; no entry means the root.
  base::IoResult<std::pair<std::string, std::optional<ZipEntry>>> entry(const ZipState& state,
                                                                        const Path& path) const;
  // The member's stored bytes, checked to lie inside the archive.
  base::IoResult<content::SliceBytes> compressed_slice(const ZipState& state, const std::string& key,
                                                       const ZipEntry& entry) const;
  // The member's bytes as a stream that checks size and CRC-32 at its end.
  base::IoResult<ByteStreamBox> raw_read(const ZipState& state, const std::string& key, const ZipEntry& entry) const;

  std::shared_ptr<const ZipState> state() const { return state_.load(); }
  // Weak, so that what watches this provider does not keep it alive.
  std::weak_ptr<const ZipFs> self_ref() const { return weak_from_this(); }
  const FolderWatchHub& folder_hub() const { return folder_hub_; }

  // Reads the archive again when its file (or, nested, its parent's reading)
  // changed: none when it did not, else the difference with the new reading
  // in place. A failure keeps the current reading. Locks from this provider
  // outwards: a nested archive reloads its parents first.
  base::IoResult<std::optional<ZipDiff>> reload() const;
  // Reloads, then sends what changed below `root` since `reported`, the
  // reading this watcher last told about, and makes the current one `reported`.
  void refresh(const Path& root, SideId side, const FsEventSender& sender,
               std::shared_ptr<const ZipState>& reported) const;
  // The host folder of the outermost archive, or the targets of the revision
  // that holds it; none inside a revision that never moves.
  std::optional<WatchTargets> watch_targets() const;
  // quick_tests: identity or parent checks; resolves: re-reads; swaps: new readings.
  ReloadCounts reload_counts() const;
  base::IoResult<content::FileContentReadonly> open_content_in(const ZipState& state, const Path& path) const;
  const std::string& display() const { return display_; }
  const ZipSource& source() const { return source_; }

  std::string debug_text() const override;
  VfsCaps caps() const override;
  std::vector<std::string> notes() const override;

  base::IoResult<VfsMetadata> metadata(const Path& path) const override;
  base::IoResult<std::vector<base::IoResult<VfsEntry>>> read_dir(const Path& path) const override;
  base::IoResult<content::FileContentReadonly> open_content(const Path& path) const;
  base::IoResult<ByteStreamBox> open_read(const Path& path) const override;
  base::IoResult<Path> read_link(const Path& path) const override;

  WatchGuardBox watch(const Path& root, SideId side, const FsEventSender& sender) const override;
  WatchGuardBox watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const override;

  base::IoResult<void> write_file(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> write_file_unsynced(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> copy_file(const Path& from, const Path& to) const override;
  base::IoResult<void> remove_file(const Path& path) const override;
  base::IoResult<void> rename(const Path& from, const Path& to) const override;
  base::IoResult<void> untrash(const Path& trashed, const Path& former) const override;

 private:
  ZipFs(ZipSource source, std::string display, ZipState state);
  base::IoResult<void> read_only() const;
  base::IoResult<std::string> whole(const ZipState& state, const std::string& key, const ZipEntry& entry) const;
  // A link member's target, refused beyond kMaxLinkTarget.
  base::IoResult<std::string> link_text(const ZipState& state, const std::string& key, const ZipEntry& entry) const;
  VfsMetadata meta_of(const ZipState& state, const std::string& key, const std::optional<ZipEntry>& entry) const;

  base::IoResult<std::optional<ZipDiff>> reload_from(std::shared_ptr<const ZipState>* replaced) const;

  ZipSource source_;
  std::string display_;
  mutable base::AtomicSlot<ZipState> state_;  // swapped by reload
  mutable std::mutex reload_lock_;
  FolderWatchHub folder_hub_;
  mutable std::atomic<uint64_t> quick_tests_{0};
  mutable std::atomic<uint64_t> resolves_{0};
  mutable std::atomic<uint64_t> swaps_{0};
};

// The most bytes one member may inflate to in memory.
uint64_t member_memory_limit();

}  // namespace quibra::core::vfs::zip
