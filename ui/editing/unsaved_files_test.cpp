// Saving, discarding and auto-saving over a real session: the coordinator
// writes the files, the replies come back through waits that hold no
// thread, and the timed waits run on the window's virtual clock.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "ui/editing/editor_testing.h"
#include "ui/editing/unsaved.h"

namespace quibra::ui {
namespace {

using core::coordinator::cmd::SavedFile;
using core::coordinator::handle::SessionCmd;
using core::model::FileId;
using core::model::SideId;
using toolkit::Keystroke;
using view::text_cursor::Point;
using ::testing::Contains;
using ::testing::ElementsAre;

using testing::slurp;

// Runs edits, saves, discards and closes against a root view with a live session, then checks
// three places: the bytes on disk, the notices in the log, and whether the tab is open, dirty or
// asking. type_at leaves a side unsaved, and until_root repeats a condition until the session has
// caught up. Between plug() and unplug(), commands pile up in outbox->held, where a test can count
// them, drop them or hold on to them to imitate a coordinator that does not answer. Other tests
// hand replies or waits straight to the root, and limits in seconds pass by moving the platform's
// clock.
class UnsavedFileSaves : public testing::EditorFixture {
 protected:
  // Types `text` at the end of the side's first line and waits until the
  // session holds it.
  void type_at(uint8_t side, Point p, std::string_view text) {
    edit_at(side, p);
    frames();
    // One keystroke is sent per byte, so the text has to be plain ASCII; a multi-byte character
    // would arrive in pieces.
    for (char c : text) platform_window(r()).simulate_keystroke(std::string(1, c));
    // Being unsaved is not enough to stop on: with "xy" the file is unsaved after the "x" while
    // the "y" may still be queued. So the wait replays queued keys on each pass and also requires
    // an empty queue and no edit awaiting its publish. The assertion returns from this helper
    // alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(until_root([&] {
      r().replay_queued_keys();
      if (r().editor.text_focus) r().editor_awaiting_publish(*r().editor.text_focus);
      return !r().editor.awaiting_edit && r().editor.queued_keys.empty() && r().file_is_unsaved(focus(side));
    }));
  }
  // Entries of one level in log order, from the start of the test. Earlier notices stay in the
  // result, so ElementsAre checks the whole history while Contains allows for older ones.
  std::vector<std::string> logged(NoticeLevel level) {
    std::vector<std::string> out;
    for (const AppLogEntry& e : r().shell->log.entries())
      if (e.level == level) out.push_back(*e.text);
    return out;
  }
  bool tab_open() { return r().state.tabs().index_of(tab).has_value(); }
  // pick receives the command variant inside each held entry and says whether it counts.
  size_t held_of(auto pick) {
    size_t n = 0;
    for (const auto& [handle, c] : r().outbox->held) n += pick(c.value) ? 1 : 0;
    return n;
  }
};

TEST(UnsavedTexts, LabelsAndDragQuestionsFollowTheCount) {
  using Labels = std::pair<std::string, std::string>;
  // A count of one gets the wording without a number; from two on the number is part of the label.
  EXPECT_EQ(unsaved::unsaved_labels(1), Labels("Save", "Discard Changes…"));
  EXPECT_EQ(unsaved::unsaved_labels(2), Labels("Save 2 Files", "Discard Changes in 2 Files…"));
  // The name has 54 characters: 50 times "n" plus ".txt". The question keeps the first 19 and the
  // last 20 (16 times "n" and the extension) around an ellipsis, 40 in all, so the extension stays
  // readable.
  EXPECT_EQ(unsaved::unsaved_drag_asks(std::string(50, 'n') + ".txt", 1).first,
            "“" + std::string(19, 'n') + "…" + std::string(16, 'n') + ".txt” has unsaved changes");
}

TEST_F(UnsavedFileSaves, ASaveWithoutEditsStillSendsSaveAndAnEditedFileReachesTheDisk) {
  begin("a\n", "b\n");
  plug();
  r().save_file(tab, 1, focus(1).file);
  EXPECT_EQ(held_of([](const auto& v) { return std::holds_alternative<SessionCmd::Save>(v); }), 1u);
  // Dropping the held Save ends its reply without an answer, which is told as an error. The Done
  // notice awaited below therefore comes from the second save.
  r().outbox->held.clear();
  unplug();

  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "!"));
  EXPECT_TRUE(r().tab_is_dirty(tab));
  EXPECT_THAT(r().tab_unsaved_files(tab), ElementsAre(focus(1)));
  r().save_file(tab, 1, focus(1).file);
  // The notice marks the arrival of the reply, so the disk is read after it and not straight after
  // save_file.
  ASSERT_TRUE(until_root([&] { return !logged(NoticeLevel::Done).empty(); }));
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Saved"));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "b!\n");
  // The tab becoming clean is awaited on its own, because the Done notice does not prove that the
  // session's unsaved state has been updated yet.
  ASSERT_TRUE(until_root([&] { return !r().tab_is_dirty(tab); }));
}

TEST_F(UnsavedFileSaves, SaveAllReportsWhatItSavedAndClosesOnlyWhenNothingFailed) {
  begin("a\n", "b\n");
  // A real reply without entries: nothing to save, and the tab closes.
  r().save_all_in_tab(tab, true);
  // The notice can still be read once the tab is gone, since the log belongs to the shell and not
  // to the tab.
  ASSERT_TRUE(until_root([&] { return !tab_open(); }));
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Nothing to save"));
}

TEST_F(UnsavedFileSaves, SaveAllAnswersAreCountedAndFailuresJoinedInOneNotice) {
  begin("a\n", "b\n");
  // Feeds the reply handler directly, so the counts and errors are chosen here and no file has to
  // fail for real.
  auto answered = [&](std::vector<SavedFile> files, bool closing) {
    r().save_all_answered(tab, closing, ReplyOutcome<std::vector<SavedFile>>{ReplyEnd::Answered, std::move(files)});
  };
  // An empty third member means the file was saved; bad() puts an error there instead.
  auto ok = [](uint32_t f) { return SavedFile{SideId{1}, FileId{f}, {}}; };
  auto bad = [](uint32_t f, const char* why) {
    return SavedFile{SideId{1}, FileId{f}, base::io_error(base::IoErrorKind::Other, why)};
  };
  answered({ok(1), ok(2), ok(3)}, false);
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Saved 3 files"));
  answered({ok(1)}, false);
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Saved 1 file"));
  // Set by hand to stand for an open close question, so that its dismissal by the answer can be
  // seen below.
  r().close_tab_request = tab;
  // Two of three files fail. Their messages are joined with "; " in reply order into one Error
  // entry, and a single failure is enough to cancel the close.
  answered({bad(1, "a.txt is read-only"), ok(2), bad(3, "b.txt: no space")}, true);
  EXPECT_THAT(logged(NoticeLevel::Error), ElementsAre("Save failed: a.txt is read-only; b.txt: no space"));
  EXPECT_TRUE(tab_open()) << "a failed save keeps the tab";
  EXPECT_FALSE(r().close_tab_request) << "the answer dismisses the close question";
  // The coordinator went without answering: said, never silent.
  r().save_all_answered(tab, true, ReplyOutcome<std::vector<SavedFile>>{ReplyEnd::Closed, std::nullopt});
  // A closed reply differs from an answered one with no entries: the latter says "Nothing to save"
  // and closes the tab, while this one is an error and keeps it. Contains is used because the
  // earlier failure is still in the log.
  EXPECT_THAT(logged(NoticeLevel::Error),
              Contains("Save failed: the comparison stopped before the files were saved"));
  EXPECT_TRUE(tab_open());
}

TEST_F(UnsavedFileSaves, ASaveTheCoordinatorNeverAnsweredIsToldByName) {
  begin("a\n", "b\n");
  plug();
  r().save_file(tab, 1, focus(1).file);
  r().outbox->held.clear();  // the command and its reply are gone
  // Lets the waiting save notice that its reply has gone; the notice is logged from there and not
  // from save_file.
  platform.run_until_idle();
  EXPECT_THAT(logged(NoticeLevel::Error), ElementsAre("Save failed: the comparison stopped before “f.txt” was saved"));
}

TEST_F(UnsavedFileSaves, ClosingADirtyTabAsksOrWithSaveOnFocusLossSavesFirst) {
  begin("a\n", "b\n", R"({"editor": {"save_on_focus_loss": true}})");
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "xy"));
  // With the setting on, the request starts a save, and the close follows once that is answered.
  r().request_close_tab(tab);
  EXPECT_TRUE(tab_open()) << "not before the save answered";
  ASSERT_TRUE(until_root([&] { return !tab_open(); }));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "bxy\n");
}

TEST_F(UnsavedFileSaves, ClosingADirtyTabWithoutTheSettingRaisesTheQuestion) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "z"));
  r().request_close_tab(tab);
  EXPECT_TRUE(tab_open());
  // Without the setting the tab is remembered in close_tab_request and the dialog goes up, leaving
  // the decision to the user.
  EXPECT_EQ(r().close_tab_request, tab);
  EXPECT_TRUE(r().modal_dialog_open());
}

TEST_F(UnsavedFileSaves, DiscardingTheEditedFileDropsItsQueuedKeysAndLogsTheCount) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(0, {0, 1}, "L"));
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "R"));
  // Selects both characters of "bR" in the right file, which type_at focused last, so the collapse
  // to the end at {0, 2} can be told from a caret that was there already.
  r().editor.selections = sel::Selections::single(sel::Selection{{0, 0}, {0, 2}});
  // Placed in the queue by hand. If it survived the discard, it would be typed into the restored
  // text.
  r().editor.queued_keys = {Keystroke{{}, "q", "q"}};
  r().ask_discard({focus(1)});
  ASSERT_TRUE(r().pending_discard);
  r().confirm_discard();
  EXPECT_TRUE(r().editor.queued_keys.empty());
  // Checked before any wait: the queue, the selection and the notice are settled inside
  // confirm_discard, while the text comes back later through the session.
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 2})) << "collapsed to its caret";
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Discarded changes"));
  ASSERT_TRUE(until_root([&] { return text(1) == "b\n" && !r().file_is_unsaved(focus(1)); }));
  // A file no longer unsaved is not asked about.
  r().ask_discard({focus(1)});
  EXPECT_FALSE(r().pending_discard);

  // The left file still holds its "L", because the first discard named the right one alone.
  // Editing the right again makes two unsaved files, hence the count of 2.
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "R"));
  r().ask_discard(r().tab_unsaved_files(tab));
  ASSERT_TRUE(r().pending_discard);
  EXPECT_EQ(r().pending_discard->count, 2u);
  r().confirm_discard();
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Discarded changes in 2 files"));
  ASSERT_TRUE(until_root([&] { return r().tab_unsaved_files(tab).empty(); }));
  EXPECT_EQ(text(0), "a\n");
}

TEST_F(UnsavedFileSaves, AnAutoSaveThatNeverAnswersEndsAfterSixtySecondsAndKeepsTheTabAsking) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "!"));
  plug();
  // FileId 900 is not in the session, so no name can be found for it and its report says "A file".
  // The true marks a save made for closing the tab, which is why a failure ends in the close
  // question.
  r().auto_save({focus(1), EditorFocus{tab, 1, FileId{900}}}, true);
  // The commands never reach the coordinator and their replies stay open:
  // the saves hang.
  const auto hung = std::exchange(r().outbox->held, {});
  // The exchanged commands stay alive in hung until the test ends. Destroying them would close
  // their replies and end the waits at once, and then the clock would prove nothing.
  platform.advance_clock(std::chrono::seconds(59));
  platform.run_until_idle();
  EXPECT_TRUE(logged(NoticeLevel::Error).empty());
  // The first wait ends at 60 s; the second began then, and the report
  // waits for every file.
  platform.advance_clock(std::chrono::seconds(1));
  platform.run_until_idle();
  EXPECT_TRUE(logged(NoticeLevel::Error).empty());
  // The total is now 119 s, one second short of the second limit, which runs from 60 s to 120 s.
  platform.advance_clock(std::chrono::seconds(59));
  platform.run_until_idle();
  EXPECT_TRUE(logged(NoticeLevel::Error).empty()) << "the second wait has its own 60 s";
  platform.advance_clock(std::chrono::seconds(1));
  platform.run_until_idle();
  // Both reports appear together, in the order the files were passed to auto_save.
  EXPECT_THAT(logged(NoticeLevel::Error), ElementsAre("“f.txt” was not saved: the save did not answer.",
                                                      "“A file” was not saved: the save did not answer."));
  EXPECT_TRUE(tab_open());
  EXPECT_EQ(r().close_tab_request, tab) << "the close question instead of the close";
}

TEST_F(UnsavedFileSaves, AutoSaveWaitsReadTheRepliesInOrderEachWithItsOwnLimit) {
  begin("a\n", "b\n");
  std::vector<UiRoot::SaveWait> waits;
  // Keeps the senders alive for the whole test. The first is not used, so its wait runs into the
  // time limit; a destroyed sender would end it as closed.
  std::vector<base::ReplySender<base::IoResult<void>>> replies;
  for (const char* name : {"one", "two", "three"}) {
    auto [tx, rx] = base::reply_channel<base::IoResult<void>>();
    replies.push_back(std::move(tx));
    waits.push_back(UiRoot::SaveWait{name, std::move(rx)});
  }
  (void)std::move(replies[1]).send({});
  (void)std::move(replies[2]).send(base::io_error(base::IoErrorKind::Other, "it changed on disk while it had unsaved edits"));
  // Stays empty until the callback runs, which separates "not reported yet" from a report with no
  // entries.
  std::optional<std::vector<UiRoot::SaveWaitOutcome>> got;
  r().await_saves_in_order(std::move(waits), [&](std::vector<UiRoot::SaveWaitOutcome> o) { got = std::move(o); });
  platform.run_until_idle();
  EXPECT_FALSE(got) << "the first one still waits";
  // Sixty seconds are enough for all three: the first times out, and the other two replies were
  // sent beforehand, so they are read without further waiting.
  platform.advance_clock(std::chrono::seconds(60));
  platform.run_until_idle();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].outcome.end, ReplyEnd::TimedOut);
  EXPECT_EQ((*got)[1].outcome.end, ReplyEnd::Answered);
  EXPECT_EQ((*got)[2].name, "three");
}

TEST_F(UnsavedFileSaves, AnAutoSaveRefusedForADiskChangeIsAWarningAndAStoppedComparisonAnError) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "!"));
  // The file changes on disk under its edits: the coordinator refuses.
  {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // wait below begins.
    std::ofstream(dir / "b" / "f.txt") << "from outside\n";
  }
  // The session has to notice the change first; an auto-save sent earlier could reach the
  // coordinator before the conflict is known.
  ASSERT_TRUE(until([](const SessionSnapshot& snap) { return !snap.warnings->empty(); }));
  r().auto_save({focus(1)}, false);
  // The session's own warning about the change may be told before or after.
  const std::string refused = "“f.txt” was not saved: it changed on disk while it had unsaved edits.";
  // Counts the exact text instead of matching the whole list, as the session may add a warning of
  // its own at this level.
  ASSERT_TRUE(until_root([&] { return std::ranges::count(logged(NoticeLevel::Warning), refused) == 1; }));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "from outside\n") << "auto-save never overwrites";
  // The refusal leaves the edits in the buffer, still marked unsaved, so they can be saved or
  // discarded later.
  EXPECT_TRUE(r().file_is_unsaved(focus(1)));
}

// A file rewritten on disk under its edits: an explicit save asks, and
// each answer leaves the disk and the buffer as it says.
TEST_F(UnsavedFileSaves, AnExplicitSaveOverADiskChangeAsksAndEachAnswerKeepsItsWord) {
  begin("a\n", "b\n");
  const std::filesystem::path path = dir / "b" / "f.txt";
  // Builds a conflict in a fixed order: type first, then rewrite the file, so the disk changes
  // under edits that already exist. Waiting for file_in_disk_conflict matters because save_file
  // raises the question from that state.
  auto conflict = [&](std::string_view typed, const char* disk) {
    ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, typed));
    { std::ofstream(path) << disk; }
    ASSERT_TRUE(until_root([&] { return r().file_in_disk_conflict(focus(1)); }));
  };
  // An element has bounds once it has been laid out, so frames() must run before this is asked.
  auto shown = [&](const char* id) { return r().window().element_bounds(id).has_value(); };

  ASSERT_NO_FATAL_FAILURE(conflict("1", "theirs\n"));
  r().save_file(tab, 1, focus(1).file);
  ASSERT_TRUE(r().pending_conflict);
  EXPECT_TRUE(r().modal_dialog_open());
  frames();
  EXPECT_TRUE(shown("conflict-overwrite") && shown("conflict-discard") && shown("conflict-cancel"));
  // Cancel (here Escape): both stay as they were.
  platform_window(r()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_FALSE(r().pending_conflict);
  EXPECT_EQ(slurp(path), "theirs\n");
  // "1" was typed after the "b", so the buffer keeps "b1" while the disk keeps the other text.
  EXPECT_EQ(text(1), "b1\n");
  EXPECT_TRUE(r().file_is_unsaved(focus(1)));

  // Discard My Edits: the disk's bytes, in a clean buffer.
  r().save_file(tab, 1, focus(1).file);
  ASSERT_TRUE(r().pending_conflict);
  r().conflict_discard();
  // Text and unsaved flag are awaited together, so the next conflict starts from a buffer that
  // matches the disk.
  ASSERT_TRUE(until_root([&] { return text(1) == "theirs\n" && !r().file_is_unsaved(focus(1)); }));
  EXPECT_EQ(slurp(path), "theirs\n");

  // Overwrite: our bytes on disk.
  ASSERT_NO_FATAL_FAILURE(conflict("2", "again\n"));
  r().save_file(tab, 1, focus(1).file);
  EXPECT_EQ(slurp(path), "again\n") << "nothing written before the answer";
  r().conflict_overwrite();
  // The buffer was "theirs" after the discard, and "2" typed at column 1 makes it "t2heirs".
  // Finding that on disk shows that the buffer replaced "again" and nothing was merged.
  ASSERT_TRUE(until_root([&] { return slurp(path) == "t2heirs\n" && !r().file_is_unsaved(focus(1)); }));
}

// Save All and Close over two files, one changed on disk: the other is
// saved at once, the question asks about one, and Overwrite closes.
TEST_F(UnsavedFileSaves, ASaveAllSavesTheFilesNotInConflictAtOnceAndClosesAfterOverwrite) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(0, {0, 1}, "L"));
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "R"));
  { std::ofstream(dir / "b" / "f.txt") << "theirs\n"; }
  // Both files are unsaved now, but the right one alone was rewritten on disk, which gives Save
  // All one file to write and one to ask about.
  ASSERT_TRUE(until_root([&] { return r().file_in_disk_conflict(focus(1)); }));
  r().close_tab_request = tab;
  r().save_all_in_tab(tab, true);
  ASSERT_TRUE(r().pending_conflict);
  // The left file is missing from the question because it can be saved without an answer.
  EXPECT_THAT(r().pending_conflict->files, ElementsAre(focus(1)));
  EXPECT_FALSE(r().close_tab_request) << "one question at a time";
  // The left save completes while the question is still open, so it does not depend on the answer.
  ASSERT_TRUE(until_root([&] { return slurp(dir / "a" / "f.txt") == "aL\n"; }));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "theirs\n");
  EXPECT_TRUE(tab_open());
  // Enter does not overwrite: it cancels, and the close goes with it.
  platform_window(r()).simulate_keystroke("enter");
  platform.run_until_idle();
  EXPECT_FALSE(r().pending_conflict);
  EXPECT_TRUE(tab_open());
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "theirs\n");

  // The cancelled round also dropped its wish to close, so closing is asked for again. The left
  // file is already saved, and the conflict on the right remains.
  r().save_all_in_tab(tab, true);
  ASSERT_TRUE(r().pending_conflict);
  r().conflict_overwrite();
  ASSERT_TRUE(until_root([&] { return !tab_open(); }));
  EXPECT_EQ(slurp(dir / "b" / "f.txt"), "bR\n");
}

TEST_F(UnsavedFileSaves, AutoSaveAllHandsOnEachUnsavedFileOnce) {
  begin("a\n", "b\n");
  ASSERT_NO_FATAL_FAILURE(type_at(1, {0, 1}, "!"));
  std::vector<std::vector<EditorFocus>> saved;
  // Records the file list of each call, so the outer size counts calls and the inner list shows
  // the files handed on.
  r().auto_save_trace = [&](const std::vector<EditorFocus>& f, bool) { saved.push_back(f); };
  r().auto_save_all();
  // One call with the right file in it: the unedited left file is not handed on.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_THAT(saved[0], ElementsAre(focus(1)));
}

// Unsaved files: f.txt at the root on the left, src/deep/g.txt on the right.
class UnsavedSelection : public UnsavedFileSaves {
 protected:
  using AlignId = core::model::AlignId;
  using FileAlignId = core::model::FileAlignId;
  using FolderAlignId = core::model::FolderAlignId;
  void SetUp() override {
    UnsavedFileSaves::SetUp();
    // The nested files are written before begin() so that the comparison finds them when it
    // starts.
    write(dir / "a" / "src" / "deep" / "g.txt", "g\n");
    write(dir / "b" / "src" / "deep" / "g.txt", "g\n");
    ASSERT_NO_FATAL_FAILURE(begin("f\n", "f\n"));
    // Keeps the snapshot alive for as long as the reference s below is in use.
    const ReadyCompare held = ready();
    const core::model::Session& s = *held.session;
    for (uint32_t i = 0; i < s.file_aligns.size(); ++i) {
      // Sorts the pairs by the name on the right: g.txt goes to g and anything else to f. This
      // relies on the tree holding just these two file pairs, as a third would overwrite f.
      const auto right = s.file_align(FileAlignId{i}).sides[1];
      (right && s.side(SideId{1}).file(*right).name == "g.txt" ? g : f) = FileAlignId{i};
    }
    // Matches the name "src" alone, so the nested "deep" folder is passed over and src stays two
    // levels above g.txt.
    for (uint32_t i = 0; i < s.folder_aligns.size(); ++i)
      if (const auto right = s.folder_align(FolderAlignId{i}).sides[1];
          right && s.side(SideId{1}).folder(*right).name == "src")
        src = FolderAlignId{i};
    ASSERT_TRUE(src);
    ASSERT_NO_FATAL_FAILURE(edit(f, 0));
    ASSERT_NO_FATAL_FAILURE(edit(g, 1));
  }
  // One character typed into the pair's side, until the session holds it.
  void edit(FileAlignId at, uint8_t side) {
    // The call toggles, so a pair that is already expanded must be left alone or it would collapse
    // and its content might not load.
    if (!stage().is_expanded(at)) r().aligned_toggle_pair(tab, at);
    const EditorFocus file = of(at, side);
    ASSERT_TRUE(until_root([&] { return r().focused_content(file).has_value(); }));
    // Starts from an empty editor, so that no selection, queued key or pending edit of the
    // previous file is carried into this one.
    r().editor = EditorState{};
    r().editor.text_focus = file;
    r().editor.selections = sel::Selections::caret({0, 0});
    // Inserts through the edit command instead of keystrokes; with the caret at {0, 0} the "!"
    // lands before the first character.
    r().editor_edit(file, *r().focused_content(file), view::text_cursor::command::cmd::Insert{"!"});
    ASSERT_TRUE(until_root([&] { return r().file_is_unsaved(file); }));
  }
  // The pair must have a file on the asked side, since the optional is dereferenced unchecked.
  // Both test files exist on both sides.
  EditorFocus of(FileAlignId at, uint8_t side) { return EditorFocus{tab, side, *ready().session->file_align(at).sides[side]}; }
  std::vector<EditorFocus> selected(std::vector<view::selection::SelectionItem> items) {
    // Cleared first so that each case of the table sees its own rows and none from the case
    // before.
    stage().row_selection.clear();
    for (const auto& i : items) stage().row_selection.items.insert(i);
    return r().selection_unsaved(tab);
  }
  FileAlignId f, g;
  std::optional<FolderAlignId> src;
};

TEST_F(UnsavedSelection, AFolderRowCoversUnsavedFilesAtAnyDepthOnItsSideOnly) {
  using Item = view::selection::SelectionItem;
  const Item src_left{AlignId{*src}, SideId{0}}, src_right{AlignId{*src}, SideId{1}};
  // Folder pair 0 is the root of the comparison, so its rows reach f.txt directly and g.txt
  // through src/deep.
  const Item root_left{AlignId{FolderAlignId{0}}, SideId{0}}, root_right{AlignId{FolderAlignId{0}}, SideId{1}};
  const Item g_right{AlignId{g}, SideId{1}}, f_left{AlignId{f}, SideId{0}}, f_right{AlignId{f}, SideId{1}};
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<EditorFocus> want;
  };
  // The roots are listed right before left while the expected files come left first, so the result
  // is ordered by side and not by selection. A file selected together with its folder is listed
  // once, and an unknown pairing yields nothing instead of failing.
  const std::vector<Case> cases{
      {"a folder two levels up, its side", {src_right}, {of(g, 1)}},
      {"the same folder on the other side", {src_left}, {}},
      {"both roots, by (side, file)", {root_right, root_left}, {of(f, 0), of(g, 1)}},
      {"a file and its folder, once", {g_right, src_right}, {of(g, 1)}},
      {"a file row's unsaved side", {f_left}, {of(f, 0)}},
      {"a file row's saved side", {f_right}, {}},
      {"a pairing the session lacks", {Item{AlignId{FileAlignId{100000}}, SideId{1}}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(selected(c.items), c.want) << c.what;
}

TEST_F(UnsavedFileSaves, AnExplorerPanelsSelectionListsItsUnsavedFilesOnceByFile) {
  begin("a\n", "b\n");
  const app::QuibraURI blank{app::QuibraURI::Start{}};
  const app::TabId explorer = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  r().explorer_tabs[explorer].panels = {ExplorerPanel{}, ExplorerPanel{}};
  std::vector<std::tuple<uint8_t, std::filesystem::path>> asked;
  // Selects a folder and its own subfolder, so the same file is reported through both.
  r().explorer_entries.selected_paths = [](app::TabId, uint8_t) {
    return std::vector<std::filesystem::path>{"/p/src", "/p/src/deep"};
  };
  r().explorer_entries.unsaved_under = [&](app::TabId, uint8_t side, const std::filesystem::path& under) {
    asked.emplace_back(side, under);
    // FileId 7 comes back under two different paths, /p/src/deep/x.txt and /p/src/deep/deep/x.txt.
    // Removing duplicates by path would keep both, so the test passes only if they are compared by
    // file.
    std::vector<std::pair<FileId, std::filesystem::path>> out{{FileId{7}, under / "deep" / "x.txt"}};
    if (under == "/p/src") out.emplace_back(FileId{3}, under / "y.txt");
    return out;
  };
  // The files are gathered as 7, 3, 7 and come out as 3, 7: sorted by file, with the repeat
  // removed.
  EXPECT_THAT(r().explorer_selection_unsaved(explorer, 1),
              ElementsAre(EditorFocus{explorer, 1, FileId{3}}, EditorFocus{explorer, 1, FileId{7}}));
  // Both selected paths are looked up, even though one lies inside the other.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(r().explorer_selection_unsaved(explorer, 2).empty()) << "no third panel";
  // Hidden and absent are separate states: here the panel still exists but is not shown, while
  // further down the slot itself is emptied. Either way the selection lists no files, though the
  // stubs would still return some.
  r().explorer_tabs[explorer].panels[0]->shown = false;
  EXPECT_TRUE(r().explorer_selection_unsaved(explorer, 0).empty()) << "a hidden panel";
  r().explorer_tabs[explorer].panels[1].reset();
  EXPECT_TRUE(r().explorer_selection_unsaved(explorer, 1).empty()) << "no panel";
}

}  // namespace
}  // namespace quibra::ui
