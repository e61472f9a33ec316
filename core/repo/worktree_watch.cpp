/*
 * Watches a work tree folder by folder and calls back when something the repository does not
 * ignore changes. watch_worktree opens the filter, places the first watches and starts a thread.
 * The watcher's handler just queues path batches; the thread takes all that wait as one round
 * through handle_round, which judges the paths and watches relevant folders, so the set grows as
 * folders appear. The watcher sits behind a mutex and the thread holds it weakly, so dropping
 * Handle ends both.
 */
#include "core/repo/worktree_watch.h"

#include <git2.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/vfs/git_library.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;

namespace {

// The path below `root`, or none when `path` is not under it.
std::optional<fs::path> relative_under(const fs::path& path, const fs::path& root) {
  // Whole components are compared, so "/work" is not under "/w". For root "/w/" and path "/w/a/b"
  // the mismatch stops at the root's empty last component with p at "a", which leaves "a/b". A
  // path equal to the root gives an empty path, not none.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator of the root shows as one empty component.
  if (r != root.end() && !(std::next(r) == root.end() && r->empty())) return std::nullopt;
  fs::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

fs::path relative_or_full(const fs::path& path, const fs::path& root) {
  auto rel = relative_under(path, root);
  return rel ? *rel : path;
}

}  // namespace

base::IoResult<IgnoreFilter> IgnoreFilter::open(const fs::path& work_tree) {
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  // NO_SEARCH keeps the library from walking up to a repository in a parent folder, whose rules
  // would then be applied to this tree.
  if (git_repository_open_ext(&raw, work_tree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    const git_error* e = git_error_last();
    std::string text = e != nullptr && e->message != nullptr ? e->message : "cannot open the repository";
    git_error_clear();
    return base::io_error(base::IoErrorKind::NotFound,
                          fmt::format("{}: {}", base::to_valid_utf8(work_tree.native()), base::to_valid_utf8(text)));
  }
  return IgnoreFilter(raw);
}

// The source is left null, so one filter alone frees the repository. A moved-from filter can be
// destroyed or assigned to, but relevant_all needs a repository.
IgnoreFilter::IgnoreFilter(IgnoreFilter&& o) noexcept : repo_(std::exchange(o.repo_, nullptr)) {}
IgnoreFilter& IgnoreFilter::operator=(IgnoreFilter&& o) noexcept {
  if (this != &o) {
    if (repo_ != nullptr) git_repository_free(repo_);
    repo_ = std::exchange(o.repo_, nullptr);
  }
  return *this;
}
IgnoreFilter::~IgnoreFilter() {
  if (repo_ != nullptr) git_repository_free(repo_);
}

std::vector<bool> IgnoreFilter::relevant_all(std::span<const std::pair<fs::path, bool>> paths) const {
  if (paths.empty()) return {};
  // A fresh index object, so that what git wrote since the last pass counts.
  git_index* index = nullptr;
  std::string index_file = std::string(git_repository_path(repo_)) + "index";
  if (git_index_open(&index, index_file.c_str()) != 0) index = nullptr;
  git_error_clear();
  // Without a work tree or a readable index, judge gets a null rule and lets through everything
  // but ".git": trouble reading costs extra events, not missed ones.
  worktree_watch::JudgeRules rules{.repo = git_repository_workdir(repo_) != nullptr ? repo_ : nullptr,
                                   .index = index};
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const auto& [rel, is_folder] : paths) out.push_back(worktree_watch::judge(rules, rel, is_folder));
  if (index != nullptr) git_index_free(index);
  return out;
}

namespace worktree_watch {

// The order of the tests matters. An index entry beats the ignore rules, because git goes on
// tracking a file that a rule would ignore. The rules are then asked for each leading part:
// "build/x/a.o" is probed as "build/", "build/x/" and "build/x/a.o", and one ignored part rules
// out the whole path.
bool judge(const JudgeRules& rules, const fs::path& rel, bool is_folder) {
  std::vector<std::string> parts;
  for (const fs::path& c : rel) {
    const std::string& s = c.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    parts.push_back(s);
  }
  if (parts.empty()) return true;
  if (parts.front() == ".git") return false;
  if (rules.repo == nullptr || rules.index == nullptr) return true;
  std::string joined;
  for (const std::string& p : parts) {
    if (!joined.empty()) joined += '/';
    joined += base::to_valid_utf8(p);
  }
  if (git_index_get_bypath(rules.index, joined.c_str(), 0) != nullptr) return true;
  std::string lead;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) lead += '/';
    lead += base::to_valid_utf8(parts[i]);
    bool as_folder = is_folder || i + 1 < parts.size();
    // A trailing separator makes the library test the part as a folder.
    std::string probe = as_folder ? lead + "/" : lead;
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, rules.repo, probe.c_str()) != 0) {
      git_error_clear();
      continue;
    }
    if (ignored != 0) return false;
  }
  return true;
}

// The limit and the returned count cover all calls that share `placed`. With a limit of 2 and
// three relevant subfolders, `start` and the first are watched, then the second sets capped and
// ends the walk. `start` is not judged here; callers pass the root or a folder found relevant.
base::IoResult<Placement> place_folders(SharedWatcher& watcher, const fs::path& start, const fs::path& root,
                                        const IgnoreFilter& filter, PlacedFolders& placed) {
  std::deque<fs::path> queue{start};
  while (!queue.empty()) {
    fs::path folder = std::move(queue.front());
    queue.pop_front();
    // A folder already placed is still listed below, since it may have gained subfolders.
    if (!placed.folders.contains(folder)) {
      if (placed.folders.size() >= placed.limit) {
        placed.capped = true;
        break;
      }
      std::lock_guard lock(watcher.mutex);
      // Watched before it is listed, so a subfolder created meanwhile appears in the listing or
      // arrives as an event. A refused folder is not recorded, which lets a later call try again.
      if (watcher.watcher && watcher.watcher->watch(folder, false)) placed.folders.insert(folder);
    }
    std::vector<std::pair<fs::path, bool>> subfolders;
    std::vector<fs::path> absolute;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code tec;
      // A link to a folder is not followed, so links cannot lead the walk in circles or out of the
      // tree.
      if (it->symlink_status(tec).type() != fs::file_type::directory) continue;
      absolute.push_back(it->path());
      subfolders.emplace_back(relative_or_full(it->path(), root), true);
    }
    if (subfolders.empty()) continue;
    std::vector<bool> relevant = filter.relevant_all(subfolders);
    for (size_t i = 0; i < absolute.size(); ++i)
      if (relevant[i]) queue.push_back(std::move(absolute[i]));
  }
  if (placed.folders.empty())
    return base::io_error(base::IoErrorKind::Other,
                          fmt::format("cannot watch {}", base::to_valid_utf8(start.native())));
  return Placement{.capped = placed.capped, .folders = placed.folders.size()};
}

// The whole round is judged in one pass, so the index is opened once however many paths came in.
// `recorded`, `absolute` and the flags share positions.
bool handle_round(TreeState& state, std::span<const std::vector<fs::path>> batches) {
  if (batches.empty()) return false;
  bool changed = batches.front().empty();
  std::vector<std::pair<fs::path, bool>> recorded;
  std::vector<fs::path> absolute;
  for (const auto& batch : batches) {
    for (const fs::path& raw : batch) {
      fs::path p = rebase(raw, state.root, state.aliases);
      auto rel = relative_under(p, state.root);
      if (!rel) continue;
      std::error_code ec;
      // A deleted path reads as no folder but is still judged, so a deletion can count as a
      // change.
      bool folder = fs::symlink_status(p, ec).type() == fs::file_type::directory;
      recorded.emplace_back(*rel, folder);
      absolute.push_back(std::move(p));
    }
  }
  std::vector<bool> relevant = state.filter.relevant_all(recorded);
  for (size_t i = 0; i < recorded.size(); ++i) {
    if (!relevant[i]) continue;
    changed = true;
    if (!recorded[i].second) continue;
    // A new folder may already hold subfolders made before its watch, and place_folders walks down
    // to find them. Its failure does not matter here: the change is already noted.
    if (auto w = state.watcher.lock()) (void)place_folders(*w, absolute[i], state.root, state.filter, state.placed);
  }
  return changed;
}

// With root "/home/w" and alias "/mnt/w", "/mnt/w/a" becomes "/home/w/a"; the first alias that
// fits wins. The alias itself maps to the plain root, because joining an empty path would add a
// trailing separator.
fs::path rebase(const fs::path& path, const fs::path& root, std::span<const fs::path> aliases) {
  if (relative_under(path, root)) return path;
  for (const fs::path& alias : aliases)
    if (auto rest = relative_under(path, alias)) return rest->empty() ? root : root / *rest;
  return path;
}

namespace {

// Path batches from the facility's thread; an empty batch means "look again".
struct Batches {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::vector<fs::path>> queue;
  bool closed = false;

  void send(std::vector<fs::path> paths) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      queue.push_back(std::move(paths));
    }
    ready.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_all();
  }
  // Every batch waiting, after waiting for one; empty once closed.
  std::deque<std::vector<fs::path>> round() {
    std::unique_lock lock(mutex);
    // The wait ends with a batch or with closed, so an empty result means the end and stops the
    // thread. Batches still queued at closing are dropped.
    ready.wait(lock, [&] { return closed || !queue.empty(); });
    if (closed) return {};
    return std::exchange(queue, {});
  }
};

struct Handle {
  std::shared_ptr<SharedWatcher> watcher;
  std::shared_ptr<Batches> batches;
  std::thread thread;

  ~Handle() {
    // Dropping the watcher first: no handler call starts after it.
    {
      std::shared_ptr<SharedWatcher> w = std::move(watcher);
      if (w) {
        // Waits for a watch call in progress; later ones find the optional empty.
        std::lock_guard lock(w->mutex);
        w->watcher.reset();
      }
    }
    if (batches) batches->close();
    if (thread.joinable()) {
      // The last handle may be dropped inside on_change, on this very thread, and a thread cannot
      // join itself. Detaching is enough, since the thread owns its state and shares Batches.
      if (thread.get_id() == std::this_thread::get_id()) thread.detach();
      else thread.join();
    }
  }
};

}  // namespace

base::IoResult<WorktreeWatch> watch_worktree(const fs::path& work_tree, std::function<void()> on_change) {
  auto batches = std::make_shared<Batches>();
  auto shared = std::make_shared<SharedWatcher>();
  // Queueing starts here, so events during the first placement wait in Batches until the thread
  // runs.
  auto watcher = fswatch::FolderWatcher::create([batches](const fswatch::WatchResult& r) {
    if (!r) {
      batches->send({});
      return;
    }
    if (r->kind == fswatch::NotifyKind::Access) return;
    batches->send(r->paths);
  });
  if (!watcher) return std::unexpected(watcher.error());
  shared->watcher.emplace(*std::move(watcher));
  auto filter = IgnoreFilter::open(work_tree);
  if (!filter) return std::unexpected(filter.error());
  PlacedFolders placed;
  auto first = place_folders(*shared, work_tree, work_tree, *filter, placed);
  if (!first) return std::unexpected(first.error());

  auto handle = std::make_shared<Handle>();
  handle->watcher = shared;
  handle->batches = batches;
  try {
    handle->thread = std::thread([state = TreeState{.root = work_tree,
                                                    .aliases = {},
                                                    .filter = *std::move(filter),
                                                    .placed = std::move(placed),
                                                    .watcher = shared},
                                  batches, on_change = std::move(on_change)]() mutable {
      ::pthread_setname_np(::pthread_self(), "repo-tree-watch");
      state.aliases = fswatch::root_aliases(state.root);
      for (;;) {
        std::deque<std::vector<fs::path>> round = batches->round();
        if (round.empty()) return;
        std::vector<std::vector<fs::path>> taken(std::make_move_iterator(round.begin()),
                                                 std::make_move_iterator(round.end()));
        if (handle_round(state, taken)) on_change();
      }
    });
  } catch (const std::system_error& e) {
    return base::io_error(base::IoErrorKind::Other, fmt::format("cannot start repo-tree-watch: {}", e.what()));
  }
  return WorktreeWatch{.capped = first->capped, .folders = first->folders, .handle = std::move(handle)};
}

}  // namespace worktree_watch

}  // namespace quibra::core::repo
