// Where explorer copies and moves land: the sides that receive a
// destination, the paths that land, and in panels listed from temporary
// folders the way opened when the jobs start and the selection made when
// they end, with a real copy planned and run by the engine.
#include <gmock/gmock.h>

#include "core/session/plan.h"
#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/landing.h"

namespace quibra::ui::testing {
namespace {

namespace el = explorer_landing;
using core::model::FileOrFolderId;
using core::transfer::CopySpec;
using core::transfer::DeleteSpec;
using core::transfer::JobSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the landing code at two levels. The first tests feed path_below, landed_paths and
// landing_sides with literal paths and touch no disk. The fixture tests open two panels on
// temporary folders, call explorer_landing_open before the new files exist, put the files in
// place, and then let end_jobs request the selection and wait for the listings. That order
// matters, since the Landings returned at the start hold the selection that the end is compared
// with.
CopySpec copy_of(std::vector<std::pair<fs::path, fs::path>> items) {
  CopySpec spec;
  spec.items = std::move(items);
  spec.source = core::vfs::LocalFs::arc();
  spec.destination = spec.source;
  return spec;
}

// The cases pair each rule with its near miss: /a/b lies under /a, but /ab, which merely starts
// with the same text, does not.
TEST(ExplorerLandingPaths, ABelowIsByWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    std::optional<fs::path> want;
  } cases[] = {
      {"/a/b/c", "/a", fs::path("b/c")},
      {"/a", "/a", fs::path()},
      {"/a/", "/a", fs::path()},
      {"/a/b", "/a/", fs::path("b")},
      {"/a//b", "/a", fs::path("b")},
      {"/ab", "/a", std::nullopt},
      {"/a", "/a/b", std::nullopt},
      {"/x/a", "/a", std::nullopt},
      {"/a/b", "/", fs::path("a/b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " under " + c.root);
    // Comparing optionals keeps the two empty-looking results apart: /a under /a must give an
    // empty path, /ab under /a no value.
    EXPECT_EQ(el::path_below(c.path, c.root), c.want);
  }
}

TEST(ExplorerLandingPaths, OnlyPlainCopiesAndMovesLandInTheirOrder) {
  CopySpec move = copy_of({{"/s/m", "/d/m"}});
  move.is_move = true;
  CopySpec mirror = copy_of({{"/s", "/d"}});
  mirror.mirror = false;
  DeleteSpec deletion;
  deletion.paths = {"/d/old"};
  const std::vector<JobSpec> jobs{copy_of({{"/s/a", "/d/a"}, {"/s/b", "/d/b"}}), deletion, mirror, move};
  EXPECT_THAT(el::landed_paths(jobs), ElementsAre(fs::path("/d/a"), fs::path("/d/b"), fs::path("/d/m")));
  EXPECT_THAT(el::landed_paths(std::vector<JobSpec>{deletion, mirror}), IsEmpty());
}

// The rows cover each way landing_sides can decide: preferred side, deeper folder, tie, one
// holder, none.
TEST(ExplorerLandingSides, TheDeepestHoldingFolderWinsUnlessThePreferredSideHoldsIt) {
  using Roots = std::array<std::optional<el::SideRoots>, 2>;
  // One path serves as both the host name and the panel's name, since landing_sides reads only the
  // first of the pair.
  const auto on = [](const char* path) { return std::optional(el::SideRoots{path, path}); };
  struct Case {
    const char* what;
    Roots roots;
    const char* destination;
    std::optional<uint8_t> preferred;
    std::vector<uint8_t> want;
  } cases[] = {
      {"the deeper right", {on("/a"), on("/a/b")}, "/a/b/c", std::nullopt, {1}},
      {"the right elsewhere", {on("/a"), on("/x")}, "/a/b/c", std::nullopt, {0}},
      {"one folder on both sides", {on("/a"), on("/a")}, "/a", std::nullopt, {0, 1}},
      {"equal depth, other folders", {on("/a/b"), on("/a/c")}, "/a/b/x", std::nullopt, {0}},
      {"the preferred side holds it", {on("/a"), on("/a/b")}, "/a/b/c", 0, {0}},
      {"the preferred side holds it, tied", {on("/a"), on("/a")}, "/a/x", 1, {1}},
      {"a preferred side elsewhere does not block", {on("/a"), on("/x")}, "/a/b", 1, {0}},
      {"a root holds no text-prefixed sibling", {on("/a"), std::nullopt}, "/ab", std::nullopt, {}},
      {"no panel", {std::nullopt, std::nullopt}, "/a", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the equal depth row, /a/b and /a/c both count 3, yet only the left holds /a/b/x, so the
    // result is {0} and not a tie.
    EXPECT_EQ(el::landing_sides(c.roots, c.destination, c.preferred), c.want);
  }
}

// Each test leaves to end_jobs the steps after the files are in place, so that they run in one
// order everywhere.
class ExplorerLandingTest : public ExplorerShellTest {
 protected:
  // The jobs' end as the caller sees it: the selection, then both sides
  // listed again until `awaited` shows in the panels of `sides`.
  void end_jobs(const std::vector<Landing>& landings, const std::vector<fs::path>& landed,
                const std::vector<size_t>& sides, const std::vector<std::string>& awaited) {
    // The selection is requested before the relisting, so the panels are asked for entries they
    // may not have listed yet and must hold the request until the rows come.
    r().explorer_landing_select(landings, landed);
    r().explorer_refresh(tab, 0);
    r().explorer_refresh(tab, 1);
    // Listings run in the background, so the result has to be polled for. A panel is done when it
    // no longer awaits an entry and has a row for each awaited path; checking the selection sooner
    // could catch it halfway.
    ASSERT_TRUE(run_until([&] {
      rows();
      for (const size_t side : sides) {
        if (model(side).awaits_new_entry()) return false;
        for (const std::string& rel : awaited)
          if (!model(side).entry_at_rel_path(rel)) return false;
      }
      return true;
    }));
    rows();
  }
};

TEST_F(ExplorerLandingTest, BothPanelsOnTheDestinationFolderOpenTheWayAndSelectTheNewEntries) {
  // The old file makes sub exist before the panels list their folder, so there is a collapsed row
  // whose opening can be observed.
  write(dir / "a/sub/old.txt", "o");
  write(dir / "src/new.txt", "n");
  open_sides(dir / "a", dir / "a");
  for (size_t side = 0; side < 2; ++side)
    ASSERT_TRUE(model(side).is_collapsed(std::get<core::model::FolderId>(at(side, "sub").value)));

  const std::vector<JobSpec> jobs{copy_of({{dir / "src/new.txt", dir / "a/sub/new.txt"}})};
  const std::vector<Landing> landings = r().explorer_landing_open(tab, jobs, std::nullopt);
  // Both panels show the same folder and no side is preferred, so the tie yields both sides in
  // ascending order.
  ASSERT_EQ(landings.size(), 2u);
  EXPECT_EQ(landings[0].side, 0);
  EXPECT_EQ(landings[1].side, 1);
  EXPECT_EQ(landings[0].host_root_path, dir / "a");
  for (size_t side = 0; side < 2; ++side)
    EXPECT_FALSE(model(side).is_collapsed(std::get<core::model::FolderId>(at(side, "sub").value)))
        << "the folder that receives the entry is open on side " << side;

  // A plain file copy stands for the job: the landing code needs only the job's description and
  // the file on disk.
  fs::copy_file(dir / "src/new.txt", dir / "a/sub/new.txt");
  end_jobs(landings, el::landed_paths(jobs), {0, 1}, {"sub/new.txt"});
  EXPECT_THAT(selected(0), ElementsAre("sub/new.txt"));
  EXPECT_THAT(selected(1), ElementsAre("sub/new.txt"));
}

// The selection starts as one.txt and two.txt in each case, and the case's own action decides
// whether the new file may replace it.
TEST_F(ExplorerLandingTest, TheSelectionIsTakenOnlyWhileTheUserLeftItAsItWas) {
  write(dir / "a/one.txt", "1");
  write(dir / "a/two.txt", "2");
  write(dir / "a/three.txt", "3");
  write(dir / "src/new.txt", "n");
  fs::create_directories(dir / "elsewhere");
  struct Case {
    const char* what;
    std::function<void(view::explorer::ExplorerPanel&)> meanwhile;
    std::vector<std::string> want;
  };
  // Narrowing to one.txt leaves a subset of the starting selection, so the new file is still
  // taken. Selecting or adding three.txt brings in a row that was not there, so the user's
  // selection stays.
  const std::vector<Case> cases{
      {"left alone", [](auto&) {}, {"new.txt"}},
      {"narrowed", [&](auto& p) { p.select(at(0, "one.txt")); }, {"new.txt"}},
      {"another row clicked", [&](auto& p) { p.select(at(0, "three.txt")); }, {"three.txt"}},
      {"a row added", [&](auto& p) { p.toggle_selected(at(0, "three.txt")); }, {"one.txt", "three.txt", "two.txt"}},
  };
  open_sides(dir / "a", dir / "elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file the previous case left; in the first case there is none, and fs::remove
    // just returns false.
    fs::remove(dir / "a/new.txt");
    r().explorer_refresh(tab, 0);
    // Waits for the old row to go, since end_jobs could otherwise take it for the new one and
    // return too early.
    ASSERT_TRUE(run_until([&] {
      rows();
      return !model(0).entry_at_rel_path("new.txt");
    }));
    model(0).select(at(0, "one.txt"));
    model(0).toggle_selected(at(0, "two.txt"));
    const std::vector<JobSpec> jobs{copy_of({{dir / "src/new.txt", dir / "a/new.txt"}})};
    const std::vector<Landing> landings = r().explorer_landing_open(tab, jobs, std::nullopt);
    // The right panel's folder does not hold the destination, so only the left side lands.
    ASSERT_EQ(landings.size(), 1u);
    EXPECT_EQ(landings[0].selected_before, (std::set<fs::path>{dir / "a/one.txt", dir / "a/two.txt"}));
    c.meanwhile(model(0));
    fs::copy_file(dir / "src/new.txt", dir / "a/new.txt");
    end_jobs(landings, el::landed_paths(jobs), {0}, {"new.txt"});
    EXPECT_EQ(selected(0), c.want);
  }
}

TEST_F(ExplorerLandingTest, APanelsOwnFirstFocusMeanwhileIsNotTheUsersChoice) {
  write(dir / "top/a/one.txt", "1");
  write(dir / "src/new.txt", "n");
  fs::create_directories(dir / "elsewhere");
  // The panel opens on top and not on a, so that a is still unlisted when the test enters it.
  open_sides(dir / "top", dir / "elsewhere");
  // Into a folder not listed yet: the panel focuses its first row once it is.
  model(0).select(at(0, "a"));
  ASSERT_TRUE(model(0).select_enter());
  const std::vector<JobSpec> jobs{copy_of({{dir / "src/new.txt", dir / "top/a/new.txt"}})};
  // Must come before the listing of a is merged: only then does the Landing record that the first
  // focus is still owed.
  const std::vector<Landing> landings = r().explorer_landing_open(tab, jobs, std::nullopt);
  ASSERT_EQ(landings.size(), 1u);
  // Lets the panel focus a/one.txt on its own. That row is absent from the recorded selection, so
  // without the exception for the self-focused path it would pass for the user's choice.
  ASSERT_TRUE(run_until([&] {
    rows();
    return selected(0) == std::vector<std::string>{"a/one.txt"};
  })) << "the panel focused its first row by itself";
  fs::copy_file(dir / "src/new.txt", dir / "top/a/new.txt");
  end_jobs(landings, el::landed_paths(jobs), {0}, {"a/new.txt"});
  EXPECT_THAT(selected(0), ElementsAre("a/new.txt"));
}

TEST_F(ExplorerLandingTest, ADeletionOrAMirrorLandsNothingAndAClosedPanelIsSkipped) {
  write(dir / "a/one.txt", "1");
  write(dir / "src/new.txt", "n");
  open_sides(dir / "a", dir / "a");
  model(0).select(at(0, "one.txt"));
  DeleteSpec deletion;
  deletion.paths = {dir / "a/one.txt"};
  CopySpec mirror = copy_of({{dir / "src", dir / "a"}});
  mirror.mirror = true;
  // With no landed paths the call returns before it looks at a panel, which is why the selection
  // checked next is unchanged.
  EXPECT_THAT(r().explorer_landing_open(tab, std::vector<JobSpec>{deletion, mirror}, std::nullopt), IsEmpty());
  EXPECT_THAT(selected(0), ElementsAre("one.txt"));

  const std::vector<JobSpec> jobs{copy_of({{dir / "src/new.txt", dir / "a/new.txt"}})};
  // Both panels hold the destination, so preferring side 1 is what turns the tie into a single
  // landing.
  const std::vector<Landing> landings = r().explorer_landing_open(tab, jobs, 1);
  ASSERT_EQ(landings.size(), 1u) << "the preferred side alone";
  EXPECT_EQ(landings[0].side, 1);
  // Takes the panel away between start and end, so the Landing now names a side that has none and
  // must be passed over.
  r().explorer_to_picker(tab, 1, std::nullopt);
  ASSERT_FALSE(ex().panels[1]);
  fs::copy_file(dir / "src/new.txt", dir / "a/new.txt");
  // Only side 0 can be waited for; it lists the new file but was given no selection to make.
  end_jobs(landings, el::landed_paths(jobs), {0}, {"new.txt"});
  EXPECT_THAT(selected(0), ElementsAre("one.txt")) << "the other side was not a landing";
}

// Here the destinations come from the planner and not from literal pairs, which checks that the
// paths the engine works with match those the panels show.
TEST_F(ExplorerLandingTest, ACopyPlannedAndRunByTheEngineIsSelectedInTheDeeperPanel) {
  write(dir / "a/b/c/old.txt", "o");
  write(dir / "src/x.txt", "x");
  write(dir / "src/y.txt", "y");
  open_sides(dir / "a", dir / "a/b");
  const std::vector<fs::path> sources{dir / "src/x.txt", dir / "src/y.txt"};
  // The trailing separator marks the target as a folder to copy into, so the files arrive as
  // c/x.txt and c/y.txt.
  auto planned = core::coordinator::plan::plan_paths_copy(core::vfs::LocalFs::arc(), sources,
                                                          (dir / "a/b/c").string() + "/",
                                                          core::transfer::Existing::ReplaceAll, false);
  ASSERT_TRUE(planned) << planned.error();
  const std::vector<JobSpec> jobs{planned->plan.spec};
  const std::vector<Landing> landings = r().explorer_landing_open(tab, jobs, std::nullopt);
  ASSERT_EQ(landings.size(), 1u);
  // Both a and a/b hold a/b/c, and a/b has one component more.
  EXPECT_EQ(landings[0].side, 1) << "the right panel's folder is the deeper";
  EXPECT_FALSE(model(1).is_collapsed(std::get<core::model::FolderId>(at(1, "c").value)));

  core::transfer::TransferEngine engine;
  ASSERT_TRUE(engine.submit(planned->plan.spec));
  // The engine works in the background; the files must be there before the panels are listed
  // again.
  engine.wait_all();
  ASSERT_TRUE(fs::exists(dir / "a/b/c/y.txt"));
  end_jobs(landings, el::landed_paths(jobs), {1}, {"c/x.txt", "c/y.txt"});
  EXPECT_THAT(selected(1), ElementsAre("c/x.txt", "c/y.txt"));
  // The left panel lists the same tree, but without a Landing it must not have been asked to await
  // the new paths.
  EXPECT_TRUE(model(0).awaited.empty()) << "the left panel had no landing";
}

}  // namespace
}  // namespace quibra::ui::testing
