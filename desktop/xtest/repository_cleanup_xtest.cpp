// The clean-up dialog in the real program: the jig's open request on a
// Repository tab shows the card on a dimmed window, presets and rows tick
// what they say by clicks on their dump ids, a click on the dimmed area
// closes nothing, and Escape closes the dialog.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class RepositoryCleanupWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    std::ofstream(dir + "/profile/settings.json") << R"({"font": {"adaptive": {"enabled": false}}})" << "\n";
  }
  // main, a merged branch "done" and an unmerged one "topic".
  std::string make_repository() {
    const std::string repo = dir + "/repo";
    fs::create_directories(repo);
    const std::string script = "set -e; cd '" + repo + "'; export HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 " +
                               R"(GIT_AUTHOR_NAME='Ann Example' GIT_AUTHOR_EMAIL=ann@example.com
export GIT_COMMITTER_NAME='Ann Example' GIT_COMMITTER_EMAIL=ann@example.com
git init -q -b main .
git commit -q --allow-empty -m c1; git branch done
git checkout -q -b topic; git commit -q --allow-empty -m t1; git checkout -q main
git commit -q --allow-empty -m c2)";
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
    for (const Element& e : all)
      if (e.note)
        if (const auto* p = e.note->find("probe"), *l = e.note->find("label");
            p && l && p->text().starts_with("repo/delete/row/") && !p->text().ends_with("/chevron") && l->text() == label)
          return &e;
    return nullptr;
  }
  static bool ticked(const Element& e) {
    const auto* t = e.note ? e.note->find("ticked") : nullptr;
    return t && t->bool_value();
  }
  // The dump once the row labelled `label` shows `want` ticked.
  std::vector<Element> row_ticked(const std::string& label, bool want) {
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
  ASSERT_FALSE(elements_with("repo-history-row[2]").empty()) << "the Repository tab has read its history";
  auto w = placed(found->xid);
  ASSERT_TRUE(w);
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
  const int px_x = card->x / 2, px_y = w->h / 2;
  const uint8_t* before = &plain->rgb[(size_t(px_y) * plain->w + px_x) * 3];
  const uint8_t* after = &dim->rgb[(size_t(px_y) * dim->w + px_x) * 3];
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

}  // namespace
}  // namespace quibra::toolkit::xtest
