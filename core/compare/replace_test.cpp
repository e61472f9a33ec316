/*
 * Tests the replace job against real files in temporary folders, and against Git, zip and
 * fault-injecting providers. Most tests build targets with target(), pass them through run(),
 * which starts a job and waits for its end, and then compare the files on disk, the counters and
 * the failures. ProbeFs wraps the local disk with hooks, and Held uses them to stop a worker at a
 * known byte, so that stopping, dropping and outside changes happen at a fixed point and not by
 * chance. Many tests also list the folder afterwards to show that no temporary was left behind.
 */
#include "core/compare/replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "core/compare/align.h"
#include "core/compare/search_scan.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"
#include "core/vfs/zip_fs.h"
#include "quibra_test_paths.h"

namespace quibra::core::replace {
namespace {

using search_query::QueryMode;
using testing::slurp;
using testing::TempDir;

SearchQuery literal(std::string text, bool case_sensitive = true) {
  return SearchQuery{std::move(text), case_sensitive, false, QueryMode::Text};
}

vfs::SharedVfs local() { return vfs::LocalFs::arc(); }

// A path that the disk cannot measure, such as a vanished file or one inside an archive or a
// repository, gets size 0. The size feeds only the byte counters, so such targets still run.
ReplaceTarget target(const fs::path& p, vfs::SharedVfs v = local(), unsigned side = 0) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  ReplaceTarget t;
  t.path = p;
  t.vfs = std::move(v);
  t.size = ec ? 0 : size;
  t.side = side;
  return t;
}

struct Ran {
  ReplaceProgress progress;
  std::vector<ReplaceFailure> failures;
};

// A job that does not start is recorded as a test failure and gives empty results, so callers need
// no check of their own. Progress is read after wait(), when the counters no longer move.
Ran run(ReplaceRequest request) {
  auto job = ReplaceJob::start(std::move(request));
  if (!job) {
    ADD_FAILURE() << job.error();
    return {};
  }
  job->wait();
  return {job->progress(), job->failures()};
}

ReplaceRequest request(SearchQuery query, std::string replacement, std::vector<ReplaceTarget> targets,
                       unsigned threads = 1) {
  return ReplaceRequest{std::move(query), std::move(replacement), std::move(targets), threads, false};
}

// Names in the folder that are not `keep`: what a rewrite left behind.
std::vector<std::string> others_in(const fs::path& folder, const std::set<std::string>& keep) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (!keep.contains(e.path().filename().native())) out.push_back(e.path().filename().native());
  return out;
}

struct stat stat_of(const fs::path& p) {
  // Uses lstat, so for a symbolic link this describes the link and not the file behind it.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// The local disk with hooks: a stream that stops once at a chosen byte
// count, a look at each write just before the caller's bytes go in, writes
// refused at chosen paths, and optionally the caps of an in-place provider
// (whose writes then go straight into the file).
class ProbeFs final : public vfs::Vfs {
 public:
  explicit ProbeFs(bool follow_links = false) : local_(follow_links) {}

  // While this is unset, streams are handed out as the local disk gives them. The hooks here are
  // read without a lock, so a test sets them before it starts the job.
  std::optional<uint64_t> gate_after;
  std::function<void()> at_gate;
  std::function<void(const vfs::Path&)> before_write;
  std::set<vfs::Path> refused_writes;
  bool in_place = false;
  // Runs when the last owner lets go of the provider, which lets a test see that the job's state
  // has been released.
  std::function<void()> on_destroy;
  ~ProbeFs() override {
    if (on_destroy) on_destroy();
  }

  std::string debug_text() const override { return "ProbeFs"; }
  vfs::VfsCaps caps() const override {
    vfs::VfsCaps c = local_.caps();
    // This one capability sends replace_in() down its in-memory path; the others stay those of the
    // local disk.
    if (in_place) c.content_edits_only = true;
    return c;
  }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override { return local_.metadata(p); }
  base::IoResult<vfs::VfsMetadata> entry_metadata(const vfs::Path& p) const override {
    return local_.entry_metadata(p);
  }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    return local_.read_dir(p);
  }
  base::IoResult<content::FileContentReadonly> open_content(const vfs::Path& p) const override {
    return local_.open_content(p);
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override {
    auto s = local_.open_read(p);
    if (!s || !gate_after) return s;
    // The stream gets its own copy of the count and the hook, so changing them later does not
    // affect a stream that is already open.
    return std::make_unique<Gated>(std::move(*s), *gate_after, at_gate);
  }
  base::IoResult<vfs::Path> read_link(const vfs::Path& p) const override { return local_.read_link(p); }
  vfs::WatchGuardBox watch(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  base::IoResult<void> write_file(const vfs::Path& p, const vfs::WriteContent& c) const override {
    // Refused before the content routine is called, so the job has no outcome of its own and has
    // to report this message.
    if (refused_writes.contains(p)) return base::io_error(base::IoErrorKind::PermissionDenied, p.native() + ": permission denied");
    if (in_place) {
      // Straight into the file, as an index edit would.
      std::string bytes;
      struct Collect : vfs::ByteWriter {
        std::string& out;
        explicit Collect(std::string& o) : out(o) {}
        base::IoResult<void> write(std::span<const std::byte> b) override {
          out.append(reinterpret_cast<const char*>(b.data()), b.size());
          return {};
        }
      } collect(bytes);
      // The content is collected first and the file is opened for truncation only after the
      // routine succeeded; an error leaves the file as it was.
      if (auto r = c(collect); !r) return r;
      std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
      return {};
    }
    return local_.write_file(p, [&](vfs::ByteWriter& w) {
      // Called from inside the local provider's write, when its temporary exists but none of the
      // caller's bytes have gone in.
      if (before_write) before_write(p);
      return c(w);
    });
  }
  base::IoResult<void> copy_file(const vfs::Path& a, const vfs::Path& b) const override { return local_.copy_file(a, b); }
  base::IoResult<void> remove_file(const vfs::Path& p) const override { return local_.remove_file(p); }
  base::IoResult<void> rename(const vfs::Path& a, const vfs::Path& b) const override { return local_.rename(a, b); }

 private:
  class Gated : public vfs::ByteStream {
   public:
    Gated(vfs::ByteStreamBox in, uint64_t after, std::function<void()> hook)
        : in_(std::move(in)), after_(after), hook_(std::move(hook)) {}
    base::IoResult<size_t> read(std::span<std::byte> buf) override {
      // Tested before a read, not after it. With a gate at 8192 and reads of up to 8192 bytes, a
      // full first read passes, its lines are handled, and the hook runs when the reader asks for
      // more.
      if (!passed_ && delivered_ >= after_) {
        // Set before the hook is called, so that the hook runs once per stream however many reads
        // follow.
        passed_ = true;
        if (hook_) hook_();
      }
      auto n = in_->read(buf);
      if (n) delivered_ += *n;
      return n;
    }

   private:
    vfs::ByteStreamBox in_;
    uint64_t after_;
    std::function<void()> hook_;
    uint64_t delivered_ = 0;
    bool passed_ = false;
  };
  vfs::LocalFs local_;
};

// ---- Rewriting files

TEST(ReplaceRewrite, LinesAreRewrittenOrLeftAsTheyWere) {
  // The NUL is at offset 100, well inside the probed start of the file, so the file is skipped
  // although "foo" follows.
  const std::string nul_at_100 = std::string(100, 'a') + '\0' + "foo\n";
  // The first line is 8996 + 4 = 9000 bytes long, which puts the NUL at offset 9000, past the 8192
  // that are probed. The length 5 is given because a C string would end at its leading NUL.
  const std::string nul_at_9000 = std::string(8996, 'a') + "foo\n" + std::string("\0foo\n", 5);
  struct Case {
    const char* name;
    SearchQuery query;
    std::string replacement;
    bool keep_case;
    std::string before, after;
    uint64_t replaced;
    std::string failure;  // empty: no failure
    bool skipped = false;
  };
  // Each case gives the whole file before and after. In "crlf", the content of the second line is
  // "bar foo"; its match is replaced and the "\r\n" is put back from the line as read. In "invalid
  // utf-8 with a match", the first line alone could be replaced, yet the file stays whole because
  // its second line fails.
  const Case cases[] = {
      {"crlf", literal("foo"), "x", false, "foo\r\nbar foo\r\n", "x\r\nbar x\r\n", 2, ""},
      {"anchor before crlf", SearchQuery{"o$", true, false, QueryMode::Regex}, "0", false, "foo\r\nfoo", "fo0\r\nfo0",
       2, ""},
      {"lone cr at the end", literal("foo"), "x", false, "a\rfoo\r", "a\rx\r", 1, ""},
      {"no line end", literal("foo"), "bar", false, "foo", "bar", 1, ""},
      {"nul at 100", literal("foo"), "x", false, nul_at_100, nul_at_100, 0, "", true},
      {"nul at 9000", literal("foo"), "x", false, nul_at_9000,
       std::string(8996, 'a') + "x\n" + std::string("\0x\n", 3), 2, ""},
      {"invalid utf-8 without a match", literal("foo"), "x", false, "\xff\xfe\nfoo\n", "\xff\xfe\nx\n", 1, ""},
      {"invalid utf-8 with a match", literal("foo"), "x", false, "ok foo\n\xff foo\n", "ok foo\n\xff foo\n", 0,
       "not UTF-8"},
      {"keep case", literal("soft", false), "hard", true, "Soft SOFT soft\n", "Hard HARD hard\n", 3, ""},
      {"case not kept", literal("soft", false), "hard", false, "Soft SOFT\n", "hard hard\n", 2, ""},
      {"captures", SearchQuery{"(\\w+)@old", true, false, QueryMode::Regex}, "$1@new", false, "me@old, you@old\n",
       "me@new, you@new\n", 2, ""},
      {"no capture expansion for text", literal("a"), "$1", false, "a\n", "$1\n", 1, ""},
      {"a match never spans lines", SearchQuery{"a\\s+b", true, false, QueryMode::Regex}, "x", false, "a\nb a b\n",
       "a\nb x\n", 1, ""},
      // \C takes one byte, half of "é": that match stays, the whole one goes.
      {"half a character", SearchQuery{"a\\C", true, false, QueryMode::Regex}, "x", false, "aé ab\n", "aé x\n", 1,
       ""},
  };
  for (const Case& c : cases) {
    // A folder for each case, so that the check for leftovers sees only what this case made.
    TempDir dir;
    const fs::path p = dir.write("f.txt", c.before);
    ReplaceRequest r = request(c.query, c.replacement, {target(p)});
    r.keep_case = c.keep_case;
    const Ran ran = run(std::move(r));
    EXPECT_EQ(slurp(p), c.after) << c.name;
    // A skipped or failed file does not change the state of the job: it ran through its targets
    // and was not stopped.
    EXPECT_EQ(ran.progress.state, ReplaceState::Finished) << c.name;
    EXPECT_EQ(ran.progress.replaced_left, c.replaced) << c.name;
    EXPECT_EQ(ran.progress.files_changed, c.replaced > 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(ran.progress.files_skipped, c.skipped ? 1u : 0u) << c.name;
    EXPECT_EQ(ran.progress.files_done, 1u) << c.name;
    // Holds for files given up early as well. With the NUL at offset 100 nothing is reported by
    // rewrite(), and work() adds all 105 bytes.
    EXPECT_EQ(ran.progress.bytes_done, c.before.size()) << c.name;
    if (c.failure.empty()) {
      // The message is put together only if the check fails, so the first element is never read
      // from an empty list.
      EXPECT_TRUE(ran.failures.empty()) << c.name << ": " << ran.failures[0].message;
    } else {
      ASSERT_EQ(ran.failures.size(), 1u) << c.name;
      EXPECT_EQ(ran.failures[0], (ReplaceFailure{p, c.failure})) << c.name;
    }
    EXPECT_THAT(others_in(dir.path(), {"f.txt"}), ::testing::IsEmpty()) << c.name;
  }
}

TEST(ReplaceRewrite, AFileWithoutAMatchIsNotTouched) {
  TempDir dir;
  const fs::path p = dir.write("f.txt", "nothing here\n");
  const fs::path q = dir.write("g.txt", "foo\n");
  // Taken before the run, to compare with the state afterwards. A replacing write would give the
  // path a new inode, even with the same bytes in it.
  const struct stat before = stat_of(p);
  // The second file is on side 1, so its replacement has to show up in the right count and leave
  // the left one at zero.
  const Ran ran = run(request(literal("foo"), "bar", {target(p), target(q, local(), 1)}, 2));
  const struct stat after = stat_of(p);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(ran.progress.files_changed, 1u);
  EXPECT_EQ(ran.progress.replaced_left, 0u);
  EXPECT_EQ(ran.progress.replaced_right, 1u);
  EXPECT_EQ(slurp(q), "bar\n");
  EXPECT_THAT(others_in(dir.path(), {"f.txt", "g.txt"}), ::testing::IsEmpty());
}

TEST(ReplaceRewrite, LongLinesFailAtTheLimit) {
  TempDir dir;
  // The terminator counts towards the line: kLongestLine - 4 letters and the 4 bytes of "foo\n"
  // make exactly the limit. The next file is one byte longer and is refused.
  const fs::path at = dir.write("at.txt", std::string(kLongestLine - 4, 'a') + "foo\n");
  const fs::path over = dir.write("over.txt", std::string(kLongestLine - 3, 'a') + "foo\n");
  const Ran ran = run(request(literal("foo"), "x", {target(at), target(over)}));
  EXPECT_EQ(ran.progress.files_changed, 1u);
  ASSERT_EQ(ran.failures.size(), 1u);
  EXPECT_EQ(ran.failures[0], (ReplaceFailure{over, "a line too long to be text"}));
  // "foo" became "x", two bytes shorter. The refused file below still has its full size.
  EXPECT_EQ(fs::file_size(at), kLongestLine - 2);
  EXPECT_EQ(fs::file_size(over), kLongestLine + 1);
}

TEST(ReplaceRewrite, ChangedPairsChangeOnlyTheirChangedLines) {
  TempDir dir;
  const fs::path l = dir.write("l.txt", "foo0\nfoo1\nfoo2\nfoo3\nfoo4\n");
  const fs::path r = dir.write("r.txt", "foo0\nfoo1\nfooX\nfooY\nfoo4\n");
  auto pair = std::make_shared<const ChangedPair>(search_scan::ScanSource::file(l, local()),
                                                  search_scan::ScanSource::file(r, local()),
                                                  std::array<std::string, 2>{"l.txt", "r.txt"});
  const auto query = literal("foo").compile();
  ASSERT_TRUE(query);
  // Asked for directly first, so that a wrong range shows up here and is not mistaken for a
  // mistake in the rewriting.
  const auto lines = pair->changed_lines(1, *query, base::CancellationToken());
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (Ranges{{2, 4}}));
  ReplaceTarget t = target(r, local(), 1);
  t.changed = pair;
  t.changed_side = 1;
  const Ran ran = run(request(literal("foo"), "bar", {t}));
  EXPECT_EQ(slurp(r), "foo0\nfoo1\nbarX\nbarY\nfoo4\n");
  EXPECT_EQ(ran.progress.replaced_right, 2u);
}

// ---- The job

TEST(ReplaceJobRun, StartRefusesWhatCannotBeReplaced) {
  struct Case {
    SearchQuery query;
    std::string error;
  };
  // The error for the bad pattern is taken from compile() itself, so the test asks that start()
  // passes the text on and does not depend on the regex library's wording.
  const Case cases[] = {
      {SearchQuery{"66 6f", true, false, QueryMode::Hex}, "a hex query is not replaced"},
      {SearchQuery{"(", true, false, QueryMode::Regex}, SearchQuery{"(", true, false, QueryMode::Regex}.compile().error()},
  };
  for (const Case& c : cases) {
    auto job = ReplaceJob::start(request(c.query, "x", {}));
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), c.error);
  }
}

TEST(ReplaceJobRun, WorkersFollowTheTargets) {
  TempDir dir;
  std::vector<ReplaceTarget> three;
  for (int i = 0; i < 3; ++i) three.push_back(target(dir.write("f" + std::to_string(i), "foo\n")));
  struct Case {
    size_t targets;
    unsigned threads, workers;
  };
  // The text is replaced with itself, so the same three files match again in each case and keep
  // their 4 bytes. The last case has no targets and must still come to an end with its one worker.
  for (const Case c : {Case{3, 8, 3}, Case{3, 0, 1}, Case{3, 2, 2}, Case{0, 4, 1}}) {
    auto job = ReplaceJob::start(request(literal("foo"), "foo", {three.begin(), three.begin() + std::ptrdiff_t(c.targets)}, c.threads));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->worker_threads(), c.workers);
    job->wait();
    const ReplaceProgress p = job->progress();
    EXPECT_EQ(p.state, ReplaceState::Finished);
    EXPECT_EQ(p.files_done, c.targets);
    EXPECT_EQ(p.files_total, c.targets);
    // The files kept their size between measuring and reading, so the bytes counted add up to the
    // total exactly.
    EXPECT_EQ(p.bytes_done, p.bytes_total);
    EXPECT_EQ(p.replaced_left, c.targets);
    EXPECT_FALSE(p.current);
  }
}

TEST(ReplaceJobRun, FailuresAreCountedAllAndStoredUpToAHundred) {
  TempDir dir;
  std::vector<ReplaceTarget> targets;
  // These files are never created, so each one fails at its first metadata lookup.
  for (int i = 0; i < 150; ++i) targets.push_back(target(dir / ("vanished-" + std::to_string(i))));
  targets.push_back(target(dir.write("ok.txt", "foo\n")));
  // With four workers the order of the failures is not fixed, so the checks below look at their
  // kind and not at which of the 150 were stored.
  const Ran ran = run(request(literal("foo"), "bar", std::move(targets), 4));
  EXPECT_EQ(ran.progress.files_failed, 150u);
  EXPECT_EQ(ran.progress.files_changed, 1u);
  EXPECT_EQ(ran.progress.files_done, 151u);
  // The counter goes on to 150 while the list stops at its limit; the good file at the end is
  // still replaced.
  ASSERT_EQ(ran.failures.size(), kStoredFailures);
  for (const ReplaceFailure& f : ran.failures) {
    EXPECT_THAT(f.path.filename().native(), ::testing::StartsWith("vanished-"));
    EXPECT_THAT(f.message, ::testing::HasSubstr("no such file"));
  }
  EXPECT_EQ(slurp(dir / "ok.txt"), "bar\n");
}

// A job held at a chosen byte of a file until the test lets it go on.
struct Held {
  std::shared_ptr<ProbeFs> fs = std::make_shared<ProbeFs>();
  // The worker sets `reached` when it gets to the gate and then waits until the test sets `go`.
  std::promise<void> reached;
  std::promise<void> go;
  // Made from `go`, so it has to be declared after it: members are initialized in the order of
  // their declaration.
  std::shared_future<void> go_future = go.get_future().share();
  explicit Held(uint64_t after) {
    fs->gate_after = after;
    fs->at_gate = [this] {
      // A promise can be set only once, so one Held serves one gated stream. The hook also keeps a
      // pointer to this object, which must stay in place until the worker has passed.
      reached.set_value();
      go_future.wait();
    };
  }
};

TEST(ReplaceJobRun, StoppingMidFileLeavesItAsItWas) {
  TempDir dir;
  std::string text;
  // 20000 lines of 8 bytes are 160000 bytes, far more than the gate, so the worker is certain to
  // be held in the middle of the file.
  for (int i = 0; i < 20000; ++i) text += "foo bar\n";
  const fs::path p = dir.write("f.txt", text);
  const fs::path later = dir.write("later.txt", "foo\n");
  Held held(kReadBuffer);
  auto job = ReplaceJob::start(request(literal("foo"), "x", {target(p, held.fs), target(later)}));
  ASSERT_TRUE(job);
  // From here the worker stands inside a read, so the progress below cannot change while it is
  // looked at.
  held.reached.get_future().wait();
  ReplaceProgress p1 = job->progress();
  EXPECT_EQ(p1.state, ReplaceState::Running);
  EXPECT_EQ(p1.current, p);
  // 8192 bytes are 1024 whole lines of 8 bytes. A line length that does not divide the buffer
  // would leave an unfinished line uncounted.
  EXPECT_EQ(p1.bytes_done, kReadBuffer);
  // Cancelled before the worker is let go, so it meets the request at the first line after the
  // gate.
  job->cancel();
  held.go.set_value();
  job->wait();
  const ReplaceProgress end = job->progress();
  EXPECT_EQ(end.state, ReplaceState::Stopped);
  // Neither file counts as done: the first was broken off, and the single worker ended without
  // taking the second.
  EXPECT_EQ(end.files_done, 0u);
  EXPECT_FALSE(end.current);
  EXPECT_EQ(slurp(p), text);
  EXPECT_EQ(slurp(later), "foo\n");
  EXPECT_THAT(others_in(dir.path(), {"f.txt", "later.txt"}), ::testing::IsEmpty());
  // Frozen once ended.
  EXPECT_EQ(job->progress().elapsed, end.elapsed);
}

TEST(ReplaceJobRun, DroppingTheHandleStopsTheJob) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "foo bar\n";
  const fs::path p = dir.write("f.txt", text);
  // Declared outside the block, because the worker still uses them after the handle is gone.
  std::promise<void> reached, go, freed;
  {
    auto fs = std::make_shared<ProbeFs>();
    fs->gate_after = kReadBuffer;
    fs->at_gate = [&] {
      reached.set_value();
      go.get_future().wait();
    };
    // The worker holds the job's state, and with it the provider, until it ends.
    fs->on_destroy = [&] { freed.set_value(); };
    // The test gives up its own reference to the provider here; if it kept one, the destruction
    // waited for below would not show that the job had let go.
    auto job = ReplaceJob::start(request(literal("foo"), "x", {target(p, std::move(fs))}));
    ASSERT_TRUE(job);
    reached.get_future().wait();
  }
  // The handle was dropped at the end of the block while the worker was still held, so the job is
  // already cancelled when the worker goes on.
  go.set_value();
  // The handle can no longer be waited on. The provider's destruction stands in for it, as it
  // shows that the worker has released the state.
  freed.get_future().wait();
  EXPECT_EQ(slurp(p), text);
  EXPECT_THAT(others_in(dir.path(), {"f.txt"}), ::testing::IsEmpty());
}

// ---- Safety

TEST(ReplaceSafety, AFileChangedSinceItWasSearchedIsRefused) {
  TempDir dir;
  const fs::path p = dir.write("f.txt", "foo\n");
  auto scan = search_scan::SearchScan::start(literal("foo"), {search_scan::ScanTarget{search_scan::ScanSource::file(p, local()), 4, {}}}, 1);
  ASSERT_TRUE(scan);
  while (scan->progress().state == 0) std::this_thread::yield();
  const auto hits = scan->results_from(0);
  ASSERT_EQ(hits.size(), 1u);
  // The scan records what the file was when it was read; this is the value that the replacement
  // compares with.
  ASSERT_TRUE(hits[0].identity);
  // The file grows after the search, so its identity no longer agrees with the recorded one. The
  // replacement has to refuse it before reading any line.
  std::ofstream(p, std::ios::app) << "foo appended\n";
  ReplaceTarget t = target(p);
  t.expected = hits[0].identity;
  Ran ran = run(request(literal("foo"), "x", {t}));
  ASSERT_EQ(ran.failures.size(), 1u);
  EXPECT_EQ(ran.failures[0].message, "changed on disk since it was searched");
  EXPECT_EQ(slurp(p), "foo\nfoo appended\n");

  // Changed while it is being rewritten: caught just before the rename.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "foo bar\n";
  const fs::path q = dir.write("g.txt", text);
  Held held(kReadBuffer);
  // Takes the place of the hook that Held installed, so nothing waits here: the worker itself
  // appends to the file at the gate and goes on reading.
  held.fs->at_gate = [&] {
    std::ofstream(q, std::ios::app) << "late\n";
  };
  // No expected identity is given, so the change is found by comparing with the identity that
  // replace_in() took before it opened the file.
  ran = run(request(literal("foo"), "x", {target(q, held.fs)}));
  ASSERT_EQ(ran.failures.size(), 1u);
  EXPECT_EQ(ran.failures[0].message, "changed on disk since it was searched");
  // The late line is still there: the rewritten copy was dropped and did not replace the newer
  // content.
  EXPECT_EQ(slurp(q), text + "late\n");
  EXPECT_THAT(others_in(dir.path(), {"f.txt", "g.txt"}), ::testing::IsEmpty());
}

TEST(ReplaceSafety, APlantedTemporaryNameIsNeverWrittenThrough) {
  TempDir dir;
  // The links below lead to this file. Had the new text been written through one of them, it would
  // end up here.
  const fs::path outside = dir.write("outside/secret", "keep me\n");
  const fs::path p = dir.write("in/a.txt", "foo\n");
  // Every name the older scheme could have chosen for the first few targets.
  for (int i = 0; i < 4; ++i)
    fs::create_symlink(outside, dir / ("in/.a.txt.quibc-replace-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
  const Ran ran = run(request(literal("foo"), "bar", {target(p)}));
  EXPECT_TRUE(ran.failures.empty());
  EXPECT_EQ(slurp(p), "bar\n");
  EXPECT_EQ(slurp(outside), "keep me\n");
  // The path still names a regular file, so no planted link was renamed over it.
  EXPECT_FALSE(fs::is_symlink(p));
}

TEST(ReplaceSafety, LinksAreNotRewrittenUnlessFollowed) {
  TempDir dir;
  const fs::path real = dir.write("real.txt", "foo\n");
  const fs::path link = dir / "link.txt";
  fs::create_symlink("real.txt", link);
  // The default local provider reports the entry itself as a link, which is refused before
  // anything is opened.
  Ran ran = run(request(literal("foo"), "bar", {target(link)}));
  ASSERT_EQ(ran.failures.size(), 1u);
  EXPECT_EQ(ran.failures[0], (ReplaceFailure{link, "a symbolic link is not rewritten"}));
  EXPECT_EQ(slurp(real), "foo\n");
  // The link has to survive as a link; a rename over its path would have put a regular file there.
  EXPECT_EQ(fs::read_symlink(link), "real.txt");

  // Shown through the link: its target is rewritten and the link stays.
  ran = run(request(literal("foo"), "bar", {target(link, std::make_shared<vfs::LocalFs>(true))}));
  EXPECT_TRUE(ran.failures.empty());
  EXPECT_EQ(slurp(real), "bar\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.txt");
}

TEST(ReplaceSafety, ModesAreKeptAndTemporariesArePrivate) {
  // The modes differ in their group, other and execute bits, so a fixed mode for the temporary or
  // the result would fail for at least some of them.
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0604)}) {
    TempDir dir;
    const fs::path p = dir.write("f.txt", "foo\n");
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    auto spy = std::make_shared<ProbeFs>();
    std::vector<mode_t> seen;
    // Runs while the temporary exists and is still empty, and records the mode of whatever other
    // file it finds for this folder.
    spy->before_write = [&](const vfs::Path&) {
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "f.txt") seen.push_back(stat_of(e.path()).st_mode & 07777);
      // A temporary made without a name shows only among the open files.
      for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // On Linux an unnamed temporary appears here as a link to the folder followed by "/#" and
        // a number. Descriptors that cannot be resolved leave an error in `ec` and are passed
        // over.
        const auto to = fs::read_symlink(fd.path(), ec).string();
        struct stat st {};
        if (!ec && to.starts_with(dir.path().string() + "/#") && ::stat(fd.path().c_str(), &st) == 0)
          seen.push_back(st.st_mode & 07777);
      }
    };
    const Ran ran = run(request(literal("foo"), "bar", {target(p, spy)}));
    EXPECT_TRUE(ran.failures.empty());
    EXPECT_EQ(slurp(p), "bar\n");
    EXPECT_EQ(stat_of(p).st_mode & 07777, mode);
    // The temporary had the file's own mode before any byte went in, never more.
    EXPECT_EQ(seen, std::vector<mode_t>{mode}) << std::oct << mode;
  }
}

// A file the user marked read-only is theirs to unmark: it is listed with
// the reason and left as it was, whatever its folder allows.
TEST(ReplaceSafety, ReadOnlyFilesAreListedAndLeftAsTheyWere) {
  TempDir dir;
  const fs::path kept = dir.write("kept.txt", "foo\n");
  const fs::path other = dir.write("other.txt", "foo\n");
  const fs::path writable = dir.write("writable.txt", "foo\n");
  ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0466), 0);  // others may write it, its owner not
  const struct stat before = stat_of(kept);
  // The writable file comes last, to show that the two refusals before it do not end the job.
  const Ran ran = run(request(literal("foo"), "bar", {target(kept), target(other), target(writable)}));
  std::map<fs::path, std::string> failures;
  for (const ReplaceFailure& f : ran.failures) failures[f.path] = f.message;
  EXPECT_EQ(failures, (std::map<fs::path, std::string>{{kept, "the file is read-only"}, {other, "the file is read-only"}}));
  EXPECT_EQ(ran.progress.files_failed, 2u);
  EXPECT_EQ(ran.progress.files_changed, 1u);
  EXPECT_EQ(slurp(kept), "foo\n");
  EXPECT_EQ(slurp(other), "foo\n");
  EXPECT_EQ(slurp(writable), "bar\n");
  const struct stat after = stat_of(kept);
  // The same inode and mode show that the file was neither replaced nor made writable for a moment
  // and left so.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(others_in(dir.path(), {"kept.txt", "other.txt", "writable.txt"}), std::vector<std::string>{});
}

TEST(ReplaceSafety, KilledMidFileTheTargetIsAsBefore) {
  TempDir dir;
  const fs::path p = dir / "big.txt";
  // One block of at least 1 MiB. Each line carries its own offset, so a shifted or repeated piece
  // would not compare equal.
  std::string block;
  while (block.size() < (1u << 20)) block += "a line with foo in it, " + std::to_string(block.size()) + "\n";
  // At least 256 MiB in all, enough work for the kill to arrive while the child is still writing.
  constexpr int kBlocks = 256;
  {
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < kBlocks; ++i) out << block;
  }
  const struct stat before = stat_of(p);
  // With exec the child takes the place of the shell that popen() starts, so pclose() waits for
  // the child itself.
  const std::string command = "exec " + std::string(QUIBRA_REPLACE_CHILD) + " '" + p.native() + "' foo bar";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  long pid = 0;
  unsigned long long done = 0;
  // Blocks until the child has printed its process id and the bytes done so far, which means that
  // the rewrite is under way.
  ASSERT_EQ(fscanf(child, "%ld %llu", &pid, &done), 2);
  ASSERT_GT(pid, 0);
  // SIGKILL cannot be caught, so no destructor or error path in the child gets to tidy up.
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  ::pclose(child);
  EXPECT_GT(done, 0u);
  // The report has to come from the middle of the file; a child that had already read everything
  // would prove nothing about an interrupted rewrite.
  EXPECT_LT(done, uint64_t(block.size()) * kBlocks);
  const struct stat after = stat_of(p);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  std::ifstream in(p, std::ios::binary);
  // Compared block by block, so the whole file is never in memory; a mismatch prints the block's
  // number and not a megabyte of text.
  std::string chunk(block.size(), '\0');
  for (int i = 0; i < kBlocks; ++i) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    ASSERT_TRUE(chunk == block) << "block " << i;
  }
  // It died while writing its temporary, which had no name: nothing is left.
  EXPECT_THAT(others_in(dir.path(), {"big.txt"}), ::testing::IsEmpty());
}

// ---- Providers

TEST(ReplaceProviders, InPlaceProvidersGetTheWholeRewriteAtOnce) {
  TempDir dir;
  auto in_place = std::make_shared<ProbeFs>();
  in_place->in_place = true;
  const fs::path p = dir.write("f.txt", "foo\nbar foo\n");
  const fs::path none = dir.write("none.txt", "bar\n");
  // The length 4 keeps the NUL, which makes this file binary; it has to be skipped on the
  // in-memory path as well.
  const fs::path bin = dir.write("bin", std::string("foo\0", 4));
  const struct stat none_before = stat_of(none);
  const ino_t inode = stat_of(p).st_ino;
  const Ran ran = run(request(literal("foo"), "x", {target(p, in_place), target(none, in_place), target(bin, in_place)}));
  EXPECT_TRUE(ran.failures.empty());
  EXPECT_EQ(slurp(p), "x\nbar x\n");
  EXPECT_EQ(stat_of(p).st_ino, inode);  // written in place, not renamed
  // A file without a match is left before the provider is asked to write, which matters here
  // because an in-place write would change its time.
  EXPECT_EQ(stat_of(none).st_mtim.tv_nsec, none_before.st_mtim.tv_nsec);
  EXPECT_EQ(ran.progress.files_skipped, 1u);
  EXPECT_EQ(ran.progress.files_changed, 1u);
}

TEST(ReplaceProviders, TheIndexRefusesWhatItCannotHold) {
  testing::isolate_git();
  TempDir dir;
  const fs::path repo = testing::git_init(dir);
  dir.write("repo/small.txt", "foo\n");
  {
    std::ofstream big(repo / "big.txt", std::ios::binary);
    // 4 + 1019 + 1 = 1024 bytes a line, so the loop below ends at exactly 1 MiB above the in-place
    // limit.
    const std::string line = "foo " + std::string(1019, 'z') + "\n";
    for (uint64_t n = 0; n < kInPlaceLimit + (1u << 20); n += line.size()) big << line;
  }
  testing::run_in(repo, "git add -A");
  // Opened with ":", which gives the staged contents; the check below makes sure that this
  // provider takes the in-memory path.
  auto index = vfs::git::GitFs::open(repo, ":");
  ASSERT_TRUE(index) << index.error().message;
  ASSERT_TRUE((*index)->caps().content_edits_only);
  const Ran ran = run(request(literal("foo"), "x", {target("/big.txt", *index), target("/small.txt", *index)}, 2));
  std::map<fs::path, std::string> failures;
  for (const ReplaceFailure& f : ran.failures) failures[f.path] = f.message;
  // Decided from the size in the metadata, before any of the content is read into memory.
  EXPECT_EQ(failures["/big.txt"], "too large to replace in where it cannot be renamed");
  // The staged file goes to the provider, whose refusal is reported as it is.
  auto refused = (*index)->write_file("/small.txt", [](vfs::ByteWriter&) { return base::IoResult<void>{}; });
  if (refused) {
    EXPECT_EQ(failures.count("/small.txt"), 0u);
  } else {
    EXPECT_EQ(failures["/small.txt"], refused.error().message);
  }
  // The file in the working folder must not change, whatever happened to its staged copy.
  EXPECT_EQ(slurp(repo / "small.txt"), "foo\n");
}

TEST(ReplaceProviders, EachBadTargetFailsAloneWithItsProvidersText) {
  testing::isolate_git();
  TempDir dir;
  const fs::path repo = testing::git_init(dir);
  dir.write("repo/a.txt", "foo\n");
  testing::run_in(repo, "git add -A && git commit -qm one");
  auto revision = vfs::git::GitFs::open(repo, "HEAD");
  ASSERT_TRUE(revision) << revision.error().message;
  testing::run_in(dir.path(), "mkdir -p z && echo foo > z/m.txt && cd z && zip -q ../a.zip m.txt");
  auto zip = vfs::zip::ZipFs::open_file(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  auto faulty = std::make_shared<testing::FaultyFs>();
  const fs::path unreadable = dir.write("unreadable.txt", "foo\n");
  // Metadata is still available for this file; it is the opening that fails, one step later than
  // for a vanished file.
  faulty->unopenable_files.insert(unreadable);
  auto probe = std::make_shared<ProbeFs>();
  const fs::path read_only = dir.write("read-only.txt", "foo\n");
  probe->refused_writes.insert(read_only);
  const fs::path good = dir.write("good.txt", "foo\n");

  struct Case {
    ReplaceTarget target;
    // Called after the run. It repeats the provider call that stopped the job and returns its
    // message, so no wording is written down here.
    std::function<std::string()> provider_text;
  };
  const auto write_refusal = [](vfs::SharedVfs v, fs::path at) {
    // Taking the error requires that the write is refused, so this is used only with providers
    // that refuse the path.
    return [v, at] { return v->write_file(at, [](vfs::ByteWriter&) { return base::IoResult<void>{}; }).error().message; };
  };
  // The targets stop at different steps: the first at the metadata, the second at opening for
  // reading, and the other three at the write.
  const Case cases[] = {
      {target(dir / "vanished.txt"), [&] { return local()->entry_metadata(dir / "vanished.txt").error().message; }},
      {target(unreadable, faulty), [&] { return faulty->open_read(unreadable).error().message; }},
      {target(read_only, probe), write_refusal(probe, read_only)},
      {target("/a.txt", *revision), write_refusal(*revision, "/a.txt")},
      {target("/m.txt", *zip), write_refusal(*zip, "/m.txt")},
  };
  std::vector<ReplaceTarget> targets{target(good)};
  for (const Case& c : cases) targets.push_back(c.target);
  const Ran ran = run(request(literal("foo"), "bar", std::move(targets), 3));
  std::map<fs::path, std::string> failures;
  for (const ReplaceFailure& f : ran.failures) failures[f.path] = f.message;
  // The paths all differ, so the size of the map also shows that the good file is not among the
  // failures.
  ASSERT_EQ(failures.size(), std::size(cases));
  for (const Case& c : cases) {
    // Without this, a missing entry and an empty provider message would compare equal below and
    // pass unnoticed.
    EXPECT_FALSE(failures[c.target.path].empty()) << c.target.path;
    EXPECT_EQ(failures[c.target.path], c.provider_text()) << c.target.path;
  }
  EXPECT_EQ(ran.progress.files_failed, std::size(cases));
  EXPECT_EQ(ran.progress.files_changed, 1u);
  EXPECT_EQ(slurp(good), "bar\n");
  EXPECT_EQ(slurp(read_only), "foo\n");
  EXPECT_EQ(slurp(unreadable), "foo\n");
}

// ---- Through a comparison

// A folder whose name is not UTF-8 is shown with U+FFFD in its name; a
// sibling may really be called that. Searching and replacing from the
// comparison reach the folder on disk, never the sibling.
TEST(ReplaceFromComparison, FoldersNamedWithBadBytesAreReachedByTheirBytes) {
  TempDir dir;
  // The byte FF never occurs in UTF-8, so this name cannot be decoded. The sibling's EF BF BD is
  // the valid encoding of U+FFFD, and the two look the same once shown as text.
  const fs::path bad = dir.write("l/\xFF/hit.txt", "foo\n");
  const fs::path shown = dir.write("l/\xEF\xBF\xBD/hit.txt", "foo\n");
  // The other side is empty, so both files exist on the left only.
  dir.mkdir("r");
  auto filter = filter::FileFilter::compile({});
  ASSERT_TRUE(filter);
  auto paired = align::run_pioneer_paired({local(), local()}, dir / "l", dir / "r",
                                          std::make_shared<const filter::FileFilter>(std::move(*filter)), false,
                                          std::nullopt);
  ASSERT_TRUE(paired) << paired.error().message;
  const model::Session& session = paired->session;
  const std::array<std::pair<fs::path, vfs::SharedVfs>, 2> roots{{{dir / "l", local()}, {dir / "r", local()}}};
  const search_scan::ScanPlan plan =
      search_scan::plan_session_scan(session, roots, {}, model::FolderAlignId(0), {true, false}, {}, false);
  std::set<fs::path> planned;
  for (const auto& t : plan.targets)
    planned.insert(std::get<search_scan::ScanSource::Path>(t.source.value).path);
  // Two separate paths have to come out of the plan. If the names went through their shown form,
  // both entries would lead to the sibling and the set would hold one.
  EXPECT_EQ(planned, (std::set<fs::path>{bad, shown}));

  auto search = search_scan::SearchScan::start(literal("foo"), plan.targets, 2);
  ASSERT_TRUE(search);
  std::set<fs::path> found;
  // Bounded, so that a search which never ends fails the check below: 600,000 waits of 200
  // microseconds come to at least two minutes.
  for (int i = 0; i < 600'000 && search->progress().state == 0; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_EQ(search->progress().state, 1);
  for (const auto& hits : search->results_from(0))
    if (hits.hits > 0) found.insert(std::get<search_scan::ScanSource::Path>(plan.targets[hits.index].source.value).path);
  // Both files hold a hit, so each was really opened under its own bytes.
  EXPECT_EQ(found, planned);

  // Replacing in the badly named folder's file alone.
  std::vector<ReplaceTarget> targets;
  for (const auto& t : plan.targets) {
    const fs::path& p = std::get<search_scan::ScanSource::Path>(t.source.value).path;
    // Compares the bytes of the name, which picks the badly named folder and not its sibling.
    if (p.parent_path().filename() == "\xFF") targets.push_back(target(p));
  }
  ASSERT_EQ(targets.size(), 1u);
  const Ran ran = run(request(literal("foo"), "bar", std::move(targets)));
  EXPECT_TRUE(ran.failures.empty());
  EXPECT_EQ(slurp(bad), "bar\n");
  // The sibling keeps its text; a replacement that went by the shown name would have changed this
  // file.
  EXPECT_EQ(slurp(shown), "foo\n");
}

}  // namespace
}  // namespace quibra::core::replace
