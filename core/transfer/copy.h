#pragma once
// A copy-kind job carried out: copies, moves, mirrors and updates. Files are
// written to part files beside their destination and renamed into place only
// once their data is on storage, so a failed, cancelled or killed run never
// leaves a half-written file under a final name.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"
#include "base/io_error.h"
#include "core/transfer/job.h"
#include "core/transfer/keep_both.h"
#include "core/transfer/spec.h"
#include "core/vfs/local_copy.h"
#include "core/vfs/vfs.h"

namespace quibra::core::transfer::copy {

using Path = std::filesystem::path;

// One file or link handed to a copy worker.
struct Work {
  Path src;
  Path dst;
  vfs::VfsMetadata meta;
  // Both sides lie on volumes the providers know: provider-level copies,
  // clones and permission copies are allowed.
  bool local = false;
  // `local`, on one volume: renames and clones across the two paths are allowed.
  bool same_volume = false;
  // The run made the destination's folder, empty: nothing was at `dst` when
  // the walk reached it, so it is taken as free without a look.
  bool fresh = false;
  // The destination's folder held open (the local disk): what is written,
  // renamed or removed at `dst` goes through it.
  std::shared_ptr<const vfs::HeldFolder> into;
};

// A destination folder made by the run, whose times are set once it is over.
struct Created {
  Path src;
  Path dst;
  std::optional<vfs::SystemTime> modified;
  bool permissions = false;
  // Held folders: the one made, so that nothing else put at `dst` meanwhile
  // gets its times and mode.
  std::optional<vfs::FileIdentity> made;
};

enum class Filled : uint8_t { Stopped, Copied, Cloned };

// The bytes of one file written so far, owned by the thread that settles it.
struct FileProgress {
  uint64_t written = 0;
};

// Consecutive files of the walk, handed to one worker at a time: each
// hand-off may wake a thread, which costs far more than a small file.
using WorkRun = std::vector<Work>;

// A first-in, first-out queue of work with a fixed room; a full queue holds
// the sender, a closed and empty one ends the receivers.
class WorkQueue {
 public:
  explicit WorkQueue(size_t room) : room_(room) {}
  // False once closed: the work comes back untouched.
  bool send(WorkRun& work);
  std::optional<WorkRun> receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<WorkRun> items_;
  size_t room_;
  size_t receivers_waiting_ = 0;
  bool sender_waiting_ = false;
  bool closed_ = false;
};

using NameSet = std::unordered_set<std::string>;

class Run {
 public:
  Run(Job& job, const CopySpec& spec);

  Job& job;
  const CopySpec& spec;
  const bool whole_writes;

  // Pause blocks here; false once cancelled or once the destination filled up.
  bool proceed();
  bool stopped_by_full() const { return full_.load(std::memory_order_acquire); }

  // One source entry of any kind; a folder is walked with everything below
  // it, on an explicit stack.
  void entry(const Path& src, const vfs::VfsMetadata& meta, const Path& dst, bool local, bool same_volume,
             std::vector<vfs::FileIdentity>& ancestors, WorkQueue* queue);
  // Settles one file or link.
  void file(const Work& work);
  // Hands out the files gathered for the next run; at the walk's end.
  void hand_out_gathered(WorkQueue* queue);
  // The content of one file into `target`; `hasher` (when given) sees every byte written.
  base::IoResult<Filled> fill(const Work& work, const Path& target, FileProgress& progress,
                              base::Blake3Hasher* hasher);
  // Through the providers' generic read and write; false: stopped.
  base::IoResult<bool> stream(const Work& work, const Path& target, FileProgress& progress,
                              base::Blake3Hasher* hasher);
  // The progress callback of a provider's copy.
  bool watched(const Work& work, FileProgress& progress, uint64_t copied);
  // Verifies a filled target when asked; false: stopped.
  base::IoResult<bool> land(const Work& work, const Path& target, Filled filled,
                            const std::optional<base::Blake3Digest>& written);
  void landed(const Work& work, const Path& dst);
  base::IoResult<void> remove_source(const Path& src);
  // The mirror's removals in one destination folder.
  void prune(const Path& folder, const NameSet& source_names, bool permanently);
  // The keep-both path of an entry whose destination is in the way, or none.
  base::IoResult<std::optional<Path>> kept_beside(const Path& src, const vfs::VfsMetadata& meta, const Path& dst,
                                                  bool top, const PathSet& taken);

  // Makes the folders missing above a top item's target; false: the item failed.
  bool make_parents(const Path& src, const Path& target);
  // The steps after every worker ended: folder times, moved source folders,
  // and the folders that took renames put on storage.
  void close();

  // A destination folder that took a rename, put on storage at the end.
  void renamed_into(const Path& folder);
  // Lands the part files still held for a sync of their file system; run
  // once every worker has ended.
  void land_held();
  // A failure on a worker, carried to the job thread.
  void carry(const Path& path, std::exception_ptr error);
  void report_carried();

 private:
  struct Frame;
  // False when the folder is not entered; `frame` is then left unset.
  bool folder(const Path& src, const vfs::VfsMetadata& meta, const Path& dst, bool local, bool same_volume,
              const vfs::HeldFolder* parent, std::vector<vfs::FileIdentity>& ancestors, std::optional<Frame>& frame);
  // The destination operations on an entry of the work's folder: through the
  // held folder when there is one, else by path.
  base::IoResult<vfs::VfsMetadata> look(const Work& work, const Path& entry) const;
  base::IoResult<void> remove(const Work& work, const Path& entry) const;
  void close_folder(Frame& frame, std::vector<vfs::FileIdentity>& ancestors);
  // Removes the part files killed runs left in a destination folder, once per
  // folder in the run (the walk's thread only).
  void sweep_parts(const vfs::HeldFolder& folder);
  void hand_out(Work work, WorkQueue* queue);
  // A failure that may mean the destination is full: then the run stops.
  void failed(const Work& work, const base::IoError& error);
  void fail_file(const Work& work, std::string message);
  base::IoResult<void> sync_before_removal(const Path& dst);
  // Puts a written part file at its final name under the rules of a
  // destination that was free (`decided` none) or that the policy replaces.
  base::IoResult<Path> put_in_place(const Work& work, const Path& from, const Path& dst,
                                    const std::optional<vfs::VfsMetadata>& decided, bool rename_source);
  bool names_kept_both() const;
  // Fills, checks and renames one part file; `target` stays set while a part file of ours may exist.
  void write_part(const Work& work, const Work& current, const std::optional<vfs::VfsMetadata>& there,
                  FileProgress& progress, base::Blake3Hasher& hasher, Path& target);
  void settle(const Work& work, std::atomic<uint64_t>* counter, uint64_t written);
  void link(const Work& work, const std::optional<vfs::VfsMetadata>& there);

  // A written part file waiting for one sync of the destination's file
  // system before its rename.
  struct Held {
    Work work;
    Path part;
    std::optional<vfs::VfsMetadata> there;
    uint64_t written = 0;
  };
  struct Batch {
    std::vector<Held> files;
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point started;
  };
  void hold(Held held);
  void land_batch(Batch batch);

  // Copies onto the local disk sync their part files in batches rather than one by one.
  const bool batched_;
  // The local disk: destination folders are held open while they are filled.
  const bool holds_folders_;
  std::mutex batch_mutex_;
  Batch batch_;
  std::mutex created_mutex_;
  std::vector<Created> created_;
  std::mutex moved_mutex_;
  std::vector<Path> moved_folders_;
  std::mutex kept_mutex_;
  PathSet kept_names_;
  std::mutex renamed_mutex_;
  std::vector<Path> renamed_order_;
  // Per folder that took renames: how many so far, and how many of them a
  // sync of a batch has put on storage.
  struct Renames {
    uint64_t made = 0;
    uint64_t synced = 0;
  };
  std::unordered_map<Path, Renames, PathHash> renamed_;
  // Folders this run made, by identity: a source folder among them is the
  // destination reached again through an alias.
  std::unordered_set<vfs::FileIdentity> made_;
  std::unordered_set<vfs::FileIdentity> swept_;
  std::atomic<bool> full_{false};
  // Files gathered by the walk for the next hand-off (the walk's thread only).
  WorkRun gathered_;
  uint64_t gathered_bytes_ = 0;
  std::mutex carried_mutex_;
  std::vector<std::pair<Path, std::exception_ptr>> carried_;
};

// The whole copy run; returns when all work has ended.
void run(Job& job, const CopySpec& spec, size_t workers);
// The counting pass, on its own thread with its own copy of the run's settings.
void count(Job& job, const CopySpec& spec);
// Counts one entry and what lies under it; false: counting must stop.
bool count_entry(const vfs::Vfs& provider, const Path& path, const vfs::VfsMetadata& meta, Job& job,
                 std::vector<vfs::FileIdentity>& ancestors);
// Whether a top item of a move may go by one rename: nothing inside it is
// kept, no mirror, one volume. The rename itself never replaces.
bool renames_whole(const CopySpec& spec, bool local, bool same_volume, const Path& src);
// Fills the buffer until it is full or the reader ends.
base::IoResult<size_t> read_full(vfs::ByteStream& reader, std::span<std::byte> buffer);
// The next part file path for `dst`.
Path temp_path(const Path& dst, Job& job);

// The run's own failure texts that other code and tests name.
inline constexpr std::string_view kAppeared = "something appeared at the destination during the copy; it was left as it is";
inline constexpr std::string_view kSourceChanged = "the source changed while it was copied; the copy was not kept";
inline constexpr std::string_view kVerifyFailed = "verification failed: the copy does not match its source";
inline constexpr std::string_view kFull = "the destination is full; the copy stopped";

}  // namespace quibra::core::transfer::copy
