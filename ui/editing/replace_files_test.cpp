// Replace All across a compare tab's files: the plan and its limits, the
// closed pairs opened, replaced and closed again, and the files written on
// disk by the background job, over real folders, the real search in all
// files, the real coordinator and the real replace job.
#include <gmock/gmock.h>

#include <latch>

#include "core/vfs/fswatch.h"
#include "ui/editing/replace_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using core::model::FileAlignId;
using find_replace::FoundPair;
using find_replace::ReplaceAllPlan;
using view::stage::FileHitCount;

std::string on_disk(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- the plan ---

TEST(ComparePlan, TheLimitsAreExact) {
  constexpr uint64_t kMiB32 = uint64_t(32) << 20;
  struct Case {
    const char* name;
    uint64_t pairs;
    uint64_t size_each;
    bool writes;
  };
  const Case cases[] = {
      {"500 files", 500, 10, false},
      {"501 files", 501, 10, true},
      {"exactly 32 MiB", 2, kMiB32 / 2, false},
      {"one byte more", 1, kMiB32 + 1, true},
      {"sizes that would wrap", 2, std::numeric_limits<uint64_t>::max() / 2 + 1, true},
  };
  for (const Case& c : cases) {
    std::vector<FoundPair> found;
    for (uint32_t i = 0; i < c.pairs; ++i)
      found.push_back({FileAlignId{i}, {FileHitCount{1}, std::nullopt}, {}, {c.size_each, std::nullopt}, true, false});
    const ReplaceAllPlan plan = find_replace::compare_plan(app::TabId{7}, found);
    EXPECT_EQ(plan.writes_files, c.writes) << c.name;
    EXPECT_EQ(plan.files, c.pairs) << c.name;
  }
}

TEST(ComparePlan, CountsBySideAndReadOnlyHitsAddNoFileOrSize) {
  constexpr uint64_t kBig = uint64_t(40) << 20;
  const std::vector<FoundPair> found{
      // Both sides editable: one file, both counts.
      {FileAlignId{1}, {FileHitCount{2}, FileHitCount{3}}, {false, false}, {10, 20}, true, false},
      // Only the read-only right has matches: no file, and its size is not counted.
      {FileAlignId{2}, {std::nullopt, FileHitCount{4}}, {false, true}, {5, kBig}, true, true},
      // Open inline: counted, not opened for the replace.
      {FileAlignId{3}, {FileHitCount{1}, std::nullopt}, {false, false}, {kBig, std::nullopt}, false, true},
      // A count of 0 is no match.
      {FileAlignId{4}, {FileHitCount{0}, std::nullopt}, {false, false}, {kBig, std::nullopt}, true, false},
  };
  const ReplaceAllPlan plan = find_replace::compare_plan(app::TabId{7}, found);
  EXPECT_EQ(plan.hits.counts, (std::array<uint64_t, 4>{3, 3, 0, 4}));
  EXPECT_EQ(plan.files, 2u);
  EXPECT_EQ(plan.unsaved, 2u);
  EXPECT_EQ(plan.pairs, (std::vector<FileAlignId>{FileAlignId{1}, FileAlignId{2}, FileAlignId{4}}));
  EXPECT_TRUE(plan.writes_files) << "40 MiB on the open pair's editable side";
  EXPECT_FALSE(plan.started);
}

TEST(ExplorerPlan, UnlistedPendingAndSizesOnlyUpToTheFileLimit) {
  using find_replace::FoundFile;
  using core::model::FileId;
  const std::vector<FoundFile> found{
      {0, FileId{1}, 2, false, false},      // listed, not open: pending
      {0, FileId{2}, 1, true, true},        // open with edits
      {0, std::nullopt, 3, false, false},   // in a folder not open here
      {1, FileId{4}, 5, false, false},      // on the read-only panel
  };
  int asked = 0;
  const auto size = [&](const FoundFile& f) -> std::optional<uint64_t> {
    ++asked;
    if (!f.file) return std::nullopt;  // a failed read adds nothing
    return uint64_t(16) << 20;
  };
  ReplaceAllPlan plan = find_replace::explorer_plan(app::TabId{3}, found, {false, true}, size);
  EXPECT_EQ(plan.hits.counts, (std::array<uint64_t, 4>{6, 0, 0, 5}));
  EXPECT_EQ(plan.files, 3u);
  EXPECT_EQ(plan.unsaved, 1u);
  EXPECT_EQ(plan.unlisted, 1u);
  EXPECT_EQ(plan.pending, (std::vector<std::pair<uint8_t, FileId>>{{0, FileId{1}}, {1, FileId{4}}}));
  EXPECT_FALSE(plan.writes_files) << "exactly 32 MiB on the editable panel";
  EXPECT_EQ(asked, 3) << "the read-only panel's file is not read";

  std::vector<FoundFile> many(501, FoundFile{0, FileId{9}, 1, false, false});
  asked = 0;
  plan = find_replace::explorer_plan(app::TabId{3}, many, {false, false}, size);
  EXPECT_TRUE(plan.writes_files);
  EXPECT_EQ(asked, 0) << "past 500 files no size is read";
}

// --- over a real tab ---

class ReplaceFiles : public testing::ReplaceFixture {
 protected:
  // The bar with its replace row and both texts; then the search in all
  // files, settled and run to its end with every result taken in.
  void count_all(const std::string& needle, const std::string& with) {
    r().find_request = 1;
    frame(r());
    r().find_input.set_text(needle);
    r().replace_input.set_text(with);
    frame(r());
    recount();
  }
  void recount() {
    ASSERT_TRUE(run_until([&] {
      const auto& m = state().multi_search;
      const view::search::SearchSpec& spec = search().spec();
      const bool current = m && m->key.text == spec.query.text && m->key.kind == spec.query.mode;
      if (!current || m->scan.progress().state == 0) {
        platform.advance_clock(multi_search::kSettle);
        return false;
      }
      return m->cursor == m->scan.results_from(0).size() && !state().stage.aligned.found_files().empty();
    }));
  }
  void set_spec(const std::function<void(view::search::SearchSpec&)>& set) {
    r().find_update_spec(tab, [&](view::search::SearchSpec& spec, std::optional<uint8_t>) { set(spec); });
    frame(r());
  }
  bool expanded(const std::string& name) { return state().stage.aligned.is_expanded(pair(name)); }
  // Replace All and its question; the plan it leaves.
  const ReplaceAllPlan& ask() {
    r().replace_all(tab);
    frame(r());
    EXPECT_TRUE(r().replace_all_plan);
    EXPECT_TRUE(shows("replace-all-go"));
    return *r().replace_all_plan;
  }
  std::string question() {
    const find_replace::Question q =
        find_replace::question_for(*r().replace_all_plan, r().find_input.text(), r().replace_input.text(), false);
    std::string all = q.title;
    for (const std::string& line : q.lines) all += "\n" + line;
    return all;
  }
  // `n` files a/f000.txt … holding "alpha" on the left, none on the right.
  void many(int n) {
    std::map<std::string, std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i) files[fmt::format("f{:03}.txt", i)] = {"one alpha here\n", "none\n"};
    start(files);
  }
  int written(int n) {
    int out = 0;
    for (int i = 0; i < n; ++i) out += on_disk(dir / "a" / fmt::format("f{:03}.txt", i)) == "one beta here\n";
    return out;
  }
  void type_into(const std::string& name, const std::string& typed) {
    const auto c = content(name, 0);
    state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
        core::model::SideId{0}, file(name, 0), c->revision, {{0, 0, std::make_shared<const std::string>(typed)}}}});
    ASSERT_TRUE(run_until([&] { return r().ready_compare(tab)->dirty.contains(pair(name)); }));
  }
};

TEST_F(ReplaceFiles, WithEveryFileWithMatchesOpenNothingIsAsked) {
  start({{"x.txt", {"alpha\n", "alpha alpha\n"}}});
  open_pair("x.txt");
  count_all("alpha", "beta");
  const size_t before = r().shell->log.entries().size();
  r().replace_all(tab);
  EXPECT_FALSE(r().replace_all_plan);
  ASSERT_TRUE(run_until([&] { return r().shell->log.entries().size() > before; }));
  EXPECT_EQ(*r().shell->log.entries()[before].text, "Replaced 1 on the left, 2 on the right, in 2 files");
}

TEST_F(ReplaceFiles, ClosedPairsAreOpenedReplacedAndClosedAgainKeepingTheirEdits) {
  start({{"a.txt", {"alpha\n", "x\n"}}, {"b.txt", {"alpha alpha\n", "y\n"}}, {"c.txt", {"no\n", "alpha\n"}}});
  count_all("alpha", "beta");
  const ReplaceAllPlan plan = ask();
  EXPECT_EQ(plan.pairs.size(), 3u);
  EXPECT_FALSE(plan.writes_files);
  EXPECT_EQ(question(),
            "Replace All\nReplace 4 matches in 3 files?\n3 on the left, 1 on the right.\nFind: alpha\nWith: beta\n"
            "Each file is changed as an unsaved edit; its own undo takes it back.");
  const std::string message = told([&] { click(r(), "replace-all-go"); });
  EXPECT_EQ(message, "Replaced 3 on the left, 1 on the right, in 3 files");
  EXPECT_FALSE(r().replace_all_plan);
  ASSERT_TRUE(run_until([&] { return !expanded("a.txt") && !expanded("b.txt") && !expanded("c.txt"); }))
      << "closed again";
  // Closed with unsaved edits, each stays open in its session as replaced.
  ASSERT_TRUE(run_until([&] { return text("b.txt", 0) == "beta beta\n" && text("c.txt", 1) == "beta\n"; }))
      << text("b.txt", 0);
  EXPECT_EQ(text("a.txt", 0), "beta\n");
  EXPECT_TRUE(content("a.txt", 0)->dirty);
  EXPECT_EQ(on_disk(dir / "a/a.txt"), "alpha\n") << "unsaved edits, not written";
  EXPECT_TRUE(r().replace_undo) << "its undo is offered as for open files";
}

TEST_F(ReplaceFiles, APairNotSearchedWithinTwentySecondsIsLeftAndTheRestReplaced) {
  start({{"a.txt", {"alpha\n", "x\n"}}, {"slow.txt", {"alpha\n", "y\n"}}});
  count_all("alpha", "beta");
  ask();
  // Nothing reaches the session while the pairs are opened; then every
  // command but the slow pair's opening goes.
  plug();
  r().replace_all_confirmed();
  const auto slow = file("slow.txt", 0);
  std::erase_if(r().outbox->held, [&](const auto& held) {
    const auto* open = std::get_if<core::coordinator::handle::SessionCmd::OpenFile>(&held.second.value);
    return open && open->file == slow;
  });
  unplug();
  ASSERT_TRUE(run_until([&] {
    const view::search::PairSearch* e = search().entry(pair("a.txt"));
    return e && e->hit_count() == 1 && !search().pending_bytes();
  }));
  platform.advance_clock(19s);
  frame(r());
  ASSERT_TRUE(r().replace_all_plan) << "still waiting";
  EXPECT_TRUE(r().replace_all_plan->started);
  // Moving the clock runs due work, which may already tell the result.
  EXPECT_EQ(told([&] {
              platform.advance_clock(1s);
              frame(r());
            }),
            "Replaced 1 on the left, in 1 file. 1 file with matches could not be opened in time and left");
  ASSERT_TRUE(run_until([&] { return !expanded("a.txt") && !expanded("slow.txt"); }));
  EXPECT_EQ(text("a.txt", 0), "beta\n");
}

TEST_F(ReplaceFiles, TheQuestionWaitsForTheSearchInAllFilesToEnd) {
  // Two pairs: a lone pair would be opened by itself.
  start({{"a.txt", {"alpha\n", "x\n"}}, {"b.txt", {"y\n", "z\n"}}});
  count_all("alpha", "beta");
  // A count still running: its plan waits on a latch.
  // The scan's thread may come to the latch after the test: it shares it.
  auto release = std::make_shared<std::latch>(1);
  auto running = core::search_scan::SearchScan::start_planned(
      state().stage.aligned.search.spec().query, [release](const core::search_scan::TargetSink&) { release->wait(); },
      1);
  ASSERT_TRUE(running);
  std::swap(state().multi_search->scan, *running);
  ASSERT_FALSE(state().stage.aligned.found_files().empty());
  r().replace_all(tab);
  ASSERT_EQ(last_notice(), "Still searching the tab's files: nothing replaced yet");
  EXPECT_EQ(last_level(), NoticeLevel::Info);
  EXPECT_FALSE(r().replace_all_plan);
  release->count_down();
}

// One file past 32 MiB writes directly; a hex query is then refused, and a
// query the job cannot take is told; below the limit hex goes through the
// open files.
TEST_F(ReplaceFiles, PastTheSizeLimitTheFilesAreWrittenAndWhatCannotBeIsRefused) {
  std::string big(uint64_t(32) << 20, 'x');
  big.replace(10, 6, "alpha\n");
  start({{"big.txt", {big, "x\n"}}, {"small.txt", {"alpha omega\n", "y\n"}}});
  count_all("alpha", "beta");
  EXPECT_TRUE(ask().writes_files);
  EXPECT_THAT(question(), ::testing::StartsWith("Replace in Files\nReplace 2 matches in 2 files?"));
  EXPECT_THAT(question(), ::testing::EndsWith("the files are written directly. This cannot be undone."));

  // The find field changed under the question: the job refuses what it gets.
  r().find_input.set_text("alpha(");
  set_spec([](view::search::SearchSpec& s) {
    s.query.mode = core::search_query::QueryMode::Regex;
    s.query.text = "alpha(";
  });
  click(r(), "replace-all-go");
  EXPECT_THAT(last_notice(), ::testing::StartsWith("Not replaced: "));
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  EXPECT_FALSE(r().replace_job);

  r().find_input.set_text("61 6c 70 68 61");
  set_spec([](view::search::SearchSpec& s) {
    s.query.mode = core::search_query::QueryMode::Hex;
    s.query.text = "61 6c 70 68 61";
  });
  recount();
  r().replace_all(tab);
  EXPECT_EQ(last_notice(), "A hex query is not replaced in files that are not open");
  EXPECT_FALSE(r().replace_all_plan);

  r().find_input.set_text("6f 6d 65 67 61");
  r().replace_input.set_text("OMEGA");
  frame(r());
  recount();
  EXPECT_FALSE(ask().writes_files);
  EXPECT_EQ(told([&] { click(r(), "replace-all-go"); }), "Replaced 1 on the left, in 1 file");
  ASSERT_TRUE(run_until([&] { return text("small.txt", 0) == "alpha OMEGA\n"; })) << text("small.txt", 0);
  EXPECT_EQ(on_disk(dir / "a/big.txt"), big) << "nothing written";
}

TEST_F(ReplaceFiles, PastFiveHundredFilesTheJobRewritesAllButTheUnsavedOnes) {
  many(501);
  // One file with unsaved edits, one open without edits.
  open_pair("f000.txt");
  type_into("f000.txt", "typed ");
  open_pair("f001.txt");
  count_all("alpha", "beta");
  EXPECT_TRUE(ask().writes_files);
  EXPECT_THAT(question(), ::testing::EndsWith("\n1 file has unsaved edits and is left as it is."));
  const size_t before = r().shell->log.entries().size();
  // Confirmed with no frame after it: the job may end within the next one.
  r().replace_all_confirmed();
  ASSERT_TRUE(r().replace_job);
  EXPECT_FALSE(r().replace_all_plan);
  // Another while it runs.
  r().replace_all_plan = ReplaceAllPlan{.tab = tab, .writes_files = true};
  r().replace_all_confirmed();
  EXPECT_EQ(last_notice(), "A Replace All is already running in this tab");

  ASSERT_TRUE(run_until([&] { return !r().replace_job; }));
  // A loaded machine may gather more of the job's renames in one disk batch
  // than live refresh splices, and that warning may come after the job's own.
  const auto& log = r().shell->log.entries();
  ASSERT_GT(log.size(), before + 1);
  const auto done = std::find_if(log.begin() + before, log.end(),
                                 [](const AppLogEntry& e) { return e.text->starts_with("Replaced "); });
  ASSERT_NE(done, log.end());
  EXPECT_EQ(*done->text, "Replaced 500 on the left, in 500 files, written to disk");
  EXPECT_EQ(done->level, NoticeLevel::Info);
  EXPECT_EQ(written(501), 500);
  EXPECT_EQ(on_disk(dir / "a/f000.txt"), "one alpha here\n") << "its unsaved edits stand";
  EXPECT_EQ(text("f000.txt", 0), "typed one alpha here\n");
  EXPECT_FALSE(state().multi_search) << "the counts are made again";
}

// The watcher's events of the whole write held back and let go at once, as
// a busy machine delivers them: one batch with hundreds of replacing writes,
// more than live refresh splices, still reloads the open file.
TEST_F(ReplaceFiles, AnOpenFileWithoutEditsReloadsWhatTheDirectWriteWrote) {
  many(501);
  open_pair("f001.txt");
  count_all("alpha", "beta");
  EXPECT_TRUE(ask().writes_files);
  core::fswatch::testing::pause_reader(true);
  r().replace_all_confirmed();
  ASSERT_TRUE(r().replace_job);
  const bool ended = run_until([&] { return !r().replace_job; });
  core::fswatch::testing::pause_reader(false);
  ASSERT_TRUE(ended);
  EXPECT_EQ(written(501), 501);
  ASSERT_TRUE(run_until([&] { return text("f001.txt", 0) == "one beta here\n"; })) << text("f001.txt", 0);
}

TEST_F(ReplaceFiles, StopEndsTheJobAndTellsWhereItStopped) {
  many(501);
  count_all("alpha", "beta");
  ask();
  r().replace_all_confirmed();
  ASSERT_TRUE(r().replace_job);
  r().replace_job_stop();
  ASSERT_TRUE(run_until([&] { return !r().replace_job; }));
  const std::string message = last_notice();
  const int done = written(501);
  EXPECT_THAT(message, ::testing::HasSubstr(fmt::format("Stopped at {} of 501 files", done)));
  EXPECT_LT(done, 501);
}

TEST_F(ReplaceFiles, APlanGoesWithItsTab) {
  start({{"a.txt", {"alpha\n", "x\n"}}, {"b.txt", {"y\n", "z\n"}}});
  count_all("alpha", "beta");
  ask();
  r().replace_all_plan->tab = app::TabId{tab.value + 1000};
  frame(r());
  EXPECT_FALSE(r().replace_all_plan);
  EXPECT_FALSE(shows("replace-all-go"));
}

}  // namespace
}  // namespace quibra::ui
