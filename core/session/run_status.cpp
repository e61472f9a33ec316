// Status changes of single pairs and the cancellations a moved revision
// calls for. Both run only while the session is ready.
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

uint32_t& count_of(align::FolderSummary& sum, model::PairStatus status) {
  switch (status) {
    case model::PairStatus::Identical: return sum.identical;
    case model::PairStatus::Different: return sum.different;
    case model::PairStatus::LeftOnly: return sum.left_only;
    case model::PairStatus::RightOnly: return sum.right_only;
    case model::PairStatus::Moved: break;
  }
  return sum.moved;
}

}  // namespace

void Coordinator::set_file_statuses(std::span<const FileAlignId> pairs, model::PairStatus status) {
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& current = *ready->session;
  const align::SessionStatuses& old = *ready->statuses;
  auto listed = [&](FileAlignId p) { return p.index() < old.files.size() && p.index() < current.file_aligns.size(); };
  bool any = false;
  for (FileAlignId p : pairs) any |= listed(p) && old.files[p.index()] != status;
  if (!any) return;

  auto statuses = std::make_shared<align::SessionStatuses>(old);
  std::vector<std::pair<uint64_t, model::PairStatus>> retint;
  for (FileAlignId p : pairs) {
    if (!listed(p)) continue;
    const model::FileAlign& fa = current.file_align(p);
    // A pairing across names or unpaired folders shows as moved whatever is asked.
    model::PairStatus wanted =
        fa.sides[0] && fa.sides[1] && align::file_pair_moved(current, *fa.sides[0], *fa.sides[1])
            ? model::PairStatus::Moved
            : status;
    const model::PairStatus was = statuses->files[p.index()];
    if (was == wanted) continue;
    statuses->files.mut(p.index()) = wanted;
    if (auto row = rows.file_row(p)) retint.emplace_back(*row, wanted);
    if (fa.ghost) continue;  // ghosts are not counted in their folders
    for (std::optional<FolderAlignId> f = fa.parent; f; f = current.folder_align(*f).parent) {
      align::FolderSummary& sum = statuses->summaries.mut(f->index());
      uint32_t& from = count_of(sum, was);
      if (from > 0) --from;
      ++count_of(sum, wanted);
      const model::PairStatus folder = align::folder_pair_status(current, *f, sum);
      if (folder == statuses->folders[f->index()]) continue;
      statuses->folders.mut(f->index()) = folder;
      if (auto row = rows.folder_row(*f)) retint.emplace_back(*row, folder);
    }
  }

  std::shared_ptr<const model::Session> session = ready->session;
  if (!retint.empty()) {
    auto next = std::make_shared<model::Session>(current);
    for (auto [at, st] : retint)
      if (auto roll = aligned::retint_row(next->roll, at, st)) next->roll = std::move(*roll);
    session = std::move(next);
  }
  load = LoadProgress{LoadProgress::Ready{std::move(session), std::move(statuses)}};
}

void Coordinator::cancel_stale_vanguard(SideId side, FileId file) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const auto& of = ready->session->file_align_of[side.index()];
  if (file.index() >= of.size() || !of[file.index()]) return;
  const FileAlignId pair = *of[file.index()];
  if (auto it = vanguards.find(pair); it != vanguards.end()) {
    it->second.cancel.cancel();
    vanguards.erase(it);
    debug_line(debug::DebugCategory::Job, [&] { return "vanguard cancelled (revision moved): " + pair_label(pair); });
  }
  phalanx.cancel_pair_jobs(pair);
  for (auto* jobs : {&inflight_highlights[side.index()], &inflight_analyses[side.index()]}) {
    auto it = jobs->find(file);
    if (it == jobs->end()) continue;
    it->second.cancel.cancel();
    jobs->erase(it);
  }
}

}  // namespace quibra::core::coordinator::run
