#pragma once
// A hosted file's content once the user types into it: the current rope with
// undo and redo steps, the incremental syntax state, and the revision
// counters. The content host is the only caller; readers see snapshots.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/text/highlight_tree.h"
#include "core/text/snapshot.h"
#include "core/vfs/content.h"
#include "core/vfs/rope.h"

namespace quibra::core::content {

using Instant = std::chrono::steady_clock::time_point;

// The time behind edit grouping, so tests can drive it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};
using SharedClock = std::shared_ptr<const Clock>;

// The system's monotonic clock.
class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  static SharedClock shared();
};

// Keystrokes at most this far apart join one undo step.
inline constexpr std::chrono::milliseconds kUndoGroupWindow{750};

// One undo or redo step. The rope is shared; the syntax state is a copy of
// the tree (tree copies share their nodes).
struct EditorSnapshot {
  FileContentRevision revision;
  Rope rope;
  std::optional<highlight::SyntaxState> syntax;
};

struct FileContentEditable {
  std::vector<EditorSnapshot> undo;  // oldest first
  std::vector<EditorSnapshot> redo;
  std::optional<Instant> last_edit;
  std::optional<highlight::SyntaxState> syntax;
  Rope rope;
  SharedClock clock;
  FileContentRevision revision;
  FileContentRevision saved_revision;  // what the file on disk holds
  // Taken by the next edit; revisions are never given twice while the file
  // stays open.
  FileContentRevision next_revision;

  bool dirty() const { return revision != saved_revision; }

  // Applies one batch that the host has already validated against the rope
  // (sorted, disjoint, within it, on character boundaries, valid UTF-8), and
  // adjusts the syntax state's tree to it; the next highlight job re-parses.
  void edit(std::span<const rope::Edit> edits);

  // One undo step (or redo): exchanges the current revision, rope and syntax
  // state with the top of one stack and pushes them on the other. The next
  // edit opens a new step. The restored revision; none when the stack is empty.
  std::optional<FileContentRevision> step(bool redo_step);
};

// The content of one hosted file: as a provider read it, or editable.
struct FileContent {
  std::variant<FileContentReadonly, FileContentEditable> value;

  static FileContent loaded(FileContentReadonly content) { return FileContent{std::move(content)}; }

  const FileContentReadonly* as_loaded() const { return std::get_if<FileContentReadonly>(&value); }
  FileContentReadonly* as_loaded() { return std::get_if<FileContentReadonly>(&value); }
  const FileContentEditable* as_editable() const { return std::get_if<FileContentEditable>(&value); }
  FileContentEditable* as_editable() { return std::get_if<FileContentEditable>(&value); }

  FileContentRevision revision() const;
  bool dirty() const;

  // Makes a loaded content editable at its revision (the next edit takes the
  // one after), or names why it may not be edited. An editable content stays
  // as it is.
  std::optional<PromoteError> promote_for_edit(SharedClock clock);

  // Shares the bytes or the rope; an editable content's snapshot carries the
  // language of its syntax state.
  ContentSnapshot snapshot() const;
};

}  // namespace quibra::core::content
