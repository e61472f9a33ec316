#pragma once
// A repository tab's state, made the first time the tab is drawn, and what
// the window keeps for its repository tabs before and around that.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.h"
#include "core/repo/repository.h"
#include "core/repo/walk.h"
#include "core/repo/worktree_watch.h"
#include "toolkit/components/text_input.h"
#include "app/app_state.h"
#include "toolkit/element.h"
#include "view/repo_compose.h"
#include "view/repo_panel.h"
#include "view/repository_delete_facts.h"
#include "view/repository_delete_run.h"
#include "view/repository_series.h"
#include "ui/repository/repository_pan.h"

namespace quibra::ui {
// A pane's sideways scroll: the value, its largest value and the length a
// full drag of its bar stands for.
struct PaneScroll {
  float value = 0;
  float maximum = 0;
  float range = 0;
};
// What a clean-up row's name line is drawn for: its cell (it shrinks and
// cuts its texts in the middle), the natural width (nothing shrinks), or the
// full-name popup (it may shrink, never stretches).
enum class NameLineKind : std::uint8_t { Shown = 0, Measure = 1, Overlay = 2 };

// One row's name cell as the last layout placed it, in pixels.
struct NameCell {
  float visible = 0;  // the cell's width
  float content = 0;  // the name line's natural width
  float left = 0;
  float indent = 0;
};

// What the widest name was measured under: it changes only with these.
struct NamesMeasuredUnder {
  std::uint64_t generation = 0;
  const void* model = nullptr;
  std::size_t rows = 0;
  float scale = 0;
  std::string content_face;
  std::string item_face;
  bool operator==(const NamesMeasuredUnder&) const = default;
};

// The clean-up's name measurements, shared with the measuring closures of
// the frame being drawn.
struct Measures {
  // By displayed row; only name cells write them.
  std::vector<NameCell> cells;
  float overflow = 0;  // the most any laid-out name overflows its cell
  float widest = 0;    // indent plus natural name width, over every row
  float width = 0;     // the card width that fits the widest; 0 until measured
  std::optional<NamesMeasuredUnder> measured_under;
  // Natural name widths of every row, by row key, for the cells.
  std::map<std::string, float, std::less<>> natural;
  // Rows whose cells were laid out since the overflow was last summed.
  std::vector<std::size_t> laid_out;
};

// The clean-up dialog's name column: its hovered cell, measures and the
// sideways pan of every name that does not fit.
struct NameColumn {
  std::optional<std::size_t> hovered;
  std::shared_ptr<Measures> measures = std::make_shared<Measures>();
  float pan = 0;
  // Clamped to [0, overflow]; whether the pan changed.
  bool set_pan(float px);
  // The pan as far as the current overflow allows.
  float effective_pan() const;
};
// The identity a repository tab's followers record; the workbench record
// keeps it as the tab's link number.
using FollowerEntry = std::uint64_t;
// One work tree of the repository: the repository's own is the main one.
struct Worktree {
  bool main = false;
  std::optional<std::string> head;  // the HEAD commit id, none before the first commit
};
// What the toolbar asks of a repository tab: whether its repository is open
// and whether a fetch of it runs.
struct RepositoryToolbarState {
  bool open = false;
  bool fetching = false;
  bool operator==(const RepositoryToolbarState&) const = default;
};

// The column measures the frame hands each history row.
struct RepositoryRowGeometry {
  float pan = 0;  // the subject column's, snapped
  float pan_max = 0;
  float row_height = 28;
  float graph_width = 24;
  float reserve = 0;  // room for the vertical bar
};

// Where a history chip sits and whether it takes clicks (the detail
// pane's do not).
struct RepositoryChipClicks {
  bool live = false;
  app::TabId tab{};
  std::size_t row = 0;
  std::size_t chip = 0;
};

// What a repository tab restores when its state is made; the link cannot
// carry it.
struct RepositoryRestoreBits {
  std::optional<std::uint64_t> link;
  std::optional<std::string> select;
  std::optional<std::string> filter_tip;
  bool first_parent = false;
  bool operator==(const RepositoryRestoreBits&) const = default;
};

// A compare side seen as a repository: its work tree and the revision its
// location names.
struct RepositoryTarget {
  enum class Side : std::uint8_t { Left, Right };
  std::filesystem::path root;
  std::optional<std::string> revision;
  Side side = Side::Left;
  bool operator==(const RepositoryTarget&) const = default;
};

// One side of a comparison the tab offers: a commit, the files on disk of
// a worktree, its index, or nothing (before a root commit or an unborn HEAD).
using ComparedSide = view::repo::CompareSide;

// One changed file of the detail pane. The letter is one of A, D, M, R for
// a commit's file; a working-copy file may also be T, ? or !.
struct DetailFile {
  enum class Stage : std::uint8_t { None, Staged, Unstaged };
  std::string path;  // inside the repository, "/"-separated
  std::string status;
  Stage stage = Stage::None;
  bool operator==(const DetailFile&) const = default;
};

// What the detail pane shows: a commit, or a worktree's working copy.
struct Detail {
  std::string title;
  std::string meta;
  std::vector<DetailFile> files;
  std::optional<std::string> note;
  std::optional<std::string> hash;  // the full id, for a commit
  std::optional<std::filesystem::path> worktree;  // for a working-copy row
  view::repo::RowId selection{view::repo::RowId::Commit{}};
  bool copied = false;
};

// The two sides a changed file compares, and whether the two files
// themselves are compared (else the whole sides, the file revealed).
struct FileSides {
  ComparedSide left{ComparedSide::Empty{}};
  ComparedSide right{ComparedSide::Empty{}};
  bool open_files = false;
  bool operator==(const FileSides&) const = default;
};

// The work trees a tab's sides lie in, kept with the two location texts
// they were found for.
struct JumpTargets {
  std::optional<std::string> left;
  std::optional<std::string> right;
  std::vector<RepositoryTarget> targets;
};

// The checked-out branch of folders that explorer rows and compare headers
// show. Asked on every frame, so it never reads on the asking thread: a
// missing or stale entry answers what it holds and has `read` start one
// background reading, whose answer comes back through `store`.
class RepoHeads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFresh = std::chrono::seconds(2);
  static constexpr std::size_t kMostEntries = 4096;

  // Starts the reading of one folder; set by the window.
  std::function<void(const std::filesystem::path&)> read;

  std::optional<std::string> of(const std::filesystem::path& path, Clock::time_point now);
  void store(const std::filesystem::path& path, std::optional<std::string> branch, Clock::time_point now);
  // What the cache holds, without asking for a reading.
  std::optional<std::string> of_cached(const std::filesystem::path& path) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<Clock::time_point> read_at;  // none until the first answer
    std::optional<std::string> branch;
    bool reading = false;
  };
  std::map<std::filesystem::path, Entry> entries_;
};

// The walker's wake-ups and the tab they wake. A wake-up that nobody took
// yet folds the next ones into it, so the walk thread never waits; the walk
// thread holds only the line, never what the interface thread owns.
struct RepositoryWake {
  struct Line {
    std::atomic<bool> pending{false};
    std::function<void(std::function<void()>)> post;
    std::weak_ptr<RepositoryWake> target;  // locked on the interface thread only
  };
  std::shared_ptr<Line> line = std::make_shared<Line>();
  std::function<void()> on_wake;
  // The callback a walker is handed; a dropped state ends the deliveries.
  static std::function<void()> callback(const std::shared_ptr<RepositoryWake>& wake);
};

// The watch of one work tree: being placed in the background, placed (the
// folder budget may have cut it short), or failed with the error's text.
// Dropping a slot ends its watch.
struct Slot {
  struct Placing {};
  struct Watching {
    core::repo::WorktreeWatch watch;
  };
  struct Failed {
    std::string error;
  };
  std::variant<Placing, Watching, Failed> value;
};

// A tab's work-tree watches, by work-tree path, and the work trees whose
// change delay runs.
struct TreeWatches {
  std::map<std::filesystem::path, Slot> slots;
  std::set<std::filesystem::path> pending;
  // The work trees no watch covers fully: failed, or cut short by the
  // budget. They are re-read on a timer instead.
  std::vector<std::filesystem::path> unseen() const;
};

// How closely the work trees are watched, as the status bar says it.
struct TreeWatchState {
  struct GitOnly {
    bool operator==(const GitOnly&) const = default;
  };
  struct WorkTree {
    bool operator==(const WorkTree&) const = default;
  };
  struct Partial {
    std::size_t folders = 0;
    bool operator==(const Partial&) const = default;
  };
  struct Polling {
    std::string reason;
    bool operator==(const Polling&) const = default;
  };
  std::variant<GitOnly, WorkTree, Partial, Polling> value{GitOnly{}};
  static TreeWatchState of(const TreeWatches& watches);
  bool operator==(const TreeWatchState&) const = default;
};

// What a names reading hands back (the jobs define it).
struct RepositoryNamesReading;

// How a composed line ended. Without shell marks a clean screen proves
// nothing, so that end is unknown rather than a success.
enum class LineResult : std::uint8_t { Succeeded, Failed, Unknown };

struct RepositoryTabState {
  // The tab's link number: the follower key that compare tabs following it
  // record. Kept across restarts and moves.
  FollowerEntry follower = 0;
  std::filesystem::path path;
  std::vector<Worktree> worktrees;
  bool find_open = false;
  std::optional<toolkit::TextInput> find_input;
  std::optional<toolkit::TextInput> filter_input;
  // The panel's caption summary; none until the panel has read its state.
  std::optional<std::string> caption_summary;
  // The tree pane's and the history pane's sideways scroll.
  std::array<PaneScroll, 2> panes;
  // Kept here until the repository view reads its repository's state.
  RepositoryToolbarState toolbar;

  // Model and repository.
  view::repo::RepositoryPanel panel{std::filesystem::path{}};
  std::optional<std::string> link_select;
  std::shared_ptr<const core::repo::Repository> repository;
  std::uint64_t generation = 0;
  base::CancellationToken cancel;
  std::optional<std::string> load_error;

  // The history walk and its paging.
  std::optional<core::repo::Walker> walker;
  std::shared_ptr<RepositoryWake> walker_wake;
  std::optional<std::chrono::steady_clock::time_point> walk_started;
  bool has_commit_graph = true;
  bool slow_without_graph = false;
  std::uint64_t history_page_rows = 20;
  float history_row_height = 28.0f;

  // Jobs in flight: one of each runs at a time, a request meanwhile asks
  // for exactly one more.
  bool refs_running = false;
  bool refs_again = false;
  bool standings_running = false;
  bool standings_again = false;
  std::set<std::filesystem::path> status_running;
  std::set<std::filesystem::path> status_again;
  std::optional<view::repo::RowId> detail_loading;
  std::optional<std::string> pending_select;
  std::optional<std::filesystem::file_time_type> last_fetch;
  // The text a background resolve works on; a newer one drops its answer.
  std::optional<std::string> resolving_select;

  // The detail pane.
  std::optional<Detail> detail;
  toolkit::ScrollHandle detail_scroll;
  toolkit::ScrollHandle detail_files_scroll;

  // Lists, focus and keys.
  toolkit::ScrollHandle tree_scroll;
  toolkit::ScrollHandle history_scroll;
  // A centred offset for the next layout: set now, it is clamped against
  // the list as last laid out, which may be shorter than the one to come.
  std::optional<float> history_centre_pending;
  std::optional<view::repo::RefKey> tree_selected;
  std::optional<view::repo::RowId> history_cursor;
  bool history_focused = true;
  bool keyboard_nav = false;
  std::uint64_t tree_page_rows = 20;
  std::pair<float, float> tree_pan{0, 0};
  std::pair<float, float> history_pan{0, 0};
  repository_pan::TreeWidthCache tree_width_cache;
  repository_pan::HistoryWidthCache history_width_cache;
  std::shared_ptr<float> history_width_probe = std::make_shared<float>(0.0f);
  bool filter_focus_pending = false;
  bool filter_blur_pending = false;
  bool find_focus_pending = false;
  bool find_blur_pending = false;

  // Watching and notes.
  std::shared_ptr<void> watch;
  std::optional<std::string> watch_error;
  bool fs_event_pending = false;
  bool tree_poll_armed = false;
  // The work trees' watches; `last_fetch` above is re-read on git-folder
  // changes.
  TreeWatches tree_watches;
  // The last composed line that ended here: its text, when, and how.
  std::optional<std::tuple<std::string, std::chrono::steady_clock::time_point, LineResult>> last_result;
};
// A composed line typed at a terminal's prompt and not run; the counts tell
// whether it still stands there untouched.
struct PendingLine {
  std::string line;
  std::uint64_t input_count = 0;
  std::uint64_t finished_count = 0;
  bool operator==(const PendingLine&) const = default;
};

// A composed line run and not yet seen to end.
struct RunningCommand {
  std::string line;
  std::chrono::steady_clock::time_point started;
  std::size_t terminal = 0;
  // The session the line was typed into: a restarted shell's outcomes are
  // not this line's.
  std::uint64_t session = 0;
  std::uint64_t finished_count = 0;
  bool marks = false;
  bool operator==(const RunningCommand&) const = default;
};

// A compose waiting for the shell of a terminal opened for it.
struct WaitingCompose {
  app::TabId tab;
  view::repo_compose::ComposeItem item;
  bool run = false;
};

// A series being typed into a work tree's terminal. The terminal is the
// tab's own id, which outlives moves and closes of the tabs around it.
struct RepoSeriesRun {
  // The terminal's user-input count when the running line was typed.
  std::optional<std::uint64_t> typed_mark;
  std::optional<std::uint64_t> terminal;
  std::optional<std::uint64_t> screen_hash;
  view::repository_series::Series series;
  std::optional<std::chrono::steady_clock::time_point> typed_at;
  std::optional<std::chrono::steady_clock::time_point> changed_at;
  std::optional<std::chrono::steady_clock::time_point> stop_sent_at;
  app::TabId tab{};
};

// What one side of a comparison inside a repository shows.
enum class WorktreeState : std::uint8_t { Revision, Index, WorkTree };

// A compare tab that compares two states of one repository.
struct WorktreeComparison {
  std::filesystem::path root;  // the work tree
  // Each side's folder inside its revision, index or work tree.
  std::filesystem::path left;
  std::filesystem::path right;
  WorktreeState left_state = WorktreeState::WorkTree;
  WorktreeState right_state = WorktreeState::Index;
  // The file of side 0 or 1 at `relative` to the compared roots.
  std::filesystem::path file_path(std::uint8_t side, const std::filesystem::path& relative) const;
  bool operator==(const WorktreeComparison&) const = default;
};

// The git action runner's records: by terminal-tab index, and by
// repository work tree.
struct RepositoryCommands {
  std::map<std::size_t, PendingLine> pending_lines;
  std::map<std::filesystem::path, RunningCommand> running_commands;
  std::map<std::size_t, WaitingCompose> waiting_composes;
  std::map<std::size_t, std::chrono::steady_clock::time_point> waiting_since;
  // The work tree whose clean-up plan runs in a terminal: its failures are
  // the clean-up dialog's to show. Set by the dialog.
  std::optional<std::filesystem::path> cleanup_running;
  // The series typed into a terminal, one per work tree, and which start
  // each output watcher belongs to.
  std::map<std::filesystem::path, RepoSeriesRun> series_runs;
  std::map<std::filesystem::path, std::uint64_t> series_watches;
  std::uint64_t series_started = 0;
};

// Owns the token of a clean-up's background work: the work stops when the
// record holding this goes (replaced, closed, taken out for a re-open).
class CancelOnDrop {
 public:
  CancelOnDrop() = default;
  explicit CancelOnDrop(base::CancellationToken token) : token_(std::move(token)) {}
  CancelOnDrop(CancelOnDrop&& o) noexcept : token_(std::exchange(o.token_, std::nullopt)) {}
  CancelOnDrop& operator=(CancelOnDrop&& o) noexcept {
    if (this != &o) {
      drop();
      token_ = std::exchange(o.token_, std::nullopt);
    }
    return *this;
  }
  CancelOnDrop(const CancelOnDrop&) = delete;
  CancelOnDrop& operator=(const CancelOnDrop&) = delete;
  ~CancelOnDrop() { drop(); }
  // A set token when empty, so a moved-from record never looks live.
  base::CancellationToken token() const {
    if (token_) return *token_;
    base::CancellationToken dead;
    dead.cancel();
    return dead;
  }

 private:
  void drop() {
    if (token_) token_->cancel();
    token_.reset();
  }
  std::optional<base::CancellationToken> token_;
};

// The last lost-work count, for the model revision it was started for.
struct RepoDeleteLost {
  std::uint64_t revision = 0;
  std::uint64_t commits = 0;
  bool more = false;
  bool operator==(const RepoDeleteLost&) const = default;
};

// The window's clean-up: one per window, from its opening to the end of its run.
struct RepoDeleteDialog {
  std::optional<std::uint64_t> counting;
  std::optional<view::repository_delete::Ticks> restore;
  NameColumn names;
  view::repository_delete::DeleteEntry entry;
  std::filesystem::path path;
  view::repository_delete::DeleteSummary summary;
  std::optional<view::repository_delete::DeleteDialog> dialog;
  std::optional<std::string> fetch_error;
  std::optional<RepoDeleteLost> lost;
  toolkit::TextInput filter{toolkit::TextInputOptions{.placeholder = "Filter branches and worktrees"}};
  std::shared_ptr<const core::repo::Repository> repo;
  std::shared_ptr<const core::repo::RefSnapshot> refs;
  CancelOnDrop cancel;
  toolkit::ScrollHandle list_scroll;
  toolkit::ScrollHandle preview_scroll;
  toolkit::ScrollHandle run_scroll;
  app::TabId tab{};
  view::repository_delete::Ticks ticks;
  std::uint64_t generation = 0;
  bool started = false;
  bool minimised = false;
  bool fetch_started = false;
  // Completions of the tab's refs read still to come before the record
  // re-opens on them: a refresh is asynchronous, and the snapshot of the
  // record is the old one until its read lands.
  std::uint32_t refs_reads_awaited = 0;
};

// An open request for the clean-up of a repository tab.
struct RepoDeleteRequest {
  app::TabId tab{};
  view::repository_delete::DeleteEntry entry;
  bool operator==(const RepoDeleteRequest&) const = default;
};

// What an application row of a git-action menu does.
struct AppActKind {
  struct OpenInNewTab {
    view::repo::RowId row;
  };
  struct CompareWithSelection {
    view::repo::RowId row;
  };
  struct Copy {
    std::string text;
  };
  struct CopyName {
    std::string text;
  };
  struct InsertInTerminal {
    std::string text;
  };
  struct Focus {
    std::string name;
    core::repo::ObjectId id{};
  };
  struct OpenInExplorer {
    std::filesystem::path path;
  };
  struct ShowInFileManager {
    std::filesystem::path path;
  };
  struct Git {
    view::repo_compose::ComposeItem item;
  };
  struct Delete {
    view::repository_delete::DeleteEntry entry;
  };
  std::variant<OpenInNewTab, CompareWithSelection, Copy, CopyName, InsertInTerminal, Focus, OpenInExplorer,
               ShowInFileManager, Git, Delete>
      value;
};

struct RepoAppItem {
  std::string label;
  AppActKind kind;
};

// A clicked thing as a git action sees it: the target and its application rows.
struct RepoMenuTarget {
  view::repo_compose::Target target;
  std::vector<RepoAppItem> items;
};

// The item the open name dialog completes, and for which tab.
struct RepoNameItem {
  app::TabId tab{};
  view::repo_compose::ComposeItem item;
  bool run = false;
};

// AfterRefresh forgets the stash ticks, whose positions moved; Refreshed
// keeps every tick.
enum class RepoDeleteReload : std::uint8_t { None = 0, AfterRefresh = 1, Plain = 2, Refreshed = 3 };
}  // namespace quibra::ui
