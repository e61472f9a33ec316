#pragma once
// A git revision (commit, tree, or a tag leading to one) or the staged index
// of one repository, browsed as a read-only folder tree. Files are served as
// a checkout would write them: line ends, `ident` and working-tree encodings
// applied from the revision's own attributes, never a filter program; LFS
// pointers are served from the local object store when the object is there.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/atomic_slot.h"
#include "core/vfs/change_list.h"
#include "core/vfs/content.h"
#include "core/vfs/folder_watch_hub.h"
#include "core/vfs/vfs.h"

struct git_repository;
struct git_index;

namespace quibra::core::vfs::git {

using ObjectId = std::array<uint8_t, 20>;

inline constexpr uint32_t kModeFile = 0100644;
inline constexpr uint32_t kModeExecutable = 0100755;
inline constexpr uint32_t kModeLink = 0120000;
inline constexpr uint32_t kModeSubmodule = 0160000;
inline constexpr uint32_t kModeFolder = 040000;

// The most entries one reading takes. Trees may share subtrees, so a few
// hundred bytes of objects can name billions of files.
inline constexpr uint64_t kMaxEntries = 5'000'000;

// The staged index, or a revision exactly as typed.
struct GitRoot {
  struct Index {
    bool operator==(const Index&) const = default;
  };
  struct Rev {
    std::string rev;
    bool operator==(const Rev&) const = default;
  };
  std::variant<Index, Rev> value;
  bool is_index() const { return std::holds_alternative<Index>(value); }
  bool operator==(const GitRoot&) const = default;
};

// What a reading was built from.
struct GitSource {
  struct Commit {
    ObjectId id;
    ObjectId tree;
    bool operator==(const Commit&) const = default;
  };
  struct Tree {
    ObjectId id;
    bool operator==(const Tree&) const = default;
  };
  struct Index {
    // Size and modification time of the index file just before it was read.
    std::optional<content::DiskIdentity> identity;
    // git replaces the index by renaming a new file over it, so a new inode
    // tells a rewrite that kept size and times within the clock's tick.
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Index&) const = default;
  };
  std::variant<Commit, Tree, Index> value;
  bool operator==(const GitSource&) const = default;
};

struct GitEntry {
  static constexpr uint64_t kUnset = ~uint64_t{0};

  GitEntry() = default;
  // For a reading made from another; a length already known is kept.
  GitEntry(const GitEntry& o)
      : modified(o.modified), len(o.len.load(std::memory_order_acquire)), mode(o.mode), id(o.id), kind(o.kind) {}
  GitEntry& operator=(const GitEntry&) = delete;

  std::optional<SystemTime> modified;
  // The content length, filled once on first demand by whichever thread needs it.
  mutable std::atomic<uint64_t> len{kUnset};
  uint32_t mode = kModeFolder;
  ObjectId id{};  // the blob, or the commit a submodule records; zero for folders
  EntryKind kind = EntryKind::Folder;

  std::optional<uint64_t> known_len() const {
    uint64_t v = len.load(std::memory_order_acquire);
    return v == kUnset ? std::nullopt : std::optional<uint64_t>(v);
  }
  // The first stored value stays.
  uint64_t fill_len(uint64_t value) const {
    uint64_t expected = kUnset;
    if (len.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) return value;
    return expected;
  }
};

struct GitChild {
  std::string name;
  const GitEntry* entry = nullptr;  // in the reading's `entries`
};

// Every entry of one reading by key. Entries sit in large blocks that never
// move (children point at them), keys in one buffer, and one open-addressing
// table of indexes finds them: no node or key allocation per entry.
class GitEntries {
 public:
  GitEntries() = default;
  GitEntries(const GitEntries& o);
  GitEntries(GitEntries&&) noexcept = default;
  GitEntries& operator=(GitEntries&&) noexcept = default;
  GitEntries& operator=(const GitEntries&) = delete;
  ~GitEntries() = default;

  void reserve(size_t n);
  // Room for about this many bytes of keys.
  void reserve_text(size_t bytes) { text_.reserve(bytes); }
  // The entry of `key` and whether it is new; a new one is default-made.
  std::pair<GitEntry*, bool> try_emplace(std::string_view key) { return try_emplace(key, hash_of(key)); }
  // The same with `hash_of(key)` already known.
  std::pair<GitEntry*, bool> try_emplace(std::string_view key, uint32_t hash);
  static uint32_t hash_of(std::string_view key);
  // Brings the slot of a key with this hash into the cache ahead of its
  // insert: the inserts of a large reading are one cache miss each otherwise.
  void prefetch(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  GitEntry& operator[](std::string_view key) { return *try_emplace(key).first; }
  const GitEntry* find(std::string_view key) const { return find_at(key, hash_of(key)); }
  GitEntry* find(std::string_view key) {
    return const_cast<GitEntry*>(std::as_const(*this).find_at(key, hash_of(key)));
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  const GitEntry& at(std::string_view key) const;
  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  // In the order the keys were first made.
  std::string_view key(size_t i) const { return std::string_view(text_).substr(keys_[i].offset, keys_[i].length); }
  const GitEntry& entry(size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }
  GitEntry& entry(size_t i) { return blocks_[i >> kBlockBits][i & kBlockMask]; }

  struct Item {
    std::string_view first;
    const GitEntry& second;
  };
  class const_iterator {
   public:
    const_iterator(const GitEntries* t, size_t i) : t_(t), i_(i) {}
    Item operator*() const { return Item{t_->key(i_), t_->entry(i_)}; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const GitEntries* t_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  static constexpr size_t kBlockBits = 12;
  static constexpr size_t kBlockMask = (size_t{1} << kBlockBits) - 1;
  struct Key {
    uint64_t offset;
    uint32_t length;
    uint32_t hash;
  };
  const GitEntry* find_at(std::string_view key, uint32_t hash) const;
  void grow_slots(size_t want);

  std::vector<std::unique_ptr<GitEntry[]>> blocks_;
  std::string text_;
  std::vector<Key> keys_;
  // The key's hash in the high half, its index + 1 in the low; 0 is empty.
  // A probe past another key's slot then reads no key.
  std::vector<uint64_t> slots_;
};

// An attribute lookup over one reading's index (its .gitattributes come from
// blobs, never from the work tree).
class AttributeLookup;

// One reading of a revision or of the index; never changed once built,
// except that entries fill their length once.
struct GitState {
  GitState();
  ~GitState();
  GitState(GitState&&) noexcept;
  GitState& operator=(GitState&&) noexcept;

  GitSource source;
  GitEntries entries;
  // Folder key ("" is the root) to its children, ascending byte order of
  // names; each holds its entry, so a listing looks up no key.
  std::unordered_map<std::string, std::vector<GitChild>> children;
  // Keys with unmerged entries in the index; empty for revisions.
  std::unordered_set<std::string> conflicted;
  // Entries left out (an unusable or too long path, a name taken twice), one
  // message each; listing the root reports them.
  std::vector<std::string> dropped;
  // Null when nothing can carry attributes (no .gitattributes and no
  // repository or global attribute file): every lookup is unspecified.
  std::unique_ptr<AttributeLookup> attributes;
};

// What serving a file yields: its bytes, or a local file (an LFS object).
struct Served {
  // A blob's bytes are the library's own buffer, held once.
  std::variant<content::ContentBytes, std::filesystem::path> value;
  const content::ContentBytes* bytes() const { return std::get_if<content::ContentBytes>(&value); }
  const std::filesystem::path* local() const { return std::get_if<std::filesystem::path>(&value); }
};

struct Hints {
  bool converts = false;  // a work-tree conversion may change the content
  bool lfs = false;       // `filter=lfs`
};

// What changed between two readings of one provider: a key whose kind
// changed is removed and created; a file, link or submodule whose object id
// or mode changed is modified.
struct GitDiff : ChangeList {
  static GitDiff between(const GitState& old_state, const GitState& new_state);
};

class RepoPool;
// One object database handle kept across many size look-ups.
class HeaderReader;
class PackSizes;

class GitFs final : public Vfs, public std::enable_shared_from_this<GitFs> {
 public:
  static base::IoResult<std::shared_ptr<GitFs>> open(const std::filesystem::path& repo_path, std::string_view rev);
  // Builds a reading; `label` prefixes its messages.
  static base::IoResult<GitState> resolve(git_repository* repo, const GitRoot& root, std::string_view label);

  ~GitFs() override;

  // The key of a path and its entry; no entry means the root.
  base::IoResult<std::pair<std::string, const GitEntry*>> entry(const GitState& state, const Path& path) const;
  base::IoResult<Hints> hints(const GitState& state, const std::string& key, uint32_t mode) const;
  base::IoResult<Served> serve(const GitState& state, const std::string& key, const GitEntry& entry,
                               Hints hints) const;
  base::IoResult<std::pair<Served, VfsMetadata>> served_file(const GitState& state, const Path& path) const;
  // `headers` may be shared by the look-ups of one listing.
  base::IoResult<VfsMetadata> stat_of(const GitState& state, const std::string& key, const GitEntry* entry,
                                      HeaderReader* headers = nullptr) const;
  base::IoResult<uint64_t> len_of(const GitState& state, const std::string& key, const GitEntry& entry,
                                  HeaderReader* headers = nullptr) const;

  std::shared_ptr<const GitState> state() const { return state_.load(); }
  // Weak, so that what watches this provider does not keep it alive.
  std::weak_ptr<const GitFs> self_ref() const { return weak_from_this(); }
  const FolderWatchHub& folder_hub() const { return folder_hub_; }

  // Reads the revision or index again: none when it has not moved, else the
  // difference with the new reading already in place. A failure keeps the
  // current reading. Reloads of one provider run one at a time.
  base::IoResult<std::optional<GitDiff>> reload() const;
  // Reloads, then sends what changed below `root` since `reported`, the
  // reading this watcher last told about, and makes the current one
  // `reported`: a reading someone else swapped in is reported too.
  void refresh(const Path& root, SideId side, const FsEventSender& sender,
               std::shared_ptr<const GitState>& reported) const;
  // The repository folders whose changes may move the revision or the
  // index; none for a revision that can never move.
  std::optional<WatchTargets> watch_targets() const;
  ReloadCounts reload_counts() const;
  // How many of the index reloads replaced only the entries that changed.
  uint64_t patched_reloads() const { return patches_.load(std::memory_order_relaxed); }
  // The content of a file of this particular reading.
  base::IoResult<content::FileContentReadonly> open_content_in(const GitState& state, const Path& path) const;
  const std::string& display() const { return display_; }
  // Runs git once for this repository ("-C", the repository path, then
  // `args`) and gives its standard output, trimmed. A failing run gives the
  // first line of its error output.
  base::IoResult<std::string> git_index(const std::array<std::string, 4>& args,
                                        std::optional<std::string> input) const;
  const std::filesystem::path& repo_path() const { return repo_path_; }
  const GitRoot& root() const { return root_; }
  bool fixed() const { return fixed_; }
  bool autocrlf() const { return autocrlf_; }

  std::string debug_text() const override;
  VfsCaps caps() const override;
  std::vector<std::string> notes() const override;

  base::IoResult<VfsMetadata> metadata(const Path& path) const override;
  base::IoResult<std::vector<base::IoResult<VfsEntry>>> read_dir(const Path& path) const override;
  base::IoResult<content::FileContentReadonly> open_content(const Path& path) const;  // TODO(override)
  base::IoResult<ByteStreamBox> open_read(const Path& path) const override;
  base::IoResult<Path> read_link(const Path& path) const override;

  WatchGuardBox watch(const Path& root, SideId side, const FsEventSender& sender) const override;
  WatchGuardBox watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const override;

  // Index edits: the content is hashed into the object store and staged by
  // the git program, never by writing the index file here; the work tree is
  // left alone. A revision refuses before the content routine runs.
  base::IoResult<void> write_file(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> write_file_unsynced(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> copy_file(const Path& from, const Path& to) const override;
  base::IoResult<void> remove_file(const Path& path) const override;
  base::IoResult<void> rename(const Path& from, const Path& to) const override;
  base::IoResult<void> untrash(const Path& trashed, const Path& former) const override;

 private:
  struct Config;
  GitFs(std::filesystem::path repo_path, std::string display, GitRoot root, std::unique_ptr<RepoPool> pool,
        std::unique_ptr<Config> config, bool fixed, GitState state);
  base::IoResult<void> refuse_change() const;
  // As reload; a change also gives back the reading it replaced.
  base::IoResult<std::optional<GitDiff>> reload_from(std::shared_ptr<const GitState>* replaced) const;
  // The index reading with only its changed entries replaced; none when the
  // index must be read whole.
  std::optional<base::IoResult<std::optional<GitDiff>>> patch_index(const std::shared_ptr<const GitState>& old,
                                                                    git_repository* repo,
                                                                    std::shared_ptr<const GitState>* replaced) const;
  void swap_in(std::shared_ptr<const GitState> old, std::shared_ptr<const GitState> next,
               std::shared_ptr<const GitState>* replaced) const;
  // Keeps the index file's bytes when they are those `state` was read from.
  void keep_index_image(const GitState& state) const;

  std::filesystem::path repo_path_;
  std::string display_;
  GitRoot root_;
  std::unique_ptr<RepoPool> pool_;
  std::unique_ptr<Config> config_;
  bool fixed_ = false;
  bool autocrlf_ = false;
  mutable base::AtomicSlot<GitState> state_;  // swapped by reload
  // Conversions run one at a time (after the reading's attribute lock).
  mutable std::mutex filter_;
  std::filesystem::path common_dir_;
  // Sizes read from the pack files without the library; null when there are none.
  std::unique_ptr<const PackSizes> packs_;
  std::filesystem::path git_dir_;     // the worktree's own git folder
  std::filesystem::path index_path_;  // that git folder's index file
  mutable std::mutex reload_lock_;
  // The bytes of the index file the current reading came from (under
  // `reload_lock_`); empty when unknown.
  mutable std::string index_image_;
  FolderWatchHub folder_hub_;
  mutable std::atomic<uint64_t> quick_tests_{0};
  mutable std::atomic<uint64_t> resolves_{0};
  mutable std::atomic<uint64_t> swaps_{0};
  mutable std::atomic<uint64_t> patches_{0};
};

// Whether `<repo_path>@<rev>:<path>` names a file; every failure answers false.
bool names_a_blob(const std::filesystem::path& repo_path, std::string_view rev, const std::filesystem::path& path);

// The target of a link from its served content.
base::IoResult<std::filesystem::path> link_target_of(const Served& served);

// Kind InvalidData, "<label>: <text>".
base::IoError invalid_data(std::string_view label, std::string_view text);

// The text of the Git LFS pointer's object id when `text` is a pointer.
std::optional<std::string> lfs_pointer_oid(std::string_view text);

}  // namespace quibra::core::vfs::git
