/*
 * Gives tests three providers whose failures, timing and depth they choose. The first forwards to
 * the local disk and consults sets of paths to turn chosen results into errors. The second builds
 * on it and stops one chosen operation before it reaches the disk: a test arms the gate, starts
 * the job on another thread, waits until the gate is reached, looks or interferes, then releases
 * it. The third touches no disk: it computes listings from the number in the path and remembers
 * just what was removed. The gate and the removals are guarded by a mutex; the fault sets are not,
 * so fill them before other threads use the provider.
 */
#pragma once
// Providers for tests: the local disk with faults injected at chosen paths,
// and a folder chain held in memory (deeper than any real path may be).
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "core/vfs/local_fs.h"

namespace quibra::core::testing {


// Forwards to the local disk except where told to fail.
class FaultyFs : public vfs::Vfs {
 public:
  // Operations this class does not override keep the defaults of Vfs: remove_dir and trash_to, for
  // example, are refused, and entry_metadata answers with metadata.
  explicit FaultyFs(bool follow_links = false) : local_(follow_links) {}

  // Paths are compared exactly as given, so enter them in the form the code under test will pass
  // or the listing will return.
  std::set<vfs::Path> unreadable_dirs;   // read_dir fails
  std::set<vfs::Path> unopenable_files;  // open_read fails
  std::set<vfs::Path> vanished_entries;  // listed, then gone
  std::set<vfs::Path> broken_entries;    // listed, facts unreadable

  std::string debug_text() const override { return "FaultyFs"; }
  vfs::VfsCaps caps() const override { return local_.caps(); }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override { return local_.metadata(p); }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    if (unreadable_dirs.contains(p)) return base::io_error(base::IoErrorKind::PermissionDenied, "permission denied");
    auto entries = local_.read_dir(p);
    if (!entries) return entries;
    // A faulty entry is replaced in its place by an error, so the listing keeps its length and
    // order and the outer result still succeeds. A path in both sets counts as vanished, since
    // that set is asked first.
    for (auto& e : *entries) {
      // An entry the disk itself could not inspect has no path to look up and keeps its own error.
      if (!e) continue;
      if (vanished_entries.contains(e->path))
        e = base::io_error(base::IoErrorKind::NotFound, "gone");
      else if (broken_entries.contains(e->path))
        e = base::io_error(base::IoErrorKind::Other, "input/output error");
    }
    return entries;
  }
  std::optional<vfs::Path> canonical(const vfs::Path& p) const override { return local_.canonical(p); }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override {
    if (unopenable_files.contains(p)) return base::io_error(base::IoErrorKind::PermissionDenied, "permission denied");
    return local_.open_read(p);
  }
  base::IoResult<content::FileContentReadonly> open_content(const vfs::Path& p) const override {
    if (unopenable_files.contains(p)) return base::io_error(base::IoErrorKind::PermissionDenied, "permission denied");
    return local_.open_content(p);
  }
  base::IoResult<vfs::Path> read_link(const vfs::Path& p) const override { return local_.read_link(p); }
  // No guard and no event: a caller learns only from the null result that nothing is watched.
  vfs::WatchGuardBox watch(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, SideId, const FsEventSender&) const override {
    return nullptr;
  }
  base::IoResult<void> write_file(const vfs::Path& p, const vfs::WriteContent& c) const override {
    return local_.write_file(p, c);
  }
  base::IoResult<void> copy_file(const vfs::Path& a, const vfs::Path& b) const override {
    return local_.copy_file(a, b);
  }
  base::IoResult<void> remove_file(const vfs::Path& p) const override { return local_.remove_file(p); }
  base::IoResult<void> rename(const vfs::Path& a, const vfs::Path& b) const override { return local_.rename(a, b); }

 private:
  vfs::LocalFs local_;
};

// The local disk, where one chosen operation on one chosen path holds on a
// latch until released: a job can be stopped at a known point.
class GatedFs final : public FaultyFs {
 public:
  enum class Op { EntryMetadata, TrashTo, RemoveFile };

  // Arms the gate for one operation on one path, replacing the former choice and closing the gate
  // again. Call it before the job starts and while nothing waits: an operation still held would
  // then need another release.
  void gate(Op op, vfs::Path path) {
    std::lock_guard lock(mutex_);
    op_ = op;
    path_ = std::move(path);
    open_ = false;
    reached_ = false;
  }
  // Blocks until an operation waits at the gate.
  void wait_reached() const {
    // The predicate is checked before sleeping, so an operation that arrived earlier is not
    // missed.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }
  // The gate stays open until it is armed again, so later matching operations pass without
  // stopping. Released before the operation arrives, it does not stop that one either.
  void release() const {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  std::string debug_text() const override { return "GatedFs"; }
  // Without this override the default would answer through metadata, which follows a final link.
  base::IoResult<vfs::VfsMetadata> entry_metadata(const vfs::Path& p) const override {
    hold(Op::EntryMetadata, p);
    return local_.entry_metadata(p);
  }
  base::IoResult<void> remove_file(const vfs::Path& p) const override {
    hold(Op::RemoveFile, p);
    return local_.remove_file(p);
  }
  base::IoResult<void> remove_dir(const vfs::Path& p) const override { return local_.remove_dir(p); }
  base::IoResult<std::optional<vfs::Path>> trash_to(const vfs::Path& p) const override {
    hold(Op::TrashTo, p);
    return local_.trash_to(p);
  }
  std::optional<vfs::VolumeId> volume(const vfs::Path& p) const override { return local_.volume(p); }

 private:
  // Runs before the call is forwarded, so while a test is past wait_reached and has not released,
  // the disk does not yet show the operation's effect. Other operations and paths return at once,
  // as does everything before the first call of gate.
  void hold(Op op, const vfs::Path& p) const {
    std::unique_lock lock(mutex_);
    if (!path_ || op != op_ || p != *path_) return;
    reached_ = true;
    // Both sides share one condition variable, so all waiters are woken and each checks its own
    // flag.
    changed_.notify_all();
    // Waiting gives up the mutex, which lets wait_reached and release take it meanwhile.
    changed_.wait(lock, [&] { return open_; });
  }

  vfs::LocalFs local_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Op op_ = Op::EntryMetadata;
  std::optional<vfs::Path> path_;
  // Mutable because provider operations are const, and so are the two calls a test makes through a
  // const reference.
  mutable bool open_ = false;
  mutable bool reached_ = false;
};

// A chain of `depth` folders named "d" below the root, each holding one file
// "f" of one byte, except the deepest, which is empty. Its paths are "/" and
// "/<level>" ("/<level>f" for files), so that a path costs the same at any
// depth and only the walk itself is measured by depth.
// Given `removable`, its entries can be removed (a folder only once empty).
class ChainFs final : public vfs::Vfs {
 public:
  explicit ChainFs(size_t depth, bool removable = false) : depth_(depth), removable_(removable) {}

  std::string debug_text() const override { return "ChainFs"; }
  vfs::VfsCaps caps() const override { return {.read_only = !removable_}; }
  bool removed(const vfs::Path& p) const {
    std::lock_guard lock(mutex_);
    return removed_.contains(p.native());
  }
  // Judged by the path's text alone: "/2f" is a file of one byte, "/2" a folder. Neither the depth
  // nor earlier removals are looked at.
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override {
    vfs::VfsMetadata m;
    m.kind = p.native().ends_with("f") ? vfs::EntryKind::File : vfs::EntryKind::Folder;
    m.size = m.kind == vfs::EntryKind::File ? 1 : 0;
    return m;
  }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    // The number after the slash is the level, so "/7" is level 7. A path whose text after the
    // slash does not start with a number makes std::stoul throw.
    size_t level = p.native() == "/" ? 0 : std::stoul(p.native().substr(1));
    std::vector<base::IoResult<vfs::VfsEntry>> out;
    // With a depth of 3, "/2" lists the folder "/3" and the file "/2f", while "/3" lists nothing.
    if (level >= depth_) return out;
    vfs::VfsEntry folder{"d", "/" + std::to_string(level + 1), {}};
    folder.metadata.kind = vfs::EntryKind::Folder;
    vfs::VfsEntry file{"f", "/" + std::to_string(level) + "f", {}};
    // The kind is left at its default, File.
    file.metadata.size = 1;
    std::lock_guard lock(mutex_);
    if (!removed_.contains(folder.path.native())) out.push_back(std::move(folder));
    if (!removed_.contains(file.path.native())) out.push_back(std::move(file));
    return out;
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path&) const override {
    return base::io_error(base::IoErrorKind::Unsupported, "no content");
  }
  base::IoResult<content::FileContentReadonly> open_content(const vfs::Path&) const override {
    return base::io_error(base::IoErrorKind::Unsupported, "no content");
  }
  base::IoResult<vfs::Path> read_link(const vfs::Path&) const override {
    return base::io_error(base::IoErrorKind::InvalidInput, "not a link");
  }
  vfs::WatchGuardBox watch(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, SideId, const FsEventSender&) const override {
    return nullptr;
  }
  base::IoResult<void> write_file(const vfs::Path&, const vfs::WriteContent&) const override { return refuse(); }
  base::IoResult<void> copy_file(const vfs::Path&, const vfs::Path&) const override { return refuse(); }
  // Records the path without checking that it was listed, so removing it twice succeeds both
  // times.
  base::IoResult<void> remove_file(const vfs::Path& p) const override {
    if (!removable_) return refuse();
    std::lock_guard lock(mutex_);
    removed_.insert(p.native());
    return {};
  }
  base::IoResult<void> remove_dir(const vfs::Path& p) const override {
    if (!removable_) return refuse();
    size_t level = p.native() == "/" ? 0 : std::stoul(p.native().substr(1));
    std::lock_guard lock(mutex_);
    // The deepest folder is empty from the start; another needs both of its entries removed first.
    // With a depth of 3, "/2" can go once "/3" and "/2f" are recorded, so a removal must work from
    // the bottom up.
    bool empty = level >= depth_ || (removed_.contains("/" + std::to_string(level + 1)) &&
                                     removed_.contains("/" + std::to_string(level) + "f"));
    if (!empty) return base::io_error(base::IoErrorKind::Other, p.native() + ": directory not empty");
    removed_.insert(p.native());
    return {};
  }
  base::IoResult<void> rename(const vfs::Path&, const vfs::Path&) const override { return refuse(); }

 private:
  static base::IoResult<void> refuse() { return base::io_error(base::IoErrorKind::Unsupported, "read-only"); }
  size_t depth_;
  bool removable_;
  mutable std::mutex mutex_;
  // Paths removed so far, in the same text form that read_dir builds for its entries.
  mutable std::set<std::string> removed_;
};

}  // namespace quibra::core::testing
