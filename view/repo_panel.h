#pragma once
// The model behind one Repository tab: the refs tree (worktrees, branches,
// remotes, tags, stashes as one flat list of rows with name folders, folding
// and a filter) and the history list, fed with what the tab's background
// jobs read. Holds no interface types and does no input or output; it lives
// on the interface thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/repo/refs.h"
#include "core/repo/standings.h"
#include "core/repo/status.h"
#include "core/repo/walk.h"
#include "core/repo/worktrees.h"
#include "view/repo_chips.h"
#include "view/repo_find.h"
#include "view/repo_history.h"
#include "view/repo_selection.h"

namespace quibra::view::repo {

// The refs tree's groups, in tree order.
enum class Group : uint8_t { Worktrees, Branches, Remotes, Tags, Stashes };

// What a branch row says about the branch beside its name.
struct BranchNote {
  // No member initialisers: the variant's default needs this alternative
  // default-constructible while BranchNote is still incomplete.
  struct Tracking {
    uint32_t ahead;
    uint32_t behind;
    bool capped;
    bool operator==(const Tracking&) const = default;
  };
  struct UpstreamGone {
    bool operator==(const UpstreamGone&) const = default;
  };
  struct Merged {
    bool operator==(const Merged&) const = default;
  };
  struct Landed {
    std::string text;
    bool upstream = false;
    core::repo::LandedHow how = core::repo::LandedHow::Merged;
    bool operator==(const Landed&) const = default;
  };
  struct NoUpstream {
    bool operator==(const NoUpstream&) const = default;
  };
  std::variant<Tracking, UpstreamGone, Merged, Landed, NoUpstream> value;
  bool operator==(const BranchNote&) const = default;
};

// One row of the refs tree. Rows name refs and worktrees by index into the
// lists they were built from.
struct RefRow {
  struct Header {
    Group group = Group::Worktrees;
    uint32_t count = 0;
    bool folded = false;
    bool operator==(const Header&) const = default;
  };
  struct Worktree {
    std::string name;
    core::repo::HeadState head;
    size_t worktree = 0;
    std::optional<Slot> slot;
    bool dirty = false;
    bool operator==(const Worktree&) const = default;
  };
  struct Folder {
    std::string key;    // full path with a trailing "/"
    std::string label;  // its own name and "/"
    uint32_t depth = 0;
    uint32_t count = 0;
    bool folded = false;
    Group group = Group::Branches;
    bool operator==(const Folder&) const = default;
  };
  struct Branch {
    std::string name;  // after its folders
    BranchNote note;
    size_t branch = 0;
    uint32_t depth = 0;
    std::optional<Slot> slot;
    bool is_current = false;
    bool operator==(const Branch&) const = default;
  };
  struct Remote {
    std::string name;
    std::string url;
    uint32_t count = 0;
    bool folded = false;
    bool operator==(const Remote&) const = default;
  };
  struct RemoteBranch {
    std::string name;  // after the remote and its folders
    size_t remote_branch = 0;
    uint32_t depth = 0;
    bool no_local = false;  // no local branch has this branch's name
    bool operator==(const RemoteBranch&) const = default;
  };
  struct Tag {
    std::string name;
    size_t tag = 0;
    bool operator==(const Tag&) const = default;
  };
  struct Stash {
    std::string label;  // stash@{n}
    std::string message;
    size_t stash = 0;
    int64_t time = 0;
    bool operator==(const Stash&) const = default;
  };
  std::variant<Header, Worktree, Folder, Branch, Remote, RemoteBranch, Tag, Stash> value;

  uint32_t depth() const;
  bool operator==(const RefRow&) const = default;
};

// A refs-tree row's identity across rebuilds.
struct RefKey {
  struct Group {
    repo::Group group = repo::Group::Worktrees;
    bool operator==(const Group&) const = default;
  };
  struct Folder {
    std::string key;
    bool operator==(const Folder&) const = default;
  };
  struct Remote {
    std::string name;
    bool operator==(const Remote&) const = default;
  };
  struct Worktree {
    std::filesystem::path path;  // compared as paths, component by component
    bool operator==(const Worktree&) const = default;
  };
  struct Branch {
    std::string name;  // the full name
    bool operator==(const Branch&) const = default;
  };
  struct RemoteBranch {
    std::string name;  // remote, "/", branch
    bool operator==(const RemoteBranch&) const = default;
  };
  struct Tag {
    std::string name;
    bool operator==(const Tag&) const = default;
  };
  struct Stash {
    ObjectId id{};
    bool operator==(const Stash&) const = default;
  };
  std::variant<Group, Folder, Remote, Worktree, Branch, RemoteBranch, Tag, Stash> value;
  bool operator==(const RefKey&) const = default;
};

struct PathHash {
  size_t operator()(const std::filesystem::path& p) const noexcept { return std::filesystem::hash_value(p); }
};

// What the refs tree keeps of one snapshot between rebuilds, so that a
// status, standings or filter change never sorts or indexes again.
struct RefTreeCache {
  // Tag positions by version key, highest first (stable).
  std::vector<uint32_t> tag_order;
  // For each tip commit: the first local branch, remote branch and tag at it.
  struct Tips {
    std::optional<uint32_t> branch;
    std::optional<uint32_t> remote_branch;
    std::optional<uint32_t> tag;
  };
  std::unordered_map<ObjectId, Tips, IdHash> tips;
  // Positions in `ref_rows` of the rows that the in-place updates touch.
  std::vector<uint32_t> worktree_rows;
  std::vector<uint32_t> branch_rows;
  // The local branch that carries the main name.
  std::optional<uint32_t> main_branch;
  // `RefSnapshot::trunk_start`: where the main line starts.
  std::optional<ObjectId> trunk_start;
};

struct RepositoryPanel {
  static constexpr uint32_t kLimit = 200'000;

  FindState find;
  std::filesystem::path path;
  core::repo::RefSnapshot refs;
  std::vector<core::repo::Worktree> worktrees;  // main work tree first
  std::string ref_filter;
  std::vector<RefRow> ref_rows;
  HistoryRows rows;
  LaneState lanes;
  core::repo::WalkSpec spec;
  HistoryFilter filter;
  std::optional<std::string> walk_error;
  core::repo::Standings standings;
  std::optional<RowId> selection;
  std::optional<RowId> second;
  std::unordered_map<std::filesystem::path, core::repo::WorktreeStatus, PathHash> statuses;
  std::unordered_set<Group> folded_groups;
  std::unordered_set<std::string> folded_folders;         // name folders outside remotes
  std::unordered_set<std::string> opened_remote_folders;  // remotes and the folders under them
  // A commit's index among the commit rows (`HistoryRows::commit`).
  std::unordered_map<RowId, size_t, RowIdHash> commit_index;
  std::unordered_map<ObjectId, std::vector<Chip>, IdHash> chips;
  std::unordered_map<std::string, Slot> name_slots;
  std::unordered_map<std::string, Slot> focus_slots;
  uint64_t ref_rows_version = 0;
  // Grows only when the refs-tree rows are built anew; between two builds
  // the in-place updates list the rows they changed, in order, so that
  // what measures the rows measures those alone.
  uint64_t ref_rows_built = 0;
  std::vector<uint32_t> ref_rows_touched;
  // Grows whenever some worktree's working-copy rows are built again.
  uint64_t working_rows_version = 0;
  uint64_t revision = 0;
  uint32_t loaded = 0;
  uint32_t limit = kLimit;
  size_t generation = 0;
  std::optional<ObjectId> trunk_tip;
  std::optional<ObjectId> meet;
  bool relayout = false;
  bool walk_done = false;

  RefTreeCache tree;

  // A new panel shows the five group headers, tags folded.
  explicit RepositoryPanel(std::filesystem::path path);

  // The setters the tab calls as readings arrive. `set_refs` and
  // `toggle_group` answer whether the history must be walked again.
  bool set_refs(core::repo::RefSnapshot refs, std::vector<core::repo::Worktree> worktrees);
  void set_status(const std::filesystem::path& worktree, core::repo::WorktreeStatus status);
  void set_standings(core::repo::Standings standings);
  const core::repo::WorktreeStatus* status_of(const std::filesystem::path& worktree) const;
  void set_ref_filter(std::string text);
  bool toggle_group(Group group);
  void toggle_folder(const std::string& key);

  // Lookups on the refs tree.
  std::optional<RefKey> ref_key(const RefRow& row) const;
  std::optional<size_t> ref_index(const RefKey& key) const;
  std::optional<std::string> ref_name(const RefKey& key) const;
  std::optional<RowId> ref_target(const RefRow& row) const;
  std::optional<size_t> ref_parent(size_t position) const;
  std::optional<RowId> select_ref(const RefRow& row, bool extend);

  // Lookups the history side uses.
  std::optional<Owner> tip_owner(const ObjectId& id) const;
  std::string label_of(const RowId& target) const;
  bool known(const RowId& target) const;
  std::pair<RowId, RowId> ordered(const RowId& a, const RowId& b) const;
  static std::optional<Comparison> working_copy(const std::vector<core::repo::Worktree>& worktrees, size_t i);

  // Find in history (repo_find.cpp): the step answers the row it selected.
  void set_find_query(FindQuery query);
  // The next slice of a search; the tab calls it each frame while
  // `find.more` holds.
  void scan_find();
  std::optional<size_t> find_step(int delta);
  std::string find_status() const;
  std::optional<size_t> take_find_landing();

  // Texts (repo_texts.cpp).
  std::optional<std::string> caption_summary() const;
  std::string footer() const;

  // Chips, focus and the walk spec (repo_chips.cpp). `set_filter` and
  // `resync_spec` answer whether the walk must start again.
  void rebuild_chips();
  bool resync_spec();
  Slot slot_of_ref(std::string_view name) const;
  std::optional<Slot> focus_slot() const;
  bool set_filter(HistoryFilter next);
  std::optional<std::pair<std::string, ObjectId>> focus_target(const std::optional<RefKey>& key,
                                                               const std::optional<RowId>& selection) const;
  // An empty needle matches; otherwise a substring of the lower-cased texts.
  static bool matches_filter(std::string_view needle, std::string_view haystack);

  // The history (repo_history.cpp). Batches of another walk generation are
  // dropped.
  size_t restart_walk();
  void reset_history();
  void apply_batch(size_t batch_generation, core::repo::WalkBatch batch);
  void replace_all();
  void place(const core::repo::CommitInfo& commit);
  size_t lane_width() const;
  // Rows as the list shows them: only the rows with a find hit while find
  // narrows the list, else all.
  std::optional<size_t> display_of(size_t row) const;
  std::optional<size_t> visible_row(size_t display) const;
  // Brings the working-copy rows of worktree `i` in line with its status.
  void update_working_copy(size_t i);
  std::optional<size_t> row_index(const RowId& target) const;

  // Selection and comparison (repo_selection.cpp). Paint: 0 not selected,
  // 1 selected (the newer side of a pair), 2 the older side.
  void select(const RowId& target, bool extend);
  void revalidate_selection();
  std::optional<size_t> reveal_row(const RowId& target) const;
  std::optional<RowId> implicit_older(const RowId& target) const;
  uint8_t paint_id(const RowId& target) const;
  uint8_t paint(const HistoryRow& row) const;
  uint8_t paint_ref(const RefRow& row) const;
  std::optional<Comparison> comparison() const;

 private:
  // The refs tree (repo_refs_tree.cpp).
  void rebuild_ref_rows();
  void index_snapshot();
  bool is_dirty(const std::filesystem::path& worktree) const;
  bool capped() const { return !walk_done && loaded >= limit; }
  RowId row_id(const HistoryRow& row) const;
  std::vector<HistoryRow> build_working(const ObjectId& id, LaneRow& row, WorkingBase& base);
  static void unbuild_working(LaneRow& row, WorkingBase& base);
};

}  // namespace quibra::view::repo
