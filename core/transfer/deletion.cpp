/*
 * Deletes paths for a transfer job, either for good or by moving them to the trash, and counts the
 * items beforehand for the job's total. Permanent removal walks a folder depth first on an
 * explicit stack, so its entries go before the folder itself, and one surviving entry keeps each
 * folder above it. Trashing moves a path whole unless something to be kept lies inside, in which
 * case the folder is listed and its entries are handled one by one. Results reach the caller
 * through the shared Job: failures, the kept, removed and done counters, and a change record for
 * each removed path.
 */
#include "core/transfer/deletion.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace quibra::core::transfer::deletion {

namespace fs = std::filesystem;
using Entries = std::vector<base::IoResult<vfs::VfsEntry>>;

namespace {

// Counting and permanent removal share this test, so a folder reached through a link is one item
// for both and its contents are neither counted nor deleted.
bool is_entered_folder(const vfs::VfsMetadata& m) { return m.kind == vfs::EntryKind::Folder && !m.through_link; }

void push_removed(Job& job, End end, const fs::path& path) {
  // The lambda holds references to this call's arguments, so it must run before push_removed
  // returns.
  job.report([&] { return Change{Change::Removed{end, path}}; });
}

std::string changed_text(const fs::path& path) {
  return fmt::format("{} changed while it was being deleted; it was left", path.native());
}

// One folder being emptied. Past the held window a folder's handle is kept
// only while the walk is in it.
struct Frame {
  fs::path path;
  std::optional<vfs::FileIdentity> identity;
  std::unique_ptr<vfs::FolderHandle> handle;
  Entries entries;
  size_t next = 0;
  // Cleared as soon as one entry stays behind for whatever reason; the folder itself is then not
  // removed either.
  bool emptied = true;
};

// Use one instance per root path, because stack_ and by_handle_ are not reset between runs.
class Remover {
 public:
  Remover(const vfs::Vfs& provider, Job& job, End end, const KeepSet& keep)
      : provider_(provider), job_(job), end_(end), keep_(keep) {}

  // Returns true only if the path itself is gone; kept, failed and cancelled paths all give false.
  bool remove(const fs::path& path, vfs::EntryKind kind, bool followed) {
    if (!job_.control.proceed()) return false;
    job_.set_current(path);
    if (!keep_.empty() && keep_.kept(path)) {
      Job::add(job_.kept);
      Job::add(job_.done);
      return false;
    }
    // A followed folder is handed to remove_file like a plain file, so the walk never enters it.
    if (kind != vfs::EntryKind::Folder || followed) return settle(path, provider_.remove_file(path));
    auto top = provider_.open_folder(path);
    if (top) {
      // Set only when the provider can open folders. On Unsupported the handles stay null and the
      // walk works by full path; other errors end the removal here.
      by_handle_ = true;
    } else if (top.error().kind != base::IoErrorKind::Unsupported) {
      job_.fail(path, top.error());
      Job::add(job_.done);
      return false;
    }
    // The root needs no identity: as frame 0 it lies inside the held window, so it is never
    // reopened.
    Frame frame{path, std::nullopt, top ? std::move(*top) : nullptr, {}, 0, true};
    if (!list(frame)) return false;
    stack_.push_back(std::move(frame));
    return walk();
  }

 private:
  // Lists a folder just opened; false (the folder settled as a failure) when it cannot be.
  bool list(Frame& frame) {
    auto entries = frame.handle ? frame.handle->entries() : provider_.read_dir(frame.path);
    if (!entries) {
      job_.fail(frame.path, entries.error());
      Job::add(job_.done);
      return false;
    }
    frame.entries = std::move(*entries);
    return true;
  }

  // The names from the deepest held folder down to frame `depth`.
  fs::path below_anchor(size_t depth) const {
    fs::path rel;
    // Frames inside the window add nothing, so the result is empty for depth kHeldFolders - 1.
    // Were kHeldFolders 4, depth 5 would join the names of frames 4 and 5.
    for (size_t i = kHeldFolders; i <= depth; ++i) rel /= stack_[i].path.filename();
    return rel;
  }

  // Makes sure frame `depth` has its handle again; false when its folder changed meanwhile.
  bool reopen(size_t depth) {
    Frame& f = stack_[depth];
    if (!by_handle_ || f.handle) return true;
    // Passing the identity recorded at listing time lets a different folder now found under the
    // same names be refused.
    auto h = stack_[kHeldFolders - 1].handle->open_below(below_anchor(depth), f.path, f.identity);
    if (!h) return false;
    f.handle = std::move(*h);
    return true;
  }

  // Opens a listed child folder of the top frame, holding descriptors within the window.
  base::IoResult<std::unique_ptr<vfs::FolderHandle>> open_child(const vfs::VfsEntry& entry) {
    size_t depth = stack_.size();
    if (depth < kHeldFolders) return stack_.back().handle->open_below(entry.path.filename(), entry.path,
                                                                      entry.metadata.identity);
    fs::path rel = below_anchor(depth - 1) / entry.path.filename();
    // Were kHeldFolders 4, a child at depth 6 would be opened from frame 3 by the names of frames
    // 4 and 5 plus its own, and frame 5 would then drop its handle. The drop happens even if the
    // open failed, so callers must reopen the parent before going on with it.
    auto h = stack_[kHeldFolders - 1].handle->open_below(rel, entry.path, entry.metadata.identity);
    if (depth - 1 >= kHeldFolders) stack_.back().handle.reset();
    return h;
  }

  // Counts a settled item: its removal's outcome.
  bool settle(const fs::path& path, const base::IoResult<void>& removal) {
    // Done counts failures too, while removed counts successes only. A folder with two files, all
    // deleted, adds 3 to both.
    Job::add(job_.done);
    if (!removal) {
      job_.fail(path, removal.error());
      return false;
    }
    Job::add(job_.removed);
    push_removed(job_, end_, path);
    return true;
  }

  bool remove_in(Frame& parent, const fs::path& path, bool folder) {
    if (parent.handle) return settle(path, parent.handle->remove(path.filename().native(), folder));
    return settle(path, folder ? provider_.remove_dir(path) : provider_.remove_file(path));
  }

  // Settles the top frame's folder once its entries are done; the result
  // for its parent: whether it is gone.
  bool close_top() {
    // Taken off the stack first, so that stack_.back() is the parent from here on.
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    done.handle.reset();
    // After a cancel even an emptied folder is left in place, and it is not counted as done.
    if (job_.control.cancelled()) return false;
    if (!done.emptied) {
      Job::add(job_.done);
      return false;
    }
    if (stack_.empty()) return settle(done.path, provider_.remove_dir(done.path));
    if (!reopen(stack_.size() - 1)) {
      job_.fail(stack_.back().path, changed_text(stack_.back().path));
      // Without its handle the parent cannot be continued, so its remaining entries are skipped.
      // The count below is for the child; the parent gets its own when it closes.
      stack_.back().next = stack_.back().entries.size();
      stack_.back().emptied = false;
      Job::add(job_.done);
      return false;
    }
    return remove_in(stack_.back(), done.path, true);
  }

  // Runs until the stack is empty and returns whether the root is gone. A cancel does not break
  // out: the remaining entries are passed over untouched and the frames close one after another.
  bool walk() {
    for (;;) {
      Frame& f = stack_.back();
      if (f.next == f.entries.size()) {
        bool gone = close_top();
        if (stack_.empty()) return gone;
        if (!gone) stack_.back().emptied = false;
        continue;
      }
      auto& entry = f.entries[f.next++];
      if (!entry) {
        // The error belongs to the listing, not to a known item, so the folder is named and done
        // is left alone.
        job_.fail(f.path, entry.error());
        f.emptied = false;
        continue;
      }
      if (!job_.control.proceed()) {
        f.emptied = false;
        continue;
      }
      const fs::path& path = entry->path;
      job_.set_current(path);
      if (!keep_.empty() && keep_.kept(path)) {
        Job::add(job_.kept);
        Job::add(job_.done);
        f.emptied = false;
        continue;
      }
      if (!is_entered_folder(entry->metadata)) {
        if (!remove_in(f, path, false)) f.emptied = false;
        continue;
      }
      Frame child{path, entry->metadata.identity, nullptr, {}, 0, true};
      if (by_handle_) {
        auto h = open_child(*entry);
        if (!h) {
          // The listing said this was a folder, so NotADirectory means it was replaced since then.
          if (h.error().kind == base::IoErrorKind::NotADirectory)
            job_.fail(path, changed_text(path));
          else
            job_.fail(path, h.error());
          Job::add(job_.done);
          f.emptied = false;
          // open_child may have dropped this frame's handle; if it cannot be had again, the rest
          // of the folder is skipped.
          if (!reopen(stack_.size() - 1)) stack_.back().next = stack_.back().entries.size();
          continue;
        }
        child.handle = std::move(*h);
      }
      if (!list(child)) {
        f.emptied = false;
        if (!reopen(stack_.size() - 1)) stack_.back().next = stack_.back().entries.size();
        continue;
      }
      stack_.push_back(std::move(child));  // `f` and `entry` are gone from here on
    }
  }

  const vfs::Vfs& provider_;
  Job& job_;
  End end_;
  const KeepSet& keep_;
  bool by_handle_ = false;
  std::vector<Frame> stack_;
};

}  // namespace

void count(Job& job, const DeleteSpec& spec) {
  if (!spec.permanently) {
    // Here each given path counts as one item, whatever it contains.
    Job::add(job.total, spec.paths.size());
    job.counted.store(true, std::memory_order_release);
    return;
  }
  for (const fs::path& path : spec.paths) {
    auto m = spec.provider->entry_metadata(path);
    // A path whose metadata cannot be read adds nothing to the total.
    if (!m) continue;
    if (!count_entry(*spec.provider, path, *m, job)) return;
  }
  // The release store makes the finished total visible to a thread that reads counted with
  // acquire. If the count is abandoned, counted is never set.
  job.counted.store(true, std::memory_order_release);
}

// Adds one for the path and one for each entry below it, and returns false if the count was
// abandoned. A folder that cannot be listed still counts as one.
bool count_entry(const vfs::Vfs& provider, const fs::path& path, const vfs::VfsMetadata& metadata, Job& job) {
  struct Listing {
    Entries entries;
    size_t next = 0;
  };
  std::vector<Listing> stack;
  auto visit = [&](const fs::path& p, const vfs::VfsMetadata& m) {
    if (job.work_over.load(std::memory_order_acquire) || job.control.cancelled()) return false;
    Job::add(job.total);
    if (!is_entered_folder(m)) return true;
    auto entries = provider.read_dir(p);
    if (entries) stack.push_back(Listing{std::move(*entries), 0});
    return true;
  };
  if (!visit(path, metadata)) return false;
  while (!stack.empty()) {
    Listing& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    auto& entry = top.entries[top.next++];
    if (!entry) continue;
    vfs::VfsEntry e = std::move(*entry);  // `top` may move when visit lists a folder
    if (!visit(e.path, e.metadata)) return false;
  }
  return true;
}

// Kept paths are skipped, and only folders that hold one are opened; the rest go to the trash
// whole. With a/x kept and a/y not, a and a/x stay and a/y is trashed.
void trash(const vfs::Vfs& provider, const fs::path& path, Job& job, End end, const KeepSet& keep) {
  struct Listing {
    fs::path folder;
    Entries entries;
    size_t next = 0;
  };
  std::vector<Listing> stack;
  // One path; a folder around kept paths is opened for its entries instead.
  auto settle = [&](const fs::path& p) {
    // After a cancel the loop below still runs through the listed entries, but each returns here
    // without being touched or counted.
    if (!job.control.proceed()) return;
    job.set_current(p);
    if (!keep.empty()) {
      if (keep.kept(p)) {
        Job::add(job.kept);
        Job::add(job.done);
        return;
      }
      if (keep.holds_kept(p)) {
        auto entries = provider.read_dir(p);
        if (!entries) {
          job.fail(p, entries.error());
          Job::add(job.done);
          return;
        }
        stack.push_back(Listing{p, std::move(*entries), 0});
        return;
      }
    }
    auto place = provider.trash_to(p);
    if (!place) {
      job.fail(p, place.error());
    } else {
      job.trashed_to(p, std::move(*place));
      Job::add(job.removed);
      push_removed(job, end, p);
    }
    Job::add(job.done);
  };
  settle(path);
  while (!stack.empty()) {
    Listing& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      Job::add(job.done);  // the folder stays, around its kept paths
      continue;
    }
    auto& entry = top.entries[top.next++];
    if (!entry) {
      // Only the failure is recorded; the folder is counted as done once, when its listing runs
      // out.
      job.fail(top.folder, entry.error());
      continue;
    }
    fs::path p = entry->path;  // `top` may move when settle lists a folder
    settle(p);
  }
}

bool remove(const vfs::Vfs& provider, const fs::path& path, vfs::EntryKind kind, bool followed, Job& job, End end,
            const KeepSet& keep) {
  return Remover(provider, job, end, keep).remove(path, kind, followed);
}

}  // namespace quibra::core::transfer::deletion
