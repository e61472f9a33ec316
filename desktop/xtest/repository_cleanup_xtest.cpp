// The clean-up dialog in the real program: the jig's open request on a
// Repository tab shows the card on a dimmed window, presets and rows tick
// what they say by clicks on their dump ids, a click on the dimmed area
// closes nothing, and Escape closes the dialog.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Drives the clean-up dialog over a small Git repository and finds its controls in the element
// dump by the probe and label in their notes. The lookups return pointers into the vector they are
// given, so the dump has to be kept in a variable while they are in use, and a pointer taken from
// `all` must not be used after `all` is assigned again. A test makes the repository first, then
// starts the program, sizes the window, opens the repository by link and waits for its history
// before it asks for the dialog.
class RepositoryCleanupWindow : public DesktopWindow {
 protected:
  // The settings have to be on disk before a test calls start_with_jig. The temporary stream
  // closes at the end of its statement, which flushes the file.
  void SetUp() override {
    DesktopWindow::SetUp();
    std::ofstream(dir + "/profile/settings.json") << R"({"font": {"adaptive": {"enabled": false}}})" << "\n";
  }
  // main, a merged branch "done" and an unmerged one "topic".
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    // HOME and GIT_CONFIG_NOSYSTEM keep the machine's own Git configuration out, and `set -e`
    // stops at the first command that fails. "done" is made at c1, which main still contains after
    // c2, so it counts as merged; "topic" holds t1, which main lacks. The raw string's first line
    // continues the same export command, so the author's variables are exported too.
    const std::string script = "set -e; cd '" + repo + "'; export HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 " +
                               R"(GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com
export GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com
git init -q -b main .
git commit -q --allow-empty -m c1; git branch done
git checkout -q -b topic; git commit -q --allow-empty -m t1; git checkout -q main
git commit -q --allow-empty -m c2)";
    // A fatal ASSERT needs a function that returns void, so a failure here is recorded and the
    // path is returned all the same.
    EXPECT_TRUE(x.run({"sh", "-c", script})) << "the repository is made";
    return repo;
  }
  // The element whose probe key is `probe`, in `all`.
  static const Element* by_probe(const std::vector<Element>& all, const std::string& probe) {
    for (const Element& e : all)
      if (e.note)
        if (const auto* p = e.note->find("probe"); p && p->text() == probe) return &e;
    return nullptr;
  }
  // The row labelled `label`.
  static const Element* row_labelled(const std::vector<Element>& all, const std::string& label) {
    // A row's chevron has a probe under the same prefix, so it is told apart by its suffix. The
    // label has to match whole.
    for (const Element& e : all)
      if (e.note)
        if (const auto* p = e.note->find("probe"), *l = e.note->find("label");
            p && l && p->text().starts_with("repo/delete/row/") && !p->text().ends_with("/chevron") && l->text() == label)
          return &e;
    return nullptr;
  }
  // An element without a note, or whose note has no "ticked" entry, counts as unticked.
  static bool ticked(const Element& e) {
    const auto* t = e.note ? e.note->find("ticked") : nullptr;
    return t && t->bool_value();
  }
  // The dump once the row labelled `label` shows `want` ticked.
  std::vector<Element> row_ticked(const std::string& label, bool want) {
    // A row that is missing does not satisfy the wait, even when `want` is false. Callers take an
    // empty dump to mean that the state never came.
    return dump_when([&](const std::vector<Element>& all) {
      const Element* row = row_labelled(all, label);
      return row && ticked(*row) == want;
    });
  }
};

TEST_F(RepositoryCleanupWindow, TheOpenRequestShowsTheDialogWhoseControlsTickByClicks) {
  const std::string repo = make_repository();
  start_with_jig({});
  auto found = find_window();
  ASSERT_TRUE(found);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", found->xid, "1280", "840"}));
  jig("link quibc://repo?path=" + repo);
  // The repository has three commits over its branches, c1, t1 and c2, so row 2 is the last to
  // arrive.
  ASSERT_FALSE(elements_with("repo-history-row[2]").empty()) << "the Repository tab has read its history";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);
  // The pointer is parked in the window's bottom right corner, and again before the second shot,
  // so that no hover colour differs between the two.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  const std::string plain_png = dir + "/cleanup-before.png";
  auto plain = settled_shot(*w, plain_png);
  ASSERT_TRUE(plain);

  jig("request repository_delete_request active");
  auto all = dump_when([&](const std::vector<Element>& e) { return row_labelled(e, "topic") != nullptr; });
  ASSERT_FALSE(all.empty()) << "the dialog read its rows";
  const Element* card = by_id(all, "repo-delete-card");
  ASSERT_TRUE(card);
  EXPECT_GE(card->w, 820);
  const Element* merged = by_probe(all, "repo/delete/select/merged");
  ASSERT_TRUE(merged);
  // The count covers "done" alone: main is not counted as a merged branch to delete.
  EXPECT_EQ(merged->note->find("label")->text(), "Merged 1");
  ASSERT_TRUE(row_labelled(all, "main"));
  const auto* main_enabled = row_labelled(all, "main")->note->find("enabled");
  ASSERT_TRUE(main_enabled);
  EXPECT_FALSE(main_enabled->bool_value()) << "the main branch is never ticked";

  // The dimmed window around the card: each channel about 60 % of what it was.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  const std::string dim_png = dir + "/cleanup-open.png";
  auto dim = settled_shot(*w, dim_png);
  ASSERT_TRUE(dim);
  // The sample lies halfway between the window's left edge and the card, at mid height. A card
  // starting at x 230 in a window 840 high gives the point 115, 420.
  const int px_x = card->x / 2, px_y = w->h / 2;
  // Pixels are three bytes each, row after row: in a shot 1280 wide, the point 115, 420 starts at
  // byte (420 * 1280 + 115) * 3 = 1613145.
  const uint8_t* before = &plain->rgb[(size_t(px_y) * plain->w + px_x) * 3];
  const uint8_t* after = &dim->rgb[(size_t(px_y) * dim->w + px_x) * 3];
  // A channel of 255 should come out near 153, and 147 to 159 passes.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c] * 0.6, 6) << pixel(*plain, px_x, px_y) << " to " << pixel(*dim, px_x, px_y);

  // Presets, then a row, by their dump ids.
  ASSERT_TRUE(press_in(*w, "repo-delete-select-merged"));
  all = row_ticked("done", true);
  ASSERT_FALSE(all.empty()) << "Merged ticks the merged branch";
  EXPECT_FALSE(ticked(*row_labelled(all, "topic")));
  const Element* topic = row_labelled(all, "topic");
  // Near its end, clear of the name cell's own controls.
  ASSERT_TRUE(click(*w, Element{"", topic->x + topic->w - 70, topic->y, 20, topic->h}));
  EXPECT_FALSE(row_ticked("topic", true).empty()) << "a click on the row ticks it";
  ASSERT_TRUE(press_in(*w, "repo-delete-select-none"));
  // Both branches are ticked before None is pressed, so the wait for "topic" shows that the press
  // took effect, and "done" is then read from the same dump.
  all = row_ticked("topic", false);
  ASSERT_FALSE(all.empty());
  EXPECT_FALSE(ticked(*row_labelled(all, "done"))) << "None unticks everything";

  // A click on the dimmed area closes nothing.
  ASSERT_TRUE(click(*w, Element{"", 10, w->h / 2 - 5, 10, 10}));
  ASSERT_TRUE(at_rest());
  EXPECT_TRUE(by_id(elements_once(), "repo-delete-card"));

  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& e) { return !by_id(e, "repo-delete-card"); }).empty())
      << "Escape closes the dialog";
}

TEST_F(RepositoryCleanupWindow, DeleteTypesThePreviewedLineAndTheMergedBranchGoes) {
  const std::string repo = make_repository();
  // This replaces the file SetUp wrote, so the font setting is repeated. Bash without its startup
  // files keeps a user's profile from changing the terminal in which the command is typed.
  std::ofstream(dir + "/profile/settings.json")
      << R"({"font": {"adaptive": {"enabled": false}},)"
      << R"( "terminal": {"shell": {"program": "bash", "args": ["--norc", "--noprofile"]}}})" << "\n";
  start_with_jig({}, {"GIT_CONFIG_NOSYSTEM=1", "HOME=" + dir});
  auto found = find_window();
  ASSERT_TRUE(found);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", found->xid, "1280", "840"}));
  jig("link quibc://repo?path=" + repo);
  ASSERT_FALSE(elements_with("repo-history-row[2]").empty()) << "the Repository tab has read its history";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);

  jig("request repository_delete_request active");
  auto all = dump_when([&](const std::vector<Element>& e) { return row_labelled(e, "topic") != nullptr; });
  ASSERT_FALSE(all.empty()) << "the dialog read its rows";
  // Starting from None makes the disabled Delete button below independent of what the dialog ticks
  // when it opens.
  ASSERT_TRUE(press_in(*w, "repo-delete-select-none"));
  all = dump_when([&](const std::vector<Element>& e) {
    const Element* a = by_probe(e, "repo/delete/apply");
    return a && !a->note->find("enabled")->bool_value();
  });
  ASSERT_FALSE(all.empty()) << "nothing ticked, Delete is disabled";
  EXPECT_TRUE(by_id(all, "repo-delete-preview"));
  const Element* what = by_id(all, "repo-delete-what");
  ASSERT_TRUE(what);

  ASSERT_TRUE(press_in(*w, "repo-delete-select-merged"));
  all = dump_when([&](const std::vector<Element>& e) {
    const Element* a = by_probe(e, "repo/delete/apply");
    return a && a->note->find("enabled")->bool_value();
  });
  ASSERT_FALSE(all.empty()) << "ticking the merged branch enables Delete";
  EXPECT_EQ(by_probe(all, "repo/delete/apply")->note->find("risk")->text(), "plain");
  const Element* preview = by_probe(all, "repo/delete/preview");
  ASSERT_TRUE(preview);
  const std::string typed = preview->note->find("label")->text();
  // Only the end of the line is fixed here. With -d, Git refuses to delete a branch that is not
  // merged, and "--" ends the options, so the name after it can't be read as one.
  EXPECT_TRUE(typed.ends_with(" branch -d -- done")) << typed;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 4), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/cleanup-ticked.png"));

  ASSERT_TRUE(press_in(*w, "repo-delete-apply"));
  // Git itself is asked for the branches, so the check does not rest on what the dialog shows. A
  // command that fails gives "?", which can't equal the expected list; Git lists the names in
  // order, main before topic.
  auto branches = [&] {
    std::string out = x.run({"sh", "-c", "cd '" + repo + "' && git branch --format='%(refname:short)'"}).value_or("?");
    return out;
  };
  const bool gone = eventually([&] { return branches() == "main\ntopic\n"; }, std::chrono::seconds(20));
  // The shot is taken before the failure is recorded, and the test goes on to see how the run
  // ends.
  if (!gone) settled_shot(*w, dir + "/cleanup-not-deleted.png");
  EXPECT_TRUE(gone) << branches();
  // A shell that reports no exit status leaves the series paused on its
  // noted line: Continue, with nothing left, ends it.
  all = dump_when([&](const std::vector<Element>& e) {
    // Either outcome ends the wait: the card has closed by itself, or the run reports that it can
    // continue.
    const Element* run = by_id(e, "repo-delete-run");
    return !by_id(e, "repo-delete-card") ||
           (run && run->note && run->note->find("can_continue") && run->note->find("can_continue")->bool_value());
  });
  ASSERT_FALSE(all.empty()) << "the run ended or waits for Continue";
  if (by_id(all, "repo-delete-card")) {
    ASSERT_TRUE(at_rest());
    ASSERT_TRUE(settled_shot(*w, dir + "/cleanup-run.png"));
    ASSERT_TRUE(press_in(*w, "repo-delete-continue"));
  }
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& e) { return !by_id(e, "repo-delete-card"); }).empty())
      << "the finished clean-up closes its card";
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/cleanup-done.png"));
}

TEST_F(RepositoryCleanupWindow, ARightPressOnTheBranchesHeaderOpensTheCleanUpWithTheMergedTicked) {
  const std::string repo = make_repository();
  start_with_jig({});
  auto found = find_window();
  ASSERT_TRUE(found);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", found->xid, "1280", "840"}));
  jig("link quibc://repo?path=" + repo);
  ASSERT_FALSE(elements_with("repo-history-row[2]").empty()) << "the Repository tab has read its history";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);
  // The worktrees' header and row, then the branches' header.
  const auto tree = elements_with("repo-tree-row[2]");
  const Element* header = by_id(tree, "repo-tree-row[2]");
  ASSERT_TRUE(header);
  // Element positions are relative to the window while the pointer moves in screen coordinates, so
  // the window's origin is added. Button 3 is the right one.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + header->x + 40),
                       std::to_string(w->y + header->y + header->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "3"}));
  const auto menu = dump_when([](const std::vector<Element>& all) {
    return std::ranges::any_of(all, [](const Element& e) { return e.path.ends_with("repo-tree-delete-action"); });
  });
  ASSERT_FALSE(menu.empty()) << "the clean-up menu";
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/cleanup-menu.png"));
  ASSERT_TRUE(press_in(*w, "repo-tree-delete-action"));
  // No preset is pressed here: the menu's action itself has to open the dialog with "done" ticked
  // and leave "topic" alone.
  auto all = dump_when([&](const std::vector<Element>& e) {
    const Element* done = row_labelled(e, "done");
    return done && ticked(*done);
  });
  ASSERT_FALSE(all.empty()) << "the dialog opens with the merged branch ticked";
  EXPECT_FALSE(ticked(*row_labelled(all, "topic")));
  EXPECT_FALSE(std::ranges::any_of(all, [](const Element& e) { return e.path.ends_with("repo-tree-delete-action"); }))
      << "the menu is gone";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
