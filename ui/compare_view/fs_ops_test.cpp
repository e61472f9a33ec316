// The compare view's file-operation menus and requests on a real
// comparison: the lines a selection or a side's empty space offers, the
// rows the menu shows, creates and renames answered by the coordinator on
// disk, and the in-place rename.
#include "ui/compare_view/fs_ops.h"

#include <gmock/gmock.h>

#include <fstream>

#include "core/session/handle.h"
#include "ui/editing/selection_testing.h"

namespace quibra::ui::testing {
namespace {

using core::coordinator::cmd::FsOperation;
using core::model::FileId;
using core::model::FolderId;
using ::testing::ElementsAre;

// Checks the label, argv and name-selection helpers as plain functions, then drives a real window
// and its coordinator over two folders on disk. Side 0 is folder "a" on the left, side 1 is folder
// "b" on the right. A fixture test starts the comparison, selects rows, finds a line by its
// element id and runs its act, or calls the request methods directly. Answers come later on the
// main loop, so a test takes a mark before it sends, pumps the window until a notice beyond that
// mark shows up, and then looks at the disk and the log.
TEST(FsLabels, CountsGoBeforeTheNounAndFoldersMakeItItems) {
  struct Case {
    std::string got, want;
  };
  // Counts of 0 and 1 both give the bare label, and the folder flag then changes nothing; a number
  // appears from 2 on. The wanted endings are the single ellipsis character, not three dots.
  const std::vector<Case> cases{
      {fs_ops::counted_ellipsis("Copy to Right", 1, false), "Copy to Right\u2026"},
      {fs_ops::counted_ellipsis("Copy to Right", 0, true), "Copy to Right\u2026"},
      {fs_ops::counted_ellipsis("Copy to Right", 2, false), "Copy to Right 2 files\u2026"},
      {fs_ops::counted_ellipsis("Delete", 3, true), "Delete 3 items\u2026"},
      {fs_ops::counted_copy("Copy Relative Path", "Relative Paths", 1), "Copy Relative Path"},
      {fs_ops::counted_copy("Copy Name", "Names", 4), "Copy 4 Names"},
      {fs_ops::stage_label("Unstage", 1), "Unstage"},
      {fs_ops::stage_label("Stage", 4), "Stage 4 items"},
      {fs_ops::save_label(2), "Save 2 Files"},
      {fs_ops::discard_label(1), "Discard Changes\u2026"},
      {fs_ops::discard_label(3), "Discard Changes in 3 Files\u2026"},
      {fs_ops::hide_label(0), "Hide from View"},
      {fs_ops::hide_label(5), "Hide 5 rows from View"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FsLabels, StagingPathsAreLiteralPathspecs) {
  // Without the literal prefix git would expand "*.c" itself and stage every matching file.
  EXPECT_THAT(fs_ops::staging_argv(true, {"*.c"}), ElementsAre("add", "--", ":(literal)*.c"));
  // "--" ends git's options, so a file named "-n" is taken as a path. Unstaging with `restore
  // --staged` touches the index only and leaves the working file as it is.
  EXPECT_THAT(fs_ops::staging_argv(false, {"a b", "-n"}),
              ElementsAre("restore", "--staged", "--", ":(literal)a b", ":(literal)-n"));
}

TEST(RenameFieldText, TheStemIsSelectedOnlyWhenTheNameHasOne) {
  struct Case {
    std::string_view name;
    bool folder;
    std::pair<size_t, size_t> want;
  };
  // The pair is a begin and an end offset. In "report.final.txt" the last dot is at 12, so 0 to 12
  // covers "report.final". The dot of ".bashrc" is first and that of "name." is last, so all 7 and
  // all 5 characters are taken. "v1.2" is a folder, so its dot does not count.
  for (const Case& c : std::vector<Case>{{"report.final.txt", false, {0, 12}},
                                         {".bashrc", false, {0, 7}},
                                         {"name.", false, {0, 5}},
                                         {"plain", false, {0, 5}},
                                         {"v1.2", true, {0, 4}}})
    EXPECT_EQ(rename_field::initial_selection(c.name, c.folder), c.want) << c.name;
  // Carriage returns and line feeds are dropped with nothing put in their place, so the words on
  // either side join up.
  EXPECT_EQ(rename_field::without_line_breaks("one\r\ntwo\n"), "onetwo");
}

// The helpers that take a file name look it up in the snapshot that is ready at that moment, so
// the comparison must have been started before they are called.
class FsMenus : public SelectionRequests {
 protected:
  // The result refers into `lines`. A temporary vector is fine within one expression, but a
  // reference kept longer needs the vector kept too.
  const FsLine::Action& line(const std::vector<FsLine>& lines, std::string_view id) {
    const FsLine::Action* a = fs_ops::find_action(lines, id);
    if (!a) {
      ADD_FAILURE() << "no line " << id;
      static const FsLine::Action none{"", FsAct{FsAct::SelectionAction{27}}, "", std::nullopt};
      return none;
    }
    return *a;
  }
  // Searches the top level only and gives null when no title matches, which is why callers assert
  // before they read `lines` through it.
  const FsLine::Submenu* submenu(const std::vector<FsLine>& lines, std::string_view title) {
    for (const FsLine& l : lines)
      if (const auto* s = std::get_if<FsLine::Submenu>(&l.value); s && s->title == title) return s;
    return nullptr;
  }
  // Each line becomes one string whose prefix shows its kind: "-" for a separator, "# " for a
  // heading, "> " for a submenu, brackets for a toggle. One ElementsAre can then check kinds,
  // wording and order together.
  std::vector<std::string> labels(const std::vector<FsLine>& lines) {
    std::vector<std::string> out;
    for (const FsLine& l : lines) {
      if (const auto* a = std::get_if<FsLine::Action>(&l.value)) out.push_back(a->label);
      else if (std::holds_alternative<FsLine::Separator>(l.value)) out.push_back("-");
      else if (const auto* h = std::get_if<FsLine::Heading>(&l.value)) out.push_back("# " + h->text);
      else if (const auto* s = std::get_if<FsLine::Submenu>(&l.value)) out.push_back("> " + std::string(s->title));
      else out.push_back("[" + std::string(std::get<FsLine::Toggle>(l.value).label) + "]");
    }
    return out;
  }
  struct Mark {
    size_t notices, log;
  };
  // Take it before sending. An answer that arrived before the mark would be counted as already
  // seen, and the wait would run to its deadline.
  Mark mark() { return {r().unseen_notices, r().shell->log.entries().size()}; }
  // Runs the window until the next notice, read back from the log (the
  // frames take the notices themselves away). The background move check may
  // warn about a file an operation renamed under it; those warnings are its own.
  std::optional<Notice> notice_after(Mark seen) {
    // The minute is only a ceiling for an answer that never comes; the empty result then fails the
    // caller's ASSERT_TRUE.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const auto& entries = r().shell->log.entries();
      size_t checks = 0;
      const AppLogEntry* last = nullptr;
      // Entries since the mark are split in two: the move check's warnings are only counted, and
      // the newest of the others is kept as the candidate.
      for (size_t i = seen.log; i < entries.size(); ++i)
        if (entries[i].text->contains("outrider failed to read ")) ++checks;
        else last = &entries[i];
      // Each of those warnings is reckoned as one unseen notice. With 3 notices at the mark and
      // one warning since, a count of 4 is not enough, while 5 means that another notice came. A
      // batch logs its quiet lines before its notice, so the last entry is the notice.
      if (last && r().unseen_notices > seen.notices + checks) return plain_notice(*last->text, last->level);
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      // Replies are handled on the window's main loop, so nothing would arrive without running it.
      // The short sleep keeps the wait from spinning while the work goes on elsewhere.
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // Compares the whole text, so a log line that merely contains the words does not count.
  bool logged(std::string_view text) {
    for (const AppLogEntry& e : r().shell->log.entries())
      if (*e.text == text) return true;
    return false;
  }
  // The side's entry is dereferenced unchecked: the file must exist on the left, and for
  // `right_file` on the right.
  FileId left_file(const std::string& name) { return *ready().session->file_align(file(name)).sides[0]; }
  FileId right_file(const std::string& name) { return *ready().session->file_align(file(name)).sides[1]; }
  // The id is looked up when this is called, not when the operation is sent, so `from` must be a
  // name the current snapshot still lists.
  FsOperation rename_left(const std::string& from, std::string to) {
    return FsOperation{FsOperation::RenameFile{SideId{0}, left_file(from), std::move(to)}};
  }
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
  // empty string, which fails a comparison with real content.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FsMenus, CopyLinesCountWhatExistsOnTheirSourceSide) {
  start_tree();
  // Answers for the machine running the test, whose own editors would otherwise change the Open In
  // list.
  r().editor_installed = [](std::string_view) { return false; };
  select_rows({on(file("l.txt"), 0)});
  std::vector<FsLine> lines = r().fs_selection_lines(tab);
  EXPECT_EQ(line(lines, "copy-to-right").label, "Copy to Right\u2026");
  EXPECT_TRUE(line(lines, "copy-to-right").enabled);
  EXPECT_FALSE(line(lines, "copy-to-left").enabled) << "nothing of it on the right";
  EXPECT_EQ(line(lines, "copy-to-right").command, "selection.copy_to_right");
  EXPECT_TRUE(line(lines, "delete").destructive);
  EXPECT_EQ(line(lines, "rename").act, FsAct{FsAct::Rename{false}});
  // One file: the terminal, then the default application; no editor.
  const FsLine::Submenu* open_in = submenu(lines, "Open In");
  ASSERT_TRUE(open_in);
  EXPECT_THAT(labels(open_in->lines), ElementsAre("Terminal", "-", "Default App"));

  // "l.txt" is on the left only and "x.txt" on both sides; both exist on the source side of a copy
  // to the right, so both count.
  select_rows({on(file("l.txt"), 0), on(file("x.txt"), 0)});
  EXPECT_EQ(line(r().fs_selection_lines(tab), "copy-to-right").label, "Copy to Right 2 files\u2026");
  // Two files and a folder make 3, and the folder alone turns "files" into "items", for the copy
  // and the delete line alike.
  select_rows({on(file("l.txt"), 0), on(file("x.txt"), 0), on(folder("docs"), 0)});
  lines = r().fs_selection_lines(tab);
  EXPECT_EQ(line(lines, "copy-to-right").label, "Copy to Right 3 items\u2026");
  EXPECT_EQ(line(lines, "delete").label, "Delete 3 items\u2026");

  select_rows({on(folder("docs"), 0)});
  lines = r().fs_selection_lines(tab);
  open_in = submenu(lines, "Open In");
  ASSERT_TRUE(open_in);
  EXPECT_THAT(labels(open_in->lines), ElementsAre("Terminal")) << "a folder never offers the default application";
}

TEST_F(FsMenus, InstalledEditorsJoinOpenInAndAMissingOneIsSaidSo) {
  start_tree();
  r().editor_installed = [](std::string_view name) { return name == "VS Code" || name == "Zed"; };
  select_rows({on(folder("docs"), 0)});
  const std::vector<FsLine> lines = r().fs_selection_lines(tab);
  const FsLine::Submenu* open_in = submenu(lines, "Open In");
  ASSERT_TRUE(open_in);
  EXPECT_THAT(labels(open_in->lines), ElementsAre("Terminal", "-", "VS Code", "Zed"));

  // The empty space's editor line opens the folder; here the editor is gone.
  std::vector<std::pair<std::string, std::vector<fs::path>>> opened;
  // Records what would be opened and answers that the application is missing, although
  // `editor_installed` said yes when the menu was built. The act has to cope with that difference.
  r().open_external = [&](std::string_view app, const std::vector<fs::path>& paths) {
    opened.emplace_back(std::string(app), paths);
    return external_apps::Opened{external_apps::Opened::Kind::NotInstalled, ""};
  };
  const std::vector<FsLine> space = r().fs_space_lines(tab, 0);
  // The window is not run between here and the checks, so the notice must be queued within
  // `fs_menu_act` itself.
  const size_t before = r().pending_notices.size();
  r().fs_menu_act(tab, line(space, "open-in-vscode").act);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].second, std::vector<fs::path>{dir / "a"}) << "the folder as one argument";
  ASSERT_GT(r().pending_notices.size(), before);
  EXPECT_EQ(r().pending_notices.back().message, "VS Code is not installed.");
  EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
}

TEST_F(FsMenus, EmptySpaceOffersNewEntriesInTheSidesRootAndItsColumns) {
  start_tree();
  r().editor_installed = [](std::string_view) { return false; };
  const std::vector<FsLine> lines = r().fs_space_lines(tab, 1);
  EXPECT_THAT(labels(lines), ElementsAre("# b", "New File\u2026", "New Folder\u2026", "Paste Files\u2026", "-",
                                         "Copy Path", "Copy Name", "Show in File Manager", "> Open In", "-",
                                         "> Columns"));
  EXPECT_FALSE(line(lines, "paste").enabled) << "the clipboard holds no files";
  const FolderId root = ready().session->side(SideId{1}).root;
  // The extra parentheses are needed: braces do not shield commas from the preprocessor, so
  // EXPECT_EQ would otherwise see too many arguments.
  EXPECT_EQ(line(lines, "new-file").act, (FsAct{FsAct::NewInFolder{false, root, SideId{1}}}));
  EXPECT_EQ(line(lines, "copy-path").act, FsAct{FsAct::CopyText{(dir / "b").string()}});
  EXPECT_THAT(fs_ops::commands(lines), ElementsAre("editor.size_column.toggle", "editor.modified_column.toggle"))
      << "only the toggles name commands";
}

TEST_F(FsMenus, FolderLabelsAreQuotedAndCutInTheMiddle) {
  const std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";  // 50
  ASSERT_EQ(long_name.size(), 50u);
  write(dir / "a" / long_name / "f.txt", "1");
  write(dir / "a/short/f.txt", "1");
  start();
  // `left` refers into the session, so `held` has to stay alive for as long as it is used.
  const ReadyCompare held = ready();
  const core::model::SessionSide& left = held.session->side(SideId{0});
  std::map<std::string, FolderId> by_name;
  for (FolderId f : left.folder(left.root).folders) by_name[left.folder(f).name] = f;
  // Of the 50 characters, the first 19 and the last 20 (from index 30) stay with an ellipsis
  // between them: 40 characters inside the quotes.
  EXPECT_EQ(r().fs_folder_label(tab, 0, by_name.at(long_name)),
            "\u201c" + long_name.substr(0, 19) + "\u2026" + long_name.substr(30) + "\u201d");
  EXPECT_EQ(r().fs_folder_label(tab, 0, by_name.at("short")), "\u201cshort\u201d");
  // The root is described in fixed words without quotes, since it is not named like the folders
  // below it.
  EXPECT_EQ(r().fs_folder_label(tab, 0, left.root), "the compared folder");
}

TEST_F(FsMenus, ARenameIsDoneByTheCoordinatorAndLoggedOnce) {
  start_tree();
  const Mark before = mark();
  r().send_fs_ops(tab, {rename_left("x.txt", "y.txt")}, std::nullopt);
  const std::optional<Notice> n = notice_after(before);
  ASSERT_TRUE(n);
  // A single operation gives the bare word without a count; the names and the side appear only in
  // the separate log line checked below.
  EXPECT_EQ(n->message, "Renamed");
  EXPECT_EQ(n->level, NoticeLevel::Done);
  EXPECT_TRUE(logged("Renamed x.txt on the left side to y.txt"));
  EXPECT_EQ(read(dir / "a/y.txt"), "x left\n");
  EXPECT_FALSE(fs::exists(dir / "a/x.txt"));
}

TEST_F(FsMenus, BatchOutcomesNameTheFirstFailureAndNeverReplace) {
  start_tree();
  struct Case {
    std::string what;
    // A function rather than a ready vector, so that file ids are looked up when the case runs,
    // after earlier cases have changed the tree.
    std::function<std::vector<FsOperation>()> ops;
    std::string prefix;
  };
  const FolderId root = ready().session->side(SideId{0}).root;
  // In the first case "l2.txt" is free and "n01.txt" is taken, so one of two succeeds. In the
  // second a file already holds the name the new folder wants, so nothing succeeds and the shorter
  // message is used.
  const std::vector<Case> cases{
      {"second refused", [&] { return std::vector{rename_left("l.txt", "l2.txt"), rename_left("n00.txt", "n01.txt")}; },
       "1 of 2 renamed; first failure: "},
      {"create on a taken name",
       [&] { return std::vector{FsOperation{FsOperation::CreateFolder{SideId{0}, root, "n02.txt"}}}; },
       "Create failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Mark before = mark();
    // An entry is passed even for the renames, so its absence from `new_entries` shows that the
    // failure dropped it.
    r().send_fs_ops(tab, c.ops(), NewEntry{});
    const std::optional<Notice> n = notice_after(before);
    ASSERT_TRUE(n);
    EXPECT_THAT(n->message, ::testing::StartsWith(c.prefix));
    EXPECT_GT(n->message.size(), c.prefix.size()) << "the coordinator's words follow";
    EXPECT_EQ(n->level, NoticeLevel::Error);
    EXPECT_FALSE(r().new_entries.contains(tab)) << "nothing to await after a failure";
  }
  EXPECT_EQ(read(dir / "a/n01.txt"), "1\n") << "the taken name kept its file";
  EXPECT_EQ(read(dir / "a/n02.txt"), "2\n");
  // The rename that succeeded stays in place: a batch is not undone when a later operation is
  // refused.
  EXPECT_EQ(read(dir / "a/l2.txt"), "left only\n");
}

TEST_F(FsMenus, ASessionGoneBeforeItAnswersIsSaid) {
  start_tree();
  const FsOperation op = rename_left("x.txt", "y.txt");
  // A queue nobody reads any more.
  auto [tx, rx] = core::coordinator::handle::command_queue();
  { auto drop = std::move(rx); }
  // Whether the send is refused or the reply is never given, `send_fs_op` reports the same words,
  // so the message does not depend on which of the two happens.
  state().handle = std::shared_ptr(core::coordinator::handle::SessionHandle::over_channel(std::move(tx)));
  const Mark before = mark();
  r().send_fs_ops(tab, {op}, std::nullopt);
  const std::optional<Notice> n = notice_after(before);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->message, "Rename failed: the comparison stopped before it answered");
  EXPECT_TRUE(fs::exists(dir / "a/x.txt"));
}

TEST_F(FsMenus, ABothSidesRenameRefusedOnTheRightIsUndoneOnTheLeft) {
  // Must be on disk before the start. It blocks only the right side's rename, so the left one goes
  // through first and has to be taken back.
  write(dir / "b/y.txt", "in the way\n");
  start_tree();
  const Mark before = mark();
  // The rollback is built up front with the left file's id from before any rename; it relies on
  // that id still meaning the same file once it is called "y.txt".
  r().rename_both_sides(tab, rename_left("x.txt", "y.txt"),
                        FsOperation{FsOperation::RenameFile{SideId{1}, right_file("x.txt"), "y.txt"}},
                        FsOperation{FsOperation::RenameFile{SideId{0}, left_file("x.txt"), "x.txt"}}, {});
  const std::optional<Notice> n = notice_after(before);
  ASSERT_TRUE(n);
  // MatchesRegex must match the whole message; the middle is left open because those words come
  // from the coordinator.
  EXPECT_THAT(n->message, ::testing::MatchesRegex("Rename failed on the right side: .+\\. Neither side was renamed\\."));
  EXPECT_EQ(read(dir / "a/x.txt"), "x left\n");
  EXPECT_EQ(read(dir / "b/y.txt"), "in the way\n");
  EXPECT_EQ(read(dir / "b/x.txt"), "x right\n");
}

TEST_F(FsMenus, AnInPlaceRenameSelectsTheStemAndRenamesBothSides) {
  pair_files("1\n", "2\n", "report.final.txt");
  start_tree();
  // Each pass renames a file of its own, since the first pass uses up "report.final.txt".
  for (bool this_side_only : {false, true}) {
    SCOPED_TRACE(this_side_only ? "this side only" : "both sides");
    const std::string from = this_side_only ? "x.txt" : "report.final.txt";
    select_rows({on(file(from), 0)});
    r().begin_inline_rename(tab, this_side_only);
    ASSERT_TRUE(r().inline_rename);
    // The copy shares its state with the field being edited: text set through it is what the
    // commit reads.
    toolkit::TextInput field = r().inline_rename->field.input;
    EXPECT_EQ(field.text(), from);
    if (!this_side_only) EXPECT_EQ(field.model().selected_text(), "report.final");
    // The counterpart is what makes the commit rename the right side too, so it must be absent
    // when only this side is meant.
    EXPECT_EQ(r().inline_rename->counterpart.has_value(), !this_side_only);
    // The spaces must not reach the disk; the checks after the loop look for "renamed.md" exactly.
    field.set_text(this_side_only ? "left.md" : "  renamed.md ");
    const Mark before = mark();
    r().commit_inline_rename();
    // The field closes on commit, before any answer has come.
    EXPECT_FALSE(r().inline_rename);
    const std::optional<Notice> n = notice_after(before);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->message, this_side_only ? "Renamed" : "Renamed on both sides");
  }
  EXPECT_TRUE(fs::exists(dir / "a/renamed.md"));
  EXPECT_TRUE(fs::exists(dir / "b/renamed.md"));
  EXPECT_FALSE(fs::exists(dir / "b/report.final.txt"));
  EXPECT_TRUE(fs::exists(dir / "a/left.md"));
  EXPECT_TRUE(fs::exists(dir / "b/x.txt")) << "this side only left the right alone";
}

TEST_F(FsMenus, BlankOrUnchangedNamesSendNothing) {
  start_tree();
  // After trimming, these are an empty name and twice the old one, so none of them asks for a
  // change.
  for (const std::string text : {"   ", "x.txt", " x.txt "}) {
    select_rows({on(file("x.txt"), 0)});
    r().begin_inline_rename(tab, false);
    ASSERT_TRUE(r().inline_rename);
    r().inline_rename->field.input.set_text(text);
    const size_t before = r().unseen_notices;
    r().commit_inline_rename();
    // There is no notice to wait for, so the loop is run until idle once and the count must not
    // have moved.
    platform.run_until_idle();
    EXPECT_EQ(r().unseen_notices, before) << "'" << text << "'";
  }
  EXPECT_TRUE(fs::exists(dir / "a/x.txt"));
}

TEST_F(FsMenus, TheNameDialogSendsOneTrimmedOperationForItsSide) {
  start_tree();
  // The old name with spaces around it is no new name.
  r().open_name_dialog(tab, 0, FsNameKind::RenameFile, left_file("x.txt").value, "x.txt");
  ASSERT_TRUE(r().fs_name_edit);
  r().fs_name_edit->field.set_text("  x.txt ");
  const Mark unchanged = mark();
  r().submit_fs_name();
  platform.run_until_idle();
  EXPECT_FALSE(r().fs_name_edit);
  EXPECT_EQ(r().unseen_notices, unchanged.notices);
  EXPECT_TRUE(fs::exists(dir / "a/x.txt"));

  const FolderId right_root = ready().session->side(SideId{1}).root;
  // The target is a bare number whose meaning depends on the kind: the parent folder's id for a
  // new entry, the file's own id for the rename above.
  r().open_name_dialog(tab, 1, FsNameKind::NewFile, right_root.value, "");
  r().fs_name_edit->field.set_text(" fresh.txt ");
  const Mark before = mark();
  r().submit_fs_name();
  EXPECT_FALSE(r().fs_name_edit) << "closed at once";
  const std::optional<Notice> n = notice_after(before);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->message, "Created");
  EXPECT_TRUE(fs::exists(dir / "b/fresh.txt"));
  EXPECT_FALSE(fs::exists(dir / "a/fresh.txt")) << "one operation, for the right side";
  // Awaited for editing; a fast session may already have it open.
  if (auto it = r().new_entries.find(tab); it != r().new_entries.end()) {
    // The path is relative to the side's root, and the parent is the root, so only the trimmed
    // name is left.
    EXPECT_EQ(it->second.path, "fresh.txt");
    EXPECT_EQ(it->second.side, 1);
    EXPECT_EQ(it->second.kind, EntryKind::File);
    EXPECT_TRUE(it->second.open_for_typing);
  } else {
    // If the entry is gone it must have been used already, which shows as typing focus on the
    // right side.
    ASSERT_TRUE(r().editor.text_focus);
    EXPECT_EQ(r().editor.text_focus->side, 1);
  }
}

TEST_F(FsMenus, MenuRowsCarryIdsKeyHintsAndReplaceAnOpenMenu) {
  start_tree();
  select_rows({on(file("l.txt"), 0)});
  r().open_fs_menu(tab, {40, 50});
  ASSERT_TRUE(r().fs_menu_open());
  // Held by reference on purpose: its address is compared further down to tell whether the menu
  // was replaced.
  const auto& items = r().popup_menus[size_t(PopupMenuSlot::FileOperations)]->model().items();
  std::vector<std::string> ids;
  for (const toolkit::MenuItem& i : items) ids.push_back(i.id);
  EXPECT_THAT(ids, ::testing::Contains("fs-menu/copy-to-right"));
  EXPECT_THAT(ids, ::testing::Contains("fs-menu/rename"));
  for (const toolkit::MenuItem& i : items) {
    if (i.id == "fs-menu/copy-to-left") {
      EXPECT_TRUE(i.disabled);
    }
    if (i.id == "fs-menu/new-folder") {
      EXPECT_FALSE(i.key_hint) << "a line without a command shows no key";
    }
  }
  // The same click reaching the empty space opens nothing more.
  r().aligned_space_right_clicked(tab, {40, 50});
  // The same address means that the row's menu is still the one open, not a rebuilt one.
  EXPECT_EQ(&r().popup_menus[size_t(PopupMenuSlot::FileOperations)]->model().items(), &items);
  EXPECT_FALSE(stage().row_selection.items.empty()) << "the row's click kept its selection";
}

TEST_F(FsMenus, CopyAndDeleteLinesReachTheTransferDialog) {
  start_tree();
  select_rows({on(file("x.txt"), 0)});
  const std::vector<FsLine> lines = r().fs_selection_lines(tab);
  r().fs_menu_act(tab, line(lines, "copy-to-right").act);
  ASSERT_TRUE(r().transfer_dialog) << "x.txt exists on the right: the copy asks";
  EXPECT_EQ(r().transfer_dialog->kind, TransferKind::Copying);
  // Cleared so that the next assertion can only be met by the dialog of the delete line.
  r().transfer_dialog.reset();
  r().fs_menu_act(tab, line(lines, "delete").act);
  ASSERT_TRUE(r().transfer_dialog);
  EXPECT_EQ(r().transfer_dialog->kind, TransferKind::Deleting);
}

TEST_F(FsMenus, TheFileSectionClosesTheMenusThenCopiesOrAsks) {
  start_tree();
  const FileId left = left_file("x.txt");
  // The rows are used by index below: 0 copies to the other side, 3 is the separator with its
  // empty id, 4 copies the full path and 5 the relative one.
  std::vector<toolkit::MenuItem> rows = r().fs_menu_items(tab, 0, left);
  std::vector<std::string> ids;
  for (const toolkit::MenuItem& i : rows) ids.push_back(i.id);
  EXPECT_THAT(ids, ElementsAre("fs-file-copy", "fs-file-rename", "fs-file-delete", "", "fs-file-copy-path",
                               "fs-file-copy-relative-path", "fs-file-copy-name"));
  EXPECT_EQ(rows[0].label, "Copy File to Right\u2026");
  select_rows({on(file("l.txt"), 0)});
  // Another menu is opened first so that its closing can be seen when a file row runs.
  r().open_fs_menu(tab, {5, 5});
  ASSERT_TRUE(r().fs_menu_open());
  rows[4].action();
  EXPECT_FALSE(r().fs_menu_open()) << "a file row closes the other menus first";
  EXPECT_EQ(clipboard(), (dir / "a/x.txt").string());
  // "x.txt" lies directly in the root, so its relative path is the bare name.
  rows[5].action();
  EXPECT_EQ(clipboard(), "x.txt");
  rows[0].action();
  ASSERT_TRUE(r().transfer_dialog) << "x.txt is on the right too";
  EXPECT_EQ(r().transfer_dialog->kind, TransferKind::Copying);
}

}  // namespace
}  // namespace quibra::ui::testing
