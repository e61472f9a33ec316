// Compares started from the explorer, over panels listed from temporary
// folders: what the compare would pair for each selection, a selected
// folder against the other panel, the two folders again in the linked
// compare tab, an archive panel's location, and the entry carried along.
#include <gmock/gmock.h>

#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileOrFolderId;

// Every test runs on two listed panels and puts the state it needs in place itself: the active
// panel through ex(), selections through pick. entry builds the value an offer is expected to
// hold.
class ExplorerCompareTest : public ExplorerShellTest {
 public:
  using ExplorerShellTest::model;

  // Left: folders d1 and d2 and three files; right: a folder and two files.
  void open_panels() {
    write(dir / "L/d1/in.txt", "1");
    write(dir / "L/d2/in.txt", "2");
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) write(dir / "L" / name, name);
    write(dir / "R/r1/in.txt", "r");
    write(dir / "R/r2.txt", "2");
    write(dir / "R/r3.txt", "3");
    open_explorer(dir / "L", dir / "R");
    // Listings arrive while the loop runs, so both are awaited before any rows are built from
    // them.
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    build_rows(0);
    build_rows(1);
  }
  // The entries selected, the first focused; none clears focus and selection.
  void pick(size_t side, const std::vector<std::string>& rels) {
    view::explorer::ExplorerPanel& p = model(side);
    // The table of cases reuses the same two panels, so what the case before selected has to go
    // first.
    p.clear_selection();
    for (size_t i = 0; i < rels.size(); ++i) {
      if (i == 0) p.select(at(side, rels[i]));
      else p.toggle_selected(at(side, rels[i]));
    }
  }
  CompareEntry entry(size_t side, const std::string& rel) {
    // An empty name stands for the panel's own folder, which the offer falls back to when no row
    // is focused.
    const FileOrFolderId e = rel.empty() ? FileOrFolderId{model(side).cwd} : at(side, rel);
    return CompareEntry{e, model(side).entry_path(e)};
  }
  const app::Tab& active() { return r().state.tabs().active_tab(); }
  size_t tab_count() { return r().state.tabs().tabs().size(); }
};

// Each case sets the active panel and both selections, then checks the whole offer: its kind, its
// entries with their paths, and for a pair within one panel also the side.
TEST_F(ExplorerCompareTest, TheOfferFollowsTheSelectionsOfBothPanels) {
  open_panels();
  struct Case {
    const char* what;
    size_t active;
    std::vector<std::string> left, right;
    // A function, so the expected entries are looked up when the case runs and not while the table
    // is built.
    std::function<std::optional<CompareOffer>()> want;
  };
  using Across = CompareOffer::AcrossPanels;
  using Within = CompareOffer::WithinPanel;
  ExplorerCompareTest& t = *this;
  // Across panels, left and right follow the panels and not which one is active: with the right
  // active and d1 picked on the left, d1 is still the left entry. Within a panel the pair follows
  // the listing and not the order of picking: r3.txt then r2.txt is offered as r2.txt, r3.txt.
  const std::vector<Case> cases{
      {"three in the active panel", 0, {"f1.txt", "f2.txt", "f3.txt"}, {"r2.txt"}, [] { return std::nullopt; }},
      {"one and nothing", 0, {"f1.txt"}, {},
       [&] { return CompareOffer{Across{t.entry(0, "f1.txt"), t.entry(1, "")}}; }},
      {"one and a focused row", 0, {"f1.txt"}, {"r2.txt"},
       [&] { return CompareOffer{Across{t.entry(0, "f1.txt"), t.entry(1, "r2.txt")}}; }},
      {"nothing on the active right", 1, {"d1"}, {},
       [&] { return CompareOffer{Across{t.entry(0, "d1"), t.entry(1, "")}}; }},
      {"two in each, the left active", 0, {"f1.txt", "f3.txt"}, {"r2.txt", "r3.txt"},
       [&] { return CompareOffer{Within{t.entry(0, "f1.txt"), t.entry(0, "f3.txt"), 0}}; }},
      {"two in each, the right active", 1, {"f1.txt", "f3.txt"}, {"r3.txt", "r2.txt"},
       [&] { return CompareOffer{Within{t.entry(1, "r2.txt"), t.entry(1, "r3.txt"), 1}}; }},
      {"one here, two in the other", 0, {"f1.txt"}, {"r2.txt", "r3.txt"}, [] { return std::nullopt; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ex().active_panel = c.active;
    pick(0, c.left);
    pick(1, c.right);
    EXPECT_EQ(r().explorer_compare_offer(tab), c.want());
  }

  // The picker takes the right panel's place and leaves its slot empty. The one file on the left
  // then has nothing to pair with, and an unknown tab has no offer either.
  r().explorer_to_picker(tab, 1, std::nullopt);
  ASSERT_FALSE(ex().panels[1]);
  ex().active_panel = 0;
  pick(0, {"f1.txt"});
  EXPECT_EQ(r().explorer_compare_offer(tab), std::nullopt) << "only the left panel";
  EXPECT_EQ(r().explorer_compare_offer(app::TabId{9999}), std::nullopt);
}

// Only a selection of exactly one folder starts this compare, and a second one from the same
// explorer reuses the first one's tab.
TEST_F(ExplorerCompareTest, ASelectedFolderIsComparedWithTheOtherPanelsFolderInTheLinkedTab) {
  open_panels();
  const size_t tabs = tab_count();
  struct Refused {
    const char* what;
    std::vector<std::string> left;
  } refused[] = {{"a file", {"f1.txt"}}, {"two folders", {"d1", "d2"}}, {"nothing", {}}};
  // These selections are turned down before any jump, so neither the number of tabs nor the active
  // tab may change.
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    pick(0, c.left);
    r().explorer_compare_with_folder(tab, 0);
    EXPECT_EQ(tab_count(), tabs);
    EXPECT_EQ(active().id, tab);
  }

  pick(0, {"d1"});
  r().explorer_compare_with_folder(tab, 0);
  ASSERT_EQ(tab_count(), tabs + 1);
  const app::TabId compared = active().id;
  ASSERT_NE(compared, tab);
  EXPECT_EQ(active().link, (app::QuibraURI{app::QuibraURI::Compare{dir / "L/d1", dir / "R"}}));
  // A jump that works also clears the notice, where a failed one would leave its error.
  EXPECT_FALSE(ex().notice);

  // From the right the folder is the right location; the linked tab takes it.
  ASSERT_TRUE(r().state.activate_tab(tab));
  pick(1, {"r1"});
  r().explorer_compare_with_folder(tab, 1);
  EXPECT_EQ(tab_count(), tabs + 1);
  EXPECT_EQ(active().id, compared);
  // d1 is still selected on the left, yet the link names L: the other side gives the folder it
  // shows, whatever is selected there.
  EXPECT_EQ(active().link, (app::QuibraURI{app::QuibraURI::Compare{dir / "L", dir / "R/r1"}}));
}

// The carry is kept under the compare tab's id, so one left from an earlier compare would be
// applied to the reused tab unless the next compare removes it.
TEST_F(ExplorerCompareTest, ComparingTheFoldersAgainReactivatesTheLinkedTabAndDropsAStaleCarry) {
  open_panels();
  const size_t tabs = tab_count();
  // The carried entry is picked in the right panel, so that panel is made the active one.
  ex().active_panel = 1;
  pick(1, {"r2.txt"});
  r().explorer_compare_folders(tab, false);
  const app::TabId compared = active().id;
  ASSERT_NE(compared, tab);
  const app::QuibraURI link{app::QuibraURI::Compare{dir / "L", dir / "R"}};
  EXPECT_EQ(active().link, link);
  ASSERT_TRUE(r().pending_carries.contains(compared));
  EXPECT_EQ(r().pending_carries.at(compared).path, "r2.txt");

  ASSERT_TRUE(r().state.activate_tab(tab));
  pick(1, {"r2.txt", "r3.txt"});
  r().explorer_compare_folders(tab, false);
  EXPECT_EQ(tab_count(), tabs + 1) << "no second compare tab";
  EXPECT_EQ(active().id, compared);
  EXPECT_EQ(active().link, link);
  EXPECT_FALSE(r().pending_carries.contains(compared)) << "two entries carry nothing";

  // A hidden panel leaves one folder in view: nothing to compare.
  ASSERT_TRUE(r().state.activate_tab(tab));
  r().explorer_close_panel(tab, 1);
  r().explorer_compare_folders(tab, true);
  // The call is turned down, so the explorer tab stays in front and the earlier compare tab is not
  // activated.
  EXPECT_EQ(active().id, tab);
  EXPECT_EQ(tab_count(), tabs + 1);
}

// A nested row shows that the carry holds the full path below the panel's folder, deep/er and not
// just er, along with the side it came from.
TEST_F(ExplorerCompareTest, TheCarriedEntryIsItsPathBelowThePanelsFolder) {
  write(dir / "L/x.txt", "x");
  write(dir / "R/deep/er/y.txt", "y");
  open_explorer(dir / "L", dir / "R");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  build_rows(1);
  const core::model::FolderId deep = std::get<core::model::FolderId>(at(1, "deep").value);
  model(1).toggle(deep);
  // The opened folder's children are listed later, so the rows are rebuilt on each try until the
  // nested entry turns up.
  ASSERT_TRUE(run_until([&] {
    build_rows(1);
    return model(1).entry_at_rel_path("deep/er").has_value();
  }));
  ex().active_panel = 1;
  pick(1, {"deep/er"});
  r().explorer_compare_folders(tab, false);
  const app::TabId compared = active().id;
  ASSERT_TRUE(r().pending_carries.contains(compared));
  EXPECT_EQ(r().pending_carries.at(compared).path, "deep/er");
  EXPECT_EQ(r().pending_carries.at(compared).side, 1);
}

TEST_F(ExplorerCompareTest, APanelInsideAnArchiveIsComparedInTheLocationSyntax) {
  write(dir / "L/readme.md", "l");
  // The archive holds one member, docs/readme.md, so the folder docs is given only by that
  // member's path.
  write(dir / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"docs/readme.md", "r"});
    return zip.finish();
  }());
  const fs::path inside((dir / "pack.zip").string() + "!/docs");
  open_explorer(dir / "L", inside);
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  // Without a host root the panel really is inside the archive, which is the case this test needs.
  ASSERT_FALSE(ex().panels[1]->host_root);
  build_rows(0);
  build_rows(1);
  model(0).select(at(0, "readme.md"));
  // With no focus and no selection on the right, the offer falls back to the folder shown, so its
  // path must equal the location the panel was opened with.
  model(1).clear_selection();
  const std::optional<CompareOffer> offer = r().explorer_compare_offer(tab);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->right().path, inside);

  r().explorer_compare_folders(tab, false);
  // If the compare did not open, the explorer's notice is printed as the reason.
  ASSERT_NE(active().id, tab) << ex().notice.value_or("");
  EXPECT_EQ(active().link, (app::QuibraURI{app::QuibraURI::Compare{dir / "L", inside}}));
}

}  // namespace
}  // namespace quibra::ui::testing
