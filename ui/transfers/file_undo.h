#pragma once
// The interface half of undoing file operations: whether a job can be
// recorded before it runs, the step or barrier a finished job leaves, and
// the sentences an undo is told in.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transfer/engine.h"
#include "core/transfer/file_undo.h"
#include "core/transfer/spec.h"
#include "core/vfs/vfs.h"

namespace quibra::ui::file_undo {

using core::file_undo::FileUndo;
using core::file_undo::Path;
using core::file_undo::quoted;
using core::file_undo::Refusal;
using core::file_undo::UndoEntry;
using core::file_undo::UndoKind;
using core::file_undo::UndoLook;
using core::file_undo::UndoStep;

// Why a job goes on the list as a barrier.
struct NotRecorded {
  enum class Reason : uint8_t { DeletedPermanently, Merged, Mirror, Unfinished, InTrash };
  Reason reason = Reason::Unfinished;

  // "“{title}” cannot be undone: {reason}".
  std::string says(std::string_view title) const;
  bool operator==(const NotRecorded&) const = default;
};

struct Recordable;
using Judgement = std::expected<Recordable, NotRecorded>;

// A job judged recordable before it runs.
struct Recordable {
  // (original, now): for a move the source; none for a copy; for a trashing
  // none, and "now" is the path about to be trashed.
  std::vector<std::pair<std::optional<Path>, Path>> pairs;
  // Where to start looking for the trashed items in the Trash.
  core::vfs::SystemTime judged_at{};
  core::vfs::SharedVfs source;
  core::vfs::SharedVfs destination;
  UndoKind kind = UndoKind::Move;

  // Reads the destination provider: off the interface thread.
  static Judgement of(const core::transfer::JobSpec& spec);
  // Once the job has ended; reads the disk and the Trash.
  std::expected<FileUndo, NotRecorded> record(const core::transfer::JobWatch& watch) &&;
};

// What an ended job leaves on the list: its step, a barrier with the job's
// title, or nothing when it changed nothing.
std::optional<UndoStep> outcome(Judgement judgement, const core::transfer::JobWatch& watch, std::string_view title);

// The words of a refusal for a step of `kind`.
inline std::string says(Refusal refusal, UndoKind kind) { return core::file_undo::refusal_words(refusal, kind); }
// The common folder of the entries' original places, as the home folder
// shows it; none when they differ or none has one.
std::optional<std::string> back_to(const std::vector<UndoEntry>& entries);
// The title of the job that takes the accepted entries back.
std::string job_title(const UndoLook& look);
// What was taken back, `done` of the accepted entries; none when nothing was.
std::optional<std::string> said_done(const UndoLook& look, size_t done);
// "Not undone: …" over the refusals, the failed renames and a job that did
// not finish; none when all went back.
std::optional<std::string> not_undone(const UndoLook& look, const core::file_undo::Failures& failed,
                                      bool job_unfinished);

}  // namespace quibra::ui::file_undo
