/*
 * Answers readers' questions about one published snapshot from its own fields, without going back
 * to the coordinator; only the search for dirty pairings needs a session passed in.
 */
#include "core/session/snapshot.h"

#include "core/vfs/local_fs.h"

namespace quibra::core::coordinator::snapshot {

SessionSnapshot SessionSnapshot::initial() {
  SessionSnapshot s;
  for (auto& place : s.places) place.vfs = vfs::LocalFs::arc();
  return s;
}

bool SessionSnapshot::statuses_final() const {
  return load.ready() && scan_done && work.rearguard_queued == 0 && work.rearguard_running == 0 &&
         work.outrider_pending == 0;
}

std::optional<content::ContentSnapshot> SessionSnapshot::content(SideId side, FileId file) const {
  auto it = contents.find({side, file});
  if (it == contents.end()) return std::nullopt;
  return it->second;
}

std::set<FileAlignId> SessionSnapshot::dirty_pairs(const model::Session& session) const {
  std::set<FileAlignId> out;
  for (const auto& [key, content] : contents) {
    const auto& [side, file] = key;
    // Both ids are checked before they index a table: contents may hold a side or file this
    // session does not know.
    if (!content.dirty || side.value > 1) continue;
    const auto& aligns = session.file_align_of[side.index()];
    if (file.index() >= aligns.size()) continue;
    // With both files of a pair dirty, the set still holds it once.
    if (auto pair = aligns[file.index()]) out.insert(*pair);
  }
  return out;
}

}  // namespace quibra::core::coordinator::snapshot
