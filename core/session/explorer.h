#pragma once
// The inline files of one two-panel explorer tab: a coordinator thread of its
// own owns both panels' contents (reads, edits, undo, saves, disk changes,
// analyses and highlights) and publishes an immutable picture of them. The
// interface holds an ExplorerHandle; slow work runs as jobs on the shared
// pool and comes back through the coordinator's result queue.
//
// Smaller than a comparison session: no model, no timer, no hints, no debug
// log and no disk watching. The explorer view lists the folders and watches
// the disk itself, and tells the coordinator what changed.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/atomic_slot.h"
#include "base/cancel.h"
#include "base/channel.h"
#include "base/hash.h"
#include "base/io_error.h"
#include "core/compare/analysis.h"
#include "core/compare/content_host.h"
#include "core/session/cmd.h"
#include "core/session/snapshot.h"
#include "core/text/highlight_tree.h"
#include "core/vfs/vfs.h"

namespace quibra::core::coordinator::explorer {

using model::FileId;
using rope::FileContentRevision;
using Path = std::filesystem::path;
template <class T>
using PerPanel = std::array<T, 2>;

inline constexpr uint32_t kPanels = 2;
inline constexpr std::size_t kCommandQueueCapacity = 256;

using IoReply = cmd::IoReply;
struct SavedFile {
  uint32_t panel = 0;
  FileId file;
  base::IoResult<void> result;
};
using SaveAllReply = base::ReplySender<std::vector<SavedFile>>;

// A panel number of 2 or more names no panel: such a command changes
// nothing (saves still answer success).
struct ExplorerCmd {
  // The panel shows a new root through `vfs`. Refused while the panel holds
  // unsaved edits, unless the user chose to discard them.
  struct SetVfs {
    uint32_t panel = 0;
    vfs::SharedVfs vfs;
    bool discard_unsaved = false;
  };
  // `path`: the file's full path within the panel's provider.
  struct OpenFile {
    uint32_t panel = 0;
    FileId file;
    Path path;
  };
  struct CloseFile {
    uint32_t panel = 0;
    FileId file;
  };
  // Edits made against `revision`, applied in order.
  struct Edit {
    uint32_t panel = 0;
    FileId file;
    FileContentRevision revision;
    std::vector<cmd::TextEdit> edits;
  };
  struct Undo {
    uint32_t panel = 0;
    FileId file;
  };
  struct Redo {
    uint32_t panel = 0;
    FileId file;
  };
  struct Discard {
    uint32_t panel = 0;
    FileId file;
  };
  struct Save {
    uint32_t panel = 0;
    FileId file;
    IoReply reply;
  };
  // Refused (on the reply) while the file is in conflict with the disk.
  struct AutoSave {
    uint32_t panel = 0;
    FileId file;
    IoReply reply;
  };
  struct SaveAll {
    SaveAllReply reply;
  };
  // The view's watcher saw the open file change.
  struct FsModified {
    uint32_t panel = 0;
    FileId file;
  };
  // A new listing gave the file another id.
  struct Rekey {
    uint32_t panel = 0;
    FileId from;
    FileId to;
  };
  // A new listing no longer holds the file.
  struct Forget {
    uint32_t panel = 0;
    FileId file;
  };
  // None: automatic.
  struct TreatAs {
    uint32_t panel = 0;
    FileId file;
    std::optional<vanguard::TreatAs> treat_as;
  };
  struct Shutdown {};

  using Value = std::variant<SetVfs, OpenFile, CloseFile, Edit, Undo, Redo, Discard, Save, AutoSave, SaveAll,
                             FsModified, Rekey, Forget, TreatAs, Shutdown>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, ExplorerCmd>)
  ExplorerCmd(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
};

struct HighlightKey {
  FileId file;
  FileContentRevision revision;
  auto operator<=>(const HighlightKey&) const = default;
};
using PanelHighlights = std::map<HighlightKey, std::shared_ptr<const highlight::FileHighlights>>;
// Every revision's.
void erase_highlights(PanelHighlights& cached, FileId file);

// One panel's inline files at publication.
struct PanelContents {
  std::map<FileId, content::ContentSnapshot> contents;  // every loaded file, at its current revision
  PanelHighlights highlights;                           // only for the revisions in `contents`
  std::map<FileId, vanguard::FileAnalysis> analyses;    // the user's reading applied
  std::map<FileId, base::Blake3Digest> hashes;
  std::vector<FileId> open;
};

// The default is what a tab shows before its coordinator publishes.
struct ExplorerContentSnapshot {
  PerPanel<PanelContents> panels;
  snapshot::Texts warnings = std::make_shared<const std::vector<std::string>>();  // oldest first
  uint64_t version = 0;  // 1 for the first publication
};

// ---- Jobs and their results.

// Who a job works for. A result of an older generation of its panel (the
// panel got a new root since) changes nothing; the ticket finds the file
// the job now belongs to, after Rekey moved it.
struct JobTag {
  uint32_t panel = 0;
  uint64_t generation = 0;
  uint64_t ticket = 0;
  FileId file;  // when the job started
};

struct SaveOutcome {
  JobTag tag;
  FileContentRevision revision;  // written
  base::IoResult<std::optional<content::DiskIdentity>> outcome;
};

struct JobResult {
  struct Opened {
    JobTag tag;
    base::IoResult<content::FileContentReadonly> result;
  };
  // A re-read that replaces `base`.
  struct Remapped {
    JobTag tag;
    FileContentRevision base;
    base::IoResult<content::FileContentReadonly> result;
  };
  struct Saved {
    SaveOutcome save;
    IoReply reply;
  };
  // In the order saved.
  struct SavedAll {
    std::vector<SaveOutcome> saves;
    SaveAllReply reply;
  };
  struct Highlighted {
    JobTag tag;
    FileContentRevision revision;
    std::shared_ptr<const highlight::FileHighlights> highlights;
    std::optional<highlight::SyntaxState> syntax;  // after a language parse
  };
  struct Analysed {
    JobTag tag;
    FileContentRevision revision;
    content_host::AnalysisOutcome outcome;
  };
  using Value = std::variant<Opened, Remapped, Saved, SavedAll, Highlighted, Analysed>;
  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, JobResult>)
  JobResult(V&& v) : value(std::forward<V>(v)) {}
};

// The running highlight job of one file.
struct InflightHighlight {
  base::CancellationToken cancel;
  FileContentRevision revision;
  uint64_t ticket = 0;
};

using SnapshotSlot = base::AtomicSlot<ExplorerContentSnapshot>;
using WakeFn = std::function<void()>;

// What the interface holds of an explorer tab's coordinator.
class ExplorerHandle {
 public:
  // `thread` runs the coordinator; it is never joined.
  ExplorerHandle(base::Sender<ExplorerCmd> cmds, std::shared_ptr<SnapshotSlot> snapshot, std::thread thread);
  ExplorerHandle(const ExplorerHandle&) = delete;
  ExplorerHandle& operator=(const ExplorerHandle&) = delete;
  // Offers Shutdown without waiting. With a full queue the coordinator still
  // ends once it has drained it: the handle held its only sender.
  ~ExplorerHandle();

  // Waits while 256 commands are pending; false (the command and any reply
  // in it dropped) once the coordinator has ended.
  bool send(ExplorerCmd cmd);
  std::shared_ptr<const ExplorerContentSnapshot> snapshot() const { return snapshot_->load(); }

 private:
  base::Sender<ExplorerCmd> cmds_;
  std::shared_ptr<SnapshotSlot> snapshot_;
  std::thread thread_;
};

// What a record is made from: the ends it keeps of the command queue and
// the snapshot slot, the panels' providers and the wake-up.
struct ExplorerParts {
  base::Receiver<ExplorerCmd> commands;
  std::shared_ptr<SnapshotSlot> published;
  PerPanel<vfs::SharedVfs> providers;
  WakeFn wake;
};

// The record the "quibra-explorer" thread owns.
struct ExplorerCoordinator {
  // Makes the hosts on the calling thread: only it may use the record.
  explicit ExplorerCoordinator(ExplorerParts parts);
  ExplorerCoordinator(ExplorerCoordinator&&) = default;
  ExplorerCoordinator& operator=(ExplorerCoordinator&&) = default;

  base::Receiver<ExplorerCmd> commands;
  base::Receiver<JobResult> results;
  base::Sender<JobResult> results_tx;
  PerPanel<content_host::ContentHost> hosts;
  PerPanel<PanelHighlights> highlights;
  PerPanel<std::map<FileId, InflightHighlight>> inflight;
  PerPanel<std::map<FileId, vanguard::TreatAs>> treat_as;
  snapshot::Texts warnings = std::make_shared<const std::vector<std::string>>();
  std::shared_ptr<SnapshotSlot> published;
  base::CancellationToken cancel;
  WakeFn wake;
  PerPanel<uint64_t> generations{};
  uint64_t version = 0;
  // The clock both hosts stamp edits with.
  content::SharedClock clock;
  // The file each running job of a panel works for, by its ticket.
  PerPanel<std::map<uint64_t, FileId>> jobs;
  uint64_t next_ticket = 1;

  // Starts the thread; it makes the record there.
  static std::unique_ptr<ExplorerHandle> spawn(PerPanel<vfs::SharedVfs> providers, WakeFn wake);
  // A record on the calling thread and the command sender that feeds it.
  static std::pair<ExplorerCoordinator, base::Sender<ExplorerCmd>> for_test(PerPanel<vfs::SharedVfs> providers,
                                                                             WakeFn wake = {});
  // The thread body: returns when the tab's handle is gone.
  static void run(ExplorerCoordinator coordinator);

  // Each answers whether the published picture changes. Shutdown is the
  // loop's: it applies as nothing here.
  bool apply(ExplorerCmd cmd);
  bool apply(JobResult result);
  // Starts the analyses and highlights that are due; after every batch.
  void reconcile();
  void publish();
  // Sets every flag of running work, as the record ends.
  void stop_jobs();

  std::string file_label(uint32_t panel, FileId file) const;
  // Acts on the host's decision after a disk change or a discard.
  bool run_remap(uint32_t panel, FileId file, content_host::FsModifiedOutcome outcome);
  // Only for exactly that revision, with the user's reading in place.
  std::optional<vanguard::FileAnalysis> analysis_of(uint32_t panel, FileId file, FileContentRevision revision) const;
  void spawn_open(uint32_t panel, content_host::OpenJob job);
  void push_warning(std::string text);

 private:
  JobTag tag(uint32_t panel, FileId file);
  // The file a result is for now; none when it is stale.
  std::optional<FileId> claim(const JobTag& tag);
  // Forgets the file's highlights, running highlight job and chosen reading.
  void drop_file_work(uint32_t panel, FileId file, bool with_reading);
  // The save's bookkeeping, when its file is still the one it saved.
  void note_saved(const SaveOutcome& save, std::optional<FileId> file);
  // Answers at once when there is nothing to save.
  void start_save(uint32_t panel, FileId file, IoReply reply);
  void start_save_all(SaveAllReply reply);
  bool set_vfs(ExplorerCmd::SetVfs cmd);
  // Forgets which jobs work for the file: their results are stale.
  void forget_jobs(uint32_t panel, FileId file);
  void cancel_highlight(uint32_t panel, FileId file);
  bool rekey(uint32_t panel, FileId from, FileId to);
  bool forget(uint32_t panel, FileId file);
  bool choose_reading(uint32_t panel, FileId file, std::optional<vanguard::TreatAs> choice);
  bool apply_remapped(const JobTag& tag, FileId file, FileContentRevision base,
                      base::IoResult<content::FileContentReadonly> result);
  bool apply_highlighted(JobResult::Highlighted result);
  void start_analyses(uint32_t panel);
  void start_highlights();
};

// The analysis settings of every explorer file: chunk sizes 4096, 8192 and
// 32768, and no chunk list at any size.
content_host::AnalysisParams explorer_analysis_params();

}  // namespace quibra::core::coordinator::explorer
