/*
 * Decides which children of a folder pair collapse into a shared row. `Absorbable` works out the
 * ancestors of the kept files once, so that `matches` needs only lookups per child. `classify`
 * then finds each unbroken stretch of matching children, trims it by the context and assigns the
 * roles.
 */
#include "view/matching_items.h"

#include <algorithm>

namespace quibra::view::matching_items {

using core::model::PairStatus;

Absorbable::Absorbable(const Session& session, const SessionStatuses& st, std::unordered_set<FileAlignId> kept)
    : statuses(&st), kept_files(std::move(kept)) {
  for (FileAlignId f : kept_files) {
    auto parent = session.file_align(f).parent;
    // Stops at the first folder already known: its ancestors are in too.
    while (parent && kept_ancestors.insert(*parent).second) parent = session.folder_align(*parent).parent;
  }
}

bool Absorbable::matches(AlignId child) const {
  if (const auto* file = std::get_if<FileAlignId>(&child.value)) {
    // A file without a status entry counts as not identical and stays shown.
    if (file->index() >= statuses->files.size() || statuses->files[file->index()] != PairStatus::Identical) return false;
    return kept_files.empty() || !kept_files.contains(*file);
  }
  if (const auto* folder = std::get_if<FolderAlignId>(&child.value)) {
    const size_t i = folder->index();
    if (i >= statuses->folders.size() || statuses->folders[i] != PairStatus::Identical) return false;
    if (i < statuses->pending.size() && statuses->pending[i] != 0) return false;
    return kept_ancestors.empty() || !kept_ancestors.contains(*folder);
  }
  return false;
}

std::vector<ChildRole> MatchingPlan::classify(std::span<const AlignId> children, FolderAlignId folder,
                                              uint16_t depth) const {
  std::vector<ChildRole> roles(children.size());
  if (mode == MatchingMode::Show) return roles;
  const size_t c = mode == MatchingMode::Preview ? context : 0;
  const size_t n = children.size();
  size_t i = 0;
  while (i < n) {
    if (!absorbable.matches(children[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && absorbable.matches(children[j])) ++j;
    // Context is kept only on a side that borders a non-matching sibling. With 10 children,
    // matches at 3 to 7 and c = 1, members 4 to 6 collapse; matches at 3 and 4 alone leave s = e =
    // 4 and no run.
    const size_t s = i == 0 ? 0 : i + c;
    const size_t e = j < n ? (j > c ? j - c : 0) : n;
    // Looked up by the first member after trimming, so a different context can change the key.
    if (s < e && !revealed_runs.contains(children[s])) {
      MatchingRun run;
      run.members.assign(children.begin() + s, children.begin() + e);
      run.folder = folder;
      run.depth = depth;
      for (AlignId m : run.members) {
        if (m.tag() == 0)
          ++run.folder_count;
        else
          ++run.file_count;
      }
      roles[s] = ChildRole(std::move(run));
      for (size_t k = s + 1; k < e; ++k) roles[k] = ChildRole::absorbed();
    }
    i = j;
  }
  return roles;
}

}  // namespace quibra::view::matching_items
