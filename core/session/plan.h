#pragma once
// Transfer planning: what the user selected, turned into a job for the
// transfer engine, with the counts and texts the confirmation dialog shows
// before anything runs. Everything here runs on the interface thread over one
// published snapshot; nothing touches the coordinator until `submit`, and the
// only disk access is reading entry metadata of typed destinations and of
// plain paths.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "core/compare/model.h"
#include "core/session/cmd.h"
#include "core/session/handle.h"
#include "core/session/snapshot.h"
#include "core/transfer/engine.h"
#include "core/transfer/spec.h"
#include "core/vfs/vfs.h"

namespace quibra::core::coordinator::plan {

using model::FileId;
using model::FileOrFolderId;
using model::FolderId;
using model::SideId;
using snapshot::SessionSnapshot;
using Path = std::filesystem::path;
using PathPairs = std::vector<std::pair<Path, Path>>;

// An open file with unsaved edits that a plan touches.
struct Unsaved {
  Path path;
  SideId side;
  FileId file;
  bool operator==(const Unsaved&) const = default;
};

struct PlanCounts {
  uint64_t folders = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;     // known sizes only
  uint64_t new_ = 0;      // no counterpart at the destination ("new" is the language's)
  uint64_t replaced = 0;  // a counterpart not proven identical
  uint64_t newer = 0;     // of `replaced`: the counterpart is more than 2 s newer
  uint64_t same = 0;      // proven identical: the job skips them
  uint64_t extras = 0;    // a mirror's top-most destination items without counterpart
  bool complete = false;  // the counts cover the whole tree
  bool operator==(const PlanCounts&) const = default;
};

struct JobPlan {
  // Top-level paths the job changes, by the end they lie on.
  std::vector<cmd::Claim> claims;
  // At or below the sources: the job copies what is saved, not the edits.
  std::vector<Unsaved> unsaved_sources;
  // At or below what the job writes or deletes; protected from it.
  std::vector<Unsaved> unsaved;
  // Edits the user agreed to throw away.
  std::vector<Unsaved> discard;
  transfer::JobSpec spec;
  PlanCounts counts;
  SideId from;
  SideId to;

  // Links the job to the session (its claims go first, then every report it
  // makes) and hands it to the engine. A refused job still ends its claims.
  base::IoResult<transfer::JobId> submit(transfer::TransferEngine& engine, handle::SessionHandle& handle) &&;
  // A delete with nothing to delete but protected files.
  bool deletes_nothing() const;
  // A delete that may now remove the unsaved files as well; a copy as it was.
  JobPlan discarding_unsaved() &&;
  // Something is deleted for good rather than moved to the Trash: a
  // permanent delete, or a mirror that deletes what the source lacks.
  bool deletes_permanently() const;
};

// A typed destination, read: where each source goes, and one line saying so.
struct Reading {
  PathPairs pairs;
  std::string description;
  bool operator==(const Reading&) const = default;
};

struct ReadPlan {
  JobPlan plan;
  Reading reading;
};

// The builders that read a typed destination answer with the sentence to show.
template <class T>
using Answer = std::expected<T, std::string>;

// How `Planner::summarise` finds counterparts.
enum class Counterparts : uint8_t {
  None = 0,     // count only
  Paired = 1,   // the file's pairing
  AtPlace = 2,  // the pairing, when it also sits at the same name and place
};

struct Summary {
  PlanCounts counts;
  std::map<Path, transfer::SameAs> same;  // by source path
  std::set<Path> differ;                  // source paths known to differ
};

// Questions about one snapshot and its model, for one plan build.
class Planner {
 public:
  Planner(const SessionSnapshot& snapshot, const model::Session& session) : snapshot_(snapshot), session_(session) {}

  // The selected items' paths, each once, without those inside another.
  base::IoResult<std::vector<std::pair<FileOrFolderId, Path>>> sources(SideId side,
                                                                        std::span<const FileOrFolderId> items) const;
  base::IoResult<Path> item_path(SideId side, FileOrFolderId item) const;
  Path file_path(SideId side, FileId file) const;
  // Where a folder of `side` lies, or would lie, on the other side.
  Path folder_across(SideId side, FolderId folder) const;
  // Folder `a` of `side` and folder `b` of the other side have the same path below their roots.
  bool folders_at_one_place(SideId side, FolderId a, FolderId b) const;
  bool dirty(SideId side, FileId file) const;
  // Files of `side` with unsaved edits at or below any of `paths`, by path.
  std::vector<Unsaved> unsaved(SideId side, std::span<const Path> paths) const;
  Summary summarise(SideId side, std::span<const FileOrFolderId> items, Counterparts mode) const;

  const SessionSnapshot& snapshot() const { return snapshot_; }
  const model::Session& session() const { return session_; }

 private:
  Path relative(SideId side, FolderId folder) const;
  const Path& root(SideId side) const { return snapshot_.places[side.index()].root; }
  void count_file(SideId side, FileId file, Counterparts mode, Summary& out) const;

  const SessionSnapshot& snapshot_;
  const model::Session& session_;
};

// The paths a job must not replace or delete.
transfer::KeepSet protected_paths(std::span<const Unsaved> unsaved);

// "1 item", "3 items".
std::string item_count(size_t n);

// Paths compared by their components: a trailing or doubled separator makes
// no difference, and "/a/bc" is not below "/a/b".
bool same_path(const Path& a, const Path& b);
bool at_or_below(const Path& path, const Path& top);
bool strictly_below(const Path& path, const Path& top);

// ---- Builders over a session.

base::IoResult<JobPlan> plan_copy(const SessionSnapshot& snapshot, SideId side, std::span<const FileOrFolderId> items,
                                  transfer::Existing existing);
Answer<ReadPlan> plan_copy_to(const SessionSnapshot& snapshot, SideId side, std::span<const FileOrFolderId> items,
                              std::string_view text, transfer::Existing existing);
base::IoResult<JobPlan> plan_delete(const SessionSnapshot& snapshot, SideId side,
                                    std::span<const FileOrFolderId> items, bool permanently);

// What a mirror does with destination items the source lacks.
enum class Extras : uint8_t { Trash = 0, Delete = 1, Keep = 2 };
// Makes the other side's root match this side's: a mirror, or with
// `Extras::Keep` an update.
base::IoResult<JobPlan> plan_sync(const SessionSnapshot& snapshot, SideId side, Extras extras,
                                  transfer::Existing existing);
// Copies plain paths to a typed destination, linked to the session when it
// lies under one of the roots.
Answer<ReadPlan> plan_paste(const SessionSnapshot& snapshot, std::span<const Path> paths, std::string_view text,
                            transfer::Existing existing);

// ---- Builders over plain paths, for the explorer.

Answer<ReadPlan> plan_paths_copy(const vfs::SharedVfs& provider, std::span<const Path> paths, std::string_view text,
                                 transfer::Existing existing, bool moving);
base::IoResult<JobPlan> plan_paths_delete(const vfs::SharedVfs& provider, std::span<const Path> paths,
                                          bool permanently, transfer::KeepSet keep);

// ---- Shared routines.

// Reads a typed destination on `destination`. `single_folder`: the only
// source is a folder; `onto_itself`: a destination may equal its source (a
// keep-both copy beside itself).
Answer<Reading> read_destination(std::string_view text, std::span<const Path> sources, bool single_folder,
                                 bool onto_itself, const vfs::Vfs& destination);
// Counts plain paths by their own entry metadata.
PlanCounts named(const vfs::Vfs& provider, std::span<const Path> paths);

}  // namespace quibra::core::coordinator::plan
