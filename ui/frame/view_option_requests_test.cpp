// The view-option, editing and jump requests on a real comparison: the frame
// takes each request once, on the active tab, and the live editor's
// commands go through the real coordinator.
#include <gmock/gmock.h>

#include "ui/editing/editor_testing.h"
#include "ui/frame/request_codes.h"
#include "ui/compare_view/text_menu.h"

namespace quibra::ui {
namespace {

using app::settings::MatchingDisplaySetting;
using view::fold_map::ElisionMode;
using view::text_cursor::Point;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;

// Numbers start at 0 and every line ends in a newline: n = 2 with the default stem gives
// "line0\nline1\n". No two lines are alike.
std::string requests_numbered(int n, const std::string& stem = "line") {
  std::string out;
  for (int i = 0; i < n; ++i) out += stem + std::to_string(i) + "\n";
  return out;
}

// The tests write a request into the root, draw one frame and then look at the tab, the settings
// or the log, which is the path a menu's request takes. The base fixture supplies the comparison
// and the live editor.
class ViewRequests : public testing::EditorFixture {
 protected:
  // The compare tab made the active one, its frames drawn.
  void start_active(const std::string& left, const std::string& right) {
    start(left, right);
    r().state.activate_tab(tab);
    set_probe(900, 700);
    frame(r());
    // Read last, after the first frame, so that whatever opening the comparison logged does not
    // count as a notice of the test.
    log_seen = r().shell->log.entries().size();
  }
  // The notices raised since the tab was made active; the frame hands them
  // to its toasts, the log keeps them with their level.
  std::vector<std::string> notices(std::optional<NoticeLevel> level = std::nullopt) const {
    // Done entries are left out even when no level is given, because conversions log their outcome
    // at that level. Asking for NoticeLevel::Done therefore gives an empty list.
    std::vector<std::string> out;
    const auto& log = root->get().shell->log.entries();
    for (size_t i = log_seen; i < log.size(); ++i)
      if (log[i].level != NoticeLevel::Done && (!level || log[i].level == *level)) out.push_back(*log[i].text);
    return out;
  }
  // Index of the first log entry that belongs to the test. A test may move it forward to start a
  // new stretch, as the one on selecting all occurrences does.
  size_t log_seen = 0;
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const AppLogEntry& e : root->get().shell->log.entries()) out.push_back(*e.text);
    return out;
  }
  // Runs the editing command in a frame and waits until its edit, if it
  // sent one, is published.
  void command(uint8_t code) {
    // 255 is the empty value the frame leaves behind. Commands that send no edit pass the wait at
    // once, so this also serves for requests that are expected to do nothing. The ASSERT ends only
    // this helper on failure, not the calling test.
    r().editing_command = code;
    frame(r());
    EXPECT_EQ(r().editing_command, 255) << "taken by the frame";
    ASSERT_TRUE(until_root([&] { return !r().editor.awaiting_edit; }));
  }
};

TEST_F(ViewRequests, SortingWithACaretInAFoldOnlyUnfoldsItAndASecondSortSorts) {
  // 44 equal lines and one that differs at the end: the equal run is long enough to fold, and the
  // last line keeps the pair from being identical.
  const std::string same = "delta\ncharlie\nbravo\nalpha\n" + requests_numbered(40, "same");
  start_active(same + "left\n", same + "right\n");
  r().matching_content_request = 1;  // collapse
  frame(r());
  EXPECT_EQ(stage().fold_mode, ElisionMode::Collapse);
  EXPECT_EQ(state().view_value_marks[CompareTabState::MatchingDisplay], CompareTabState::kSetHere);
  sync();
  // The premise of the test: without a fold under the selection, the first sort would already go
  // through.
  ASSERT_FALSE(stage().pair_view(pair)->fold_intent.active_for_side(0).empty()) << "the matching lines are folded";

  edit_at(0, {0, 0});
  // From the start of row 0 to the start of row 4, which covers the four words to be sorted.
  r().editor.selections = sel::Selections::single({{0, 0}, {4, 0}});
  command(18);
  EXPECT_TRUE(text(0).starts_with("delta\ncharlie\n")) << "the first sort only unfolded";
  sync();
  // The same command again with the same selection. The fold is open now, so
  // reveal_folds_at_carets finds nothing to open and the sort is sent.
  command(18);
  EXPECT_TRUE(text(0).starts_with("alpha\nbravo\ncharlie\ndelta\nsame0\n")) << text(0).substr(0, 40);
}

TEST_F(ViewRequests, ConversionsLogHowManyLinesChanged) {
  start_active("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\n", "one\n");
  struct Case {
    uint8_t code;
    const char* line;
  };
  // To CRLF: only the last line changes; again: nothing; to LF: all six...
  // the five CRLF lines and the one now converted.
  const Case cases[] = {{13, "Converted 1 line"},
                        {13, "Nothing to convert: the file is already so"},
                        {12, "Converted 6 lines"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    edit_at(0, {0, 0});
    // Taken before each command, so the size check proves that exactly one line is logged, also
    // for the case that converts nothing.
    const size_t before = log_lines().size();
    command(c.code);
    ASSERT_EQ(log_lines().size(), before + 1);
    EXPECT_EQ(log_lines().back(), c.line);
    EXPECT_EQ(r().shell->log.entries().back().level, NoticeLevel::Done);
  }
  EXPECT_EQ(text(0), "one\ntwo\nthree\nfour\nfive\nsix\n");
  EXPECT_TRUE(notices().empty()) << "the outcome is for the log only";
}

TEST_F(ViewRequests, FiveConvertedLinesAreCountedAsSuch) {
  // Five CRLF breaks, the last at the end of the text: the empty row after it has no break to
  // change and must not be counted as a sixth line.
  start_active("a\r\nb\r\nc\r\nd\r\ne\r\n", "a\n");
  edit_at(0, {0, 0});
  command(12);
  EXPECT_EQ(log_lines().back(), "Converted 5 lines");
  EXPECT_EQ(text(0), "a\nb\nc\nd\ne\n");
}

TEST_F(ViewRequests, ConvertingAFileOverThirtyTwoMebibytesWarnsAndLeavesItAsItWas) {
  // 33 MiB in lines of 1 KiB, with CRLF breaks that a conversion would change.
  const std::string line = std::string(1022, 'x') + "\r\n";
  std::string big;
  // Each line is 1022 + 2 = 1024 bytes, so the loop stops after 33,792 lines at exactly 33 MiB,
  // without the buffer growing on the way.
  big.reserve(33u << 20);
  while (big.size() < (33u << 20)) big += line;
  start_active(big, "short\n");
  // Checks the premise that the loaded content is over the limit; a smaller text would simply be
  // converted.
  ASSERT_GT(content(0).len_bytes(), 32ull << 20);
  edit_at(0, {0, 0});
  const size_t logged = log_lines().size();
  command(12);
  EXPECT_THAT(notices(NoticeLevel::Warning), ElementsAre("This file is too large to convert as an edit (over 32 MiB)"));
  EXPECT_EQ(log_lines().size(), logged + 1) << "nothing converted: only the warning went to the log";
  EXPECT_FALSE(r().editor.awaiting_edit);
  // Comparing lengths is enough: a conversion to LF would have dropped one byte from each of the
  // 33,792 lines.
  EXPECT_EQ(content(0).len_bytes(), big.size());
}

TEST_F(ViewRequests, SelectingAllOccurrencesStopsAtTwoThousandAndWarns) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "ab ab ab ab ab ab ab ab\n";  // 2400 matches
  start_active(many, "ab\n");
  edit_at(0, {0, 0});
  r().editor.selections = sel::Selections::single({{0, 0}, {0, 2}});
  command(9);
  EXPECT_EQ(r().editor.selections.items.size(), 2000u);
  EXPECT_THAT(notices(NoticeLevel::Warning),
              ElementsAre("Selected the first 2000 occurrences in the first 200000 lines: there may be more"));

  // Under the limits there is no warning.
  log_seen = r().shell->log.entries().size();
  edit_at(0, {0, 0});
  r().editor.selections = sel::Selections::single({{0, 0}, {0, 2}});
  // Set directly, without the helper's wait, since adding an occurrence changes only the
  // selections and sends no edit.
  r().editing_command = 8;
  frame(r());
  EXPECT_EQ(r().editor.selections.items.size(), 2u) << "the next occurrence joins";
  EXPECT_TRUE(notices().empty());
}

TEST_F(ViewRequests, EditingCommandsWaitForTheLiveEditorOnTheActiveTab) {
  start_active("b\na\n", "x\n");
  edit_at(0, {0, 0});
  r().editor.selections = sel::Selections::single({{0, 0}, {2, 0}});
  // The editor's tab is not the active one: nothing is sorted.
  app::QuibraURI blank{app::QuibraURI::Start{}};
  // A blank start tab gives the root something else to make active while the editor keeps its
  // focus on the comparison.
  const app::TabId other = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  r().state.activate_tab(other);
  // The frame still takes the request although nothing is sorted, so it is not held back until the
  // editor's tab returns. That is why the command is given again below.
  command(18);
  EXPECT_FALSE(r().editor_on_active_tab);
  EXPECT_EQ(text(0), "b\na\n");
  r().state.activate_tab(tab);
  command(18);
  EXPECT_TRUE(r().editor_on_active_tab);
  EXPECT_EQ(text(0), "a\nb\n");
}

TEST_F(ViewRequests, HighlightAppliesToTheEditModeExactlyWhileAFileOfTheTabIsEdited) {
  start_active("a\n", "b\n");
  using H = app::settings::HighlightMode;
  const auto modes = [&] {
    const auto e = r().settings.snapshot().editor;
    return std::pair{e.highlight_edit, e.highlight_view};
  };
  // Code 3 steps to the next of the three modes. Only the view mode moves from Color to
  // Monochrome, since no file is being edited yet.
  r().highlight_request = 3;
  frame(r());
  EXPECT_EQ(modes(), std::pair(H::Color, H::Monochrome)) << "viewing: the view mode";
  edit_at(0, {0, 0});
  r().highlight_request = 3;
  frame(r());
  EXPECT_EQ(modes(), std::pair(H::Monochrome, H::Monochrome)) << "editing: the edit mode";
  // Code 4 switches between the first two modes, so the edit mode goes back from Monochrome to
  // Color while the view mode keeps its Monochrome.
  r().highlight_request = 4;
  frame(r());
  EXPECT_EQ(modes(), std::pair(H::Color, H::Monochrome));
}

TEST_F(ViewRequests, MatchingContentRequestsWalkTheTabAndStoreTheLineCount) {
  start_active("a\n", "b\n");
  // Sets the starting point by hand, so the steps do not depend on the profile's mode.
  stage().fold_mode = ElisionMode::Collapse;
  struct Step {
    uint8_t request;
    ElisionMode mode;
    uint8_t lines;
  };
  // Request 2 shows more each time: collapsed, 3 lines, 20 lines, everything. Request 3 walks the
  // same way back. Show and Collapse keep the last count, which is why 20 stands beside Show and 3
  // beside the final Collapse.
  const Step steps[] = {{2, ElisionMode::Preview, 3}, {2, ElisionMode::Preview, 20}, {2, ElisionMode::Show, 20},
                        {3, ElisionMode::Preview, 20}, {3, ElisionMode::Preview, 3}, {3, ElisionMode::Collapse, 3}};
  for (const Step& s : steps) {
    r().matching_content_request = s.request;
    frame(r());
    EXPECT_EQ(stage().fold_mode, s.mode);
    EXPECT_EQ(stage().fold_count, s.lines);
    EXPECT_EQ(r().settings.snapshot().editor.matching_preview_lines, s.lines);
  }
  // The menu opens and closes the popover, changing nothing else.
  r().matching_content_request = 4;
  frame(r());
  ASSERT_TRUE(r().matching_menu);
  EXPECT_FALSE(r().matching_menu->items);
  EXPECT_EQ(r().matching_menu->opened_with, Kept::of(0)) << "collapsed";
  r().matching_content_request = 4;
  frame(r());
  EXPECT_FALSE(r().matching_menu);
  EXPECT_EQ(stage().fold_mode, ElisionMode::Collapse);
}

TEST_F(ViewRequests, ViewOptionsMarkTheTabAndAResetGivesBackItsProfile) {
  start_active("a\n", "b\n");
  // Taken before any request, as some of them write to the settings that a later seeded stage is
  // built from.
  const Stage seeded = r().seeded_stage(r().profile_of(state().model->profile_id()));
  // All requests go into one frame, so this also shows that they do not get in each other's way.
  // Together they must set every one of the six marks checked below.
  r().matching_items_request = 2;
  r().image_diff_request = 0;
  r().matching_content_request = 2;
  r().soft_wrap_requested = true;
  r().columns_request = 2;
  r().layout_request = uint8_t(request_codes::LayoutChoice::List);
  r().sort_request = std::pair{uint8_t(request_codes::SortKind::Descending), uint8_t(0)};
  frame(r());
  EXPECT_EQ(stage().matching_mode, uint8_t(app::settings::MatchingItemsDisplaySetting::DifferencesOnly));
  EXPECT_EQ(stage().image_diff, 1);
  EXPECT_EQ(state().stage.soft_wrap, !seeded.soft_wrap);
  EXPECT_TRUE(stage().list_layout);
  EXPECT_FALSE(state().stage.sort.ascending);
  EXPECT_EQ(r().active_wrap_state, uint8_t(!seeded.soft_wrap));
  // Request 2 turns {size, modified} into {!modified, size}, so {true, true} becomes {false,
  // true}.
  EXPECT_EQ(r().active_columns_state, (ViewColumns{false, true})) << "both columns cycled to modified only";
  EXPECT_EQ(r().settings.snapshot().editor.soft_wrap, !seeded.soft_wrap);
  for (size_t mark = 0; mark < state().view_value_marks.size(); ++mark)
    EXPECT_EQ(state().view_value_marks[mark], CompareTabState::kSetHere) << "mark " << mark;

  r().view_reset_requested = true;
  frame(r());
  // A value-initialized array is all zeros, which is what kFromProfile must be for this to hold.
  EXPECT_EQ(state().view_value_marks, (std::array<uint8_t, 6>{})) << "every changed mark cleared";
  EXPECT_EQ(stage().matching_mode, seeded.aligned.matching_mode) << "the profile's";
  EXPECT_EQ(stage().list_layout, seeded.aligned.list_layout);
  EXPECT_EQ(state().stage.sort, seeded.sort);
  // What the settings kept of the last choices comes back with them.
  EXPECT_EQ(stage().image_diff, 1);
  // The stage held in seeded predates the toggle, while the reset seeds a new one from the changed
  // settings; hence the opposite of the value held there.
  EXPECT_EQ(state().stage.soft_wrap, !seeded.soft_wrap);
  EXPECT_EQ(state().show_size_column, false);
  EXPECT_EQ(state().show_modified_column, true);
}

TEST_F(ViewRequests, TheTextPopoverSliderFollowsAZoomSetElsewhere) {
  start_active("a\n", "b\n");
  r().text_menu_requested = true;
  frame(r());
  ASSERT_TRUE(r().text_menu);
  // Changed through the settings and not through the slider, so only the sync done in each frame
  // can move the slider.
  r().settings.update([](app::settings::Settings& s) { s.font.scale = 1.5f; });
  frame(r());
  ASSERT_TRUE(r().text_menu);
  // The slider holds a position and not the scale itself, so zoom_at turns it back into a zoom
  // before the comparison.
  EXPECT_FLOAT_EQ(text_menu::zoom_at(r().text_menu->slider.value()), 1.5f);
  r().text_menu_dismissed = true;
  frame(r());
  EXPECT_FALSE(r().text_menu);
}

TEST_F(ViewRequests, TreatAsOpensSixteenPixelsInAndFortyAboveTheBottom) {
  start_active("a\n", "b\n");
  std::optional<toolkit::Point> at;
  // Replaces the action that would open the menu, so the test catches the point it is given.
  r().row_actions.open_treat_as_menu = [&](toolkit::Point p) { at = p; };
  r().treat_as_menu_requested = true;
  frame(r());
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, 16);
  EXPECT_EQ(at->y, r().window().viewport_size().height - 40);
}

// --- difference jumps ---

TEST_F(ViewRequests, JumpsInTheEditedFileMoveTheCaretAndSayWhenNoneIsLeft) {
  // Rows 1 and 3 differ, with equal rows before, between and after them.
  start_active("a\nb\nc\nd\ne\n", "a\nX\nc\nY\ne\n");
  edit_at(0, {0, 1});
  // Direction 1 goes forward and 0 back; 2 is the empty value that the frame leaves once it has
  // taken the jump.
  const auto jump = [&](uint8_t direction) {
    r().difference_jump = direction;
    frame(r());
    EXPECT_EQ(r().difference_jump, 2);
    return r().editor.cursor();
  };
  EXPECT_EQ(jump(1), (Point{1, 0}));
  EXPECT_EQ(jump(1), (Point{3, 0}));
  EXPECT_TRUE(notices().empty());
  // No difference follows row 3, so the caret stays and only the notice is raised. The backward
  // jumps below end the same way on row 1.
  EXPECT_EQ(jump(1), (Point{3, 0}));
  EXPECT_THAT(notices(), ::testing::ElementsAre("No more differences in this file"));
  EXPECT_EQ(jump(0), (Point{1, 0}));
  EXPECT_EQ(jump(0), (Point{1, 0}));
  EXPECT_THAT(notices(NoticeLevel::Info),
              ::testing::ElementsAre("No more differences in this file", "No earlier differences in this file"));
  // Said without an owning tab, a title or an action, and not sticky.
  r().apply_difference_jump(false);
  ASSERT_EQ(r().pending_notices.size(), 1u);
  const Notice& n = r().pending_notices.back();
  EXPECT_EQ(n.level, NoticeLevel::Info);
  EXPECT_FALSE(n.tab);
  EXPECT_FALSE(n.title);
  EXPECT_FALSE(n.primary);
  EXPECT_FALSE(n.sticky);
  EXPECT_EQ(n.kind, NoticeKind::Navigation);
}

// Keeps its own log reader, since these tests need the comparison in other starting states than
// start_active gives.
class CompareJumps : public testing::EditorFixture {
 protected:
  // Only Info entries from log_seen on, the level at which a jump says that nothing is left.
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    const auto& log = root->get().shell->log.entries();
    for (size_t i = log_seen; i < log.size(); ++i)
      if (log[i].level == NoticeLevel::Info) out.push_back(*log[i].text);
    return out;
  }
  size_t log_seen = 0;
};

TEST_F(CompareJumps, ANextJumpOpensAClosedDifferingPairAndThePastTheEndSaysSo) {
  // A second differing file beside the one that start writes, which makes the two pairs asserted
  // below. It must exist before start compares the folders.
  write(dir / "a" / "e.txt", "one\n");
  write(dir / "b" / "e.txt", "two\n");
  start("x\n", "y\n");
  r().state.activate_tab(tab);
  set_probe(900, 700);
  // Both pairs closed.
  for (const core::model::FileAlignId p : std::vector<core::model::FileAlignId>(stage().expanded()))
    r().aligned_toggle_pair(tab, p);
  frame(r());
  ASSERT_TRUE(stage().expanded().empty());
  // Set after the pairs are closed, so that the list from said begins with the jumps.
  log_seen = r().shell->log.entries().size();
  const ReadyCompare held = ready();
  ASSERT_EQ(held.session->file_aligns.size(), 2u);

  // The first jump lands on the first differing pair and opens it.
  r().difference_jump = 1;
  frame(r());
  ASSERT_TRUE(stage().row_selection.focus);
  const auto* first = std::get_if<core::model::FileAlignId>(&stage().row_selection.focus->align.value);
  ASSERT_TRUE(first);
  EXPECT_TRUE(stage().is_expanded(*first)) << "opened inline";
  // The pair has only just been opened, and the jump is kept under its id.
  ASSERT_TRUE(state().pending_difference_jump);
  EXPECT_EQ(state().pending_difference_jump->pair, *first);

  // With the focus on a closed differing pair, the jump opens that pair and
  // moves no further.
  r().aligned_toggle_pair(tab, *first);
  // The jump left over from the first opening is dropped, so that the pair stays closed until the
  // next request.
  state().pending_difference_jump.reset();
  frame(r());
  ASSERT_FALSE(stage().is_expanded(*first));
  r().difference_jump = 1;
  frame(r());
  EXPECT_TRUE(stage().is_expanded(*first));
  // The row focus is still on the same pair: this request was spent on opening it.
  EXPECT_EQ(stage().row_selection.focus->align, core::model::AlignId::file(*first));

  // Onwards until the end is said.
  ASSERT_TRUE(until_root([&] { return aligned_view::pair_render_context(ready(), *first).has_value(); }));
  // How many jumps lead to the end is left open; the loop stops at the first notice, and the bound
  // of ten keeps a failure from looping forever. Syncing before each jump lets newly opened
  // content arrive.
  for (int i = 0; i < 10 && said().empty(); ++i) {
    sync();
    r().difference_jump = 1;
    frame(r());
  }
  EXPECT_THAT(said(), ::testing::ElementsAre("No more differences"));
  // Runs backward while only the first notice is there, so it ends as soon as the second is said.
  for (int i = 0; i < 10 && said().size() == 1; ++i) {
    sync();
    r().difference_jump = 0;
    frame(r());
  }
  EXPECT_THAT(said(), ::testing::ElementsAre("No more differences", "No earlier differences"));
}

}  // namespace
}  // namespace quibra::ui
