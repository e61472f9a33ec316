// The name dialogs on a real window: their wording, the names they refuse,
// the repository prompt's checks with the git program, and cancelling by a
// press beside the card.
#include <gmock/gmock.h>

#include "core/vfs/local_fs.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using name_prompts::RepoNamePrompt;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The expected prompts pin which fields each kind reads. File rename and new-entry kinds name the
// side, where 0 reads "left" and 1 reads "right". The explorer kinds leave the side out and take
// their folder from the explorer path, not from `folder_label`.
TEST(FsNameWording, SevenKindsWithShortenedNamesAndPaths) {
  const std::string long_name = std::string(30, 'a') + std::string(30, 'z') + ".txt";
  struct Case {
    FsNameKind kind;
    std::string name;
    uint8_t side;
    std::optional<std::filesystem::path> folder;
    name_prompts::FsNameWording want;
  };
  const Case cases[] = {
      {FsNameKind::RenameFile, "notes.txt", 1, {}, {"Rename", "Rename “notes.txt” on the right side.", "Rename"}},
      {FsNameKind::RenameFolder, "n", 0, {}, {"Rename", "Rename “n” on the left side.", "Rename"}},
      {FsNameKind::NewFolder, "", 0, {}, {"New Folder", "A new folder in docs on the left side.", "Create"}},
      {FsNameKind::NewFile, "", 1, {}, {"New File", "A new, empty file in docs on the right side.", "Create"}},
      {FsNameKind::ExplorerRename, "n", 0, {}, {"Rename", "Rename “n”.", "Rename"}},
      {FsNameKind::ExplorerNewFolder, "", 0, std::filesystem::path("/srv/x"),
       {"New Folder", "A new folder in /srv/x.", "Create"}},
      {FsNameKind::ExplorerNewFile, "", 0, {}, {"New File", "A new, empty file in .", "Create"}},
  };
  for (const Case& c : cases) {
    FsRename e;
    e.kind = c.kind;
    e.initial = c.name;
    e.side = c.side;
    e.folder_label = "docs";
    // Rows without a folder leave `explorer` unset. The last row relies on that: its path becomes
    // an empty string, so its prompt ends in "in ." with nothing between the space and the full
    // stop.
    if (c.folder) e.explorer = ExplorerName{.path = *c.folder};
    const auto got = name_prompts::fs_name_wording(e);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.prompt, c.want.prompt);
    EXPECT_EQ(got.confirm, c.want.confirm);
  }
  // `long_name` has 30 + 30 + 4 = 64 characters, which is over the 48 kept for a name. The
  // expected text calls `truncate_middle` too, so this pins the limit, and the search for "…"
  // shows that shortening took place.
  FsRename e;
  e.kind = FsNameKind::ExplorerRename;
  e.initial = long_name;
  const std::string prompt = name_prompts::fs_name_wording(e).prompt;
  EXPECT_EQ(prompt, "Rename “" + truncate_middle(long_name, 48) + "”.");
  EXPECT_NE(prompt.find("…"), std::string::npos) << "shortened in the middle";
  e.kind = FsNameKind::ExplorerNewFile;
  // The path is "/" and 80 letters, 81 characters against the 44 kept for a folder.
  e.explorer = ExplorerName{.path = std::filesystem::path("/" + std::string(80, 'd'))};
  EXPECT_EQ(name_prompts::fs_name_wording(e).prompt,
            "A new, empty file in " + truncate_middle(e.explorer->path.string(), 44) + ".");
}

TEST(RepoPromptTexts, HeadingPreviewAndValues) {
  // Only ellipses at the end go, however many there are; one inside the label stays, as the third
  // case shows.
  EXPECT_EQ(name_prompts::repo_prompt_heading("Tag here…"), "Tag here");
  EXPECT_EQ(name_prompts::repo_prompt_heading("New branch……"), "New branch");
  EXPECT_EQ(name_prompts::repo_prompt_heading("Say … what"), "Say … what");
  EXPECT_EQ(name_prompts::repo_prompt_preview({"tag", "release"}), "git tag release");
  // One case for each shape rule: empty, leading "-", a space, and a tab as whitespace other than
  // a space.
  for (const char* bad : {"", "-x", "a b", "a\tb"}) EXPECT_FALSE(name_prompts::ref_name_shape_ok(bad)) << bad;
  EXPECT_TRUE(name_prompts::ref_name_shape_ok("feature/x"));
  EXPECT_TRUE(name_prompts::message_ok("first line\n\n\tsecond"));
  // "\a" is byte 0x07 and "\x1b" is the escape byte. Both lie below 0x20 and are neither newline
  // nor tab, so the message is turned down.
  EXPECT_FALSE(name_prompts::message_ok("bell\a"));
  EXPECT_FALSE(name_prompts::message_ok("esc\x1b[31m"));
  EXPECT_TRUE(name_prompts::message_ok("  \n")) << "blank: the terminal's editor asks";
}

// Opens a real root window per test and stands in for two of its owners: profile and repository
// values land in `applied` instead of being acted on. File renames are not intercepted, so those
// tests look at the disk.
class NameDialogs : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    r().name_owners.save_profile = [this](std::string name) { applied.push_back("profile " + name); };
    r().name_owners.repository_value = [this](const RepoNamePrompt& p, std::string value) {
      applied.push_back(p.label + ": " + value);
    };
    frame(r());
  }
  UiRoot& r() { return root->get(); }
  // Matches a whole path or its last part. The "/" in front of the suffix matters: without it,
  // asking for "rename-dialog" would also match "fs-rename-dialog".
  bool shows(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return true;
    return false;
  }
  std::optional<toolkit::Bounds> bounds(const std::string& id) { return r().window().element_bounds(id); }
  // A press on the backdrop, left of the card.
  void press_beside(const std::string& card) {
    // The point lies halfway between the window's left edge and the card, at the card's
    // mid-height: a card starting at x = 200 is pressed at x = 100. This needs a card that does
    // not touch the left edge.
    const std::optional<toolkit::Bounds> b = bounds(card);
    // An ASSERT leaves only this helper, not the test that called it, so the caller's next checks
    // still run.
    ASSERT_TRUE(b) << card;
    const toolkit::Point at{b->origin.x / 2, b->center().y};
    toolkit::TestWindow& w = platform_window(r());
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // The rename dialog of an explorer entry `name` in a folder of the test's.
  void rename(const std::string& name) {
    // The entry is written before the dialog opens, so that a submitted rename has a real file to
    // work on.
    write(dir / "files" / name, name);
    r().explorer_open_name(app::TabId{0}, 0, ExplorerNameKind::Rename, name, dir / "files" / name,
                           core::vfs::LocalFs::arc());
    frame(r());
  }
  // Runs pending work until `done` holds or a minute of real time has passed. The condition is
  // tested first, so one that already holds returns at once. A timeout only returns false, so
  // callers have to wrap the call in an expectation.
  bool settles(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Optional because the window can only be opened in SetUp, after the base fixture and
  // `install()` have run.
  std::optional<toolkit::Entity<UiRoot>> root;
  std::vector<std::string> traced, applied;
};

TEST_F(NameDialogs, UnusableNamesAreRefusedAndTheDialogStays) {
  rename("old.txt");
  ASSERT_TRUE(shows("fs-rename-dialog"));
  EXPECT_EQ(r().fs_name_edit->field.text(), "old.txt") << "a rename starts from the present name";
  // The last name is built with an explicit length of 5. Without it the string would end at the
  // NUL and become "nul", which `usable_entry_name` accepts.
  for (const std::string& bad : {std::string(".."), std::string("."), std::string("a/b"), std::string("nul\0x", 5)}) {
    r().fs_name_edit->field.set_text(bad);
    click(r(), "fs-rename-apply");
    frame(r());
    // An ASSERT, since the next round and the lines after the loop dereference `fs_name_edit`.
    ASSERT_TRUE(r().fs_name_edit) << "the dialog stays for " << bad;
    EXPECT_TRUE(shows("fs-rename-dialog"));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "files" / "old.txt")) << "nothing renamed";
  EXPECT_TRUE(r().fs_name_edit->refused) << "its prompt line says the name cannot be used";
  r().fs_name_edit->field.set_text("new.txt");
  click(r(), "fs-rename-apply");
  frame(r());
  EXPECT_FALSE(r().fs_name_edit);
  EXPECT_FALSE(shows("fs-rename-dialog"));
  // The dialog is gone right after the click, but the rename itself may still be under way, so the
  // new name is waited for before the old one is checked.
  EXPECT_TRUE(settles([&] { return std::filesystem::exists(dir / "files" / "new.txt"); }));
  EXPECT_FALSE(std::filesystem::exists(dir / "files" / "old.txt"));

  // A blank name closes the dialog and renames nothing.
  rename("kept.txt");
  // `usable_entry_name` would accept three spaces, so this pins a separate rule: a blank name
  // counts as giving up, not as a refusal that keeps the dialog open.
  r().fs_name_edit->field.set_text("   ");
  click(r(), "fs-rename-apply");
  frame(r());
  EXPECT_FALSE(r().fs_name_edit);
  EXPECT_TRUE(std::filesystem::exists(dir / "files" / "kept.txt"));
}

TEST_F(NameDialogs, AReadOnlySideIsRefusedAndASecondDialogDropsTheFirst) {
  core::coordinator::snapshot::SessionSnapshot snapshot;
  // Index 0 is the left side, the same side the dialog is asked for below and the one the warning
  // names.
  snapshot.side_caps[0].caps.read_only = true;
  const app::TabId compared{4242};
  r().compare_tabs.emplace(compared, compare_state(std::move(snapshot)));
  r().open_name_dialog(compared, 0, FsNameKind::NewFile, 0, "");
  EXPECT_FALSE(r().fs_name_edit);
  EXPECT_FALSE(r().dialogs.name_dialog);
  // An ASSERT because `back()` on an empty log would be undefined.
  ASSERT_FALSE(r().shell->log.entries().empty());
  EXPECT_EQ(*r().shell->log.entries().back().text, "The left side is read-only");
  EXPECT_EQ(r().shell->log.entries().back().level, NoticeLevel::Warning);
  // The hand-made comparison is taken out again before the next frame is drawn.
  r().compare_tabs.erase(compared);
  frame(r());
  EXPECT_FALSE(shows("fs-rename-dialog"));

  // The second dialog opens while the first is still up. Both the starting name and the text have
  // to come from the second, otherwise the submit below would rename the wrong file.
  rename("first.txt");
  rename("second.txt");
  ASSERT_TRUE(r().fs_name_edit);
  EXPECT_EQ(r().fs_name_edit->initial, "second.txt");
  EXPECT_EQ(r().fs_name_edit->field.text(), "second.txt");
  r().fs_name_edit->field.set_text("renamed.txt");
  click(r(), "fs-rename-apply");
  EXPECT_TRUE(settles([&] { return std::filesystem::exists(dir / "files" / "renamed.txt"); }));
  EXPECT_TRUE(std::filesystem::exists(dir / "files" / "first.txt")) << "the first dialog was never submitted";
  EXPECT_FALSE(std::filesystem::exists(dir / "files" / "second.txt"));
}

TEST_F(NameDialogs, APressBesideAnyCardCancels) {
  rename("a.txt");
  // Dereferenced without a check: the dialog must have been drawn by the frame inside `rename`.
  const toolkit::Bounds card = *bounds("fs-rename-dialog");
  // Card widths are given at zoom 1 and grow with it, so at a zoom of 1.5 this card would be 600
  // wide.
  EXPECT_FLOAT_EQ(card.size.width, 400 * r().effective_zoom());
  press_beside("fs-rename-dialog");
  frame(r());
  EXPECT_FALSE(r().fs_name_edit);

  r().open_profile_name_prompt();
  frame(r());
  ASSERT_TRUE(shows("profile-save-as"));
  r().profile_name_input->set_text("mine");
  press_beside("profile-save-as");
  frame(r());
  EXPECT_FALSE(r().profile_name_input);

  r().terminal_ui.add("build");
  // Index 0 is the tab added just above; a caption dialog needs an existing tab.
  r().open_terminal_rename(0);
  frame(r());
  EXPECT_FLOAT_EQ(bounds("terminal-rename")->size.width, 380 * r().effective_zoom());
  press_beside("terminal-rename");
  frame(r());
  EXPECT_FALSE(r().terminal_rename_input);

  RepoNamePrompt p;
  p.label = "New branch…";
  p.words = {"switch", "-c"};
  r().open_repo_name_prompt(std::move(p));
  frame(r());
  EXPECT_FLOAT_EQ(bounds("repo-name-dialog")->size.width, 420 * r().effective_zoom());
  press_beside("repo-name-dialog");
  frame(r());
  EXPECT_FALSE(r().repo_name_prompt);
  // `applied` records only the profile and repository owners. For the file and terminal dialogs,
  // the evidence of cancelling is that their state is gone.
  EXPECT_THAT(applied, IsEmpty()) << "nothing created, stored, typed or renamed";
  EXPECT_FALSE(r().modal_dialog_open());
}

TEST_F(NameDialogs, EscapeThroughTheModalChainDropsTheDialog) {
  rename("a.txt");
  ASSERT_TRUE(r().dialogs.name_dialog);
  // The key goes in through `route_keystroke`, not through a handler of the dialog, so the routing
  // that puts an open dialog first is covered as well.
  toolkit::KeystrokeEvent e;
  e.keystroke = *toolkit::Keystroke::parse("escape");
  r().route_keystroke(e);
  frame(r());
  EXPECT_FALSE(r().fs_name_edit);
  EXPECT_FALSE(shows("fs-rename-dialog"));
}

TEST_F(NameDialogs, ProfileAndTerminalHandTheirTextOn) {
  r().open_profile_name_prompt();
  frame(r());
  r().profile_name_input->set_text("Strict");
  click(r(), "profile-save-as-apply");
  frame(r());
  r().terminal_ui.add("~/src");
  r().terminal_ui.add("build");
  r().open_terminal_rename(1);
  frame(r());
  // A blank caption is accepted and closes the dialog, yet leaves `own_name` unset, so the tab has
  // no name of its own. The second round, with "server", sets it.
  r().terminal_rename_input->set_text("  ");
  click(r(), "terminal-rename-apply");
  frame(r());
  EXPECT_FALSE(r().terminal_ui.tabs[1].own_name);
  r().open_terminal_rename(1);
  frame(r());
  r().terminal_rename_input->set_text("server");
  click(r(), "terminal-rename-apply");
  frame(r());
  // The terminal caption goes straight to its tab and never through the two recorded owners, so
  // the profile is the one entry.
  EXPECT_THAT(applied, ElementsAre("profile Strict"));
  EXPECT_EQ(r().terminal_ui.tabs[1].own_name, "server");
  EXPECT_FALSE(r().terminal_ui.tabs[0].own_name);
}

TEST_F(NameDialogs, TheRepositoryPromptLetsOnlyUsableValuesThrough) {
  RepoNamePrompt p;
  p.label = "Tag here…";
  p.words = {"tag", "release"};
  r().open_repo_name_prompt(std::move(p));
  frame(r());
  EXPECT_TRUE(shows("repo-name-preview"));
  // The first two fail `ref_name_shape_ok`. "a..b" passes it, having neither whitespace nor a
  // leading "-", and is left for git, whose ref rules forbid "..".
  for (const char* bad : {"-x", "a b", "a..b"}) {
    r().repo_name_prompt->input.set_text(bad);
    frame(r());
    // 200 ms is more than the 150 ms of `kNameRest`.
    platform.advance_clock(200ms);
    platform.run_until_idle();
    EXPECT_FALSE(r().repo_name_usable()) << bad;
    click(r(), "repo-name-apply");
    frame(r());
    EXPECT_TRUE(r().repo_name_prompt) << bad << ": the disabled button does nothing";
  }
  // The blanks around the name must be trimmed before the check, as `ref_name_shape_ok` refuses
  // spaces. The owner receives "v1.2".
  r().repo_name_prompt->input.set_text(" v1.2 ");
  frame(r());
  EXPECT_FALSE(r().repo_name_usable()) << "not before git has judged it";
  platform.advance_clock(200ms);
  // Git runs as a real process, so its answer takes real time that `advance_clock` cannot supply.
  // Hence the second, steady clock and the short sleeps.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!r().repo_name_usable() && std::chrono::steady_clock::now() < deadline) {
    platform.run_until_idle();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(r().repo_name_usable()) << "git check-ref-format took the tag name";
  click(r(), "repo-name-apply");
  frame(r());
  EXPECT_FALSE(r().repo_name_prompt);

  // A message takes several lines and needs no check.
  RepoNamePrompt m;
  m.kind = RepoNamePrompt::Kind::Message;
  m.label = "Commit…";
  m.run = true;
  r().open_repo_name_prompt(std::move(m));
  frame(r());
  r().repo_name_prompt->input.set_text("Subject\n\nBody line");
  frame(r());
  // Usable after a single frame, with no clock step and no wait for git, unlike the tag above.
  EXPECT_TRUE(r().repo_name_usable());
  click(r(), "repo-name-apply");
  frame(r());
  // The owner sees the label with its "…" still on: the heading is shortened for display, while
  // the prompt's own label stays as it was given.
  EXPECT_THAT(applied, ElementsAre("Tag here…: v1.2", "Commit…: Subject\n\nBody line"));
}

}  // namespace
}  // namespace quibra::ui
