// Folders listed before the disk watcher was live may have changed unseen:
// once it is live they are listed again on the pool, and every difference
// becomes a disk event on the coordinator's own queue, applied like the
// watcher's.
#include <fmt/format.h>

#include <map>
#include <set>

#include "base/pool.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

// Checks folders by comparing what the session recorded for them with a fresh listing from disk.
// The coordinator first copies each folder's path, known files and subfolder names into a task, so
// the pool jobs work from tasks and never read the session. Tasks are split into batches of at
// most 64, and each batch becomes one job. A job lists its folders one at a time and sends the
// differences back as removed, modified or created events; it changes no session state itself.
constexpr size_t kVerifyTasksPerJob = 64;

}  // namespace

void Coordinator::verify_prelive_folders() {
  // Both lists are emptied before the readiness check, so folders queued while no session is ready
  // are dropped, not kept for a later call.
  PerSide<std::vector<FolderId>> folders{std::exchange(prelive_folders[0], {}), std::exchange(prelive_folders[1], {})};
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& s = *ready->session;
  std::vector<VerifyTask> tasks;
  for (size_t si = 0; si < 2; ++si) {
    const model::SessionSide& sd = s.sides[si];
    for (FolderId folder : folders[si]) {
      // A folder renamed or gone meanwhile no longer has its path.
      if (folder.index() >= folder_paths[si].size() || folder.index() >= sd.folders.size()) continue;
      const Path& path = folder_paths[si][folder.index()];
      auto it = folder_ids_by_path[si].find(path);
      // The path must still map back to this same id. If another folder has since taken the path,
      // comparing its listing with this folder's recorded files would yield false events.
      if (it == folder_ids_by_path[si].end() || it->second != folder) continue;
      VerifyTask task;
      const Path rel = path.lexically_relative(roots[si]);
      const bool under = !rel.empty() && *rel.begin() != "..";
      // With root /a, the path /a/b/c gives "b/c", while the root itself (".") and a path outside
      // it ("..") both give an empty string.
      task.target = scan::ListingTarget{path, under && rel != "." ? rel.generic_string() : ""};
      const model::FolderStat& stat = sd.folder(folder);
      for (FileId f : stat.files) {
        const model::FileStat& file = sd.file(f);
        task.files.push_back(VerifyTask::Known{file.name_bytes(), file.size, file.modified});
      }
      for (FolderId c : stat.folders) task.folders.push_back(sd.folder(c).name_bytes());
      task.provider = providers[si];
      task.root = roots[si];
      task.disk_side = disk_side_of(SideId(static_cast<uint8_t>(si)));
      tasks.push_back(std::move(task));
    }
  }
  if (tasks.empty()) return;
  stats::CoordinatorStats::add(stats->folders_reverified, tasks.size());
  debug_line(debug::DebugCategory::FsEvent, [&] {
    return fmt::format("watcher live: re-verifying {} folder(s) listed before it", tasks.size());
  });
  // 150 tasks become jobs of 64, 64 and 22. Moving the elements out leaves tasks.size() unchanged,
  // so the loop bound holds.
  for (size_t at = 0; at < tasks.size(); at += kVerifyTasksPerJob) {
    const size_t end = std::min(tasks.size(), at + kVerifyTasksPerJob);
    std::vector<VerifyTask> run(std::make_move_iterator(tasks.begin() + static_cast<ptrdiff_t>(at)),
                                std::make_move_iterator(tasks.begin() + static_cast<ptrdiff_t>(end)));
    debug_line(debug::DebugCategory::Job, [&] { return fmt::format("verify job spawned: {} folder(s)", run.size()); });
    spawn_verify_job(std::move(run), filter, cancel, fs_tx);
  }
}

void spawn_verify_job(std::vector<VerifyTask> tasks, std::shared_ptr<const filter::FileFilter> filter,
                      CancellationToken cancel, FsEventSender events) {
  // The job owns its tasks, filter, token and sender, since it may run after the caller has
  // returned.
  base::Pool::shared().spawn([tasks = std::move(tasks), filter = std::move(filter), cancel = std::move(cancel),
                              events = std::move(events)]() mutable {
    run_verify_tasks(tasks, filter, cancel, events);
  });
}

void run_verify_tasks(const std::vector<VerifyTask>& tasks, const std::shared_ptr<const filter::FileFilter>& filter,
                      const CancellationToken& cancel, const FsEventSender& events) {
  for (const VerifyTask& task : tasks) {
    // Cancellation is checked between folders and also passed into the listing, so a long listing
    // can stop midway.
    if (cancel.is_cancelled()) return;
    // The folder alone, on its side alone.
    auto listed = scan::list_folder_pair({task.provider, task.provider}, filter, {task.root, task.root},
                                         {task.target, std::nullopt}, 1, [&] { return cancel.is_cancelled(); });
    std::vector<FsEvent> out;
    auto event = [&](FsEventKind kind, Path path) {
      out.push_back(FsEvent{.kind = kind, .path = std::move(path), .side = task.disk_side});
    };
    if (!listed) {
      // Only NotFound proves the folder is gone; any other error yields no event for it.
      if (listed.error().kind == base::IoErrorKind::NotFound) event(FsEventKind::Removed, task.target.path);
    } else if (listed->sides[0] && !listed->sides[0]->folders.empty()) {
      const scan::ListedSide& side = *listed->sides[0];
      const scan::ListedFolder& here = side.folders[0];
      // These sets hold views into the task and the listing, so both must outlive them.
      std::set<std::string_view> known_files, known_folders, listed_folders;
      for (const auto& k : task.files) known_files.insert(k.name);
      for (const auto& k : task.folders) known_folders.insert(k);
      std::map<std::string, const vfs::VfsEntry*> listed_files;
      for (const vfs::VfsEntry& e : here.files) listed_files.emplace(e.path.filename().native(), &e);
      for (size_t c : here.children) listed_folders.insert(side.folders[c].name);
      for (const auto& k : task.files) {
        auto it = listed_files.find(k.name);
        if (it == listed_files.end()) {
          event(FsEventKind::Removed, task.target.path / k.name);
          continue;
        }
        const vfs::VfsMetadata& m = it->second->metadata;
        const bool time_moved = m.modified && model::Timestamp::from(*m.modified) != k.modified;
        // A file with no recorded size always counts as modified. A listing without a modification
        // time is judged on size alone.
        if (!k.size || *k.size != m.size || time_moved) event(FsEventKind::Modified, it->second->path);
      }
      for (const vfs::VfsEntry& e : here.files)
        if (const std::string name = e.path.filename().native(); !known_files.contains(name))
          event(FsEventKind::Created, e.path);
      for (const auto& k : task.folders)
        if (!listed_folders.contains(k)) event(FsEventKind::Removed, task.target.path / k);
      for (size_t c : here.children)
        if (!known_folders.contains(side.folders[c].name)) event(FsEventKind::Created, side.folders[c].path);
    }
    // Events go out only after the whole folder is compared, and a failed send ends the job,
    // skipping its remaining folders.
    for (FsEvent& e : out)
      if (!FsEventSender(events).send(std::move(e))) return;  // the session is gone
  }
}

}  // namespace quibra::core::coordinator::run
