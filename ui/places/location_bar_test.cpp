// Typing a root into the location bar of a real compare tab: the commit's
// check off the interface thread, the refusals, and the retarget.
#include <gmock/gmock.h>

#include <cstdlib>

#include "app/history.h"
#include "ui/editing/replace_testing.h"
#include "ui/explorer/roots.h"

namespace quibra::ui::testing {
namespace {

// Drives one side's location edit straight through the root: a test opens the tab with begin(),
// types a text, commits it and runs the loop until the edit closes or its check ends. The probe
// hook passes through a gate, so a test can count the checks that began and, with the gate shut,
// hold one on the pool. Outcomes are read back from the tab's compare context, the edit's own
// flags and the toast. The last test needs neither window nor gate and probes real folders, an
// archive and a git commit on disk.
class LocationCommit : public ReplaceFixture {
 protected:
  void begin() {
    start({{"f.txt", {"a\n", "b\n"}}});
    folder("c");
    // The hook holds its own reference to the gate, so a check still on the pool can pass it even
    // once the fixture's member is gone.
    r().location_probe_hook = [g = gate] { g->pass(); };
  }
  void TearDown() override {
    // Opened before the base tears down: a test that failed with the gate shut would otherwise
    // leave its check waiting while the rest is taken apart.
    gate->set(true);
    ReplaceFixture::TearDown();
  }
  // An edit of the side with `text` typed, its first frame behind it.
  void type(size_t side, const std::string& text, std::optional<app::TabId> on = std::nullopt) {
    // An edit already open on this side is reused with its flags, which is how a test types over a
    // running check or a refusal. `on` counts just when a new edit is made.
    if (!r().location_edit || r().location_edit->side != side)
      r().location_edit = LocationEdit{.side = side, .tab = on.value_or(tab), .focus_pending = false};
    r().location_inputs[side].set_text(text);
    r().location_typed_changed(side);
  }
  void enter(size_t side) { r().location_commit(side); }
  // A closed edit counts as settled as much as a refused one that stays open, so callers still
  // have to test location_edit to tell the two apart.
  bool settled() {
    return run_until([&] { return !r().location_edit || !r().location_edit->probing; });
  }
  app::CompareSessionContext roots(std::optional<app::TabId> of = std::nullopt) {
    for (const app::Tab& t : r().state.tabs().tabs())
      if (t.id == of.value_or(tab)) return *t.context.get<app::CompareSessionContext>();
    // A missing tab is recorded as a failure and yields empty roots, so the caller's comparisons
    // go on without a null dereference.
    ADD_FAILURE() << "no compare tab";
    return {};
  }
  // The location bar's toast once a frame took the notices.
  std::optional<toolkit::Notification> toast() {
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::LocationBar, std::nullopt));
    if (!e) return std::nullopt;
    return e->notification;
  }
  // An unsaved edit in the tab's left f.txt.
  void make_dirty() {
    // Opening the pair brings in the content whose revision the edit must name. The edit is sent
    // to the session and takes effect later, hence the wait for the dirty flag. A failed ASSERT
    // returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    open_pair("f.txt");
    const auto left = content("f.txt", 0);
    ASSERT_TRUE(left);
    state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
        core::model::SideId{0}, file("f.txt", 0), left->revision, {{0, 0, std::make_shared<const std::string>("x")}}}});
    ASSERT_TRUE(run_until([&] { return r().tab_is_dirty(tab); }));
  }
  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
};

// An empty text, blanks and the root the side already has all count as no change. The gate's count
// of 0 shows that none of them reached the check.
TEST_F(LocationCommit, NothingChangedClosesTheFieldWithoutACheck) {
  begin();
  for (std::string text : {std::string(), std::string("   "), (dir / "a").string()}) {
    type(0, text);
    enter(0);
    EXPECT_FALSE(r().location_edit) << "'" << text << "'";
  }
  EXPECT_EQ(gate->count(), 0);
  EXPECT_FALSE(toast());
  EXPECT_EQ(roots().left, dir / "a");
  EXPECT_EQ(r().compare_tabs.count(tab), 1u) << "the session stays";
}

TEST_F(LocationCommit, RefusalsKeepTheFieldOpenWithTheTextAndAStickyToast) {
  begin();
  // The archive opens but holds nothing called `gone`, so that case fails inside the mounted
  // archive and not on the disk.
  write(dir / "z.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"in/x.txt", "x"});
    return zip.finish();
  }());
  // The messages are prefixes: the archive's error goes on with a reason after the colon, which
  // the test leaves open. In the third case the path exists, but it is a file while the right side
  // is the folder b.
  struct Case {
    size_t side;
    std::string typed;
    std::string message;
  } cases[] = {
      {0, (dir / "nope").string(), "left path does not exist: " + (dir / "nope").string()},
      {1, (dir / "nope").string(), "right path does not exist: " + (dir / "nope").string()},
      {0, (dir / "a/f.txt").string(), "The other side is a folder: choose a folder"},
      {1, (dir / "z.zip!/gone").string(), "cannot open " + (dir / "z.zip!/gone").string() + ": "},
  };
  for (const Case& c : cases) {
    type(c.side, c.typed);
    enter(c.side);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(r().location_edit) << c.typed;
    EXPECT_EQ(r().location_inputs[c.side].text(), c.typed);
    auto t = toast();
    ASSERT_TRUE(t) << c.typed;
    EXPECT_THAT(t->message, ::testing::StartsWith(c.message));
    EXPECT_FALSE(t->autohide);
    // Closed by hand, since a refusal leaves the edit open and the next case wants a fresh one.
    // The toast stays in the list under the identity both sides share, so the next message check
    // also shows that it was replaced.
    r().location_edit.reset();
  }
  EXPECT_EQ(roots().left, dir / "a");
  EXPECT_EQ(roots().right, dir / "b");
}

// The edit names the added file pair, not the fixture's tab, so the folder c is judged against
// a/f.txt. Against the fixture's own left folder the same text would be accepted.
TEST_F(LocationCommit, AFileAgainstAFileRefusesAFolder) {
  begin();
  const app::QuibraURI files{app::QuibraURI::Compare{dir / "a/f.txt", dir / "b/f.txt"}};
  const app::TabId pair = r().state.add_tab(files, app::SessionContext::from_uri(files));
  type(1, (dir / "c").string(), pair);
  enter(1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(toast()->message, "The other side is a file: choose a file");
}

// The refused flag shields the edit from a focus loss: the first cancel does nothing, the frame
// returns the focus and clears the flag, and the second cancel closes the edit.
TEST_F(LocationCommit, ARefusedFieldSurvivesAFocusLossUntilTheNextFrameGivesItTheFocusBack) {
  begin();
  type(0, (dir / "nope").string());
  // The refusal and a focus loss before any frame, as a click elsewhere
  // right after Enter brings them.
  r().location_refuse(0, "left path does not exist: x");
  EXPECT_TRUE(r().location_edit->refused);
  r().location_cancel(0);
  ASSERT_TRUE(r().location_edit);
  frame(r());
  EXPECT_TRUE(r().location_inputs[0].focus_handle().is_focused(r().window()));
  EXPECT_FALSE(r().location_edit->refused);
  EXPECT_EQ(r().location_inputs[0].text(), (dir / "nope").string());
  r().location_cancel(0);
  EXPECT_FALSE(r().location_edit) << "a later focus loss closes it";
  EXPECT_FALSE(toast()) << "and takes the toast along";
}

TEST_F(LocationCommit, ACommitRetargetsRecordsTheLinkAndDropsTheToast) {
  begin();
  type(0, (dir / "nope").string());
  enter(0);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(toast());
  // The refusal left the edit open, so this text goes into that same edit, as it does when a user
  // corrects a typing mistake.
  type(0, (dir / "c").string());
  enter(0);
  enter(0);  // a second Enter while the first checks
  ASSERT_TRUE(settled());
  // One check was for the missing path and one for c. The Enter pressed while c was being checked
  // added none.
  EXPECT_EQ(gate->count(), 2) << "one check per accepted Enter";
  EXPECT_FALSE(r().location_edit);
  EXPECT_EQ(roots().left, dir / "c");
  EXPECT_EQ(roots().right, dir / "b");
  EXPECT_FALSE(toast());
  // History is keyed by the link's text, so the entry is looked up with the new left root and the
  // untouched right one.
  const app::QuibraURI link{app::QuibraURI::Compare{dir / "c", dir / "b"}};
  EXPECT_TRUE(shell->get().history->entry(link.to_uri_string()));
}

// With the gate shut, a check on the interface thread would block the loop and the draws below
// would not be reached. The gate counts a check on arrival, so a count of 1 means it is being
// held.
TEST_F(LocationCommit, AHeldCheckKeepsTheWindowDrawingAndAppliesItsOutcomeOnce) {
  begin();
  gate->set(false);
  type(1, (dir / "c").string());
  enter(1);
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  for (int i = 0; i < 3; ++i) {
    // Each frame is drawn while the check waits on the pool.
    platform_window(r()).draw();
    EXPECT_FALSE(painted_text(r()).empty());
    EXPECT_TRUE(r().location_edit->probing);
  }
  gate->set(true);
  ASSERT_TRUE(run_until([&] { return !r().location_edit; }));
  EXPECT_EQ(roots().right, dir / "c");
  // The count is still 1, so the frames drawn during the wait started no second check.
  EXPECT_EQ(gate->count(), 1);
}

// A check's outcome belongs to the text it was started for. Typing another text or pressing Escape
// makes it stale, and a stale outcome may neither refuse nor retarget.
TEST_F(LocationCommit, TypingOrEscapeWhileTheCheckRunsDropsItsOutcome) {
  begin();
  gate->set(false);
  type(0, (dir / "nope").string());
  enter(0);
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  type(0, (dir / "c").string());
  gate->set(true);
  ASSERT_TRUE(settled());
  // Dropping the outcome doesn't commit the newer text: the edit waits for the Enter below, which
  // starts the second check.
  ASSERT_TRUE(r().location_edit) << "the newer text stays to be committed";
  EXPECT_FALSE(r().location_edit->refused);
  EXPECT_EQ(r().location_inputs[0].text(), (dir / "c").string());
  EXPECT_FALSE(toast()) << "the old text's refusal is dropped";
  enter(0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(gate->count(), 2);
  EXPECT_EQ(roots().left, dir / "c");

  gate->set(false);
  type(0, (dir / "a").string() + "/");
  enter(0);
  ASSERT_TRUE(run_until([&] { return gate->count() == 3; }));
  r().location_escape();
  gate->set(true);
  platform.run_until_idle();
  // No condition can be awaited for something that must not happen, and the pool runs in real
  // time, so the test gives the released check a moment to report. Had its outcome been applied,
  // the left root would be a again instead of c.
  std::this_thread::sleep_for(20ms);
  frame(r());
  EXPECT_FALSE(r().location_edit);
  EXPECT_EQ(roots().left, dir / "c") << "escaped: no retarget";
}

TEST_F(LocationCommit, ACheckWhoseWindowClosedHasNoEffect) {
  begin();
  gate->set(false);
  type(0, (dir / "c").string());
  enter(0);
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  // The id is read first and the test's own handle on the root is dropped before the gate opens,
  // so the held check finishes with window and root already let go.
  const toolkit::WindowId id = r().window_id();
  application->close_window(id);
  root.reset();
  platform.run_until_idle();
  gate->set(true);
  std::this_thread::sleep_for(20ms);
  platform.run_until_idle();
  // Getting this far is the test: a callback that touched the closed window would have failed or
  // crashed on the way.
  SUCCEED() << "nothing ran on the closed window";
}

TEST_F(LocationCommit, UnsavedEditsAskFirstAndOnlyDiscardRetargets) {
  begin();
  ASSERT_NO_FATAL_FAILURE(make_dirty());
  // Cancel comes first because it must leave everything as it was: the second round finds the left
  // root still at a and the edits still unsaved, so it is asked again and can then discard.
  for (const char* answer : {"close-cancel", "close-discard"}) {
    type(0, (dir / "c").string());
    enter(0);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(r().pending_retarget) << answer;
    EXPECT_EQ(roots().left, dir / "a") << "nothing changes before the answer";
    frame(r());
    const auto paths = dump_paths(r());
    // The answer's button is found by the end of its element path, so the test doesn't depend on
    // where the question sits in the tree.
    auto at = std::find_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.ends_with(answer); });
    ASSERT_NE(at, paths.end()) << "the retarget question is up";
    click(r(), *at);
    frame(r());
  }
  EXPECT_FALSE(r().pending_retarget);
  EXPECT_EQ(roots().left, dir / "c");
  std::ifstream in(dir / "a/f.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\n") << "discarded, never saved";
}

// The question is there to protect unsaved edits. Here a second tab holds the same model, so the
// edits outlive this tab's move and nothing has to be asked.
TEST_F(LocationCommit, ASharedModelRetargetsAtOnceAndAFollowerStopsFollowing) {
  begin();
  // A tab over a folder inside the comparison joins its session.
  write(dir / "a/sub/g.txt", "g");
  write(dir / "b/sub/g.txt", "h");
  const app::QuibraURI inner{app::QuibraURI::Compare{dir / "a/sub", dir / "b/sub"}};
  const app::TabId twin = r().state.add_tab(inner, app::SessionContext::from_uri(inner));
  r().ensure_compare_tab(twin, {dir / "a/sub", dir / "b/sub"});
  // The rest rests on this: with separate models the edits would belong to the moving tab alone
  // and the question would be due.
  ASSERT_EQ(r().compare_tabs.at(twin).model, state().model) << "the twin joined the session";
  ASSERT_NO_FATAL_FAILURE(make_dirty());
  // The entry's content plays no part here; what counts is that it is there before the retarget
  // and gone after it.
  r().follower_tabs[tab] = FollowerEntry{7};
  type(1, (dir / "c").string());
  enter(1);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(r().pending_retarget) << "the twin keeps the edits";
  EXPECT_EQ(roots().right, dir / "c");
  EXPECT_EQ(roots(twin).right, dir / "b/sub");
  EXPECT_FALSE(r().follower_tabs.contains(tab));
}

TEST_F(LocationCommit, AChosenPathBecomesTheSideAfterItsAdjustment) {
  begin();
  auto services = std::make_shared<toolkit::TestNativeServices>();
  r().native_services = services;
  write(dir / "x.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"m.txt", "m"});
    return zip.finish();
  }());
  // The cases run in order on one tab, each starting from the right root the one before left. The
  // last therefore moves from c/ back to b, taking the folder of the chosen file because the left
  // side is a folder.
  struct Case {
    std::optional<fs::path> chosen;
    fs::path right;
  } cases[] = {
      {std::nullopt, dir / "b"},                      // cancelled: nothing
      {dir / "x.zip", fs::path((dir / "x.zip").string() + "!/")},
      {dir / "c/", dir / "c/"},
      {dir / "b/f.txt", dir / "b"},                   // another file: its folder
  };
  for (const Case& c : cases) {
    r().location_change(tab, 1, RootKind::Archive);
    // The index plus one is the number of picks so far, so each change asks once: the third case,
    // index 2, expects 3.
    ASSERT_EQ(services->picks.size(), size_t(&c - cases) + 1);
    EXPECT_EQ(services->picks.back().kind, toolkit::PickOptions::Kind::OpenFolders);
    if (c.chosen)
      services->answer_pick(std::vector<fs::path>{*c.chosen});
    else
      services->answer_pick(std::nullopt);
    ASSERT_TRUE(run_until([&] { return roots().right == c.right; })) << roots().right;
  }
  r().location_change(tab, 1, RootKind::File);
  EXPECT_EQ(services->picks.back().kind, toolkit::PickOptions::Kind::OpenFiles);
}

TEST_F(LocationCommit, ALeadingTildeIsTheHomeFolderAndAnotherUsersIsTakenAsTyped) {
  begin();
  struct Home {
    std::optional<std::string> saved;
    explicit Home(const fs::path& to) {
      // The old value is copied before setenv, which may invalidate the pointer getenv gave.
      if (const char* old = std::getenv("HOME")) saved = old;
      ::setenv("HOME", to.c_str(), 1);
    }
    // Restoring in the destructor also covers an ASSERT that returns early. A HOME that wasn't set
    // before is unset again, not left empty.
    ~Home() { saved ? ::setenv("HOME", saved->c_str(), 1) : ::unsetenv("HOME"); }
  } home(dir);
  // The folder src does exist under the new home, so reading `~ann` as the home folder would
  // succeed and the refusal expected below would not come.
  folder("src");
  type(0, "~ann/src");
  enter(0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(toast()->message, "left path does not exist: ~ann/src");
  r().location_edit.reset();
  type(0, "~/src");
  enter(0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(roots().left, dir / "src");
}

TEST_F(LocationCommit, RootKindsComeFromOneBackgroundReadPerText) {
  begin();
  write(dir / "k/f.txt", "x");
  // The bar asks for its own roots' kinds when it draws.
  frame(r());
  // Drawing the bar has already cost some reads, so the test counts from here.
  const size_t drawn = r().root_fact_reads;
  for (int frame_no = 0; frame_no < 100; ++frame_no) {
    // 100 rounds of 20 texts make 2000 calls but 20 reads. Just the first text names a file that
    // exists; the 19 missing paths must be remembered too, or they would be read again every
    // round.
    for (int i = 0; i < 20; ++i) r().root_kind((dir / "k" / (i == 0 ? "f.txt" : std::to_string(i))).string());
    platform.run_until_idle();
  }
  EXPECT_EQ(r().root_fact_reads - drawn, 20u);
  ASSERT_TRUE(run_until([&] { return r().root_kind((dir / "k/f.txt").string()) == RootKind::File; }));
}

TEST(LocationProbe, MountsTheLocationAndReadsItsKind) {
  std::string tmpl = (fs::temp_directory_path() / "quibra-probe-XXXXXX").string();
  // mkdtemp writes the final name into the string's own buffer, so the path is built from it
  // afterwards.
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  const fs::path dir = tmpl;
  fs::create_directories(dir / "repo/lib");
  std::ofstream(dir / "repo/lib/x.txt") << "x";
  {
    core::testing::ZipWriter zip;
    // The archive has no entry for `in` itself; that it is a folder follows from the name of the
    // file below it.
    zip.add({"in/x.txt", "x"});
    std::ofstream(dir / "z.zip", std::ios::binary) << zip.finish();
  }
  // HOME and GIT_CONFIG_NOSYSTEM keep the machine's own git settings out, and the name and mail
  // are given on the command line because a commit needs an identity. The `@HEAD:lib` case reads
  // from this commit.
  const std::string git = "cd '" + (dir / "repo").string() +
                          "' && HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 git init -q && "
                          "HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 git add . && "
                          "HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@t "
                          "commit -qm one";
  ASSERT_EQ(std::system(git.c_str()), 0);
  struct Case {
    fs::path path;
    std::optional<bool> dir;  // none: fails
  } cases[] = {
      {dir / "repo", true},
      {dir / "repo/lib/x.txt", false},
      {fs::path((dir / "z.zip").string() + "!/in"), true},
      {fs::path((dir / "z.zip").string() + "!/in/x.txt"), false},
      {fs::path((dir / "z.zip").string() + "!/none"), std::nullopt},
      {fs::path((dir / "repo").string() + "@HEAD:lib"), true},
      {dir / "missing", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = explorer_view::probe_root_is_dir(c.path);
    if (c.dir) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, *c.dir) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_THAT(got.error(), ::testing::StartsWith("cannot open " + c.path.string() + ": "));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quibra::ui::testing
