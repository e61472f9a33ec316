#pragma once
// The application's undo of file operations: each operation that can be
// taken back is recorded with a stamp of what it left, and is undone only
// while what is there still matches, its old places are free and nothing
// under it has unsaved edits.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "core/transfer/job.h"
#include "core/transfer/spec.h"
#include "core/vfs/vfs.h"

namespace quibra::core::file_undo {

using Path = std::filesystem::path;

enum class UndoKind : uint8_t { Move = 0, Copy = 1, Rename = 2, Create = 3, Trash = 4 };

// What a folder held when it was stamped, so that an undo that sends it to
// the Trash never takes along what was added since.
struct TreeSummary {
  uint64_t entries = 0;      // everything below the folder
  uint64_t file_bytes = 0;   // sizes of the files among them
  uint64_t fingerprint = 0;  // wrapping sum of one hash per entry: order does not matter
  bool operator==(const TreeSummary&) const = default;
};

struct Stamp {
  std::optional<vfs::SystemTime> modified;
  uint64_t size = 0;
  vfs::EntryKind kind = vfs::EntryKind::File;
  // Only for a folder stamped with its tree.
  std::optional<TreeSummary> tree;

  // From entry_metadata (a final link is not followed); none when unreadable.
  // With `tree`, a folder's summary is taken too (none when some folder or
  // entry below cannot be read).
  static std::optional<Stamp> of(const vfs::Vfs& provider, const Path& path, bool tree = false);
  bool operator==(const Stamp&) const = default;
};

// The summary of everything below `folder`: one listing per folder, no other
// reads; links are not followed. None when something cannot be read.
std::optional<TreeSummary> tree_summary(const vfs::Vfs& provider, const Path& folder);

struct UndoEntry {
  Path now;                    // for Trash, the place in the Trash
  std::optional<Path> before;  // none for copies and new items
  Stamp stamp;
  // Set by look only: what is at `before` is this very item (a rename that
  // changed letter case alone, on a file system that ignores case).
  bool same_at_before = false;
};

enum class Refusal : uint8_t { Gone = 0, Changed = 1, NameTaken = 2, UnsavedEdits = 3, NoTrash = 4 };

// "is no longer where it was left", and so on; `kind` picks the Trash's words for Gone.
std::string refusal_words(Refusal refusal, UndoKind kind);
// "“a.txt”": the item's name (the whole path when it has none) in curly
// quotes, bytes that are not UTF-8 replaced.
std::string quoted(const Path& path);
// "“a.txt” has changed since": the quoted item and the words.
std::string refusal_text(const Path& path, Refusal refusal, UndoKind kind);

using Failures = std::vector<std::pair<Path, base::IoError>>;

struct UndoLook {
  std::vector<UndoEntry> entries;  // what can be taken back
  std::vector<std::pair<Path, Refusal>> refusals;
  vfs::SharedVfs now_provider;
  vfs::SharedVfs before_provider;
  UndoKind kind = UndoKind::Move;

  // Rename and Trash: puts every entry back on the spot, never over
  // something at its old name; the items that failed. Nothing for other kinds.
  Failures rename_back() const;
  // Move, Copy and Create: the job that takes the entries back.
  std::optional<transfer::JobSpec> job(std::string label) const;
};

struct FileUndo {
  std::vector<UndoEntry> entries;
  vfs::SharedVfs now_provider;
  vfs::SharedVfs before_provider;
  UndoKind kind = UndoKind::Move;

  // None when the list is empty or any `now` cannot be stamped.
  static std::optional<FileUndo> record(UndoKind kind, vfs::SharedVfs now_provider, vfs::SharedVfs before_provider,
                                        const std::vector<std::pair<std::optional<Path>, Path>>& items);
  static std::optional<FileUndo> record(UndoKind kind, vfs::SharedVfs now_provider, vfs::SharedVfs before_provider,
                                        std::optional<Path> before, Path now);

  // Checks every entry against the disk now; `unsaved` holds the paths with
  // unsaved edits.
  UndoLook look(const std::set<Path>& unsaved) const;
};

// For exactly the paths a Trash job was given, where each went: the job's own
// list, else the provider's record of what was trashed since `since`. None
// unless every path is found.
std::optional<transfer::TrashedList> trashed_pairs(const vfs::Vfs& provider, const std::vector<Path>& paths,
                                                   vfs::SystemTime since,
                                                   std::optional<transfer::TrashedList> job_trashed);

struct UndoStep {
  struct NotUndoable {
    std::string reason;
  };
  std::variant<FileUndo, NotUndoable> value;
};

// At most 50 steps, oldest first; a push onto a full list drops the oldest.
class UndoList {
 public:
  static constexpr size_t kMaxSteps = 50;

  void push(FileUndo undo);
  void push_not_undoable(std::string reason);
  std::optional<UndoStep> pop();
  size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }

 private:
  void append(UndoStep step);
  std::deque<UndoStep> steps_;
};

}  // namespace quibra::core::file_undo
