// The session history: paths below a side's root, the anchor look-up, the
// labels and ages, the history menu's lines; then the recording, capture,
// reopening and the list over the real store of a fresh profile.
#include "ui/places/history_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/history.h"
#include "ui/places/history_menu.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::QuibraURI;
using app::stage_restore::StageRestore;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FileStat;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::FolderStat;
using core::model::Session;
using core::model::SessionSide;
using history_view::Missing;
using history_view::Near;
using history_view::Present;
using history_view::RestoreTarget;

// One side built by hand; children kept in byte order, as a scan leaves them.
struct SideBuilder {
  // Ids are handed out as the vector's size before each push, so an id's number is also its index
  // in `folders` or `files`.
  SessionSide side;
  // The root must be the first folder pushed: the tests pass FolderId(0) as the parent of
  // top-level items, and its name stays empty.
  SideBuilder() {
    FolderStat root;
    root.id = FolderId(0);
    side.folders.push_back(root);
  }
  // Adds a folder record and links it under `parent`, which must already exist. With the root in
  // place the first call returns id 1, the second id 2.
  FolderId folder(FolderId parent, std::string name) {
    FolderId id(uint32_t(side.folders.size()));
    FolderStat f;
    f.id = id;
    f.parent = parent;
    f.name = std::move(name);
    // The record goes in before the id is linked, since the comparison below reads the new
    // folder's name through its id.
    side.folders.push_back(f);
    // Taken after the push: growing `folders` may move its elements, and a reference to the
    // parent's children fetched earlier would then dangle.
    auto& children = side.folder(parent).folders;
    // Inserting at the lower bound keeps the children sorted whatever the order of calls. Adding
    // "src" and then "build" under the root leaves "build" first, which the binary search of the
    // look-up relies on.
    children.insert(std::lower_bound(children.begin(), children.end(), id,
                                     [&](FolderId a, FolderId b) { return side.folder(a).name < side.folder(b).name; }),
                    id);
    return id;
  }
  // Files are numbered apart from folders and sit in a child list of their own, so a folder and a
  // file of one parent can share a name.
  FileId file(FolderId parent, std::string name) {
    FileId id(uint32_t(side.files.size()));
    FileStat f;
    f.id = id;
    f.parent = parent;
    f.name = std::move(name);
    side.files.push_back(f);
    auto& children = side.folder(parent).files;
    children.insert(std::lower_bound(children.begin(), children.end(), id,
                                     [&](FileId a, FileId b) { return side.file(a).name < side.file(b).name; }),
                    id);
    return id;
  }
};

// The tree is built with two traps: `src/a.txt` is a folder while the root's `a.txt` is a file,
// and the root has both a folder and a file called `build`.
TEST(RootRelativePaths, AWalkFindsTheItemOrTheDeepestFolderOnTheWay) {
  SideBuilder b;
  const FolderId root(0);
  const FolderId src = b.folder(root, "src");
  const FolderId lib = b.folder(src, "lib");
  b.folder(src, "a.txt");  // a folder with a file's name
  b.folder(root, "build");
  b.file(root, "build");
  const FileId a = b.file(root, "a.txt");
  b.file(lib, "x.h");
  const SessionSide& side = b.side;

  EXPECT_EQ(history_view::entry_rel_path(side, {a}), "a.txt");
  EXPECT_EQ(history_view::folder_rel_path(side, lib), "src/lib");
  EXPECT_EQ(history_view::folder_rel_path(side, root), "");

  // For a path that is not found, `found` is the deepest folder reached, with `exact` false and
  // `folder` true.
  struct Case {
    const char* path;
    const char* found;  // its path below the root
    bool exact;
    bool folder;
  };
  // "src/missing/x.txt" stops at `src`, because `missing` is no child folder. "a.txt/more" stays
  // at the root: `a.txt` is not the last segment there, so it is sought among folders only. "SRC"
  // fails because names compare by bytes, and ".." is looked up as a plain name rather than as a
  // step up.
  const Case cases[] = {
      {"a.txt", "a.txt", true, false},
      {"src/lib", "src/lib", true, true},
      {"", "", true, true},
      {"src//lib/", "src/lib", true, true},
      {"/src/lib", "src/lib", true, true},
      {"src/lib/x.h", "src/lib/x.h", true, false},
      {"src/missing/x.txt", "src", false, true},
      {"missing", "", false, true},
      {"SRC", "", false, true},
      {"build", "build", true, true},
      {"src/a.txt", "src/a.txt", true, true},
      {"a.txt/more", "", false, true},
      {"src/../src", "src", false, true},
  };
  for (const Case& c : cases) {
    const history_view::Resolved r = history_view::resolve_rel_path_exact(side, c.path);
    EXPECT_EQ(history_view::entry_rel_path(side, r.item), c.found) << c.path;
    EXPECT_EQ(r.exact, c.exact) << c.path;
    EXPECT_EQ(std::holds_alternative<FolderId>(r.item.value), c.folder) << c.path;
    // Both look-ups must agree on the item, found or not; the shorter form merely drops the
    // `exact` flag.
    EXPECT_EQ(history_view::resolve_rel_path(side, c.path), r.item) << c.path;
  }
}

// Each case sets up to two anchor paths and expects one of the three results. Folder numbers
// matter here: `docs` is folder 1 on both sides, `lone` is folder 2 on the right.
TEST(RootRelativePaths, TheAnchorLookUpTakesAnExactFindOnEitherSideOverANearFolder) {
  // Left: docs/ (paired) holding old.txt; right: docs/ (paired), lone/
  // (unpaired) holding only.txt.
  Session session;
  SideBuilder l, r;
  const FolderId l_docs = l.folder(FolderId(0), "docs");
  l.file(l_docs, "old.txt");
  l.file(FolderId(0), "left.txt");
  const FolderId r_docs = r.folder(FolderId(0), "docs");
  const FolderId r_lone = r.folder(FolderId(0), "lone");
  r.file(r_lone, "only.txt");
  session.sides[0] = l.side;
  session.sides[1] = r.side;
  // Indexed by folder number: the roots share pairing 0 and the two `docs` folders share pairing
  // 1.
  session.folder_align_of[0] = {FolderAlignId(0), FolderAlignId(1)};
  // The empty third element is `lone`, a folder with no partner on the left.
  session.folder_align_of[1] = {FolderAlignId(0), FolderAlignId(1), std::nullopt};
  (void)r_docs;

  using Paths = std::pair<std::optional<std::string>, std::optional<std::string>>;
  struct Case {
    const char* what;
    std::optional<Paths> anchor;
    RestoreTarget want;
  };
  // "left.txt" exists on the left but is given as the right path, so side 1 falls back to its root
  // and yields pairing 0. "lone/gone.txt" ends at `lone`, which has no pairing; the result is
  // Missing, so the search does not climb on to the paired root.
  const Case cases[] = {
      {"no anchor", std::nullopt, Present{}},
      {"left found", Paths{"docs/old.txt", std::nullopt}, Present{}},
      {"a right-only anchor looks at side 1 only", Paths{std::nullopt, "left.txt"}, Near{FolderAlignId(0)}},
      {"left missing in a paired folder, right present", Paths{"docs/gone.txt", "lone/only.txt"}, Present{}},
      {"both missing: the left's nearest paired folder", Paths{"docs/gone.txt", "docs/gone.txt"},
       Near{FolderAlignId(1)}},
      {"nearest folder unpaired and no other side", Paths{std::nullopt, "lone/gone.txt"}, Missing{}},
      {"the right decides when the left's folder is unpaired", Paths{std::nullopt, "docs/x/y"}, Near{FolderAlignId(1)}},
  };
  for (const Case& c : cases) {
    StageRestore restore;
    // Without an anchor the optional stays empty, which is a different input from an anchor whose
    // two paths are both empty.
    if (c.anchor) {
      restore.anchor.emplace();
      restore.anchor->file_rel_path.left = c.anchor->first;
      restore.anchor->file_rel_path.right = c.anchor->second;
    }
    EXPECT_EQ(history_view::restore_target(restore, session), c.want) << c.what;
  }
}

// The ages come in pairs around each change of unit, the last millisecond before it and the first
// one after. Units round down: 3,599,999 ms is just short of 60 minutes and reads 59. Ten days
// stay days, as no larger unit exists.
TEST(HistoryLabels, AgesInWholeUnitsAndTitlesFromThePathsNames) {
  const std::pair<uint64_t, const char*> ages[] = {
      {0, "just now"},          {59'999, "just now"},      {60'000, "1 min ago"},      {3'599'999, "59 min ago"},
      {3'600'000, "1 h ago"},   {86'399'999, "23 h ago"},  {86'400'000, "1 d ago"},    {10 * 86'400'000ull, "10 d ago"},
  };
  for (const auto& [age, want] : ages) EXPECT_EQ(history_view::relative_time(age), want) << age;

  // 6 + 14 + 20 = 40 bytes, with the change from "a" to "z" at index 20.
  const std::string long_path = "/data/" + std::string(14, 'a') + std::string(20, 'z');
  ASSERT_EQ(long_path.size(), 40u);
  // The short form keeps bytes 0 to 15 and 23 to 39, so 7 of the 40 bytes give way to one
  // ellipsis: 16 characters, the ellipsis, then 17. The title still shows the last name in full.
  const std::string shortened = long_path.substr(0, 16) + "…" + long_path.substr(23);
  struct Case {
    std::string link;
    const char* title;
    std::string detail;
  };
  // "/" has no last name and stands for itself in the title. A repository's second argument,
  // "lib", shows in neither text, and a text that is no link becomes its own title with no detail.
  const Case cases[] = {
      {QuibraURI{QuibraURI::Compare{"/home/u/a", "/srv/b"}}.to_uri_string(), "a ↔ b", "/home/u/a · /srv/b"},
      {QuibraURI{QuibraURI::Compare{"/", "/srv"}}.to_uri_string(), "/ ↔ srv", "/ · /srv"},
      {QuibraURI{QuibraURI::Compare{long_path, "/b"}}.to_uri_string(), "aaaaaaaaaaaaaazzzzzzzzzzzzzzzzzzzz ↔ b", shortened + " · /b"},
      {QuibraURI{QuibraURI::Explore{std::nullopt, "/srv/data"}}.to_uri_string(), "Explore: data", "/srv/data"},
      {QuibraURI{QuibraURI::Explore{}}.to_uri_string(), "Explore", ""},
      {QuibraURI{QuibraURI::Repo{"/src/repo", "lib"}}.to_uri_string(), "Repository: repo", "/src/repo"},
      {"not a link", "not a link", ""},
  };
  for (const Case& c : cases) {
    auto [title, detail] = history_view::entry_labels(c.link);
    EXPECT_EQ(title, c.title) << c.link;
    EXPECT_EQ(detail, c.detail) << c.link;
  }
}

// The lines as one text: "|" between groups, "▸" after a submenu, "(off)"
// after a line that cannot be picked.
std::string shape(const std::vector<Line<history_menu::Act>>& lines) {
  using L = Line<history_menu::Act>;
  std::string out;
  // A line holds exactly one of the four kinds, so one of the tests below adds text per turn. A
  // submenu shows by its label alone; its inner lines are not walked.
  for (const L& line : lines) {
    if (!out.empty()) out += ' ';
    if (std::holds_alternative<L::Separator>(line.value)) out += '|';
    if (const auto* row = line.as_row()) out += row->id;
    if (const auto* inert = std::get_if<L::Inert>(&line.value)) out += inert->id + "(off)";
    if (const auto* sub = std::get_if<L::Submenu>(&line.value)) out += sub->label + "▸";
  }
  return out;
}

// A comparison gets a submenu for each side, and an explorer with one side gets an inert line for
// the other. A link without any place has no such lines at all, but keeps the group with
// `copy-link`.
TEST(HistoryMenu, LinesByTheKindOfLink) {
  struct Case {
    std::string link;
    const char* lines;
  };
  const Case cases[] = {
      {QuibraURI{QuibraURI::Compare{"/x/a", "/x/b"}}.to_uri_string(),
       "open | Left: a▸ Right: b▸ copy-link | remove"},
      {QuibraURI{QuibraURI::Explore{"/x/a", std::nullopt}}.to_uri_string(),
       "open | Left: a▸ right(off) copy-link | remove"},
      {QuibraURI{QuibraURI::Repo{"/src/repo", "lib"}}.to_uri_string(), "open | Work Tree: repo▸ copy-link | remove"},
      {"quibc://settings", "open | copy-link | remove"},
      {QuibraURI{QuibraURI::Explore{}}.to_uri_string(), "open | copy-link | remove"},
      {"%%% no link", "open | copy-link | remove"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(history_menu::lines(Places::of(c.link), {})), c.lines) << c.link;

  // A side's lines act on that side's place.
  const auto lines = history_menu::lines(Places::of(cases[0].link), {});
  // Index 3 because the separator counts as a line: open, separator, left submenu, right submenu.
  const auto& right = std::get<Line<history_menu::Act>::Submenu>(lines[3].value);
  const auto* copy_path = right.lines.front().as_row();
  ASSERT_TRUE(copy_path);
  EXPECT_EQ(copy_path->id, "right/copy-path");
  // Declared as the menu's act type so that the comparison below is between two values of the same
  // variant, kind and side included.
  const history_menu::Act copy_right = history_menu::Place{PlaceAct::Kind::CopyPath, 1};
  EXPECT_EQ(copy_path->act, copy_right);
  EXPECT_EQ(Places::of(cases[0].link).at(1), fs::path("/x/b"));

  // The sides are given right first and must come back left first, while text that does not parse
  // is returned as it was.
  EXPECT_EQ(history_menu::link_text("quibc://compare?right=%2Fb&left=%2Fa"), "quibc://compare?left=%2Fa&right=%2Fb");
  EXPECT_EQ(history_menu::link_text("%%% no link"), "%%% no link");
}

// --- the history of a real shell ---

class History : public testing::ShellTest {
 protected:
  // The window is opened only after the base set-up and `install()`, and one frame is run so that
  // tests begin with a window already drawn.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    held.emplace(open());
    frame(r());
  }
  // Both windows are let go before the base class tears down. Left to the destructor they would go
  // after it, since a fixture's members outlive TearDown.
  void TearDown() override {
    other.reset();
    held.reset();
    ShellTest::TearDown();
  }
  // Valid between SetUp and TearDown only, as it dereferences `held` unchecked.
  UiRoot& r() { return held->get(); }
  // Reads the shell's pointer on each call, so it follows a test that swaps in another store.
  app::SessionHistoryStore& store() { return *shell->get().history; }
  fs::path file() { return dir / "history.json"; }
  // What is on disk, read back as the next start reads it.
  std::vector<app::history::SessionHistoryEntry> on_disk() {
    // Loads a second store from the file, so a change that reached memory but not the disk does
    // not show here.
    return app::SessionHistoryStore::load(file()).entries();
  }
  // The inode and modification time: equal when nothing was written.
  std::pair<ino_t, int64_t> written() {
    // A missing file gives {0, 0}. Two such results are equal, so a test comparing them must first
    // check that the inode is not 0.
    struct stat st {};
    if (::stat(file().c_str(), &st) != 0) return {0, 0};
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2,000,000,005. The inode beside
    // it also tells a file replaced by a new one from the old one.
    return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  size_t log_lines_with(std::string_view text) {
    size_t n = 0;
    // Counts log entries, not occurrences: an entry with the text in it twice adds 1.
    for (const auto& e : shell->get().log.entries()) n += e.text->find(text) != std::string::npos;
    return n;
  }
  // A remembered view in list layout with a left anchor.
  static StageRestore remembered(std::string anchor = "f.txt") {
    // Everything but the anchor is fixed, so two calls with the same argument compare equal and
    // tests can use a fresh call as the expected value.
    StageRestore s;
    s.layout = app::stage_restore::RestoredLayout::List;
    s.anchor.emplace();
    s.anchor->file_rel_path.left = std::move(anchor);
    s.anchor->line.left = 7;
    s.profile = 1;
    return s;
  }
  // Runs frames until the tab's session is loaded and scanned.
  void until_scanned(UiRoot& root, app::TabId tab) {
    // This frame builds the state of a newly opened tab; until it runs, `compare_tabs` has no
    // entry for the tab and the next check would fail. A failed ASSERT here leaves this helper
    // only, and the calling test goes on.
    frame(root);
    ASSERT_TRUE(root.compare_tabs.contains(tab));
    ASSERT_TRUE(until(root.compare_tabs.at(tab).handle,
                      [](const auto& s) { return s.load.ready() && s.scan_done && s.statuses_final(); }));
    frame(root);
  }

  // The dump path of the last frame's element `id`.
  std::string path_ending(const std::string& id, bool required = true) {
    // Matches the whole path or a tail starting at a "/", so "open" does not match an element
    // called "reopen". The first match wins.
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    // Pass `required` as false when the element is expected to be absent; otherwise its absence
    // fails the test.
    if (required) ADD_FAILURE() << "no element " << id;
    return {};
  }
  void right_press(const std::string& path) {
    auto bounds = r().window().element_bounds(path);
    ASSERT_TRUE(bounds) << path;
    // Ten units in from the left edge and halfway down: bounds at (100, 40) with height 20 are
    // pressed at (110, 50).
    toolkit::Point at{bounds->origin.x + 10, bounds->origin.y + bounds->size.height / 2};
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
    // Work queued by the press is finished before the helper returns, so callers can look at the
    // menu at once.
    platform.run_until_idle();
  }
  // Puts a start tab in front, either to push another tab into the background or to bring the
  // session list back into view.
  void add_blank(UiRoot& root) {
    const QuibraURI blank{QuibraURI::Start{}};
    root.state.activate_tab(root.state.add_tab(blank, app::SessionContext::from_uri(blank)));
  }

  // Optional because the window can be opened only once SetUp has run, and must be released early
  // in TearDown.
  std::optional<toolkit::Entity<UiRoot>> held;
  // A second window of the same shell, empty unless a test opens one.
  std::optional<toolkit::Entity<UiRoot>> other;
};

TEST_F(History, OnlyComparisonsRepositoriesAndExplorersWithASideAreRecordedAndAgainMoveToTheFront) {
  for (const QuibraURI& link : {QuibraURI{QuibraURI::Start{}}, QuibraURI{QuibraURI::Settings{}},
                                QuibraURI{QuibraURI::Explore{}}})
    r().record_history_open(link);
  EXPECT_FALSE(fs::exists(file())) << "nothing was written";
  EXPECT_TRUE(store().entries().empty());

  const QuibraURI first = compare("a", "b"), second{QuibraURI::Explore{dir / "a", std::nullopt}};
  r().record_history_open(first);
  // Attaches a view without counting as an opening: `first` is recorded twice around this call and
  // ends with 2 opens.
  ASSERT_TRUE(store().refresh_stages(first.to_uri_string(), {remembered()}));
  r().record_history_open(second);
  r().record_history_open(first);
  const auto entries = on_disk();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].uri, first.to_uri_string());
  EXPECT_EQ(entries[0].opens, 2u);
  EXPECT_EQ(entries[0].stages, std::vector<StageRestore>{remembered()}) << "a plain opening keeps the view";
  EXPECT_EQ(entries[1].uri, second.to_uri_string());
}

// Two promises about writing: a repeated refresh leaves the file untouched, and a close stores the
// view as it is at that moment.
TEST_F(History, ClosingATabRecordsItsViewAndAnUnchangedTickWritesNothing) {
  write(dir / "a/f.txt", "one\n");
  write(dir / "b/f.txt", "two\n");
  const QuibraURI link = compare("a", "b");
  ASSERT_TRUE(std::holds_alternative<RouteHere>(r().open_uri_in_tab_from(link, false)));
  const app::TabId tab = r().state.tabs().active_tab().id;
  until_scanned(r(), tab);
  // The opening was recorded before the scan, so this first refresh may still write the loaded
  // view. Only the second one is sure to have nothing new.
  r().refresh_all_tabs_in_history();
  const auto before = written();
  // Rules out a missing file, whose {0, 0} would make the comparison below pass without proving
  // anything.
  ASSERT_NE(before.first, 0u);
  r().refresh_all_tabs_in_history();
  EXPECT_EQ(written(), before) << "an unchanged tick writes nothing";

  // Changed with no refresh afterwards, so a list layout found on disk can have come only from the
  // close.
  r().compare_tabs.at(tab).stage.aligned.list_layout = true;
  r().request_close_tab(tab);
  frame(r());
  const auto entries = on_disk();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].opens, 2u) << "opened, then closed";
  ASSERT_EQ(entries[0].stages.size(), 1u);
  EXPECT_EQ(entries[0].stages[0].layout, app::stage_restore::RestoredLayout::List) << "the view at the close";
}

// Follows both routes of a remembered view: through `pending_restores` while the tab has no state,
// and straight into the state's `stage_restore` once it has one.
TEST_F(History, AReopenedViewWaitsForItsTabOrReplacesTheStatesPendingRestore) {
  const QuibraURI link = compare("a", "b");
  const std::string text = link.to_uri_string();
  ASSERT_TRUE(store().record(text, {remembered()}));
  r().restore_history_entry(text);
  const app::TabId tab = r().state.tabs().active_tab().id;
  ASSERT_TRUE(r().state.tabs().active_tab().link == link);
  // No frame has run since the reopening, so the tab exists but its state does not, and the view
  // is parked under the tab's id.
  ASSERT_FALSE(r().compare_tabs.contains(tab));
  ASSERT_TRUE(r().pending_restores.contains(tab));
  EXPECT_EQ(r().pending_restores.at(tab), remembered());
  EXPECT_EQ(store().entries()[0].stages, std::vector<StageRestore>{remembered()}) << "the opening kept the view";

  frame(r());
  ASSERT_TRUE(r().compare_tabs.contains(tab)) << "the state took its restore";
  EXPECT_FALSE(r().pending_restores.contains(tab));
  // A different anchor, so that the view handed over by the second reopening cannot be confused
  // with the first.
  ASSERT_TRUE(store().refresh_stages(text, {remembered("g.txt")}));
  // Cleared so that a value found below must come from the reopening. The tab already shows this
  // link and is reused, hence the same `tab` id.
  r().compare_tabs.at(tab).stage_restore.reset();
  r().restore_history_entry(text);
  ASSERT_TRUE(r().compare_tabs.at(tab).stage_restore);
  EXPECT_EQ(*r().compare_tabs.at(tab).stage_restore, remembered("g.txt"));
}

TEST_F(History, AnEntryShownInAnotherWindowActivatesThatTabAndHandsOverNoView) {
  const QuibraURI link = compare("a", "b");
  const std::string text = link.to_uri_string();
  other.emplace(open());
  ASSERT_TRUE(std::holds_alternative<RouteHere>(other->get().open_uri_in_tab_from(link, false)));
  const app::TabId there = other->get().state.tabs().active_tab().id;
  // Moves the comparison into the background; otherwise it would be the active tab anyway and the
  // activation would go unproved.
  add_blank(other->get());
  ASSERT_TRUE(store().refresh_stages(text, {remembered()}));
  // Puts a newer entry in front. Had the reopening recorded the link again, it would have moved
  // from index 1 back to 0.
  r().record_history_open(compare("c", "d"));
  const auto opens = store().entry(text)->opens;

  r().restore_history_entry(text);
  EXPECT_EQ(other->get().state.tabs().active_tab().id, there);
  EXPECT_TRUE(r().pending_restores.empty());
  EXPECT_TRUE(other->get().pending_restores.empty());
  // Holds in two ways: the tab has no state yet, or it has one without a waiting restore.
  EXPECT_FALSE(other->get().compare_tabs.contains(there) && other->get().compare_tabs.at(there).stage_restore);
  EXPECT_EQ(store().entries()[1].uri, text) << "the entry keeps its place";
  EXPECT_EQ(store().entry(text)->opens, opens);
}

TEST_F(History, AFailedReopeningIsLoggedAndMarkedUntilTheEntryGoes) {
  const QuibraURI gone{QuibraURI::Compare{dir / "gone-a", folder("b")}};
  const std::string text = gone.to_uri_string();
  // Recorded straight in the store, so that the entry exists without a tab ever having been opened
  // for it.
  ASSERT_TRUE(store().record(text, {}));
  const size_t tabs = r().state.tabs().tabs().size();
  r().restore_history_entry(text);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs) << "no tab opens";
  const std::string message = "left path does not exist: " + (dir / "gone-a").string();
  EXPECT_EQ(log_lines_with("History: " + message), 1u);
  EXPECT_EQ(shell->get().history_error, message);
  EXPECT_TRUE(shell->get().history_failed.contains(text));

  frame(r());
  EXPECT_TRUE(painted(r(), message)) << "the error line above the list";

  // Recording alone removes the failure mark of this link. The message is kept apart from the
  // marks and survives.
  r().record_history_open(gone);
  EXPECT_FALSE(shell->get().history_failed.contains(text)) << "opened by other means";
  EXPECT_EQ(shell->get().history_error, message) << "the message stays";

  // The only entry removed: no error line stays over an empty list.
  r().remove_history_entry(text);
  EXPECT_FALSE(shell->get().history_error);
  frame(r());
  EXPECT_TRUE(painted(r(), "Sessions you open appear here."));
}

TEST_F(History, AnUnwritableProfileIsLoggedOnceAndMemoryKeepsTheChanges) {
  // A regular file cannot have children, so writing below it fails whatever rights the user
  // running the test has, which removing write permission would not ensure.
  write(dir / "blocker", "a file where the profile folder would be");
  shell->get().history =
      std::make_shared<app::SessionHistoryStore>(app::SessionHistoryStore::load(dir / "blocker" / "history.json"));
  // Three different links mean three failed writes with the same error and one log line, while all
  // three entries stay in memory.
  for (const char* name : {"a", "b", "c"}) r().record_history_open(compare(name, std::string(name) + "2"));
  EXPECT_EQ(log_lines_with("History: could not save history.json: "), 1u);
  EXPECT_EQ(store().entries().size(), 3u);
  r().clear_session_history();
  EXPECT_EQ(log_lines_with("History: could not save history.json: "), 1u) << "the same error is told once";
  EXPECT_TRUE(store().entries().empty());
}

TEST_F(History, TheListShowsTheEntriesAndItsButtonsActOnTheirRowOnly) {
  frame(r());
  EXPECT_TRUE(painted(r(), "Recent sessions"));
  EXPECT_TRUE(painted(r(), "Sessions you open appear here."));
  EXPECT_FALSE(r().window().element_bounds(path_ending("history-clear", false)).has_value());

  const QuibraURI first = compare("a", "b"), second = compare("c", "d");
  r().record_history_open(first);
  r().record_history_open(second);
  frame(r());
  EXPECT_FALSE(painted(r(), "Sessions you open appear here."));
  EXPECT_TRUE(painted(r(), "c ↔ d"));
  EXPECT_TRUE(painted(r(), "just now"));
  const size_t tabs = r().state.tabs().tabs().size();
  // Row 0 is the newest entry, `second`, so `first` must be the one left on disk.
  click(r(), path_ending("history-remove[0]"));
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs) << "the remove button reopens nothing";
  ASSERT_EQ(on_disk().size(), 1u);
  EXPECT_EQ(on_disk()[0].uri, first.to_uri_string());

  // A right press opens the history menu alone; removing the entry
  // meanwhile leaves its lines, and Open still reopens it.
  frame(r());
  right_press(path_ending("history-entry[0]"));
  // A reference to the window's slot, not a copy, so the later check sees whether the menu is
  // still open after the entry has gone and a frame has run.
  auto& menu = r().popup_menus[size_t(PopupMenuSlot::SharedLine)];
  ASSERT_TRUE(menu);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  r().remove_history_entry(first.to_uri_string());
  frame(r());
  ASSERT_TRUE(menu);
  click(r(), path_ending("history-menu/open"));
  EXPECT_TRUE(r().state.tabs().active_tab().link == first);

  r().record_history_open(second);
  frame(r());
  // The comparison just reopened is in front, so a start tab is needed to reach the list and its
  // clear button.
  add_blank(r());
  frame(r());
  click(r(), path_ending("history-clear"));
  EXPECT_TRUE(on_disk().empty());
  EXPECT_TRUE(painted(r(), "Sessions you open appear here."));
}

}  // namespace
}  // namespace quibra::ui

namespace quibra::ui {
namespace {

using app::settings::MatchingDisplaySetting;
using view::fold_map::ElisionMode;

class CaptureView : public testing::CompareTabTest {};

// Checks which source a capture is taken from: the view parked for the tab, then the live view of
// a loaded session, then the restore waiting in a loading state, then the tab's values alone.
// Without a state there is nothing.
TEST_F(CaptureView, PendingViewsLiveTabsAndLoadingSessionsInTheirOrder) {
  write(dir / "a/f.txt", "1\n2\n");
  write(dir / "b/f.txt", "1\n3\n");
  write(dir / "a/g.txt", "x\n");
  write(dir / "b/g.txt", "y\n");
  write(dir / "b/only/r.txt", "r\n");
  open_compare();
  const auto f = file("f.txt"), g = file("g.txt"), right_only = file("r.txt");
  StageRestore waiting;
  waiting.layout = app::stage_restore::RestoredLayout::List;
  waiting.anchor.emplace();
  // A path neither side has, so this view cannot be mistaken for one captured from the open
  // comparison.
  waiting.anchor->file_rel_path.left = "elsewhere.txt";

  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<void(const std::optional<StageRestore>&)> check;
  };
  // The cases share one tab and run in order: `set` changes it, the capture is taken, and `check`
  // inspects the result. The earlier checks also put back what they changed, since a view or pair
  // left behind would alter the next capture.
  const std::vector<Case> cases = {
      {"a view waiting for a tab not built yet comes back unchanged",
       [&] { r().pending_restores[tab] = waiting; },
       [&](const auto& got) {
         EXPECT_EQ(got, waiting);
         // A parked view comes before the live one, so leaving it would answer the following cases
         // too.
         r().pending_restores.clear();
       }},
      {"a loaded session is captured live while its own restore waits",
       [&] { state().stage_restore = waiting; },
       [&](const auto& got) {
         ASSERT_TRUE(got);
         // The waiting restore asks for a list, so a tree proves that the capture read the live
         // tab.
         EXPECT_EQ(got->layout, app::stage_restore::RestoredLayout::Tree);
         EXPECT_FALSE(got->anchor) << "no pair open";
         EXPECT_EQ(got->root_rel_path, "");
         EXPECT_EQ(got->profile, state().model->profile_id());
         state().stage_restore.reset();
       }},
      {"of two open pairs the first of the stage's list",
       [&] {
         // Opened with `g` first, so that the order of opening and the order of the names differ.
         r().aligned_toggle_pair(tab, g);
         r().aligned_toggle_pair(tab, f);
       },
       [&](const auto& got) {
         ASSERT_TRUE(got && got->anchor);
         // Read from the stage itself, so the test demands the first pair of its list without
         // fixing how that list is sorted.
         const std::string first = stage().expanded().front() == f ? "f.txt" : "g.txt";
         EXPECT_EQ(got->anchor->file_rel_path.left, first);
         EXPECT_EQ(got->anchor->file_rel_path.right, first);
         EXPECT_EQ(got->anchor->fraction, 0.0f) << "not scrolled into its content";
         // A second toggle closes the pair again.
         r().aligned_toggle_pair(tab, g);
         r().aligned_toggle_pair(tab, f);
       }},
      {"a pair with a right file only", [&] { r().aligned_toggle_pair(tab, right_only); },
       [&](const auto& got) {
         ASSERT_TRUE(got && got->anchor);
         EXPECT_FALSE(got->anchor->file_rel_path.left);
         EXPECT_EQ(got->anchor->file_rel_path.right, "only/r.txt");
         r().aligned_toggle_pair(tab, right_only);
       }},
      {"matching content collapsed", [&] { stage().fold_mode = ElisionMode::Collapse; },
       [&](const auto& got) {
         ASSERT_TRUE(got && got->values);
         EXPECT_EQ(got->values->matching_display, MatchingDisplaySetting::Collapse);
         // A number of lines belongs to the preview mode only, so collapsing stores none.
         EXPECT_FALSE(got->values->matching_preview_lines);
       }},
      {"matching content previewed with five lines",
       [&] {
         stage().fold_mode = ElisionMode::Preview;
         stage().fold_count = 5;
       },
       [&](const auto& got) {
         ASSERT_TRUE(got && got->values);
         EXPECT_EQ(got->values->matching_display, MatchingDisplaySetting::Preview);
         EXPECT_EQ(got->values->matching_preview_lines, 5);
         EXPECT_TRUE(got->profile);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    c.check(r().capture_stage_restore(tab));
  }

  // A session still loading: its state's pending restore, else the tab's
  // values alone; a tab without a state has none.
  using core::coordinator::snapshot::SessionSnapshot;
  // An id away from that of the open tab, so the state inserted by hand does not replace the real
  // one.
  const app::TabId loading{tab.value + 100};
  // An initial snapshot has no loaded session, which sends the capture past the live branch.
  CompareTabState s = compare_state(SessionSnapshot::initial());
  // Borrows the open tab's model, from which the values and profile expected below are read.
  s.model = state().model;
  s.stage_restore = waiting;
  r().compare_tabs.insert_or_assign(loading, std::move(s));
  EXPECT_EQ(r().capture_stage_restore(loading), waiting);
  // With no waiting restore left, the capture still yields values and profile but no anchor.
  r().compare_tabs.at(loading).stage_restore.reset();
  const auto bare = r().capture_stage_restore(loading);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->anchor);
  EXPECT_TRUE(bare->values);
  EXPECT_EQ(bare->profile, state().model->profile_id());
  r().compare_tabs.erase(loading);
  EXPECT_FALSE(r().capture_stage_restore(loading));
}

}  // namespace
}  // namespace quibra::ui
