// The explorer's typed answers over panels of temporary folders: the typed
// destination's field and unsaved files, and names of renames and new
// entries, which never replace what is there, even when it appears between
// the check and the operation.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "core/transfer/test_folding_fs.h"
#include "core/vfs/local_fs.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::file_undo::FileUndo;
using core::file_undo::UndoKind;
using core::file_undo::UndoStep;
using core::model::FileId;
using core::model::FileOrFolderId;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(ExplorerNameChecks, RefusalsAndDestinationTexts) {
  // The NUL case needs its explicit length of 3; built from the bare literal it would end at "a"
  // and be accepted. Three dots pass because only the exact names "." and ".." are reserved.
  const std::pair<std::string, std::optional<std::string>> names[] = {
      {".", "That name is reserved."},
      {"..", "That name is reserved."},
      {"a\\b", "A name cannot contain a path separator."},
      {"a/b", "A name cannot contain a path separator."},
      {"/", "A name cannot contain a path separator."},
      {std::string("a\0b", 3), "A name cannot contain a NUL character."},
      {"...", std::nullopt},
      {".hidden", std::nullopt},
      {"", std::nullopt},
  };
  // The empty name is not refused here; the callers deal with it themselves.
  for (const auto& [name, want] : names) EXPECT_EQ(explorer_ops::name_refused(name), want) << name;
  EXPECT_EQ(explorer_ops::into("/a/b"), "/a/b/");
  EXPECT_EQ(explorer_ops::into("/a/b/"), "/a/b/");
  EXPECT_EQ(explorer_ops::into("/"), "/");
}

// Both panels show the same folder w, so a test can tell what happens in the panel that was asked
// from what happens in its neighbour. Names are submitted through the dialog or straight to the
// explorer's branch, and outcomes are read from the app log.
class ExplorerNames : public ExplorerShellTest {
 protected:
  void SetUp() override {
    ExplorerShellTest::SetUp();
    // Pinned so that the mode of a created file does not depend on the environment the tests run
    // in.
    old_umask = ::umask(022);
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override {
    ::umask(old_umask);
    ExplorerShellTest::TearDown();
  }
  // The files are written before the explorer opens, so the first listing already has them.
  // Anything else a test wants listed from the start must be written before this call.
  void open_folder() {
    write(dir / "w/f.txt", "f");
    write(dir / "w/x", "x");
    open_explorer(dir / "w", dir / "w");
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    build_rows(0);
  }
  AppShell& app() { return shell->get(); }
  // The index the next log entry will get. Take it before acting and hand it to said().
  size_t mark() { return app().log.entries().size(); }
  // The dialog as the explorer's command opens it, confirmed with `typed`.
  void confirm(ExplorerNameKind kind, const std::string& initial, const fs::path& path, const std::string& typed,
               core::vfs::SharedVfs provider = core::vfs::LocalFs::arc()) {
    r().explorer_open_name(tab, 0, kind, initial, path, std::move(provider));
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(r().fs_name_edit);
    r().fs_name_edit->field.set_text(typed);
    r().submit_fs_name();
  }
  // The dialog's state handed to the explorer's branch directly, past the
  // dialog's own check.
  void submit_directly(ExplorerNameKind kind, const std::string& initial, const fs::path& path, const std::string& typed) {
    // Only these two members are filled in, because submit_explorer_name reads nothing else from
    // the dialog.
    FsRename d;
    d.initial = initial;
    d.explorer = ExplorerName{.tab = tab, .side = 0, .kind = kind, .path = path, .provider = core::vfs::LocalFs::arc()};
    r().submit_explorer_name(d, typed);
  }
  // The next line logged from `from`, once the background step answered.
  std::optional<std::pair<NoticeLevel, std::string>> said(size_t from) {
    // A bound on the wait: an answer that never comes gives nullopt and a failed expectation
    // instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The platform has to be run between the checks, since the background answer is delivered on
    // this thread.
    while (mark() <= from) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    // Reads the entry at `from` and not the newest one, so lines logged after it do not disturb
    // the result.
    const AppLogEntry& e = app().log.entries()[from];
    return std::pair(e.level, *e.text);
  }
  // A file that is missing reads as an empty string, so a test for existence needs its own check.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::pair<NoticeLevel, std::string> warning(std::string text) { return {NoticeLevel::Warning, std::move(text)}; }
  mode_t old_umask = 0;
};

TEST_F(ExplorerNames, RefusedNamesAreSaidAndTouchNothing) {
  open_folder();
  struct Case {
    const char* what;
    bool through_dialog;
    std::string typed;
    std::string said;
  };
  // The first three are refused before any job starts and carry the bare reason. The name "x" is
  // well formed, so it gets as far as make_named, and its refusal comes back with the "Could not
  // rename to" prefix.
  const std::vector<Case> cases{
      {"reserved", false, ".", "That name is reserved."},
      {"a backslash", true, "a\\b", "A name cannot contain a path separator."},
      {"a NUL", false, std::string("a\0b", 3), "A name cannot contain a NUL character."},
      {"taken by another entry", true, "x", "Could not rename to “x”: “x” is already there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = mark();
    if (c.through_dialog)
      confirm(ExplorerNameKind::Rename, "f.txt", dir / "w/f.txt", c.typed);
    else
      submit_directly(ExplorerNameKind::Rename, "f.txt", dir / "w/f.txt", c.typed);
    EXPECT_EQ(said(from), warning(c.said));
    EXPECT_EQ(read(dir / "w/f.txt"), "f");
    EXPECT_EQ(read(dir / "w/x"), "x");
    // A refused name must not leave an undo step behind.
    EXPECT_EQ(app().undo_list.size(), 0u);
  }
  EXPECT_FALSE(fs::exists(dir / "w/a\\b"));
}

TEST_F(ExplorerNames, AnUnchangedNameDoesNothingAndSpacesAreTrimmed) {
  open_folder();
  // Serves both halves: the unchanged name logs nothing, so the new folder's line lands at this
  // same index.
  const size_t from = mark();
  confirm(ExplorerNameKind::Rename, "f.txt", dir / "w/f.txt", "  f.txt ");
  EXPECT_FALSE(r().fs_name_edit) << "the dialog closes";
  // Gives a job started by mistake the chance to answer before the log is compared.
  platform.run_until_idle();
  EXPECT_EQ(mark(), from) << "nothing logged or said";
  confirm(ExplorerNameKind::NewFolder, "", dir / "w", "  spaced  ");
  EXPECT_EQ(said(from), std::pair(NoticeLevel::Info, "New folder " + (dir / "w/spaced").string()));
  EXPECT_TRUE(fs::is_directory(dir / "w/spaced"));
  // The step's kind is tested before std::get, which would throw on another alternative.
  std::optional<UndoStep> step = app().undo_list.pop();
  ASSERT_TRUE(step && std::holds_alternative<FileUndo>(step->value));
  EXPECT_EQ(std::get<FileUndo>(step->value).kind, UndoKind::Create);
}

TEST_F(ExplorerNames, ACaseOnlyRenameNeverReplacesTheOtherSpelling) {
  // Needs a temporary folder on a disk that tells letter case apart; otherwise the second write
  // would land in the first file.
  write(dir / "w/readme", "lower");
  write(dir / "w/README", "upper");
  write(dir / "fold/readme", "only");
  open_folder();
  size_t from = mark();
  // The names match when lower-cased, but the two inodes differ, so the rename that cannot replace
  // is used and fails.
  confirm(ExplorerNameKind::Rename, "readme", dir / "w/readme", "README");
  EXPECT_EQ(said(from), warning("Could not rename to “README”: “README” is already there"));
  EXPECT_EQ(read(dir / "w/readme"), "lower");
  EXPECT_EQ(read(dir / "w/README"), "upper");

  // Where names fold case, the other spelling is the entry itself.
  from = mark();
  // With this provider both spellings reach one inode, so the plain rename is allowed.
  confirm(ExplorerNameKind::Rename, "readme", dir / "fold/readme", "README", std::make_shared<core::testing::CaseFolding>());
  EXPECT_EQ(said(from), std::pair(NoticeLevel::Info, "Renamed " + (dir / "fold/readme").string() + " to README"));
  // Listed from the real directory to see the stored spelling; a single README shows that the
  // entry was respelled and not copied.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "fold")) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ElementsAre("README"));
  EXPECT_EQ(read(dir / "fold/README"), "only");
  std::optional<UndoStep> step = app().undo_list.pop();
  ASSERT_TRUE(step && std::holds_alternative<FileUndo>(step->value));
  EXPECT_EQ(std::get<FileUndo>(step->value).kind, UndoKind::Rename);
}

TEST_F(ExplorerNames, ANewFileIsEmptyWithTheUsualModeSelectedAndAskedToBeEdited) {
  open_folder();
  const size_t from = mark();
  confirm(ExplorerNameKind::NewFile, "", dir / "w", "notes.txt");
  EXPECT_EQ(said(from), std::pair(NoticeLevel::Info, "New file " + (dir / "w/notes.txt").string()));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "w/notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // The mask drops the file type bits. The usual 0666 less the umask 022 leaves 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Selected once listed, opened inline and edited with the caret at its start.
  ASSERT_TRUE(run_until([&] { return r().editor.text_focus.has_value(); }));
  EXPECT_FALSE(model(1).entry_at_rel_path("notes.txt") && model(1).is_selected(*model(1).entry_at_rel_path("notes.txt")))
      << "only the panel it was made in selects it";
  // Looked up only after the wait, because the entry gets its id when the panel lists it.
  const auto entry = model(0).entry_at_rel_path("notes.txt");
  ASSERT_TRUE(entry && model(0).focus == entry);
  const FileId file = std::get<FileId>(entry->value);
  EXPECT_EQ(*r().editor.text_focus, (EditorFocus{tab, 0, file}));
  EXPECT_TRUE(model(0).content_open(file));
  EXPECT_FALSE(model(0).content_focus) << "the keys go to the edit, not to the panel's lines";
  EXPECT_FALSE(r().explorer_new_entry) << "used once";

  // What is typed next goes into it, and an undo takes it back.
  const EditorFocus focus{tab, 0, file};
  // Gives an empty string while the content is not there yet, so it can be polled from the start.
  const auto first_line = [&] {
    const auto content = r().leaf_content(focus);
    return content && content->line_count() > 0 ? content->line_text(0) : std::string();
  };
  r().editor_type_text("hi");
  // The second text waits until the first is shown and no longer awaits its publish, so the two
  // edits do not overlap.
  ASSERT_TRUE(run_until([&] { return first_line() == "hi" && !r().editor_awaiting_publish(focus); }));
  r().editor_type_text("!");
  ASSERT_TRUE(run_until([&] { return first_line() == "hi!"; }));
  EXPECT_TRUE(r().leaf_content(focus)->dirty);
  r().send_history(focus, false);
  // Checks only that the last text is gone, not how much a single undo takes back.
  ASSERT_TRUE(run_until([&] { return first_line() != "hi!"; }));
}

TEST_F(ExplorerNames, ANewFileIsNotOpenedOrEditedOnceTheUserMovedOnOrItsTimeRanOut) {
  open_folder();
  // The file is made and opened once in the normal way; each case below then resets the state and
  // plants the request by hand.
  confirm(ExplorerNameKind::NewFile, "", dir / "w", "mine.txt");
  ASSERT_TRUE(run_until([&] { return r().editor.text_focus.has_value(); }));
  const auto mine = model(0).entry_at_rel_path("mine.txt");
  const auto other = model(0).entry_at_rel_path("f.txt");
  ASSERT_TRUE(mine && other);
  const FileId mine_file = std::get<FileId>(mine->value);
  struct Case {
    const char* what;
    std::optional<FileOrFolderId> focus;
    std::vector<FileOrFolderId> also;
    // Added to the current time to form the deadline, so -1ms is a request that has already run
    // out.
    std::chrono::milliseconds left;
    bool editing_another;
  };
  const Case cases[] = {
      {"another row selected", other, {}, 3s, false},
      {"the file and another row selected", mine, {*other}, 3s, false},
      {"nothing selected", std::nullopt, {}, 3s, false},
      {"past its deadline", mine, {}, -1ms, false},
      {"while another file is edited", mine, {}, 3s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the previous case or the first opening left: the edit, the opened content and
    // the selection. The focus is set after the selection is cleared so that the clearing cannot
    // affect it.
    r().editor = EditorState{};
    if (c.editing_another) r().editor.text_focus = EditorFocus{tab, 0, std::get<FileId>(other->value)};
    if (model(0).content_open(mine_file)) r().explorer_toggle_content(tab, 0, mine_file.index());
    model(0).clear_selection();
    model(0).focus = c.focus;
    for (const FileOrFolderId& e : c.also) model(0).selection.insert(e);
    r().explorer_new_entry = ExplorerNewEntry{.path = (dir / "w/mine.txt").string(),
                                              .deadline = r().now() + c.left,
                                              .tab = tab,
                                              .panel = 0};
    // One frame has to be enough to use up the request, whether or not it is honoured.
    frame(r());
    EXPECT_FALSE(r().explorer_new_entry);
    EXPECT_FALSE(model(0).content_open(mine_file)) << "nothing is opened for it";
    EXPECT_FALSE(model(0).content_open(std::get<FileId>(other->value)));
    // Skipped where the case itself put the text focus on the other file.
    if (!c.editing_another) EXPECT_FALSE(r().editor.text_focus);
  }
  // Opened by hand afterwards, the file is only shown.
  r().editor = EditorState{};
  model(0).clear_selection();
  model(0).focus = mine;
  r().explorer_toggle_content(tab, 0, mine_file.index());
  ASSERT_TRUE(run_until([&] { return r().leaf_content(EditorFocus{tab, 0, mine_file}).has_value(); }));
  frame(r());
  EXPECT_FALSE(r().editor.text_focus);
}

TEST_F(ExplorerNames, WhatAppearsBetweenTheCheckAndTheOperationIsLeftAsItWas) {
  open_folder();
  struct Case {
    const char* what;
    ExplorerNameKind kind;
    std::string initial;
    fs::path path;
    std::string verb;
  };
  const std::vector<Case> cases{
      {"a rename", ExplorerNameKind::Rename, "f.txt", dir / "w/f.txt", "rename to"},
      {"a new file", ExplorerNameKind::NewFile, "", dir / "w", "create"},
      {"a new folder", ExplorerNameKind::NewFolder, "", dir / "w", "create"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name for each case, raced0 to raced2: the hook's file stays on disk, and a reused
    // name would be caught by the early check instead of by the operation.
    const std::string name = "raced" + std::to_string(n++);
    // Runs after the check found the name free, so only the operation itself can still refuse. A
    // plain file blocks a new folder just as well.
    r().explorer_name_race_hook = [](const fs::path& at) { std::ofstream(at) << "someone else's"; };
    const size_t from = mark();
    confirm(c.kind, c.initial, c.path, name);
    EXPECT_EQ(said(from), warning(fmt::format("Could not {} “{}”: “{}” is already there", c.verb, name, name)));
    EXPECT_EQ(read(dir / "w" / name), "someone else's");
    EXPECT_EQ(read(dir / "w/f.txt"), "f");
  }
  EXPECT_EQ(app().undo_list.size(), 0u);
}

TEST_F(ExplorerNames, TheTypedDestinationSelectsItsTextAndListsUnsavedFilesOnce) {
  open_folder();
  // Each panel has unsaved files under both sources, one of them under both.
  r().explorer_entries.unsaved_under = [](app::TabId, uint8_t side, const fs::path& under) {
    std::vector<std::pair<FileId, fs::path>> out;
    // File 3 is reported under both sources. Side 0 gathers 5, 3, 3, 1 and side 1 gathers 2, 3, 3,
    // 1, which come out as 1, 3, 5 and 1, 2, 3.
    if (under.filename() == "s1") out = {{FileId{side == 0 ? 5u : 2u}, under / "a"}, {FileId{3}, under / "b"}};
    if (under.filename() == "s2") out = {{FileId{3}, under / "b"}, {FileId{1}, under / "c"}};
    return out;
  };
  r().open_paths_dialog(tab, 0, core::vfs::LocalFs::arc(), {dir / "w/s1", dir / "w/s2"}, false, (dir / "w").string() + "/");
  ASSERT_TRUE(r().transfer_dialog && r().transfer_dialog->destination_field && r().transfer_dialog->explorer_job);
  const TransferDialog& d = *r().transfer_dialog;
  toolkit::TextInput field = d.destination_field->input;
  EXPECT_EQ(field.text(), (dir / "w").string() + "/");
  EXPECT_EQ(field.model().selected_text(), field.text()) << "typing replaces it";
  std::vector<std::pair<int, uint32_t>> listed;
  for (const EditorFocus& f : d.explorer_job->unsaved) listed.emplace_back(f.side, f.file.value);
  EXPECT_THAT(listed, ElementsAre(std::pair(0, 1u), std::pair(0, 3u), std::pair(0, 5u), std::pair(1, 1u), std::pair(1, 2u),
                                  std::pair(1, 3u)));
  // This is an explorer tab and not a comparison, so nothing at the destination is replaced by
  // default.
  EXPECT_EQ(d.existing, core::transfer::Existing::KeepBoth);
  EXPECT_EQ(d.destination_side.value, 1u);
}

}  // namespace
}  // namespace quibra::ui::testing
