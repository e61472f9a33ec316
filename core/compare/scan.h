#pragma once
// Scanning one side: a depth-first walk of a root through its provider under
// a compiled filter, giving the flat folder and file tables of the model, the
// names the filter left out, each file's provider path and the problems met.
// Optionally every file's BLAKE3 digest, computed in parallel on the pool.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "base/chunked_table.h"
#include "base/io_error.h"
#include "core/compare/file_paths.h"
#include "core/compare/filter.h"
#include "core/compare/model.h"
#include "core/vfs/vfs.h"

namespace quibra::core::scan {

// Names of the entries of one folder that were left out, in listing order.
struct FilteredChildren {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  bool operator==(const FilteredChildren&) const = default;
};

struct ScannedSide {
  std::vector<model::FolderStat> folders;  // index = FolderId; the root is 0
  // index = FileId; in the model's own table from the start, so a large
  // side's records move once and are never held twice
  base::ChunkedTable<model::FileStat> files;
  FilePaths paths;                         // provider path of each file
  std::vector<FilteredChildren> filtered;  // one per folder
  std::vector<std::string> errors;         // in the order met
  std::vector<model::FileId> unreadable;   // files hash_files could not read
  std::vector<model::FileId> sparse;       // files hash_files left unhashed, in file order
  vfs::SharedVfs vfs;
  uint64_t files_filtered = 0;
  uint64_t folders_filtered = 0;
  uint64_t folders_listed = 0;

  // folders and files move over; everything else is released.
  model::SessionSide into_session_side() &&;
};

// One folder's entries in byte order of their names.
struct DirListing {
  std::vector<vfs::VfsEntry> files;    // everything that is not a folder
  std::vector<vfs::VfsEntry> folders;  // kind folder
  bool incomplete = false;             // an entry could not be inspected
  // Beside `files` when the listing read small files: their digests.
  std::vector<std::optional<model::Digest>> digests;
};

struct ScanCounters {
  uint64_t files_filtered = 0;
  uint64_t folders_filtered = 0;
  uint64_t folders_listed = 0;
};

// What one scan carries down.
struct FilterCtx {
  std::optional<filter::VcsIgnoreStack> vcs;
  vfs::SharedVfs vfs;
  std::shared_ptr<const filter::FileFilter> filter;
  ScanCounters counters;
  // Folders already reached through a followed link, by identity.
  std::unordered_set<vfs::FileIdentity> linked_folders;
  // Polled between folders; a cancelled walk stops where it is.
  const base::CancellationToken* cancel = nullptr;
  // Small files are hashed while their folders are listed.
  bool hash_small = false;
  // A tree listed ahead is numbered on one thread, as the walk that lists as
  // it goes numbers it (to check the pool's numbering against).
  bool number_serially = false;
};

// The names of the part files of running copies begin with this.
inline constexpr std::string_view kPartFilePrefix = ".quibc-part-";

// With `cancel` set meanwhile: an Interrupted error "cancelled". With
// `hash_small`, small files are hashed as their folders are listed, and
// hash_files reads only the rest.
base::IoResult<ScannedSide> scan_root_vfs(vfs::SharedVfs vfs, const vfs::Path& root,
                                          std::shared_ptr<const filter::FileFilter> filter,
                                          const base::CancellationToken* cancel = nullptr, bool hash_small = false);

// Scans a folder that already has its FolderStat, FilteredChildren and path
// in `side`, with everything below it; returns its total size. `rel` is empty for
// the root, whose depth is 0. Iterative, so depth is bounded by memory only.
uint64_t scan_folder(ScannedSide& side, model::FolderId folder, const vfs::Path& path, const std::string& rel,
                     uint64_t depth, FilterCtx& ctx);

// None when the folder cannot be listed (the reason goes to `errors`).
std::optional<DirListing> read_dir_sorted(const vfs::Vfs& vfs, const vfs::Path& folder,
                                          std::vector<std::string>& errors, ScanCounters& counters);
// The same for a listing already made; `digests` are by the entries'
// positions in it.
std::optional<DirListing> sort_listing(const vfs::Vfs& vfs, const vfs::Path& folder,
                                       base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> entries,
                                       std::vector<std::optional<model::Digest>> digests,
                                       std::vector<std::string>& errors, ScanCounters& counters);

// A followed folder link whose target was already reached through another
// link is kept as a link: links forming a graph rather than a loop (each
// folder linking twice to the next) would otherwise double the walk at every
// level. Real folders are always descended.
void keep_repeated_links(DirListing& listing, std::unordered_set<vfs::FileIdentity>& linked,
                         std::vector<std::string>& errors);

// Holes of this many bytes cost seconds to hash as zeros.
inline constexpr uint64_t kSparseHoles = uint64_t{256} << 20;

// Fills every file's digest not yet known; failures go to `errors` in file order. Once
// `cancel` is set no further file is read and nothing is filled in. With
// `defer_sparse`, a file whose holes hold at least kSparseHoles bytes is left
// undigested and listed in `sparse`, for a caller that may judge it by a
// direct compare (hash_one_file digests it where it must be).
void hash_files(ScannedSide& side, const base::CancellationToken* cancel = nullptr, bool defer_sparse = false);

// One file's digest as hash_files computes it, or the reason it failed.
std::variant<model::Digest, std::string> hash_one_file(const vfs::Vfs& vfs, const vfs::Path& path, uint64_t listed);

model::FileStat file_stat(model::FileId id, model::FolderId parent, std::string name, const vfs::VfsMetadata& meta);
model::FolderStat folder_stat(model::FolderId id, std::optional<model::FolderId> parent, std::string name,
                              const vfs::VfsMetadata& meta);

// Byte order of UTF-8 text, shorter first on a common prefix.
inline bool name_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace quibra::core::scan
