// The selection handed outside the comparison: host paths in their order,
// the clipboard texts, the file manager and the default application through
// the recording native services, the terminal's seam and an outside editor
// that starts, fails or is not there; over real folders, a git revision and
// two ZIP archives.
#include "ui/editing/selection_elsewhere.h"

#include "ui/editing/selection_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using testing::ContentLines;
namespace se = selection_elsewhere;

// Checks the path helpers on plain values first, then whole requests over real folders. In the
// later tests the fixture writes two trees, starts the comparison, puts recording native services
// on the root, selects rows and sends a request code. What came of it is read from the clipboard,
// the recorded calls, the traced terminal calls or the pending notices. The tests at the end
// replace one side or both with a git revision or a ZIP archive and need those programs on the
// machine.
TEST(SelectionHostPaths, EntriesGoBySideThenPathComponentByComponent) {
  const auto entry = [](uint8_t side, std::string path) {
    // The relative path is just the last component here, so the relative texts below show the
    // order of the entries as well.
    return std::pair{side, HostEntry{path, fs::path(path).filename(), false}};
  };
  // Right halves of rows B and A, the left half of row C; a repeat.
  const std::vector<HostEntry> got = se::ordered_entries(
      {entry(1, "/r/b"), entry(1, "/r/a"), entry(0, "/l/c"), entry(1, "/r/a"), entry(0, "/l/a-b"), entry(0, "/l/a/b")});
  std::vector<std::string> paths;
  for (const HostEntry& e : got) paths.push_back(e.path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{"/l/a/b", "/l/a-b", "/l/c", "/r/a", "/r/b"}))
      << "a/b before a-b; the repeat once";
  EXPECT_EQ(se::path_texts(got, se::Projection::Relative),
            (std::vector<std::string>{"b", "a-b", "c", "a", "b"}));
}

TEST(SelectionHostPaths, RootsStripByWholeComponentsAndNamesTrimTheirSeparators) {
  struct Case {
    std::string path, root, relative, name;
  };
  // /data/xy/f is not under /data/x, so its relative text is the whole path. A trailing separator
  // vanishes from both the relative text and the name. The byte FF is not valid UTF-8 and turns
  // into U+FFFD, the bytes EF BF BD.
  const std::vector<Case> cases = {
      {"/data/x/f", "/data/x", "f", "f"},
      {"/data/x/sub/f.txt", "/data/x/", "sub/f.txt", "f.txt"},
      {"/data/xy/f", "/data/x", "/data/xy/f", "f"},
      {"/data/x/d/", "/data/x", "d", "d"},
      {"/data/x/bad\xff", "/data/x", "bad\xef\xbf\xbd", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    const FileTexts t = FileTexts::of(c.path, c.root);
    EXPECT_EQ(t.relative, c.relative) << c.path;
    EXPECT_EQ(t.name, c.name) << c.path;
    // The full path is converted but not trimmed: /data/x/d/ keeps its last separator here, though
    // not in the other two texts.
    EXPECT_EQ(t.path, core::vfs::lossy_text(c.path)) << c.path;
  }
  EXPECT_TRUE(se::has_control_bytes("/tmp/new\nline"));
  EXPECT_TRUE(se::has_control_bytes("/tmp/del\x7f"));
  // Letters outside ASCII are bytes from 0x80 up in UTF-8 and must not count as control
  // characters.
  EXPECT_FALSE(se::has_control_bytes("/tmp/plain ünïcode"));
}

class Elsewhere : public ContentLines {
 protected:
  // The files have to exist before start(), which compares the two trees. lone.txt is on the left
  // only, so its row has an empty right half.
  void start_tree() {
    write(dir / "a/lone.txt", "left only\n");
    pair_files("x left\n", "x right\n", "x.txt");
    pair_files("s\n", "s\n", "sub/inner.txt");
    pair_files("d\n", "d\n", "a-b/f.txt");
    start();
    // The fixture and the root share one object, so a test can read what the root's calls
    // recorded. It is set after start(), on the root that will handle the requests.
    services = std::make_shared<toolkit::TestNativeServices>();
    r().native_services = services;
  }
  view::selection::SelectionItem on(FileAlignId id, uint32_t side) { return {AlignId::file(id), SideId{side}}; }
  view::selection::SelectionItem on(FolderAlignId id, uint32_t side) { return {AlignId::folder(id), SideId{side}}; }
  // Looks a folder row up by its last name component, skipping the root pairing at 0. `held` keeps
  // the session in use for the length of the loop.
  FolderAlignId folder(const std::string& name) {
    const ReadyCompare held = ready();
    for (uint32_t i = 1; i < held.session->folder_aligns.size(); ++i) {
      const auto& a = held.session->folder_align(FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (a.sides[side] && held.session->side(SideId{side}).folder(*a.sides[side]).name == name) return FolderAlignId{i};
    }
    ADD_FAILURE() << name;
    return FolderAlignId{0};
  }
  // Replaces the whole selection; without the clear, rows of an earlier step would join the next
  // request. `items` must not be empty, because the last one becomes the focus.
  void select_rows(std::vector<view::selection::SelectionItem> items) {
    stage().row_selection.clear();
    for (const auto& i : items) stage().row_selection.items.insert(i);
    stage().row_selection.focus = items.back();
  }
  // Enters through the root's general request by code, so the way from there to
  // selection_elsewhere is tested along with the action itself.
  void request(uint8_t code) { r().apply_selection_action_request(code); }
  std::string p(const std::string& relative) { return (dir / relative).string(); }
  std::shared_ptr<toolkit::TestNativeServices> services;
};

TEST_F(Elsewhere, CopyPathsRelativePathsAndNamesLeftFirstInPathOrder) {
  start_tree();
  const FileAlignId x = file("x.txt"), inner = file("inner.txt"), lone = file("lone.txt");
  // The items are deliberately out of order. Left comes first with sub and then sub/inner.txt,
  // then right with sub/inner.txt and x.txt, which makes four lines from five items.
  select_rows({on(inner, 1), on(x, 1), on(inner, 0), on(lone, 1), on(folder("sub"), 0)});
  request(selection_actions::code::kCopyPath);
  EXPECT_EQ(clipboard(), fmt::format("{}\n{}\n{}\n{}", p("a/sub"), p("a/sub/inner.txt"), p("b/sub/inner.txt"),
                                     p("b/x.txt")))
      << "no trailing line feed; the empty right half of lone.txt gives nothing";
  request(selection_actions::code::kCopyRelativePath);
  // sub/inner.txt appears twice because repeats are judged by side and absolute path, not by the
  // text that gets copied.
  EXPECT_EQ(clipboard(), "sub\nsub/inner.txt\nsub/inner.txt\nx.txt");
  select_rows({on(x, 0)});
  request(selection_actions::code::kCopyRelativePath);
  EXPECT_EQ(clipboard(), "x.txt") << "a root-level file is its name";
  // a-b would sort before sub by path, but it is selected on the right and the side is compared
  // first, so inner.txt leads.
  select_rows({on(inner, 0), on(folder("a-b"), 1)});
  request(selection_actions::code::kCopyName);
  EXPECT_EQ(clipboard(), "inner.txt\na-b");
}

TEST_F(Elsewhere, TheFileManagerTheDefaultApplicationAndTheTerminal) {
  start_tree();
  const FileAlignId x = file("x.txt"), inner = file("inner.txt");
  // Both files are on the left, and sub/inner.txt sorts before x.txt, so it is the one revealed
  // although x.txt was listed first.
  select_rows({on(x, 0), on(inner, 0)});
  request(selection_actions::code::kReveal);
  EXPECT_EQ(services->revealed, (std::vector<fs::path>{p("a/sub/inner.txt")})) << "only the first in path order";

  // The two files are still selected here, which is the case of more than one entry.
  request(selection_actions::code::kOpenInDefaultApp);
  select_rows({on(folder("sub"), 0)});
  request(selection_actions::code::kOpenInDefaultApp);
  EXPECT_TRUE(services->opened_paths.empty()) << "two files, then a folder: nothing opens";
  select_rows({on(x, 1)});
  request(selection_actions::code::kOpenInDefaultApp);
  EXPECT_EQ(services->opened_paths, (std::vector<fs::path>{p("b/x.txt")}));

  // Drops whatever was traced so far, so that the exact comparison below sees these two requests
  // alone.
  traced.clear();
  select_rows({on(inner, 1)});
  request(selection_actions::code::kOpenInTerminal);
  select_rows({on(folder("sub"), 0)});
  request(selection_actions::code::kOpenInTerminal);
  EXPECT_EQ(traced, (std::vector<std::string>{"terminal_go_to " + p("b/sub"), "terminal_go_to " + p("a/sub")}))
      << "a file's folder, a folder itself";

  // Neither code may have an effect: the counts below must stay at the two terminal calls and the
  // one opened file.
  request(selection_actions::code::kNoEffect);
  request(selection_actions::code::kOpenInFourth);
  EXPECT_EQ(traced.size(), 2u);
  EXPECT_EQ(services->opened_paths.size(), 1u);
}

TEST_F(Elsewhere, TheDefaultApplicationIsGivenNoProgramOrLauncher) {
  pair_files("#!/bin/sh\n", "#!/bin/sh\n", "run.sh");
  pair_files("[Desktop Entry]\n", "[Desktop Entry]\n", "app.desktop");
  pair_files("t\n", "u\n", "notes.txt");
  start();
  services = std::make_shared<toolkit::TestNativeServices>();
  r().native_services = services;
  // Only the left run.sh gets the execute bit, so that is the half selected below. app.desktop
  // gets none and must be refused all the same.
  fs::permissions(dir / "a/run.sh", fs::perms(0755));
  for (const char* name : {"run.sh", "app.desktop"}) {
    // The count is taken anew for each file, so each refusal has to add exactly one notice of its
    // own.
    const size_t before = r().pending_notices.size();
    select_rows({on(file(name), 0)});
    request(selection_actions::code::kOpenInDefaultApp);
    ASSERT_EQ(r().pending_notices.size(), before + 1) << name;
    EXPECT_EQ(r().pending_notices.back().message,
              fmt::format("“{}” was not opened: it is a program or a launcher", name));
    EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
  }
  EXPECT_TRUE(services->opened_paths.empty());
  // An ordinary text file through the same request does open, which shows that the refusals depend
  // on the file and not on the setup.
  select_rows({on(file("notes.txt"), 0)});
  request(selection_actions::code::kOpenInDefaultApp);
  EXPECT_EQ(services->opened_paths, (std::vector<fs::path>{p("a/notes.txt")}));
}

TEST_F(Elsewhere, ATerminalIsNeverSentToAFolderNamedWithControlCharacters) {
  // The line feed is in the folder's name, not the file's: for a selected file the terminal would
  // be sent to its parent folder.
  pair_files("a\n", "b\n", "new\nline/f.txt");
  start();
  const size_t before = r().pending_notices.size();
  select_rows({on(file("f.txt"), 0)});
  request(selection_actions::code::kOpenInTerminal);
  // Other traced calls are allowed here; only one that would move the terminal fails the test.
  EXPECT_THAT(traced, ::testing::Not(::testing::Contains(::testing::StartsWith("terminal_go_to"))));
  ASSERT_GT(r().pending_notices.size(), before);
  EXPECT_EQ(r().pending_notices.back().message,
            "The terminal was not sent to that folder: its name holds control characters");
  EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
}

TEST_F(Elsewhere, OutsideEditorsGetEveryPathAsAnArgumentAndTheirFailuresAreSaid) {
  start_tree();
  std::vector<std::pair<std::string, std::vector<fs::path>>> asked;
  external_apps::Opened answer;
  r().open_external = [&](std::string_view app, const std::vector<fs::path>& paths) -> external_apps::Opened {
    asked.emplace_back(std::string(app), paths);
    return answer;
  };
  const FileAlignId x = file("x.txt");
  // The right half is given first, yet the editor must receive the left path first, both in a
  // single call.
  select_rows({on(x, 1), on(x, 0)});
  struct Case {
    uint8_t code;
    external_apps::Opened answer;
    std::string app, notice;
  };
  // Codes 0, 1 and 2 are the positions of the editors, and the three cases run through the three
  // outcomes: failed, launched and not installed.
  const std::vector<Case> cases = {
      {0, {external_apps::Opened::Kind::Failed, "no such program"}, "VS Code",
       "Couldn’t open VS Code: no such program"},
      {1, {external_apps::Opened::Kind::Launched, {}}, "Cursor", ""},
      {2, {external_apps::Opened::Kind::NotInstalled, {}}, "Zed", "Zed is not installed."},
  };
  for (const Case& c : cases) {
    asked.clear();
    answer = c.answer;
    const size_t before = r().pending_notices.size();
    request(c.code);
    ASSERT_EQ(asked.size(), 1u) << c.app;
    EXPECT_EQ(asked[0].first, c.app);
    EXPECT_EQ(asked[0].second, (std::vector<fs::path>{p("a/x.txt"), p("b/x.txt")}));
    if (c.notice.empty()) {
      // A launch that worked must not add a notice.
      EXPECT_EQ(r().pending_notices.size(), before) << c.app;
    } else {
      ASSERT_GT(r().pending_notices.size(), before) << c.app;
      EXPECT_EQ(r().pending_notices.back().message, c.notice);
      EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
    }
  }
}

TEST_F(Elsewhere, AGitRevisionGivesNoPathsAndTwoArchivesNone) {
  const fs::path repo = changed_repository("x.txt", "one\n", "two\n");
  // The left side is the working folder and the right side the same repository at HEAD, so one row
  // has a host path on the left and none on the right.
  start(repo, fs::path(repo.string() + "@HEAD"));
  const FileAlignId x = file("x.txt");
  // Both halves are selected, so the right one has to be dropped without taking the left one with
  // it.
  select_rows({on(x, 1), on(x, 0)});
  request(selection_actions::code::kCopyPath);
  EXPECT_EQ(clipboard(), (repo / "x.txt").string()) << "only the host side";
}

TEST_F(Elsewhere, TwoZipArchivesCopyNothing) {
  // x.txt goes into each archive at its top level, so the two archives pair it as one row.
  write(dir / "za/x.txt", "one\n");
  write(dir / "zb/x.txt", "two\n");
  for (const char* side : {"za", "zb"})
    ASSERT_EQ(std::system(fmt::format("cd '{}' && zip -q -r ../{}.zip x.txt", (dir / side).string(), side).c_str()), 0);
  start(fs::path((dir / "za.zip").string() + "!/"), fs::path((dir / "zb.zip").string() + "!/"));
  const FileAlignId x = file("x.txt");
  select_rows({on(x, 1), on(x, 0)});
  request(selection_actions::code::kCopyPath);
  // Without entries the request ends before the clipboard is written, so the fixture reports that
  // it holds nothing.
  EXPECT_EQ(clipboard(), "<none>");
  // Asks for the entries directly as well, so the empty clipboard is tied to the missing host
  // paths and not to the copying.
  EXPECT_TRUE(r().selection_host_entries(tab).empty());
}

}  // namespace
}  // namespace quibra::ui
