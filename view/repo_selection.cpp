/*
 * Keeps the history's selection of one or two targets and works out from it which rows to paint
 * and which two sides to compare. select() records clicks in `selection` and `second`; paint_id()
 * and comparison() only read them. With one target, the older side comes from implicit_older();
 * with two, ordered() decides which is older. Rows can vanish underneath a selection, so
 * revalidate_selection() has to run after such a change to move or drop stale targets.
 */
#include "view/repo_selection.h"

#include <fmt/format.h>

#include "view/repo_panel.h"

namespace quibra::view::repo {

namespace cr = core::repo;

namespace {

// The worktree a target belongs to, for the three worktree faces.
std::optional<size_t> face_of(const RowId& id) {
  // A commit belongs to no worktree and ends in nullopt, so a caller that dereferences the result
  // must rule out commits first.
  if (auto* t = std::get_if<RowId::Worktree>(&id.value)) return t->index;
  if (auto* t = std::get_if<RowId::Staged>(&id.value)) return t->index;
  if (auto* t = std::get_if<RowId::Unstaged>(&id.value)) return t->index;
  return std::nullopt;
}

// Whether painting side `side` covers `target`: a whole worktree covers its
// working-copy rows.
bool covers(const RowId& side, const RowId& target) {
  if (side == target) return true;
  auto* w = std::get_if<RowId::Worktree>(&side.value);
  // For a commit, face_of() gives nullopt, which never equals an index, so a worktree side does
  // not cover its HEAD commit.
  return w != nullptr && !std::holds_alternative<RowId::Worktree>(target.value) && face_of(target) == w->index;
}

}  // namespace

// The first click is the anchor and later extending clicks replace only `second`: 3, then extend
// to 1, then to 2 leaves the pair 3 and 2. Extending with nothing selected selects the target.
void RepositoryPanel::select(const RowId& target, bool extend) {
  if (!extend) {
    selection = target;
    second.reset();
    return;
  }
  if (selection && *selection != target)
    second = target;
  else
    selection = target;
}

void RepositoryPanel::revalidate_selection() {
  // A working-copy row that went away hands over to its sibling, else to
  // the whole worktree.
  auto settle = [&](std::optional<RowId>& target) {
    if (!target || known(*target)) return;
    if (auto* s = std::get_if<RowId::Staged>(&target->value)) {
      const size_t i = s->index;
      // The whole worktree is not checked with known() here; if it is gone too, the check after
      // the walk drops it.
      target = known(RowId{RowId::Unstaged{i}}) ? RowId{RowId::Unstaged{i}} : RowId{RowId::Worktree{i}};
    } else if (auto* u = std::get_if<RowId::Unstaged>(&target->value)) {
      const size_t i = u->index;
      target = known(RowId{RowId::Staged{i}}) ? RowId{RowId::Staged{i}} : RowId{RowId::Worktree{i}};
    }
  };
  settle(selection);
  settle(second);
  // A pair needs two different targets, as both paint_id() and comparison() take a set `second` to
  // mean two sides.
  if (second == selection) second.reset();
  // While the walk runs, a selected commit's row may still arrive.
  if (!walk_done) return;
  // Losing the anchor drops the pair as a whole; losing only `second` falls back to a single
  // selection.
  if (selection && !known(*selection)) {
    selection.reset();
    second.reset();
  } else if (second && !known(*second)) {
    second.reset();
  }
}

std::optional<size_t> RepositoryPanel::reveal_row(const RowId& target) const {
  if (auto own = row_index(target)) return own;
  if (std::holds_alternative<RowId::Commit>(target.value)) return std::nullopt;
  // Commits returned above, so face_of() has a value here.
  const size_t i = *face_of(target);
  if (i >= worktrees.size()) return std::nullopt;
  if (std::holds_alternative<RowId::Worktree>(target.value)) {
    if (auto r = row_index(RowId{RowId::Unstaged{i}})) return r;
    if (auto r = row_index(RowId{RowId::Staged{i}})) return r;
  }
  // Without a HEAD commit there is no row left to stand in for the worktree.
  if (!worktrees[i].head_id) return std::nullopt;
  return row_index(RowId{RowId::Commit{*worktrees[i].head_id}});
}

// A commit's older side is its first parent, read from the commit's own row; the parent itself
// needs no row.
std::optional<RowId> RepositoryPanel::implicit_older(const RowId& target) const {
  if (std::holds_alternative<RowId::Commit>(target.value)) {
    auto at = row_index(target);
    if (!at || *at >= rows.size()) return std::nullopt;
    auto* info = std::get_if<cr::CommitInfo>(&rows[*at].kind.value);
    if (info == nullptr || info->parents.empty()) return std::nullopt;
    return RowId{RowId::Commit{info->parents.front()}};
  }
  const size_t i = *face_of(target);
  // Unstaged changes sit on top of the staged ones when there are any, otherwise directly on HEAD.
  if (std::holds_alternative<RowId::Unstaged>(target.value) && known(RowId{RowId::Staged{i}}))
    return RowId{RowId::Staged{i}};
  if (i >= worktrees.size() || !worktrees[i].head_id) return std::nullopt;
  return RowId{RowId::Commit{*worktrees[i].head_id}};
}

// Returns 0 for unpainted, 1 for the selected or newer side and 2 for the older side.
uint8_t RepositoryPanel::paint_id(const RowId& target) const {
  if (!selection) return 0;
  if (!second) {
    if (covers(*selection, target)) return 1;
    return implicit_older(*selection) == target ? 2 : 0;
  }
  const auto a = face_of(*selection), b = face_of(*second);
  // Two commits both give nullopt and would compare equal, hence the test of `a`. Two targets in
  // one worktree count as the whole worktree against its HEAD.
  if (a && a == b) {
    if (face_of(target) == a) return 1;
    const std::optional<ObjectId> head = *a < worktrees.size() ? worktrees[*a].head_id : std::nullopt;
    return head && target == RowId{RowId::Commit{*head}} ? 2 : 0;
  }
  const auto [older, newer] = ordered(*selection, *second);
  if (covers(newer, target)) return 1;
  return covers(older, target) ? 2 : 0;
}

uint8_t RepositoryPanel::paint(const HistoryRow& row) const { return paint_id(row_id(row)); }

uint8_t RepositoryPanel::paint_ref(const RefRow& row) const {
  auto target = ref_target(row);
  return target ? paint_id(*target) : 0;
}

std::optional<Comparison> RepositoryPanel::comparison() const {
  if (!selection) return std::nullopt;
  auto side_of = [&](const RowId& id) -> std::optional<CompareSide> {
    if (auto* c = std::get_if<RowId::Commit>(&id.value)) return CompareSide{CompareSide::Commit{c->id}};
    const size_t i = *face_of(id);
    if (i >= worktrees.size()) return std::nullopt;
    if (std::holds_alternative<RowId::Staged>(id.value)) return CompareSide{CompareSide::Index{worktrees[i].path}};
    return CompareSide{CompareSide::WorkingCopy{worktrees[i].path}};
  };

  if (!second) {
    const RowId& s = *selection;
    if (auto* c = std::get_if<RowId::Commit>(&s.value)) {
      // Without this check a commit that has no row would pass for a root commit, because
      // implicit_older() gives nullopt for both.
      if (!row_index(s)) return std::nullopt;
      const std::string hash = cr::short_hash(c->id);
      auto older = implicit_older(s);
      // A root commit is compared against nothing.
      CompareSide before = older ? *side_of(*older) : CompareSide{CompareSide::Empty{}};
      return Comparison{fmt::format("{}^", hash), hash, before, CompareSide{CompareSide::Commit{c->id}}};
    }
    const size_t i = *face_of(s);
    if (std::holds_alternative<RowId::Worktree>(s.value)) return working_copy(worktrees, i);
    if (i >= worktrees.size()) return std::nullopt;
    const cr::Worktree& w = worktrees[i];
    if (std::holds_alternative<RowId::Staged>(s.value)) {
      // On an unborn branch the index is compared against nothing, though the label still reads
      // HEAD.
      CompareSide head = w.head_id ? CompareSide{CompareSide::Commit{*w.head_id}} : CompareSide{CompareSide::Empty{}};
      return Comparison{"HEAD", "index", head, CompareSide{CompareSide::Index{w.path}}};
    }
    return Comparison{"index", "working copy", CompareSide{CompareSide::Index{w.path}},
                      CompareSide{CompareSide::WorkingCopy{w.path}}};
  }

  const auto a = face_of(*selection), b = face_of(*second);
  if (a && a == b) return working_copy(worktrees, *a);
  const auto [older, newer] = ordered(*selection, *second);
  auto older_side = side_of(older), newer_side = side_of(newer);
  // One side in a worktree that is gone voids the whole comparison.
  if (!older_side || !newer_side) return std::nullopt;
  return Comparison{label_of(older), label_of(newer), *older_side, *newer_side};
}

}  // namespace quibra::view::repo
