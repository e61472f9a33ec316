/*
 * Runs copy and move jobs over small temporary trees and checks what is on the disk afterwards,
 * next to the job's counters, failures and recorded changes. A test builds its tree, fills in a
 * CopySpec, makes a Runner for the job and its sink, and then calls the Runner, which blocks until
 * the run is over. Where an outside event has to fall in the middle of a run, a HookFs stands at
 * one or both ends and its callback does the damage at that point. Those callbacks must be set
 * before the Runner is called, because nothing else runs in the test until it returns.
 */
#include "core/transfer/copy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "core/transfer/engine.h"
#include "core/transfer/test_copy_fs.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::transfer {
namespace {

namespace fs = std::filesystem;
using testing::HookFs;
using testing::slurp;
using testing::TempDir;
using vfs::SystemTime;

// Keeps the changes of the reports in the order they are delivered, so a test can check order as
// well as content. The other parts of a report are dropped. Both methods take the lock, so a
// delivery from another thread cannot disturb a reader.
class Recorder final : public JobSink {
 public:
  bool deliver(Report report) override {
    std::lock_guard lock(mutex_);
    for (auto& c : report.changes) changes_.push_back(std::move(c));
    return true;
  }
  // Hands out a copy made under the lock. A reference would let the caller walk the vector while a
  // delivery makes it grow.
  std::vector<Change> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
};

// One copy job run on the calling thread, as the engine's job thread runs it.
struct Runner {
  // Declared before job on purpose: members are initialised in the order of declaration, and the
  // constructor hands sink to the Outbox inside job. With the two swapped, the Outbox would be
  // built from a pointer that does not exist yet.
  std::shared_ptr<Recorder> sink = std::make_shared<Recorder>();
  std::shared_ptr<Job> job;
  // Only the label and the kind are taken from this spec; the one that is carried out is passed to
  // the call operator. The job therefore exists before the run, which lets a hook hold on to
  // run.job, for instance to cancel it.
  explicit Runner(const CopySpec& spec)
      : job(std::make_shared<Job>(JobId{7}, spec.label, kind_of(spec), std::make_unique<Outbox>(sink))) {}
  // The spec comes by value and is moved into the run, so the caller's own copy stays usable for a
  // later run or submission. The snapshot is taken after the run has returned and so shows the
  // final counters.
  JobSnapshot operator()(CopySpec spec, size_t workers = 4) {
    transfer::run(job, std::move(spec), workers);
    return job->snapshot();
  }
  std::vector<Failure> failures() const { return job->failures(); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& f : job->failures()) out.push_back(f.message);
    return out;
  }
};

// Builds a job with a single item, a to b, and leaves the policy fields at their defaults. Tests
// then set force, mirror, verify and the like on the result, or append more items.
CopySpec spec_of(vfs::SharedVfs from, vfs::SharedVfs to, fs::path a, fs::path b) {
  CopySpec c;
  c.label = "copy";
  c.items = {{std::move(a), std::move(b)}};
  c.source = std::move(from);
  c.destination = std::move(to);
  return c;
}

CopySpec local_spec(fs::path a, fs::path b) { return spec_of(vfs::LocalFs::arc(), vfs::LocalFs::arc(), a, b); }

// The two parts are added as nanoseconds before the cast, so the fraction survives as far as the
// clock's tick can hold it. Casting the seconds and the nanoseconds apart could lose more on a
// coarser clock.
SystemTime at(int64_t seconds, int64_t nanos = 0) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::nanoseconds(nanos)));
}

// A failed ASSERT in a helper leaves only the helper. The test is marked as failed, but its body
// goes on with the next line.
void set_time(const fs::path& p, SystemTime t) { ASSERT_TRUE(vfs::set_modified(p, t)); }

// Returns what the command prints on standard output; its exit status is not passed on. The diff
// checks add 2>&1 to their command, so that an error message from diff also spoils the comparison
// with an empty string.
std::string sh(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  ::pclose(f);
  return out;
}

// Single quotes keep spaces, dollar signs and the like from the shell. A path that holds a single
// quote itself would end the quoting early, so the paths given here must have none.
std::string quoted(const fs::path& p) { return "'" + p.native() + "'"; }

// Looks at every depth below root, but does not enter folders through links, which is the
// iterator's default. The root has to exist: this form of the iterator throws when it cannot open
// the folder.
std::vector<fs::path> part_files(const fs::path& root) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().native().starts_with(".quibc-part-")) out.push_back(e.path());
  return out;
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Files made with
// different seeds differ in content, which lets a comparison notice bytes that landed under the
// wrong name.
std::string copy_random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The index is the position of an alternative inside the variant of Change. The bare 3 and 4 in
// the tests depend on that order, so a new alternative put in front of them changes what those
// tests count.
int count_of(const std::vector<Change>& changes, size_t index) {
  return static_cast<int>(std::ranges::count_if(changes, [&](const Change& c) { return c.value.index() == index; }));
}

// ---- Trees

// Files, an empty file, links to a file, a folder and nowhere, empty
// folders, and three modes, all with times in the past.
void make_mixed_tree(const TempDir& t) {
  t.write("src/a.txt", "alpha");
  t.write("src/empty", "");
  t.write("src/sub/b.bin", copy_random_bytes(100000, 1));
  t.write("src/sub/deeper/c.sh", "#!/bin/sh\n");
  t.mkdir("src/hollow/inner");
  fs::permissions(t / "src/a.txt", fs::perms(0600));
  fs::permissions(t / "src/sub/b.bin", fs::perms(0644));
  fs::permissions(t / "src/sub/deeper/c.sh", fs::perms(0755));
  fs::create_symlink("a.txt", t / "src/to-file");
  fs::create_symlink("sub", t / "src/to-folder");
  fs::create_symlink("nowhere/at/all", t / "src/dangling");
  // Times come last, because creating an entry changes the modification time of the folder around
  // it. Links are left out. The eight files and folders below src get times 1000 s apart, from
  // 1'600'001'000 to 1'600'008'000, so no two are equal.
  int64_t when = 1'600'000'000;
  for (auto it = fs::recursive_directory_iterator(t / "src"); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_symlink()) set_time(it->path(), at(when += 1000, 123456789));
  // The iterator does not list its own root, so src gets its time here: 1'600'009'000, one step
  // after the last entry.
  set_time(t / "src", at(when + 1000));
}

TEST(CopyRun, AMixedTreeIsCopiedAsCpKeepsItWithFoldersBeforeTheirFilesAndOneTimesSet) {
  // A worker count of 0 has to give the same result as 4, so both go through the same checks on a
  // fresh tree.
  for (size_t workers : {4u, 0u}) {
    SCOPED_TRACE(workers);
    TempDir t;
    make_mixed_tree(t);
    // The tree made by cp -a is the yardstick for times and modes further down, so the test does
    // not have to list them by hand.
    ASSERT_EQ(std::system(("cp -a " + quoted(t / "src") + " " + quoted(t / "by-cp")).c_str()), 0);
    Runner run(local_spec(t / "src", t / "dst/new"));
    auto s = run(local_spec(t / "src", t / "dst/new"), workers);
    EXPECT_TRUE(run.failures().empty()) << run.messages().front();
    EXPECT_EQ(s.state, JobState::Done);
    EXPECT_EQ(s.landed, 7u);  // four files, three links
    EXPECT_EQ(s.folders_created, 6u);  // dst, new, sub, deeper, hollow, inner

    // diff compares names, contents and link targets but says nothing of times or modes, which the
    // two stat listings below cover.
    EXPECT_EQ(sh("diff -r --no-dereference " + quoted(t / "src") + " " + quoted(t / "dst/new") + " 2>&1"), "");
    // Prints name, whole seconds of the modification time and octal mode for everything but links.
    // The fraction of a second is not compared here. find gives no fixed order, so both listings
    // are sorted before they are compared.
    std::string ours = sh("cd " + quoted(t / "dst/new") + " && find . ! -type l -exec stat -c '%n %Y %a' {} + | sort");
    std::string theirs = sh("cd " + quoted(t / "by-cp") + " && find . ! -type l -exec stat -c '%n %Y %a' {} + | sort");
    EXPECT_EQ(ours, theirs);
    for (const char* link : {"to-file", "to-folder", "dangling"}) {
      EXPECT_TRUE(fs::is_symlink(t / "dst/new" / link)) << link;
      EXPECT_EQ(fs::read_symlink(t / "dst/new" / link), fs::read_symlink(t / "src" / link));
    }
    EXPECT_TRUE(part_files(t / "dst").empty());

    auto changes = run.sink->changes();
    // Filled while the changes are read in order, so a Landed whose folder was announced later, or
    // not at all, fails. That works because dst/new did not exist: every folder a file lands in
    // had to be made by this run.
    std::set<fs::path> made;
    for (const Change& c : changes) {
      if (const auto* m = std::get_if<Change::FolderMade>(&c.value)) made.insert(m->path);
      if (const auto* l = std::get_if<Change::Landed>(&c.value)) {
        EXPECT_TRUE(made.contains(l->to.parent_path())) << l->to;
      }
    }
    // The folder times have to be set once, after everything has landed. A file that arrived later
    // would give its folder a new modification time and undo the one copied from the source.
    EXPECT_EQ(count_of(changes, 4), 1);
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(std::holds_alternative<Change::TimesSet>(changes.back().value));
  }
}

// More files than one sync of the disk takes at a time, some over older
// destinations, and one folder that is not the first to fill a batch.
TEST(CopyRun, ManyFilesOnTheLocalDiskAllLandWholeThroughTheirBatches) {
  for (size_t workers : {4u, 0u}) {
    SCOPED_TRACE(workers);
    TempDir t;
    std::map<fs::path, std::string> files;
    // The files are spread over d0, d1 and d2. Every fifth has 300,000 bytes and the others i * 7,
    // so f1 has 7 bytes and f699 has 4,893. The 70 that meet an older destination, every tenth,
    // are all among the large ones.
    for (int i = 0; i < 700; ++i) {
      fs::path rel = fs::path("d" + std::to_string(i % 3)) / ("f" + std::to_string(i));
      files[rel] = copy_random_bytes(static_cast<size_t>(i % 5 == 0 ? 300'000 : i * 7), static_cast<uint32_t>(i));
      fs::create_directories((t / "src" / rel).parent_path());
      std::ofstream(t / "src" / rel, std::ios::binary) << files[rel];
      if (i % 10 == 0) {
        fs::create_directories((t / "dst" / rel).parent_path());
        std::ofstream(t / "dst" / rel) << "older";
        // Far from the source's time, and the 5 bytes of "older" are far from 300,000, so these
        // files cannot pass as already the same and have to be replaced.
        set_time(t / "dst" / rel, at(1'000'000));
      }
    }
    Runner run(local_spec(t / "src", t / "dst"));
    auto s = run(local_spec(t / "src", t / "dst"), workers);
    EXPECT_TRUE(run.failures().empty()) << run.messages().front();
    EXPECT_EQ(s.landed, 700u);
    EXPECT_EQ(s.done, s.total);
    for (const auto& [rel, bytes] : files) EXPECT_EQ(slurp(t / "dst" / rel), bytes) << rel;
    EXPECT_TRUE(part_files(t / "dst").empty());
    std::set<fs::path> landed;
    for (const Change& c : run.sink->changes()) {
      if (const auto* l = std::get_if<Change::Landed>(&c.value)) {
        // insert reports false for a path that is there already, so a file announced twice fails
        // here. The size check after the loop then shows that 700 different files landed.
        EXPECT_TRUE(landed.insert(l->to).second) << l->to;
      }
    }
    EXPECT_EQ(landed.size(), 700u);
  }
}

// Workers take consecutive files in runs: files listed after a subfolder,
// runs cut short by a folder or by a large file, and the walk's last run
// must all reach a worker.
TEST(CopyRun, FilesAroundSubfoldersAndLargeFilesAllLandOnce) {
  TempDir t;
  std::map<fs::path, std::string> files;
  // The seed is the number of files added before this one: the right side of the assignment is
  // evaluated first, so the map has not grown yet. The first file gets seed 0, the next seed 1,
  // and no two files share one.
  auto add = [&](const fs::path& rel, size_t size) {
    files[rel] = copy_random_bytes(size, static_cast<uint32_t>(files.size()));
    t.write(("src" / rel).string(), files[rel]);
  };
  // Mixes small files with 3 MiB and 1 MiB ones, and puts files before, inside and after nested
  // folders. It comes to 82 files in all, a0 being empty. A run of files that is dropped or handed
  // out twice shows up in the counts or in the set of landed paths.
  for (int i = 0; i < 37; ++i) add("a" + std::to_string(i), static_cast<size_t>(i * 11));
  add("m/big", 3 << 20);
  for (int i = 0; i < 21; ++i) add("m/k" + std::to_string(i), 700);
  add("m/n/only", 5);
  add("m/n/o/p/deep", 9);
  for (int i = 0; i < 19; ++i) add("z" + std::to_string(i), 3000);
  add("zz-big", 1 << 20);
  add("zzz-last", 1);
  Runner run(local_spec(t / "src", t / "dst"));
  auto s = run(local_spec(t / "src", t / "dst"), 4);
  EXPECT_TRUE(run.failures().empty()) << run.messages().front();
  EXPECT_EQ(s.landed, files.size());
  EXPECT_EQ(s.done, s.total);
  // Compared inside EXPECT_TRUE, so a mismatch prints the name alone and not megabytes of random
  // bytes.
  for (const auto& [rel, bytes] : files) EXPECT_TRUE(slurp(t / "dst" / rel) == bytes) << rel;
  EXPECT_TRUE(part_files(t / "dst").empty());
  std::set<fs::path> landed;
  for (const Change& c : run.sink->changes())
    if (const auto* l = std::get_if<Change::Landed>(&c.value)) {
      EXPECT_TRUE(landed.insert(l->to).second) << l->to;
    }
  EXPECT_EQ(landed.size(), files.size());
}

// ---- Deciding per file

struct Decision {
  const char* name;
  Existing existing;
  std::string dst_bytes;      // empty: no destination
  int64_t dst_offset_ns;      // destination time less source time
  bool force = false;
  bool differs = false;
  int same_as = 0;            // 0: none; 1: matching stamps; 2: a stamp changed since
  const char* outcome;        // "landed", "same" or "kept"
};

TEST(CopyRun, EachFileIsDecidedByTimesSizesAndThePolicy) {
  const int64_t s = 1'000'000'000;
  // With equal sizes, times up to and including 2 s apart count as the same, in either direction;
  // one nanosecond more means a copy. The cases with "other-size" rule sameness out, so that the
  // policy decides alone: under ReplaceOlder a destination newer by 2 s is still replaced, while
  // one newer by 2.5 s is kept.
  const Decision cases[] = {
      {"2 s apart is the same", Existing::ReplaceAll, "12345", 2 * s, false, false, 0, "same"},
      {"2 s + 1 ns apart is copied", Existing::ReplaceAll, "12345", 2 * s + 1, false, false, 0, "landed"},
      {"older by 2 s + 1 ns is copied", Existing::ReplaceAll, "12345", -2 * s - 1, false, false, 0, "landed"},
      {"newer by exactly 2 s is replaced", Existing::ReplaceOlder, "other-size", 2 * s, false, false, 0, "landed"},
      {"newer by 2.5 s is kept", Existing::ReplaceOlder, "other-size", 2 * s + s / 2, false, false, 0, "kept"},
      {"an older destination is replaced", Existing::ReplaceOlder, "other-size", -10 * s, false, false, 0, "landed"},
      {"keep existing never writes", Existing::KeepExisting, "other-size", -10 * s, false, false, 0, "kept"},
      {"keep existing writes a missing file", Existing::KeepExisting, "", 0, false, false, 0, "landed"},
      {"force copies what looks the same", Existing::ReplaceAll, "12345", 0, true, false, 0, "landed"},
      {"a known difference copies", Existing::ReplaceAll, "12345", 0, false, true, 0, "landed"},
      {"proven the same even with force", Existing::ReplaceAll, "other-size", 100 * s, true, false, 1, "same"},
      {"a changed stamp undoes the proof", Existing::ReplaceAll, "other-size", 100 * s, true, false, 2, "landed"},
  };
  for (const Decision& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    auto src = t.write("src/f.txt", "SOURCE");
    t.mkdir("dst");
    fs::path dst = t / "dst/f.txt";
    const int64_t base = 1'700'000'000;
    set_time(src, at(base));
    if (!c.dst_bytes.empty()) {
      // "12345" is a marker for a destination as large as the source: it is written as "ABCDEF",
      // six bytes like "SOURCE" but different. If the file were copied by mistake, or skipped by
      // mistake, the content would tell.
      t.write("dst/f.txt", c.dst_bytes == "12345" ? "ABCDEF" : c.dst_bytes);
      set_time(dst, at(base) + std::chrono::nanoseconds(c.dst_offset_ns));
    }
    CopySpec spec = local_spec(src, dst);
    spec.existing = c.existing;
    spec.force = c.force;
    if (c.differs) spec.differs.insert(src);
    if (c.same_as) {
      // Right only for cases whose dst_bytes are written as they stand, since the "12345" marker
      // becomes six bytes on disk. Both same_as cases use "other-size", 10 bytes: same_as 1
      // records 10 and matches, same_as 2 records 11, which makes the proof stale.
      uint64_t dst_size = c.dst_bytes.size();
      spec.same_as[src] = SameAs{6, at(base), c.same_as == 1 ? dst_size : dst_size + 1,
                                 at(base) + std::chrono::nanoseconds(c.dst_offset_ns)};
    }
    std::string before = fs::exists(dst) ? slurp(dst) : "";
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty());
    // There is one file, so one of the three counters should be 1 and names the outcome. A
    // question mark means that none of them moved.
    std::string outcome = snap.landed ? "landed" : snap.same ? "same" : snap.kept ? "kept" : "?";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(slurp(dst), outcome == "landed" ? "SOURCE" : before);
    // A file that was skipped counts as done too, with its full 6 bytes, so that progress reaches
    // the total whatever was decided.
    EXPECT_EQ(snap.done, 1u);
    EXPECT_EQ(snap.done_bytes, 6u);
  }
}

TEST(CopyRun, LinksAreCopiedAsLinksAndNeverFollowed) {
  struct Case {
    const char* name;
    Existing existing;
    const char* there;  // target of a link at the destination; "" none, "file" a plain file
    const char* outcome;
  };
  const Case cases[] = {
      {"a new link", Existing::KeepExisting, "", "landed"},
      {"the same target is the same", Existing::ReplaceAll, "target", "same"},
      {"another target is replaced", Existing::ReplaceAll, "elsewhere", "landed"},
      {"replace-older has no time test for links", Existing::ReplaceOlder, "elsewhere", "landed"},
      {"keep existing keeps another target", Existing::KeepExisting, "elsewhere", "kept"},
      {"keep existing keeps a file", Existing::KeepExisting, "file", "kept"},
      {"a file is replaced by the link", Existing::ReplaceAll, "file", "landed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.mkdir("src");
    t.write("outside/secret", "keep me");
    fs::create_symlink("target", t / "src/l");
    t.mkdir("dst");
    std::string there = c.there;
    if (there == "file")
      t.write("dst/l", "plain");
    else if (!there.empty())
      fs::create_symlink(t / "outside" / there, t / "dst/l");
    // outside/elsewhere is itself a link to outside/secret. A run that wrote through dst/l and not
    // over it would end up in secret, which the last check of the loop would notice.
    if (there == "elsewhere") fs::create_symlink(t / "outside/secret", t / "outside/elsewhere");
    CopySpec spec = local_spec(t / "src/l", t / "dst/l");
    spec.existing = c.existing;
    // The link made above points to an absolute path under outside. For this case it is made again
    // with the bare text "target", because links count as the same when their stored text is equal
    // to the source's.
    if (there == "target") {
      fs::remove(t / "dst/l");
      fs::create_symlink("target", t / "dst/l");
    }
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty());
    std::string outcome = snap.landed ? "landed" : snap.same ? "same" : snap.kept ? "kept" : "?";
    EXPECT_EQ(outcome, c.outcome);
    if (outcome == "landed") {
      EXPECT_EQ(fs::read_symlink(t / "dst/l"), "target");
    }
    EXPECT_EQ(slurp(t / "outside/secret"), "keep me");
  }
}

TEST(CopyRun, PipesSocketsAndDevicesFailAndTheRestGoesOn) {
  TempDir t;
  t.write("src/a", "a");
  t.write("src/z", "z");
  ASSERT_EQ(::mkfifo((t / "src/fifo").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (t / "src/sock").native();
  // sun_path is a small fixed array, so a long temporary folder stops the test here before the
  // copy below could run past its end. The extra byte in that copy is the terminating zero.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // bind creates the socket's entry in the folder, and closing the descriptor does not remove it,
  // so the run finds it there.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  // Making a device node takes a privilege that the test often lacks. When it is refused, two
  // failures are expected and not three.
  bool device = ::mknod((t / "src/dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  Runner run(local_spec(t / "src", t / "dst"));
  auto snap = run(local_spec(t / "src", t / "dst"));
  auto failures = run.failures();
  ASSERT_EQ(failures.size(), device ? 3u : 2u);
  for (const auto& f : failures) EXPECT_EQ(f.message, "not a file, a folder or a link; it was not copied");
  EXPECT_EQ(slurp(t / "dst/a"), "a");
  EXPECT_EQ(slurp(t / "dst/z"), "z");
  EXPECT_EQ(snap.landed, 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "dst/fifo")));
}

// ---- Stopping

TEST(CopyRun, ACancelDuringALargeFileLeavesNoPartFileAndTheOldDestination) {
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    TempDir t;
    // At 20 MiB there is still much left to copy when the hook fires after the first bytes, so the
    // cancel falls inside the file and not after it.
    t.write("src/big", copy_random_bytes(20 << 20, 2));
    t.write("dst/big", "old");
    auto hook = std::make_shared<HookFs>();
    CopySpec spec = spec_of(vfs::LocalFs::arc(), hook, t / "src/big", t / "dst/big");
    spec.verify = verify;
    Runner run(spec);
    // Set after the Runner is built, because it needs its job, and before the run starts. The spec
    // holds a shared pointer to the same HookFs, so the late change still reaches it.
    hook->after_first_bytes = [&](const fs::path&) { run.job->control.cancel(); };
    auto snap = run(spec);
    EXPECT_EQ(snap.state, JobState::Cancelled);
    EXPECT_TRUE(run.failures().empty());
    EXPECT_EQ(slurp(t / "dst/big"), "old");
    EXPECT_TRUE(part_files(t / "dst").empty());
    EXPECT_EQ(snap.landed, 0u);
    // A file cut short by a cancel counts neither as landed nor as done.
    EXPECT_EQ(snap.done, 0u);
  }
}

// ---- Races and changes under the run

TEST(CopyRun, SomethingThatAppearsAtTheDestinationIsLeftAsItIs) {
  struct Case {
    const char* name;
    bool old_destination;  // the policy replaces an existing file, which is then rewritten
    Existing existing;
    const char* lands_at;  // "" when the file fails
    // The run makes the destination folder, whose files it takes as free unlooked.
    bool folder_made = false;
  };
  const Case cases[] = {
      {"a free destination taken meanwhile", false, Existing::ReplaceAll, ""},
      {"a replaced destination rewritten meanwhile", true, Existing::ReplaceAll, ""},
      {"keep-both takes the next free name", false, Existing::KeepBoth, "x (Copy).ext"},
      {"a name in a folder the run made, taken meanwhile", false, Existing::ReplaceAll, "", true},
      {"keep-both in a folder the run made", false, Existing::KeepBoth, "x (Copy).ext", true},
  };
  for (const Case& c : cases) {
    for (bool move : {false, true}) {
      // A move's own rename replaces right after its check: nothing to slip in between here.
      if (move && c.old_destination) continue;
      // A move into a folder that is not there is one rename of the whole folder.
      if (move && c.folder_made) continue;
      SCOPED_TRACE(std::string(c.name) + (move ? ", move" : ""));
      TempDir t;
      t.write("src/x.ext", "mine");
      if (c.old_destination) t.write("dst/x.ext", "old");
      if (!c.folder_made) t.mkdir("dst");
      auto hook = std::make_shared<HookFs>();
      fs::path dst = t / "dst/x.ext";
      // Between the decision and the rename: as the part file is made, or
      // just before a move's own rename.
      bool fired = false;
      // Acts once per run. Several hooks can reach it, and keep-both goes on to a second name, so
      // the flag keeps the intruder from being written again later in the run.
      auto intrude = [&] {
        if (!std::exchange(fired, true)) t.write("dst/x.ext", "intruder!");
      };
      hook->before_create = [&](const fs::path&) { intrude(); };
      hook->before_rename = [&](const fs::path&, const fs::path& to) {
        if (to == dst) intrude();
      };
      // A folder, so that a move goes file by file (its top rename meets the existing folder).
      CopySpec spec = spec_of(hook, hook, t / "src", t / "dst");
      spec.existing = c.existing;
      spec.is_move = move;
      Runner run(spec);
      auto snap = run(spec);
      EXPECT_EQ(slurp(dst), "intruder!");
      EXPECT_TRUE(part_files(t / "dst").empty());
      if (std::string(c.lands_at).empty()) {
        EXPECT_EQ(run.messages(), std::vector<std::string>{std::string(copy::kAppeared)});
        // The source must survive a refusal, for a move above all: with the destination taken, it
        // is the only copy of "mine".
        EXPECT_EQ(slurp(t / "src/x.ext"), "mine");
        EXPECT_EQ(snap.landed, 0u);
      } else {
        EXPECT_TRUE(run.failures().empty());
        EXPECT_EQ(slurp(t / "dst" / c.lands_at), "mine");
        EXPECT_EQ(fs::exists(t / "src/x.ext"), !move);
      }
    }
  }
}

TEST(CopyRun, ASourceRewrittenDuringItsCopyIsNotKept) {
  // Rewritten once its first bytes are copied, or after the decision and
  // before its part file exists.
  for (bool at_start : {false, true})
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    SCOPED_TRACE(at_start);
    TempDir t;
    std::string bytes = copy_random_bytes(20 << 20, 3);
    auto src = t.write("src/big", bytes);
    t.write("dst/big", "old");
    SystemTime when = at(1'650'000'000);
    set_time(src, when);
    auto hook = std::make_shared<HookFs>();
    bool done = false;
    auto rewrite = [&](const fs::path&) {
      if (std::exchange(done, true)) return;
      // Same size, same modification time: only the status change tells.
      std::string changed = bytes;
      // Flips one bit in the middle, at offset 10,485,760. The file is opened for reading and
      // writing, which does not truncate it, so it stays the same file with the same size.
      changed[changed.size() / 2] ^= 1;
      std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
      f.write(changed.data(), static_cast<std::streamsize>(changed.size()));
      // Closed before the time is set: buffered bytes written out afterwards would give the file a
      // new modification time, and the test would no longer show that the status change alone is
      // enough.
      f.close();
      set_time(src, when);
    };
    if (at_start)
      hook->before_create = rewrite;
    else
      hook->after_first_bytes = rewrite;
    CopySpec spec = spec_of(vfs::LocalFs::arc(), hook, src, t / "dst/big");
    spec.verify = verify;
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_EQ(run.messages(), std::vector<std::string>{std::string(copy::kSourceChanged)});
    EXPECT_EQ(slurp(t / "dst/big"), "old");
    EXPECT_TRUE(part_files(t / "dst").empty());
    // A file that fails does not fail the job; the run still ends as Done and the reason is in the
    // failures.
    EXPECT_EQ(snap.state, JobState::Done);
  }
}

TEST(CopyRun, AStalePartFileIsNeverOpenedAndItsNameIsSkipped) {
  TempDir t;
  t.write("src/f", "fresh");
  // This process's first part name, as a run of its own still writing would hold it.
  auto stale = t.write(fmt::format("dst/.quibc-part-{}-0", ::getpid()), "another run's bytes");
  CopySpec spec = local_spec(t / "src/f", t / "dst/f");
  Runner run(spec);
  auto snap = run(spec);
  EXPECT_TRUE(run.failures().empty());
  EXPECT_EQ(snap.landed, 1u);
  EXPECT_EQ(slurp(t / "dst/f"), "fresh");
  // The old bytes are still there under the old name, so the stale file was neither reused nor
  // cleaned away. Its name carries the id of a live process, this one.
  EXPECT_EQ(slurp(stale), "another run's bytes");
}

// A pid that ran and ended: its process is gone.
pid_t ended_pid() {
  // The child leaves through _exit, which skips the exit handlers and buffers it inherited from
  // the test. waitpid then collects it, so that not even a zombie holds the id. The number stays
  // unused only until the system hands it out again.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A killed run's part files go with the next run into their folder, at the
// top and below; anything else that looks alike stays.
TEST(CopyRun, PartFilesOfRunsThatEndedAreRemovedByTheNextRunIntoTheirFolder) {
  const pid_t dead = ended_pid();
  for (const bool top_file : {true, false}) {
    SCOPED_TRACE(top_file ? "a top file" : "a folder");
    TempDir t;
    t.write("src/sub/f", "fresh");
    // For a single file the folder to be cleaned is dst/sub, and both checks below look at the
    // same place. For a folder it is dst, and dst/sub stands for the levels below it.
    const fs::path into = top_file ? t / "dst/sub" : t / "dst";
    struct Case {
      std::string name;
      bool folder;
      bool removed;
    };
    // Only a plain file whose name has the full form, with a number at the end, and whose process
    // is gone may be removed. Process 1 is running, and so is this one, so their files stay. A
    // missing or non-numeric ending, another prefix, or a folder with the right name also keeps an
    // entry.
    const Case cases[] = {
        {fmt::format(".quibc-part-{}-0", dead), false, true},
        {fmt::format(".quibc-part-{}-41", dead), false, true},
        {fmt::format(".quibc-part-{}-9", ::getpid()), false, false},  // a run of this process
        {".quibc-part-1-0", false, false},                            // its process started before it
        {fmt::format(".quibc-part-{}-x", dead), false, false},        // not a part file's name
        {fmt::format(".quibc-part-{}-", dead), false, false},
        {fmt::format("notes-{}-0", dead), false, false},
        {fmt::format(".quibc-part-{}-3", dead), true, false},  // a folder
    };
    // A copy of this process still in flight: its part file carries its
    // source's time, long before this process started.
    const std::string in_flight = fmt::format(".quibc-part-{}-11", ::getpid());
    for (const Case& c : cases) {
      for (const fs::path& at : {into, t / "dst/sub"}) {
        if (c.folder)
          fs::create_directories(at / c.name / "inner");
        else
          t.write(fs::relative(at / c.name, t.path()).native(), "bytes");
      }
    }
    for (const fs::path& at : {into, t / "dst/sub"}) {
      t.write(fs::relative(at / in_flight, t.path()).native(), "bytes");
      // Twenty years back, so a rule that went by age alone, or by the file being older than its
      // process, would wrongly remove it. The id of this process in the name has to be enough to
      // keep it.
      fs::last_write_time(at / in_flight, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    }
    CopySpec spec = top_file ? local_spec(t / "src/sub/f", t / "dst/sub/f") : local_spec(t / "src", t / "dst");
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty());
    EXPECT_EQ(slurp(t / "dst/sub/f"), "fresh");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(!fs::exists(t / "dst/sub" / c.name), c.removed);
      EXPECT_EQ(!fs::exists(into / c.name), c.removed);
    }
    EXPECT_TRUE(fs::exists(into / in_flight));
    EXPECT_TRUE(fs::exists(t / "dst/sub" / in_flight));
  }
}

// ---- Verification

TEST(CopyRun, VerificationCountsEveryFileNotClonedAndCatchesAFlippedByte) {
  TempDir t;
  make_mixed_tree(t);
  CopySpec spec = local_spec(t / "src", t / "dst");
  spec.verify = true;
  Runner run(spec);
  auto snap = run(spec);
  EXPECT_TRUE(run.failures().empty());
  // Whether a file is cloned or read back depends on the disk under the temporary folder, so only
  // the sum is fixed: a.txt, empty, b.bin and c.sh make 4. Links are not counted.
  EXPECT_EQ(snap.verified + snap.cloned, 4u);
  EXPECT_EQ(sh("diff -r --no-dereference " + quoted(t / "src") + " " + quoted(t / "dst") + " 2>&1"), "");

  auto flipping = std::make_shared<HookFs>();
  flipping->flip_read_back = true;
  flipping->no_volumes = true;  // no clone: every file is read back
  CopySpec bad = spec_of(vfs::LocalFs::arc(), flipping, t / "src/a.txt", t / "bad/a.txt");
  bad.verify = true;
  Runner again(bad);
  auto s2 = again(bad);
  EXPECT_EQ(again.messages(), std::vector<std::string>{std::string(copy::kVerifyFailed)});
  EXPECT_EQ(s2.verified, 0u);
  EXPECT_FALSE(fs::exists(t / "bad/a.txt"));
  EXPECT_TRUE(part_files(t / "bad").empty());
}

// ---- Mirrors

TEST(CopyRun, AMirrorRemovesByExactNameAndNeverAPartFile) {
  TempDir t;
  t.write("src/Readme", "new");
  t.write("src/keep/inner", "i");
  t.write("dst/Readme", "older");
  // Differs from Readme in case alone. Matching names without regard to case would take it for the
  // source's file and leave it behind.
  t.write("dst/README", "another file on a disk that tells case");
  t.write("dst/extra.txt", "x");
  t.write("dst/gone/deep/file", "x");
  t.write("dst/keep/stale", "x");
  const std::string in_flight = fmt::format(".quibc-part-{}-1", ::getpid());
  t.write("dst/" + in_flight, "a copy in flight");
  // The mirror has to remove the link itself. Following it would lead into src and delete the very
  // files being copied.
  fs::create_symlink(t / "src", t / "dst/link-out");
  CopySpec spec = local_spec(t / "src", t / "dst");
  spec.mirror = true;
  Runner run(spec);
  auto snap = run(spec);
  EXPECT_TRUE(run.failures().empty());
  std::set<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(t / "dst")) left.insert(fs::relative(e.path(), t / "dst"));
  EXPECT_EQ(left, (std::set<std::string>{"Readme", "keep", "keep/inner", in_flight}));
  EXPECT_EQ(slurp(t / "dst/Readme"), "new");
  EXPECT_TRUE(fs::exists(t / "src/keep/inner"));  // the link's target is untouched
  int removed = 0;
  for (const Change& c : run.sink->changes())
    if (const auto* r = std::get_if<Change::Removed>(&c.value)) removed += r->end == End::Destination;
  // The least possible count: README, extra.txt, gone, keep/stale and link-out are five. What lies
  // inside gone may be reported as part of it or entry by entry, so more is allowed.
  EXPECT_GE(removed, 5);
  EXPECT_GE(snap.removed, 5u);
}

// ---- Moves

TEST(CopyRun, AFolderMoveOnOneVolumeIsOneRenameUnlessSomethingInsideIsKept) {
  {
    TempDir t;
    t.write("src/tree/a", "a");
    t.write("src/tree/sub/b", "b");
    CopySpec spec = local_spec(t / "src/tree", t / "dst/tree");
    spec.is_move = true;
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty());
    EXPECT_EQ(snap.done, 1u);
    EXPECT_EQ(snap.landed, 1u);
    EXPECT_EQ(snap.total, 1u);
    EXPECT_FALSE(fs::exists(t / "src/tree"));
    EXPECT_EQ(slurp(t / "dst/tree/sub/b"), "b");
    EXPECT_EQ(run.sink->changes().size(), 2u);  // the parent made, and one Moved
  }
  {
    TempDir t;
    t.write("src/tree/a", "a");
    t.write("src/tree/sub/b", "b");
    t.write("src/tree/held/c", "c");
    CopySpec spec = local_spec(t / "src/tree", t / "dst/tree");
    spec.is_move = true;
    // One path to be kept deep inside is enough to rule out renaming the whole tree, since that
    // would carry held/c along. The run has to go file by file: a and sub/b move, held/c stays.
    spec.keep.insert(t / "src/tree/held/c");
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty());
    EXPECT_EQ(snap.landed, 2u);
    EXPECT_EQ(snap.kept, 1u);
    EXPECT_EQ(slurp(t / "src/tree/held/c"), "c");
    // A source folder that the move has emptied goes too, while held remains because it still has
    // a file in it.
    EXPECT_FALSE(fs::exists(t / "src/tree/sub"));
    EXPECT_FALSE(fs::exists(t / "src/tree/a"));
    EXPECT_EQ(slurp(t / "dst/tree/sub/b"), "b");
    EXPECT_EQ(count_of(run.sink->changes(), 3), 2);  // each file renamed on its own
  }
}

TEST(CopyRun, AMoveOntoADestinationThatLooksTheSameComparesBytes) {
  struct Case {
    const char* name;
    const char* dst_bytes;
    Existing existing;
    bool source_left;
    const char* dst_after;
  };
  // All contents are 5 bytes long and the times below are 1 s apart, within the 2 s that count as
  // the same. A plain copy could skip such a file, but a move deletes its source, so the bytes
  // must be compared first: "diff!" has to be replaced or the source has to stay.
  const Case cases[] = {
      {"equal bytes: the source goes", "same!", Existing::ReplaceAll, false, "same!"},
      {"other bytes are replaced", "diff!", Existing::ReplaceAll, false, "same!"},
      {"other bytes kept by policy keep the source", "diff!", Existing::KeepExisting, true, "diff!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    auto src = t.write("src/f", "same!");
    auto dst = t.write("dst/f", c.dst_bytes);
    set_time(src, at(1'600'000'000));
    set_time(dst, at(1'600'000'001));
    CopySpec spec = local_spec(src, dst);
    spec.is_move = true;
    spec.existing = c.existing;
    Runner run(spec);
    run(spec);
    EXPECT_TRUE(run.failures().empty());
    EXPECT_EQ(fs::exists(src), c.source_left);
    EXPECT_EQ(slurp(dst), c.dst_after);
  }
}

// ---- Destinations that take whole files only

TEST(CopyRun, AWholeWritesDestinationGetsNoFoldersPartFilesKeptNamesOrPrune) {
  TempDir t;
  t.write("src/a", "new a");
  t.write("src/sub/b", "new b");
  t.write("src/sub/missing/c", "c");
  t.write("dst/a", "old a, longer");
  t.mkdir("dst/sub");
  t.write("dst/extra", "stays");
  auto hook = std::make_shared<HookFs>();
  hook->whole_writes_only = true;
  // The first pass asks for everything such a destination cannot do, a move and a mirror, and the
  // second for a kept-both name. The sources must be left in place even by the move, and
  // src/sub/missing is not created on the other side.
  for (Existing existing : {Existing::ReplaceAll, Existing::KeepBoth}) {
    CopySpec spec = spec_of(vfs::LocalFs::arc(), hook, t / "src", t / "dst");
    spec.existing = existing;
    spec.is_move = existing == Existing::ReplaceAll;
    // Both branches need the same type, hence the spelled-out optional. An empty one leaves the
    // mirror setting unset, which is not the same as setting it to false.
    spec.mirror = existing == Existing::ReplaceAll ? std::optional<bool>(true) : std::nullopt;
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_EQ(snap.folders_created, 0u);
    EXPECT_FALSE(fs::exists(t / "dst/sub/missing"));
    EXPECT_TRUE(part_files(t / "dst").empty());
    EXPECT_FALSE(fs::exists(t / "dst/a (Copy)"));
    EXPECT_EQ(slurp(t / "dst/extra"), "stays");
    EXPECT_TRUE(fs::exists(t / "src/a"));
    EXPECT_TRUE(fs::exists(t / "src/sub/b"));
  }
  // Checked after both passes, so the KeepBoth pass must also leave the contents written by the
  // first one in place.
  EXPECT_EQ(slurp(t / "dst/a"), "new a");
  EXPECT_EQ(slurp(t / "dst/sub/b"), "new b");
}

// ---- Names and aliases

TEST(CopyRun, NamesThatWouldNameAnotherPlaceFailAndTheRestGoesOn) {
  TempDir t;
  t.write("src/ok", "ok");
  t.write("outside/victim", "safe");
  auto hook = std::make_shared<HookFs>();
  // Adds entries to the listing of src that no real folder would return. As folders, ".." and "."
  // joined to a path lead to the parent or back to the same place, so a run that took them would
  // read and write outside its tree.
  hook->on_listing = [&](const fs::path& folder, auto& entries) {
    if (folder != t / "src") return;
    for (const char* name : {"..", ".", ""}) {
      vfs::VfsEntry e{name, folder / name, {}};
      e.metadata.kind = vfs::EntryKind::Folder;
      entries.push_back(std::move(e));
    }
  };
  CopySpec spec = spec_of(hook, vfs::LocalFs::arc(), t / "src", t / "dst");
  // Raises the stakes: a mirror that accepted ".." as a folder could delete outside/victim while
  // removing extras.
  spec.mirror = true;
  Runner run(spec);
  auto snap = run(spec);
  auto failures = run.failures();
  ASSERT_GE(failures.size(), 1u);
  for (const auto& f : failures) EXPECT_EQ(f.message, "this name cannot be used at the destination");
  EXPECT_EQ(slurp(t / "dst/ok"), "ok");
  EXPECT_EQ(slurp(t / "outside/victim"), "safe");
  EXPECT_EQ(snap.landed, 1u);
}

TEST(CopyRun, AFolderReachedAgainThroughALinkIsNotCopiedIntoItself) {
  TempDir t;
  t.write("src/f", "f");
  // A link the submission check cannot see: its target does not exist yet.
  fs::create_directory_symlink(t / "dst/new", t / "src/alias");
  // This provider follows links, so src/alias looks like a folder once dst/new exists, and the run
  // creates that folder itself. The walk then meets its own output and has to stop there, or it
  // would nest alias inside alias.
  auto following = std::make_shared<const vfs::LocalFs>(true);
  CopySpec spec = spec_of(following, vfs::LocalFs::arc(), t / "src", t / "dst/new");
  Runner run(spec);
  run(spec);
  EXPECT_EQ(run.messages(), std::vector<std::string>{"a folder cannot be copied into itself"});
  EXPECT_EQ(slurp(t / "dst/new/f"), "f");
  EXPECT_FALSE(fs::exists(t / "dst/new/alias/alias"));
}

TEST(CopyRun, ADestinationFolderThatIsALinkIsNeverMergedInto) {
  TempDir t;
  t.write("src/sub/f", "new");
  t.write("elsewhere/f", "outside the tree");
  t.mkdir("dst");
  // Merging would overwrite elsewhere/f through the link. The run has to treat the link as
  // something in the way and must not see it as the folder it points to.
  fs::create_directory_symlink(t / "elsewhere", t / "dst/sub");
  CopySpec spec = local_spec(t / "src", t / "dst");
  Runner run(spec);
  run(spec);
  EXPECT_EQ(run.messages(), std::vector<std::string>{"a file with this name is in the way"});
  EXPECT_EQ(slurp(t / "elsewhere/f"), "outside the tree");
}

// A folder the run made, swapped for a link to a folder outside the tree
// while the run fills it: the files meant for it go into the folder the run
// holds, and its times and mode are set on nothing, outside or not.
TEST(CopyRun, AMadeFolderSwappedForALinkSendsNothingThroughTheLink) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "copied by the disk");
    TempDir t;
    t.write("src/top/f", "copied");
    t.write("src/top/sub/g", "deeper");
    t.write("outside/kept", "outside");
    // The source folders get mode 0700 and a time of 1'000'000'000, while outside has 0755 and
    // 1'500'000'000. If either were applied through the link, outside would visibly change.
    for (const char* folder : {"src/top", "src/top/sub"}) {
      ASSERT_EQ(::chmod((t / folder).c_str(), 0700), 0);
      set_time(t / folder, at(1'000'000'000));
    }
    ASSERT_EQ(::chmod((t / "outside").c_str(), 0755), 0);
    set_time(t / "outside", at(1'500'000'000));
    struct stat before {};
    ASSERT_EQ(::stat((t / "outside").c_str(), &before), 0);
    t.mkdir("dst");
    auto source = std::make_shared<HookFs>();
    source->no_volumes = streamed;
    // Once the run has made the folder; the counting pass lists the source
    // too, maybe before that.
    std::mutex swap_mutex;
    bool swapped = false;
    source->on_listing = [&](const vfs::Path& p, auto&) {
      // Listings can come from the counting pass and from the copy at the same time, so the check
      // and the swap are done under one lock.
      std::lock_guard lock(swap_mutex);
      std::error_code ec;
      if (p != t / "src/top" || swapped || fs::is_symlink(t / "dst/top", ec) || !fs::is_directory(t / "dst/top", ec))
        return;
      swapped = true;
      // A rename keeps the folder itself and changes only its name. A run that holds the folder
      // open goes on writing into it, now under dst/moved, while one that looks it up again by
      // path ends up in outside.
      fs::rename(t / "dst/top", t / "dst/moved");
      fs::create_directory_symlink(t / "outside", t / "dst/top");
    };
    CopySpec spec = spec_of(source, vfs::LocalFs::arc(), t / "src", t / "dst");
    Runner run(spec);
    run(spec);
    ASSERT_TRUE(swapped);

    std::set<std::string> outside;
    for (const auto& e : fs::directory_iterator(t / "outside")) outside.insert(e.path().filename());
    EXPECT_EQ(outside, std::set<std::string>{"kept"});
    EXPECT_EQ(slurp(t / "outside/kept"), "outside");
    struct stat after {};
    ASSERT_EQ(::stat((t / "outside").c_str(), &after), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // What the run made is where the run put it.
    EXPECT_EQ(slurp(t / "dst/moved/f"), "copied");
    EXPECT_EQ(slurp(t / "dst/moved/sub/g"), "deeper");
    EXPECT_TRUE(fs::is_symlink(t / "dst/top"));
    std::set<fs::path> failed;
    for (const Failure& f : run.failures()) failed.insert(f.path);
    // The swap may not pass in silence: the folder no longer found under its name has to be among
    // the failures.
    EXPECT_TRUE(failed.contains(t / "dst/top")) << ::testing::PrintToString(run.messages());
  }
}

// ---- Workers

TEST(CopyRun, AnExceptionOnAWorkerIsOneInternalErrorAndTheJobEnds) {
  TempDir t;
  t.write("src/a", "a");
  t.write("src/b", "b");
  auto hook = std::make_shared<HookFs>();
  hook->no_volumes = true;
  // Atomic because more than one worker can call the hook at once. The increment returns 0 to a
  // single caller, so exactly one of the two files throws and the other has to land.
  std::atomic<int> thrown{0};
  hook->after_first_bytes = [&](const fs::path&) {
    if (thrown++ == 0) throw std::runtime_error("boom");
  };
  CopySpec spec = spec_of(vfs::LocalFs::arc(), hook, t / "src", t / "dst");
  Runner run(spec);
  auto snap = run(spec);
  EXPECT_EQ(run.messages(), std::vector<std::string>{"internal error: boom"});
  EXPECT_EQ(snap.state, JobState::Done);
  EXPECT_EQ(snap.landed, 1u);
  EXPECT_TRUE(part_files(t / "dst").empty());
}

// ---- Sources inside revisions and archives

TEST(CopyRun, CopiesOutOfARevisionAndAnArchiveGiveTheirBytesAndMovesOutAreRefused) {
  TempDir t;
  t.write("repo/a.txt", "alpha\n");
  t.write("repo/sub/b.bin", copy_random_bytes(70000, 5));
  // HOME and GIT_CONFIG_NOSYSTEM keep the machine's own git settings out of the test, and the
  // names in the environment supply the identity that a commit needs.
  std::string git = "cd " + quoted(t / "repo") +
                    " && export GIT_CONFIG_NOSYSTEM=1 HOME=" + quoted(t.path()) +
                    " GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@e GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@e"
                    " && git init -q -b main . && git add -A && git commit -qm one";
  ASSERT_EQ(std::system(git.c_str()), 0);
  ASSERT_EQ(std::system(("cd " + quoted(t / "repo") + " && zip -qr " + quoted(t / "a.zip") + " a.txt sub").c_str()), 0);
  // The work tree changes afterwards: only the revision's bytes may come out.
  t.write("repo/a.txt", "changed since\n");

  auto revision = vfs::git::GitFs::open(t / "repo", "HEAD");
  ASSERT_TRUE(revision) << revision.error().message;
  auto archive = vfs::zip::ZipFs::open_file(t / "a.zip");
  ASSERT_TRUE(archive) << archive.error().message;
  struct Case {
    const char* name;
    vfs::SharedVfs provider;
    std::string expect_a, expect_b;
  };
  // The expected bytes come from git and unzip themselves, so the providers are measured against
  // the real tools and not against their own reading.
  const Case cases[] = {
      {"git", *revision, sh("cd " + quoted(t / "repo") + " && git show HEAD:a.txt"),
       sh("cd " + quoted(t / "repo") + " && git show HEAD:sub/b.bin")},
      {"zip", *archive, sh("unzip -p " + quoted(t / "a.zip") + " a.txt"),
       sh("unzip -p " + quoted(t / "a.zip") + " sub/b.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out = t / "out" / c.name;
    // Paths inside a revision or an archive start at its own root, so "/a.txt" has nothing to do
    // with the root of the disk.
    CopySpec spec = spec_of(c.provider, vfs::LocalFs::arc(), "/a.txt", out / "a.txt");
    spec.items.emplace_back("/sub", out / "sub");
    Runner run(spec);
    auto snap = run(spec);
    EXPECT_TRUE(run.failures().empty()) << run.messages().front();
    EXPECT_EQ(snap.landed, 2u);
    EXPECT_EQ(slurp(out / "a.txt"), c.expect_a);
    EXPECT_EQ(slurp(out / "sub/b.bin"), c.expect_b);
    // Guards the test's own yardstick: had a tool returned the changed work tree file, both sides
    // could agree on the wrong bytes.
    EXPECT_EQ(c.expect_a, "alpha\n");
    EXPECT_TRUE(part_files(out).empty());

    spec.is_move = true;
    // Refusing a move is checked on submission, so this goes through the engine and not through
    // the Runner, which calls run directly. The spec is still complete, as the Runner worked on a
    // copy.
    TransferEngine engine;
    auto refused = engine.submit(spec);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "nothing can be moved out of a read-only place");
  }
}

}  // namespace
}  // namespace quibra::core::transfer
