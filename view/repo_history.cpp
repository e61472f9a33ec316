#include "view/repo_history.h"

#include <functional>

#include <fmt/format.h>

#include "view/repo_panel.h"
#include "view/repo_texts.h"

namespace quibra::view::repo {

namespace {

size_t mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

size_t OwnerHash::operator()(const Owner& owner) const noexcept {
  const size_t kind = owner.value.index();
  if (auto* n = std::get_if<Owner::Name>(&owner.value)) return mix(kind, std::hash<std::string>{}(n->name));
  if (auto* c = std::get_if<Owner::Commit>(&owner.value)) return mix(kind, IdHash{}(c->id));
  return kind;
}

size_t RowIdHash::operator()(const RowId& id) const noexcept {
  const size_t kind = id.value.index();
  if (auto* c = std::get_if<RowId::Commit>(&id.value)) return mix(kind, IdHash{}(c->id));
  return std::visit(
      [&](const auto& t) -> size_t {
        if constexpr (requires { t.index; })
          return mix(kind, t.index);
        else
          return kind;
      },
      id.value);
}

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

// The history has no working-copy rows yet, so a status changes none.
void RepositoryPanel::update_working_copy(size_t) {}

std::optional<size_t> RepositoryPanel::row_index(const RowId& target) const {
  auto it = row_positions.find(target);
  if (it == row_positions.end()) return std::nullopt;
  return it->second;
}

size_t RepositoryPanel::restart_walk() {
  meet.reset();
  ++generation;
  reset_history();
  return generation;
}

void RepositoryPanel::reset_history() {
  rows.clear();
  row_positions.clear();
  ++revision;
  find.forget_hits();
  lanes = LaneState{};
  lanes.has_trunk = tree.trunk_start.has_value();
  lanes.focus_slot = focus_slot().value_or(0);
  trunk_tip = tree.trunk_start;
  relayout = false;
  // The trunk owns position 0 before its first commit arrives; once the walk
  // met the main line, its line starts there.
  if (trunk_tip) lanes.lanes.push_back(Lane{Owner{Owner::Trunk{}}, meet.value_or(*trunk_tip), 1, true});
  loaded = 0;
  walk_done = false;
  walk_error.reset();
  name_slots.clear();
}

}  // namespace quibra::view::repo
