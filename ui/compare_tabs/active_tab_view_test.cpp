// A compare tab in the frame: the view step before the compare view draws,
// the move to a new session, pairs re-paired under the tab and side swaps.
#include <chrono>
#include <thread>

#include "core/compare/align.h"
#include "core/compare/filter.h"
#include "core/session/aligned.h"
#include "core/vfs/local_fs.h"
#include "fmt/format.h"
#include "ui/compare_tabs/active_tab_sizes.h"
#include "ui/places/history_view.h"
#include "ui/shell/shell_testing.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_tabs/open_in_tab.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using core::model::kLeft;
using core::model::SideId;
using testing::ShellTest;

// Tests drive a tab in one of two ways. A recorder feeds it snapshots made by hand, so each stage
// of a scan can be held still between two frames. A session spawned by the root scans real
// folders, and the test must then wait for it with until() or by drawing frames in a loop.
class TabFrame : public ShellTest {
 protected:
  // The link and the context come from one URI, so they name the same two folders. The tab is
  // activated because a frame draws the active tab's view, and a tab left in the background would
  // not go through that step.
  app::TabId add_active(UiRoot& root, const fs::path& left, const fs::path& right) {
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    app::TabId tab = root.state.add_tab(link, app::SessionContext::from_uri(link));
    root.state.activate_tab(tab);
    return tab;
  }
  // The paired session of two folders as a first scan leaves it.
  std::shared_ptr<const core::model::Session> paired(const fs::path& left, const fs::path& right) {
    // Both sides read the local disk through an empty filter, so the session lists what the test
    // has written up to this call. Files written later need a second call, which is how tests get
    // a "before" and an "after" session.
    auto out = core::align::run_pioneer_paired({core::vfs::LocalFs::arc(), core::vfs::LocalFs::arc()}, left, right,
                                               core::filter::FileFilter::shared_empty(), false, std::nullopt);
    EXPECT_TRUE(out);
    // The first publish carries the projected rows; without them a frame
    // that projects keeps no selection.
    auto statuses = core::align::compute_statuses_with_overrides(out->session, {});
    // The roll is set while the session can still be changed; after the next line it is shared as
    // const.
    out->session.roll = core::coordinator::aligned::build_aligned_roll(out->session, statuses).roll;
    return std::make_shared<const core::model::Session>(std::move(out->session));
  }
  // Tests that publish a second ready snapshot pass a higher generation, such as 2 after the
  // default 1.
  static SessionSnapshot ready(std::shared_ptr<const core::model::Session> session, bool scan_done,
                               uint64_t generation = 1) {
    SessionSnapshot snap = SessionSnapshot::initial();
    // The statuses are computed before the session pointer is moved into the snapshot two lines
    // below; in the other order this would dereference an empty pointer.
    auto statuses = std::make_shared<core::align::SessionStatuses>(
        core::align::compute_statuses_with_overrides(*session, {}));
    snap.load.value = LoadProgress::Ready{std::move(session), std::move(statuses)};
    snap.scan_done = scan_done;
    snap.generation = generation;
    return snap;
  }
  // A handle whose snapshots the test publishes and whose commands it reads.
  struct Recorder {
    std::shared_ptr<SessionHandle> handle;
    // The same slot the handle reads its snapshots from, so what publish() stores is what the next
    // frame sees.
    std::shared_ptr<base::AtomicSlot<SessionSnapshot>> slot;
    std::shared_ptr<base::Receiver<SessionCmd>> commands;
    void publish(SessionSnapshot s) const { slot->store(std::move(s)); }
    // Drains the queue: a second call returns just what was sent in between. Commands other than
    // OpenFile are taken out too and dropped, so an empty result means no file was opened, not
    // that nothing was sent.
    std::vector<std::string> received() const {
      std::vector<std::string> out;
      while (auto c = commands->try_recv())
        if (auto* open = std::get_if<SessionCmd::OpenFile>(&c->value))
          out.push_back(fmt::format("open {} {}", open->side.value, open->file.value));
      return out;
    }
  };
  Recorder recorder(SessionSnapshot snapshot) {
    auto shared = core::coordinator::handle::SessionShared::fresh();
    shared.snapshot->store(std::move(snapshot));
    Recorder r;
    // Copied before shared is moved into the handle below, since this is the test's way to keep
    // publishing.
    r.slot = shared.snapshot;
    // Commands collect here until received() takes them out, and many tests never call it, so the
    // channel has room for far more than a few frames send.
    auto [tx, rx] = base::bounded<SessionCmd>(256);
    r.commands = std::make_shared<base::Receiver<SessionCmd>>(std::move(rx));
    r.handle = std::shared_ptr(SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    return r;
  }
  // A tab over the recorder's session, drawn once.
  app::TabId tab_over(UiRoot& root, const Recorder& r) {
    // The two folders need not exist: the recorder's snapshots take the place of a scan, and
    // several tests never create them.
    app::TabId tab = add_active(root, dir / "l", dir / "r");
    auto model = SessionModel::create(r.handle, {dir / "l", dir / "r"}, {}, 1);
    CompareTabState s = CompareTabState::create(model, {}, "", std::nullopt, true, true);
    s.outbox = root.outbox;
    // The state is in place before the first frame, so the frame works on the recorder's handle
    // instead of a session of its own.
    root.compare_tabs.insert_or_assign(tab, std::move(s));
    return tab;
  }
  // The full path of the last frame's element whose id is `id`.
  std::string path_of(const UiRoot& root, const std::string& id) {
    // Matches the whole path or its last part after a slash, so "close" would find "bar/close" but
    // not "bar/tab-close". An id that was not drawn gives an empty string, which callers assert
    // against before they click.
    for (const std::string& p : dump_paths(root))
      if (p == id || p.ends_with("/" + id)) return p;
    return {};
  }
};

// --- the view step ---

TEST(ActiveTabSizes, EstimatesBeforeTheViewMeasuresItself) {
  // Both steps are scaled by the zoom and each has its own floor. At zoom 2 a height of 1000 gives
  // 1000 - 400 = 600, and the find bar takes 68 more, leaving 532. A height of 380 gives 180,
  // which passes the first floor, but the bar with its replace row leaves 116, so the second floor
  // lifts it to 160.
  struct Case {
    const char* name;
    float height, scale, panel;
    bool find, replace;
    float want;
  } cases[] = {
      {"panel closed", 1000, 1, 0, false, false, 800},
      {"find bar open", 1000, 1, 0, true, false, 766},
      {"with its replace row", 1000, 1, 0, true, true, 736},
      {"replace row without the bar", 1000, 1, 0, false, true, 800},
      {"panel open", 1000, 1, 300, false, false, 500},
      {"zoomed", 1000, 2, 0, true, false, 532},
      {"too small", 300, 1, 0, false, false, 160},
      {"too small with the find bar", 380, 1, 0, true, true, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float estimate = active_tab_sizes::viewport_estimate(c.height, c.scale, c.panel);
    EXPECT_FLOAT_EQ(active_tab_sizes::find_bar_reduced(estimate, c.scale, c.find, c.replace), c.want);
  }
  // The gutter and the divider take 38 + 3 = 41 pixels per unit of zoom: (1000 - 41) / 2 = 479.5,
  // and at zoom 2 (1000 - 82) / 2 = 459. A width of 40 is first raised to 120, which leaves 39.5 a
  // side, and that is raised to 60.
  EXPECT_FLOAT_EQ(active_tab_sizes::side_width(1000, 1), 479.5f);
  EXPECT_FLOAT_EQ(active_tab_sizes::side_width(1000, 2), 459);
  EXPECT_FLOAT_EQ(active_tab_sizes::side_width(40, 1), 60) << "the width is at least 120, each side at least 60";
}

TEST_F(TabFrame, TheFrameStoresTheEstimatesWithThePanelItLeavesOut) {
  install();
  auto root = open();
  auto r = recorder(SessionSnapshot::initial());
  app::TabId tab = tab_over(root.get(), r);
  // Both passes use the same tab, so the second one also shows that the estimate is computed again
  // on each frame and not kept from the first.
  for (bool panel : {false, true}) {
    SCOPED_TRACE(panel ? "panel open" : "panel closed");
    root->workbench.open = panel;
    frame(root.get());
    // The expected values come from the window's own size and zoom, so the test does not depend on
    // the size the test window happens to have.
    const auto size = root->window().viewport_size();
    const float z = root->effective_zoom();
    float panel_height = panel ? root->clamped_panel_height(size.height) : 0;
    if (panel) {
      // Makes sure the open panel takes up real height; with a height of zero both passes would
      // check the same thing.
      EXPECT_GE(panel_height, 120 * z);
    }
    const CompareTabState& s = root->compare_tabs.at(tab);
    // The session here is not loaded, yet the sizes are stored: the frame sets them before it
    // settles for the scanning message.
    EXPECT_FLOAT_EQ(s.viewport_height, active_tab_sizes::viewport_estimate(size.height, z, panel_height));
    EXPECT_FLOAT_EQ(s.side_widths[0], active_tab_sizes::side_width(size.width, z));
    EXPECT_FLOAT_EQ(s.side_widths[1], s.side_widths[0]);
    EXPECT_TRUE(painted(root.get(), "Scanning folders…"));
  }
}

TEST_F(TabFrame, ARestoredTabWhoseFoldersAreMissingShowsTheGateAndStartsNoSession) {
  install();
  auto root = open();
  app::TabId found = add_active(root.get(), folder("left"), folder("right"));
  using app::root_check::RootState;
  // A mark that is not being checked and has no roots recorded, so there is no missing folder for
  // the gate to show.
  root->root_marks[found] = TabRoots{.checking = false, .roots = {}, .check = 0};
  // Becoming active, the marked tab is probed again; its answer comes from
  // the background executor.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The answer arrives between frames, so frames are drawn until the comparison exists. Running
  // out of time also ends the loop, and the expectation after it tells the two outcomes apart.
  do {
    frame(root.get());
    if (root->compare_tabs.contains(found)) break;
    std::this_thread::sleep_for(1ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_TRUE(root->compare_tabs.contains(found)) << "with both folders there the comparison runs";

  app::TabId tab = add_active(root.get(), dir / "gone-left", folder("right"));
  // A default mark counts as still being checked. The gate is then returned before
  // ensure_compare_tab is reached, which is why no state appears for this tab.
  root->root_marks[tab] = TabRoots{};
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Checking folders…"));
  EXPECT_FALSE(root->compare_tabs.contains(tab)) << "no session while the folders are checked";

  // The answer is written by hand: left missing, right reachable. The gate must name just the side
  // that is gone, together with its full path.
  root->root_marks[tab] = TabRoots{.checking = false,
                                   .roots = {RootEntry{dir / "gone-left", RootState::missing()},
                                             RootEntry{dir / "right", RootState::reachable()}},
                                   .check = 0};
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "The left folder is gone"));
  EXPECT_FALSE(painted(root.get(), "The right folder is gone"));
  EXPECT_TRUE(painted(root.get(), (dir / "gone-left").string()));
  EXPECT_TRUE(painted(root.get(), "Close Tab"));
  EXPECT_FALSE(root->compare_tabs.contains(tab));
  std::string close = path_of(root.get(), "missing-root-close");
  ASSERT_FALSE(close.empty());
  click(root.get(), close);
  EXPECT_FALSE(root->state.tabs().index_of(tab)) << "the gate's button closes the tab";
}

TEST_F(TabFrame, ATabOnASubFolderScansUntilTheSnapshotHoldsItThenShowsItAsItsRoot) {
  install();
  write(dir / "a/top.txt", "1");
  write(dir / "b/top.txt", "2");
  // Paired before the folder x is written, so this session does not know it; the one paired after
  // the writes does. Moving the writes up would make the two sessions alike and leave nothing to
  // wait for.
  auto before = paired(dir / "a", dir / "b");
  write(dir / "a/x/f.txt", "1");
  write(dir / "b/x/f.txt", "2");
  auto after = paired(dir / "a", dir / "b");
  auto root = open();
  auto r = recorder(ready(before, false));
  app::TabId tab = tab_over(root.get(), r);
  // A pending root that the first snapshot cannot resolve. The scan is not done, so the frame
  // shows the scanning message and keeps the root for a later try.
  root->compare_tabs.at(tab).view_root = ViewRoot{"x", {}};
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Scanning folders…"));
  EXPECT_TRUE(root->compare_tabs.at(tab).view_root);

  // The scan is still marked as running, so it is the folder's arrival that settles the root, not
  // the end of the scan.
  r.publish(ready(after, false, 2));
  frame(root.get());
  const CompareTabState& s = root->compare_tabs.at(tab);
  EXPECT_FALSE(s.view_root);
  ASSERT_TRUE(s.stage.aligned.root);
  // The stage keeps the root as a folder pairing, so the name is looked up through the pairing's
  // left side.
  auto left = after->folder_align(*s.stage.aligned.root).sides[0];
  ASSERT_TRUE(left);
  EXPECT_EQ(after->side(kLeft).folder(*left).name, "x");
  EXPECT_FALSE(painted(root.get(), "Scanning folders…"));
}

TEST_F(TabFrame, ARestoreWithoutARootFolderIsAppliedAtOnceAndOneWithARootWaitsForIt) {
  install();
  write(dir / "l/sub/f.txt", "1");
  write(dir / "r/sub/f.txt", "2");
  auto root = open();
  auto session = paired(dir / "l", dir / "r");
  auto r = recorder(ready(session, false));
  app::TabId tab = tab_over(root.get(), r);
  // With neither a root folder nor an anchor there is nothing to look for in the session, so the
  // restore does not wait even though scan_done is false.
  StageRestore plain;
  plain.layout = app::stage_restore::RestoredLayout::List;
  plain.values.emplace();
  plain.values->soft_wrap = false;
  root->compare_tabs.at(tab).stage_restore = plain;
  frame(root.get());
  {
    const CompareTabState& s = root->compare_tabs.at(tab);
    EXPECT_FALSE(s.stage_restore) << "applied while the scan still runs";
    EXPECT_TRUE(s.stage.aligned.list_layout);
    EXPECT_FALSE(s.stage.soft_wrap);
    // Applying remembered values fills all six marks with kRemembered, though this restore changed
    // just the soft wrap.
    EXPECT_EQ(s.view_value_marks, (std::array<uint8_t, 6>{2, 2, 2, 2, 2, 2}));
  }

  StageRestore rooted;
  // A root path alone makes the restore wait for the end of the scan, even though this session
  // already lists both the folder and the anchored file. Until then the folder's pairing serves as
  // a provisional anchor.
  rooted.root_rel_path = "sub";
  rooted.anchor.emplace();
  rooted.anchor->file_rel_path.left = "sub/f.txt";
  rooted.anchor->line.left = 0;
  root->compare_tabs.at(tab).stage_restore = rooted;
  frame(root.get());
  {
    const CompareTabState& s = root->compare_tabs.at(tab);
    EXPECT_TRUE(s.stage_restore) << "waits for the scan";
    ASSERT_TRUE(s.follow.provisional_anchor);
    ASSERT_TRUE(s.stage.aligned.scroll_anchor);
    // The view projects in the same frame and keeps its anchor on the row
    // it restored to: the folder, or the first item inside it.
    const core::model::AlignId at = s.stage.aligned.scroll_anchor->id;
    const auto* file = std::get_if<FileAlignId>(&at.value);
    EXPECT_TRUE(at == core::model::AlignId::folder(*s.follow.provisional_anchor) ||
                (file && session->file_align(*file).parent == s.follow.provisional_anchor));
  }
  // The same session is published again with the scan marked as complete, so completion is the one
  // thing that releases the restore.
  r.publish(ready(session, true, 2));
  frame(root.get());
  const CompareTabState& s = root->compare_tabs.at(tab);
  EXPECT_FALSE(s.stage_restore);
  // With a single pairing in the session, id 0 below can only be sub/f.txt.
  ASSERT_EQ(session->file_aligns.size(), 1u);
  EXPECT_TRUE(s.stage.aligned.is_expanded(FileAlignId(0))) << "the anchored pair opens";
  ASSERT_TRUE(s.stage.aligned.scroll_anchor);
  EXPECT_EQ(s.stage.aligned.scroll_anchor->id, core::model::AlignId::file(FileAlignId(0)));
}

TEST_F(TabFrame, AFailedSessionShowsItsText) {
  install();
  auto root = open();
  SessionSnapshot failed = SessionSnapshot::initial();
  // The frame puts "Comparison failed: " before this text; a null reason would leave just the
  // prefix.
  failed.load.value = LoadProgress::Failed{std::make_shared<const std::string>("cannot read the left folder")};
  auto r = recorder(failed);
  tab_over(root.get(), r);
  frame(root.get());
  EXPECT_TRUE(painted(root.get(), "Comparison failed: cannot read the left folder"));
}

TEST_F(TabFrame, RelativePathsResolveOnTheirSideOnly) {
  write(dir / "l/src/a.txt", "1");
  write(dir / "l/src/b.txt", "1");
  write(dir / "l/zeta/c.txt", "1");
  // A folder on one side alone: lookups on the left must not find it, while the session still has
  // a pairing for it with an empty left side.
  write(dir / "r/right-only/d.txt", "1");
  auto session = paired(dir / "l", dir / "r");
  const auto& left = session->side(kLeft);
  auto b = history_view::resolve_rel_path_exact(left, "src/b.txt");
  ASSERT_TRUE(b.exact);
  const auto* file = std::get_if<core::model::FileId>(&b.item.value);
  ASSERT_TRUE(file);
  EXPECT_EQ(left.file(*file).name, "b.txt");
  EXPECT_EQ(history_view::entry_rel_path(left, b.item), "src/b.txt");
  auto zeta = history_view::resolve_rel_path_exact(left, "zeta");
  EXPECT_TRUE(zeta.exact);
  EXPECT_TRUE(std::holds_alternative<core::model::FolderId>(zeta.item.value));
  auto right_only = history_view::resolve_rel_path_exact(left, "right-only");
  EXPECT_FALSE(right_only.exact);
  EXPECT_EQ(right_only.item, core::model::FileOrFolderId{left.root}) << "the nearest folder is the root";
  // The path goes on below a file, which can hold nothing. The lookup falls back to the folder
  // around that file, so the result is src and neither a.txt nor the root.
  auto past_a_file = history_view::resolve_rel_path_exact(left, "src/a.txt/more");
  EXPECT_FALSE(past_a_file.exact);
  EXPECT_EQ(history_view::entry_rel_path(left, past_a_file.item), "src");
  EXPECT_TRUE(history_view::resolve_rel_path_exact(session->side(SideId(1)), "right-only/d.txt").exact);

  // An anchor on the right alone is looked for on the right.
  StageRestore restore;
  restore.anchor.emplace();
  restore.anchor->file_rel_path.right = "right-only/d.txt";
  EXPECT_EQ(history_view::restore_target(restore, *session), history_view::RestoreTarget{history_view::Present{}});
  // A file that is not listed yet: the target becomes the nearest known folder, which a restore
  // can show while the scan goes on.
  restore.anchor->file_rel_path.right = "right-only/later.txt";
  const auto near = history_view::restore_target(restore, *session);
  ASSERT_TRUE(std::holds_alternative<history_view::Near>(near)) << "its folder is paired, with nothing on the left";
  const auto pairing = session->folder_align(std::get<history_view::Near>(near).folder);
  ASSERT_TRUE(pairing.sides[1]);
  EXPECT_EQ(session->side(SideId(1)).folder(*pairing.sides[1]).name, "right-only");
}

// --- rebinding and following the session ---

TEST_F(TabFrame, ANewSessionOfTheModelKeepsTheOpenPairAndLeavesNoCaretBehind) {
  install();
  write(dir / "l/f.txt", "one");
  write(dir / "r/f.txt", "two");
  write(dir / "l/g.txt", "one");
  write(dir / "r/g.txt", "two");
  auto root = open();
  app::TabId tab = add_active(root.get(), dir / "l", dir / "r");
  frame(root.get());
  ASSERT_TRUE(root->compare_tabs.contains(tab));
  auto old = root->compare_tabs.at(tab).handle;
  // This session really scans the disk, so the test waits until it is loaded and complete; the
  // pairings read below would otherwise depend on timing.
  ASSERT_TRUE(until(old, [](const SessionSnapshot& s) { return s.load.ready() && s.scan_done; }));
  frame(root.get());
  {
    CompareTabState& s = root->compare_tabs.at(tab);
    const auto& session = *old->snapshot()->load.ready()->session;
    const auto& files = session.root_align().files;
    ASSERT_EQ(files.size(), 2u);
    s.stage.aligned.toggle_expanded(files[0]);
    // Puts a live caret into the old session's text. Its file id means nothing in another session,
    // so the move has to empty the editor rather than carry it over.
    root->parked_editor_tab = tab;
    root->editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  }
  core::filter::FileFilterConfig narrowed;
  // Leaving out g.txt gives the new session a different set of pairings. The open pair must
  // therefore be carried over by its relative path, not by its id.
  narrowed.exclude = {"g.txt"};
  auto next = root->spawn_compare_session(dir / "l", dir / "r", narrowed);
  // Rebinding changes the model alone; the tab takes over the new handle in the next frame.
  root->compare_tabs.at(tab).model->rebind(next, {dir / "l", dir / "r"}, SessionFilter::applied(narrowed, nullptr));
  frame(root.get());
  {
    const CompareTabState& s = root->compare_tabs.at(tab);
    EXPECT_EQ(s.handle, next);
    EXPECT_EQ(root->editor, EditorState{}) << "the live editor of the old session is emptied";
    EXPECT_EQ(s.parked_editor, EditorState{});
    // The new session may have been ready within the frame: then the
    // captured restore is applied already.
    if (s.stage_restore) {
      ASSERT_TRUE(s.stage_restore->anchor);
      EXPECT_EQ(s.stage_restore->anchor->file_rel_path.left, "f.txt");
    }
    EXPECT_EQ(s.auto_expand, CompareTabState::AutoExpand::None) << "a restore was captured";
  }
  // Lets go of the test's own reference, which would otherwise keep the old session alive while
  // the new one scans.
  old.reset();
  ASSERT_TRUE(until(next, [](const SessionSnapshot& s) { return s.load.ready() && s.scan_done; }));
  frame(root.get());
  const CompareTabState& s = root->compare_tabs.at(tab);
  EXPECT_FALSE(s.stage_restore);
  const auto& session = *next->snapshot()->load.ready()->session;
  // Only f.txt passes the filter, so the first file of the root is the pair that was open before.
  ASSERT_EQ(session.root_align().files.size(), 1u);
  EXPECT_TRUE(s.stage.aligned.is_expanded(session.root_align().files[0])) << "open again in the new session";
}

TEST_F(TabFrame, AReplacedPairCarriedOverOpenOpensItsFilesAgain) {
  install();
  write(dir / "l/a.txt", "1");
  write(dir / "r/a.txt", "2");
  write(dir / "l/b.txt", "1");
  write(dir / "r/b.txt", "2");
  auto root = open();
  auto session = paired(dir / "l", dir / "r");
  auto r = recorder(ready(session, true));
  app::TabId tab = tab_over(root.get(), r);
  ASSERT_EQ(session->file_aligns.size(), 2u);
  root->compare_tabs.at(tab).stage.aligned.toggle_expanded(FileAlignId(1));
  frame(root.get());
  // Gives the baseline and also empties the queue, so the check after the next snapshot sees new
  // commands alone.
  EXPECT_TRUE(r.received().empty()) << "nothing retired";

  // The coordinator re-pairs b.txt: a new pairing takes the old one's place.
  core::model::Session repaired = *session;
  core::model::FileAlign moved = repaired.file_align(FileAlignId(1));
  moved.id = FileAlignId(2);
  // The new pairing is appended so that its position, 2, equals its id. The old one stays in the
  // vector, and the folder's list is what stops naming it.
  repaired.file_aligns.push_back(moved);
  for (FileAlignId& f : repaired.folder_align(core::model::FolderAlignId(0)).files)
    if (f == FileAlignId(1)) f = FileAlignId(2);
  r.publish(ready(std::make_shared<const core::model::Session>(std::move(repaired)), true, 2));
  frame(root.get());
  const CompareTabState& s = root->compare_tabs.at(tab);
  EXPECT_TRUE(s.stage.aligned.is_expanded(FileAlignId(2)));
  EXPECT_FALSE(s.stage.aligned.is_expanded(FileAlignId(1)));
  // The new pairing has the same two files, and each side is requested once, left before right.
  EXPECT_EQ(r.received(), (std::vector<std::string>{fmt::format("open 0 {}", moved.sides[0]->value),
                                                    fmt::format("open 1 {}", moved.sides[1]->value)}));
  // Nothing was published since the last frame, so no file may be requested a second time.
  frame(root.get());
  EXPECT_TRUE(r.received().empty()) << "an unchanged snapshot does the step once";
}

TEST_F(TabFrame, SideSwapsFollowTheParityAndAlwaysClearThePairSet) {
  install();
  auto root = open();
  auto r = recorder(SessionSnapshot::initial());
  app::TabId tab = tab_over(root.get(), r);
  // The steps build on each other, because swap_seen stays with the tab. Going to 2 is an even
  // change, so the sides keep their places but the pair set is cleared. From 2 to 3 is odd, so {1,
  // 2} becomes {2, 1}. Staying at 3 is no change, and both are left alone.
  struct Step {
    const char* name;
    uint64_t swaps;
    std::array<uint32_t, 2> per_side;
    bool cleared;
  } steps[] = {{"two swaps between frames", 2, {1, 2}, true},
               {"one more", 3, {2, 1}, true},
               {"none since", 3, {1, 2}, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    CompareTabState& s = root->compare_tabs.at(tab);
    // Set again for each step, so every result is measured from the same start.
    s.follow.pair_set = {FileAlignId(4)};
    s.follow.per_side = {1, 2};
    SessionSnapshot snap = SessionSnapshot::initial();
    snap.swap_generation = step.swaps;
    r.publish(snap);
    frame(root.get());
    const CompareTabState& after = root->compare_tabs.at(tab);
    EXPECT_EQ(after.follow.per_side, step.per_side);
    EXPECT_EQ(after.follow.pair_set.empty(), step.cleared);
    EXPECT_EQ(after.swap_seen, step.swaps);
  }
}

TEST_F(TabFrame, ANewSessionWaitsWhileTheOldOneHoldsUnsavedEditsAndEachAnswerActs) {
  install();
  write(dir / "l/f.txt", "left");
  write(dir / "r/f.txt", "right");
  auto session = paired(dir / "l", dir / "r");
  SessionSnapshot dirty = ready(session, true);
  auto edited = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer("edited"), std::nullopt));
  edited.dirty = true;
  // Contents are keyed by side and file id. This one entry with its dirty flag is what makes the
  // old session count as having unsaved edits.
  dirty.contents.emplace(std::pair(kLeft, *session->file_aligns[0].sides[0]), edited);

  struct Case {
    const char* button;
    bool rebound;
    bool saved;
  } cases[] = {{"close-cancel", false, false}, {"close-discard", true, false}, {"close-save", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto root = open();
    std::vector<std::pair<app::TabId, bool>> saves;
    // Records the request instead of writing files, so saving finishes when the test publishes a
    // snapshot without the edit.
    root->editing.save_all_in_tab = [&](app::TabId t, bool closing) { saves.emplace_back(t, closing); };
    auto old = recorder(dirty);
    auto fresh = recorder(ready(session, true));
    app::TabId tab = tab_over(root.get(), old);
    auto model = root->compare_tabs.at(tab).model;
    // The model now holds the new session while the tab still shows the old one; the frame asks
    // before it joins the two again.
    model->rebind(fresh.handle, {dir / "l", dir / "r"}, {});
    frame(root.get());
    EXPECT_EQ(root->compare_tabs.at(tab).handle, old.handle) << "the rebind waits";
    EXPECT_EQ(root->rebind_question, tab);
    EXPECT_TRUE(painted(root.get(), "Discard and Change"));
    std::string button = path_of(root.get(), c.button);
    ASSERT_FALSE(button.empty());
    click(root.get(), button);
    // The tab's handle changes within a frame, so one is drawn after the click before the outcome
    // is read.
    frame(root.get());
    const CompareTabState& s = root->compare_tabs.at(tab);
    EXPECT_EQ(s.handle, c.rebound ? fresh.handle : old.handle);
    EXPECT_FALSE(root->rebind_question) << "asked once";
    using Saves = std::vector<std::pair<app::TabId, bool>>;
    const Saves want_saves = c.saved ? Saves{{tab, true}} : Saves{};
    EXPECT_EQ(saves, want_saves);
    if (std::string(c.button) == "close-cancel") {
      EXPECT_TRUE(model->holds(old.handle)) << "the model lets its new spawn go";
      // The one reference left is the recorder's, so neither the model nor the tab keeps the
      // rejected session alive.
      EXPECT_EQ(fresh.handle.use_count(), 1);
    }
    if (c.saved) {
      // This snapshot has no contents and so no dirty file. The tab then moves to the new session
      // without asking again.
      old.publish(ready(session, true, 2));
      frame(root.get());
      EXPECT_EQ(root->compare_tabs.at(tab).handle, fresh.handle) << "once saved, the tab moves on";
    }
    root->compare_tabs.clear();
  }
}

// --- pending records ---

TEST_F(TabFrame, ACarriedFolderOnTheRightAloneIsSelectedThereAndAnUnlistedOneWaitsForTheScan) {
  install();
  write(dir / "l/both/f.txt", "1");
  write(dir / "r/both/f.txt", "1");
  write(dir / "r/only/g.txt", "1");
  auto root = open();
  auto session = paired(dir / "l", dir / "r");
  auto r = recorder(ready(session, false));
  app::TabId tab = tab_over(root.get(), r);
  // The carry names the link it was made for, so it is given the tab's own.
  const app::QuibraURI link = root->state.tabs().active_tab().link;
  root->pending_carries[tab] = PendingCarry{link, "only", 0};
  frame(root.get());
  EXPECT_FALSE(root->pending_carries.contains(tab));
  auto want = compare_carry::align_at(*session, "only");
  ASSERT_TRUE(want);
  const auto& focus = root->compare_tabs.at(tab).stage.aligned.row_selection.focus;
  ASSERT_TRUE(focus);
  EXPECT_EQ(*focus, (view::selection::SelectionItem{*want, SideId(1)})) << "the side that holds it";

  // No side lists this path, so the outcome depends on the scan: kept while it runs, dropped once
  // it is complete.
  root->pending_carries[tab] = PendingCarry{link, "later/h.txt", 1};
  frame(root.get());
  EXPECT_TRUE(root->pending_carries.contains(tab)) << "the scan may still list it";
  // The session is the same as before; just the end of the scan is new.
  r.publish(ready(session, true, 2));
  frame(root.get());
  EXPECT_FALSE(root->pending_carries.contains(tab)) << "given up once the scan is complete";
}

TEST_F(TabFrame, ANewFileIsOpenedForTypingOnceItsContentIsOpenUnlessTheFocusMovedAway) {
  install();
  write(dir / "l/old.txt", "1");
  write(dir / "r/old.txt", "1");
  // Paired before new.txt is written, so the entry cannot be found in the first snapshot. The file
  // is then created on the left alone, which gives a pairing without a right side.
  auto before = paired(dir / "l", dir / "r");
  write(dir / "l/new.txt", "");
  auto after = paired(dir / "l", dir / "r");
  for (bool click_elsewhere : {false, true}) {
    SCOPED_TRACE(click_elsewhere ? "clicked elsewhere" : "left alone");
    auto root = open();
    auto r = recorder(ready(before, false));
    app::TabId tab = tab_over(root.get(), r);
    NewEntry entry;
    entry.path = "new.txt";
    // Far enough ahead of the root's clock that the entry cannot expire during the test; it must
    // end through the content being open.
    entry.deadline = root->now() + std::chrono::hours(1);
    entry.open_for_typing = true;
    root->new_entries[tab] = entry;
    frame(root.get());
    ASSERT_TRUE(root->new_entries.contains(tab)) << "not listed yet";
    EXPECT_FALSE(root->new_entries.at(tab).found);

    r.publish(ready(after, false, 2));
    frame(root.get());
    ASSERT_TRUE(root->new_entries.contains(tab));
    auto found = new_entry::new_entry_align(*after, entry);
    ASSERT_TRUE(found);
    // Being listed is not enough: the pairing is noted, but the entry stays because its content is
    // not open yet.
    EXPECT_EQ(root->new_entries.at(tab).found, found);
    CompareTabState& s = root->compare_tabs.at(tab);
    auto old = compare_carry::align_at(*after, "old.txt");
    ASSERT_TRUE(old);
    // What the projected rows' selection leaves, or the user's click.
    s.stage.aligned.select_row({click_elsewhere ? *old : *found, core::model::kLeft});

    const FileAlignId pair = std::get<FileAlignId>(found->value);
    const auto file = *after->file_align(pair).sides[0];
    // The same session with the file's content added. The text is empty, as in a new file, so it
    // is the entry's presence that counts and not its length.
    SessionSnapshot open = ready(after, false, 3);
    auto content = core::content::ContentSnapshot::of_loaded(
        core::content::FileContentReadonly::of_bytes(core::content::ContentBytes::buffer(""), std::nullopt));
    open.contents.emplace(std::pair(kLeft, file), content);
    r.publish(open);
    frame(root.get());
    // The entry is used up in both cases; the selected row decides whether a caret is placed.
    EXPECT_FALSE(root->new_entries.contains(tab));
    if (click_elsewhere) {
      EXPECT_FALSE(root->editor.text_focus) << "no caret";
    } else {
      ASSERT_TRUE(root->editor.text_focus);
      // Pane 0 is the left side, the one that holds the new file.
      EXPECT_EQ(*root->editor.text_focus, (EditorFocus{tab, 0, file}));
      EXPECT_EQ(root->parked_editor_tab, tab);
    }
    root->compare_tabs.clear();
  }
}

TEST_F(TabFrame, ARepositoryRevealWaitsForAFollowerStillBeingRetargeted) {
  install();
  write(dir / "l/f.txt", "1");
  write(dir / "r/f.txt", "2");
  auto root = open();
  auto session = paired(dir / "l", dir / "r");
  auto r = recorder(ready(session, true));
  app::TabId follower = tab_over(root.get(), r);
  app::QuibraURI next{app::QuibraURI::Compare{folder("l2"), folder("r2")}};
  // Another tab is drawn, so the follower's retarget stays pending.
  add_active(root.get(), folder("x"), folder("y"));
  // The reveal is meant for a link the follower does not have yet. The pending retarget to that
  // link is the reason to keep it.
  root->pending_retargets[follower] = next;
  root->repository_reveals[follower] = RepositoryReveal{next, "f.txt"};
  frame(root.get());
  EXPECT_TRUE(root->repository_reveals.contains(follower)) << "waits for the retarget";
  // Removed without being carried out, so the follower still has its old link and nothing is left
  // that would bring the awaited one.
  root->pending_retargets.erase(follower);
  frame(root.get());
  EXPECT_FALSE(root->repository_reveals.contains(follower)) << "another link and no retarget: dropped";

  // The follower's present link, so the reveal applies at once. The other tab is still the active
  // one, which shows that a reveal also reaches a tab that is not drawn.
  const app::QuibraURI own = root->state.tabs().tabs()[*root->state.tabs().index_of(follower)].link;
  root->repository_reveals[follower] = RepositoryReveal{own, "f.txt"};
  frame(root.get());
  EXPECT_FALSE(root->repository_reveals.contains(follower));
  const CompareTabState& s = root->compare_tabs.at(follower);
  auto pair = repository_files::file_pair_at(*session, "f.txt");
  ASSERT_TRUE(pair);
  EXPECT_TRUE(s.stage.aligned.is_expanded(*pair)) << "revealed and opened";
  ASSERT_TRUE(s.stage.aligned.row_selection.focus);
  EXPECT_EQ(s.stage.aligned.row_selection.focus->align, core::model::AlignId::file(*pair));
}

}  // namespace
}  // namespace quibra::ui
