// Moves by rename: the move pairings that reserve a name give way to a new
// item of that name. No move pairing is made yet, so there is nothing to
// release.
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

void Coordinator::yield_move_in(model::OverrideKind kind, SideId side, FolderId folder, std::string_view name) {
  (void)kind, (void)side, (void)folder, (void)name;
}

void Coordinator::yield_move_to_name(SideId side, FolderAlignId parent, std::string_view name) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const SideId other(static_cast<uint8_t>(1 - side.value));
  if (const auto& there = ready->session->folder_align(parent).sides[other.index()])
    yield_move_in(model::OverrideKind::Folder, other, *there, name);
}

void Coordinator::yield_moves_under(SideId side, FolderId folder, FolderId other) {
  (void)side, (void)folder, (void)other;
}

// Move pairings of followed renames are not made yet: nothing is remembered.
std::optional<MoveCounterpart> Coordinator::move_counterpart(SideId side, const Path& from) const {
  (void)side, (void)from;
  return std::nullopt;
}

bool Coordinator::watched_override(SideId side, const Path& to, const MoveCounterpart& counterpart) {
  (void)side, (void)to, (void)counterpart;
  return false;
}

// The move detection pass keeps no state yet to start over.
void Coordinator::restart_move_detection() {}

}  // namespace quibra::core::coordinator::run
