/*
 * Turns the commits of a history walk into list rows with lane marks, and keeps the working-copy
 * rows of checked-out commits between them. HistoryRows stores commits in one list and
 * working-copy rows at insertion points named by commit index, so a row's position is worked out
 * from the points above it. Batches enter through apply_batch, which places each commit using the
 * shared LaneState and then updates selection and find. When the layout's basis changes,
 * replace_all resets that state and places the loaded commits again. A changed working copy
 * normally rebuilds just the rows at its own insertion point.
 */
#include "view/repo_history.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/invariant.h"
#include "view/repo_panel.h"
#include "view/repo_texts.h"

namespace quibra::view::repo {

namespace {

// The seed is the index of the variant's alternative, so equal payloads under different
// alternatives start from different seeds.
size_t mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

size_t OwnerHash::operator()(const Owner& owner) const noexcept {
  const size_t kind = owner.value.index();
  if (auto* n = std::get_if<Owner::Name>(&owner.value)) return mix(kind, std::hash<std::string>{}(n->name));
  if (auto* c = std::get_if<Owner::Commit>(&owner.value)) return mix(kind, IdHash{}(c->id));
  // The remaining alternatives, such as the trunk and the focus, are told apart by their index
  // alone.
  return kind;
}

size_t RowIdHash::operator()(const RowId& id) const noexcept {
  const size_t kind = id.value.index();
  if (auto* c = std::get_if<RowId::Commit>(&id.value)) return mix(kind, IdHash{}(c->id));
  // An alternative with an `index` field mixes it in; one without hashes by its kind alone. A new
  // alternative with a differently named payload would compile but collide for all its values.
  return std::visit(
      [&](const auto& t) -> size_t {
        if constexpr (requires { t.index; })
          return mix(kind, t.index);
        else
          return kind;
      },
      id.value);
}

// A working-copy row has no stored text: it is composed from the status at each call, so it
// follows a status that changed.
std::string HistoryRow::subject() const {
  if (auto* c = std::get_if<core::repo::CommitInfo>(&kind.value)) return c->summary;
  const auto& w = std::get<RowKind::WorkingCopy>(kind.value);
  return w.unstaged ? fmt::format("Unstaged changes · {}", summarize_unstaged(w.status))
                    : fmt::format("Staged changes · {}", summarize_staged(w.status));
}

RowId RepositoryPanel::row_id(const HistoryRow& row) const {
  if (auto* c = std::get_if<core::repo::CommitInfo>(&row.kind.value)) return RowId{RowId::Commit{c->id}};
  const auto& w = std::get<RowKind::WorkingCopy>(row.kind.value);
  return w.unstaged ? RowId{RowId::Unstaged{w.worktree}} : RowId{RowId::Staged{w.worktree}};
}

// Walks the insertion points from the top, with `before` counting the working-copy rows already
// passed. With one such row above commit 2, position 2 is that row, and position 3 gives
// commits_[3 - 1], commit 2. The position must be below the row count; it is not checked here.
const HistoryRow& HistoryRows::operator[](size_t pos) const {
  size_t before = 0;
  for (const Point& p : points_) {
    const size_t start = p.commit + before;
    if (pos < start) break;
    if (pos < start + p.rows.size()) return p.rows[pos - start];
    before += p.rows.size();
  }
  return commits_[pos - before];
}

HistoryRow& HistoryRows::operator[](size_t pos) {
  // The cast is valid because this overload runs only on a non-const object.
  return const_cast<HistoryRow&>(std::as_const(*this)[pos]);
}

void HistoryRows::push_back(HistoryRow row) {
  if (std::holds_alternative<core::repo::CommitInfo>(row.kind.value)) {
    commits_.push_back(std::move(row));
    return;
  }
  // Working-copy rows belong above the next commit to be pushed, so they must come before it.
  // Several in a row share one point, since the commit count has not moved between them.
  if (points_.empty() || points_.back().commit != commits_.size()) points_.push_back({commits_.size(), {}, {}});
  points_.back().rows.push_back(std::move(row));
  ++working_;
}

void HistoryRows::clear() {
  commits_.clear();
  points_.clear();
  working_ = 0;
}

// The commit's own point counts too, as its rows lie above the commit. With one working-copy row
// above commit 2, commit 2 is at position 3.
size_t HistoryRows::position_of(size_t index) const {
  size_t pos = index;
  for (const Point& p : points_) {
    if (p.commit > index) break;
    pos += p.rows.size();
  }
  return pos;
}

// Gives the point's first row, so its own rows are left out: a point at commit 2 with nothing
// above it is at position 2.
size_t HistoryRows::position_of(const Point& point) const {
  size_t pos = point.commit;
  for (const Point& p : points_) {
    if (p.commit >= point.commit) break;
    pos += p.rows.size();
  }
  return pos;
}

// A working key adds its place within the point and counts only earlier points; a commit key also
// counts the rows at its own point.
size_t HistoryRows::position_of(RowKey key) const {
  if (!key.working()) return position_of(size_t{key.commit});
  size_t pos = key.commit + key.within;
  for (const Point& p : points_) {
    if (p.commit >= key.commit) break;
    pos += p.rows.size();
  }
  return pos;
}

// The inverse of position_of for a key. Keys name a commit index, so they stay valid when
// working-copy rows come or go above other commits.
RowKey HistoryRows::key_of(size_t pos) const {
  size_t before = 0;
  for (const Point& p : points_) {
    const size_t start = p.commit + before;
    if (pos < start) break;
    if (pos < start + p.rows.size()) return {static_cast<uint32_t>(p.commit), static_cast<uint32_t>(pos - start)};
    before += p.rows.size();
  }
  return {static_cast<uint32_t>(pos - before)};
}

const HistoryRow& HistoryRows::at(RowKey key) const {
  if (!key.working()) return commits_[key.commit];
  const Point* point = point_at(key.commit);
  QUIBRA_INVARIANT(point != nullptr && key.within < point->rows.size(), "a working-copy key names a row");
  return point->rows[key.within];
}

// The binary search relies on points being appended in rising commit order. Null means no point; a
// point with no rows is still returned and marks a checked-out commit without changes.
const HistoryRows::Point* HistoryRows::point_at(size_t index) const {
  auto at = std::lower_bound(points_.begin(), points_.end(), index,
                             [](const Point& p, size_t i) { return p.commit < i; });
  return at != points_.end() && at->commit == index ? &*at : nullptr;
}

HistoryRows::Point* HistoryRows::point_at(size_t index) {
  return const_cast<Point*>(std::as_const(*this).point_at(index));
}

// To be called before the commit's row is pushed, because the point takes the current commit count
// as its index. The rows may be empty, which reserves the place for later changes.
HistoryRows::Point& HistoryRows::add_point(WorkingBase base, std::vector<HistoryRow> rows) {
  QUIBRA_INVARIANT(points_.empty() || points_.back().commit < commits_.size(),
                   "one insertion point above each commit row");
  working_ += rows.size();
  points_.push_back({commits_.size(), base, std::move(rows)});
  return points_.back();
}

void HistoryRows::set_point_rows(Point& point, std::vector<HistoryRow> rows) {
  // The old size is read before the move replaces the rows, or the total would drift.
  working_ = working_ - point.rows.size() + rows.size();
  point.rows = std::move(rows);
}

// The working-copy rows of a worktree's HEAD commit are built again at their
// insertion point; rows above and below keep their lanes, and only the find
// hits of the replaced rows are searched again.
void RepositoryPanel::update_working_copy(size_t i) {
  // A HEAD that is not loaded yet needs no work here: place builds its working-copy rows when the
  // commit arrives.
  if (i >= worktrees.size() || !worktrees[i].head_id) return;
  auto at = commit_index.find(RowId{RowId::Commit{*worktrees[i].head_id}});
  if (at == commit_index.end()) return;
  HistoryRows::Point* point = rows.point_at(at->second);
  if (point == nullptr) {
    // The HEAD moved onto a row placed while no worktree had it checked out.
    replace_all();
    return;
  }
  const auto removed = static_cast<uint32_t>(point->rows.size());
  HistoryRow& head = rows.commit(at->second);
  // build_working adds an enter mark and may widen the row, so the earlier additions must go first
  // or they would pile up with each update.
  unbuild_working(head.lanes, point->base);
  auto added = build_working(*worktrees[i].head_id, head.lanes, point->base);
  const auto count = static_cast<uint32_t>(added.size());
  rows.set_point_rows(*point, std::move(added));
  ++working_rows_version;
  // splice expects the list as it is now, so the rows are swapped before the call, while the old
  // count was taken earlier.
  find.splice(rows, static_cast<uint32_t>(at->second), removed, count);
  // Skipped only when there were no working-copy rows before and there are none now. An equal
  // count is not enough, as an unstaged row may have become a staged one.
  if (removed != count || count != 0) revalidate_selection();
}

Slot LaneState::slot_for(const Owner& owner) {
  // The first answer is remembered, so an owner keeps its slot until reset_history replaces the
  // LaneState.
  if (auto it = slots.find(owner); it != slots.end()) return it->second;
  Slot slot = 0;
  if (std::holds_alternative<Owner::Trunk>(owner.value)) {
    slot = 1;
  } else if (std::holds_alternative<Owner::Focus>(owner.value)) {
    slot = focus_slot;
  } else {
    uint64_t h;
    if (auto* n = std::get_if<Owner::Name>(&owner.value))
      h = base::fnv1a_64(n->name);
    else {
      const auto& id = std::get<Owner::Commit>(owner.value).id;
      h = base::fnv1a_64(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
    }
    std::array<bool, 6> live{};
    for (const auto& lane : lanes)
      if (lane) live[lane->slot % 6] = true;
    // Slot 1 is withheld from other lines even before the trunk's lane exists.
    const bool reserved = has_trunk || live[1];
    const auto start = static_cast<Slot>(h % 6);
    slot = start;
    bool free = false;
    // Tries the six slots in a circle from the hashed one. With start 1 reserved and slot 2 in
    // use, it skips 1, passes 2 and takes 3. If none is free, the last one tried is shared with a
    // live line.
    for (Slot k = 0; k < 6 && !free; ++k) {
      const auto c = static_cast<Slot>((start + k) % 6);
      if (c == 1 && reserved) continue;
      slot = c;
      free = !live[c];
    }
  }
  slots.emplace(owner, slot);
  return slot;
}

// Reuses the lowest gap rather than shifting lanes, since marks and waiting lines refer to lanes
// by position.
size_t LaneState::alloc(Lane lane) {
  for (size_t i = 0; i < lanes.size(); ++i)
    if (!lanes[i]) {
      lanes[i] = std::move(lane);
      return i;
    }
  lanes.push_back(std::move(lane));
  return lanes.size() - 1;
}

namespace {

// Only the end is trimmed; gaps in the middle stay, so the remaining lanes keep their positions.
void drop_trailing(std::vector<std::optional<Lane>>& lanes) {
  while (!lanes.empty() && !lanes.back()) lanes.pop_back();
}

bool has_mark(const std::vector<LaneMark>& marks, size_t lane) {
  return std::any_of(marks.begin(), marks.end(), [&](const LaneMark& m) { return m.lane == lane; });
}

}  // namespace

// Adds a commit below everything placed so far. Each lane waits for the commit named in `wants`,
// so children must come before parents: a lane whose parent was already placed would never be met.
void RepositoryPanel::place(const core::repo::CommitInfo& commit) {
  auto& ls = lanes.lanes;
  const ObjectId& id = commit.id;
  const std::optional<Owner> tip = tip_owner(id);
  auto is_trunk = [](const Owner& o) { return std::holds_alternative<Owner::Trunk>(o.value); };

  // The node's lane: the lowest lane waiting for this commit, or a new one.
  std::optional<size_t> node;
  for (size_t p = 0; p < ls.size() && !node; ++p)
    if (ls[p] && ls[p]->wants == id) node = p;
  // A pending lane holds a position without having a line yet. The commit that meets it starts
  // that line, so it gets no mark from above.
  bool was_pending = false, from_above = false;
  if (node) {
    was_pending = ls[*node]->pending;
    ls[*node]->pending = false;
    from_above = !was_pending;
  } else {
    Owner owner = tip.value_or(Owner{Owner::Commit{id}});
    const Slot slot = lanes.slot_for(owner);
    node = lanes.alloc(Lane{std::move(owner), id, slot, false});
  }
  const size_t n = *node;
  // Other lanes waiting for the same commit end here. If lanes 0 and 2 both want it, the node
  // takes 0, and 2 is freed in time for this commit's further parents.
  std::vector<size_t> joins;
  for (size_t p = 0; p < ls.size(); ++p)
    if (p != n && ls[p] && ls[p]->wants == id) joins.push_back(p);
  // Taken before the line can turn into the trunk below, so the part coming from above keeps the
  // slot it had on the previous row.
  const Slot entering = ls[n]->slot;

  // A line that reaches the main line's tip, or is joined there by it,
  // becomes the main line.
  const bool joined_by_trunk = std::any_of(joins.begin(), joins.end(), [&](size_t p) { return is_trunk(ls[p]->owner); });
  if ((tip && is_trunk(*tip)) || joined_by_trunk)
    if (!is_trunk(ls[n]->owner)) {
      ls[n]->owner = Owner{Owner::Trunk{}};
      ls[n]->slot = lanes.slot_for(ls[n]->owner);
    }
  // Copies, not references: alloc may reallocate the lanes, and a root commit empties this one.
  const Owner node_owner = ls[n]->owner;
  const Slot node_slot = ls[n]->slot;

  if (auto* name = std::get_if<Owner::Name>(&node_owner.value)) name_slots[name->name] = node_slot;
  // A named tip that lands on a line owned by a mere commit takes over that line's slot. On
  // another name's line nothing is recorded here.
  if (tip)
    if (auto* t = std::get_if<Owner::Name>(&tip->value))
      if (std::holds_alternative<Owner::Commit>(node_owner.value)) name_slots[t->name] = node_slot;
  if (is_trunk(node_owner))
    if (auto main = refs.known_main()) name_slots[std::string(*main)] = node_slot;

  LaneRow row;
  if (from_above) row.enter.push_back({n, entering});
  for (size_t p : joins) {
    row.enter.push_back({p, ls[p]->slot});
    ls[p].reset();
  }
  // Records which lines were running before this commit adds lanes for its parents, so that new
  // lanes can be told from lines passing by.
  std::vector<bool> above(ls.size(), false);
  for (size_t p = 0; p < ls.size(); ++p) above[p] = ls[p] && !ls[p]->pending;

  if (!commit.parents.empty()) {
    // The first parent continues the node's lane, with its owner and slot. Another lane may
    // already want the same parent; the two then join when that parent is placed.
    ls[n]->wants = commit.parents.front();
    row.leave.push_back({n, node_slot});
    for (size_t k = 1; k < commit.parents.size(); ++k) {
      const ObjectId& parent = commit.parents[k];
      std::optional<size_t> waiting;
      for (size_t p = 0; p < ls.size() && !waiting; ++p)
        if (ls[p] && ls[p]->wants == parent) waiting = p;
      if (waiting) {
        // A merge into a pending lane brings its line to life from this row on.
        ls[*waiting]->pending = false;
        row.leave.push_back({*waiting, ls[*waiting]->slot});
      } else {
        Owner owner = tip_owner(parent).value_or(Owner{Owner::Commit{parent}});
        const Slot slot = lanes.slot_for(owner);
        const size_t at = lanes.alloc(Lane{std::move(owner), parent, slot, false});
        row.leave.push_back({at, slot});
      }
    }
  } else {
    ls[n].reset();  // a root ends its line
  }

  for (size_t p = 0; p < ls.size(); ++p) {
    if (!ls[p] || ls[p]->pending || p == n) continue;
    if (has_mark(row.enter, p) || std::find(joins.begin(), joins.end(), p) != joins.end()) continue;
    // A lane opened here for a parent has a leave mark but was not running above, so it does not
    // pass. If a running lane already waited for that parent, it gets both marks.
    const bool created = has_mark(row.leave, p) && !(p < above.size() && above[p]);
    if (!created) row.pass.push_back({p, ls[p]->slot});
  }
  drop_trailing(ls);
  row.lane = n;
  row.slot = node_slot;
  row.lanes = ls.size();
  row.starts = was_pending;
  row.focus = std::holds_alternative<Owner::Focus>(node_owner.value);

  // A commit some worktree has checked out gets an insertion point for its
  // working-copy rows, with what they change on its row undone-able.
  const bool head = std::any_of(worktrees.begin(), worktrees.end(),
                                [&](const core::repo::Worktree& w) { return w.head_id == id; });
  std::vector<HistoryRow> working;
  WorkingBase base;
  if (head) {
    // This position is still unused on the row but is reserved, so the working-copy lane must stay
    // out of it.
    for (size_t p = 0; p < ls.size() && !base.first_pending; ++p)
      if (ls[p] && ls[p]->pending) base.first_pending = p;
    // Saved before build_working changes the row, so that unbuild_working can restore these
    // values.
    base.lanes = row.lanes;
    base.starts = row.starts;
    base.from_above = from_above;
    working = build_working(id, row, base);
  }

  std::vector<Chip> row_chips;
  if (auto it = chips.find(id); it != chips.end()) row_chips = it->second;
  // The current count is the index this commit gets when it is pushed below; add_point relies on
  // the same count, so both must come before that push.
  commit_index[RowId{RowId::Commit{id}}] = rows.commit_count();
  if (head) rows.add_point(base, std::move(working));
  rows.push_back({std::move(row), std::move(row_chips), {commit}});
  ++loaded;
}

// Undoes what `build_working` did to the HEAD commit's row.
void RepositoryPanel::unbuild_working(LaneRow& row, WorkingBase& base) {
  // Removing the last mark is right because build_working appends its mark at the end and sets
  // `entered` only when it did.
  if (base.entered) row.enter.pop_back();
  base.entered = false;
  row.lanes = base.lanes;
  row.starts = base.starts;
}

// The Unstaged and Staged rows of the worktrees at commit `id` with changes,
// in worktree order. The working-copy lane is never allocated: it takes the
// node's position when the commit opens its line, else the first position
// nothing on the row uses.
std::vector<HistoryRow> RepositoryPanel::build_working(const ObjectId& id, LaneRow& row, WorkingBase& base) {
  std::vector<HistoryRow> out;
  std::vector<size_t> copies;
  for (size_t i = 0; i < worktrees.size(); ++i)
    if (worktrees[i].head_id == id && is_dirty(worktrees[i].path)) copies.push_back(i);
  // Leaves before touching the commit's row, so a checked-out commit without changes keeps its
  // plain layout.
  if (copies.empty()) return out;
  const size_t n = row.lane;
  const Slot node_slot = row.slot;
  size_t wc = n;
  // A line from above already fills the node's lane, so the copies need a lane of their own. With
  // the node at 0 and a passing line at 1, they get 2.
  if (base.from_above)
    for (wc = 0;; ++wc)
      if (!has_mark(row.pass, wc) && !has_mark(row.enter, wc) && !has_mark(row.leave, wc) && wc != n &&
          wc != base.first_pending)
        break;
  row.lanes = std::max(row.lanes, wc + 1);
  // Lines that enter the commit's row must also cross the rows above it. Copied before the
  // working-copy lane's own enter mark is added, or that lane would pass through its own rows.
  std::vector<LaneMark> through = row.pass;
  through.insert(through.end(), row.enter.begin(), row.enter.end());
  bool topmost = true;
  for (size_t i : copies) {
    const core::repo::WorktreeStatus& status = statuses.at(worktrees[i].path);
    for (bool unstaged : {true, false}) {
      const bool has = unstaged ? (status.modified != 0 || status.untracked != 0 || status.conflicted != 0)
                                : status.staged != 0;
      if (!has) continue;
      LaneRow w;
      w.pass = through;
      if (!topmost) w.enter.push_back({wc, node_slot});
      w.leave.push_back({wc, node_slot});
      w.lane = wc;
      w.slot = node_slot;
      w.lanes = row.lanes;
      w.working = true;
      // When the copies share the node's lane, the line now starts at the topmost of them, so the
      // flag moves there from the commit; unbuild_working gives it back.
      if (topmost && wc == n && row.starts) {
        w.starts = true;
        row.starts = false;
      }
      topmost = false;
      out.push_back({std::move(w), {Chip{Chip::Worktree{i}}}, {RowKind::WorkingCopy{status, i, unstaged}}});
    }
  }
  // Links the commit to the last working-copy row above it, and notes the mark so that it can be
  // removed again.
  if (!has_mark(row.enter, wc)) {
    row.enter.push_back({wc, node_slot});
    base.entered = true;
  }
  return out;
}

void RepositoryPanel::apply_batch(size_t batch_generation, core::repo::WalkBatch batch) {
  // Batches of a walk begun before the last restart_walk carry an older number and are dropped.
  if (batch_generation != generation) return;
  // The trunk lane was waiting for the main line's tip, but the walk met that line at another
  // commit. The layout is redone once for each new meeting commit.
  if (batch.trunk_met && trunk_tip && batch.meet != *trunk_tip && meet != batch.meet) {
    meet = batch.meet;
    relayout = true;
  }
  for (const auto& commit : batch.commits) place(commit);
  if (batch.done) {
    walk_done = true;
    drop_trailing(lanes.lanes);
  }
  if (batch.error) walk_error = std::move(batch.error);
  // The batch's commits are already among the rows, so replace_all includes them; it also updates
  // selection and find itself.
  if (relayout) {
    replace_all();
    return;
  }
  revalidate_selection();
  find.scan(rows, walk_done, capped());
}

// Moves the commits out before the reset clears the rows, and carries the walk's end and error
// across it. The generation stays the same, so batches of the running walk are still accepted.
void RepositoryPanel::replace_all() {
  std::vector<core::repo::CommitInfo> commits;
  commits.reserve(loaded);
  for (size_t i = 0; i < rows.commit_count(); ++i)
    commits.push_back(std::move(std::get<core::repo::CommitInfo>(rows.commit(i).kind.value)));
  const bool done = walk_done;
  auto error = std::move(walk_error);
  reset_history();
  for (const auto& c : commits) place(c);
  walk_done = done;
  walk_error = std::move(error);
  revalidate_selection();
  find.scan(rows, walk_done, capped());
}

size_t RepositoryPanel::lane_width() const {
  if (rows.empty()) return 1;
  size_t width = 0;
  for (const HistoryRow& row : rows) width = std::max(width, row.lanes.lanes);
  return width;
}

// Narrowing applies only with a compiled query; otherwise display and row numbers are equal. With
// hits on rows 2 and 5, row 5 shows at 1 and row 3 has no place. visible_row is the inverse.
std::optional<size_t> RepositoryPanel::display_of(size_t row) const {
  if (find.open && find.narrow && find.compiled) return find.hit_index(rows, row);
  if (row >= rows.size()) return std::nullopt;
  return row;
}

std::optional<size_t> RepositoryPanel::visible_row(size_t display) const {
  if (find.open && find.narrow && find.compiled) {
    if (display >= find.hit_count()) return std::nullopt;
    return find.hit_row(rows, display);
  }
  if (display >= rows.size()) return std::nullopt;
  return display;
}

std::optional<size_t> RepositoryPanel::row_index(const RowId& target) const {
  if (std::holds_alternative<RowId::Commit>(target.value)) {
    auto it = commit_index.find(target);
    if (it == commit_index.end()) return std::nullopt;
    return rows.position_of(it->second);
  }
  // commit_index holds commits only, so working-copy rows are looked for point by point.
  for (const HistoryRows::Point& point : rows.points())
    for (size_t k = 0; k < point.rows.size(); ++k)
      if (row_id(point.rows[k]) == target) return rows.position_of(point) + k;
  return std::nullopt;
}

size_t RepositoryPanel::restart_walk() {
  // Cleared before the reset, which would otherwise start the trunk lane at the old walk's meeting
  // commit.
  meet.reset();
  ++generation;
  reset_history();
  return generation;
}

// Clears what placing commits builds up but leaves `meet` and the generation alone, as replace_all
// needs both to survive.
void RepositoryPanel::reset_history() {
  rows.clear();
  commit_index.clear();
  ++revision;
  find.forget_hits();
  lanes = LaneState{};
  lanes.has_trunk = tree.trunk_start.has_value();
  lanes.focus_slot = focus_slot().value_or(0);
  trunk_tip = tree.trunk_start;
  relayout = false;
  // The trunk owns position 0 before its first commit arrives; once the walk
  // met the main line, its line starts there.
  if (trunk_tip) {
    // Built in place (an Owner holds the trunk by default): moving a
    // temporary Lane in made GCC 12 warn of the name alternative's string.
    Lane& trunk = lanes.lanes.emplace_back(std::in_place).value();
    trunk.wants = meet.value_or(*trunk_tip);
    trunk.slot = 1;
    // Keeps the reserved lane from showing as a passing line until a commit reaches it.
    trunk.pending = true;
  }
  loaded = 0;
  walk_done = false;
  walk_error.reset();
  name_slots.clear();
}

}  // namespace quibra::view::repo
