// The compare view's selection input over a real comparison of two folders:
// keys through the window's keystroke observer (a key the view does not take
// runs the probe command bound to it), clicks and drags through the
// window's real pointer events, and the small functions over content rows.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "core/text/snapshot.h"
#include "ui/commands/commands_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using testing::CompareTabTest;
using view::selection::RowItem;
using view::selection::SelectionItem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

std::string input_lines(int n, std::string_view tag) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{} line {}\n", tag, i);
  return out;
}

class SelectionInput : public CompareTabTest {
 protected:
  // The tree every test shares: two folders, a one-sided file, a moved
  // file (a ghost row), a long text pair and many small pairs.
  void start(const std::function<void()>& more = {}) {
    write(dir / "a/docs/x.txt", "x\n");
    write(dir / "b/docs/x.txt", "x changed\n");
    write(dir / "a/docs/y.txt", "y\n");
    write(dir / "b/docs/y.txt", "y changed\n");
    write(dir / "a/src/main.c", input_lines(40, "left"));
    write(dir / "b/src/main.c", input_lines(40, "right"));
    write(dir / "a/lone.txt", "only here\none\ntwo\n");
    write(dir / "a/docs/travel.txt", "a file that travels far\n");
    write(dir / "b/travel.txt", "a file that travels far\n");
    write(dir / "a/top.txt", "1\n");
    write(dir / "b/top.txt", "2\n");
    if (more) more();
    ASSERT_NO_FATAL_FAILURE(open_compare());
    stage().set_matching_items(0, 0);
    r().window().blur();
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    commands.add({.id = "probe"});
    r().dispatcher = commands.dispatcher();
    r().dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
    frame();
  }
  // Presses a key through the window; true when the view took it, false
  // when it went on to its binding.
  bool press(const std::string& key) {
    auto& bound = (*r().key_bindings)["probe"];
    const KeyBinding binding = testing::binding_of(key);
    if (std::find(bound.begin(), bound.end(), binding) == bound.end()) bound.push_back(binding);
    ran.clear();
    platform_window(r()).simulate_keystroke(key);
    platform.run_until_idle();
    return std::find(ran.begin(), ran.end(), "probe") == ran.end();
  }

  FolderAlignId folder(const std::string& name) {
    const ReadyCompare held = ready();
    const auto& session = *held.session;
    for (uint32_t i = 1; i < session.folder_aligns.size(); ++i) {
      const auto& align = session.folder_align(FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (align.sides[side] && session.side(SideId{side}).folder(*align.sides[side]).name == name)
          return FolderAlignId{i};
    }
    ADD_FAILURE() << "no folder pair " << name;
    return FolderAlignId{0};
  }
  // Opens the pair inline and waits until its rows are drawn.
  void open_pair(FileAlignId pair) {
    if (!stage().is_expanded(pair)) r().aligned_toggle_pair(tab, pair);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!stage().content_rows(pair) || stage().content_rows(pair)->row_count() == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      frame();
      std::this_thread::sleep_for(1ms);
    }
    frame();
  }
  RowItem line(FileAlignId pair, uint32_t side, uint32_t row) {
    return RowItem{pair, SideId{side}, stage().content_rows(pair)->row_positions(row)};
  }
  void focus_row(AlignId id, uint32_t side = 0) {
    stage().select_row({id, SideId{side}});
    frame();
  }
  void focus_line(const RowItem& item) {
    stage().select_content_row(item);
    frame();
  }
  std::optional<AlignId> row_focus() {
    const auto& f = stage().row_selection.focus;
    return f ? std::optional<AlignId>(f->align) : std::nullopt;
  }
  std::optional<uint32_t> index_of(AlignId id) { return stage().roll_index().find(id); }
  AlignId first_row() { return view::aligned::entry_at_index(stage().projected_roll(), 0)->align_id(); }

  // The window's pointer: `at` in window coordinates.
  void mouse(const toolkit::InputEvent& e) {
    platform_window(r()).simulate_input(e);
    platform.run_until_idle();
  }
  toolkit::Bounds body() { return (*state().body_probe)->body; }
  // The middle of row `position` (in rows from the top of the roll) on a side.
  toolkit::Point at_row(double position, uint32_t side = 0) {
    const toolkit::Bounds b = body();
    const double h = aligned_view::divisor_height(r().content_row_height(), r().scale_factor);
    const float x = b.origin.x + (side == 0 ? b.size.width * 0.25f : b.size.width * 0.75f);
    return {x, float(b.origin.y + (position - stage().scroll_rows) * h)};
  }
  toolkit::Point at_header(AlignId id, uint32_t side = 0) {
    const double top = *view::aligned::top_of_index(stage().projected_roll(), *index_of(id));
    return at_row(top + 0.3, side);
  }
  toolkit::Point at_line(FileAlignId pair, uint32_t row, uint32_t side = 0) {
    const auto& roll = stage().projected_roll();
    const uint32_t k = *index_of(AlignId::file(pair));
    const double top = *view::aligned::top_of_index(roll, k) + view::aligned::entry_at_index(roll, k)->rows;
    return at_row(top + row + 0.5, side);
  }
  void press_at(toolkit::Point p, toolkit::Modifiers m = {}, toolkit::MouseButton b = toolkit::MouseButton::Left) {
    mouse(toolkit::MouseMoveEvent{p, std::nullopt, m});
    mouse(toolkit::MouseDownEvent{b, p, m, 1});
  }
  void move_to(toolkit::Point p, std::optional<toolkit::MouseButton> held = toolkit::MouseButton::Left) {
    mouse(toolkit::MouseMoveEvent{p, held, {}});
  }
  void release_at(toolkit::Point p, toolkit::MouseButton b = toolkit::MouseButton::Left) {
    mouse(toolkit::MouseUpEvent{b, p, {}, 1});
  }
  void click_at(toolkit::Point p, toolkit::Modifiers m = {}) {
    press_at(p, m);
    release_at(p);
  }
  using Rows = std::unordered_set<SelectionItem>;
  Rows rows_selected() { return stage().row_selection.items; }
  std::set<std::pair<uint32_t, uint32_t>> lines_selected(FileAlignId pair) {
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (const RowItem& i : stage().content_selection.items)
      if (i.pair == pair) out.emplace(i.side.value, stage().pair_view(pair)->row_at({i.positions[0], i.positions[1]}));
    return out;
  }

  std::vector<std::string> traced, ran;
  testing::TestCommands commands;
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(SelectionInput, UndoRedoAndTheCopyAndPasteShortcutsByTheirRules) {
  start();
  const FileAlignId lone = file("lone.txt"), top = file("top.txt");
  open_pair(lone);
  open_pair(top);
  r().replace_undo = find_replace::UndoRecord{{}, tab};
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string key;
    bool taken;
    std::vector<std::string> traced;
    // What the key left behind, when it did more than a seam.
    std::function<void()> then = {};
  };
  const auto clipboard = [&] { return platform.clipboard() ? platform.clipboard()->text : std::string(); };
  const std::vector<Case> cases = {
      {"undo on a line whose side has no file, even with a held Replace All undo",
       [&] { focus_line(line(lone, 1, 0)); }, "ctrl-z", false, {}},
      {"redo on a line of a file", [&] { focus_line(line(top, 1, 0)); }, "ctrl-shift-z", true, {}},
      {"undo on a line of a file, with the platform key", [&] { focus_line(line(top, 0, 0)); }, "platform-z", true, {}},
      {"undo without a line runs the held Replace All undo", [&] { focus_row(AlignId::file(top)); }, "ctrl-z", true,
       {}, [&] { EXPECT_FALSE(r().replace_undo) << "the undo uses the record up"; }},
      {"redo without a line", [&] { focus_row(AlignId::file(top)); }, "ctrl-shift-z", false, {}},
      {"undo without a line or a held undo goes to its binding",
       [&] {
         r().replace_undo.reset();
         focus_row(AlignId::file(top));
       },
       "ctrl-z", false, {}},
      {"copy path", [&] { focus_row(AlignId::file(top)); }, "ctrl-shift-c", true, {},
       [&] { EXPECT_EQ(clipboard(), (dir / "a/top.txt").string()); }},
      {"copy relative path", [&] { focus_row(AlignId::file(top)); }, "ctrl-alt-shift-c", true, {},
       [&] { EXPECT_EQ(clipboard(), "top.txt"); }},
      {"the platform key is not the copy path's Control", [&] { focus_row(AlignId::file(top)); },
       "platform-shift-c", false, {}},
      {"copy lines on a line", [&] { focus_line(line(top, 0, 0)); }, "ctrl-c", true, {},
       [&] { EXPECT_EQ(clipboard(), "1\n"); }},
      {"copy without a line is not ours", [&] { focus_row(AlignId::file(top)); }, "ctrl-c", false, {}},
      {"paste over a line goes to its binding", [&] { focus_line(line(top, 0, 0)); }, "ctrl-v", false, {}},
      {"paste of files with an empty clipboard", [&] { focus_row(AlignId::file(top)); }, "ctrl-v", false, {}},
      {"another Control key", [&] { focus_row(AlignId::file(top)); }, "ctrl-g", false, {}},
      {"an Alt key", [&] { focus_row(AlignId::file(top)); }, "alt-down", false, {}},
      {"Shift+Enter on a line", [&] { focus_line(line(top, 0, 0)); }, "shift-enter", false, {}},
      {"Shift+Enter on a row", [&] { focus_row(AlignId::file(top)); }, "shift-enter", false, {}},
      {"Shift+Tab on a line", [&] { focus_line(line(top, 0, 0)); }, "shift-tab", false, {}},
      {"Shift+Tab on a row", [&] { focus_row(AlignId::file(top)); }, "shift-tab", false, {}},
      {"Enter on an ordinary two-sided row", [&] { focus_row(AlignId::file(top)); }, "enter", false, {}},
      {"Enter on a line starts edit mode there", [&] { focus_line(line(top, 1, 0)); }, "enter", true, {},
       [&] {
         ASSERT_TRUE(r().editor.text_focus);
         EXPECT_EQ(r().editor.text_focus->side, 1);
         r().leave_edit_mode();
       }},
  };
  for (const Case& c : cases) {
    c.setup();
    traced.clear();
    EXPECT_EQ(press(c.key), c.taken) << c.what;
    EXPECT_EQ(traced, c.traced) << c.what;
    if (c.then) c.then();
  }
}

TEST_F(SelectionInput, TheContentKeysOnAFocusedLine) {
  start();
  const FileAlignId main = file("main.c");
  open_pair(main);
  // Left, with Shift or not: the pair's header row on the line's side.
  for (const std::string key : {"left", "shift-left"}) {
    focus_line(line(main, 1, 5));
    EXPECT_TRUE(press(key)) << key;
    EXPECT_TRUE(stage().content_selection.empty()) << key;
    EXPECT_EQ(stage().row_selection.focus, (SelectionItem{AlignId::file(main), SideId{1}})) << key;
  }
  // Right is swallowed and changes nothing.
  focus_line(line(main, 1, 5));
  EXPECT_TRUE(press("right"));
  EXPECT_EQ(stage().content_selection.focus, line(main, 1, 5));
  // Tab: the same row on the other side, alone.
  EXPECT_TRUE(press("tab"));
  EXPECT_EQ(stage().content_selection.focus, line(main, 0, 5));
  EXPECT_EQ(stage().content_selection.items.size(), 1u);
  // Escape closes an open content menu first, then clears the lines.
  r().content_menu_request = UiRoot::ContentMenuRequest{{10, 10}, 0, main};
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().content_menu_request);
  EXPECT_EQ(stage().content_selection.focus, line(main, 0, 5));
  EXPECT_TRUE(press("escape"));
  EXPECT_TRUE(stage().content_selection.empty());
  // Space on a line that is no placeholder acts on its pair's row: it
  // closes the pair, and the focus stays on its header.
  focus_line(line(main, 0, 5));
  EXPECT_TRUE(press("space"));
  EXPECT_FALSE(stage().is_expanded(main));
  EXPECT_EQ(row_focus(), AlignId::file(main));
}

TEST_F(SelectionInput, SpaceOnAFoldPlaceholderUnfoldsItsPiece) {
  // Two changes far apart leave an elision of matching lines between them.
  start([&] {
    std::string left = input_lines(200, "same"), right = left;
    left.replace(0, 4, "LEFT");
    right.replace(right.size() - 5, 4, "RITE");
    write(dir / "a/far.txt", left);
    write(dir / "b/far.txt", right);
  });
  const FileAlignId far = file("far.txt");
  stage().fold_mode = view::fold_map::ElisionMode::Collapse;
  open_pair(far);
  const view::pair_view::PairView* v = stage().pair_view(far);
  ASSERT_TRUE(v);
  std::optional<uint32_t> placeholder;
  for (uint32_t row = 0; row < v->row_count() && !placeholder; ++row)
    if (v->fold_piece_at(row)) placeholder = row;
  if (!placeholder) GTEST_SKIP() << "the view folds nothing here";
  const uint32_t rows = v->row_count();
  focus_line(line(far, 0, *placeholder));
  EXPECT_TRUE(press("space"));
  frame();
  EXPECT_GT(stage().pair_view(far)->row_count(), rows) << "the folded lines are shown";
  EXPECT_TRUE(stage().is_expanded(far)) << "the pair stays open";
}

TEST_F(SelectionInput, PagesMoveTheFocusAndScrollByTheViewportsWholeRows) {
  start([&] {
    for (int i = 0; i < 300; ++i) write(dir / fmt::format("a/many/f{:03}.txt", i), fmt::format("{}", i));
    write(dir / "b/many/f000.txt", "changed");
  });
  const float page = std::floor(body().size.height / std::max(r().content_row_height(), 1.0f));
  ASSERT_GT(page, 10) << "the window shows a page of rows";
  const auto& roll = stage().projected_roll();
  // A focus in the middle of the view: the page turns it and the view alike.
  const uint32_t k = *view::aligned::header_near_row(roll, page / 3);
  focus_row(view::aligned::entry_at_index(roll, k)->align_id());
  const double before = stage().focused_span()->first;
  ASSERT_EQ(stage().scroll_rows, 0);
  EXPECT_TRUE(press("pagedown"));
  const double after = stage().focused_span()->first;
  const double header = view::aligned::entry_at_index(roll, k)->rows;
  EXPECT_NEAR(after - before, page, header) << "one page of rows further";
  EXPECT_DOUBLE_EQ(stage().scroll_rows, page);
  EXPECT_DOUBLE_EQ(state().scroll_target, page);
  // Near the top, Page Up never scrolls above the first row.
  stage().set_scroll_rows(2);
  focus_row(view::aligned::entry_at_index(roll, *view::aligned::header_near_row(roll, 6))->align_id());
  EXPECT_TRUE(press("pageup"));
  EXPECT_EQ(stage().scroll_rows, 0);
  EXPECT_EQ(row_focus(), first_row());
  // Down with Shift extends from the anchor.
  focus_row(first_row());
  EXPECT_TRUE(press("shift-down"));
  EXPECT_TRUE(press("shift-down"));
  EXPECT_EQ(stage().row_selection.items.size(), 3u);
}

TEST_F(SelectionInput, F2AsksForARenameOnlyWithOneItemToRename) {
  start();
  const FileAlignId top = file("top.txt"), lone = file("lone.txt");
  focus_row(AlignId::file(top), 1);
  // The key leaves request 9, which the next frame takes to the rename.
  traced.clear();
  EXPECT_TRUE(press("f2"));
  EXPECT_EQ(traced, (std::vector<std::string>{"begin_inline_rename"}));
  EXPECT_FALSE(r().pending_selection_request) << "taken by the frame";
  EXPECT_EQ(r().selection_rename_target(tab)->name, "top.txt");
  // The field that opened holds the keys until it goes.
  r().cancel_inline_rename();
  stage().toggle_row({AlignId::file(lone), SideId{1}});
  traced.clear();
  EXPECT_TRUE(press("f2")) << "the right side of a left-only file is no second file";
  EXPECT_EQ(traced, (std::vector<std::string>{"begin_inline_rename"}));
  r().cancel_inline_rename();
  stage().toggle_row({AlignId::file(lone), SideId{1}});
  stage().toggle_row({AlignId::file(file("main.c")), SideId{1}});
  traced.clear();
  EXPECT_FALSE(press("f2"));
  EXPECT_FALSE(press("shift-f2"));
  EXPECT_TRUE(traced.empty());
}

// Between a publication that numbers fewer pairings and the frame that
// reconciles the selection, the selection may name pairings the newest
// session lacks; the requests read past them instead of aborting.
TEST_F(SelectionInput, PairingsTheNewestSessionLacksNeverReachTheResolvers) {
  start();
  const FileAlignId top = file("top.txt");
  focus_row(AlignId::file(top), 1);
  const selection_actions::SelectionTargets before = r().selection_targets(tab);
  const auto session = ready().session;
  stage().row_selection.items.insert(
      SelectionItem{AlignId::file(FileAlignId{uint32_t(session->file_aligns.size() + 3)}), SideId{0}});
  stage().row_selection.items.insert(
      SelectionItem{AlignId::folder(FolderAlignId{uint32_t(session->folder_aligns.size())}), SideId{1}});
  EXPECT_EQ(r().selection_targets(tab), before);
  EXPECT_EQ(r().selection_rename_target(tab)->name, "top.txt");
  EXPECT_FALSE(r().compare_selected_targets(tab)) << "one item is no pair to compare";
  EXPECT_TRUE(press("f2"));
}

TEST_F(SelectionInput, SpaceRightAndLeftOpenCloseAndWalkTheTree) {
  start([&] {
    for (int i = 0; i < 6; ++i) write(dir / fmt::format("a/same/s{}.txt", i), "same\n");
    for (int i = 0; i < 6; ++i) write(dir / fmt::format("b/same/s{}.txt", i), "same\n");
  });
  const FolderAlignId docs = folder("docs");
  const FileAlignId x = file("x.txt"), top = file("top.txt");
  // Right on a collapsed folder expands it; on an expanded one it goes to
  // its first child; on an open pair it is not ours.
  r().aligned_toggle_folder(tab, docs, ready());
  frame();
  ASSERT_TRUE(stage().collapsed.contains(docs));
  focus_row(AlignId::folder(docs));
  EXPECT_TRUE(press("right"));
  frame();
  EXPECT_FALSE(stage().collapsed.contains(docs));
  EXPECT_TRUE(press("right"));
  EXPECT_EQ(row_focus(), view::aligned::entry_at_index(stage().projected_roll(), *index_of(AlignId::folder(docs)) + 1)
                             ->align_id());
  open_pair(top);
  focus_row(AlignId::file(top));
  EXPECT_FALSE(press("right"));
  // Left closes an open pair, collapses an expanded folder with children,
  // goes from a child to its folder and from the top level to the first row.
  EXPECT_TRUE(press("left"));
  EXPECT_FALSE(stage().is_expanded(top));
  focus_row(AlignId::file(x));
  EXPECT_TRUE(press("left"));
  EXPECT_EQ(row_focus(), AlignId::folder(docs));
  EXPECT_TRUE(press("left"));
  frame();
  EXPECT_TRUE(stage().collapsed.contains(docs));
  EXPECT_TRUE(press("left")) << "a collapsed top-level folder";
  EXPECT_EQ(row_focus(), first_row());
  focus_row(AlignId::file(top), 1);
  EXPECT_TRUE(press("left")) << "a top-level file";
  EXPECT_EQ(stage().row_selection.focus, (SelectionItem{first_row(), SideId{1}}));
  // Space opens and closes a pair, and a folder.
  focus_row(AlignId::file(top));
  EXPECT_TRUE(press("space"));
  EXPECT_TRUE(stage().is_expanded(top));
  EXPECT_TRUE(press("space"));
  EXPECT_FALSE(stage().is_expanded(top));
  // Space on a ghost row goes to the moved file and opens it.
  const FileAlignId ghost = file("travel.txt", true);
  const std::optional<AlignId> real = ready().session->ghost_counterpart(AlignId::file(ghost));
  ASSERT_TRUE(real);
  focus_row(AlignId::file(ghost));
  EXPECT_TRUE(press("space"));
  EXPECT_EQ(row_focus(), *real);
  EXPECT_TRUE(stage().is_expanded(std::get<FileAlignId>(real->value)));
  // A run of matching items: Space opens it, and so does Right.
  stage().set_matching_items(1, 0);
  frame();
  ASSERT_FALSE(stage().runs.empty()) << "the matching files make a run";
  const AlignId head = stage().runs.begin()->first;
  for (const std::string key : {"space", "right"}) {
    stage().revealed_runs.clear();
    ++stage().runs_generation;
    focus_row(head);
    EXPECT_TRUE(press(key)) << key;
    EXPECT_TRUE(stage().revealed_runs.contains(head)) << key;
  }
  // Tab switches the row focus to its other side.
  focus_row(AlignId::file(top));
  EXPECT_TRUE(press("tab"));
  EXPECT_EQ(stage().row_selection.focus, (SelectionItem{AlignId::file(top), SideId{1}}));
}

TEST_F(SelectionInput, KeysOfASideInEditModeAreNotTheViews) {
  start();
  const FileAlignId top = file("top.txt");
  open_pair(top);
  focus_row(AlignId::file(top));
  r().editor.text_focus = EditorFocus{tab, 1, *ready().session->file_align(top).sides[1]};
  // The editor takes the key: its caret goes down to the end of "2\n",
  // a row that is no line of the text, and the rows draw with it there.
  EXPECT_TRUE(press("down"));
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{1, 0}));
  frame();
  EXPECT_EQ(row_focus(), AlignId::file(top));
}

// ---------------------------------------------------------------------------
// Clicks and drags

TEST_F(SelectionInput, ClicksSelectToggleExtendAndMirrorRows) {
  start();
  const AlignId x = AlignId::file(file("x.txt")), y = AlignId::file(file("y.txt")),
               docs = AlignId::folder(folder("docs"));
  toolkit::Modifiers shift, ctrl_shift, ctrl;
  shift.shift = true;
  ctrl_shift.control = ctrl_shift.shift = true;
  ctrl.control = true;
  // The rows from docs to y, on a side.
  const auto range = [&](uint32_t side) {
    Rows out;
    for (uint32_t k = *index_of(docs); k <= *index_of(y); ++k)
      out.insert({view::aligned::entry_at_index(stage().projected_roll(), k)->align_id(), SideId{side}});
    return out;
  };
  click_at(at_header(docs, 1));
  click_at(at_header(y, 1), shift);
  EXPECT_EQ(rows_selected(), range(1));
  EXPECT_GE(rows_selected().size(), 3u);
  // Shift on the other side carries the whole selection over.
  click_at(at_header(x, 0), shift);
  EXPECT_EQ(rows_selected(), range(0));
  // And the next Shift-click there extends from the same anchor.
  click_at(at_header(x, 0), shift);
  EXPECT_EQ(rows_selected().size(), *index_of(x) - *index_of(docs) + 1);
  click_at(at_header(y, 0), shift);
  // Ctrl wins over Shift: a toggle.
  click_at(at_header(x, 0), ctrl_shift);
  Rows without_x = range(0);
  without_x.erase({x, SideId{0}});
  EXPECT_EQ(rows_selected(), without_x);
  click_at(at_header(x, 0), ctrl);
  EXPECT_EQ(rows_selected(), range(0));
  // A right click inside the selection keeps it; elsewhere it replaces it.
  press_at(at_header(y, 0), {}, toolkit::MouseButton::Right);
  release_at(at_header(y, 0), toolkit::MouseButton::Right);
  EXPECT_EQ(rows_selected(), range(0));
  // The menu that opened takes the next press for itself.
  r().close_fs_menu();
  frame();
  const AlignId top = AlignId::file(file("top.txt"));
  press_at(at_header(top, 0), {}, toolkit::MouseButton::Right);
  release_at(at_header(top, 0), toolkit::MouseButton::Right);
  EXPECT_EQ(rows_selected(), (Rows{{top, SideId{0}}}));
}

TEST_F(SelectionInput, AnyClickEndsEditModeAndClosesTheContentMenu) {
  start();
  const FileAlignId top = file("top.txt");
  open_pair(top);
  const EditorFocus editing{tab, 1, *ready().session->file_align(top).sides[1]};
  for (const bool on_line : {false, true}) {
    r().editor.text_focus = editing;
    r().content_menu_request = UiRoot::ContentMenuRequest{{1, 1}, 0, top};
    if (on_line)
      r().aligned_content_clicked(tab, top, SideId{0}, 0, {});
    else
      r().aligned_row_clicked(tab, AlignId::file(top), SideId{0}, {});
    EXPECT_FALSE(r().editor.text_focus) << on_line;
    EXPECT_FALSE(r().content_menu_request) << on_line;
  }
}

TEST_F(SelectionInput, ARowDragExtendsOverHeadersOnlyAndReachesTheFirstVisibleRowAbove) {
  start([&] {
    for (int i = 0; i < 80; ++i) write(dir / fmt::format("a/many/f{:02}.txt", i), fmt::format("{}", i));
    write(dir / "b/many/f00.txt", "changed");
  });
  const auto& roll = stage().projected_roll();
  const auto header = [&](uint32_t k) { return view::aligned::entry_at_index(roll, k)->align_id(); };
  // Press on the 3rd row, drag to the 6th: four rows.
  press_at(at_header(header(2)));
  move_to(at_header(header(5)));
  EXPECT_EQ(rows_selected().size(), 4u);
  EXPECT_EQ(stage().row_selection.focus->align, header(5));
  // Held above the view it reaches the first visible row, not beyond.
  stage().set_scroll_rows(3);
  state().scroll_shown = state().scroll_target = 3;
  frame();
  move_to({at_row(3).x, body().origin.y - 40});
  const std::optional<std::pair<uint32_t, double>> first_visible = view::aligned::entry_at_row(roll, stage().scroll_rows);
  ASSERT_TRUE(first_visible);
  EXPECT_EQ(stage().row_selection.focus->align, header(first_visible->first));
  // A move with no button or the right one held leaves it; a right release
  // does not end the drag, a left one outside the view does.
  const auto before = rows_selected();
  move_to(at_header(header(8)), std::nullopt);
  move_to(at_header(header(8)), toolkit::MouseButton::Right);
  EXPECT_EQ(rows_selected(), before);
  release_at({5, 5}, toolkit::MouseButton::Right);
  EXPECT_TRUE(r().aligned_drag);
  release_at({5, 5});
  EXPECT_FALSE(r().aligned_drag);
  move_to(at_header(header(9)));
  EXPECT_EQ(rows_selected(), before) << "the drag is over";
}

TEST_F(SelectionInput, ADragKeepsToItsKindAndItsPair) {
  start();
  // x.txt's lines are drawn above main.c's.
  const FileAlignId main = file("main.c"), top = file("x.txt");
  open_pair(top);
  open_pair(main);
  // A row drag over content lines changes nothing.
  press_at(at_header(AlignId::file(top)));
  const auto rows = rows_selected();
  move_to(at_line(top, 0));
  EXPECT_EQ(rows_selected(), rows);
  release_at(at_line(top, 0));
  // A content drag: five lines, then nothing from another pair's lines or
  // from a header row.
  press_at(at_line(main, 2, 1));
  move_to(at_line(main, 6, 1));
  const auto five = lines_selected(main);
  EXPECT_EQ(five, (std::set<std::pair<uint32_t, uint32_t>>{{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}));
  move_to(at_line(top, 0, 1));
  EXPECT_EQ(lines_selected(main), five);
  move_to(at_header(AlignId::file(main), 1));
  EXPECT_EQ(lines_selected(main), five);
  release_at(at_line(main, 6, 1));
}

TEST_F(SelectionInput, DismissingARowTwiceChangesOnlyTheHoverTheSecondTime) {
  start();
  const AlignId top = AlignId::file(file("top.txt")), x = AlignId::file(file("x.txt"));
  stage().select_row({top, SideId{0}});
  stage().toggle_row({x, SideId{0}});
  r().hovered_header = top;
  r().aligned_dismiss_row(tab, top);
  EXPECT_EQ(rows_selected(), (Rows{{x, SideId{0}}}));
  EXPECT_FALSE(r().hovered_header);
  frame();
  EXPECT_FALSE(index_of(top)) << "its row is gone";
  const uint64_t generation = stage().dismissed_generation;
  r().hovered_header = x;
  r().aligned_dismiss_row(tab, top);
  EXPECT_EQ(stage().dismissed_generation, generation);
  EXPECT_EQ(rows_selected(), (Rows{{x, SideId{0}}}));
  EXPECT_FALSE(r().hovered_header);
}

TEST_F(SelectionInput, TheEditedSideShowsItsEndOfFileRow) {
  start();
  const FileAlignId top = file("top.txt");
  open_pair(top);
  EXPECT_FALSE(stage().edit_focus);
  r().editor.text_focus = EditorFocus{tab, 1, *ready().session->file_align(top).sides[1]};
  frame();
  EXPECT_EQ(stage().edit_focus, (std::pair{top, uint8_t{1}}));
  EXPECT_EQ(stage().pair_view(top)->tail, (std::array<bool, 2>{false, true}));
  r().editor = EditorState{};
  frame();
  EXPECT_FALSE(stage().edit_focus);
  EXPECT_EQ(stage().pair_view(top)->tail, (std::array<bool, 2>{false, false}));
}

// ---------------------------------------------------------------------------
// Content rows and the sticky reveal's tables

TEST_F(SelectionInput, SelectedContentRowsTakeTheFocusedPairsRowsOfBothSides) {
  start();
  const FileAlignId main = file("main.c"), top = file("top.txt");
  open_pair(main);
  open_pair(top);
  const view::pair_view::PairView& v = *stage().pair_view(main);
  view::selection::SelectionState<RowItem> s;
  s.items = {line(main, 0, 4), line(main, 1, 4), line(main, 1, 2), line(top, 0, 0)};
  EXPECT_THAT(selection_input::selected_content_rows(s, line(main, 0, 9), v), ElementsAre(2, 4));
  s.items = {line(top, 0, 0)};
  EXPECT_THAT(selection_input::selected_content_rows(s, line(main, 1, 7), v), ElementsAre(7))
      << "the focused row alone when its pair has none selected";
  // The lines to hide: each side's own lines, sorted, once.
  s.items = {line(main, 1, 4), line(main, 0, 4), line(main, 1, 2), line(main, 1, 2)};
  const auto hide = selection_input::lines_to_hide(s, [&](FileAlignId p) { return stage().pair_view(p); });
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const auto& h : hide) got.emplace_back(h.side.value, h.line);
  EXPECT_THAT(got, ElementsAre(std::pair{0u, *v.row_line(0, 4)}, std::pair{1u, *v.row_line(1, 2)},
                               std::pair{1u, *v.row_line(1, 4)}));
}

TEST_F(SelectionInput, PairTablesOfASideWhoseFileIsNotOpenAreEmpty) {
  start();
  const FileAlignId lone = file("lone.txt"), top = file("top.txt");
  open_pair(lone);
  selection_input::StickyReveal reveal(state().handle->snapshot());
  const auto tables = reveal.tables(lone);
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->line_counts[0], 3u);
  EXPECT_EQ(tables->line_counts[1], 0u);
  EXPECT_FALSE(tables->highlights[1]);
  const auto closed = reveal.tables(top);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->line_counts, (std::array<uint32_t, 2>{0, 0})) << "neither side of a closed pair is open";
  EXPECT_TRUE(reveal.pair_tables(lone));
  EXPECT_DEATH(reveal.tables(FileAlignId{100000}), "invariant");
  selection_input::StickyReveal none(std::make_shared<const SessionSnapshot>(SessionSnapshot::initial()));
  EXPECT_FALSE(none.tables(lone)) << "no session yet";
}

TEST(SelectionInputSpans, ByteSpansOfLinesInBothForms) {
  const auto rope = [](std::string_view text) {
    core::content::ContentSnapshot c = core::content::ContentSnapshot::empty();
    c.repr = core::rope::Rope::from(text);
    return c;
  };
  struct Case {
    uint32_t a, b;
    std::pair<uint64_t, uint64_t> want;
  };
  const Case cases[] = {{0, 2, {0, 4}}, {1, 9, {2, 5}}, {2, 2, {4, 4}}, {5, 9, {5, 5}}, {2, 1, {4, 4}}, {0, 3, {0, 5}}};
  const core::content::ContentSnapshot mapped =
      core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
          core::content::ContentBytes::buffer("a\nb\nc"), std::nullopt));
  for (const auto& content : {rope("a\nb\nc"), mapped})
    for (const Case& c : cases)
      EXPECT_EQ(selection_input::byte_span_of_lines(content, c.a, c.b), c.want) << c.a << "–" << c.b;
  for (const auto& [a, b] : {std::pair{0u, 0u}, {0u, 5u}, {3u, 1u}})
    EXPECT_EQ(selection_input::byte_span_of_lines(rope(""), a, b), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(selection_input::page_rows(std::nullopt, 18), 20);
  EXPECT_EQ(selection_input::page_rows(900, 18), 50);
  EXPECT_EQ(selection_input::page_rows(10, 18), 1);
  EXPECT_EQ(selection_input::page_rows(900, 0.2f), 900) << "a row is at least a pixel";
}

}  // namespace
}  // namespace quibra::ui
