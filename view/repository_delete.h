#pragma once
// The clean-up dialog's model: the candidate rows of one repository (local
// branches, worktrees, remote branches, stashes), what is ticked for deletion,
// the presets, the open and closed groups and folders, and the row list the
// dialog shows. Plain data: it reads no repository and does no I/O; the opener
// builds the rows from what it read and the view calls the operations.
//
// The rules that are never broken, whatever operation ran last:
//   1. no ticked branch may not be ticked (the main branch, one checked out in
//      the main worktree, a refused one);
//   2. no ticked worktree is the main worktree or refused;
//   3. a ticked branch that has a worktree has that worktree ticked too;
//   4. ticked remote branches are tickable and all of one remote;
//   5. every ticked stash is a stash row;
//   6. either every gone worktree that is not refused is ticked, or none is
//      (`git worktree prune` forgets them all at once).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/repo/standings.h"
#include "core/repo/view.h"
#include "view/repo_compose.h"

namespace quibra::view::repository_delete {

using ObjectId = core::repo::ObjectId;

// Paths ordered and compared by their components, so "a/b/", "a//b" and
// "a/b" are one path.
struct PathOrder {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};
using PathSet = std::set<std::filesystem::path, PathOrder>;
using RemotePair = std::pair<std::string, std::string>;
// (remote, name) pairs by remote, then name; looked up without copying.
struct PairOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const int c = std::string_view(a.first).compare(std::string_view(b.first));
    return c != 0 ? c < 0 : std::string_view(a.second) < std::string_view(b.second);
  }
};
using NameSet = std::set<std::string, std::less<>>;
using PairSet = std::set<RemotePair, PairOrder>;

// How a branch's work reached the main branch by its recorded standing.
struct LandedStanding {
  bool approximate = false;  // judged against the main branch's upstream only
  core::repo::LandedHow kind = core::repo::LandedHow::Merged;
  bool operator==(const LandedStanding&) const = default;
};

struct UpstreamMark {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Remote {
    std::string remote;
    std::string name;
    bool operator==(const Remote&) const = default;
  };
  struct Gone {
    bool operator==(const Gone&) const = default;
  };
  std::variant<None, Remote, Gone> value = None{};

  // From a branch's upstream short name ("origin/topic") and whether its
  // remote branch is gone: a name without "/" or beginning "refs/" is none.
  static UpstreamMark of(std::optional<std::string_view> upstream, bool gone);
  bool operator==(const UpstreamMark&) const = default;
};

struct DeleteBranch {
  std::string name;  // below "refs/heads/"
  UpstreamMark upstream;
  uint64_t outside = 0;  // commits the main branch lacks, up to 1,000
  int64_t tip_time = 0;
  ObjectId tip{};
  std::optional<LandedStanding> standing;
  bool merged = false;
  bool past_budget = false;
  bool is_main = false;
  bool outside_capped = false;
  bool git_would_delete = false;
  // Why the row may not be ticked (its name would be misread or refused).
  std::optional<std::string> refusal;
  // The upstream's name failed a check: the row stays tickable, but that
  // upstream is never deleted.
  bool upstream_refused = false;
  // The upstream's tip as read: a remote deletion is leased on it.
  std::optional<ObjectId> upstream_tip;
  bool operator==(const DeleteBranch&) const = default;
};

enum class WorktreeState : uint8_t { Main = 0, Clean = 1, Changed = 2, Gone = 3 };

// A terminal tab inside a worktree: labels repeat ("zsh"), so it is closed by id.
struct TerminalRef {
  std::string label;
  uint64_t id = 0;
  bool operator==(const TerminalRef&) const = default;
};

struct DeleteWorktree {
  std::optional<int64_t> head_time;
  std::string name;
  std::filesystem::path path;
  std::vector<TerminalRef> terminals;  // terminal tabs inside it, in tab order
  std::optional<std::string> branch;   // checked out there
  WorktreeState state = WorktreeState::Clean;
  // Changed: the count is missing or partial. Gone: the folder still exists.
  bool flag = false;
  uint64_t changes = 0;
  std::optional<ObjectId> detached;
  std::optional<std::string> refusal;
  bool operator==(const DeleteWorktree&) const = default;
};

struct DeleteRemoteBranch {
  std::string remote;
  std::string name;
  uint64_t outside = 0;
  int64_t tip_time = 0;
  ObjectId tip{};
  bool merged = false;
  bool is_trunk = false;  // a main branch of its remote: never ticked
  bool outside_capped = false;
  bool held_locally = false;
  std::optional<std::string> refusal;
  bool operator==(const DeleteRemoteBranch&) const = default;
};

struct DeleteStash {
  std::string message;
  std::optional<std::string> taken_on;
  core::repo::StashStanding standing;
  uint64_t index = 0;  // n of stash@{n}
  int64_t time = 0;
  ObjectId id{};
  std::optional<std::string> refusal;
  bool operator==(const DeleteStash&) const = default;
};

// What the clean-up was opened for.
struct DeleteEntry {
  struct Suggested {
    bool operator==(const Suggested&) const = default;
  };
  struct Folder {
    std::string path;  // without a trailing "/"
    bool operator==(const Folder&) const = default;
  };
  struct Branch {
    std::string name;
    bool operator==(const Branch&) const = default;
  };
  std::variant<Suggested, Folder, Branch> value = Suggested{};
  bool operator==(const DeleteEntry&) const = default;
};

// The saved ticks, keyed by what survives a new reading of the repository.
struct Ticks {
  NameSet branches;
  PathSet worktrees;
  PairSet remote_branches;
  std::set<ObjectId> stashes;
  bool operator==(const Ticks&) const = default;
};

enum class TickState : uint8_t { Unticked = 0, Ticked = 1, Partly = 2 };

struct RowStanding {
  struct Main {
    bool operator==(const Main&) const = default;
  };
  struct Merged {
    bool operator==(const Merged&) const = default;
  };
  struct Landed {
    core::repo::LandedHow kind = core::repo::LandedHow::Merged;
    bool approximate = false;
    bool operator==(const Landed&) const = default;
  };
  struct Unmerged {
    uint64_t outside = 0;
    bool capped = false;
    bool operator==(const Unmerged&) const = default;
  };
  std::variant<Main, Merged, Landed, Unmerged> value = Main{};
  bool operator==(const RowStanding&) const = default;
};

// A worktree's state as a row shows it.
struct TreeCondition {
  WorktreeState state = WorktreeState::Clean;
  bool flag = false;
  uint64_t changes = 0;
  bool operator==(const TreeCondition&) const = default;
};

// One row of the dialog's list.
struct DeleteRow {
  // A group, a branch folder, a remote or a remote folder.
  struct Folder {
    TickState tick = TickState::Unticked;
    bool open = false;
    bool tickable = false;
    uint32_t depth = 0;
    uint64_t ticked = 0;
    uint64_t count = 0;
    std::string key;
    std::string label;
    bool operator==(const Folder&) const = default;
  };
  struct Branch {
    bool ticked = false;
    bool untickable = false;
    uint32_t depth = 0;
    int64_t tip_time = 0;
    RowStanding standing;
    UpstreamMark upstream;
    std::optional<std::pair<std::string, TreeCondition>> worktree;
    std::string name;
    std::string leaf;
    std::optional<std::string> refusal;
    bool operator==(const Branch&) const = default;
  };
  struct Worktree {
    bool ticked = false;
    bool untickable = false;
    std::optional<ObjectId> detached;
    TreeCondition state;
    std::optional<std::string> branch;
    RowStanding branch_standing;
    bool branch_ticked = false;
    std::filesystem::path path;
    std::string name;
    std::vector<std::string> terminals;
    std::optional<int64_t> head_time;
    std::optional<std::string> refusal;
    bool operator==(const Worktree&) const = default;
  };
  struct RemoteBranch {
    bool ticked = false;
    bool untickable = false;
    bool held_locally = false;
    uint32_t depth = 0;
    int64_t tip_time = 0;
    std::string remote;
    std::string name;
    std::string full;
    std::string leaf;
    RowStanding standing;
    std::optional<std::string> refusal;
    bool operator==(const RemoteBranch&) const = default;
  };
  struct Stash {
    bool ticked = false;
    ObjectId id{};
    uint64_t index = 0;
    int64_t time = 0;
    core::repo::StashStanding standing;
    std::optional<std::string> taken_on;
    // 2: that branch is ticked; 0: a branch row of that name exists; 1: none does.
    uint8_t taken_on_state = 0;
    std::string label;
    std::string message;
    std::optional<std::string> refusal;
    bool operator==(const Stash&) const = default;
  };

  std::variant<Folder, Branch, Worktree, RemoteBranch, Stash> value;

  uint8_t tag() const { return static_cast<uint8_t>(value.index()); }
  bool operator==(const DeleteRow&) const = default;
};

// The kinds of planned line, in plan order.
enum class PlanKind : uint8_t {
  StashDrop = 0,
  WorktreeRemove = 1,
  WorktreePrune = 2,
  StashPush = 3,
  WorktreeForceRemove = 4,
  BranchDelete = 5,
  BranchForceHeld = 6,
  BranchForceUnmerged = 7,
  RemotePushDelete = 8,
};

// One git line of a clean-up: its words after "git", unquoted.
struct PlanLine {
  std::vector<std::string> words;
  std::optional<std::filesystem::path> folder;  // a worktree's own; else the repository's
  bool at_prompt = false;
  PlanKind kind = PlanKind::StashDrop;
  bool operator==(const PlanLine&) const = default;
};

struct DeleteSummary {
  std::vector<std::string> kept_upstreams;
  std::vector<std::string> terminals;
  std::optional<std::string> origin;
  std::optional<std::string> acknowledgement;
  uint64_t branches = 0;
  uint64_t worktrees = 0;
  uint64_t remote_branches = 0;
  uint64_t stashes = 0;
  uint64_t unmerged = 0;
  uint64_t unmerged_past_budget = 0;
  uint64_t dirty_worktrees = 0;
  uint64_t changes = 0;
  uint64_t on_origin = 0;
  bool acknowledged = false;
  bool ready = false;
  uint8_t level = 0;  // plain, careful, final
  bool operator==(const DeleteSummary&) const = default;
};

// The tips that a clean-up deletes, logged before it starts.
struct RecordedTips {
  std::vector<std::pair<std::string, ObjectId>> branches;
  std::vector<std::pair<std::filesystem::path, ObjectId>> worktrees;
  std::vector<std::pair<uint64_t, ObjectId>> stashes;
  bool operator==(const RecordedTips&) const = default;
};

class DeleteDialog;

namespace rows {

// One level of the local branches' folder tree.
struct Node {
  std::vector<size_t> leaves;  // indices into `branches`, in their order
  std::map<std::string, Node, std::less<>> children;
};

// Appends the rows of one folder level: its sub-folders (each followed by its
// contents when open), then its own branches.
void emit(const DeleteDialog& dialog, const Node& node, std::string_view path, uint32_t depth,
          std::vector<DeleteRow>& out);
// The node's own leaves, then each child's, depth first.
void all_leaves(const Node& node, std::vector<size_t>& out);

}  // namespace rows

class DeleteDialog {
 public:
  std::vector<DeleteBranch> branches;
  std::vector<DeleteWorktree> worktrees;
  std::vector<DeleteRemoteBranch> remote_branches;
  std::vector<DeleteStash> stashes;
  std::string filter;
  NameSet ticked_branches;
  PathSet ticked_worktrees;
  PairSet ticked_remotes;
  PairSet remote_trunks;  // written by the opener
  std::set<ObjectId> ticked_stashes;
  NameSet collapsed;
  NameSet opened;
  uint64_t revision = 0;
  bool stash_first = false;
  bool also_origin = false;
  bool acknowledged = false;  // flipped by the view's acknowledgement row
  bool expand_all = false;
  // The row lists and the tick sets change only through the operations below:
  // the lookups and the cached row list follow them.

  static DeleteDialog make(std::vector<DeleteBranch> branches, std::vector<DeleteWorktree> worktrees,
                           const DeleteEntry& entry, bool stash_first);
  DeleteDialog with_remote_branches(std::vector<DeleteRemoteBranch> rows) &&;
  DeleteDialog with_stashes(std::vector<DeleteStash> rows) &&;
  void set_stash_first(bool on);
  // It adds remote deletions to the plan, so the acknowledgement goes too.
  void set_also_origin(bool on);

  void toggle_branch(std::string_view name);
  void toggle_worktree(const std::filesystem::path& path);
  void toggle_remote(std::string_view remote, std::string_view name);
  void toggle_stash(const ObjectId& id);
  void toggle_folder(std::string_view key);
  void toggle_remotes_group();
  void toggle_stashes_group();
  void toggle_worktrees_group();
  void tick_suggested();
  void select_merged();
  void select_upstream_gone();
  void select_none();
  std::pair<uint64_t, uint64_t> select_counts() const;
  void settle();
  Ticks ticks() const;
  void set_ticks(const Ticks& saved);
  void toggle_collapsed(std::string_view key);
  void collapse_all_but(std::string_view name);
  bool is_remote_ticked(std::string_view remote, std::string_view name) const;

  std::vector<const DeleteBranch*> ticked() const;
  std::vector<const DeleteWorktree*> ticked_trees() const;
  std::vector<std::string> ticked_remote_branches() const;
  std::vector<std::pair<uint64_t, ObjectId>> ticked_stash_rows() const;

  // Stores the filter trimmed of Unicode white space and lower-cased.
  void set_filter(std::string_view text);
  static bool matches(std::string_view filter, std::string_view text);
  // The rows in display order; kept until the next change of what they show.
  const std::vector<DeleteRow>& rows() const;
  // Every row, as if nothing were filtered or closed; the dialog is unchanged.
  const std::vector<DeleteRow>& all_rows() const;
  // The row list built afresh, bypassing the cache.
  std::vector<DeleteRow> rows_rebuilt(bool all) const;
  const DeleteWorktree* worktree(const std::filesystem::path& path) const;
  // One folder row for a remote or remote folder over `rows` (indices into
  // `remote_branches`).
  void remote_folder(std::string key, std::string label, uint32_t depth, std::span<const size_t> rows,
                     std::vector<DeleteRow>& out) const;
  // One level of a remote's branch tree: its folders (with their contents
  // when open), then its leaves.
  void remote_level(std::string_view key, std::span<const size_t> rows, std::string_view prefix, uint32_t depth,
                    std::vector<DeleteRow>& out) const;
  // Ticked rows of the four kinds that the current filter hides.
  uint64_t hidden_ticked() const;

  // The git lines of the clean-up; `max_line` bounds a "git branch" line.
  std::vector<PlanLine> plan(size_t max_line) const;
  // The remote on which remote branches are deleted.
  std::optional<std::string> origin_remote() const;
  // The branch's upstream, when the clean-up may delete it.
  std::optional<std::pair<std::string_view, std::string_view>> deletable_upstream(const DeleteBranch& branch) const;
  DeleteSummary summary() const;
  RecordedTips recorded_tips() const;
  std::vector<ObjectId> unmerged_tips() const;
  bool any_upstream() const;

  // Whether a row may be ticked.
  bool branch_tickable(size_t row) const;
  bool worktree_tickable(size_t row) const;
  bool remote_tickable(size_t row) const;
  bool stash_tickable(size_t row) const;
  // The first branch row of a name, and a branch's worktree (the first
  // worktree row that has it checked out).
  std::optional<size_t> branch_row(std::string_view name) const;
  std::optional<size_t> worktree_of(std::string_view branch) const;

 private:
  friend void rows::emit(const DeleteDialog&, const rows::Node&, std::string_view, uint32_t,
                         std::vector<DeleteRow>&);
  struct Builder;
  struct RemoteRange {
    size_t begin = 0;
    size_t end = 0;
    uint64_t tickable = 0;
  };

  void index_branches();
  void index_remotes();
  void index_stashes();
  void changed();  // what the rows show has changed
  void raise();    // a tick change outside `settle`
  bool work_on_main(size_t branch) const;
  std::pair<size_t, size_t> branch_prefix_range(std::string_view prefix) const;
  std::pair<size_t, size_t> remote_prefix_range(const RemoteRange& range, std::string_view prefix) const;
  std::optional<size_t> remote_row(std::string_view remote, std::string_view name) const;
  // Ticks the tickable remote branches of rows [begin, end), or unticks them
  // when all are ticked already (then it returns true).
  bool tick_remote_candidates(std::string_view remote, size_t begin, size_t end, bool keep_others);

  std::map<std::string, size_t, std::less<>> branch_by_name_;
  std::map<std::string, size_t, std::less<>> worktree_by_branch_;
  std::map<std::filesystem::path, size_t, PathOrder> worktree_by_path_;
  std::map<std::string, RemoteRange, std::less<>> remote_ranges_;
  std::map<ObjectId, size_t> stash_by_id_;
  std::vector<uint8_t> branch_ok_;      // may be ticked
  std::vector<std::string> untickable_names_;
  std::vector<size_t> gone_trees_;  // gone worktrees that are not refused
  // Lower-cased texts the filter is matched against, per row.
  std::vector<std::string> branch_text_;
  std::vector<std::array<std::string, 3>> worktree_text_;  // name, path, branch
  std::vector<std::string> remote_text_;
  std::vector<std::array<std::string, 3>> stash_text_;  // label, message, taken on

  uint64_t view_ = 1;
  mutable uint64_t rows_at_ = 0;
  mutable uint64_t all_at_ = 0;
  mutable std::vector<DeleteRow> rows_;
  mutable std::vector<DeleteRow> all_;
  mutable uint64_t hidden_at_ = 0;
  mutable uint64_t hidden_ = 0;
};

// The checks of names that come from other people's repositories and are
// typed into a shell: the refusal text, or nothing when the row may be ticked.
std::optional<std::string> branch_refusal(std::string_view name);
// A remote branch, and equally a branch's upstream.
std::optional<std::string> remote_branch_refusal(std::string_view remote, std::string_view name);
std::optional<std::string> worktree_refusal(const std::filesystem::path& path, std::string_view name);

// What a clean-up deletes, as a noun phrase: "2 branches, 1 worktree and 3 stashes".
std::string what(const DeleteSummary& summary);
// A stash's state line, and whether its changes would be lost.
std::pair<std::string, bool> stash_state(const core::repo::StashStanding& standing, std::string_view main,
                                         std::optional<std::string_view> upstream);
// The line exactly as it is typed into a terminal of that quoting.
std::expected<std::string, std::string> preview_line(const PlanLine& line, const std::filesystem::path& folder,
                                                     const repo_compose::Quoting& shell);

}  // namespace quibra::view::repository_delete
