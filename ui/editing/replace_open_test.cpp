// Replace and Replace All in the loaded files of a compare tab, and the
// undo of a Replace All: the real window and coordinator over temporary
// folders, the find bar driven as the user drives it.
#include <gmock/gmock.h>

#include "ui/editing/replace_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using core::model::FileAlignId;
using core::model::SideId;
using core::search_query::LineMatch;
using view::search::HitRef;

// Drives single and bulk replacement over file pairs opened in one tab, and checks the resulting
// text, the notice told and the match left current. Each test goes through start, open_pair and
// find before it replaces, as each step builds on the one before. A replacement is sent to the
// session as an edit and shows only later, so the first look at changed text waits through
// run_until or published. The undo tests also read the one shared record in replace_undo, whose
// file entries gain either a held revision or a foreign mark once the session has answered.
class ReplaceOpen : public testing::ReplaceFixture {};

// --- the current match ---

TEST_F(ReplaceOpen, WithOneHitReplaceReplacesItAndLeavesNoCurrentMatch) {
  start({{"x.txt", {"a needle here\n", "other\n"}}});
  open_pair("x.txt");
  find("needle", "pin");
  press("find-next");
  ASSERT_TRUE(current());
  press("find-replace");
  // Checked straight after the press, with no wait: the current match is cleared when the edit is
  // sent, not when it shows.
  EXPECT_FALSE(current()) << "there is no next match";
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "a pin here\n"; })) << text("x.txt", 0);
  // The text compared above is what the tab holds in memory; the dirty flag shows that it differs
  // from the file on disk.
  EXPECT_TRUE(content("x.txt", 0)->dirty) << "an unsaved edit, never written";
}

TEST_F(ReplaceOpen, TheNextMatchOnTheLineMovesWithTheReplacement) {
  // "int a = int b;": the second match at 8..11, in a file per case.
  struct Case {
    const char* name;
    const char* with;
    // Where the second match must stand once the first has been replaced by the case's text.
    uint32_t start, end;
  };
  // The shift is the new length less 3, the length of "int": "long" gives +1, so 8..11 becomes
  // 9..12; "i" gives -2, so 6..9; an empty text gives -3, so 5..8.
  const Case cases[] = {{"longer.txt", "long", 9, 12}, {"shorter.txt", "i", 6, 9}, {"deleted.txt", "", 5, 8}};
  std::map<std::string, std::pair<std::string, std::string>> files;
  for (const Case& c : cases) files[c.name] = {"int a = int b;\n", "other\n"};
  start(files);
  for (const Case& c : cases) open_pair(c.name);
  find("int", "");
  for (const Case& c : cases) {
    r().replace_input.set_text(c.with);
    // Set by hand so that each case starts from the first match of its own file; the press before
    // it left the current match in another file.
    search().set_current(HitRef<FileAlignId>{pair(c.name), 0, LineMatch{0, 0, 3}});
    press("find-replace");
    ASSERT_TRUE(current()) << c.name;
    EXPECT_EQ(current()->owner, pair(c.name)) << c.name;
    EXPECT_EQ(std::get<LineMatch>(current()->hit), (LineMatch{0, c.start, c.end})) << c.name;
    // The cases share one window, so a press still waiting for its edit would run into the next
    // case's file and replacement text.
    ASSERT_TRUE(run_until([&] { return r().replace_presses == 0 && !r().replace_await; }));
  }
}

// A replacement in matching text turns its line into a change: the folds
// around it, and so every row below, move once the edit shows. The view
// then still shows the match the replace made current, as a fresh reveal
// of it would place it.
TEST_F(ReplaceOpen, OnceTheEditShowsTheViewStillShowsTheCurrentMatch) {
  std::string lines;
  for (int i = 0; i < 600; ++i) lines += (i == 100 || i == 500 ? "a needle " : "filler ") + std::to_string(i) + "\n";
  start({{"x.txt", {lines, lines}}});
  open_pair("x.txt");
  find("needle", "pin");
  search().set_current(HitRef<FileAlignId>{pair("x.txt"), 0, LineMatch{100, 2, 8}});
  press("find-replace");
  // Three separate waits: the press has drained, the edit has reached the text, and then a few
  // more frames let the view settle on the new rows.
  ASSERT_TRUE(run_until([&] { return r().replace_presses == 0 && !r().replace_await; }));
  ASSERT_TRUE(run_until([&] { return this->text("x.txt", 0).find("a pin 100\n") != std::string::npos; }));
  for (int i = 0; i < 5; ++i) frame(r());
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->side, 0);
  EXPECT_EQ(std::get<LineMatch>(current()->hit).line, 500u);
  // Taken before the fresh reveal. Had the view kept its old row number while the folds moved,
  // find_reveal would scroll and the two values would differ.
  const double shown = state().stage.aligned.scroll_rows;
  r().find_reveal(tab, *current());
  EXPECT_NEAR(state().stage.aligned.scroll_rows, shown, 0.01) << "the current match was already in view";
}

TEST_F(ReplaceOpen, TwoPressesInOneFrameReplaceBothMatches) {
  start({{"x.txt", {"int a = int b;\nint c;\n", "other\n"}}});
  open_pair("x.txt");
  find("int", "long");
  press("find-next");
  // The second press comes before the first one's edit is published: it
  // waits for it.
  r().replace_current();
  r().replace_current();
  // Only the second press is counted as waiting; the first has already sent its edit.
  EXPECT_EQ(r().replace_presses, 1u);
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "long a = long b;\nint c;\n"; }))
      << text("x.txt", 0) << r().replace_presses << " " << last_notice() << " "
      << (current() ? std::get<LineMatch>(current()->hit).start : 99);
  ASSERT_TRUE(run_until([&] { return r().replace_presses == 0; }));
  EXPECT_EQ(std::get<LineMatch>(current()->hit), (LineMatch{1, 0, 3})) << "the third match is current";
  // A second edit made on an outdated revision would be refused, and that would show here as an
  // entry above Info.
  for (const AppLogEntry& e : r().shell->log.entries()) EXPECT_EQ(e.level, NoticeLevel::Info) << *e.text;
}

TEST_F(ReplaceOpen, AFileThatIsNotUtf8IsRefusedAndTheNextMatchBecomesCurrent) {
  // The byte 0xff never occurs in UTF-8, so the left file cannot be edited as text although its
  // "needle" is still found. The right file is plain and takes the next match.
  start({{"x.txt", {"bin\xff needle\n", "needle ok\n"}}});
  open_pair("x.txt");
  find("needle", "pin");
  press("find-next");
  ASSERT_EQ(current()->side, 0);
  press("find-replace");
  EXPECT_EQ(last_notice(), "That file is binary or not UTF-8: not replaced");
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->side, 1) << "on to the next match";
  frame(r());
  // Read after a further frame, so that an edit sent in spite of the notice would have had a
  // chance to show.
  EXPECT_EQ(text("x.txt", 0), "bin\xff needle\n");
}

TEST_F(ReplaceOpen, AReadOnlySideIsNeitherReplacedNorCountedAsReplaced) {
  // The last argument makes the right side read-only, which the assertion below confirms before
  // anything relies on it.
  start({{"x.txt", {"needle\n", "needle needle\n"}}}, "{}", true);
  ASSERT_TRUE(r().side_is_read_only(tab, 1));
  open_pair("x.txt");
  find("needle", "pin");
  // The right side's first match.
  search().set_current(HitRef<FileAlignId>{pair("x.txt"), 1, LineMatch{0, 0, 6}});
  press("find-replace");
  EXPECT_EQ(last_notice(), "That side cannot be edited: not replaced");
  // "needle needle" has its second match at 7..13. Moving on after a refusal keeps repeated
  // presses from sticking at a match that cannot be replaced.
  EXPECT_EQ(std::get<LineMatch>(current()->hit), (LineMatch{0, 7, 13})) << "on to the next match";

  // The left holds one match and the right two. The refused press changed neither side, so both
  // right matches are still there to be counted as left.
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, in 1 file. 2 matches left on a side that cannot be edited");
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "pin\n"; }));
}

// --- every match of the loaded files ---

TEST_F(ReplaceOpen, ReplaceAllCountsEachSideAndEachReason) {
  // Left: two in a.txt, and one in c.txt that is refused for its 0xff byte. Right: one in a.txt
  // and two in b.txt, so three. Each side of a pair counts as a file of its own: a.txt left, a.txt
  // right and b.txt right make three.
  start({{"a.txt", {"one two\ntwo\n", "two\n"}},
         {"b.txt", {"no match\n", "two two\r\n"}},
         {"c.txt", {"two\xff\n", "x\n"}}});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) open_pair(name);
  find("two", "three");
  EXPECT_EQ(replace_all(),
            "Replaced 2 on the left, 3 on the right, in 3 files. 1 match left in binary or non-UTF-8 files");
  // Matches left behind do not make the notice a warning as long as something was replaced.
  EXPECT_EQ(last_level(), NoticeLevel::Info);
  ASSERT_TRUE(run_until([&] { return text("b.txt", 1) == "three three\r\n"; })) << "the line end stays";
  EXPECT_EQ(text("a.txt", 0), "one three\nthree\n");
  EXPECT_EQ(text("a.txt", 1), "three\n");
  EXPECT_EQ(text("c.txt", 0), "two\xff\n");
  EXPECT_TRUE(shows("notice-save-all"));
  EXPECT_TRUE(shows("notice-undo-replace-all"));
}

TEST_F(ReplaceOpen, DifferencesOnlyScopeAndAnEmptyReplacement) {
  start({{"x.txt", {"same int\nleft int\n", "same int\nright int\n"}}});
  open_pair("x.txt");
  // The last argument makes the text a pattern: "int" with an optional space after it. Taken
  // literally it would match nothing here, as each "int" ends its line.
  find("int ?", "", true);
  scope([](view::search::SearchSpec& s) { s.differences_only = true; });
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, 1 on the right, in 2 files");
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "same int\nleft \n" && text("x.txt", 1) == "same int\nright \n"; }))
      << text("x.txt", 0) << text("x.txt", 1);

  scope([](view::search::SearchSpec& s) {
    s.differences_only = false;
    // Limits the search to the right side. With differences_only off, "same int" is the one match
    // remaining there.
    s.sides = 1;
  });
  EXPECT_EQ(replace_all(), "Replaced 1 on the right, in 1 file") << "the left's match is not counted";
  ASSERT_TRUE(run_until([&] { return text("x.txt", 1) == "same \nright \n"; })) << text("x.txt", 1);
  EXPECT_EQ(text("x.txt", 0), "same int\nleft \n") << "the other side is left alone";
}

TEST_F(ReplaceOpen, AFindStateAtItsHitLimitStillReplacesInEveryLoadedFile) {
  std::string many;
  // Two matches a line give 6000 a file and 12000 over both. That is more than the find state
  // keeps, as capped() confirms, so the total has to come from a scan of its own and not from the
  // listed hits.
  for (int i = 0; i < 3000; ++i) many += "x x\n";
  start({{"a.txt", {many, "a\n"}}, {"b.txt", {many, "b\n"}}});
  open_pair("a.txt");
  open_pair("b.txt");
  find("x", "y");
  ASSERT_TRUE(search().capped());
  EXPECT_EQ(replace_all(), "Replaced 12000 on the left, in 2 files");
}

TEST_F(ReplaceOpen, NothingIsReplacedWhileTheLoadedFilesAreStillSearched) {
  // Larger than one frame's budget: its scan takes frames.
  std::string big;
  while (big.size() < (uint64_t{6} << 20)) big += "a line without it\n";
  start({{"big.txt", {big + "needle\n", "x\n"}}});
  open_pair("big.txt");
  find("needle", "pin");
  // The pair's search starts again and covers a first step only.
  search().forget_all();
  const auto c = aligned_view::pair_render_context(*r().ready_compare(tab), pair("big.txt"));
  ASSERT_TRUE(c && c->rich);
  uint64_t budget = 1;
  search().sync_pair(pair("big.txt"), c->contents, {c->contents[0].revision, c->contents[1].revision}, *c->rich,
                     budget);
  ASSERT_TRUE(search().pending_bytes());
  const size_t before = r().shell->log.entries().size();
  r().replace_all_now(tab, 0);
  // Exactly one new entry: the refusal is told once and no result follows it, because no scan was
  // started.
  ASSERT_EQ(r().shell->log.entries().size(), before + 1);
  EXPECT_EQ(last_notice(), "Still searching the open files: nothing replaced yet");
  EXPECT_EQ(last_level(), NoticeLevel::Info);
  EXPECT_FALSE(r().replace_scans.contains(tab));
}

TEST_F(ReplaceOpen, TheScanRunsOffTheFrameAndASecondReplaceAllWaitsForIt) {
  start({{"x.txt", {"int a;\n", "int b;\n"}}});
  open_pair("x.txt");
  find("int", "long");
  const size_t before = r().shell->log.entries().size();
  r().replace_all_now(tab, 0);
  // Nothing is told before the scan's result comes back to the frame.
  EXPECT_TRUE(r().replace_scans.contains(tab));
  EXPECT_EQ(r().shell->log.entries().size(), before);
  r().replace_all_now(tab, 0);
  EXPECT_EQ(last_notice(), "A Replace All is already running in this tab");
  // The entry for the tab goes away when the result has been handled, so the notice read next is
  // the first call's. The second call was turned away and left no trace in the counts.
  ASSERT_TRUE(run_until([&] { return !r().replace_scans.contains(tab); }));
  EXPECT_EQ(last_notice(), "Replaced 1 on the left, 1 on the right, in 2 files");
}

TEST_F(ReplaceOpen, ARefusedSendIsNotCountedAsReplaced) {
  start({{"x.txt", {"int a; int b;\n", "z\n"}}});
  open_pair("x.txt");
  find("int", "long");
  // Starts the scan on the live session. The edits are sent only when its result comes back, which
  // leaves time to swap the handle below.
  r().replace_all_now(tab, 0);
  // The comparison stops before the edits go out.
  auto [tx, rx] = core::coordinator::handle::command_queue();
  { auto drop = std::move(rx); }
  // Keeps the real session alive during the swap, so that it can be put back at the end.
  const std::shared_ptr<SessionHandle> live = state().handle;
  state().handle = std::shared_ptr(SessionHandle::over_channel(std::move(tx)));
  ASSERT_TRUE(run_until([&] { return !r().replace_scans.contains(tab); }));
  EXPECT_EQ(last_notice(), "Nothing replaced. 2 matches left that could not be replaced");
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  // No edit went out, so there is nothing to record for an undo.
  EXPECT_FALSE(r().replace_undo);
  state().handle = live;
}

TEST_F(ReplaceOpen, SavingAtOnceAndEarlierEditsDecideTheNoticesButtons) {
  start({{"x.txt", {"int a;\n", "int b;\n"}}}, R"({"editor": {"save_on_focus_loss": true}})");
  open_pair("x.txt");
  find("int", "long");
  // With saving at once the notice ends in "Saved" and keeps only the undo button, as no edit
  // remains unsaved.
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, 1 on the right, in 2 files. Saved");
  frame(r());
  EXPECT_TRUE(shows("notice-undo-replace-all"));
  EXPECT_FALSE(shows("notice-save-all"));
  // Reads the left folder on disk, not the tab's content, and polls because the write may end
  // after the notice.
  ASSERT_TRUE(run_until([&] {
    std::ifstream in(dir / "a/x.txt");
    return std::string(std::istreambuf_iterator<char>(in), {}) == "long a;\n";
  }));
}

TEST_F(ReplaceOpen, ATabWithUnsavedEditsGetsUndoButNoSaveAll) {
  start({{"x.txt", {"int a;\n", "int b;\n"}}, {"y.txt", {"y\n", "y\n"}}});
  open_pair("x.txt");
  open_pair("y.txt");
  const auto y = content("y.txt", 0);
  // An empty range at 0 inserts "typed " at the start of y.txt. The file has no match for "int",
  // so the unsaved edit is there before the Replace All and is none of its doing.
  state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
      SideId{0}, file("y.txt", 0), y->revision, {{0, 0, std::make_shared<const std::string>("typed ")}}}});
  ASSERT_TRUE(run_until([&] { return r().tab_is_dirty(tab); }));
  find("int", "long");
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, 1 on the right, in 2 files");
  frame(r());
  EXPECT_TRUE(shows("notice-undo-replace-all"));
  EXPECT_FALSE(shows("notice-save-all"));
}

// --- the undo ---

TEST_F(ReplaceOpen, UndoTakesBackTheFilesNobodyEditedSince) {
  start({{"x.txt", {"int a;\n", "int b;\n"}}, {"y.txt", {"int c;\n", "q\n"}}});
  open_pair("x.txt");
  open_pair("y.txt");
  find("int", "long");
  EXPECT_EQ(replace_all(), "Replaced 2 on the left, 1 on the right, in 3 files");
  ASSERT_TRUE(run_until([&] { return text("y.txt", 0) == "long c;\n" && text("x.txt", 1) == "long b;\n"; }));
  // The checks run on the pool.
  ASSERT_TRUE(run_until([&] {
    return std::ranges::all_of(r().replace_undo->files, [](const auto& f) { return f.held.has_value(); });
  }));
  // Typed by hand afterwards: that file stays as it is now.
  const auto x = content("x.txt", 0);
  state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
      SideId{0}, file("x.txt", 0), x->revision, {{0, 0, std::make_shared<const std::string>("// ")}}}});
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "// long a;\n"; }));

  r().undo_replace_all(true);
  // Three file sides were replaced. The left x.txt has moved past its held revision, so it is
  // skipped and the other two are undone.
  EXPECT_EQ(last_notice(), "Undid the replacement in 2 files. 1 file left: edited since, or no longer open");
  ASSERT_TRUE(run_until([&] { return text("y.txt", 0) == "int c;\n" && text("x.txt", 1) == "int b;\n"; }));
  EXPECT_EQ(text("x.txt", 0), "// long a;\n");
  // One undo uses up the record, even though it left a file out.
  r().undo_replace_all(true);
  EXPECT_EQ(last_notice(), "No Replace All to undo in this tab");
}

// A frame reads back a share of the replacements; an undo reads back every
// published file first, however many replacements they hold.
TEST_F(ReplaceOpen, AnUndoRightAfterALargeReplaceAllTakesBackEveryFile) {
  std::string many;
  for (int i = 0; i < 9'000; ++i) many += "int v;\n";
  start({{"x.txt", {many, "q\n"}}, {"y.txt", {many, "q\n"}}, {"z.txt", {many, "q\n"}}});
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) open_pair(name);
  find("int", "long");
  // The complete expected text, since published compares whole contents: 9000 lines in each of
  // three files make the 27000 told below.
  std::string replaced;
  for (int i = 0; i < 9'000; ++i) replaced += "long v;\n";
  EXPECT_EQ(replace_all(), "Replaced 27000 on the left, in 3 files");
  // Published with no frame between: no pump has read any of them yet.
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) ASSERT_TRUE(published(name, 0, replaced)) << name;
  r().undo_replace_all(true);
  EXPECT_EQ(last_notice(), "Undid the replacement in 3 files");
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == many && text("y.txt", 0) == many && text("z.txt", 0) == many; }));
}

TEST_F(ReplaceOpen, AnUndoBeforeThePublicationLeavesTheFile) {
  start({{"x.txt", {"int a;\n", "q\n"}}});
  open_pair("x.txt");
  find("int", "long");
  // Until unplug the replacement is sent but not published, so the undo finds no revision it could
  // take back.
  plug();
  replace_all_at_once("x.txt", 0, "long");
  EXPECT_EQ(last_notice(), "Replaced 1 on the left, in 1 file");
  r().undo_replace_all(true);
  EXPECT_EQ(last_notice(), "Nothing undone. 1 file left: edited since, or no longer open");
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  EXPECT_FALSE(r().replace_undo) << "used up";
  unplug();
  // The undo does not recall an edit already on its way; it still lands after unplug.
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "long a;\n"; }));
}

TEST_F(ReplaceOpen, AnEditRefusedAsStaleNeverHoldsTheTypedRevision) {
  start({{"x.txt", {"int a;\n", "q\n"}}});
  open_pair("x.txt");
  find("int", "long");
  // The Replace All's edit waits in the outbox while a typed one, made on
  // the same revision, lands first: the coordinator refuses the older.
  plug();
  replace_all_at_once("x.txt", 0, "long");
  const auto x = content("x.txt", 0);
  // Offset 6 is just behind "int a;", before the line end. The edit names the revision the waiting
  // replacement was made on, so only one of the two can be accepted.
  state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
      SideId{0}, file("x.txt", 0), x->revision, {{6, 6, std::make_shared<const std::string>(" // typed")}}}});
  ASSERT_TRUE(published("x.txt", 0, "int a; // typed\n"));
  unplug();
  frame(r());
  // The file's revision did change, but to the typed text. The entry is therefore marked foreign
  // and held stays empty; otherwise the undo would overwrite the typing.
  ASSERT_TRUE(run_until([&] { return r().replace_undo && r().replace_undo->files[0].foreign; }));
  EXPECT_FALSE(r().replace_undo->files[0].held);
  r().undo_replace_all(true);
  EXPECT_EQ(last_notice(), "Nothing undone. 1 file left: edited since, or no longer open");
  frame(r());
  EXPECT_EQ(text("x.txt", 0), "int a; // typed\n") << "the typing stays";
}

TEST_F(ReplaceOpen, TheNoticesUndoWorksFromAnotherTabAndTheCommandDoesNot) {
  start({{"x.txt", {"int a;\n", "q\n"}}});
  open_pair("x.txt");
  find("int", "long");
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, in 1 file");
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "long a;\n"; }));
  frame(r());
  app::QuibraURI blank{app::QuibraURI::Start{}};
  r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
  frame(r());
  // The command looks for a record of the active tab, now the blank one, and must leave the other
  // tab's record alone for the click below.
  r().undo_replace_all(true);
  EXPECT_EQ(last_notice(), "No Replace All to undo in this tab");
  ASSERT_TRUE(r().replace_undo) << "the record stays for its tab";
  click(r(), "notice-undo-replace-all");
  EXPECT_EQ(last_notice(), "Undid the replacement in 1 file");
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "int a;\n"; }));
}

TEST_F(ReplaceOpen, UndoneFilesAreSavedWhenSavingAtOnce) {
  start({{"x.txt", {"int a;\n", "q\n"}}}, R"({"editor": {"save_on_focus_loss": true}})");
  open_pair("x.txt");
  find("int", "long");
  EXPECT_EQ(replace_all(), "Replaced 1 on the left, in 1 file. Saved");
  // Waits for publication first, since an undo sent earlier would find nothing to take back.
  ASSERT_TRUE(run_until([&] { return text("x.txt", 0) == "long a;\n"; }));
  frame(r());
  EXPECT_EQ(told([&] { r().undo_replace_all(true); }), "Undid the replacement in 1 file. Saved");
  ASSERT_TRUE(run_until([&] {
    std::ifstream in(dir / "a/x.txt");
    return std::string(std::istreambuf_iterator<char>(in), {}) == "int a;\n";
  }));
}

}  // namespace
}  // namespace quibra::ui
