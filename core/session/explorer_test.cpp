/*
 * Tests the explorer coordinator, mostly by stepping it on the test's own thread. A test sends
 * commands to a fresh Explorer, then decides itself when a job's result lands: it can apply one at
 * once, hold one back and apply it late, or settle everything. Holding back is how the races
 * between reads, edits, rekeys and root changes are played out without sleeping. Two tables of
 * named cases cover commands and jobs, each case on a record of its own. Separate tests check the
 * reading table, the digests against the b3sum tool, and the coordinator on a real thread.
 */
#include "core/session/explorer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/session/test_explorer.h"
#include "core/session/test_threads.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::coordinator::explorer {
namespace {

using namespace std::chrono_literals;
using fixture::Cmd;
using fixture::Explorer;
using fixture::insert;
using line_format::LineFormat;
using vanguard::TreatAs;

constexpr std::string_view kCpp = "int main() {\n  return 0;\n}\n";

// The local disk, read-only to the coordinator.
class ReadOnlyFs final : public core::testing::FaultyFs {
 public:
  // Only the capabilities change; reads still go through, so a file can be loaded and then refuse
  // edits.
  vfs::VfsCaps caps() const override { return {.read_only = true}; }
};

std::shared_ptr<ReadOnlyFs> read_only_fs() { return std::make_shared<ReadOnlyFs>(); }

// Opens a file through a provider that refuses to read it; the read fails
// with "permission denied".
std::shared_ptr<core::testing::FaultyFs> open_unreadable(Explorer& e, uint32_t panel, FileId file, const Path& path) {
  // The provider is handed back so that a caller can clear the path and have the next read
  // succeed. The record must have no warnings yet, as the whole list is compared.
  auto faulty = std::make_shared<core::testing::FaultyFs>();
  faulty->unopenable_files.insert(path);
  EXPECT_TRUE(e.cmd(Cmd::SetVfs{panel, faulty}));
  EXPECT_TRUE(e.cmd(Cmd::OpenFile{panel, file, path}));
  EXPECT_TRUE(e.take());
  EXPECT_EQ(e.warnings(), std::vector<std::string>{fmt::format("failed to open {}: permission denied", path.string())});
  return faulty;
}

bool has_highlights(const Explorer& e, uint32_t panel, FileId file) {
  // Looks under the file's present revision, so highlights left from before an edit do not count.
  return e.c.highlights[panel].contains(HighlightKey{file, e.revision(panel, file)});
}

// ---- The commands of the coordinator.

// One case of a table: what it does to a fresh record, and what it checks.
struct Case {
  // Becomes part of the gtest name through case_name, so it has to be unique in its table and hold
  // only letters, digits and underscores.
  std::string name;
  std::function<void(Explorer&)> run;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

void run_case(const Case& c) {
  Explorer e;
  c.run(e);
  // Reached even if an ASSERT inside the case failed, since that only returns from the case's own
  // function.
  EXPECT_FALSE(e.stuck);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

std::vector<Case> command_cases() {
  return {
      {"ShutdownEndsTheBatchAtOnce",
       [](Explorer& e) {
         // The loop runs on this thread over commands queued before it starts.
         auto [before, before_answer] = base::reply_channel<base::IoResult<void>>();
         auto [after, after_answer] = base::reply_channel<base::IoResult<void>>();
         const Path a = e.dir.write("a.txt", "a\n");
         ASSERT_TRUE(e.tx.send(Cmd::OpenFile{0, FileId(1), a}));
         // Panel 2 does not exist, so this save is answered with success without a job: the reply
         // tells exactly whether the command was applied.
         ASSERT_TRUE(e.tx.send(Cmd::Save{2, FileId(1), std::move(before)}));
         ASSERT_TRUE(e.tx.send(Cmd::Shutdown{}));
         ASSERT_TRUE(e.tx.send(Cmd::Save{2, FileId(1), std::move(after)}));
         // An edit behind it tells, as it is dropped, whether the queue still
         // took commands then: one that hears its reply dropped must find the
         // coordinator gone.
         std::optional<bool> open_when_dropped;
         // The deleter serves as a probe: it runs when the last owner of the text goes, here when
         // the queued edit is destroyed, and notes whether the queue was still open at that
         // moment.
         std::shared_ptr<const std::string> typed(new std::string("x"), [&](const std::string* t) {
           open_when_dropped = e.tx.is_connected();
           delete t;
         });
         ASSERT_TRUE(e.tx.send(Cmd::Edit{0, FileId(1), {}, {cmd::TextEdit{0, 0, std::move(typed)}}}));
         const std::shared_ptr<SnapshotSlot> slot = e.c.published;
         ExplorerCoordinator::run(std::move(e.c));
         EXPECT_TRUE(before_answer.try_recv().has_value()) << "applied before Shutdown";
         EXPECT_EQ(after_answer.try_recv().error(), base::RecvError::Disconnected) << "dropped after Shutdown";
         EXPECT_EQ(open_when_dropped, false) << "the queue closes before the commands behind Shutdown are dropped";
         EXPECT_EQ(slot->load()->version, 0u) << "that batch published nothing";
       }},
      {"APanelOfTwoChangesNothingAndSavesAnswerSuccess",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         std::vector<ExplorerCmd> cmds;
         cmds.push_back(Cmd::SetVfs{2, vfs::LocalFs::arc(), true});
         cmds.push_back(Cmd::OpenFile{2, FileId(1), a});
         cmds.push_back(Cmd::CloseFile{2, FileId(1)});
         cmds.push_back(Cmd::Edit{2, FileId(1), {}, {insert(0, "x")}});
         cmds.push_back(Cmd::Undo{2, FileId(1)});
         cmds.push_back(Cmd::Redo{2, FileId(1)});
         cmds.push_back(Cmd::Discard{2, FileId(1)});
         cmds.push_back(Cmd::FsModified{2, FileId(1)});
         cmds.push_back(Cmd::Rekey{2, FileId(1), FileId(2)});
         cmds.push_back(Cmd::Forget{2, FileId(1)});
         cmds.push_back(Cmd::TreatAs{2, FileId(1), TreatAs{}});
         // Panels are 0 and 1, so 2 is the first index out of range. Each command has to return
         // false and leave neither a job nor a warning behind.
         for (ExplorerCmd& c : cmds) EXPECT_FALSE(e.cmd(std::move(c)));
         EXPECT_FALSE(e.busy());
         EXPECT_TRUE(e.warnings().empty());
         EXPECT_TRUE(e.save(2, FileId(1)).has_value());
         EXPECT_TRUE(e.save(2, FileId(1), true).has_value());
       }},
      {"CloseFileKeepsAFileWithUnsavedEdits",
       [](Explorer& e) {
         const FileId f = e.read(0, FileId(1), e.dir.write("a.txt", "a\n"));
         ASSERT_TRUE(e.type(0, f, "x"));
         EXPECT_FALSE(e.cmd(Cmd::CloseFile{0, f}));
         EXPECT_TRUE(e.c.hosts[0].is_open(f));
         EXPECT_EQ(e.text(0, f), "xa\n");
       }},
      {"EditRefusalsWarnOnlyWhenTheFileIsOpen",
       [](Explorer& e) {
         EXPECT_FALSE(e.cmd(Cmd::Edit{0, FileId(9), {}, {insert(0, "x")}})) << "not open: no warning";
         EXPECT_TRUE(e.warnings().empty());
         const Path a = e.dir.write("a.txt", "a\n");
         // Set before the read, because a change of provider drops the files the panel holds.
         ASSERT_TRUE(e.cmd(Cmd::SetVfs{1, read_only_fs()}));
         const FileId f = e.read(1, FileId(1), a);
         // True although the text does not change, because the refusal adds a warning.
         EXPECT_TRUE(e.type(1, f, "x"));
         EXPECT_EQ(e.warnings(),
                   std::vector<std::string>{fmt::format("An edit to {} was not applied: the side is read-only",
                                                        a.string())});
         EXPECT_EQ(e.text(1, f), "a\n");
       }},
      {"AutoSaveRefusesAConflictAndSaveWritesIt",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         const FileId f = e.read(0, FileId(1), a);
         ASSERT_TRUE(e.type(0, f, "x"));
         // Written past the coordinator and after the edit, so the notice below finds a dirty
         // buffer and records a conflict instead of reading again.
         e.dir.write("a.txt", "disk\n");
         ASSERT_TRUE(e.cmd(Cmd::FsModified{0, f}));
         auto refused = e.save(0, f, true);
         ASSERT_FALSE(refused.has_value());
         EXPECT_EQ(refused.error().message, "it changed on disk while it had unsaved edits");
         EXPECT_EQ(fixture::disk(a), "disk\n") << "nothing written";
         // Without the auto flag the same save overwrites the disk copy and clears the conflict.
         EXPECT_TRUE(e.save(0, f).has_value());
         EXPECT_EQ(fixture::disk(a), "xa\n");
         EXPECT_FALSE(e.c.hosts[0].in_conflict(f));
       }},
      {"SaveAllAnswersEmptyAtOnceOrPanelZeroFirstInFileOrder",
       [](Explorer& e) {
         EXPECT_TRUE(e.save_all().empty());
         EXPECT_FALSE(e.busy()) << "no job for nothing to save";
         // Opened out of order in both panels.
         for (auto [panel, id] : {std::pair{1u, 4u}, {0u, 7u}, {1u, 2u}, {0u, 3u}}) {
           const FileId f = e.read(panel, FileId(id), e.dir.write(fmt::format("p{}/{}.txt", panel, id), "t\n"));
           ASSERT_TRUE(e.type(panel, f, "x"));
         }
         // Read in the order 1/4, 0/7, 1/2, 0/3 (panel/file), they must be answered as 0/3, 0/7,
         // 1/2, 1/4: start_save_all walks the panels in turn, and each host lists its files by id.
         std::vector<std::pair<uint32_t, uint32_t>> order;
         for (const SavedFile& s : e.save_all()) {
           EXPECT_TRUE(s.result.has_value());
           order.emplace_back(s.panel, s.file.value);
         }
         EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {0, 7}, {1, 2}, {1, 4}}));
       }},
      {"TreatAsNeedsAnAnalysisAndTheSameReadingChangesNothing",
       [](Explorer& e) {
         const TreatAs log{TreatAs::kLineFormat, LineFormat::Log};
         const Path a = e.dir.write("a.txt", "a\n");
         ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), a}));
         EXPECT_FALSE(e.cmd(Cmd::TreatAs{0, FileId(1), log})) << "not read yet";
         // Applies a single result and starts no analysis, which leaves the file loaded but
         // without one.
         ASSERT_TRUE(e.take());  // read, not analysed
         EXPECT_FALSE(e.cmd(Cmd::TreatAs{0, FileId(1), log})) << "not analysed yet";
         EXPECT_TRUE(e.c.treat_as[0].empty());
         e.settle();
         EXPECT_FALSE(e.cmd(Cmd::TreatAs{0, FileId(1), std::nullopt})) << "automatic already";
         EXPECT_TRUE(e.cmd(Cmd::TreatAs{0, FileId(1), log}));
         EXPECT_FALSE(e.cmd(Cmd::TreatAs{0, FileId(1), log}));
         EXPECT_EQ(e.c.analysis_of(0, FileId(1), e.revision(0, FileId(1)))->treat_as, log);
       }},
      {"DiscardPublishesNothingUntilTheReReadLands",
       [](Explorer& e) {
         const FileId f = e.read(0, FileId(1), e.dir.write("a.txt", "a\n"));
         ASSERT_TRUE(e.type(0, f, "x"));
         // False because only a read has been started; the buffer changes when that lands.
         EXPECT_FALSE(e.cmd(Cmd::Discard{0, f}));
         EXPECT_EQ(e.text(0, f), "xa\n") << "the edited buffer until the read lands";
         EXPECT_TRUE(e.take());
         EXPECT_EQ(e.text(0, f), "a\n");
         EXPECT_FALSE(e.c.hosts[0].is_dirty(f));
       }},
      {"AnotherOpenAfterAFailedReadStartsANewRead",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         auto faulty = open_unreadable(e, 0, FileId(1), a);
         faulty->unopenable_files.clear();
         // The failed read left the file open without content, so a second open does not change
         // what is open but has to start a job.
         EXPECT_FALSE(e.cmd(Cmd::OpenFile{0, FileId(1), a})) << "open already";
         EXPECT_TRUE(e.busy()) << "but read again";
         EXPECT_TRUE(e.take());
         EXPECT_EQ(e.text(0, FileId(1)), "a\n");
       }},
      {"OpeningALoadedFileStartsNoRead",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         const FileId f = e.read(0, FileId(1), a);
         EXPECT_FALSE(e.cmd(Cmd::OpenFile{0, f, a}));
         EXPECT_FALSE(e.busy());
       }},
      {"RekeyKeepsHighlightsTheRunningJobAndTheReading",
       [](Explorer& e) {
         // Python on a C++ file, so a reading that survives the rekey cannot be mistaken for the
         // automatic one.
         const TreatAs python{TreatAs::kLanguage, highlight::Language::Python};
         const FileId f = e.read(0, FileId(1), e.dir.write("a.cpp", kCpp));
         ASSERT_TRUE(e.cmd(Cmd::TreatAs{0, f, python}));
         e.settle();
         const FileContentRevision first = e.revision(0, f);
         ASSERT_TRUE(has_highlights(e, 0, f));
         // The edit makes a second revision, so the rekey has to move stored highlights of the
         // first and a running job for the second.
         ASSERT_TRUE(e.type(0, f, "# "));
         // Two passes are needed: start_highlights skips a revision until its analysis has been
         // applied.
         e.c.reconcile();  // analysed first,
         ASSERT_TRUE(e.take());
         e.c.reconcile();  // then its highlight job starts
         ASSERT_TRUE(e.c.inflight[0].contains(f));

         EXPECT_TRUE(e.cmd(Cmd::Rekey{0, f, FileId(5)}));
         const FileId g(5);
         EXPECT_EQ(e.c.hosts[0].hosted(f), nullptr);
         EXPECT_TRUE(e.c.highlights[0].contains(HighlightKey{g, first}));
         ASSERT_TRUE(e.c.inflight[0].contains(g));
         EXPECT_EQ(e.c.inflight[0].at(g).revision, e.revision(0, g));
         EXPECT_EQ(e.c.treat_as[0].at(g), python);
         // The job's tag still carries the old id; claim finds the new one in the ticket table.
         EXPECT_TRUE(e.take()) << "the running job's result lands under the new id";
         EXPECT_TRUE(has_highlights(e, 0, g));
         EXPECT_TRUE(e.c.inflight[0].empty());
       }},
      {"WarningsAreNeverRemovedAndVersionsCountFromOne",
       [](Explorer& e) {
         EXPECT_EQ(ExplorerContentSnapshot{}.version, 0u);
         EXPECT_EQ(e.published()->version, 0u);
         ASSERT_TRUE(e.cmd(Cmd::SetVfs{0, read_only_fs()}));
         const FileId f = e.read(0, FileId(1), e.dir.write("a.txt", "a\n"));
         e.c.publish();
         const auto first = e.published();
         EXPECT_EQ(first->version, 1u);
         // On a read-only side each attempt to type leaves the text alone and adds one warning, so
         // two attempts make two.
         ASSERT_TRUE(e.type(0, f, "x"));
         e.c.publish();
         ASSERT_TRUE(e.type(0, f, "y"));
         e.c.publish();
         const auto third = e.published();
         EXPECT_EQ(third->version, 3u);
         ASSERT_EQ(third->warnings->size(), 2u);
         EXPECT_EQ(first->warnings->size(), 0u) << "an earlier picture keeps its own list";
         EXPECT_EQ(third->panels[0].open, std::vector<FileId>{f});
       }},
  };
}

class ExplorerCommands : public ::testing::TestWithParam<Case> {};
TEST_P(ExplorerCommands, Case) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ExplorerCommands, ::testing::ValuesIn(command_cases()), case_name);

// ---- Jobs, results and scheduling.

std::vector<Case> job_cases() {
  return {
      {"ClosingBeforeTheReadLandsDropsIt",
       [](Explorer& e) {
         ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), e.dir.write("a.txt", "a\n")}));
         EXPECT_TRUE(e.cmd(Cmd::CloseFile{0, FileId(1)}));
         // The read started before the close still finishes and posts. It is apply that must turn
         // it away, without content and without a warning.
         auto late = e.next();
         ASSERT_TRUE(late);
         EXPECT_FALSE(e.c.apply(std::move(*late)));
         EXPECT_FALSE(e.c.hosts[0].is_loaded(FileId(1)));
         EXPECT_TRUE(e.warnings().empty());
       }},
      {"AReadErrorWarnsWithThePathAndTheError",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         open_unreadable(e, 1, FileId(4), a);
         EXPECT_TRUE(e.c.hosts[1].is_open(FileId(4)));
         EXPECT_FALSE(e.c.hosts[1].is_loaded(FileId(4)));
       }},
      {"ADiskChangeOfACleanFileReadsAnalysesAndHighlightsItAgain",
       [](Explorer& e) {
         const Path a = e.dir.write("a.cpp", kCpp);
         const FileId f = e.read(0, FileId(1), a);
         const FileContentRevision first = e.revision(0, f);
         ASSERT_TRUE(has_highlights(e, 0, f));
         const std::string changed = "int f();\n";
         e.dir.write("a.cpp", changed);
         EXPECT_FALSE(e.cmd(Cmd::FsModified{0, f})) << "nothing to show until the read lands";
         auto reread = e.next();
         ASSERT_TRUE(reread);
         EXPECT_TRUE(e.c.apply(std::move(*reread)));
         EXPECT_EQ(e.text(0, f), changed);
         EXPECT_NE(e.revision(0, f), first);
         EXPECT_TRUE(e.c.highlights[0].empty()) << "the old revision's highlights went with the re-read";
         e.settle();
         EXPECT_TRUE(has_highlights(e, 0, f));
         ASSERT_TRUE(e.c.analysis_of(0, f, e.revision(0, f)));
         EXPECT_EQ(e.c.hosts[0].hash_at(f, e.revision(0, f)), base::blake3(changed));
       }},
      {"DiskChangesOfAnEditedFileWarnOnceUntilASaveClearsTheNote",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         const FileId f = e.read(0, FileId(1), a);
         const std::string warning = fmt::format(
             "{} changed on disk while it has unsaved edits; keeping the buffer — saving will overwrite the disk copy",
             a.string());
         ASSERT_TRUE(e.type(0, f, "x"));
         // The first notice marks the conflict and warns; the second finds it marked already and
         // stays silent.
         EXPECT_TRUE(e.cmd(Cmd::FsModified{0, f}));
         EXPECT_FALSE(e.cmd(Cmd::FsModified{0, f}));
         EXPECT_EQ(e.warnings(), std::vector<std::string>{warning});
         EXPECT_EQ(e.text(0, f), "xa\n") << "the buffer is kept";
         // A save ends the conflict, so another edit and notice start over and the same warning
         // appears a second time.
         ASSERT_TRUE(e.save(0, f).has_value());
         ASSERT_TRUE(e.type(0, f, "y"));
         EXPECT_TRUE(e.cmd(Cmd::FsModified{0, f}));
         EXPECT_EQ(e.warnings(), (std::vector<std::string>{warning, warning}));
       }},
      {"TwoQuickChangesReadOnceMoreAfterTheFirstReReadLands",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "v1\n");
         const FileId f = e.read(0, FileId(1), a);
         e.dir.write("a.txt", "v2\n");
         ASSERT_FALSE(e.cmd(Cmd::FsModified{0, f}));
         // While this result is not applied the host counts the read as running, so the next
         // notice is deferred.
         auto first = e.next();  // read v2; held back
         ASSERT_TRUE(first);
         e.dir.write("a.txt", "v3\n");
         EXPECT_FALSE(e.cmd(Cmd::FsModified{0, f})) << "deferred behind the running read";
         // Tickets leave the table in claim, so the one counted here is the read held back above.
         EXPECT_EQ(e.c.jobs[0].size(), 1u) << "no second read yet";
         EXPECT_TRUE(e.c.apply(std::move(*first)));
         EXPECT_EQ(e.text(0, f), "v2\n");
         // The deferred notice comes out as `again` in the Reloaded outcome, and apply_remapped
         // starts the next read from it.
         EXPECT_TRUE(e.busy()) << "read once more";
         EXPECT_TRUE(e.take());
         EXPECT_EQ(e.text(0, f), "v3\n");
       }},
      {"AnEditWhileAHighlightRunsSupersedesItAndDropsItsLateResult",
       [](Explorer& e) {
         const FileId f = e.read(0, FileId(1), e.dir.write("a.cpp", kCpp));
         ASSERT_TRUE(e.type(0, f, "// "));
         e.c.reconcile();
         ASSERT_TRUE(e.take());  // analysed
         e.c.reconcile();
         ASSERT_TRUE(e.c.inflight[0].contains(f));
         // A copy of the entry, whose flag stays tied to the job's, so the cancellation still
         // shows after the table has moved on to the next job.
         const InflightHighlight running = e.c.inflight[0].at(f);
         // Fetching the result before the edit means the job posted before its flag was set.
         // post_unless can no longer stop it, so the test shows that apply does.
         auto late = e.next();  // its result, held back
         ASSERT_TRUE(late);
         ASSERT_TRUE(e.type(0, f, "x"));
         e.c.reconcile();
         ASSERT_TRUE(e.take());  // analysed again
         e.c.reconcile();        // schedules the new revision
         EXPECT_TRUE(running.cancel.is_cancelled());
         EXPECT_FALSE(e.c.apply(std::move(*late)));
         EXPECT_FALSE(e.c.highlights[0].contains(HighlightKey{f, running.revision}));
         e.settle();
         EXPECT_TRUE(has_highlights(e, 0, f));
       }},
      {"AnAnalysisFromBeforeSetVfsIsDropped",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), a}));
         ASSERT_TRUE(e.take());
         e.c.reconcile();
         auto analysed = e.next();
         ASSERT_TRUE(analysed && std::holds_alternative<JobResult::Analysed>(analysed->value));
         // From here the same id and path name a file of a new generation, so neither can give the
         // stale analysis away; claim goes by the generation and the ticket.
         ASSERT_TRUE(e.cmd(Cmd::SetVfs{0, vfs::LocalFs::arc()}));
         ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), a}));
         ASSERT_TRUE(e.take());  // the new root's read
         EXPECT_FALSE(e.c.apply(std::move(*analysed)));
         EXPECT_EQ(e.c.hosts[0].hosted(FileId(1))->analysis, std::nullopt);
       }},
      {"SaveAllOverThreeFilesAnswersEachInSaveOrder",
       [](Explorer& e) {
         const Path a = e.dir.write("a.txt", "a\n");
         // Its folder is removed further down, which makes just this write fail. As the middle one
         // of three, it also shows that the list is written to the end after a failure.
         const Path b = e.dir.write("gone/b.txt", "b\n");
         const Path c = e.dir.write("c.txt", "c\n");
         for (auto [id, path] : {std::pair{1u, a}, {2u, b}, {3u, c}}) {
           e.read(0, FileId(id), path);
           ASSERT_TRUE(e.type(0, FileId(id), "x"));
         }
         std::filesystem::remove_all(e.dir / "gone");
         const std::vector<SavedFile> saved = e.save_all();
         ASSERT_EQ(saved.size(), 3u);
         for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(saved[i].file, FileId(i + 1));
         EXPECT_TRUE(saved[0].result.has_value());
         EXPECT_FALSE(saved[1].result.has_value());
         EXPECT_TRUE(saved[2].result.has_value());
         EXPECT_EQ(fixture::disk(a), "xa\n");
         EXPECT_EQ(fixture::disk(c), "xc\n");
         EXPECT_FALSE(e.c.hosts[0].is_dirty(FileId(1)));
         EXPECT_TRUE(e.c.hosts[0].is_dirty(FileId(2)));
         EXPECT_FALSE(e.c.hosts[0].is_dirty(FileId(3)));
       }},
  };
}

class ExplorerJobs : public ::testing::TestWithParam<Case> {};
TEST_P(ExplorerJobs, Case) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ExplorerJobs, ::testing::ValuesIn(job_cases()), case_name);

TEST(ExplorerHighlighting, OnlyLanguagesAndTheLogFormatOfTextAreHighlighted) {
  struct Reading {
    std::optional<TreatAs> treat_as;
    bool highlighted;
  };
  auto line = [](LineFormat::Value v) { return TreatAs{TreatAs::kLineFormat, v}; };
  // Applied to the same two files one after another, so neighbouring rows must differ: repeating a
  // reading makes TreatAs return false and fails the ASSERT. Plain text right after Log also shows
  // that highlights made under the former reading are gone, though the revision is the same.
  const std::vector<Reading> readings = {
      {line(LineFormat::Comma), false},   {line(LineFormat::Semicolon), false},
      {line(LineFormat::Tab), false},     {line(LineFormat::Pipe), false},
      {line(LineFormat::Colon), false},   {line(LineFormat::Whitespace), false},
      {line(LineFormat::Patch), false},   {line(LineFormat::KeyValue), false},
      {line(LineFormat::Lexical), false}, {line(LineFormat::Log), true},
      {TreatAs{TreatAs::kPlainText, 0}, false},
      {TreatAs{TreatAs::kLanguage, highlight::Language::Cpp}, true},
  };
  Explorer e;
  const FileId text = e.read(0, FileId(1), e.dir.write("a.txt", "a,b\nc,d\n"));
  // The length is given because the literal holds zero bytes: four control bytes, "int" and a
  // final zero make 8.
  const FileId binary = e.read(1, FileId(2), e.dir.write("b.cpp", std::string("\0\1\2\3int\0", 8)));
  ASSERT_FALSE(e.c.analysis_of(1, binary, e.revision(1, binary))->is_text);
  EXPECT_TRUE(e.c.highlights[1].empty()) << "a binary file is not highlighted by its name";
  for (const Reading& r : readings) {
    const std::string name = r.treat_as ? fmt::format("kind {} detail {}", r.treat_as->kind, r.treat_as->detail)
                                        : std::string("automatic");
    ASSERT_TRUE(e.cmd(Cmd::TreatAs{0, text, r.treat_as})) << name;
    ASSERT_TRUE(e.cmd(Cmd::TreatAs{1, binary, r.treat_as})) << name;
    e.c.reconcile();
    EXPECT_EQ(e.c.inflight[0].contains(text), r.highlighted) << name;
    // A binary file gets no job even when a language is set for it by hand.
    EXPECT_FALSE(e.c.inflight[1].contains(binary)) << name;
    e.settle();
    EXPECT_EQ(has_highlights(e, 0, text), r.highlighted) << name;
  }
  EXPECT_FALSE(e.stuck);
}

// ---- Unsaved edits, new roots and old results.

TEST(ExplorerRulings, ALateReadOfTheOldRootIsDroppedForTheNewRootsFile) {
  Explorer e;
  const Path old_file = e.dir.write("old/x.txt", "old root\n");
  const Path new_file = e.dir.write("new/y.txt", "new root\n");
  ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), old_file}));
  // Finished under the old generation and kept until the new root's file has the same id.
  auto late = e.next();
  ASSERT_TRUE(late);
  ASSERT_TRUE(e.cmd(Cmd::SetVfs{0, vfs::LocalFs::arc()}));
  // The new listing numbers its entries afresh: the same id, another file.
  ASSERT_TRUE(e.cmd(Cmd::OpenFile{0, FileId(1), new_file}));
  EXPECT_FALSE(e.c.apply(std::move(*late)));
  EXPECT_FALSE(e.c.hosts[0].is_loaded(FileId(1)));
  EXPECT_TRUE(e.take());
  EXPECT_EQ(e.text(0, FileId(1)), "new root\n");
}

TEST(ExplorerRulings, ForgettingAnEditedFileKeepsItsBufferAndWarnsOnce) {
  Explorer e;
  const Path a = e.dir.write("a.txt", "a\n");
  const Path b = e.dir.write("b.txt", "b\n");
  const FileId dirty = e.read(0, FileId(1), a);
  const FileId clean = e.read(0, FileId(2), b);
  ASSERT_TRUE(e.type(0, dirty, "x"));
  std::filesystem::remove(a);
  EXPECT_TRUE(e.cmd(Cmd::Forget{0, dirty}));
  // The first call recorded the conflict, so the second has nothing new to tell.
  EXPECT_FALSE(e.cmd(Cmd::Forget{0, dirty}));
  EXPECT_EQ(e.warnings(),
            std::vector<std::string>{fmt::format(
                "{} was deleted on disk while it has unsaved edits; keeping the buffer — saving will recreate it",
                a.string())});
  EXPECT_TRUE(e.c.hosts[0].is_open(dirty));
  EXPECT_EQ(e.text(0, dirty), "xa\n");
  EXPECT_TRUE(e.c.hosts[0].in_conflict(dirty));
  EXPECT_TRUE(e.save(0, dirty).has_value());
  EXPECT_EQ(fixture::disk(a), "xa\n");

  EXPECT_TRUE(e.cmd(Cmd::Forget{0, clean}));
  EXPECT_EQ(e.c.hosts[0].hosted(clean), nullptr);
  EXPECT_FALSE(e.stuck);
}

TEST(ExplorerRulings, SetVfsOverUnsavedEditsIsRefusedUnlessDiscarding) {
  Explorer e;
  const FileId f = e.read(1, FileId(1), e.dir.write("a.txt", "a\n"));
  ASSERT_TRUE(e.type(1, f, "x"));
  // True for the warning alone: the generation stays 0 and the file keeps its buffer.
  EXPECT_TRUE(e.cmd(Cmd::SetVfs{1, vfs::LocalFs::arc()}));
  EXPECT_EQ(e.warnings(), std::vector<std::string>{
                              "panel 1 has unsaved edits; save or discard them before changing its folder"});
  EXPECT_EQ(e.c.generations[1], 0u);
  EXPECT_EQ(e.text(1, f), "xa\n");

  // A save under way when the root changes is still answered, and touches
  // nothing of the new root's files.
  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  // The job is tagged with generation 0. Once the root changes, claim refuses that tag: note_saved
  // does nothing, but apply sends the reply all the same.
  EXPECT_FALSE(e.cmd(Cmd::Save{1, f, std::move(reply)}));
  EXPECT_TRUE(e.cmd(Cmd::SetVfs{1, vfs::LocalFs::arc(), true}));
  EXPECT_EQ(e.c.generations[1], 1u);
  EXPECT_EQ(e.c.hosts[1].hosted(f), nullptr);
  // Reusing the id gives a wrongly applied save a file to land on, which the checks of text and
  // dirty state would show.
  ASSERT_TRUE(e.cmd(Cmd::OpenFile{1, f, e.dir.write("other.txt", "other\n")}));
  auto answered = answer.try_recv();
  // The save and the read may finish in either order, so results are taken until the reply has
  // come or the record is stuck.
  for (; !answered && !e.stuck; answered = answer.try_recv()) e.take();
  EXPECT_TRUE(answered && answered->has_value());
  e.settle();
  EXPECT_EQ(fixture::disk(e.dir / "a.txt"), "xa\n");
  EXPECT_EQ(e.text(1, f), "other\n");
  EXPECT_FALSE(e.c.hosts[1].is_dirty(f));
  EXPECT_EQ(e.warnings().size(), 1u);
}

// ---- Digests.

std::string b3sum(const Path& path) {
  // Asks the b3sum command for an independent digest. If it cannot be run the text stays empty, so
  // a comparison with a real digest fails instead of passing.
  std::string out;
  if (FILE* pipe = ::popen(fmt::format("b3sum --no-names '{}'", path.string()).c_str(), "r")) {
    char buf[128];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string hex(const base::Blake3Digest& d) {
  std::string out;
  // Two digits per byte with a leading zero, as b3sum prints them: 0x0a gives "0a", not "a".
  for (uint8_t b : d) out += fmt::format("{:02x}", b);
  return out;
}

TEST(ExplorerDigests, EveryLoadedFileHasItsBlake3AndNoChunkList) {
  Explorer e;
  const std::vector<Path> files = {
      e.dir.write("empty.txt", ""),
      e.dir.write("a.cpp", kCpp),
      e.dir.write("bin.dat", std::string("\0\xff\x10\x80", 4)),
      // Past the size from which a comparison would chunk it.
      e.dir.write("big.txt", std::string(3u << 20, 'q')),
  };
  // Files 0 and 2 go to panel 0, files 1 and 3 to panel 1, so both hosts are covered; the loop
  // below finds them by the same i % 2.
  for (uint32_t i = 0; i < files.size(); ++i) e.read(i % 2, FileId(i), files[i]);
  e.c.publish();
  const auto snap = e.published();
  for (uint32_t i = 0; i < files.size(); ++i) {
    const PanelContents& panel = snap->panels[i % 2];
    ASSERT_TRUE(panel.hashes.contains(FileId(i))) << files[i];
    EXPECT_EQ(hex(panel.hashes.at(FileId(i))), b3sum(files[i])) << files[i];
    const content_host::HostedFile* h = e.c.hosts[i % 2].hosted(FileId(i));
    EXPECT_TRUE(std::holds_alternative<content_host::ChunkState::Missing>(h->chunks.value)) << files[i];
  }
  EXPECT_FALSE(e.stuck);
}

// ---- The thread.

// Counts wake-ups and tells when the record that held it is gone.
struct WakeProbe {
  base::Sender<int> woke;
  std::promise<void> gone;
  std::shared_future<void> released;
  // Runs when the last shared_ptr to the probe goes. With the test's own pointer reset, that is
  // when the coordinator drops its wake callback, which is how a test sees the thread's record
  // end.
  ~WakeProbe() { gone.set_value(); }
};

TEST(ExplorerThread, PublishesWhatTheJobsBringAndWakesTheTab) {
  core::testing::TempDir dir;
  const Path a = dir.write("a.cpp", kCpp);
  auto [woke_tx, woke] = base::unbounded<int>();
  auto handle = ExplorerCoordinator::spawn({vfs::LocalFs::arc(), vfs::LocalFs::arc()},
                                           [tx = woke_tx]() mutable { (void)tx.send(1); });
  EXPECT_EQ(handle->snapshot()->version, 0u);
  ASSERT_TRUE(handle->send(Cmd::OpenFile{1, FileId(3), a}));
  std::shared_ptr<const ExplorerContentSnapshot> seen;
  // A publish may bring only part of the work: content first, then the analysis, then highlights.
  // The loop looks at the newest snapshot after each wake-up and stops at the last stage; the 60 s
  // bound the wait for one wake-up, not for the whole.
  for (;;) {
    ASSERT_TRUE(woke.recv_until(std::chrono::steady_clock::now() + 60s)) << "no wake-up";
    seen = handle->snapshot();
    if (!seen->panels[1].highlights.empty()) break;
  }
  // It has published, so it has named itself.
  EXPECT_GE(core::testing::coordinator_threads("quibra-explorer"), 1u);
  const PanelContents& panel = seen->panels[1];
  EXPECT_EQ(panel.open, std::vector<FileId>{FileId(3)});
  EXPECT_EQ(panel.contents.at(FileId(3)).contiguous_bytes().to_string(), kCpp);
  EXPECT_TRUE(panel.analyses.at(FileId(3)).is_text);
  EXPECT_EQ(hex(panel.hashes.at(FileId(3))), b3sum(a));
  EXPECT_TRUE(seen->panels[0].contents.empty());
  EXPECT_GE(seen->version, 1u);
}

TEST(ExplorerThread, DroppingTheHandleOverAFullQueueDoesNotWaitAndTheThreadEnds) {
  core::testing::TempDir dir;
  const Path a = dir.write("a.txt", "a\n");
  std::promise<void> release;
  auto probe = std::make_shared<WakeProbe>();
  probe->released = release.get_future().share();
  auto [woke_tx, woke] = base::unbounded<int>();
  probe->woke = woke_tx;
  // Has to be taken before the reset below, while the test still holds the probe.
  std::future<void> gone = probe->gone.get_future();
  auto handle = ExplorerCoordinator::spawn({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, [probe] {
    (void)probe->woke.send(1);
    // Blocks the coordinator's thread inside its wake callback, so it takes no more commands and
    // the queue can be filled.
    probe->released.wait();  // the coordinator is held here
  });
  // Leaves the callback as the only owner; a pointer kept here would stop `gone` from being set.
  probe.reset();
  ASSERT_TRUE(handle->send(Cmd::OpenFile{0, FileId(1), a}));
  // The wake-up tells that the OpenFile has left the queue and the thread is in the callback, so
  // the loop below has the full capacity to fill and none of it is drained.
  ASSERT_TRUE(woke.recv_until(std::chrono::steady_clock::now() + 60s)) << "the coordinator never published";
  // Ids from 100 up were never opened, so these commands only take up room.
  for (uint32_t i = 0; i < kCommandQueueCapacity; ++i) ASSERT_TRUE(handle->send(Cmd::CloseFile{0, FileId(100 + i)}));

  // A drop that waited for room would wait for the held coordinator forever.
  auto dropped = std::async(std::launch::async, [&] { handle.reset(); });
  ASSERT_EQ(dropped.wait_for(60s), std::future_status::ready) << "the drop waited for the coordinator";
  // Lets the callback return; only then can the thread notice that its handle is gone and end.
  release.set_value();
  EXPECT_EQ(gone.wait_for(60s), std::future_status::ready) << "the coordinator did not end";
}

}  // namespace
}  // namespace quibra::core::coordinator::explorer
