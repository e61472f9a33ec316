// The content menu's actions and the selection's requests on a real
// comparison.
#include "ui/editing/selection_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using core::coordinator::handle::SessionCmd;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::SideId;
using testing::ContentLines;
using testing::SelectionRequests;
using view::selection::RowItem;
namespace fs = std::filesystem;

// The last item passed to select() is the focus, and its side decides which side's text is read.
// Row 0 is selected on both sides here but must appear once, and row 2 is listed before row 0 but
// must come after it.
TEST_F(ContentLines, CopyLinesTakesTheFocusedSidesLinesWithTheirOwnEndings) {
  // Rows 0 and 1 alike, then the left's line and the right's.
  pair_files("a1\na2\nL\r\n", "a1\na2\nR\n");
  start();
  const FileAlignId f = file("f.txt");
  open_pair(f);
  select({line(f, 1, 0), line(f, 0, 2), line(f, 0, 0)});
  EXPECT_TRUE(r().copy_content_lines(tab));
  EXPECT_EQ(clipboard(), "a1\nL\r\n") << "the rows read on the left; no ending is converted";

  select({line(f, 0, 0), line(f, 1, 1)});
  run("copy-lines", 1, f);
  EXPECT_EQ(clipboard(), "a1\na2\n") << "both sides' rows, read on the focused side";
  EXPECT_FALSE(r().content_menu_request) << "the menu closes";
}

// The byte 0xff cannot occur in UTF-8. The good first line is selected too, and the untouched
// clipboard shows that it was not copied on its own.
TEST_F(ContentLines, CopyLinesRefusesALineThatIsNotUtf8) {
  pair_files("good\nbad \xff\n", "good\nother\n");
  start();
  const FileAlignId f = file("f.txt");
  open_pair(f);
  select({line(f, 0, 0), line(f, 0, 1)});
  EXPECT_FALSE(r().copy_content_lines(tab));
  EXPECT_EQ(clipboard(), "<none>");
}

TEST_F(ContentLines, CopyLinesOfMoreThan64MebibytesIsRefused) {
  std::string big;
  // Each line is 1,048,577 bytes with its line feed, against a limit of 67,108,864. 65 lines make
  // 68,157,505 bytes, 64 lines make 67,108,928, which is 64 too many, and 63 lines make 66,060,351
  // and fit.
  for (int i = 0; i < 65; ++i) big += std::string(1 << 20, 'x') + "\n";
  pair_files(big, "y\n", "big.txt");
  start(dir / "a", dir / "b", R"({"editor": {"soft_wrap": false}})");
  const FileAlignId b = file("big.txt");
  open_pair(b);
  std::vector<RowItem> rows;
  for (uint32_t row = 0; row < 65; ++row) rows.push_back(line(b, 0, row));
  select(rows);
  const size_t before = r().pending_notices.size();
  EXPECT_FALSE(r().copy_content_lines(tab));
  ASSERT_TRUE(last_notice(before));
  EXPECT_EQ(last_notice(before)->message, "The selection is too large to copy (more than 64 MiB).");
  EXPECT_EQ(last_notice(before)->level, NoticeLevel::Warning);
  EXPECT_EQ(clipboard(), "<none>");
  rows.pop_back();  // 64 lines of 1 MiB and their line feeds: just over, still refused
  select(rows);
  EXPECT_FALSE(r().copy_content_lines(tab));
  rows.pop_back();
  select(rows);
  EXPECT_TRUE(r().copy_content_lines(tab));
  EXPECT_EQ(clipboard().size(), 63u * ((1u << 20) + 1));
}

TEST_F(ContentLines, CopiesAcrossKeepTheLineFeedRules) {
  // One copy between two small files. The fields to and mode go to copy_content_across as they
  // stand, and the row numbers count rows of the aligned view, not lines of one file.
  struct Case {
    std::string name, left, right;
    uint8_t to, mode;
    uint32_t focus_row;
    std::vector<uint32_t> rows;  // selected on the source side; empty: the focus alone
    std::string expected;
  };
  // In the third case the rows reach into the first changed region alone, so L1 replaces R1 while
  // R2 stays. In the fourth, mode 2 with a single row falls back to the region, so L1 and L2 both
  // replace R1. In the last, the target's length is 0, so neither line feed rule applies and
  // "x\ny" goes in unchanged.
  const std::vector<Case> cases = {
      {"a last line without an ending copied into the middle gains one", "a\nB", "a\nX\nY\n", 1, 1, 1, {1},
       "a\nB\nX\nY\n"},
      {"a region onto the end of a target without a final line feed gets one before it", "a\nb\nc\n", "a", 1, 0, 1,
       {}, "a\nb\nc\n"},
      {"three selected lines copy only those in changed regions", "s1\nL1\ns2\nL2\n", "s1\nR1\ns2\nR2\n", 1, 2, 2,
       {0, 1, 2}, "s1\nL1\ns2\nR2\n"},
      {"one selected line copies its whole region", "s\nL1\nL2\ne\n", "s\nR1\ne\n", 1, 2, 1, {}, "s\nL1\nL2\ne\n"},
      {"to the left, each line keeps its own ending", "s\nl\n", "s\nr1\r\nr2\r\n", 0, 0, 1, {},
       "s\nr1\r\nr2\r\n"},
      {"an empty target takes the lines as they are", "", "x\ny", 0, 0, 0, {}, "x\ny"},
  };
  // All the pairs are written before start(), so that one comparison holds every case; the number
  // in the name leads back to its case.
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::string name = fmt::format("f{}.txt", k);
    pair_files(c.left, c.right, name);
  }
  start();
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const FileAlignId f = file(fmt::format("f{}.txt", k));
    open_pair(f);
    const uint32_t from = 1 - c.to;
    std::vector<RowItem> items;
    for (uint32_t row : c.rows) items.push_back(line(f, from, row));
    // The focus is added last because select() takes the last item as the focus. It may repeat a
    // row that is already in the list, as in the first and third cases.
    items.push_back(line(f, from, c.focus_row));
    select(items);
    // The edit is answered later, so the revision is read before the copy is sent. Read
    // afterwards, it might already be the new one, and until_edited would wait for a change that
    // has passed.
    const auto revision = content(f, c.to).revision;
    r().copy_content_across(tab, c.to, c.mode);
    ASSERT_TRUE(until_edited(f, c.to, revision)) << c.name;
    EXPECT_EQ(text(f, c.to), c.expected) << c.name;
    EXPECT_TRUE(content(f, c.to).dirty) << c.name;
  }
}

// Commands are held in the outbox after plug(), so the test can count the edits that a copy would
// send without any of them taking effect.
TEST_F(ContentLines, ACopyAcrossOutsideAChangeSendsNothing) {
  pair_files("same\nL\n", "same\nR\n");
  start();
  const FileAlignId f = file("f.txt");
  open_pair(f);
  plug();
  select({line(f, 0, 0)});
  r().apply_selection_action_request(selection_actions::code::kCopyToRight);
  EXPECT_EQ(held_edits(), 0u) << "the focus is on an unchanged line";
  // A focused content line keeps the request with the content copy even when there is nothing to
  // copy; it must not turn into a transfer of the whole file.
  EXPECT_THAT(traced, ::testing::Not(::testing::Contains(::testing::StartsWith("request_transfer"))));
  run("copy-lines-to-right", 0, f);
  EXPECT_EQ(held_edits(), 0u) << "no selected line lies in a change";
  // The same set-up with the focus on the changed line does send an edit, which shows that the
  // zeros above come from the selection and not from the plugged outbox.
  select({line(f, 0, 1)});
  run("copy-to-right", 0, f);
  EXPECT_EQ(held_edits(), 1u) << "one edit list for the region";
}

// The two refusals come from different places. The bad source line in f.txt is found while the
// edit's text is being built, whereas g.txt is refused earlier, when its target snapshot is asked
// whether it can be edited.
TEST_F(ContentLines, RefusedCopiesSayWhyAndSendNothing) {
  // A source line that is not UTF-8, and a target that cannot be edited.
  pair_files("s\nbad \xff\n", "s\ngood\n", "f.txt");
  pair_files("s\nfine\n", "s\nbad \xfe\n", "g.txt");
  start();
  const FileAlignId f = file("f.txt"), g = file("g.txt");
  open_pair(f);
  open_pair(g);
  plug();
  const size_t before = r().pending_notices.size();
  select({line(f, 0, 1)});
  run("copy-to-right", 0, f);
  ASSERT_TRUE(last_notice(before));
  EXPECT_EQ(last_notice(before)->message, "That content is not UTF-8, so it cannot be copied across");
  EXPECT_EQ(last_notice(before)->level, NoticeLevel::Warning);

  const size_t second = r().pending_notices.size();
  select({line(g, 0, 1)});
  run("copy-to-right", 0, g);
  ASSERT_TRUE(last_notice(second));
  // The expected reason is built from the same message function as the warning, so this checks
  // which refusal was reported and not its wording.
  EXPECT_EQ(last_notice(second)->message,
            fmt::format("Cannot copy into that side: {}",
                        core::content::message(core::content::PromoteError::NotUtf8)));
  EXPECT_EQ(held_edits(), 0u);
}

// The work tree is on the left and the commit on the right, so a copy to the right meets the
// read-only check. That check comes before the target's content is looked at, and the warning
// names the side.
TEST_F(ContentLines, ACopyIntoARevisionIsRefused) {
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  // The work tree against its last commit: the revision is read-only.
  start(repo, fs::path(repo.string() + "@HEAD"));
  const FileAlignId f = file("f.txt");
  open_pair(f);
  plug();
  const size_t before = r().pending_notices.size();
  select({line(f, 0, 1)});
  run("copy-to-right", 0, f);
  ASSERT_TRUE(last_notice(before));
  EXPECT_EQ(last_notice(before)->message, "Cannot copy into the right side: it is read-only");
  EXPECT_EQ(held_edits(), 0u);
}

// The outbox is not plugged here, because the edit and the save that follows it must both be
// answered for the test to see them.
TEST_F(ContentLines, ACopyIntoTheIndexEditsItAndSavesItAtOnce) {
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  // The staged index against the work tree: a copy into the index is an
  // edit of the index content, saved at once.
  start(fs::path(repo.string() + "@:"), repo);
  const FileAlignId f = file("f.txt");
  open_pair(f);
  // These two conditions select the path under test: a side that is the index, and therefore saved
  // after the copy, but that still accepts edits.
  ASSERT_TRUE(r().side_is_index(tab, 0));
  ASSERT_FALSE(r().side_is_read_only(tab, 0));
  select({line(f, 1, 1)});
  const auto revision = content(f, 0).revision;
  // The request is left for the next frame to pick up instead of calling the copy directly, so the
  // way from the request code to the copy is covered as well.
  r().pending_selection_request = selection_actions::code::kCopyToLeft;
  frame();
  ASSERT_TRUE(until_edited(f, 0, revision));
  EXPECT_EQ(text(f, 0), "s\nnew\n");
  // The save answers, and says so in the log.
  ASSERT_TRUE(until_logged("Save"));
  EXPECT_TRUE(until_logged("Saved"));
}

// One line is selected, but "copy-to-right" takes the whole region: 33 lines of 1,048,577 bytes,
// or 34,603,041 bytes in all, against a limit of 33,554,432.
TEST_F(ContentLines, ACopyAcrossOfMoreThan32MebibytesIsRefused) {
  std::string big = "s\n";
  for (int i = 0; i < 33; ++i) big += std::string(1 << 20, 'x') + "\n";
  pair_files(big, "s\n");
  start(dir / "a", dir / "b", R"({"editor": {"soft_wrap": false}})");
  const FileAlignId f = file("f.txt");
  open_pair(f);
  plug();
  const size_t before = r().pending_notices.size();
  select({line(f, 0, 1)});
  run("copy-to-right", 0, f);
  ASSERT_TRUE(last_notice(before));
  EXPECT_EQ(last_notice(before)->message, "This is too much text to copy across as an edit (over 32 MiB)");
  EXPECT_EQ(last_notice(before)->level, NoticeLevel::Warning);
  EXPECT_EQ(held_edits(), 0u);
}

// The view has six rows: the shared "s" at 0, the left's three lines at 1 to 3, the right's one at
// 4 and the shared "e" at 5. The focus starts inside the region, at row 2, and the selection must
// grow in both directions.
TEST_F(ContentLines, SelectDifferenceTakesTheWholeRegionAndNothingElsewhere) {
  pair_files("s\nL1\nL2\nL3\ne\n", "s\nR1\ne\n");
  start();
  const FileAlignId f = file("f.txt");
  open_pair(f);
  select({line(f, 1, 0)});
  run("select-difference", 1, f);
  EXPECT_EQ(stage().content_selection.items.size(), 1u) << "an unchanged line changes nothing";
  EXPECT_EQ(*stage().content_selection.focus, line(f, 1, 0));

  select({line(f, 1, 2)});
  run("select-difference", 1, f);
  std::set<uint32_t> rows;
  for (const RowItem& i : stage().content_selection.items) {
    // Rows 1 to 3 hold lines of the left, yet the items stay on the right, since the region is
    // selected on the side of the focus.
    EXPECT_EQ(i.side.value, 1u);
    rows.insert(stage().pair_view(f)->row_at({i.positions[0], i.positions[1]}));
  }
  // Lines that share nothing stand apart: the left's three, then the right's one.
  EXPECT_EQ(rows, (std::set<uint32_t>{1, 2, 3, 4}));
  // The selection is extended from the region's first row to its last, so the focus ends on row 4
  // and not on the row where it started.
  EXPECT_EQ(*stage().content_selection.focus, line(f, 1, 4));
}

// The "dismiss" action follows the selection across both pairs, although the menu is open on
// g.txt. The "show-hidden" action follows the menu's pair and leaves the other pair's lines
// hidden.
TEST_F(ContentLines, HideMakesOneElisionPerRunAndSideAndShowHiddenBringsThePairsBack) {
  std::string left, right;
  for (int i = 0; i < 8; ++i) {
    left += fmt::format("left {}\n", i);
    right += fmt::format("right {}\n", i);
  }
  pair_files(left, right, "f.txt");
  pair_files(left, right, "g.txt");
  start();
  const FileAlignId f = file("f.txt"), g = file("g.txt");
  open_pair(f);
  open_pair(g);
  // Every line differs: the left's eight rows come first, then the right's.
  select({line(f, 0, 0), line(f, 0, 1), line(f, 0, 3), line(f, 1, 13), line(g, 1, 14), line(g, 0, 2)});
  run("dismiss", 0, g);
  using Spans = std::vector<view::fold_map::LineSpan>;
  EXPECT_EQ(stage().pair_view(f)->fold_intent.dismissed[0], (Spans{{0, 2}, {3, 4}}));
  EXPECT_EQ(stage().pair_view(f)->fold_intent.dismissed[1], (Spans{{5, 6}}));
  EXPECT_EQ(stage().pair_view(g)->fold_intent.dismissed[0], (Spans{{2, 3}}));
  EXPECT_EQ(stage().pair_view(g)->fold_intent.dismissed[1], (Spans{{6, 7}}));

  select({line(f, 0, 4)});
  run("show-hidden", 0, f);
  EXPECT_EQ(stage().pair_view(f)->fold_intent.dismissed[0], Spans{});
  EXPECT_EQ(stage().pair_view(f)->fold_intent.dismissed[1], Spans{});
  EXPECT_EQ(stage().pair_view(g)->fold_intent.dismissed[1], (Spans{{6, 7}})) << "only the menu's pair";
}

// Follows one file through the three actions. The order matters: "edit" clears the line selection,
// an edit must then exist before there is anything to discard, and the selection is made again
// before the menu is used for saving.
TEST_F(ContentLines, EditSaveAndDiscardActOnTheMenusFile) {
  pair_files("s\nl\n", "s\nr\n");
  start();
  const FileAlignId f = file("f.txt");
  open_pair(f);
  select({line(f, 1, 1)});
  run("edit", 1, f);
  const ReadyCompare held = ready();
  const core::model::FileId right = *held.session->file_align(f).sides[1];
  ASSERT_TRUE(r().editor.text_focus);
  EXPECT_EQ(*r().editor.text_focus, (EditorFocus{tab, 1, right}));
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{1, 0}));
  EXPECT_TRUE(stage().content_selection.empty()) << "edit mode takes over from the line selection";

  // An edit, so that there is something to discard.
  const auto revision = content(f, 1).revision;
  r().editor_edit(*r().editor.text_focus, content(f, 1), view::text_cursor::command::cmd::Insert{"x"});
  ASSERT_TRUE(until_edited(f, 1, revision));
  r().leave_edit_mode();
  select({line(f, 1, 1)});
  // The outbox is plugged only now, since the edit above had to be answered first. From here on
  // the save is held, where it can be counted.
  plug();
  run("save", 1, f);
  size_t saves = 0;
  // Other kinds of held commands are passed over. A save counts if it names both the right side
  // and the right file, so a save of the other side would make the check fail.
  for (const auto& [handle, cmd] : r().outbox->held)
    if (const auto* save = std::get_if<SessionCmd::Save>(&cmd.value))
      saves += save->side.value == 1 && save->file == right ? 1 : 0;
  EXPECT_EQ(saves, 1u) << "the menu's file is saved";
  // The held save is dropped without being sent, so the edit is still unsaved when the discard
  // question is asked.
  r().outbox->held.clear();
  run("discard", 1, f);
  ASSERT_TRUE(r().pending_discard) << "the discard question is asked";
  EXPECT_EQ(r().pending_discard->files, (std::vector<EditorFocus>{{tab, 1, right}}));
  // The action reset the menu's request, so the menu names no file any more, while the pending
  // question keeps its own copy of the file.
  EXPECT_FALSE(r().content_menu_file(tab)) << "no menu, no file";
}

// One request code has two meanings. With a content line focused it becomes an edit of the right
// side's text; with rows selected and no line focused it asks for a transfer of files.
TEST_F(SelectionRequests, CopyToRightCopiesLinesWithALineFocusedElseAsksForATransfer) {
  start_tree();
  const FileAlignId x = file("x.txt"), l = file("l.txt");
  open_pair(x);
  plug();
  select({line(x, 0, 0)});
  request(selection_actions::code::kCopyToRight);
  EXPECT_EQ(held_edits(), 1u);
  EXPECT_THAT(traced, ::testing::Not(::testing::Contains(::testing::StartsWith("request_transfer"))));

  // Rows only: the left halves of every selected row go to the transfer.
  select_rows({on(x, 1), on(l, 0), on(file("r.txt"), 1)});
  request(selection_actions::code::kCopyToRight);
  EXPECT_EQ(held_edits(), 1u);
  // Files by pairing id; the right-only row has nothing on the left.
  const FileAlignId first = std::min(x, l), second = std::max(x, l);
  EXPECT_THAT(traced, ::testing::Contains(
                          fmt::format("request_transfer 6 left: {} {}", file_id(first, 0), file_id(second, 0))));
}

// The first two selections must send nothing: one mixes a file with a folder, the other has three
// items. The pair that is accepted is given with its right item first, so the order of selection
// does not matter.
TEST_F(SelectionRequests, AlignPairsExactlyTwoOneSidedItemsOfOneKind) {
  start_tree();
  const FileAlignId l = file("l.txt"), r_txt = file("r.txt");
  plug();
  select_rows({on(l, 0), on(folder("rdir"), 1)});
  request(selection_actions::code::kAlign);
  EXPECT_EQ(held_aligns(), 0u) << "a file and a folder";
  select_rows({on(l, 0), on(r_txt, 1), on(file("x.txt"), 0)});
  request(selection_actions::code::kAlign);
  EXPECT_EQ(held_aligns(), 0u) << "three items";
  select_rows({on(r_txt, 1), on(l, 0)});
  request(selection_actions::code::kAlign);
  EXPECT_EQ(held_aligns(), 1u);
  // The pairing was held so that it could be counted. It has to be sent now, because the rest of
  // the test needs the comparison that results from it.
  r().outbox->flush();

  // Once paired, the two names differ: a rename acts on one side; the
  // user's pairing can be undone.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<FileAlignId> joined;
  while (!joined) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pairing never came";
    frame();
    std::this_thread::sleep_for(1ms);
    const ReadyCompare held = ready();
    for (uint32_t i = 0; i < held.session->file_aligns.size(); ++i) {
      const auto& a = held.session->file_align(FileAlignId{i});
      // The joined row has files on both sides, with l.txt on the left. Ghost rows are left out,
      // as they do not stand for the pairing itself.
      if (!a.ghost && a.sides[0] && a.sides[1] && held.session->side(SideId{0}).file(*a.sides[0]).name == "l.txt")
        joined = FileAlignId{i};
    }
  }
  select_rows({on(*joined, 0)});
  ASSERT_TRUE(r().selection_rename_target(tab));
  EXPECT_FALSE(r().selection_rename_counterpart(tab));
  EXPECT_EQ(r().alignment_targets(tab).unpair, AlignId::file(*joined));

  const FileAlignId x = file("x.txt");
  // x.txt was paired by its name, so a rename has a counterpart on the right: side 1, with the
  // index of the file there. The joined pair above has two different names and gives none.
  select_rows({on(x, 0)});
  const ReadyCompare held = ready();
  EXPECT_EQ(r().selection_rename_counterpart(tab),
            (UiRoot::RenameCounterpart{1, false, uint32_t(held.session->file_align(x).sides[1]->index())}));
  EXPECT_FALSE(r().alignment_targets(tab).unpair) << "a pairing by name is no manual pairing";
}

// Each refusal leaves a notice of level Info and opens no tab; the number of tabs is compared
// once, after all three. The accepted pair has different names and no partner in the comparison,
// and still opens as the left file against the right one.
TEST_F(SelectionRequests, CompareInNewTabRefusesWithItsReasonsAndOpensTheTwoItems) {
  start_tree();
  const FileAlignId l = file("l.txt"), r_txt = file("r.txt"), x = file("x.txt");
  struct Case {
    std::string name;
    std::vector<view::selection::SelectionItem> items;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two on the left", {on(l, 0), on(x, 0)}, "Select one item on the left and one on the right to compare them"},
      {"a right-only row selected on the left", {on(r_txt, 0), on(x, 1)},
       "The selected left item is empty — there is nothing to compare"},
      {"a folder and a file", {on(folder("docs"), 0), on(x, 1)}, "A folder cannot be compared with a file"},
  };
  const size_t tabs = r().state.tabs().tabs().size();
  for (const Case& c : cases) {
    select_rows(c.items);
    const size_t before = r().pending_notices.size();
    request(selection_actions::code::kCompareInNewTab);
    ASSERT_TRUE(last_notice(before)) << c.name;
    EXPECT_EQ(last_notice(before)->message, c.message) << c.name;
    EXPECT_EQ(last_notice(before)->level, NoticeLevel::Info) << c.name;
  }
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);

  select_rows({on(l, 0), on(r_txt, 1)});
  request(selection_actions::code::kCompareInNewTab);
  ASSERT_EQ(r().state.tabs().tabs().size(), tabs + 1);
  const app::QuibraURI expected{app::QuibraURI::Compare{dir / "a/l.txt", dir / "b/r.txt"}};
  EXPECT_EQ(r().state.tabs().tabs().back().link, expected);
}

TEST_F(SelectionRequests, GoToCounterpartUncoversScrollsAndSelectsOnTheFocusedSide) {
  start_tree();
  // travel.txt moved from docs to the top: its ghost row stays in docs,
  // its real row comes after the sixty files.
  const FileAlignId ghost = ghost_of("travel.txt");
  const std::optional<AlignId> counterpart = ready().session->ghost_counterpart(AlignId::file(ghost));
  ASSERT_TRUE(counterpart);
  const FileAlignId real = std::get<FileAlignId>(counterpart->value);
  ASSERT_NE(ghost, real);
  // The collapsed set is changed directly here, so its generation is counted up along with it for
  // the next frame to take the change into account.
  stage().collapsed.insert(folder("docs"));
  ++stage().collapse_generation;
  frame();
  ASSERT_FALSE(stage().roll_index().find(AlignId::file(ghost))) << "hidden in its collapsed folder";
  // The view is moved down to the real row first. Without a position above zero, the later check
  // that it scrolled up to the ghost could not tell anything.
  ASSERT_TRUE(r().aligned_jump_to(tab, AlignId::file(real)));
  frame();
  const double down = stage().scroll_rows;
  ASSERT_GT(down, 0);
  select_rows({on(real, 1)});
  request(selection_actions::code::kGoToCounterpart);
  frame();
  EXPECT_TRUE(stage().roll_index().find(AlignId::file(ghost))) << "its folder was expanded";
  EXPECT_LT(stage().scroll_rows, down) << "scrolled up to it";
  EXPECT_EQ(stage().row_selection.items, (std::unordered_set<view::selection::SelectionItem>{on(ghost, 1)}))
      << "on the side the focus was on";
  EXPECT_EQ(stage().row_selection.focus, on(ghost, 1));

  // And back from the ghost, on the left.
  select_rows({on(ghost, 0)});
  request(selection_actions::code::kGoToCounterpart);
  frame();
  EXPECT_EQ(stage().row_selection.focus, on(real, 0));
  // The view may come to rest up to one row above the place where the first jump left it.
  EXPECT_GE(stage().scroll_rows, down - 1) << "scrolled down to it";
}

// A folder moved into docs on the left: its pairing's row is the first of
// the top level, its ghost stays in docs. Going from the ghost to the
// pairing selects it where the view stands, at the sixtieth file.
TEST_F(SelectionRequests, GoToCounterpartOnAGhostFolderSelectsWithoutScrolling) {
  write(dir / "a/docs/atrip/inside.txt", "a folder that travels\n");
  write(dir / "a/docs/atrip/also.txt", "with two files\n");
  write(dir / "b/atrip/inside.txt", "a folder that travels\n");
  write(dir / "b/atrip/also.txt", "with two files\n");
  write(dir / "b/docs/stays.txt", "stays\n");
  write(dir / "a/docs/stays.txt", "stays\n");
  for (int i = 0; i < 60; ++i) pair_files(fmt::format("{}\n", i), fmt::format("{}\n", i), fmt::format("n{:02}.txt", i));
  start();
  // Nothing may be collapsed, so that the ghost's row inside docs can be selected as a visible
  // row.
  stage().collapsed.clear();
  ++stage().collapse_generation;
  frame();
  std::optional<core::model::FolderAlignId> ghost;
  {
    const ReadyCompare held = ready();
    for (uint32_t i = 1; i < held.session->folder_aligns.size(); ++i)
      if (held.session->folder_align(core::model::FolderAlignId{i}).ghost) ghost = core::model::FolderAlignId{i};
  }
  ASSERT_TRUE(ghost) << "the moved folder leaves a ghost row";
  const std::optional<AlignId> counterpart = ready().session->ghost_counterpart(AlignId::folder(*ghost));
  ASSERT_TRUE(counterpart);
  const auto real = std::get<core::model::FolderAlignId>(counterpart->value);
  ASSERT_TRUE(r().aligned_jump_to(tab, AlignId::file(file("n59.txt"))));
  frame();
  const double scrolled = stage().scroll_rows;
  ASSERT_GT(scrolled, 0);
  select_rows({on(*ghost, 0)});
  request(selection_actions::code::kGoToCounterpart);
  frame();
  EXPECT_EQ(stage().row_selection.items, (std::unordered_set<view::selection::SelectionItem>{on(real, 0)}));
  EXPECT_EQ(stage().row_selection.focus, on(real, 0));
  // The two positions are compared exactly, because selecting the folder must not touch the scroll
  // position at all.
  EXPECT_EQ(stage().scroll_rows, scrolled) << "a folder is selected where the view stands";
}

// The codes are written as plain numbers, so a change to their values fails here. The trace is
// cleared for each case and compared as a whole, so a second call would be noticed too.
TEST_F(SelectionRequests, TheFileOperationAndSyncCodesReachTheirOwners) {
  start_tree();
  const FileAlignId x = file("x.txt");
  struct Case {
    uint8_t code;
    std::string call;
  };
  const std::vector<Case> cases = {
      {23, "request_sync 0 update"}, {24, "request_sync 1 update"}, {25, "request_sync 0 mirror"},
      {26, "request_sync 1 mirror"},
      {9, "begin_inline_rename"},    {10, "begin_inline_rename this side"},
      {8, fmt::format("request_transfer 8 left: {} right: {}", file_id(x, 0), file_id(x, 1))},
  };
  for (const Case& c : cases) {
    // Both halves of the row are selected, so the transfer request has a file to name on the left
    // and one on the right.
    select_rows({on(x, 0), on(x, 1)});
    traced.clear();
    // As the commands leave it: the next frame takes the request.
    r().pending_selection_request = c.code;
    frame();
    EXPECT_EQ(traced, (std::vector<std::string>{c.call})) << int(c.code);
  }
  // The row has to leave the index after the dismissal and come back after the restore. A frame is
  // drawn after each request before the index is read.
  select_rows({on(x, 0)});
  request(selection_actions::code::kDismiss);
  frame();
  EXPECT_FALSE(stage().roll_index().find(AlignId::file(x)));
  request(selection_actions::code::kRestoreDismissed);
  frame();
  EXPECT_TRUE(stage().roll_index().find(AlignId::file(x)));
}

constexpr std::string_view kPasteWithoutTarget =
    "Select one row on the side to paste into: the files go into a selected folder, or beside a selected file.";
constexpr std::string_view kPasteWithoutFiles =
    "The clipboard holds no files. Copy files or folders in the system's file manager first.";

// Files another program put on the clipboard, as the window has read them.
class ComparisonPaste : public SelectionRequests {
 protected:
  // Runs the platform until it is idle, so the window has finished reading the new files before a
  // test pastes them.
  void hold(std::vector<fs::path> paths) {
    platform.set_clipboard_from_outside(toolkit::ClipboardItem{"", std::move(paths)});
    platform.run_until_idle();
  }
  // Runs the paste by its request code and lets the clipboard answer again.
  void paste() {
    // The clipboard may answer after the request returns, so waiting here lets the tests look at
    // the dialog or the warning straight after paste().
    request(selection_actions::code::kPaste);
    platform.run_until_idle();
  }
  // The one dialog the paste opened: its side and destination text, marked
  // as a paste and replacing what exists, as a compare tab's dialog does.
  std::optional<std::pair<uint8_t, std::string>> asked() {
    const auto& d = r().transfer_dialog;
    if (!d || !d->explorer_job) return std::nullopt;
    EXPECT_TRUE(d->explorer_job->paste);
    EXPECT_EQ(d->existing, core::transfer::Existing::ReplaceAll);
    // The side is found by trying both prefixes against each traced call, and the destination is
    // the text between the brackets. For tab 1, "open_paths_dialog 1 0 copy [/x/a/]" gives side 0
    // and "/x/a/".
    for (const std::string& t : traced)
      for (uint8_t side : {0, 1})
        if (t.starts_with(fmt::format("open_paths_dialog {} {} copy [", tab.value, side))) {
          const size_t open = t.find('['), close = t.find(']');
          return std::pair{side, t.substr(open + 1, close - open - 1)};
        }
    return std::nullopt;
  }
  // The file operation's warning that the paste left on the window.
  std::optional<std::string> warning() {
    // A frame is drawn first so that a notice still waiting reaches the list. The warning is then
    // looked up under the tab, and after that under no tab.
    frame();
    for (const std::optional<app::TabId> t : {std::optional(tab), std::optional<app::TabId>()})
      if (const auto* e = r().notifications.list().find(notice_identity(NoticeKind::FileOperation, t)))
        return e->notification.message;
    return std::nullopt;
  }
  // Clears what asked() and warning() read. Without it, the dialog or the warning of one case
  // could be taken for the result of the next.
  void reset() {
    r().transfer_dialog.reset();
    r().notifications.list().clear();
    traced.clear();
  }
};

// A target is one place on one side: the folder of a selected file, a selected folder itself, or
// the root of the focused row's side when nothing is selected. A case expects either a warning or
// a dialog, and the other must be absent.
TEST_F(ComparisonPaste, TheFilesGoIntoTheOneTargetAndTheDialogAlwaysAsks) {
  write(dir / "src/new.txt", "new\n");
  start_tree();
  const FileAlignId x = file("x.txt");
  const std::string a = (dir / "a/").string(), b = (dir / "b/").string();
  struct Case {
    const char* what;
    std::vector<fs::path> held;
    std::vector<view::selection::SelectionItem> rows;  // none: only a focus on x's left
    std::optional<std::string_view> warned;
    std::optional<std::pair<uint8_t, std::string>> dialog;
  };
  const std::vector<Case> cases = {
      {"a file selected on the right: beside it", {dir / "src/new.txt"}, {on(x, 1)}, std::nullopt, std::pair{uint8_t(1), b}},
      {"a folder selected: into it", {dir / "src/new.txt"}, {on(folder("rdir"), 1)}, std::nullopt,
       std::pair{uint8_t(1), b + "rdir/"}},
      {"only a focused row: its side's root", {dir / "src/new.txt"}, {}, std::nullopt, std::pair{uint8_t(0), a}},
      {"rows on both sides are no one target", {dir / "src/new.txt"}, {on(x, 0), on(x, 1)}, kPasteWithoutTarget, std::nullopt},
      {"nothing on the clipboard", {}, {on(x, 1)}, kPasteWithoutFiles, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hold(c.held);
    // select_rows would select the row as well, so the focus is set by hand on an empty selection.
    // This is the case where the root of the focused side is used.
    if (c.rows.empty()) {
      stage().row_selection.clear();
      stage().row_selection.focus = on(x, 0);
    } else {
      select_rows(c.rows);
    }
    reset();
    paste();
    const std::optional<std::string> warned = warning();
    EXPECT_EQ(warned ? std::optional<std::string_view>(*warned) : std::nullopt, c.warned);
    EXPECT_EQ(asked(), c.dialog);
  }
}

// The same clipboard files are used throughout. The right side refuses them whether the target is
// handed over or comes from the selection, and the left side then takes them, so the refusal
// depends on the side and not on the files.
TEST_F(ComparisonPaste, ARevisionSideTakesNoFilesWhateverTheTarget) {
  write(dir / "src/new.txt", "new\n");
  const fs::path repo = changed_repository("f.txt", "s\nold\n", "s\nnew\n");
  start(repo, fs::path(repo.string() + "@HEAD"));
  ASSERT_TRUE(r().side_is_read_only(tab, 1));
  hold({dir / "src/new.txt"});
  const FileAlignId f = file("f.txt");
  const core::model::FolderId right_root = ready().session->side(SideId{1}).root;
  reset();
  // The call returns true although the paste is refused, so the result does not say that files
  // were taken; the warning checked next does.
  EXPECT_TRUE(r().comparison_paste(tab, false, std::pair{SideId{1}, right_root})) << "the target given";
  EXPECT_EQ(warning(), "Files cannot be pasted on this side.");
  EXPECT_FALSE(asked());
  reset();
  select_rows({on(f, 1)});
  paste();
  EXPECT_EQ(warning(), "Files cannot be pasted on this side.") << "the target from the selection";
  EXPECT_FALSE(asked());
  reset();
  select_rows({on(f, 0)});
  paste();
  EXPECT_EQ(asked(), std::pair(uint8_t(0), repo.string() + "/")) << "the work tree takes them";
}

}  // namespace
}  // namespace quibra::ui
