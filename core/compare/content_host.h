#pragma once
// The open file contents of one comparison side or explorer panel. The host
// decides when a file is read or re-read, numbers its revisions, applies
// edits and undo steps, tells an unsaved buffer from a disk change,
// recognises the echo of its own saves, and hands out the jobs that read,
// save and analyse files. The jobs run elsewhere; their results come back here.
//
// One coordinator thread owns a host and makes every call; it takes no locks.
// Debug builds check the calling thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "base/hash.h"
#include "base/io_error.h"
#include "core/compare/rechunk.h"
#include "core/compare/analysis.h"
#include "core/text/editable.h"
#include "core/text/highlight_tree.h"
#include "core/text/snapshot.h"
#include "core/vfs/content.h"
#include "core/vfs/ids.h"
#include "core/vfs/vfs.h"

namespace quibra::core::content_host {

using content::ContentSnapshot;
using content::DiskIdentity;
using content::FileContent;
using content::FileContentReadonly;
using content::FileContentRevision;
using content::Instant;
using content::PromoteError;
using content::SharedClock;
using model::FileId;
using vfs::Path;
using vfs::SharedVfs;

using SharedChunks = std::shared_ptr<const std::vector<ChunkSpan>>;

// What a closed file remembers for its next opening.
struct ReopenMemo {
  FileContentRevision next_revision;  // for a changed content
  std::optional<DiskIdentity> identity;
  FileContentRevision revision;  // of the closed content
};

// A file's content-defined chunk list, and how far edits have moved the text
// away from it.
struct ChunkState {
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  // The list describes `revision` exactly.
  struct Known {
    SharedChunks chunks;
    FileContentRevision revision;
    bool operator==(const Known&) const = default;
  };
  // `chunks` describe `chunks_revision`; the text of `revision` differs from
  // it only in the window [start, old_end) of the chunked text, which is
  // [start, new_end) of the current one.
  struct Stale {
    uint64_t start = 0;
    uint64_t old_end = 0;
    uint64_t new_end = 0;
    FileContentRevision revision;
    SharedChunks chunks;
    FileContentRevision chunks_revision;
    bool operator==(const Stale&) const = default;
  };
  std::variant<Missing, Known, Stale> value;

  bool operator==(const ChunkState&) const = default;
  // After an edit batch that replaced [start, end) of the current text and
  // changed its length by `delta`, giving `revision`: a known list turns
  // stale with that window, and a stale window widens to cover it.
  ChunkState after_edit(uint64_t start, uint64_t end, int64_t delta, FileContentRevision revision) const;
  // After an undo or redo step restored `revision`: known again when that is
  // the chunked revision, else nothing to build on.
  ChunkState after_history(FileContentRevision revision) const;
};

// A read of one file, to run on the pool.
struct OpenJob {
  struct Open {
    bool operator==(const Open&) const = default;
  };
  // A re-read that replaces the revision named.
  struct Reload {
    FileContentRevision revision;
    bool operator==(const Reload&) const = default;
  };
  std::variant<Open, Reload> kind;
  Path path;
  SharedVfs vfs;
  FileId file;

  // Goes to `opened` for Open and to `remapped` for Reload.
  base::IoResult<FileContentReadonly> run() const { return vfs->open_content(path); }
};

// A write of an edited file back through its provider.
struct SaveJob {
  Path path;
  content::Rope rope;
  SharedVfs vfs;
  FileContentRevision revision;
  FileId file;

  // Writes the rope's bytes as they are, chunk by chunk, through the
  // provider's replacing write. The identity of what is then on disk, or
  // none when the provider cannot say (the save still counts).
  base::IoResult<std::optional<DiskIdentity>> run() const;
};

// What an analysis is asked to do beyond the file's analysis: the chunk
// sizes, and the shortest content that gets a chunk list.
struct AnalysisParams {
  ChunkParams sizes;
  uint64_t min_len = 0;
};

// What a chunk list can be built from.
struct RechunkBasis {
  // The known list is exactly for the revision.
  struct Reuse {
    SharedChunks chunks;
    bool operator==(const Reuse&) const = default;
  };
  // Only [start, old_end) of the chunked text, [start, new_end) now, needs
  // chunking again.
  struct Window {
    uint64_t start = 0;
    uint64_t old_end = 0;
    uint64_t new_end = 0;
    SharedChunks chunks;
    bool operator==(const Window&) const = default;
  };
  struct Scratch {
    bool operator==(const Scratch&) const = default;
  };
  std::variant<Scratch, Reuse, Window> value;
  bool operator==(const RechunkBasis&) const = default;
};

struct ChunkPlan {
  RechunkBasis basis;
  ChunkParams sizes;
};

// The chunk list of `snapshot`, the text after the edit `window` names:
// the earlier chunks reused outside it, the bytes around it read from the
// snapshot a range at a time (a rope is never copied whole).
std::vector<ChunkSpan> rechunk_around(const RechunkBasis::Window& window, const ContentSnapshot& snapshot,
                                      ChunkParams sizes);

struct AnalysisOutcome {
  vanguard::FileAnalysis analysis;
  std::optional<SharedChunks> chunks;
  std::optional<base::Blake3Digest> digest;
};

// The analysis of one file revision, to run on the pool.
struct AnalysisJob {
  std::optional<ChunkPlan> plan;  // none: the content is too short for a chunk list
  ContentSnapshot snapshot;
  std::string name;  // the path's last component, invalid UTF-8 replaced
  FileContentRevision revision;
  FileId file;
  bool hash_contents = false;

  // Polls the token after the analysis and after chunking; nothing when it
  // was set.
  std::optional<AnalysisOutcome> run(const base::CancellationToken& cancel) const;
};

struct FsModifiedOutcome {
  struct Reload {
    OpenJob job;
  };
  struct Deferred {};
  // The file has unsaved edits; the buffer is kept.
  struct Conflict {
    bool newly = false;
  };
  struct NotHosted {};
  std::variant<NotHosted, Reload, Deferred, Conflict> value;
};

struct FileRevision {
  FileId file;
  FileContentRevision revision;
  bool operator==(const FileRevision&) const = default;
};

// The bytes an edit batch changed: [start, old_end) of the text before it is
// [start, new_end) of the text after it.
struct ChangedRange {
  uint64_t start = 0;
  uint64_t old_end = 0;
  uint64_t new_end = 0;
  bool operator==(const ChangedRange&) const = default;
};

struct EditApplied {
  std::optional<ChangedRange> changed;  // none for an empty batch
  FileContentRevision from;
  FileContentRevision to;
  FileId file;
};

struct EditRefusal {
  struct NotOpen {};
  struct RevisionMoved {
    FileContentRevision expected;
    FileContentRevision current;
  };
  struct ReadOnly {};
  struct Promote {
    PromoteError error;
  };
  struct Malformed {};
  std::variant<NotOpen, RevisionMoved, ReadOnly, Promote, Malformed> value;

  std::string_view message() const;
};

struct RemapOutcome {
  struct Reloaded {
    FileContentRevision revision;
    FileId file;
    bool again = false;  // another disk change came in: reload once more
  };
  // The file was edited or reloaded meanwhile; the read was dropped.
  struct Superseded {
    bool again = false;
  };
  struct Ignored {};
  struct Failed {
    base::IoError error;
  };
  std::variant<Ignored, Reloaded, Superseded, Failed> value;
};

// One replacement of an edit batch, as the interface sends it: [start, end)
// of the current text becomes `text` (null: nothing). Texts are shared, so
// steps and jobs keep them without copies.
struct TextEdit {
  uint64_t start = 0;
  uint64_t end = 0;
  std::shared_ptr<const std::string> text;
};

enum class CloseOutcome : uint8_t {
  NotLoaded,     // nothing to close: no content (or no entry); the file is no longer wanted
  Closed,
  UnsavedEdits,  // kept as it is
};

enum class ForgetOutcome : uint8_t { NotHosted, Forgotten, UnsavedEdits };
enum class RekeyOutcome : uint8_t { Unchanged, Moved, TargetHasUnsavedEdits };

// One file that a view has opened since it was last forgotten.
struct HostedFile {
  bool open = false;       // a view wants it
  bool requested = false;  // a read is under way
  Path path;
  std::optional<FileContent> content;
  std::optional<Instant> reading_since;  // a reload is under way
  bool reread = false;      // another disk change came in during the reload
  bool conflict = false;    // changed on disk while it had unsaved edits
  bool discarding = false;  // a discard waits for its reload
  std::optional<DiskIdentity> own_save;
  std::optional<ReopenMemo> reopen;
  std::optional<std::pair<FileContentRevision, vanguard::FileAnalysis>> analysis;
  std::optional<FileContentRevision> analysis_requested;
  std::optional<std::pair<FileContentRevision, base::Blake3Digest>> digest;
  ChunkState chunks;

  bool dirty() const { return content && content->dirty(); }
};

class ContentHost {
 public:
  ContentHost(SharedVfs vfs, SharedClock clock, bool hash_contents);

  const SharedVfs& vfs() const { return vfs_; }
  // Later reads and saves go through `vfs`; jobs already handed out keep theirs.
  void replace_vfs(SharedVfs vfs);
  bool hash_contents() const { return hash_contents_; }

  // Opening and reading.
  // True when the file was not open before.
  bool mark_open(FileId file);
  // Only for an open file without content and without a read under way.
  std::optional<OpenJob> read_job(FileId file, const Path& path);
  // For a content the caller obtains otherwise and hands to `opened`.
  void mark_requested(FileId file, const Path& path);
  // The read it waited for failed: the file may be read on its own.
  void drop_request(FileId file);
  // The error of the read when the file still waits for it; the new
  // revision when the content was stored; none when the result was dropped
  // (the file was closed meanwhile, or has content already).
  std::expected<std::optional<FileRevision>, base::IoError> opened(FileId file,
                                                                   base::IoResult<FileContentReadonly> result);
  // An open file without content takes over a content read for another file.
  std::optional<FileContentRevision> adopt(FileId file, const Path& path, FileContentReadonly content);

  bool is_open(FileId file) const;
  bool is_loaded(FileId file) const;
  bool is_dirty(FileId file) const;
  std::optional<FileContentRevision> revision(FileId file) const;
  bool in_conflict(FileId file) const;
  std::vector<FileId> open_files() const;
  std::unordered_map<FileId, ContentSnapshot> snapshots() const;
  // The hosted file, for reading; null when not hosted.
  const HostedFile* hosted(FileId file) const;

  // Closing and identity.
  CloseOutcome close(FileId file);
  // A file with unsaved edits is kept.
  ForgetOutcome forget(FileId file);
  // Moves the entry of `from` to `to`, replacing what `to` had, unless that
  // holds unsaved edits.
  RekeyOutcome rekey(FileId from, FileId to);
  void renamed(FileId file, const Path& path);

  // Editing.
  std::expected<EditApplied, EditRefusal> edit(FileId file, FileContentRevision base,
                                               std::span<const TextEdit> edits);
  // One undo step, or one redo step.
  std::optional<FileRevision> history(FileId file, bool redo);
  // Drops unsaved edits by reading the file again.
  FsModifiedOutcome discard(FileId file);
  std::optional<SaveJob> save(FileId file) const;
  // In ascending file order.
  std::vector<SaveJob> save_all() const;

  // Disk changes.
  FsModifiedOutcome fs_modified(FileId file);
  bool is_own_save_echo(FileId file, const DiskIdentity& identity) const;
  // True when the conflict was not noted yet.
  bool note_conflict(FileId file);
  RemapOutcome remapped(FileId file, FileContentRevision base, base::IoResult<FileContentReadonly> result);

  // What the coordinator does to a hosted file itself. After a good save:
  // clears the conflict, keeps the identity the save left on disk and marks
  // the revision as saved; false when the content is not editable.
  bool mark_revision_saved(FileId file, FileContentRevision revision, std::optional<DiskIdentity> identity);
  // A disk change that is not an echo: the memo of a closed file no longer
  // knows what is on disk.
  void forget_reopen_identity(FileId file);

  // Analysis. A job for the current revision of an open file that lacks its
  // analysis, its chunk list (when at least `min_len` long) or its digest
  // (when the host hashes contents); none while one is out for it.
  std::optional<AnalysisJob> analysis_plan(FileId file, const AnalysisParams& params);
  // The planned analysis was stopped before it answered: plan it again.
  void analysis_cancelled(FileId file);
  // True when stored: only for the current revision.
  bool analysed(FileId file, FileContentRevision revision, AnalysisOutcome outcome);
  // A list made elsewhere (by a difference pass); kept only for the current
  // revision, since an edit turns a known list into a window over it.
  void chunks_known(FileId file, FileContentRevision revision, SharedChunks chunks);
  RechunkBasis rechunk_basis(FileId file, FileContentRevision revision) const;
  // The digest of exactly that revision.
  std::optional<base::Blake3Digest> hash_at(FileId file, FileContentRevision revision) const;

  // Syntax state of the incremental highlighter: kept only by an editable
  // content at that revision whose state is missing or awaits a re-parse.
  bool install_syntax(FileId file, highlight::Tree tree, highlight::Language language, FileContentRevision revision);
  // The same with what the state carries (the highlights its tree gave).
  bool install_syntax(FileId file, highlight::SyntaxState state, FileContentRevision revision);
  // Also from every undo and redo step, so highlighting starts from scratch.
  void drop_syntax(FileId file);

 private:
  void check_thread() const;
  HostedFile* find(FileId file);
  const HostedFile* find(FileId file) const;

  SharedVfs vfs_;
  SharedClock clock_;
  bool hash_contents_;
  std::unordered_map<FileId, HostedFile> files_;
#ifndef NDEBUG
  std::thread::id owner_;
#endif
};

// The revision a newly read content takes: from the memo a close left
// behind, or the one it was read with.
FileContentRevision reopen_revision(const std::optional<ReopenMemo>& memo, const FileContentReadonly& content);

}  // namespace quibra::core::content_host
