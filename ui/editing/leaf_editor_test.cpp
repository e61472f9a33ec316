// Editing files opened inline in an explorer panel, over the real explorer
// coordinator on temporary folders: presses and the row focus, edit mode at
// a row, copying rows, the content menu, and saves whose replies come, fail
// or never come (on the window's virtual clock).
#include <gmock/gmock.h>

#include <fstream>

#include "core/vfs/test_vfs.h"
#include "ui/editing/leaf_texts.h"
#include "ui/explorer/explorer_testing.h"
#include "view/solo_binary.h"

namespace quibra::ui::testing {
namespace {

using core::coordinator::explorer::ExplorerCmd;
using core::coordinator::explorer::ExplorerHandle;
using view::explorer::ContentFocus;
using view::text_cursor::Point;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The local disk, refusing to write the named files.
class UnwritableFs final : public core::testing::FaultyFs {
 public:
  // The test keeps its own pointer to the provider and fills this after handing it over. That has
  // to happen before a save is sent, since write_file reads the set without a lock.
  std::set<core::vfs::Path> unwritable;
  // Matches the exact path, so one file can fail while its neighbours are written as usual by the
  // base class.
  base::IoResult<void> write_file(const core::vfs::Path& p, const core::vfs::WriteContent& c) const override {
    if (unwritable.contains(p)) return base::io_error(base::IoErrorKind::PermissionDenied, "permission denied");
    return FaultyFs::write_file(p, c);
  }
};

// Two cases are easy to break. "/w/leftover" starts with the text "/w/left" but is not inside it,
// so its path stays whole, and the root itself gives its full path and not an empty string.
TEST(LeafTexts, TheRelativePathDropsTheRootByWholeComponents) {
  struct Case {
    const char* what;
    const char* path;
    const char* root;
    const char* want;
  } cases[] = {
      {"below the root", "/w/left/d/x.txt", "/w/left", "d/x.txt"},
      {"a root written with a trailing slash", "/w/left/d/x.txt", "/w/left/", "d/x.txt"},
      {"a sibling whose name begins like the root", "/w/leftover/x.txt", "/w/left", "/w/leftover/x.txt"},
      {"outside the root", "/elsewhere/x.txt", "/w/left", "/elsewhere/x.txt"},
      {"the root itself", "/w/left", "/w/left", "/w/left"},
      {"below the file system's root", "/x.txt", "/", "x.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(leaf_texts::relative_to_root(c.path, c.root), c.want) << c.what;
}

// The helpers build on each other: open_files first, then show_text or show_hex for each file a
// test presses or copies, since both need the content loaded and the rows built. Only side 0 is
// filled.
class LeafEditing : public ExplorerShellTest {
 protected:
  // left: a.txt, b.txt, bin.dat, d/x.txt and the extra files, listed.
  void open_files(std::shared_ptr<core::vfs::Vfs> provider = nullptr,
                  const std::vector<std::pair<std::string, std::string>>& extra = {},
                  const std::string& settings = "{}") {
    fs::create_directories(dir / "left" / "d");
    // Written before the fixed files, so an extra with one of their names would be overwritten.
    for (const auto& [name, bytes] : extra) write(dir / "left" / name, bytes);
    write(dir / "left" / "a.txt", "alpha beta\ngamma\n");
    write(dir / "left" / "b.txt", "one two three\nfour\nfive\n");
    write(dir / "left" / "d" / "x.txt", "x\n");
    write(dir / "left" / "bin.dat", "ABCDEFGHIJ");
    open_explorer(dir / "left", std::nullopt, settings);
    // The listing comes from the coordinator, so the test has to wait for it before it can look
    // files up by name.
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    if (provider) {
      // Sent once the listing is there, so a provider that refuses writes is in place for the
      // saves without having a part in opening the folder.
      ASSERT_TRUE(ex().coordinator->send(ExplorerCmd::SetVfs{0, std::move(provider)}));
    }
    build_rows();
  }
  // The file has to be known to the panel already; the menu test expands folder d and waits before
  // it asks for d/x.txt.
  EditorFocus at(const std::string& rel) { return EditorFocus{tab, 0, file_named(0, rel)}; }
  void open_inline(const EditorFocus& f) {
    // toggle_content would fold an open file away, so it is called only for a closed one. That
    // makes this helper harmless to repeat.
    if (!model().content_open(f.file)) model().toggle_content(f.file);
    if (!inline_content(0, f.file)) {
      ASSERT_NO_FATAL_FAILURE(load_inline(0, f.file));
    }
  }
  // Shown as text, wrapped at `wrap` px when given.
  void show_text(const EditorFocus& f, std::optional<float> wrap = std::nullopt) {
    // A fatal assertion inside a helper only leaves the helper. The macro passes the failure on,
    // so the test does not run on with a view that was never made.
    ASSERT_NO_FATAL_FAILURE(open_inline(f));
    // The frame's own sync runs first; the view set here is the one read.
    build_rows();
    const auto measure = r().content_metrics(r().window()).measure;
    model().sync_content_view(f.file, *inline_content(0, f.file),
                              wrap ? view::wrap_map::WrapWidth::wrap(*wrap) : view::wrap_map::WrapWidth::no_wrap(),
                              *measure, r().content_row_height());
  }
  // Shown as hex rows of 8 bytes.
  void show_hex(const EditorFocus& f, uint32_t rows_above, uint32_t extra_rows = 0) {
    ASSERT_NO_FATAL_FAILURE(open_inline(f));
    view::solo_binary::HexSolo hex;
    hex.len = inline_content(0, f.file)->len_bytes();
    hex.bytes_per_row = 8;
    hex.extra_rows = extra_rows;
    hex.rows_above = rows_above;
    // Comes before the view is set, for the same reason as in show_text.
    build_rows();
    model().sync_binary_view(f.file, view::solo_binary::SoloBinary{hex}, r().content_row_height());
  }
  std::string copied() {
    auto item = platform.clipboard();
    // The marker tells an empty clipboard from one that holds an empty text.
    return item ? item->text : std::string("<nothing>");
  }
  // Reads the log and not the notices on screen, because a successful save is only logged.
  std::vector<std::string> logged(NoticeLevel level) {
    std::vector<std::string> out;
    for (const AppLogEntry& e : r().shell->log.entries())
      if (e.level == level) out.push_back(*e.text);
    return out;
  }
  std::string on_disk(const std::string& rel) {
    // Opened as binary so that line ends are compared byte for byte. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(dir / "left" / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool tab_open() { return r().state.tabs().index_of(tab).has_value(); }
  // Another tab keeps the window open once the explorer's closes.
  void add_blank_tab() {
    const app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.add_tab(blank, app::SessionContext::from_uri(blank));
  }
  // The tab's coordinator swapped for one whose commands go nowhere: its
  // replies never come, or (`stopped`) it has ended.
  void hang_coordinator(bool stopped) {
    auto [tx, rx] = base::bounded<ExplorerCmd>(core::coordinator::explorer::kCommandQueueCapacity);
    auto slot = std::make_shared<core::coordinator::explorer::SnapshotSlot>(ex().coordinator->snapshot());
    ex().coordinator = std::make_shared<ExplorerHandle>(std::move(tx), std::move(slot), std::thread());
    // Keeping the receiver lets sends succeed while nobody answers them. If it is not kept, it is
    // destroyed on return and the next send fails, which is what the stopped case wants.
    if (!stopped) hung = std::move(rx);
  }
  std::vector<std::string> menu_ids() {
    std::vector<std::string> out;
    // The rows are built directly, without opening a menu, so the menu pointer can stay null.
    // Separators come out as "-" and disabled rows get " (off)".
    for (const toolkit::MenuItem& item : r().explorer_content_menu_rows(ExplorerContentMenu{menu_target, {}, nullptr}))
      out.push_back(item.kind == toolkit::MenuItem::Kind::Separator ? "-" : item.id + (item.disabled ? " (off)" : ""));
    return out;
  }

  // Must live until the end of the test. Dropping it earlier would end the channel and turn a save
  // without an answer into one that failed.
  std::optional<base::Receiver<ExplorerCmd>> hung;
  // Has to be set before menu_ids is called.
  EditorFocus menu_target;
};

// --- copying rows ---

TEST_F(LeafEditing, CopiedTextRowsGiveEachShownLineOnce) {
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  ASSERT_NO_FATAL_FAILURE((open_files(nullptr, {{"long.txt", words + "\nshort\n"}})));
  const EditorFocus f = at("long.txt");
  // About four words a row.
  const float narrow = r().content_metrics(r().window()).measure->x_for_index(words, 20);
  ASSERT_NO_FATAL_FAILURE(show_text(f, narrow));
  const auto* v = model().content_view(f.file);
  ASSERT_TRUE(v);
  // Three rows for the long line and one for "short" are the least the cases below need.
  ASSERT_GE(v->row_count(), 4u);
  ASSERT_EQ(v->row_line(2), 0u) << "the first line takes three rows or more";

  // The second case begins at display row 1, in the middle of the wrapped line, and still expects
  // the whole line: a focused row stands for its full line.
  struct Case {
    const char* what;
    uint32_t focus, anchor;
    std::string want;
  } cases[] = {
      {"three rows of one wrapped line", 2, 0, words + "\n"},
      {"the wrapped line's last row and the next line", v->buffer_to_display(1, 0, view::layer::Bias::Left).row, 1,
       words + "\nshort\n"},
  };
  for (const Case& c : cases) {
    // Set straight on the model, so the test covers the copying alone and not how a press moves
    // the focus.
    model().content_focus = ContentFocus{f.file, c.focus, c.anchor};
    EXPECT_TRUE(r().explorer_copy_lines(tab, 0)) << c.what;
    EXPECT_EQ(copied(), c.want) << c.what;
  }
}

TEST_F(LeafEditing, CopiedHexRowsSkipTheRowAboveAndStopAtTheEndOfTheFile) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus f = at("bin.dat");
  // One note row above the hex rows, then bytes 0–7, 8–9, and a row after them.
  ASSERT_NO_FATAL_FAILURE(show_hex(f, 1, 1));
  const std::string first = "00000000: 41 42 43 44 45 46 47 48  |ABCDEFGH|\n";
  // Two bytes take 5 characters where a full row takes 23, hence 18 spaces of padding; the text
  // column is filled up to 8 in the same way, so the bars line up.
  const std::string second = "00000008: 49 4a" + std::string(18, ' ') + "  |IJ      |\n";
  struct Case {
    const char* what;
    uint32_t focus, anchor;
    std::optional<std::string> want;
  } cases[] = {
      {"from the row above to the row after", 0, 3, first + second},
      {"the short last row alone", 2, 2, second},
      {"the row above alone copies nothing", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Put back for each case, so a copy that should write nothing can be told from one that wrote
    // the same text as the case before.
    platform.write_to_clipboard(toolkit::ClipboardItem{"before", {}});
    model().content_focus = ContentFocus{f.file, c.focus, c.anchor};
    EXPECT_EQ(r().explorer_copy_lines(tab, 0), c.want.has_value()) << c.what;
    EXPECT_EQ(copied(), c.want.value_or("before")) << c.what;
  }
}

TEST_F(LeafEditing, ACopyOverSixtyFourMebibytesWritesNothingAndSaysSo) {
  // 12 MiB at 8 bytes a row is over 64 MiB of hex text.
  ASSERT_NO_FATAL_FAILURE((open_files(nullptr, {{"big.dat", std::string(size_t{12} << 20, '\0')}})));
  // At 8 bytes a row this file has 1,572,864 rows. With the 46 characters a row of the test above,
  // newline included, that is 72,351,744, over the limit of 67,108,864.
  const EditorFocus f = at("big.dat");
  ASSERT_NO_FATAL_FAILURE(show_hex(f, 0));
  platform.write_to_clipboard(toolkit::ClipboardItem{"before", {}});
  model().content_focus = ContentFocus{f.file, 0, *model().content_rows(f.file) - 1};
  EXPECT_FALSE(r().explorer_copy_lines(tab, 0));
  EXPECT_EQ(copied(), "before");
  EXPECT_THAT(logged(NoticeLevel::Warning), Contains("The selection is too large to copy (more than 64 MiB)."));

  // The same file with a small range, which shows that the limit applies to the selection and not
  // to the size of the file.
  model().content_focus = ContentFocus{f.file, 0, 1};
  EXPECT_TRUE(r().explorer_copy_lines(tab, 0)) << "two rows are copied";
}

// --- presses ---

TEST_F(LeafEditing, ADoublePressMovesEditModeHereWithTheWordSelected) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt"), b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(a));
  ASSERT_NO_FATAL_FAILURE(show_text(b));
  r().leaf_row_pressed(a, 0, 1, 0, 2, {});
  ASSERT_EQ(r().editor.text_focus, a);
  // Gives b a row focus while a is still being edited, so the next press has both to take over.
  ASSERT_TRUE(r().leaf_focus_content_row(b, 1, false));

  // Column 5 is inside "two"; the press leaves b's row focus.
  r().leaf_row_pressed(b, 0, 5, 0, 2, {});
  EXPECT_EQ(r().editor.text_focus, b);
  // In "one two three" the word covers columns 4 to 6; the end of the range is the column after
  // it.
  EXPECT_EQ(r().editor.selections.primary_selection().range(),
            (view::text_cursor::PointRange{Point{0, 4}, Point{0, 7}}));
  EXPECT_FALSE(model().content_focus);

  // Three presses select the line; a plain press places the caret, Shift
  // extends from it.
  r().leaf_row_pressed(b, 1, 2, 1, 3, {});
  // The range runs to the start of the next line, so the line's newline is part of the selection.
  EXPECT_EQ(r().editor.selections.primary_selection().range(),
            (view::text_cursor::PointRange{Point{1, 0}, Point{2, 0}}));
  r().leaf_row_pressed(b, 0, 99, 0, 1, {});
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({0, 13})) << "clamped into the line";
  r().leaf_row_pressed(b, 2, 1, 2, 1, toolkit::Modifiers{.shift = true});
  EXPECT_EQ(r().editor.selections.primary_selection().range(),
            (view::text_cursor::PointRange{Point{0, 13}, Point{2, 1}}));
}

TEST_F(LeafEditing, SinglePressesMoveTheRowFocusAndStartNoEditing) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt"), b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(a));
  ASSERT_NO_FATAL_FAILURE(show_text(b));
  // Set to the other side on purpose, so that the press has something to change.
  ex().active_panel = 1;

  r().leaf_row_pressed(b, 0, 3, 0, 1, {});
  EXPECT_FALSE(r().editor.text_focus);
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 0, 0}));
  EXPECT_EQ(ex().active_panel, 0u) << "the pressed panel becomes the active one";
  // The row where the range began stays 0 and only the moving end goes to 2.
  r().leaf_row_pressed(b, 2, 0, 2, 1, toolkit::Modifiers{.shift = true});
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 2, 0})) << "Shift extends the row focus";
  EXPECT_FALSE(r().editor.text_focus);

  // While a is edited, a press in b goes back to rows.
  r().leaf_row_pressed(a, 0, 0, 0, 2, {});
  ASSERT_EQ(r().editor.text_focus, a);
  // A single press in another file does not move editing there: it ends edit mode and focuses the
  // row.
  r().leaf_row_pressed(b, 1, 0, 1, 1, {});
  EXPECT_FALSE(r().editor.text_focus);
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 1, 1}));
}

TEST_F(LeafEditing, AFileNoLongerInlineTakesNoPressesCopiesOrMenus) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(b));
  ASSERT_TRUE(r().leaf_focus_content_row(b, 1, false));
  // Folds the file away again after it had a view and a row focus. Every call below has to notice
  // that by itself and leave the editor and the menu untouched.
  model().toggle_content(b.file);
  r().leaf_row_pressed(b, 0, 0, 0, 2, {});
  EXPECT_FALSE(r().editor.text_focus);
  EXPECT_FALSE(r().leaf_content(b));
  EXPECT_FALSE(r().leaf_focus_content_row(b, 0, false));
  EXPECT_FALSE(r().explorer_copy_lines(tab, 0));
  EXPECT_FALSE(r().explorer_enter_edit_at(tab, 0));
  r().explorer_content_right_clicked(b, 0, {40, 40});
  EXPECT_FALSE(r().explorer_content_menu_open());
  // An id that no tab has, so the lookup itself must fail quietly.
  EXPECT_FALSE(r().explorer_enter_edit_at(app::TabId{tab.value + 100}, 0)) << "a tab that is gone";
}

// --- edit mode at the focused row ---

TEST_F(LeafEditing, EditModeStartsAtTheFocusedRowOrNotAtAll) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus b = at("b.txt"), bin = at("bin.dat");
  ASSERT_NO_FATAL_FAILURE(show_text(b));
  // The range began at row 0, but editing is expected at row 2, the end that moves.
  model().content_focus = ContentFocus{b.file, 2, 0};
  ASSERT_TRUE(r().explorer_enter_edit_at(tab, 0));
  EXPECT_EQ(r().editor.text_focus, b);
  EXPECT_EQ(r().editor.selections, sel::Selections::caret({2, 0}));
  EXPECT_FALSE(r().editor.dragging);
  EXPECT_FALSE(model().content_focus) << "edit mode leaves the row focus";
  r().exit_edit_mode_to_focus(b);
  EXPECT_FALSE(r().editor.text_focus);
  // The earlier range from 0 to 2 does not come back, only the one row.
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 2, 2})) << "and leaving it goes back to the caret's row";

  // One row above the hex rows, two hex rows (10 bytes) and one after them.
  ASSERT_NO_FATAL_FAILURE(show_hex(bin, 1, 1));
  // The caret is (row - 1) * 8: row 1 gives 0, row 2 gives 8, and row 3 gives 16, which is past
  // the 10 bytes. Row 0 is refused before the subtraction.
  struct Case {
    const char* what;
    uint32_t row;
    std::optional<uint64_t> caret;
  } cases[] = {
      {"the row above the hex rows", 0, std::nullopt},
      {"the first hex row", 1, 0},
      {"the short last hex row", 2, 8},
      {"the row past the file's end", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    // Without this the hex focus of one case would still be there in the next, and a refused entry
    // would look like an accepted one.
    r().leave_edit_mode();
    model().content_focus = ContentFocus{bin.file, c.row, c.row};
    EXPECT_EQ(r().explorer_enter_edit_at(tab, 0), c.caret.has_value()) << c.what;
    if (c.caret) {
      ASSERT_TRUE(r().editor.hex_focus) << c.what;
      EXPECT_EQ(r().editor.hex_focus->cursor.head, *c.caret) << c.what;
      EXPECT_FALSE(r().editor.hex_focus->dragging) << c.what;
      EXPECT_FALSE(model().content_focus) << c.what;
    } else {
      EXPECT_FALSE(r().editor.hex_focus) << c.what;
      // A refusal must not cost the user their place.
      EXPECT_TRUE(model().content_focus) << c.what << ": the row focus stays";
    }
  }
}

// --- revealing a row ---

TEST_F(LeafEditing, RevealingARowJumpsAndStopsTheEasing) {
  std::string many;
  // Enough lines that row 150 lies well below the first screen, so the reveal has to scroll.
  for (int i = 0; i < 200; ++i) many += "line\n";
  ASSERT_NO_FATAL_FAILURE((open_files(nullptr, {{"many.txt", many}})));
  const EditorFocus f = at("many.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(f));
  // An ease towards 30 is under way; unless the reveal stops it, the panel would slide back there.
  ex().panels[0]->smooth = {0, 30, true};
  r().leaf_reveal_display_row(f, 150);
  const double y = model().scroll_y;
  const auto extent = model().content_row_extent(f.file, 150);
  ASSERT_TRUE(extent);
  EXPECT_GT(y, 0);
  // Together with the next check this says that the whole row is inside the viewport, its top and
  // its bottom edge.
  EXPECT_LE(y, extent->first);
  EXPECT_GE(y + ex().panels[0]->viewport_height, extent->first + extent->second);
  EXPECT_EQ(ex().panels[0]->smooth.target, y);
  EXPECT_EQ(ex().panels[0]->smooth.shown, y);
  EXPECT_FALSE(ex().panels[0]->smooth.animating);
}

// --- the content menu ---

TEST_F(LeafEditing, TheContentMenuShowsSaveAndDiscardOnlyForUnsavedEdits) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  menu_target = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(menu_target));
  EXPECT_THAT(menu_ids(), ElementsAre("copy-lines (off)", "-", "copy-path", "copy-relative-path", "copy-name"))
      << "no content focus: Copy Lines is shown, disabled";
  ASSERT_TRUE(r().leaf_focus_content_row(menu_target, 0, false));
  // The same menu now gets its last three entries, a separator and the two rows, because the file
  // has become unsaved.
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, menu_target.file));
  EXPECT_THAT(menu_ids(),
              ElementsAre("copy-lines", "-", "copy-path", "copy-relative-path", "copy-name", "-", "save", "discard"));
}

TEST_F(LeafEditing, EveryContentMenuRowClosesTheMenuAndDoesItsWork) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  // Expanding a folder makes the coordinator list it, so the rows are rebuilt on each turn of the
  // wait until the file shows up.
  model().toggle(folder_named(0, "d"));
  ASSERT_TRUE(run_until([&] {
    build_rows();
    return model().entry_at_rel_path("d/x.txt").has_value();
  }));
  const EditorFocus x = at("d/x.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(x));
  const std::string full = fs::absolute(dir / "left" / "d" / "x.txt").string();
  // The order matters: save comes last because it makes the file clean, and Discard Changes is
  // offered only for an unsaved file. The discard case merely opens its question, so the edit
  // survives it.
  struct Case {
    const char* row;
    std::function<void()> check;
  } cases[] = {
      {"copy-lines", [&] { EXPECT_EQ(copied(), "typed x\n"); }},
      {"copy-path", [&] { EXPECT_EQ(copied(), full); }},
      {"copy-relative-path", [&] { EXPECT_EQ(copied(), "d/x.txt"); }},
      {"copy-name", [&] { EXPECT_EQ(copied(), "x.txt"); }},
      {"discard",
       [&] {
         ASSERT_TRUE(r().pending_discard) << "the discard question opens";
         EXPECT_EQ(r().pending_discard->files, std::vector{x});
         // Closes the question again, so that it is not open over the next case.
         r().pending_discard.reset();
       }},
      {"save",
       [&] {
         // The reply comes once the file is written.
         ASSERT_TRUE(run_until([&] { return !logged(NoticeLevel::Done).empty(); }));
         EXPECT_THAT(logged(NoticeLevel::Done), ElementsAre("Saved"));
         EXPECT_EQ(on_disk("d/x.txt"), "typed x\n");
         EXPECT_FALSE(r().file_is_unsaved(x));
       }},
  };
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, x.file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    r().explorer_content_right_clicked(x, 0, {60, 80});
    EXPECT_EQ(model().content_focus, (ContentFocus{x.file, 0, 0})) << "the pressed row takes the focus";
    // The menu has to be drawn once before its rows can be found and clicked by path.
    frame(r());
    ASSERT_TRUE(r().explorer_content_menu_open());
    std::string path;
    // The slash in front makes the match cover the whole last part of the path and not just the
    // end of a longer id.
    for (const std::string& p : dump_paths(r()))
      if (p.ends_with(std::string("/") + c.row)) path = p;
    ASSERT_FALSE(path.empty()) << ::testing::PrintToString(dump_paths(r()));
    ASSERT_NO_FATAL_FAILURE(click(r(), path));
    // The record goes as soon as the row is clicked, while the popup's slot is only looked at
    // after another frame.
    EXPECT_FALSE(r().explorer_content_menu);
    frame(r());
    EXPECT_FALSE(r().popup_menus[size_t(PopupMenuSlot::Explorer)]) << "the menu is gone";
    c.check();
  }
  // Saved: the next menu has no save row.
  menu_target = x;
  EXPECT_THAT(menu_ids(), ::testing::Not(Contains("save")));
}

TEST_F(LeafEditing, APressOnAnInlineRowClosesTheContentMenuButNotAnotherExplorerMenu) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(show_text(b));
  ASSERT_TRUE(r().leaf_focus_content_row(b, 2, false));
  r().explorer_content_right_clicked(b, 1, {60, 80});
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 1, 1})) << "a row outside the focused range is focused";
  // Stretches the range from row 1 to row 2, so the next press on row 1 falls inside it.
  r().leaf_focus_content_row(b, 2, true);
  r().explorer_content_right_clicked(b, 1, {60, 80});
  EXPECT_EQ(model().content_focus, (ContentFocus{b.file, 2, 1})) << "a row inside it keeps the range";
  ASSERT_TRUE(r().explorer_content_menu_open());
  r().leaf_row_pressed(b, 0, 0, 0, 1, {});
  EXPECT_FALSE(r().explorer_content_menu_open());
  EXPECT_FALSE(r().popup_menus[size_t(PopupMenuSlot::Explorer)]);

  // Uses the same slot as the content menu, so only the recorded menu model can tell the two
  // apart.
  r().show_popup_menu(PopupMenuSlot::Explorer,
                      toolkit::PopupMenu("other", {toolkit::MenuItem::row("other-row", "Other", [] {})}, {10, 10}));
  r().leaf_row_pressed(b, 0, 0, 0, 1, {});
  EXPECT_TRUE(r().popup_menus[size_t(PopupMenuSlot::Explorer)]) << "another explorer menu stays";
}

// --- saving ---

TEST_F(LeafEditing, SaveAllSavesBothFilesLogsAndClosesTheTabWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt"), b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, b.file));
  // Added before the close, so that the test can still use the window afterwards.
  add_blank_tab();
  r().save_all_in_tab(tab, true);
  // The reply closes the tab as its last step, after the files are written and the log entry is
  // made, so the checks below need no wait of their own.
  ASSERT_TRUE(run_until([&] { return !tab_open(); }));
  EXPECT_THAT(logged(NoticeLevel::Done), Contains("Saved 2 files"));
  EXPECT_EQ(on_disk("a.txt"), "typed alpha beta\ngamma\n");
  EXPECT_EQ(on_disk("b.txt"), "typed one two three\nfour\nfive\n");
  EXPECT_THAT(logged(NoticeLevel::Error), IsEmpty());
}

TEST_F(LeafEditing, SaveAllWithAFailingFileSaysWhyOnceAndKeepsTheTab) {
  auto provider = std::make_shared<UnwritableFs>();
  ASSERT_NO_FATAL_FAILURE(open_files(provider));
  // Only b.txt fails; a.txt goes through the same provider and can be written.
  provider->unwritable.insert(dir / "left" / "b.txt");
  const EditorFocus a = at("a.txt"), b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, b.file));
  r().save_all_in_tab(tab, true);
  ASSERT_TRUE(run_until([&] { return !logged(NoticeLevel::Error).empty(); }));
  // One message for the whole save, however many files it covered. The close that was asked for is
  // dropped because one of them failed.
  ASSERT_EQ(logged(NoticeLevel::Error).size(), 1u);
  EXPECT_THAT(logged(NoticeLevel::Error)[0], ::testing::StartsWith("Save failed: "));
  EXPECT_THAT(logged(NoticeLevel::Error)[0], ::testing::HasSubstr("permission denied"));
  EXPECT_TRUE(tab_open());
  EXPECT_EQ(on_disk("b.txt"), "one two three\nfour\nfive\n");
}

TEST_F(LeafEditing, ASaveThatNeverAnswersIsReportedAfterSixtySeconds) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  // Swapped after the edit, so the copied snapshot still shows a.txt as unsaved.
  hang_coordinator(false);
  r().leaf_save(a);
  r().save_all_in_tab(tab, true);
  // One second short of the limit nothing may be reported yet; the second after it reaches 60
  // exactly. The clock is virtual, so the test does not really wait.
  platform.advance_clock(std::chrono::seconds(59));
  platform.run_until_idle();
  EXPECT_THAT(logged(NoticeLevel::Error), IsEmpty());
  platform.advance_clock(std::chrono::seconds(1));
  platform.run_until_idle();
  // The two waits began at the same clock time and are reported in the order they were started.
  // Only the single save can name its file.
  EXPECT_THAT(logged(NoticeLevel::Error), ElementsAre("“a.txt” was not saved: the save did not answer.",
                                                      "Save failed: the save did not answer"));
  EXPECT_TRUE(tab_open());
}

TEST_F(LeafEditing, AStoppedExplorerIsReportedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  hang_coordinator(true);
  r().leaf_save(a);
  r().save_all_in_tab(tab, true);
  // No clock is moved and nothing is run in between: both errors have to be there when the calls
  // return.
  EXPECT_THAT(logged(NoticeLevel::Error), ElementsAre("“a.txt” was not saved: the explorer has stopped.",
                                                      "Save failed: the explorer has stopped"));
  EXPECT_TRUE(tab_open());
}

TEST_F(LeafEditing, SavingAFileChangedOnDiskAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus a = at("a.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  write(dir / "left" / "a.txt", "changed\n");
  // The change is announced by hand, so the test does not depend on how soon a change on disk is
  // noticed.
  ASSERT_TRUE(ex().coordinator->send(ExplorerCmd::FsModified{0, a.file}));
  ASSERT_TRUE(run_until([&] { return r().file_in_disk_conflict(a); }));

  add_blank_tab();
  // Asks without a close. The save of the whole tab that follows asks again, this time with the
  // close attached.
  r().leaf_save(a);
  ASSERT_TRUE(r().pending_conflict);
  EXPECT_EQ(r().pending_conflict->files, std::vector{a});
  r().save_all_in_tab(tab, true);
  EXPECT_EQ(on_disk("a.txt"), "changed\n") << "nothing is written before the answer";
  // The answer both writes the edit over the changed file and carries out the close that was
  // waiting.
  r().conflict_overwrite();
  ASSERT_TRUE(run_until([&] { return !tab_open(); })) << "the close asked for waited in the question";
  EXPECT_EQ(on_disk("a.txt"), "typed alpha beta\ngamma\n");
}

// --- closing a tab over unsaved inline edits ---

TEST_F(LeafEditing, ClosingATabWithUnsavedInlineEditsAsks) {
  ASSERT_NO_FATAL_FAILURE(open_files());
  const EditorFocus b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, b.file));
  EXPECT_THAT(r().tab_unsaved_files(tab), ElementsAre(b));
  add_blank_tab();
  r().request_close_tab(tab);
  EXPECT_TRUE(tab_open());
  // The tab stays open and the request is remembered; it is cleared when the save's reply arrives.
  EXPECT_EQ(r().close_tab_request, tab);
  r().save_all_in_tab(tab, true);
  ASSERT_TRUE(run_until([&] { return !tab_open(); })) << "Save in the question saves, then closes";
  EXPECT_EQ(on_disk("b.txt"), "typed one two three\nfour\nfive\n");
}

TEST_F(LeafEditing, ClosingATabWithSaveOnFocusLossSavesItsInlineEditsFirst) {
  ASSERT_NO_FATAL_FAILURE(open_files(nullptr, {}, R"({"editor": {"save_on_focus_loss": true}})"));
  const EditorFocus b = at("b.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, b.file));
  add_blank_tab();
  r().request_close_tab(tab);
  // Checked straight after the request, before the coordinator's reply can have been handled.
  EXPECT_TRUE(tab_open()) << "not before the save answered";
  ASSERT_TRUE(run_until([&] { return !tab_open(); }));
  EXPECT_EQ(on_disk("b.txt"), "typed one two three\nfour\nfive\n");
}

TEST_F(LeafEditing, SavingOnLeaveRefusesAFileChangedOnDiskAndKeepsTheTab) {
  ASSERT_NO_FATAL_FAILURE(open_files(nullptr, {}, R"({"editor": {"save_on_focus_loss": true}})"));
  const EditorFocus a = at("a.txt");
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, a.file));
  write(dir / "left" / "a.txt", "changed\n");
  ASSERT_TRUE(ex().coordinator->send(ExplorerCmd::FsModified{0, a.file}));
  ASSERT_TRUE(run_until([&] { return r().file_in_disk_conflict(a); }));
  add_blank_tab();
  r().request_close_tab(tab);
  // With saving on leave the refusal comes as a warning, and the edit stays in the editor while
  // the file on disk is left alone.
  ASSERT_TRUE(run_until([&] { return !logged(NoticeLevel::Warning).empty(); }));
  EXPECT_THAT(logged(NoticeLevel::Warning),
              Contains("“a.txt” was not saved: it changed on disk while it had unsaved edits."));
  EXPECT_TRUE(tab_open());
  // The setting skips the close question as long as the save works; here the request has to be
  // standing again so the user can decide.
  EXPECT_EQ(r().close_tab_request, tab) << "the question comes back instead";
  EXPECT_EQ(on_disk("a.txt"), "changed\n");
}

}  // namespace
}  // namespace quibra::ui::testing
