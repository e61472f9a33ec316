#pragma once
// The history list: one row per walked commit, newest first, with the
// working-copy rows above the commits worktrees have checked out, and the
// lanes of its graph.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/repo/commits.h"
#include "core/repo/status.h"
#include "core/repo/view.h"
#include "core/repo/walk.h"
#include "view/repo_chips.h"

namespace quibra::view::repo {

using core::repo::IdHash;

// Whose lane it is.
struct Owner {
  struct Trunk {
    bool operator==(const Trunk&) const = default;
  };
  struct Focus {
    bool operator==(const Focus&) const = default;
  };
  struct Name {
    std::string name;  // a local branch, remote/branch, or a tag
    bool operator==(const Name&) const = default;
  };
  struct Commit {
    ObjectId id{};  // an anonymous line, named after the commit that opened it
    bool operator==(const Commit&) const = default;
  };
  std::variant<Trunk, Focus, Name, Commit> value;
  bool operator==(const Owner&) const = default;
};

struct OwnerHash {
  size_t operator()(const Owner& owner) const noexcept;
};

struct Lane {
  Owner owner;
  ObjectId wants{};
  Slot slot = 0;
  bool pending = false;  // reserved before its first commit; draws nothing
  bool operator==(const Lane&) const = default;
};

struct LaneState {
  std::vector<std::optional<Lane>> lanes;  // by position; a freed position holds nothing
  std::unordered_map<Owner, Slot, OwnerHash> slots;
  bool has_trunk = false;
  Slot focus_slot = 0;

  // The slot an owner got when it first needed one: a name keeps the slot
  // its hash picks unless an open lane holds it; 1 is the main line's.
  Slot slot_for(const Owner& owner);
  // The first free position, else a new one at the right.
  size_t alloc(Lane lane);
};

struct LaneMark {
  size_t lane = 0;
  Slot slot = 0;
  bool operator==(const LaneMark&) const = default;
};

struct LaneRow {
  std::vector<LaneMark> pass;
  std::vector<LaneMark> enter;
  std::vector<LaneMark> leave;
  size_t lane = 0;
  Slot slot = 0;
  size_t lanes = 0;
  bool working = false;
  bool starts = false;
  bool focus = false;
  bool operator==(const LaneRow&) const = default;
};

struct RowKind {
  struct WorkingCopy {
    core::repo::WorktreeStatus status;
    size_t worktree = 0;
    bool unstaged = false;
  };
  std::variant<core::repo::CommitInfo, WorkingCopy> value;
};

struct HistoryRow {
  LaneRow lanes;
  std::vector<Chip> chips;
  RowKind kind;

  // A commit's summary; "Unstaged changes · …" or "Staged changes · …" for
  // a working-copy row.
  std::string subject() const;
};

// What a HEAD commit's row was before working-copy rows were added above
// it, so that they can be built again without laying anything else out.
struct WorkingBase {
  std::optional<size_t> first_pending;  // the lowest pending lane, as placed
  size_t lanes = 0;
  bool starts = false;
  bool from_above = false;
  bool entered = false;  // the working-copy lane's `enter` was added
};

// Where a row sits whatever working-copy rows come or go above it: a commit
// row's index, or for a working-copy row the index of the commit row below
// it and its place among the rows above that commit. Keys sort as the rows.
struct RowKey {
  static constexpr uint32_t kCommit = UINT32_MAX;
  uint32_t commit = 0;
  uint32_t within = kCommit;
  bool working() const { return within != kCommit; }
  auto operator<=>(const RowKey&) const = default;
};

// The history's rows, newest first. Commit rows keep fixed indexes in one
// vector; the working-copy rows sit at a short sorted list of insertion
// points, one per HEAD commit of a worktree. A row's position is its commit
// index plus the working-copy rows at or above it, so a working-copy row
// that appears or goes moves no other row.
class HistoryRows {
 public:
  struct Point {
    size_t commit = 0;  // the index of the commit row below these rows
    WorkingBase base;
    std::vector<HistoryRow> rows;
  };

  template <bool Const>
  class Iter {
   public:
    using Owner = std::conditional_t<Const, const HistoryRows, HistoryRows>;
    using value_type = HistoryRow;
    using reference = std::conditional_t<Const, const HistoryRow&, HistoryRow&>;
    using difference_type = std::ptrdiff_t;
    Iter() = default;
    Iter(Owner* rows, size_t pos) : rows_(rows), pos_(pos) { settle(); }
    reference operator*() const {
      if (on_point()) return rows_->points_[point_].rows[within_];
      return rows_->commits_[commit_];
    }
    auto* operator->() const { return &**this; }
    Iter& operator++() {
      ++pos_;
      if (on_point()) {
        ++within_;
      } else {
        ++commit_;
        within_ = 0;
      }
      settle();
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iter& other) const { return pos_ == other.pos_; }

   private:
    bool on_point() const {
      return point_ < rows_->points_.size() && rows_->points_[point_].commit == commit_ &&
             within_ < rows_->points_[point_].rows.size();
    }
    void settle() {
      while (point_ < rows_->points_.size() && rows_->points_[point_].commit < commit_) {
        ++point_;
        within_ = 0;
      }
    }
    Owner* rows_ = nullptr;
    size_t pos_ = 0;
    size_t commit_ = 0;
    size_t point_ = 0;
    size_t within_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  size_t size() const { return commits_.size() + working_; }
  bool empty() const { return size() == 0; }
  const HistoryRow& operator[](size_t pos) const;
  HistoryRow& operator[](size_t pos);
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Appends at the end: a working-copy row above the next commit row.
  void push_back(HistoryRow row);
  void clear();

  size_t commit_count() const { return commits_.size(); }
  HistoryRow& commit(size_t index) { return commits_[index]; }
  const HistoryRow& commit(size_t index) const { return commits_[index]; }
  // The position of commit row `index`.
  size_t position_of(size_t index) const;
  // The position of the first working-copy row of `point`.
  size_t position_of(const Point& point) const;
  // The position of the row `key` names; with `within` 0, that of the first
  // working-copy row above the commit, or of the commit row if it has none.
  size_t position_of(RowKey key) const;
  RowKey key_of(size_t pos) const;
  const HistoryRow& at(RowKey key) const;
  const std::vector<Point>& points() const { return points_; }
  // The insertion point above commit row `index`.
  Point* point_at(size_t index);
  const Point* point_at(size_t index) const;
  // Adds the insertion point above the commit row that comes next.
  Point& add_point(WorkingBase base, std::vector<HistoryRow> rows);
  void set_point_rows(Point& point, std::vector<HistoryRow> rows);

 private:
  std::vector<HistoryRow> commits_;
  std::vector<Point> points_;  // by `commit`
  size_t working_ = 0;
};

// A row of the history or a target that can be selected.
struct RowId {
  struct Commit {
    ObjectId id{};
    bool operator==(const Commit&) const = default;
  };
  // A whole worktree, chosen in the refs tree; it has no row of its own.
  struct Worktree {
    size_t index = 0;
    bool operator==(const Worktree&) const = default;
  };
  struct Staged {
    size_t index = 0;
    bool operator==(const Staged&) const = default;
  };
  struct Unstaged {
    size_t index = 0;
    bool operator==(const Unstaged&) const = default;
  };
  std::variant<Commit, Worktree, Staged, Unstaged> value;
  bool operator==(const RowId&) const = default;
};

struct RowIdHash {
  size_t operator()(const RowId& id) const noexcept;
};

}  // namespace quibra::view::repo
