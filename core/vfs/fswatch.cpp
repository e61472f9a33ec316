/*
 * Turns inotify events into per-watcher notifications, and those into FsEvents. One inotify
 * descriptor, read by one detached thread, serves every FolderWatcher in the process. Watched
 * folders form a tree of nodes keyed by watch descriptor, each listing its subscribers. The thread
 * reads a batch, updates the tree and fills the watchers' queues under the mutex, then calls the
 * handlers without it. A rename's old end is held in its queue until the new end comes or a
 * further read or timeout passes. translate() then spells the paths under the caller's root.
 */
#include "core/vfs/fswatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/thread_name.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::fswatch {

namespace {

using base::IoError;
using base::IoResult;

// Adding a watch on an inode that already has one replaces its mask, so roots and inner folders
// must ask for the same events. IN_ONLYDIR makes a file fail with ENOTDIR, which watch() uses to
// notice a root that is a file.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A root named through a link is watched as the folder it names; below the
// root links are never followed, so a tree cannot loop.
constexpr uint32_t kRootMask = kMask;
constexpr uint32_t kInnerMask = kMask | IN_DONT_FOLLOW;
// How long a rename's old end waits for its new end when no further read comes.
constexpr int kPairWaitMs = 10;

// What the watcher's owner captured; shared so a drop never waits for a call.
struct Core {
  FolderWatcher::Handler handler;
  std::atomic<bool> alive{true};
};

// One watcher's interest in a node. The kernel gives one descriptor per inode, so several watchers
// of a folder share its node, and the kernel's watch is removed when the last Sub goes.
struct Sub {
  uint64_t watcher;
  bool recursive;
};

// A watched folder, or a file watched as a root. `name` and `parent` let path_of build a path by
// walking up, and `children` leads down to the watched subfolders by name.
struct Node {
  int parent = -1;  // the watched folder holding this one; -1 when none is known
  std::string name;
  std::vector<Sub> subs;
  std::unordered_map<std::string, int> children;

  Sub* sub_of(uint64_t watcher) {
    for (auto& s : subs)
      if (s.watcher == watcher) return &s;
    return nullptr;
  }
};

// `path` is kept as the caller spelled it, since the paths reported below this root start with it.
struct Root {
  Path path;
  bool recursive;
};

// While the front slot of a queue is held, nothing behind it is delivered either, so the order of
// events survives the wait.
struct Slot {
  WatchResult result;
  bool held = false;  // a rename's old end waiting for its new end
};

struct WatcherRec {
  std::shared_ptr<Core> core;
  std::unordered_map<int, Root> roots;
  std::unordered_set<int> wds;
  std::deque<Slot> out;  // references stay valid while pushing at the back
};

// The old end of a rename, kept under its cookie. The slot pointers lead into the watchers' `out`
// queues: collect() does not pop a held slot, and drop_watcher() takes its pointers out before the
// queue is destroyed.
struct PendingFrom {
  int wd;
  std::string name;
  bool dir;
  // The value of read_no_ when the event was processed; expire_pending() measures age by it.
  uint64_t read_no;
  std::vector<std::pair<uint64_t, Slot*>> slots;
};

// One entry of a breadth-first add: a folder to watch below `parent`.
struct AddItem {
  int parent;
  std::string name;
  Path path;  // as the system is asked for it
  Path rel;   // below the top of this add, for the reports
};

Notification change(NotifyKind kind, Path path, ModifyKind modify = ModifyKind::Any) {
  Notification n{.kind = kind, .modify = modify};
  n.paths.push_back(std::move(path));
  return n;
}

Notification renamed(RenameMode mode, std::vector<Path> paths, uint32_t cookie) {
  return Notification{.kind = NotifyKind::Modify,
                      .modify = ModifyKind::Name,
                      .rename = mode,
                      .paths = std::move(paths),
                      .cookie = cookie};
}

// From inotify, ENOSPC means that the user's watch limit is reached, not that a disk is full.
std::string error_text(int err) { return err == ENOSPC ? kWatchLimitText : base::errno_text(err); }

// The folder went away, or something else took its name, between the listing and the watch. That
// is an ordinary race and not worth a report.
bool vanished(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

class Facility {
 public:
  // `instance` is set only once the thread runs, so after a failure the next call tries again.
  static IoResult<Facility*> get() {
    static std::mutex init_mu;
    static Facility* instance = nullptr;  // lives as long as the process
    std::lock_guard lock(init_mu);
    if (instance) return instance;
    int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ifd < 0) return std::unexpected(base::error_from_errno(errno, "inotify"));
    int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd < 0) {
      // close() may change errno, so the cause is saved first.
      int err = errno;
      ::close(ifd);
      return std::unexpected(base::error_from_errno(err, "eventfd"));
    }
    auto* f = new Facility(ifd, efd);
    auto thread = base::start_thread("quibra-fswatch", [f] { f->run(); });
    if (!thread) {
      delete f;
      return std::unexpected(thread.error());
    }
    thread->detach();
    instance = f;
    return instance;
  }

  uint64_t add_watcher(FolderWatcher::Handler handler) {
    std::lock_guard lock(mu_);
    // Ids start at 1, which leaves 0 to mark a FolderWatcher that was moved from.
    uint64_t id = ++next_watcher_;
    auto core = std::make_shared<Core>();
    core->handler = std::move(handler);
    watchers_[id].core = std::move(core);
    return id;
  }

  void drop_watcher(uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    // The reader may already hold a batch for this watcher outside the lock. It checks this flag
    // before each call, so at most a call already begun still completes.
    it->second.core->alive.store(false, std::memory_order_release);
    // A copy, because unsubscribe() erases from the set being walked.
    std::vector<int> wds(it->second.wds.begin(), it->second.wds.end());
    for (int wd : wds) unsubscribe(id, wd);
    // These pointers lead into the `out` queue that the erase below destroys.
    for (auto& [cookie, p] : pending_) std::erase_if(p.slots, [&](auto& s) { return s.first == id; });
    watchers_.erase(it);
  }

  // Subscribes the watcher to `path` and, when recursive, to the folders below it, breadth first.
  // The lock is held for the whole walk, so events that arrive meanwhile wait in the kernel's
  // queue and find the finished tree.
  IoResult<void> watch(uint64_t id, const Path& path, bool recursive) {
    std::unique_lock lock(mu_);
    auto& w = watchers_.at(id);
    // Holds only new subscriptions, so undoing this call leaves those of an earlier overlapping
    // watch alone.
    std::vector<int> added;  // wds this call subscribed the watcher to
    auto fail = [&](int err) -> IoResult<void> {
      for (int wd : added) unsubscribe(id, wd);
      return base::io_error(base::kind_of_errno(err), error_text(err));
    };
    auto root = add_watch(path, kRootMask);
    if (!root && root.error() == ENOTDIR) {
      // A file compared with a file: its own inode is watched.
      root = add_watch(path, kRootMask & ~IN_ONLYDIR);
      // A file has no entries to list, so the walk below must not run.
      recursive = false;
    }
    if (!root) return fail(root.error());
    int wd = *root;
    nodes_.try_emplace(wd);
    if (subscribe(id, wd, recursive)) added.push_back(wd);
    w.roots[wd] = Root{path, recursive};
    if (recursive) {
      std::deque<AddItem> queue;
      // The folder is watched before it is listed. An entry made in between shows up in the
      // listing, as an event, or as both; the other order could miss it.
      queue_children(wd, path, Path(), queue, nullptr);
      while (!queue.empty()) {
        AddItem item = std::move(queue.front());
        queue.pop_front();
        auto child = add_watch(item.path, kInnerMask);
        if (!child) {
          if (vanished(child.error())) continue;
          // At the watch limit every further folder would fail too, so the call fails as a whole
          // instead of leaving a tree with gaps.
          if (child.error() == ENOSPC) {
            w.roots.erase(wd);
            return fail(ENOSPC);
          }
          // A folder the user may not read is left out; the watch goes on.
          w.out.push_back(Slot{std::unexpected(WatchError{error_text(child.error()), {item.path}})});
          // The failure was queued by the caller's thread, while the reader may be in a poll
          // without a timeout; the wake makes it deliver the report.
          wake();
          continue;
        }
        link(*child, item.parent, item.name);
        if (subscribe(id, *child, true)) added.push_back(*child);
        queue_children(*child, item.path, item.rel, queue, nullptr);
      }
    }
    return {};
  }

  // The reader's loop: wait, read one batch, update the tree under the lock, then call the
  // handlers without it. All handlers run on this one thread, so a slow one delays every watcher.
  void run() {
    alignas(inotify_event) static char buf[64 * 1024];
    for (;;) {
      bool paused;
      bool waiting;
      {
        std::lock_guard lock(mu_);
        paused = pause_;
        if (paused && !paused_ack_) {
          paused_ack_ = true;
          pause_cv_.notify_all();
        }
        waiting = !pending_.empty();
      }
      // While paused, only the eventfd is polled, so file events stay unread in the kernel.
      // revents starts at zero, so a poll cut short by a signal reads nothing.
      pollfd fds[2] = {{efd_, POLLIN, 0}, {ifd_, static_cast<short>(paused ? 0 : POLLIN), 0}};
      // The short timeout applies only while an old end is waiting, so an idle reader sleeps until
      // something happens.
      int rc = ::poll(fds, 2, waiting && !paused ? kPairWaitMs : -1);
      if (rc < 0 && errno != EINTR) QUIBRA_INVARIANT(false, "fswatch: poll failed");
      if (fds[0].revents & POLLIN) {
        uint64_t count;
        (void)!::read(efd_, &count, sizeof count);
      }
      if (paused) continue;
      ssize_t n = 0;
      if (fds[1].revents & POLLIN) n = ::read(ifd_, buf, sizeof buf);
      bool timed_out = rc == 0;
      std::vector<std::pair<std::shared_ptr<Core>, std::vector<WatchResult>>> calls;
      {
        std::lock_guard lock(mu_);
        if (n > 0) {
          for (ssize_t at = 0; at < n;) {
            auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            process(*e);
            // Events vary in length: `len` counts the name with its padding, and the next event
            // starts right after it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
        // A wake through the eventfd alone does not count as a read, so calls to watch() cannot
        // make a waiting rename expire early.
        if (n > 0 || timed_out) {
          ++read_no_;
          expire_pending();
        }
        collect(calls);
#ifndef NDEBUG
        // The kernel's queue must be empty after this batch was processed. The notice goes out
        // before the handlers below are called, so drain() can return while they are still
        // running.
        if (drain_asked_) {
          int queued = 0;
          if (::ioctl(ifd_, FIONREAD, &queued) == 0 && queued == 0) {
            drain_asked_ = false;
            pause_cv_.notify_all();
          }
        }
#endif
      }
      for (auto& [core, results] : calls) {
        for (auto& r : results) {
          // Checked before each result, because a handler may drop this watcher or another one in
          // the middle of a batch.
          if (!core->alive.load(std::memory_order_acquire)) break;
          core->handler(r);
        }
      }
    }
  }

#ifndef NDEBUG
  void pause(bool paused) {
    std::unique_lock lock(mu_);
    pause_ = paused;
    paused_ack_ = false;
    wake();
    // Returns only after the reader has seen the flag, so events made after this call stay in the
    // kernel until the pause ends.
    if (paused) pause_cv_.wait(lock, [&] { return paused_ack_; });
  }
  void drain() {
    std::unique_lock lock(mu_);
    // A paused reader never gets to the check that clears this, so draining while paused waits
    // until the pause ends.
    drain_asked_ = true;
    wake();
    pause_cv_.wait(lock, [&] { return !drain_asked_; });
  }
  void fail_add_at(int nth, int err) {
    std::lock_guard lock(mu_);
    // Counts down over the coming add_watch calls: with 3, two go through, the third fails with
    // `err`, and later ones work again.
    fail_in_ = nth;
    fail_err_ = err;
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return nodes_.size();
  }
#endif

 private:
  Facility(int ifd, int efd) : ifd_(ifd), efd_(efd) {}

  void wake() {
    uint64_t one = 1;
    (void)!::write(efd_, &one, sizeof one);
  }

  std::expected<int, int> add_watch(const Path& path, uint32_t mask) {
#ifndef NDEBUG
    if (fail_in_ > 0 && --fail_in_ == 0) return std::unexpected(fail_err_);
#endif
    // An inode already watched gives back its existing descriptor, which is how overlapping
    // watches and repeated walks end up on the same node.
    int wd = ::inotify_add_watch(ifd_, path.c_str(), mask);
    if (wd < 0) return std::unexpected(errno);
    return wd;
  }

  // Records that `wd` is the folder `name` in `parent`.
  void link(int wd, int parent, const std::string& name) {
    auto& node = nodes_[wd];
    if (node.parent == parent && node.name == name) return;
    // The old parent's entry must go first; otherwise the node could be reached under two names
    // after a move.
    detach(wd);
    node.parent = parent;
    node.name = name;
    if (auto p = nodes_.find(parent); p != nodes_.end()) p->second.children[name] = wd;
  }

  // Unlinks `wd` from its parent.
  void detach(int wd) {
    auto& node = nodes_[wd];
    if (node.parent < 0) return;
    if (auto p = nodes_.find(node.parent); p != nodes_.end()) {
      auto c = p->second.children.find(node.name);
      // The name may belong to another node by now, for instance after a rename onto it, so the
      // entry goes only if it still leads to `wd`.
      if (c != p->second.children.end() && c->second == wd) p->second.children.erase(c);
    }
    node.parent = -1;
  }

  // True when the watcher was not subscribed to `wd` before.
  bool subscribe(uint64_t id, int wd, bool recursive) {
    auto& node = nodes_[wd];
    if (Sub* s = node.sub_of(id)) {
      // Interest only widens: a folder watched recursively stays so when it is added again without
      // recursion.
      s->recursive = s->recursive || recursive;
      return false;
    }
    node.subs.push_back(Sub{id, recursive});
    watchers_.at(id).wds.insert(wd);
    return true;
  }

  void unsubscribe(uint64_t id, int wd) {
    auto& w = watchers_.at(id);
    w.wds.erase(wd);
    w.roots.erase(wd);
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) return;
    std::erase_if(it->second.subs, [&](const Sub& s) { return s.watcher == id; });
    // The last subscriber is gone, so the node and the kernel's watch go with it.
    if (it->second.subs.empty()) erase_node(wd, true);
  }

  void erase_node(int wd, bool remove_watch) {
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) return;
    detach(wd);
    // The children stay watched but lose their way up; path_of then finds a path for them only
    // through a root at or below them.
    for (auto& [name, child] : it->second.children)
      if (auto c = nodes_.find(child); c != nodes_.end()) c->second.parent = -1;
    // When the kernel dropped the watch there can still be subscribers, whose own sets must forget
    // `wd` too.
    for (const Sub& s : it->second.subs) {
      if (auto w = watchers_.find(s.watcher); w != watchers_.end()) {
        w->second.wds.erase(wd);
        w->second.roots.erase(wd);
      }
    }
    nodes_.erase(it);
    // The kernel answers with IN_IGNORED for this descriptor; its node is gone by then and
    // process() skips it.
    if (remove_watch) ::inotify_rm_watch(ifd_, wd);
  }

  // The watcher's spelling of the folder `wd`; none when it lies under none
  // of the watcher's roots.
  std::optional<Path> path_of(const WatcherRec& w, int wd) const {
    std::vector<const std::string*> names;
    // Walks up to the nearest root of this watcher, collecting names. With root "/p" and folders
    // a/b below it, the names come as b, a and are joined in reverse to "/p/a/b". A folder that is
    // a root of its own therefore uses its own spelling.
    for (int n = wd;;) {
      if (auto r = w.roots.find(n); r != w.roots.end()) {
        Path p = r->second.path;
        for (auto it = names.rbegin(); it != names.rend(); ++it) p /= **it;
        return p;
      }
      auto it = nodes_.find(n);
      if (it == nodes_.end() || it->second.parent < 0) return std::nullopt;
      names.push_back(&it->second.name);
      n = it->second.parent;
    }
  }

  // Lists the folder at `path` (watched as `wd`): queues its subfolders and,
  // when `report` is given, records every entry below `rel`.
  void queue_children(int wd, const Path& path, const Path& rel, std::deque<AddItem>& queue,
                      std::vector<Path>* report) {
    DIR* dir = ::opendir(path.c_str());
    // A folder that cannot be listed adds nothing to the queue; its own watch stays.
    if (!dir) return;
    while (dirent* d = ::readdir(dir)) {
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      // Files are recorded as well as folders, though only folders are queued to be watched.
      if (report) report->push_back(rel / name);
      bool is_dir = d->d_type == DT_DIR;
      // Some file systems do not give the type in the listing. The stat does not follow links, so
      // a link to a folder is not entered.
      if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        is_dir = ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) queue.push_back(AddItem{wd, std::string(name), path / name, rel / name});
    }
    ::closedir(dir);
  }

  // Watches a folder that appeared as `name` in `parent` for the recursive
  // subscribers `ids`, with everything below it; the entries found are
  // reported as created so that nothing made before the watch is lost.
  void add_later(int parent, const std::string& name, const std::vector<uint64_t>& ids, bool report) {
    if (ids.empty()) return;
    std::vector<std::pair<uint64_t, Path>> bases;  // each watcher's spelling of the folder
    for (uint64_t id : ids) {
      auto& w = watchers_.at(id);
      // A watcher for which `parent` lies below none of its roots has no spelling for the folder
      // and is left out.
      if (auto p = path_of(w, parent)) bases.emplace_back(id, *p / name);
    }
    if (bases.empty()) return;
    std::deque<AddItem> queue;
    // One walk serves all the watchers. It asks the system through the first one's spelling, which
    // names the same folder as the others do.
    queue.push_back(AddItem{parent, name, bases.front().second, Path()});
    std::vector<Path> found;
    while (!queue.empty()) {
      AddItem item = std::move(queue.front());
      queue.pop_front();
      auto wd = add_watch(item.path, kInnerMask);
      if (!wd) {
        if (vanished(wd.error())) continue;
        // Unlike watch(), a failure here cannot be returned to a caller, so every watcher
        // concerned gets it in its queue and the walk goes on.
        for (auto& [id, base] : bases) {
          Path where = item.rel.empty() ? base : base / item.rel;
          watchers_.at(id).out.push_back(Slot{std::unexpected(WatchError{error_text(wd.error()), {where}})});
        }
        continue;
      }
      link(*wd, item.parent, item.name);
      for (auto& [id, base] : bases) subscribe(id, *wd, true);
      queue_children(*wd, item.path, item.rel, queue, report ? &found : nullptr);
    }
    for (auto& [id, base] : bases) {
      auto& w = watchers_.at(id);
      // Each watcher gets its own spelling: with `rel` "x/y", bases "/p/new" and "via/new" give
      // "/p/new/x/y" and "via/new/x/y".
      for (const Path& rel : found) w.out.push_back(Slot{change(NotifyKind::Create, base / rel)});
    }
  }

  // The watcher no longer sees the folder `top` and what is below it.
  void drop_subtree(int top, uint64_t id) {
    std::vector<int> stack{top};
    std::vector<int> visited;
    while (!stack.empty()) {
      int wd = stack.back();
      stack.pop_back();
      auto it = nodes_.find(wd);
      if (it == nodes_.end()) continue;
      // The watcher asked for this folder separately, so it and what lies below it stay
      // subscribed.
      if (wd != top && watchers_.at(id).roots.contains(wd)) continue;  // a root of its own
      visited.push_back(wd);
      for (auto& [name, child] : it->second.children) stack.push_back(child);
    }
    // Unsubscribing can erase nodes and with them their child lists, so it starts only after the
    // walk is complete.
    for (int wd : visited) unsubscribe(id, wd);
  }

  void push(uint64_t id, WatchResult r) { watchers_.at(id).out.push_back(Slot{std::move(r)}); }

  // Applies one event to the tree and queues what each subscriber should hear. Events on a watched
  // item itself come without a name; events on an entry of a watched folder carry that entry's
  // name.
  void process(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      // The tree is mended before the notice is queued, so folders that appeared during the loss
      // are already watched when a handler starts to read again.
      rescan();
      for (auto& [id, w] : watchers_) w.out.push_back(Slot{Notification{.need_rescan = true}});
      return;
    }
    auto nit = nodes_.find(e.wd);
    if (nit == nodes_.end()) return;  // a watch already dropped
    if (e.mask & IN_IGNORED) {
      // The kernel has dropped the watch by itself, so it must not be asked to remove it again.
      erase_node(e.wd, false);
      return;
    }
    std::string name = e.len ? std::string(e.name, ::strnlen(e.name, e.len)) : std::string();
    bool dir = e.mask & IN_ISDIR;
    // A copy, since the steps below can change the node's subscribers or erase the node.
    std::vector<Sub> subs = nit->second.subs;
    if (name.empty()) {
      // The folder (or a watched file) itself: a subfolder's own change is
      // reported by its parent.
      for (const Sub& s : subs) {
        auto& w = watchers_.at(s.watcher);
        auto r = w.roots.find(e.wd);
        // Only a root reports itself; for any other folder the event from its parent is enough.
        if (r == w.roots.end()) continue;
        const Path& root = r->second.path;
        if (e.mask & IN_DELETE_SELF) push(s.watcher, change(NotifyKind::Remove, root));
        else if (e.mask & IN_MOVE_SELF) push(s.watcher, renamed(RenameMode::From, {root}, 0));
        else if (e.mask & IN_ATTRIB) push(s.watcher, change(NotifyKind::Modify, root, ModifyKind::Metadata));
        else if (e.mask & IN_MODIFY) push(s.watcher, change(NotifyKind::Modify, root, ModifyKind::Data));
        else if (e.mask & IN_CLOSE_WRITE) push(s.watcher, change(NotifyKind::Access, root));
      }
      return;
    }
    auto path_in = [&](uint64_t id) { return path_of(watchers_.at(id), e.wd); };
    // Only these watchers follow into a folder that appears or moves in; the others hear just
    // about the entry.
    std::vector<uint64_t> recursive;
    for (const Sub& s : subs)
      if (s.recursive) recursive.push_back(s.watcher);

    if (e.mask & IN_MOVED_FROM) {
      PendingFrom p{e.wd, name, dir, read_no_, {}};
      for (const Sub& s : subs) {
        auto base = path_in(s.watcher);
        if (!base) continue;
        auto& w = watchers_.at(s.watcher);
        // Queued as a lone old end and held. If no new end comes, it goes out as it stands;
        // otherwise moved_to() rewrites it in place, so it keeps its position among the events.
        w.out.push_back(Slot{renamed(RenameMode::From, {*base / name}, e.cookie), true});
        p.slots.emplace_back(s.watcher, &w.out.back());
      }
      pending_[e.cookie] = std::move(p);
      return;
    }
    if (e.mask & IN_MOVED_TO) {
      moved_to(e, name, dir, subs, recursive);
      return;
    }
    for (const Sub& s : subs) {
      auto base = path_in(s.watcher);
      if (!base) continue;
      Path p = *base / name;
      if (e.mask & IN_CREATE) push(s.watcher, change(NotifyKind::Create, p));
      else if (e.mask & IN_DELETE) push(s.watcher, change(NotifyKind::Remove, p));
      else if (e.mask & IN_MODIFY) push(s.watcher, change(NotifyKind::Modify, p, ModifyKind::Data));
      else if (e.mask & IN_ATTRIB) push(s.watcher, change(NotifyKind::Modify, p, ModifyKind::Metadata));
      else if (e.mask & IN_CLOSE_WRITE) push(s.watcher, change(NotifyKind::Access, p));
    }
    // The folder's Create is queued above first, so a watcher hears of it before the entries found
    // inside.
    if ((e.mask & IN_CREATE) && dir) add_later(e.wd, name, recursive, true);
  }

  void moved_to(const inotify_event& e, const std::string& name, bool dir, const std::vector<Sub>& subs,
                const std::vector<uint64_t>& recursive) {
    auto pit = pending_.find(e.cookie);
    // No old end is waiting, so the item came from outside the watched folders or its old end has
    // expired. It is reported as a new end alone, and a folder is then watched like a new one.
    if (pit == pending_.end() || e.cookie == 0) {
      for (const Sub& s : subs)
        if (auto base = path_of(watchers_.at(s.watcher), e.wd))
          push(s.watcher, renamed(RenameMode::To, {*base / name}, e.cookie));
      if (dir) add_later(e.wd, name, recursive, true);
      return;
    }
    PendingFrom from = std::move(pit->second);
    pending_.erase(pit);
    // Both ends, for the watchers that see both; the old end alone for the rest.
    std::unordered_set<uint64_t> saw_from;
    for (auto& [id, slot] : from.slots) {
      saw_from.insert(id);
      // Released even for a watcher that does not see the new end; otherwise nothing behind this
      // slot would be delivered.
      slot->held = false;
      bool sees_to = false;
      for (const Sub& s : subs) sees_to = sees_to || s.watcher == id;
      if (!sees_to) continue;
      if (auto base = path_of(watchers_.at(id), e.wd)) {
        // This path was spelled when the old end was read, before the tree changes below, so it
        // still names the old place.
        Path old_path = slot->result->paths.front();
        slot->result = renamed(RenameMode::Both, {old_path, *base / name}, e.cookie);
      }
    }
    for (const Sub& s : subs) {
      // The others do not know the old place, so for them the item simply arrives.
      if (saw_from.contains(s.watcher)) continue;
      if (auto base = path_of(watchers_.at(s.watcher), e.wd))
        push(s.watcher, renamed(RenameMode::To, {*base / name}, e.cookie));
    }
    if (!dir) return;
    int child = -1;
    if (auto f = nodes_.find(from.wd); f != nodes_.end())
      if (auto c = f->second.children.find(from.name); c != f->second.children.end()) child = c->second;
    // The folder had no node under its old name, for example because its old parent was watched
    // without recursion, so it is added like a new one.
    if (child < 0) {
      add_later(e.wd, name, recursive, true);
      return;
    }
    // One node moves; the watchers that only saw one end lose or gain its subtree.
    link(child, e.wd, name);
    std::vector<uint64_t> gained;
    for (uint64_t id : recursive) {
      // Collected before any subscription is dropped, because dropping the last one erases the
      // node.
      if (!nodes_[child].sub_of(id)) gained.push_back(id);
    }
    std::vector<uint64_t> lost;
    for (const Sub& s : nodes_[child].subs) {
      bool keeps = std::find(recursive.begin(), recursive.end(), s.watcher) != recursive.end();
      // A watcher that sees the new place recursively keeps the subtree, and so does one that has
      // the folder as its own root.
      if (!keeps && !watchers_.at(s.watcher).roots.contains(child)) lost.push_back(s.watcher);
    }
    // If nobody keeps the folder, this also removes its node and watch, and add_later() below
    // makes new ones for those who gained it.
    for (uint64_t id : lost) drop_subtree(child, id);
    if (!gained.empty()) add_later(e.wd, name, gained, true);
  }

  // An old end that found no new end within one further read leaves the tree.
  void expire_pending() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      // An old end processed while read_no_ is 5 is checked first at 6, where 5 + 1 >= 6 keeps it.
      // After the next read or timeout the count is 7, so it expires. A pair split across two
      // reads is thus still joined.
      if (it->second.read_no + 1 >= read_no_) {  // born in the read just made
        ++it;
        continue;
      }
      PendingFrom from = std::move(it->second);
      it = pending_.erase(it);
      // From here the old end is delivered as it was queued, along with whatever waited behind it.
      for (auto& [id, slot] : from.slots) slot->held = false;
      if (!from.dir) continue;
      auto f = nodes_.find(from.wd);
      if (f == nodes_.end()) continue;
      auto c = f->second.children.find(from.name);
      if (c == f->second.children.end()) continue;
      int child = c->second;
      std::vector<uint64_t> ids;
      for (const Sub& s : nodes_[child].subs)
        if (!watchers_.at(s.watcher).roots.contains(child)) ids.push_back(s.watcher);
      for (uint64_t id : ids) drop_subtree(child, id);
      // A node that survives is somebody's root; without this, paths could still be built through
      // its old parent.
      if (nodes_.contains(child)) detach(child);
    }
  }

  // After lost events: walk every recursive root again and watch the folders
  // that appeared meanwhile.
  void rescan() {
    for (auto& [id, w] : watchers_) {
      std::vector<std::pair<int, Path>> roots;
      for (auto& [wd, r] : w.roots)
        if (r.recursive) roots.emplace_back(wd, r.path);
      for (auto& [root_wd, root_path] : roots) {
        std::deque<AddItem> queue;
        queue_children(root_wd, root_path, Path(), queue, nullptr);
        while (!queue.empty()) {
          AddItem item = std::move(queue.front());
          queue.pop_front();
          auto wd = add_watch(item.path, kInnerMask);
          if (!wd) {
            if (!vanished(wd.error()))
              w.out.push_back(Slot{std::unexpected(WatchError{error_text(wd.error()), {item.path}})});
            continue;
          }
          // For a folder already in its place, this and the subscription below change nothing;
          // only new or moved ones alter the tree.
          link(*wd, item.parent, item.name);
          subscribe(id, *wd, true);
          queue_children(*wd, item.path, item.rel, queue, nullptr);
        }
      }
    }
  }

  void collect(std::vector<std::pair<std::shared_ptr<Core>, std::vector<WatchResult>>>& calls) {
    for (auto& [id, w] : watchers_) {
      if (w.out.empty() || w.out.front().held) continue;
      std::vector<WatchResult> ready;
      // Takes results up to the first held slot. With [A, held, B] only A goes out, and B follows
      // once the rename is settled.
      while (!w.out.empty() && !w.out.front().held) {
        ready.push_back(std::move(w.out.front().result));
        w.out.pop_front();
      }
      calls.emplace_back(w.core, std::move(ready));
    }
  }

  const int ifd_;
  const int efd_;
  // Guards the mutable state below. Handlers are called without it, so they may add or drop
  // watchers themselves.
  std::mutex mu_;
  uint64_t next_watcher_ = 0;
  uint64_t read_no_ = 0;
  std::unordered_map<int, Node> nodes_;
  std::unordered_map<uint64_t, WatcherRec> watchers_;
  std::unordered_map<uint32_t, PendingFrom> pending_;
  bool pause_ = false;
  bool paused_ack_ = false;
  bool drain_asked_ = false;
  std::condition_variable pause_cv_;
#ifndef NDEBUG
  int fail_in_ = 0;
  int fail_err_ = 0;
#endif
};

// True when `prefix` is `path` or one of its parents, component by component.
std::optional<Path> strip_prefix(const Path& path, const Path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;  // a trailing separator
    // Whole components are compared, so "/ab" does not count as lying below "/a".
    if (p == path.end() || *p != *q) return std::nullopt;
  }
  Path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

Path reroot(const Path& root, std::span<const Path> aliases, const Path& path) {
  for (const Path& alias : aliases) {
    // The first alias that fits wins: with root "via" and alias "/tmp/real", "/tmp/real/x" becomes
    // "via/x". An exact match returns the root itself, since joining an empty rest would add a
    // trailing separator. A path under no alias is left as it is.
    if (auto rest = strip_prefix(path, alias)) return rest->empty() ? root : root / *rest;
  }
  return path;
}

bool exists_now(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

IoResult<FolderWatcher> FolderWatcher::create(Handler handler) {
  auto f = Facility::get();
  if (!f) return std::unexpected(f.error());
  return FolderWatcher((*f)->add_watcher(std::move(handler)));
}

FolderWatcher::FolderWatcher(FolderWatcher&& o) noexcept : id_(std::exchange(o.id_, 0)) {}

FolderWatcher& FolderWatcher::operator=(FolderWatcher&& o) noexcept {
  // Without this check, a self-assignment would drop the watcher and then keep id 0.
  if (this != &o) {
    release();
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

FolderWatcher::~FolderWatcher() { release(); }

void FolderWatcher::release() {
  // An id other than 0 shows that the facility was made, and it is never torn down after that, so
  // get() returns it here.
  if (id_ == 0) return;
  (*Facility::get())->drop_watcher(std::exchange(id_, 0));
}

IoResult<void> FolderWatcher::watch(const Path& path, bool recursive) {
  QUIBRA_INVARIANT(id_ != 0, "fswatch: watch on a moved-from watcher");
  return (*Facility::get())->watch(id_, path, recursive);
}

std::vector<Path> root_aliases(const Path& root) {
  std::vector<Path> out;
  std::error_code ec;
  Path canonical = std::filesystem::canonical(root, ec);
  // A root that does not exist has no canonical form and simply gets no such alias.
  if (!ec) out.push_back(canonical);
  if (root.is_relative()) {
    Path cwd = std::filesystem::current_path(ec);
    if (!ec) out.push_back(cwd / root);
  }
  // An alias equal to the root would rewrite paths to themselves.
  std::erase_if(out, [&](const Path& p) { return p == root; });
  return out;
}

// Turns one result into events spelled under `root`. An ignored notification gives none, a
// complete rename gives one that holds both paths, and otherwise there is one event per path.
std::vector<FsEvent> translate(SideId side, const Path& root, std::span<const Path> aliases,
                               const WatchResult& result) {
  std::vector<FsEvent> out;
  if (!result) {
    const WatchError& err = result.error();
    // Without a path the failure is put on the root, so that it is still reported.
    if (err.paths.empty()) {
      out.push_back(FsEvent{.kind = FsEventKind::WatchFailure,
                            .path = root,
                            .message = fmt::format("watch error: {}", err.message),
                            .side = side});
    }
    for (const Path& p : err.paths) {
      Path where = reroot(root, aliases, p);
      out.push_back(FsEvent{.kind = FsEventKind::WatchFailure,
                            .path = where,
                            .message = fmt::format("cannot watch {}: {}", vfs::lossy_text(where.native()), err.message),
                            .side = side});
    }
    return out;
  }
  const Notification& n = *result;
  if (n.need_rescan) {
    out.push_back(FsEvent{.kind = FsEventKind::RescanNeeded, .path = root, .side = side});
    return out;
  }
  // Closing a file after writing brings no change beyond the Modify events already sent.
  if (n.kind == NotifyKind::Access) return out;
  bool rename = n.kind == NotifyKind::Modify && n.modify == ModifyKind::Name;
  if (rename && n.rename == RenameMode::Both && n.paths.size() == 2) {
    out.push_back(FsEvent{.kind = FsEventKind::Renamed,
                          .path = reroot(root, aliases, n.paths[1]),
                          .from = reroot(root, aliases, n.paths[0]),
                          .side = side});
    return out;
  }
  for (const Path& raw : n.paths) {
    FsEvent e{.path = reroot(root, aliases, raw), .side = side};
    switch (n.kind) {
      case NotifyKind::Create: e.kind = FsEventKind::Created; break;
      case NotifyKind::Remove: e.kind = FsEventKind::Removed; break;
      case NotifyKind::Modify:
        if (!rename) {
          e.kind = FsEventKind::Modified;
        } else if (n.rename == RenameMode::Both) {
          e.kind = FsEventKind::RenameUnpaired;
        } else {
          // A mode that names neither end is settled by what is there now: a path that exists
          // counts as the new end, a missing one as the old end.
          bool to = n.rename == RenameMode::To ||
                    (n.rename != RenameMode::From && exists_now(e.path));
          e.kind = to ? FsEventKind::RenameTo : FsEventKind::RenameFrom;
          // Only half renames carry the cookie, so a receiver can still match two halves that
          // arrive apart.
          e.cookie = n.cookie;
        }
        break;
      default: e.kind = FsEventKind::Modified; break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

#ifndef NDEBUG
namespace testing {
void pause_reader(bool paused) {
  auto f = Facility::get();
  QUIBRA_INVARIANT(f.has_value(), "fswatch: no facility to pause");
  (*f)->pause(paused);
}
void wait_reader_drained() {
  auto f = Facility::get();
  QUIBRA_INVARIANT(f.has_value(), "fswatch: no facility to drain");
  (*f)->drain();
}
void fail_add_at(int nth, int err) {
  auto f = Facility::get();
  QUIBRA_INVARIANT(f.has_value(), "fswatch: no facility");
  (*f)->fail_add_at(nth, err);
}
std::size_t watched_folder_count() {
  auto f = Facility::get();
  // Counts nodes, so a folder shared by several watchers counts once, and a file watched as a root
  // counts too.
  return f ? (*f)->count() : 0;
}
}  // namespace testing
#endif

}  // namespace quibra::core::fswatch
