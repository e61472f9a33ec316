// The workbench, sort, filter, profile and hand-over requests of the frame,
// on a real window with a compare tab active.
#include <gmock/gmock.h>

#include "toolkit/native/native_services.h"
#include "ui/editing/editor_testing.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui {
namespace {

using request_codes::SortKind;
using ::testing::ElementsAre;

// The tests set a request field on the root and run a frame, rather than calling the code that
// applies it. This also covers the taking and clearing of the request.
class WorkbenchRequests : public testing::EditorFixture {
 protected:
  void start_active() {
    start("a\n", "b\n");
    // Sort requests and several others act on the active tab, so the compare tab has to be in
    // front before a test sends one.
    r().state.activate_tab(tab);
    r().seam_trace = [this](std::string call) { seams.push_back(std::move(call)); };
    frame(r());
  }
  // The value matters to Grouping and Key; the other kinds flip a flag or the menu. The request is
  // cleared before its value is checked, so the expectation holds for refused values too.
  void sort(SortKind kind, uint8_t value = 0) {
    r().sort_request = std::pair{uint8_t(kind), value};
    frame(r());
    EXPECT_FALSE(r().sort_request);
  }
  std::vector<std::string> links() {
    std::vector<std::string> out;
    for (const app::Tab& t : r().state.tabs().tabs()) out.push_back(t.link.to_uri_string());
    return out;
  }
  std::vector<std::string> seams;
};

TEST_F(WorkbenchRequests, TheSortMenuClosesTheFiltersAndASecondRequestClosesIt) {
  start_active();
  r().sort_button_anchor = {120, 40};
  // The panel gets a frame of its own: within one frame the sort request is applied before the
  // filters request, so the menu would find no panel to close.
  r().filter_menu_requested = true;
  frame(r());
  ASSERT_TRUE(r().panels.filters);
  EXPECT_EQ(r().filters_tab, tab);
  sort(SortKind::Menu);
  ASSERT_TRUE(r().sort_menu);
  EXPECT_EQ(r().sort_menu->tab, tab);
  // The menu copies the button's anchor and the active tab's id when it opens.
  EXPECT_EQ(r().sort_menu->anchor, (toolkit::Point{120, 40}));
  EXPECT_FALSE(r().panels.filters);
  EXPECT_FALSE(r().filters_tab);
  sort(SortKind::Menu);
  EXPECT_FALSE(r().sort_menu);
  // The filters request is a toggle too.
  r().filter_menu_requested = true;
  frame(r());
  r().filter_menu_requested = true;
  frame(r());
  EXPECT_FALSE(r().panels.filters);
}

TEST_F(WorkbenchRequests, SortKindsChangeTheCompareTabOrTheExplorerPanel) {
  start_active();
  // This is a copy, while now below refers to the live configuration. The three flags are flipped
  // rather than set, so they can only be checked against the earlier values.
  const view::sort::SortConfig before = state().stage.sort;
  // 2 and 3 are the highest values accepted for Grouping and Key; the Key request with 4 further
  // down is the first one refused.
  sort(SortKind::Grouping, 2);
  sort(SortKind::Key, 3);
  sort(SortKind::Descending);
  sort(SortKind::NaturalNumbers);
  sort(SortKind::IgnoreCase);
  const view::sort::SortConfig& now = state().stage.sort;
  EXPECT_EQ(now.grouping, view::sort::SortGrouping::Interleaved);
  EXPECT_EQ(now.key, view::sort::SortKey::Extension);
  EXPECT_EQ(now.ascending, !before.ascending);
  EXPECT_EQ(now.natural_numbers, !before.natural_numbers);
  EXPECT_EQ(now.case_insensitive, !before.case_insensitive);
  // A change on a compare tab also marks its sort as set here. The explorer branch keeps no such
  // mark.
  EXPECT_EQ(state().view_value_marks[CompareTabState::Sort], CompareTabState::kSetHere);
  // A value out of range changes nothing.
  sort(SortKind::Key, 4);
  EXPECT_EQ(state().stage.sort.key, view::sort::SortKey::Extension);

  const app::QuibraURI explore{app::QuibraURI::Explore{dir / "a", dir / "b"}};
  // The tab's id is looked up among the compare tabs first and then among the explorer tabs, so
  // activating this tab is enough to redirect the sort.
  const app::TabId explorer = r().state.add_tab(explore, app::SessionContext::from_uri(explore));
  r().state.activate_tab(explorer);
  ExplorerTabState& e = r().explorer_tabs[explorer];
  e.panels[1].emplace();
  e.active_panel = 1;
  sort(SortKind::Key, 1);
  EXPECT_EQ(e.panels[1]->sort.key, view::sort::SortKey::Size);
  e.active_panel = 0;  // a panel that is not there
  // Index 0 is within the array but holds no panel, so the request ends there and does not fall
  // through to panel 1, which keeps Size.
  sort(SortKind::Key, 2);
  EXPECT_EQ(e.panels[1]->sort.key, view::sort::SortKey::Size);
}

TEST_F(WorkbenchRequests, ProfileRequestsAreTakenOnceAndTheMenuFlips) {
  start_active();
  // All three flags go through one frame, which applies save, then reset, then the menu, whatever
  // order they were set in here.
  r().profile_reset_requested = true;
  r().profile_save_requested = true;
  r().profile_menu_requested = true;
  frame(r());
  EXPECT_FALSE(r().profile_reset_requested || r().profile_save_requested);
  EXPECT_TRUE(r().profile_popover_open);
  r().profile_menu_requested = true;
  frame(r());
  EXPECT_FALSE(r().profile_popover_open);
}

TEST_F(WorkbenchRequests, SelectionAndExplorerRequestsGoToTheirOwnersOnce) {
  start_active();
  r().pending_selection_request = uint8_t(request_codes::SelectionAction::UpdateRight);
  // Without an explorer tab the explorer's request is only taken.
  r().explorer_op_request = uint8_t(request_codes::ExplorerOp::ShowMenu);
  // The second frame would repeat a request that was not cleared; a single entry in seams shows
  // that it ran once.
  frame(r());
  frame(r());
  EXPECT_THAT(seams, ElementsAre("request_sync 0 update"));
  EXPECT_FALSE(r().pending_selection_request);
  // 255 is the idle value the frame puts back when it takes the request.
  EXPECT_EQ(r().explorer_op_request, 255);
}

TEST_F(WorkbenchRequests, ItemDetailsForEveryRowAreKeptForNewTabs) {
  start_active();
  struct Step {
    request_codes::ItemDetails request;
    bool all;
  };
  using D = request_codes::ItemDetails;
  // The steps build on each other: the first toggle turns the details off because ShowAll left
  // them on, and the second turns them on again. The saved setting must follow each time.
  for (const Step& s : {Step{D::ShowAll, true}, Step{D::ToggleAll, false}, Step{D::ToggleAll, true},
                        Step{D::HideAll, false}}) {
    r().item_details_request = uint8_t(s.request);
    frame(r());
    EXPECT_EQ(stage().details.all, s.all);
    EXPECT_EQ(r().settings.snapshot().editor.item_details, s.all);
  }
}

TEST_F(WorkbenchRequests, AFreshExplorerTabAndANewWindow) {
  start_active();
  const size_t tabs = r().state.tabs().tabs().size();
  r().new_explorer_tab_requested = true;
  frame(r());
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs + 1);
  EXPECT_NE(r().state.tabs().active_tab().id, tab);
  const size_t windows = shell->get().window_roots().size();
  r().new_window_requested = true;
  frame(r());
  EXPECT_FALSE(r().new_window_requested);
  // The new window is deferred past the update that took the request, yet it is there once this
  // one frame call returns.
  EXPECT_EQ(shell->get().window_roots().size(), windows + 1) << "opened after the update";
}

TEST_F(WorkbenchRequests, TheFolderPickerOpensARepositoryAndACancelChangesNothing) {
  start_active();
  // These services record each pick and hold it until answer_pick, so the test decides when the
  // user answers and with what.
  auto services = std::make_shared<toolkit::TestNativeServices>();
  shell->get().native_services = services;
  const std::vector<std::string> before = links();

  r().open_repository_requested = true;
  frame(r());
  ASSERT_EQ(services->picks.size(), 1u);
  EXPECT_EQ(services->picks[0].title, "Open Repository");
  EXPECT_EQ(services->picks[0].kind, toolkit::PickOptions::Kind::OpenFolders);
  EXPECT_FALSE(services->picks[0].multiple);
  // An empty answer stands for a cancelled picker.
  services->answer_pick(std::nullopt);
  frame(r());
  EXPECT_EQ(links(), before) << "cancelled";

  // A work tree's subfolder opens the work tree.
  std::filesystem::create_directories(dir / "a" / ".git");
  // The .git folder makes a the work tree, so picking a/sub must open a tab on a.
  std::filesystem::create_directories(dir / "a" / "sub");
  r().open_repository_requested = true;
  frame(r());
  services->answer_pick(std::vector<std::filesystem::path>{dir / "a" / "sub"});
  frame(r());
  ASSERT_EQ(links().size(), before.size() + 1);
  const app::QuibraURI& opened = r().state.tabs().active_tab().link;
  const auto* repo = opened.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(repo) << opened.to_uri_string();
  EXPECT_EQ(repo->path, dir / "a");
}

TEST_F(WorkbenchRequests, APickerAnsweredAfterItsWindowWentDoesNothing) {
  start_active();
  auto services = std::make_shared<toolkit::TestNativeServices>();
  shell->get().native_services = services;
  r().open_repository_requested = true;
  frame(r());
  ASSERT_EQ(services->picks.size(), 1u);
  application->close_window(r().window_id());
  // The test lets go of its own handle to the root and runs the platform idle before answering, so
  // the answer arrives when the asking window is gone.
  root.reset();
  platform.run_until_idle();
  services->answer_pick(std::vector<std::filesystem::path>{dir / "a"});
  platform.run_until_idle();
  // The remaining windows are searched as well, since a late answer must not open its repository
  // in one of them. If none remain, the test still shows that the answer was handled without a
  // crash.
  for (const toolkit::Entity<UiRoot>& w : shell->get().window_roots())
    for (const app::Tab& t : w->state.tabs().tabs())
      EXPECT_FALSE(t.link.is<app::QuibraURI::Repo>());
}

}  // namespace
}  // namespace quibra::ui
