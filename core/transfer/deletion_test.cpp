/*
 * Deletes real temporary trees through the engine and compares what is left on disk with what the
 * job reported. A helper submits one spec to a fresh engine, waits for the end and hands back the
 * snapshot, failures, trashed list and changes together. The fixture writes the same small tree
 * before each test, and many expected numbers are counted from it. Where a change must fall at an
 * exact moment, a provider holds a removal or swaps a folder under the walk. The deepest tree
 * bypasses the engine and calls the deletion functions on a thread with a small stack.
 */
#include "core/transfer/deletion.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test_command.h"
#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_trash_home.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::transfer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Collects every change a job reports.
class Changes final : public JobSink {
 public:
  // Runs on a thread of the job while a test may be reading, so both sides take the lock. The
  // answer true asks for further reports; after false the outbox would send nothing more.
  bool deliver(Report report) override {
    std::lock_guard lock(mutex_);
    for (auto& c : report.changes) changes_.push_back(std::move(c));
    return true;
  }
  std::vector<Change> all() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
};

// Plain values taken after the job ended, so they stay valid once the engine that ran it is gone.
struct Ran {
  JobSnapshot snapshot;
  std::vector<Failure> failures;
  std::optional<TrashedList> trashed;
  std::vector<Change> changes;
};

// Uses a fresh engine for each call, so the single submitted job is the one wait_all waits for.
// The results are read after that wait, when the counters no longer move.
Ran run_job(DeleteSpec spec) {
  TransferEngine engine;
  auto sink = std::make_shared<Changes>();
  auto id = engine.submit_reporting(std::move(spec), sink);
  if (!id) ADD_FAILURE() << id.error().message;
  engine.wait_all();
  auto watch = engine.watch(*id);
  return {watch->snapshot(), engine.failures(*id), watch->trashed(), sink->all()};
}

// Paths under `root` that still exist, relative and sorted.
std::vector<std::string> left_under(const fs::path& root) {
  std::vector<std::string> out;
  // A missing root gives an empty list, while an empty folder gives just ".", so a test can tell
  // the two apart.
  if (!fs::exists(fs::symlink_status(root))) return out;
  out.push_back(".");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), root).native());
  // Directory iteration has no defined order; sorting lets the result be compared with a literal
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

class Deletion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seven items in all once the folders are counted: top, a, sub, kept, b, other and c. The
    // totals in the tests below start from this number.
    for (const char* f : {"top/a", "top/sub/kept", "top/sub/b", "top/other/c"}) t.write(f, f);
  }
  DeleteSpec spec(std::vector<fs::path> paths, bool permanently, KeepSet keep = {}) {
    return DeleteSpec{"delete", std::move(paths), local, std::move(keep), permanently};
  }

  // Declared before `home`, which lives inside it: it must be built first, and it is destroyed
  // last.
  TempDir t;
  testing::TrashHome home{t / "home"};
  vfs::SharedVfs local = vfs::LocalFs::arc();
};

TEST_F(Deletion, AKeptFileTwoLevelsDownKeepsItsFolders) {
  struct Case {
    bool permanently;
    uint64_t removed, done;
  };
  // For good, a, b, c and other are removed, which makes 4; top, sub and kept stay but are still
  // gone through, so done is 7. In the Trash, other goes as one item with c inside, so 3 are
  // removed and done is 6.
  for (Case c : {Case{false, 3, 6}, Case{true, 4, 7}}) {
    SCOPED_TRACE(c.permanently ? "for good" : "to the Trash");
    // Writes the tree again, as the first case has already emptied it around the kept file.
    SetUp();
    Ran r = run_job(spec({t / "top"}, c.permanently, {t / "top/sub/kept"}));
    EXPECT_EQ(left_under(t / "top"), (std::vector<std::string>{".", "sub", "sub/kept"}));
    EXPECT_EQ(r.snapshot.state, JobState::Done);
    EXPECT_EQ(r.snapshot.kept, 1u);
    EXPECT_EQ(r.snapshot.removed, c.removed);
    EXPECT_EQ(r.snapshot.done, c.done);
    // The Trash count is one per top path, here 1, yet 6 items get done. The snapshot never shows
    // a total below done, so both numbers agree at the end.
    EXPECT_EQ(r.snapshot.total, c.done);
    EXPECT_TRUE(r.failures.empty());
    // One change is reported per removed item; the kept file and the folders left around it report
    // none.
    EXPECT_EQ(r.changes.size(), c.removed);
  }
}

TEST_F(Deletion, ALinkToAFolderIsRemovedAsALink) {
  fs::create_directory_symlink(t / "top/other", t / "top/link");
  Ran r = run_job(spec({t / "top/link"}, true));
  // symlink_status looks at the link itself. Plain exists would follow it and say nothing about
  // whether the link is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "top/link")));
  EXPECT_TRUE(fs::exists(t / "top/other/c"));
  EXPECT_EQ(r.snapshot.removed, 1u);
  // Inside a folder too: the walk never enters the link.
  fs::create_directory_symlink(t / "top/other", t / "top/sub/link");
  // Here the link is met by the walk as an entry of a folder, not given as a top path, so a
  // different route decides how it is treated.
  r = run_job(spec({t / "top/sub"}, true));
  EXPECT_FALSE(fs::exists(t / "top/sub"));
  EXPECT_TRUE(fs::exists(t / "top/other/c"));
}

TEST_F(Deletion, TheTrashCountsTopItemsAndPermanentDeletionEveryItem) {
  for (const char* f : {"x/1", "x/2/3", "y/4", "z/5"}) t.write(f, f);
  // Three top paths make 3, although x alone holds a nested folder and two files.
  Ran trashed = run_job(spec({t / "x", t / "y", t / "z"}, false));
  EXPECT_EQ(trashed.snapshot.total, 3u);
  EXPECT_EQ(trashed.snapshot.removed, 3u);
  // top, a, sub, kept, b, other, c
  Ran gone = run_job(spec({t / "top"}, true));
  EXPECT_EQ(gone.snapshot.total, 7u);
  EXPECT_EQ(gone.snapshot.removed, 7u);
  EXPECT_FALSE(fs::exists(t / "top"));
}

TEST_F(Deletion, AVanishedPathIsOneFailureWithTheProvidersText) {
  for (bool permanently : {true, false}) {
    Ran r = run_job(spec({t / "gone", t / "top/a"}, permanently));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].path, t / "gone");
    EXPECT_NE(r.failures[0].message.find("no such file"), std::string::npos) << r.failures[0].message;
    // The path that failed counts as done too, so progress still reaches the number of paths asked
    // for, and the second path is deleted despite the first failure.
    EXPECT_EQ(r.snapshot.done, 2u);
    // Each round deletes top/a, so it is put back for the next one.
    t.write("top/a", "a");
  }
}

TEST_F(Deletion, AnEmptyKeepSetTrashesAFolderWhole) {
  Ran r = run_job(spec({t / "top"}, false));
  EXPECT_FALSE(fs::exists(t / "top"));
  ASSERT_EQ(r.changes.size(), 1u);
  // Only the top folder is reported, not its contents, since it moved as one item.
  EXPECT_EQ(r.changes[0], (Change{Change::Removed{End::Source, t / "top"}}));
  ASSERT_TRUE(r.trashed);
  ASSERT_EQ(r.trashed->size(), 1u);
  // The second half of the pair is where the item now lies, and the tree below it arrived intact.
  EXPECT_TRUE(fs::exists(r.trashed->front().second / "sub/kept"));
}

TEST_F(Deletion, ACancelDuringAPermanentDeletionLeavesTheRest) {
  for (int i = 0; i < 50; ++i) t.write("big/f" + std::to_string(i), "x");
  auto gated = std::make_shared<testing::GatedFs>();
  // The listing's order decides which file is the tenth: take it from there.
  auto listing = gated->read_dir(t / "big");
  ASSERT_TRUE(listing);
  fs::path tenth = (*listing)[9]->path;
  // The gate must be set before the job is submitted, or the tenth file could be gone before it is
  // held.
  gated->gate(testing::GatedFs::Op::RemoveFile, tenth);
  TransferEngine engine;
  auto id = engine.submit(DeleteSpec{"big", {t / "big"}, gated, {}, true});
  ASSERT_TRUE(id);
  // Nine files are gone at this point and the tenth removal is in progress. The cancel does not
  // undo it: after the release it completes, and the walk stops before the eleventh.
  gated->wait_reached();
  engine.cancel(*id);
  gated->release();
  engine.wait_all();
  JobSnapshot s = engine.watch(*id)->snapshot();
  EXPECT_EQ(s.state, JobState::Cancelled);
  EXPECT_EQ(s.removed, 10u);
  // The folder itself is listed as ".", and 50 - 10 = 40 files remain in it.
  EXPECT_EQ(left_under(t / "big").size(), 1u + 40u);
}

TEST_F(Deletion, WhatWeTrashTrashCliListsAndRestores) {
  t.write("loose.txt", "loose");
  // top/other is both a path of its own and part of top. It comes earlier in the list, so it is
  // already gone when top is walked.
  Ran r = run_job(spec({t / "loose.txt", t / "top/other", t / "top"}, false, {t / "top/sub/kept"}));
  ASSERT_TRUE(r.failures.empty()) << r.failures[0].message;
  // top/other goes whole; then top is emptied around the kept file.
  std::vector<std::string> want = {t / "loose.txt", t / "top/other", t / "top/a", t / "top/sub/b"};
  std::sort(want.begin(), want.end());
  ASSERT_TRUE(r.trashed);
  std::vector<std::string> olds;
  for (const auto& [old_path, place] : *r.trashed) {
    olds.push_back(old_path.native());
    EXPECT_TRUE(fs::exists(fs::symlink_status(place))) << place;
    EXPECT_EQ(place.parent_path(), home.trash_dir() / "files");
  }
  std::sort(olds.begin(), olds.end());
  EXPECT_EQ(olds, want);
  std::string listing = base::testing::command_output("trash-list 2>/dev/null");
  std::vector<std::string> listed;
  std::stringstream lines(listing);
  // Lines too short to hold a path after the date and time are skipped, which also keeps substr
  // within the string.
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 20) listed.push_back(line.substr(20));  // past "YYYY-MM-DD HH:MM:SS "
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want) << listing;

  // The path argument narrows the offered items to loose.txt, so the answer 0 picks it.
  base::testing::command_output("cd '" + t.path().native() + "' && echo 0 | trash-restore '" +
                                (t / "loose.txt").native() + "' >/dev/null 2>&1");
  EXPECT_EQ(testing::slurp(t / "loose.txt"), "loose");
}

// The local disk, except that listing `swap` in its parent replaces it with a
// link to `outside`, the moment after it was listed.
class SwappingFs final : public testing::FaultyFs {
 public:
  SwappingFs(fs::path swap, fs::path outside) : swap_(std::move(swap)), outside_(std::move(outside)) {}

  vfs::VfsCaps caps() const override { return local_.caps(); }
  base::IoResult<std::unique_ptr<vfs::FolderHandle>> open_folder(const vfs::Path& p) const override {
    auto h = local_.open_folder(p);
    if (!h) return h;
    // Wrapping the handle is what lets the swap happen: the walk lists folders through handles, so
    // a bare local handle would bypass entries() below.
    return std::make_unique<Swapping>(std::move(*h), *this);
  }
  base::IoResult<void> remove_dir(const vfs::Path& p) const override { return local_.remove_dir(p); }

 private:
  // Passes each call on to the real handle and adds the swap to one listing. It refers to the
  // provider without owning it, so a handle must not outlive the provider.
  class Swapping final : public vfs::FolderHandle {
   public:
    Swapping(std::unique_ptr<vfs::FolderHandle> inner, const SwappingFs& fs)
        : FolderHandle(inner->path()), inner_(std::move(inner)), fs_(fs) {}
    base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> entries() const override {
      // The real listing is taken before the swap. The caller therefore still sees `swap` as a
      // folder, while the disk already holds a link under that name.
      auto e = inner_->entries();
      if (path() == fs_.swap_.parent_path()) {
        fs::rename(fs_.swap_, fs_.swap_.native() + ".moved");
        fs::create_directory_symlink(fs_.outside_, fs_.swap_);
      }
      return e;
    }
    base::IoResult<std::unique_ptr<vfs::FolderHandle>> open_below(
        const vfs::Path& relative, const vfs::Path& p, const std::optional<vfs::FileIdentity>& id) const override {
      auto h = inner_->open_below(relative, p, id);
      if (!h) return h;
      // Handles opened further down are wrapped as well, so the swap also works when the parent of
      // `swap` is not the top folder.
      return std::make_unique<Swapping>(std::move(*h), fs_);
    }
    base::IoResult<void> remove(const std::string& name, bool folder) const override {
      return inner_->remove(name, folder);
    }

   private:
    std::unique_ptr<vfs::FolderHandle> inner_;
    const SwappingFs& fs_;
  };

  vfs::LocalFs local_;
  fs::path swap_, outside_;
};

TEST_F(Deletion, AFolderSwappedForALinkAfterItsListingIsNotEntered) {
  t.write("outside/precious", "p");
  t.write("top/sub/deeper/x", "x");
  auto provider = std::make_shared<SwappingFs>(t / "top/sub", t / "outside");
  Ran r = run_job(DeleteSpec{"swap", {t / "top"}, provider, {}, true});
  // The file behind the link is the one that must survive: following the swapped name would have
  // deleted it.
  EXPECT_EQ(testing::slurp(t / "outside/precious"), "p");
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].path, t / "top/sub");
  EXPECT_EQ(r.failures[0].message, (t / "top/sub").native() + " changed while it was being deleted; it was left");
  // top cannot go while the link and the renamed folder are still in it. Its other entries are
  // deleted all the same, as one failure does not end the walk.
  EXPECT_TRUE(fs::exists(t / "top"));
  EXPECT_FALSE(fs::exists(t / "top/a"));
}

TEST_F(Deletion, ATreeDeeperThanTheHeldFoldersIsDeletedForGood) {
  constexpr int kDepth = 300;
  // More than twice the limit, so folders have to be opened again more than once on the way back
  // up.
  static_assert(kDepth > int(deletion::kHeldFolders) * 2);
  fs::path p = t / "deep";
  for (int i = 0; i < kDepth; ++i) {
    p /= "d";
    fs::create_directories(p);
    std::ofstream(p / "f") << i;
  }
  Ran r = run_job(spec({t / "deep"}, true));
  EXPECT_TRUE(r.failures.empty()) << r.failures[0].message;
  EXPECT_FALSE(fs::exists(t / "deep"));
  // The top folder plus one folder and one file for each level: 1 + 2 * 300 = 601.
  EXPECT_EQ(r.snapshot.removed, 1u + 2u * kDepth);
}

TEST(DeletionChain, TenThousandLevelsAreCountedAndDeletedOnASmallStack) {
  constexpr size_t kDepth = 10000;
  testing::ChainFs chain(kDepth, true);
  Job job(JobId{1}, "chain", JobKind::Delete, nullptr);
  struct Work {
    testing::ChainFs* chain;
    Job* job;
    bool counted = false, gone = false;
  } w{&chain, &job};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 KiB for 10000 levels leaves about 52 bytes a level, too little for a recursive walk.
  // std::thread has no way to set a stack size, hence the pthread calls.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* w = static_cast<Work*>(arg);
    auto m = w->chain->entry_metadata("/");
    // Counting comes first, as the removal leaves nothing to count.
    w->counted = deletion::count_entry(*w->chain, "/", *m, *w->job);
    w->gone = deletion::remove(*w->chain, "/", vfs::EntryKind::Folder, false, *w->job, End::Source, {});
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &w), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(w.counted);
  EXPECT_TRUE(w.gone);
  // Each level: its folder and its file; the deepest holds nothing.
  EXPECT_EQ(job.total.load(), 2 * kDepth + 1);
  // 2 * 10000 + 1 = 20001, the same number as counted.
  EXPECT_EQ(job.removed.load(), 2 * kDepth + 1);
  EXPECT_TRUE(chain.removed("/"));
}

TEST(KeepSet, FindsKeptPathsInsideAFolderByComponents) {
  KeepSet keep{"/a/b/c", "/a/bc", "/x"};
  EXPECT_TRUE(keep.holds_kept("/a"));
  EXPECT_TRUE(keep.holds_kept("/a/b"));
  EXPECT_FALSE(keep.holds_kept("/a/b/c"));
  EXPECT_FALSE(keep.holds_kept("/a/bc"));
  EXPECT_FALSE(keep.holds_kept("/x"));
  // '-' sorts before '/', so as plain text "/a/b-" falls between "/a/b" and "/a/b/c". A lookup
  // that compared characters instead of components could take the next entry for its content.
  EXPECT_FALSE(keep.holds_kept("/a/b-"));
  EXPECT_TRUE(keep.kept("/a/bc"));
  // Holding a kept path does not make a folder kept itself; the two questions have separate
  // answers.
  EXPECT_FALSE(keep.kept("/a"));
}

}  // namespace
}  // namespace quibra::core::transfer
