// Save and analysis jobs of the content host, run the way the coordinator
// runs them: the job on its own, its result handed back to the host.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/test_command.h"
#include "base/utf8.h"
#include "core/compare/content_host.h"
#include "core/text/test_clock.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_zip_writer.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::content_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::command_output;
using core::testing::FakeClock;
using core::testing::slurp;
using core::testing::TempDir;
using highlight::Language;

FileContentRevision jobs_rev(uint64_t v) { return FileContentRevision{v}; }

// The comparison's and the explorer's parameters.
const AnalysisParams kSession{ChunkParams{4096, 8192, 32768}, 1 << 20};
const AnalysisParams kExplorer{ChunkParams{4096, 8192, 32768}, UINT64_MAX};

TextEdit jobs_replace(uint64_t start, uint64_t end, std::string text) {
  return TextEdit{start, end, std::make_shared<const std::string>(std::move(text))};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().native());
  std::sort(out.begin(), out.end());
  return out;
}

// Root passes every permission check. Capabilities belong to a thread, so a
// thread without the override ones meets a read-only folder as a user does.
template <class Fn>
auto without_override(Fn fn) {
  std::optional<decltype(fn())> out;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &header, data);
    }
    out.emplace(fn());
  }).join();
  return std::move(*out);
}

// The local disk, except that it cannot tell a file's facts.
class BlindFs final : public vfs::Vfs {
 public:
  std::string debug_text() const override { return "BlindFs"; }
  vfs::VfsCaps caps() const override { return local_.caps(); }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override {
    return base::io_error(base::IoErrorKind::Other, p.native() + ": input/output error");
  }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    return local_.read_dir(p);
  }
  base::IoResult<content::FileContentReadonly> open_content(const vfs::Path& p) const override {
    return local_.open_content(p);
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override { return local_.open_read(p); }
  base::IoResult<vfs::Path> read_link(const vfs::Path& p) const override { return local_.read_link(p); }
  vfs::WatchGuardBox watch(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, SideId, const FsEventSender&) const override { return nullptr; }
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

class Jobs : public ::testing::Test {
 public:
  TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  SharedVfs local = std::make_shared<const vfs::LocalFs>();
  ContentHost host{local, clock, false};

  void open(ContentHost& h, FileId id, const fs::path& p) {
    h.mark_open(id);
    auto job = h.read_job(id, p);
    ASSERT_TRUE(job.has_value());
    auto opened = h.opened(id, job->run());
    ASSERT_TRUE(opened.has_value() && opened->has_value()) << (opened ? "" : opened.error().message);
  }
  void open(FileId id, const fs::path& p) { open(host, id, p); }

  // One edit batch at the current revision, a new undo step each time.
  void edit(ContentHost& h, FileId id, std::vector<TextEdit> edits) {
    clock->advance(1s);
    auto applied = h.edit(id, *h.revision(id), edits);
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
  }
  void edit(FileId id, std::vector<TextEdit> edits) { edit(host, id, std::move(edits)); }

  std::string text(FileId id) const { return host.snapshots().at(id).contiguous_bytes().to_string(); }

  // Plans, runs and stores one analysis; the basis it was planned with.
  std::optional<RechunkBasis> analyse(ContentHost& h, FileId id, const AnalysisParams& params) {
    auto job = h.analysis_plan(id, params);
    if (!job) return std::nullopt;
    auto outcome = job->run(base::CancellationToken());
    EXPECT_TRUE(outcome.has_value());
    EXPECT_TRUE(h.analysed(id, job->revision, std::move(*outcome)));
    return job->plan ? job->plan->basis : RechunkBasis{};
  }

  SharedChunks stored_chunks(const ContentHost& h, FileId id) const {
    const auto* known = std::get_if<ChunkState::Known>(&h.hosted(id)->chunks.value);
    return known && known->revision == *h.revision(id) ? known->chunks : nullptr;
  }
};

// Text with every line a little different, so chunk cuts fall everywhere.
std::string varied_text(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) out += fmt::format("line {} of {:x} says {}\n", out.size(), rng(), rng() % 1000);
  out.resize(bytes);
  return out;
}

TEST_F(Jobs, ASaveWritesExactlyTheRopesBytes) {
  // A byte-order mark, CR LF endings and non-ASCII text, several rope chunks long.
  std::string original = "\xEF\xBB\xBF";
  for (int i = 0; original.size() < 200'000; ++i) original += fmt::format("r\xC3\xA9sum\xC3\xA9 {}\r\n", i);
  fs::path p = dir.write("doc.txt", original);
  const FileId id{1};
  open(id, p);
  const size_t at = original.find("\r\n", 100'000);
  edit(id, {jobs_replace(3, 3, "\xE2\x82\xAC "), jobs_replace(at, at + 2, " \xC3\xBC\r\n")});
  const std::string expected = text(id);
  ASSERT_EQ(expected.substr(0, 7), "\xEF\xBB\xBF\xE2\x82\xAC ");
  ASSERT_GT(host.hosted(id)->content->as_editable()->rope.chunks().summary().len, 32768u);

  auto job = host.save(id);
  ASSERT_TRUE(job.has_value());
  auto identity = job->run();
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  fs::path want = dir.write("want.txt", expected);
  EXPECT_EQ(command_output(fmt::format("cmp '{}' '{}' && echo same", p.native(), want.native())), "same\n");
  ASSERT_TRUE(identity->has_value());
  EXPECT_EQ(**identity, vfs::disk_identity(*local->metadata(p)));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.txt", "want.txt"}));  // no temporary left

  // The coordinator's mark makes the file clean and the write's event an echo.
  EXPECT_TRUE(host.mark_revision_saved(id, job->revision, *identity));
  EXPECT_FALSE(host.is_dirty(id));
  EXPECT_TRUE(host.is_own_save_echo(id, vfs::disk_identity(*local->metadata(p))));

  // Everything deleted: an empty file.
  edit(id, {jobs_replace(0, expected.size(), "")});
  auto emptied = host.save(id)->run();
  ASSERT_TRUE(emptied.has_value());
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ((*emptied)->len, 0u);
}

TEST_F(Jobs, AFailedSaveLosesNothing) {
  const FileId id{1};
  fs::path folder = dir.mkdir("locked");
  fs::path p = dir.write("locked/a.txt", "before\n");
  open(id, p);
  edit(id, {jobs_replace(0, 0, "typed ")});
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto job = host.save(id);
  ASSERT_TRUE(job.has_value());

  const vfs::WriteContent nothing = [](vfs::ByteWriter&) -> base::IoResult<void> { return {}; };
  auto direct = without_override([&] { return local->write_file(p, nothing); });
  auto saved = without_override([&] { return job->run(); });
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, base::IoErrorKind::PermissionDenied);
  EXPECT_EQ(saved.error().message, direct.error().message);  // the provider's own error
  EXPECT_TRUE(host.is_dirty(id));
  EXPECT_EQ(text(id), "typed before\n");
  EXPECT_EQ(slurp(p), "before\n");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.txt"});

  // Providers that refuse writes: a revision and an archive.
  testing::isolate_git();
  fs::path repo = testing::git_init(dir);
  testing::run_in(repo, "printf 'tracked\\n' > t.txt && git add t.txt && git commit -qm one");
  auto git = vfs::git::GitFs::open(repo, "main");
  ASSERT_TRUE(git.has_value()) << git.error().message;
  testing::ZipWriter zip;
  zip.add({"m.txt", "member\n"});
  fs::path archive = dir.write("a.zip", zip.finish());
  auto zipped = vfs::zip::ZipFs::open_file(archive);
  ASSERT_TRUE(zipped.has_value()) << zipped.error().message;
  const content::Rope rope = content::Rope::from("new\n");
  for (auto [provider, path] : {std::pair<SharedVfs, fs::path>{*git, "/t.txt"}, {*zipped, "/m.txt"}}) {
    SaveJob refused{path, rope, provider, jobs_rev(2), id};
    auto r = refused.run();
    ASSERT_FALSE(r.has_value()) << provider->debug_text();
    EXPECT_EQ(r.error().kind, base::IoErrorKind::Unsupported) << r.error().message;
  }
  EXPECT_EQ(slurp(archive), zip.finish());
}

TEST_F(Jobs, ASaveWhoseProviderCannotTellTheFactsStillSaves) {
  ContentHost blind(std::make_shared<const BlindFs>(), clock, false);
  const FileId id{1};
  fs::path p = dir.write("a.txt", "x\n");
  open(blind, id, p);
  edit(blind, id, {jobs_replace(0, 1, "y")});
  auto saved = blind.save(id)->run();
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_FALSE(saved->has_value());
  EXPECT_EQ(slurp(p), "y\n");
}

TEST_F(Jobs, LongNamesSave) {
  // 250 bytes of two-byte characters: the temporary name cannot embed it whole.
  std::string name;
  while (name.size() < 248) name += "\xC3\xA9";
  name += ".c";
  ASSERT_EQ(name.size(), 250u);
  fs::path p = dir.write(name, "int x;\n");
  const FileId id{1};
  open(id, p);
  edit(id, {jobs_replace(0, 0, "long ")});

  // The temporary is named only to be renamed, and its name must fit in 255
  // bytes: a longer one would fail the save.
  auto saved = host.save(id)->run();
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(slurp(p), "long int x;\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
  auto again = local->write_file(p, [&](vfs::ByteWriter& w) -> base::IoResult<void> {
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});  // nothing named while it writes
    return w.write(std::string_view("again\n"));
  });
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST_F(Jobs, AWriteThatFailsMidwayLeavesNoTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path p = dir.write("big.txt", "small\n");
  const FileId id{1};
  open(id, p);
  edit(id, {jobs_replace(0, 0, varied_text(1 << 20, 3))});
  auto job = *host.save(id);
  // The file-size limit makes the write fail with EFBIG after 64 KiB.
  auto save_over_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = job.run();
    const bool clean = names_in(dir.path()) == std::vector<std::string>{"big.txt"} && slurp(p) == "small\n";
    // This child ran the fixture again for a folder of its own, and ends
    // without unwinding: it removes that folder itself.
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
    std::_Exit(!r.has_value() && clean ? 0 : 1);
  };
  EXPECT_EXIT(save_over_limit(),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Jobs, PlansFollowTheChunkState) {
  const FileId id{1};
  const std::string original = varied_text(2 << 20, 1);
  open(id, dir.write("two.log", original));

  auto first = host.analysis_plan(id, kSession);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->plan.has_value());
  EXPECT_EQ(first->plan->basis, RechunkBasis{});  // from scratch
  EXPECT_EQ(first->name, "two.log");
  EXPECT_FALSE(host.analysis_plan(id, kSession).has_value());  // one job per revision
  auto outcome = first->run(base::CancellationToken());
  ASSERT_TRUE(outcome.has_value() && outcome->chunks.has_value());
  EXPECT_EQ(**outcome->chunks, rechunk::cdc_chunks(original, kSession.sizes));
  EXPECT_FALSE(outcome->digest.has_value());
  EXPECT_TRUE(outcome->analysis.is_text);
  EXPECT_TRUE(host.analysed(id, jobs_rev(0), std::move(*outcome)));
  EXPECT_FALSE(host.analysis_plan(id, kSession).has_value());  // nothing left to do
  SharedChunks chunked = stored_chunks(host, id);
  ASSERT_NE(chunked, nullptr);

  edit(id, {jobs_replace(1000, 1005, "edit")});
  auto windowed = host.analysis_plan(id, kSession);
  ASSERT_TRUE(windowed.has_value() && windowed->plan.has_value());
  EXPECT_EQ(windowed->plan->basis, (RechunkBasis{RechunkBasis::Window{1000, 1005, 1004, chunked}}));
  // Its result stays unstored: undo goes back to the chunked revision.
  ASSERT_TRUE(host.history(id, false).has_value());
  EXPECT_EQ(host.rechunk_basis(id, jobs_rev(0)), (RechunkBasis{RechunkBasis::Reuse{chunked}}));
  EXPECT_FALSE(host.analysis_plan(id, kSession).has_value());
  // The language depends on the name: a rename asks for an analysis, and the list is reused.
  host.renamed(id, dir / "two.c");
  auto reused = host.analysis_plan(id, kSession);
  ASSERT_TRUE(reused.has_value() && reused->plan.has_value());
  EXPECT_EQ(reused->plan->basis, (RechunkBasis{RechunkBasis::Reuse{chunked}}));
  auto again = reused->run(base::CancellationToken());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again->chunks, chunked);  // the same shared list
  EXPECT_EQ(again->analysis.language, Language::C);

  // An old revision's result is dropped and changes nothing.
  ASSERT_TRUE(host.history(id, true).has_value());
  const auto before = host.hosted(id)->chunks;
  EXPECT_FALSE(host.analysed(id, jobs_rev(0), std::move(*again)));
  EXPECT_EQ(host.hosted(id)->chunks, before);
  EXPECT_EQ(host.hosted(id)->analysis->first, jobs_rev(0));
  EXPECT_EQ(host.hosted(id)->analysis_requested, jobs_rev(0));
  EXPECT_FALSE(host.analysed(FileId{9}, jobs_rev(0), AnalysisOutcome{}));

  // A list the difference pass made counts only for the current revision.
  auto other = std::make_shared<const std::vector<ChunkSpan>>();
  host.chunks_known(id, jobs_rev(0), other);
  EXPECT_EQ(host.hosted(id)->chunks, before);
  host.chunks_known(id, *host.revision(id), other);
  EXPECT_EQ(host.rechunk_basis(id, *host.revision(id)), (RechunkBasis{RechunkBasis::Reuse{other}}));
  EXPECT_EQ(host.rechunk_basis(FileId{9}, jobs_rev(0)), RechunkBasis{});
}

TEST_F(Jobs, ShortAndExplorerFilesAreNeverChunked) {
  const FileId small{1};
  open(small, dir.write("small.txt", varied_text(512 << 10, 2)));
  auto job = host.analysis_plan(small, kSession);
  ASSERT_TRUE(job.has_value());
  EXPECT_FALSE(job->plan.has_value());
  auto outcome = job->run(base::CancellationToken());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->chunks.has_value());
  EXPECT_TRUE(host.analysed(small, jobs_rev(0), std::move(*outcome)));
  EXPECT_FALSE(host.analysis_plan(small, kSession).has_value());
  EXPECT_EQ(host.hosted(small)->chunks, ChunkState{});

  // The explorer: never chunked, but hashed; the digest names its revision.
  ContentHost explorer(local, clock, true);
  const FileId id{2};
  const std::string original = varied_text(3 << 20, 4);
  fs::path p = dir.write("big.txt", original);
  open(explorer, id, p);
  EXPECT_FALSE(explorer.hash_at(id, jobs_rev(0)).has_value());
  EXPECT_EQ(analyse(explorer, id, kExplorer), RechunkBasis{});
  EXPECT_EQ(explorer.hosted(id)->chunks, ChunkState{});
  auto digest = explorer.hash_at(id, jobs_rev(0));
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(base::to_hex(*digest) + "\n", command_output(fmt::format("b3sum --no-names '{}'", p.native())));
  EXPECT_FALSE(explorer.analysis_plan(id, kExplorer).has_value());

  // An edited rope is hashed chunk by chunk.
  edit(explorer, id, {jobs_replace(10, 20, "\xC3\xA9")});
  EXPECT_FALSE(explorer.hash_at(id, jobs_rev(1)).has_value());
  EXPECT_TRUE(explorer.hash_at(id, jobs_rev(0)).has_value());
  analyse(explorer, id, kExplorer);
  EXPECT_EQ(explorer.hosted(id)->chunks, ChunkState{});
  EXPECT_FALSE(explorer.hash_at(id, jobs_rev(0)).has_value());
  std::string now = original;
  now.replace(10, 10, "\xC3\xA9");
  EXPECT_EQ(explorer.hash_at(id, jobs_rev(1)), base::blake3(now));
}

TEST_F(Jobs, ACancelledJobAnswersNothingAndIsNotPlannedAgain) {
  const FileId id{1};
  open(id, dir.write("a.txt", varied_text(2 << 20, 5)));
  auto job = host.analysis_plan(id, kSession);
  ASSERT_TRUE(job.has_value());
  base::CancellationToken cancel;
  cancel.cancel();
  EXPECT_FALSE(job->run(cancel).has_value());
  EXPECT_EQ(host.hosted(id)->analysis_requested, jobs_rev(0));
  EXPECT_FALSE(host.analysis_plan(id, kSession).has_value());
  // A new revision lifts it.
  edit(id, {jobs_replace(0, 1, "L")});
  EXPECT_TRUE(host.analysis_plan(id, kSession).has_value());
  // So does a close.
  ASSERT_TRUE(host.history(id, false).has_value());
  ASSERT_EQ(host.close(id), CloseOutcome::Closed);
  EXPECT_FALSE(host.analysis_plan(id, kSession).has_value());  // not open
  open(id, dir / "a.txt");
  EXPECT_TRUE(host.analysis_plan(id, kSession).has_value());
}

TEST_F(Jobs, SyntaxStatesAreKeptOnlyForTheCurrentEditedRevision) {
  const FileId edited{1}, plain{2};
  open(edited, dir.write("a.c", "int x;\n"));
  open(plain, dir.write("b.c", "int y;\n"));
  auto tree_of = [&](FileId id) {
    const auto& rope = host.hosted(id)->content->as_editable()->rope;
    return std::move(*highlight::parse_rope(Language::C, rope, nullptr, 60s, nullptr));
  };
  EXPECT_FALSE(host.install_syntax(plain, highlight::Tree(), Language::C, jobs_rev(0)));
  edit(edited, {jobs_replace(0, 0, "long ")});
  edit(edited, {jobs_replace(0, 0, "unsigned ")});
  EXPECT_FALSE(host.install_syntax(edited, tree_of(edited), Language::C, jobs_rev(1)));  // released
  ASSERT_TRUE(host.install_syntax(edited, tree_of(edited), Language::C, jobs_rev(2)));
  EXPECT_FALSE(host.install_syntax(edited, tree_of(edited), Language::C, jobs_rev(2)));  // holds a parsed one
  edit(edited, {jobs_replace(0, 0, "static ")});
  const auto* e = host.hosted(edited)->content->as_editable();
  // The edit adjusted the tree; its re-parse for the same revision replaces it.
  ASSERT_TRUE(e->syntax.has_value());
  EXPECT_TRUE(e->syntax->needs_reparse);
  EXPECT_FALSE(host.install_syntax(edited, tree_of(edited), Language::C, jobs_rev(2)));  // an old revision's
  ASSERT_TRUE(host.install_syntax(edited, tree_of(edited), Language::C, jobs_rev(3)));
  EXPECT_FALSE(e->syntax->needs_reparse);
  ASSERT_TRUE(host.history(edited, false).has_value());  // a step on each stack holds a state
  ASSERT_TRUE(e->syntax.has_value());
  ASSERT_FALSE(e->redo.empty());
  ASSERT_TRUE(e->redo.back().syntax.has_value());

  host.drop_syntax(edited);
  EXPECT_FALSE(e->syntax.has_value());
  for (const auto* stack : {&e->undo, &e->redo})
    for (const auto& step : *stack) EXPECT_FALSE(step.syntax.has_value());
  ASSERT_TRUE(host.history(edited, true).has_value());
  EXPECT_FALSE(e->syntax.has_value());
  EXPECT_EQ(host.snapshots().at(edited).syntax_language, std::nullopt);
  host.drop_syntax(plain);  // nothing to drop
  host.drop_syntax(FileId{9});
}

// Whatever edits, undo and redo steps come between two analyses, the stored
// list is the list of the current bytes made from scratch.
TEST_F(Jobs, StoredChunksAlwaysMatchTheCurrentBytes) {
  for (uint32_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const FileId id{seed};
    open(id, dir.write(fmt::format("f{}", seed), varied_text((2 << 20) + rng() % (2 << 20), seed)));
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
    for (int step = 0; step < 36; ++step) {
      const uint64_t len = host.snapshots().at(id).len_bytes();
      const unsigned op = rng() % 5;
      if (op < 2) {
        host.history(id, op == 1);
      } else {
        // One to three replacements, close together or far apart, at either
        // end sometimes.
        const int n = 1 + static_cast<int>(rng() % 3);
        const bool close = rng() % 2;
        uint64_t at = rng() % 4 == 0 ? (rng() % 2 ? 0 : len - std::min<uint64_t>(len, 300)) : pick(len);
        std::vector<TextEdit> edits;
        for (int k = 0; k < n && at <= len; ++k) {
          const uint64_t end = std::min(len, at + pick(200));
          std::string inserted(pick(60), static_cast<char>('a' + rng() % 26));
          if (rng() % 3 == 0) inserted += '\n';
          edits.push_back(jobs_replace(at, end, std::move(inserted)));
          at = end + (close ? pick(5000) : pick(len / 2 + 1));
        }
        edit(id, std::move(edits));
      }
      // Several steps between two analyses widen a stale window.
      if (rng() % 3) continue;
      analyse(host, id, kSession);
      SharedChunks stored = stored_chunks(host, id);
      ASSERT_NE(stored, nullptr) << "step " << step;
      ASSERT_TRUE(*stored == rechunk::cdc_chunks(text(id), kSession.sizes)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace quibra::core::content_host
