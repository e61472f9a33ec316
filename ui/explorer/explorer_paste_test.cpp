// Pasting files from the clipboard: which clipboard texts name files, and
// the explorer's paste over panels of temporary folders, at once or through
// the dialog; a comparison's paste, which always asks.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileOrFolderId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr const char* kNoFiles =
    "The clipboard holds no files. Copy files or folders in the system's file manager first.";

// The directory name carries the process id, so two test processes running side by side do not
// share or delete each other's files.
class ClipboardText : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / fmt::format("paste-text-{}", ::getpid());
    fs::create_directories(root);
    for (const char* n : {"a", "b"}) std::ofstream(root / n) << n;
    // The target of this link is never created: the link itself exists, but following it fails.
    // The case that expects 1 shows that the link counts as something present.
    fs::create_symlink(root / "missing", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ClipboardText, ATextNamesFilesOnlyWhenEveryLineIsAnExistingAbsolutePath) {
  const std::string a = (root / "a").string(), b = (root / "b").string();
  std::string many;
  // The same path is repeated on every line, so the cases built from this text also show that
  // duplicate lines are each counted.
  for (int i = 0; i < 1025; ++i) many += a + "\n";
  struct Case {
    const char* name;
    std::string text;
    size_t want;
  };
  // A wanted size of 0 means that the whole text was turned down: one bad line drops the good ones
  // too. For 1,024 lines the cut is exact, since each line takes a.size() + 1 bytes with its
  // newline. In the last case the slashes alone make 262,144 bytes, or 256 KiB, and the line
  // before them pushes the text over that.
  const std::vector<Case> cases{
      {"two paths and a final newline", a + "\n" + b + "\n", 2},
      {"no final newline", a + "\n" + b, 2},
      {"one relative path spoils the text", a + "\nb\n", 0},
      {"an empty line spoils it", a + "\n\n" + b, 0},
      {"a carriage return stays part of its line", a + "\r\n", 0},
      {"a missing path", a + "\n" + (root / "none").string(), 0},
      {"a dangling link is something there", (root / "dangling").string(), 1},
      {"a FIFO is not a file to paste", a + "\n" + (root / "pipe").string(), 0},
      {"plain words", "hello world", 0},
      {"nothing", "", 0},
      {"1,024 lines", many.substr(0, (a.size() + 1) * 1024), 1024},
      {"1,025 lines", many, 0},
      {"more than 256 KiB", a + "\n" + std::string(262144, '/'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(explorer_ops::files_named_by_text(c.text).size(), c.want) << c.name;
  // The cases above compare only sizes; this one pins the paths themselves and their order, which
  // follows the lines.
  EXPECT_THAT(explorer_ops::files_named_by_text(a + "\n" + b + "\n"), ElementsAre(root / "a", root / "b"));
}

class ExplorerPaste : public ExplorerShellTest {
 protected:
  // left: sub/in.txt, one.txt, two.txt; right: an empty folder.
  void open_panels() {
    write(dir / "left/sub/in.txt", "in\n");
    write(dir / "left/one.txt", "one\n");
    write(dir / "left/two.txt", "two\n");
    write(dir / "src/one.txt", "first\n");
    write(dir / "src/two.txt", "second\n");
    fs::create_directories(dir / "right");
    open_sides(dir / "left", dir / "right");
    // Calls reported by the window are kept as text in traced, where jobs_started() looks for
    // them.
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    // The empty right folder is the destination unless a test makes panel 0 active afterwards.
    ex().active_panel = 1;
  }
  // The clipboard as another program leaves it, read by the window.
  void hold(toolkit::ClipboardItem item) {
    // Running until idle lets the window hear of the change before the test goes on. A test that
    // wants the window to lag behind must write to the clipboard without this helper.
    platform.set_clipboard_from_outside(std::move(item));
    platform.run_until_idle();
  }
  void hold_paths(const std::vector<fs::path>& paths) { hold({"", paths}); }
  void hold_text(std::string text) { hold({std::move(text), {}}); }
  // Draws a frame, then takes the file operation notice, if there is one, and clears the whole
  // list, so a second call does not see the same notice again. Returns nullopt when no such notice
  // is up.
  std::optional<std::string> warning() {
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::FileOperation, std::nullopt));
    if (!e) return std::nullopt;
    std::string text = e->notification.message;
    r().notifications.list().clear();
    return text;
  }
  // Only the start of each recorded call is compared, whatever follows the name. Nothing empties
  // traced, so false means that no job has started since open_panels().
  bool jobs_started() {
    return std::ranges::any_of(traced, [](const std::string& t) { return t.starts_with("start_explorer_jobs"); });
  }
  // Pastes, lets the clipboard answer again, and says whether it was handled.
  bool paste(bool reporting) {
    // The result is taken before the platform runs on, so it is what a key handler would learn at
    // once. Notices, dialogs and jobs that depend on the clipboard's answer may come only in the
    // next step.
    const bool handled = r().explorer_paste(reporting);
    platform.run_until_idle();
    return handled;
  }
  // An open transfer dialog is not enough: it must also carry an explorer job.
  bool asks() { return r().transfer_dialog && r().transfer_dialog->explorer_job; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> traced;
};

TEST_F(ExplorerPaste, FilesPasteAtOnceWhenNothingCollidesAndCopyBesideThemselvesInTheirOwnFolder) {
  open_panels();
  hold_paths({dir / "src/one.txt", dir / "src/two.txt"});
  ASSERT_TRUE(paste(false));
  EXPECT_FALSE(asks());
  ASSERT_TRUE(settle([&] { return fs::exists(dir / "right/one.txt") && fs::exists(dir / "right/two.txt"); }));
  EXPECT_EQ(read(dir / "right/two.txt"), "second\n");
  EXPECT_TRUE(fs::exists(dir / "src/one.txt")) << "a paste copies, never moves";

  // Into its own folder: a kept-both copy beside it, without a question.
  ex().active_panel = 0;
  // With neither selection nor focus left, the destination is the panel's own folder and not one
  // chosen by a focused row.
  model(0).clear_selection();
  model(0).focus.reset();
  hold_paths({dir / "left/one.txt"});
  ASSERT_TRUE(paste(false));
  EXPECT_FALSE(asks());
  ASSERT_TRUE(settle([&] {
    size_t n = 0;
    // Counts the names starting with "one": one.txt and its copy make 2. The exact name given to
    // the copy is left open.
    for (const auto& e : fs::directory_iterator(dir / "left")) n += e.path().filename().string().starts_with("one");
    return n == 2;
  }));
}

TEST_F(ExplorerPaste, ACollisionManyFilesOrAnUnsavedFileInsideAskInThePasteDialog) {
  open_panels();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    size_t unsaved;
  };
  // The cases share one pair of panels and run in order. The first leaves right/one.txt behind and
  // the second removes it, so there only the number of files can be the reason to ask.
  std::vector<fs::path> many;
  for (int i = 0; i < 257; ++i) {
    many.push_back(dir / "many" / fmt::format("f{}", i));
    write(many.back(), "x");
  }
  const std::vector<Case> cases{
      {"a file of that name is there",
       [&] {
         write(dir / "right/one.txt", "there\n");
         hold_paths({dir / "src/one.txt"});
       },
       0},
      {"257 files into an empty folder",
       [&] {
         fs::remove(dir / "right/one.txt");
         hold_paths(many);
       },
       0},
      {"a folder holding an inline file with unsaved edits, open in the other panel",
       [&] {
         model(0).toggle(folder_named(0, "sub"));
         // The row for sub/in.txt exists only once the unfolded folder has been listed, and the
         // edit below needs that row.
         ASSERT_TRUE(run_until([&] {
           build_rows(0);
           return model(0).entry_at_rel_path("sub/in.txt").has_value();
         }));
         edit_inline(0, file_named(0, "sub/in.txt"));
         hold_paths({dir / "left/sub"});
       },
       1},
  };
  for (const Case& c : cases) {
    // The dialog of the case before is dropped first; otherwise asks() would hold even if this
    // paste opened nothing.
    r().transfer_dialog.reset();
    c.arrange();
    ASSERT_TRUE(paste(true)) << c.name;
    ASSERT_TRUE(asks()) << c.name;
    EXPECT_TRUE(r().transfer_dialog->explorer_job->paste) << c.name;
    EXPECT_FALSE(r().transfer_dialog->explorer_job->moves) << c.name;
    EXPECT_EQ(r().transfer_dialog->explorer_job->unsaved.size(), c.unsaved) << c.name;
    EXPECT_FALSE(jobs_started()) << c.name;
  }
}

TEST_F(ExplorerPaste, TheDestinationIsTheFocusedFolderOrTheFocusedFilesFolder) {
  open_panels();
  ex().active_panel = 0;
  model(0).toggle(folder_named(0, "sub"));
  ASSERT_TRUE(run_until([&] {
    build_rows(0);
    return model(0).entry_at_rel_path("sub/in.txt").has_value();
  }));
  // The selected row is a file inside left/sub, so the paste must land in that folder and not in
  // the panel's top folder, which the last check rules out.
  model(0).select(at(0, "sub/in.txt"));
  write(dir / "src/three.txt", "3\n");
  hold_paths({dir / "src/three.txt"});
  ASSERT_TRUE(paste(false));
  ASSERT_TRUE(settle([&] { return fs::exists(dir / "left/sub/three.txt"); }));
  EXPECT_FALSE(fs::exists(dir / "left/three.txt"));
}

TEST_F(ExplorerPaste, WithoutFilesTheQuietPasteLetsTheKeyGoOnAndTheReportingOneSaysWhy) {
  open_panels();
  struct Case {
    const char* name;
    toolkit::ClipboardItem item;
  };
  const std::vector<Case> cases{
      {"plain words", {"just some words", {}}},
      {"one relative path among two", {(dir / "src/one.txt").string() + "\nsrc/two.txt\n", {}}},
      {"a file list whose only entry is a FIFO", {"", {dir / "pipe"}}},
  };
  // The cases above hold only the path, so the FIFO can be made here, as long as it exists before
  // the first case is held.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const Case& c : cases) {
    hold(c.item);
    EXPECT_TRUE(r().clipboard_files().empty()) << c.name;
    EXPECT_FALSE(paste(false)) << c.name;
    EXPECT_EQ(warning(), std::nullopt) << c.name;
    // Reporting changes only whether a notice appears; the paste still counts as not handled.
    EXPECT_FALSE(paste(true)) << c.name;
    EXPECT_EQ(warning(), kNoFiles) << c.name;
  }
  // The key handler hears the same: the key goes on.
  toolkit::Keystroke ctrl_v;
  ctrl_v.key = "v";
  ctrl_v.modifiers.control = true;
  EXPECT_FALSE(r().handle_explorer_keystroke(ctrl_v));
  EXPECT_FALSE(jobs_started());
  EXPECT_FALSE(asks());

  // Two paths with a final newline are files.
  hold_text((dir / "src/one.txt").string() + "\n" + (dir / "src/two.txt").string() + "\n");
  EXPECT_EQ(r().clipboard_files().size(), 2u);
  EXPECT_TRUE(r().handle_explorer_keystroke(ctrl_v));
  ASSERT_TRUE(settle([&] { return fs::exists(dir / "right/one.txt") && fs::exists(dir / "right/two.txt"); }));
}

TEST_F(ExplorerPaste, APasteGoesByTheClipboardAsItIsWhenThePasteRuns) {
  open_panels();
  hold_paths({dir / "src/one.txt"});
  // Another program empties the clipboard; the window has not heard yet.
  platform.write_to_clipboard(toolkit::ClipboardItem{"words", {}});
  // Handled, because files were still known when the paste began. The fresh answer then holds only
  // words, so the warning appears and nothing is copied.
  EXPECT_TRUE(paste(true));
  EXPECT_EQ(warning(), kNoFiles);
  EXPECT_FALSE(jobs_started());
  EXPECT_FALSE(asks());
}

TEST_F(ExplorerPaste, APanelInsideAnArchiveTakesNoFiles) {
  write(dir / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"in.txt", "hello"});
    return zip.finish();
  }());
  write(dir / "src/one.txt", "first\n");
  // The "!/" after the archive's path opens the top folder inside it.
  open_explorer(fs::path((dir / "pack.zip").string() + "!/"));
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  hold_paths({dir / "src/one.txt"});
  // Even the quiet paste is handled and warns here: there are files on the clipboard, and it is
  // the destination that refuses them.
  EXPECT_TRUE(r().explorer_paste(false));
  EXPECT_EQ(warning(), "Files cannot be pasted here.");
  EXPECT_FALSE(r().transfer_dialog);
}

}  // namespace
}  // namespace quibra::ui::testing
