// The detail pane and its changed files over real repositories made with
// git: the pane's rows and headers, the hash chip, what a file's click
// compares in the follower and which file it reveals there, the locations
// of a selection, and the terminal's targets of the tab.
#include <gmock/gmock.h>

#include "ui/chrome/toolbar.h"
#include "ui/repository/repository_files.h"
#include "ui/repository/repository_jump.h"
#include "ui/repository/repository_view_testing.h"

namespace quibra::ui::repository_files_test {
namespace {

using ::testing::ElementsAre;
using view::repo::RowId;
namespace fs = std::filesystem;

// Each fixture test passes this settings text to start() before it opens anything, so the adaptive
// font is off in all of them.
constexpr const char* kPlain = R"({"font": {"adaptive": {"enabled": false}}})";

// Selections are made on the tab's panel and announced to the root; clicks and texts are taken
// from the last painted frame. So a test calls start(), opens the repository, selects a row, and
// only then asks for bounds, which exist once a frame has drawn the element.
class RepositoryDetail : public testing::RepositoryViewFixture {
 protected:
  // Takes revision text that git understands, such as "HEAD~1", and gives the full id. The
  // trailing line ends of git's output are cut off, as the id is compared with exact texts and put
  // into location texts.
  std::string id_of(const fs::path& at, const std::string& what) {
    std::string out = git(at, "git rev-parse " + what);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // Builds the row key from git's own answer, so the tests don't depend on the order of rows in
  // the history.
  RowId commit_row(const fs::path& at, const std::string& what) {
    const std::string hex = id_of(at, what);
    core::repo::ObjectId id{};
    // Two hex digits make one byte: characters 2i and 2i+1 go to id[i], so an id starting "a30f"
    // gives 163 and then 15. A text too short for the id makes substr or stoi throw.
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return RowId{RowId::Commit{id}};
  }
  // Selects the row as a click would and waits for its detail.
  const Detail& select(app::TabId tab, const RowId& row) {
    // This changes the panel's selection alone; the next call tells the root about it, which is
    // what gets the detail loaded.
    st(tab).panel.select(row, false);
    r().repository_selection_moved(tab);
    // Checking the detail's own selection matters: the detail of the row selected before may still
    // be there, and a test of mere presence would accept it.
    EXPECT_TRUE(frames_until([&] { return st(tab).detail && st(tab).detail->selection == row; }));
    // One more frame, so that bounds and painted texts belong to the new detail. The returned
    // reference points into the tab's state, so read it before the next select replaces the
    // detail.
    frame();
    return *st(tab).detail;
  }
  // A follower is matched by the value it shares with its Repository tab, and it must also still
  // be among this window's open tabs; an entry whose tab is gone from them is passed over.
  std::optional<app::TabId> follower_of(app::TabId tab) {
    for (const auto& [t, entry] : r().follower_tabs)
      if (entry == st(tab).follower && r().state.tabs().index_of(t)) return t;
    return std::nullopt;
  }
  // What the follower shows next: its deferred link, else its own.
  app::QuibraURI next_link(app::TabId follower) {
    // A follower behind another tab may not have taken its new link yet, so the deferred one is
    // looked at first. The fallback needs the follower to be open in this window, since its index
    // is dereferenced.
    if (auto it = r().pending_retargets.find(follower); it != r().pending_retargets.end()) return it->second;
    return r().state.tabs().tabs()[*r().state.tabs().index_of(follower)].link;
  }
  static app::QuibraURI link_of(std::string left, std::string right) {
    return app::QuibraURI{app::QuibraURI::Compare{std::move(left), std::move(right)}};
  }
  // A follower on the selection, with the Repository tab shown again.
  app::TabId open_follower(app::TabId tab) {
    // No particular comparison is passed, so the follower opens on what is selected in the tab. A
    // row with locations must be selected before this is called.
    r().repository_open_follower_on(tab, std::nullopt);
    const std::optional<app::TabId> follower = follower_of(tab);
    EXPECT_TRUE(follower);
    r().state.activate_tab(tab);
    frame();
    // EXPECT_TRUE records a failure but goes on, so a value is still needed here; the Repository
    // tab itself stands in for a follower that did not open.
    return follower.value_or(tab);
  }
  // A fatal assertion can only be used in a function returning void, and it leaves just this
  // helper: the test that called it carries on.
  void click_on(const std::string& id) {
    const auto b = bounds(id);
    ASSERT_TRUE(b) << "no element " << id;
    press(centre(*b));
    release(centre(*b));
  }
  // The index counts the rows of the detail's file list from 0. The click count goes to both press
  // and release; a double click is made by calling this with 1 and then with 2.
  void press_file(size_t index, int clicks = 1) {
    const auto b = bounds(fmt::format("repo-detail-file[{}]", index));
    ASSERT_TRUE(b) << "no file row " << index;
    press(centre(*b), clicks);
    release(centre(*b), clicks);
  }
  // The texts the last frame painted from the top edge of `b` down.
  std::vector<std::string> texts_within(const toolkit::Bounds& b) {
    // A text counts by its origin alone, not by its full extent. The right edge is excluded and
    // the bottom edge included: a box at x 10 with width 50 takes origins from 10 up to, but not
    // including, 60. The result keeps the scene's order, which the ElementsAre checks rely on.
    std::vector<std::string> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= b.origin.x && t->origin.x < b.origin.x + b.size.width && t->origin.y >= b.origin.y &&
            t->origin.y <= b.origin.y + b.size.height)
          out.push_back(t->line->text);
    return out;
  }
  // With no chip on screen the expectation fails and an empty box is searched instead, so the
  // caller still gets a list to compare.
  std::vector<std::string> chip_text() {
    auto b = bounds("repo-detail-hash");
    EXPECT_TRUE(b);
    return texts_within(b.value_or(toolkit::Bounds{}));
  }
  std::vector<std::string> files_column_texts() {
    auto b = bounds("repo-detail-files");
    EXPECT_TRUE(b);
    return texts_within(b.value_or(toolkit::Bounds{}));
  }
};

TEST_F(RepositoryDetail, ACommitOfTwelveHundredFilesShowsFiveHundredRowsAndCountsTheRest) {
  start(kPlain);
  const fs::path repo = folder("repo");
  // The first commit holds only "a", so the second has a parent and its change is exactly the 1200
  // files under many/.
  git(repo, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && mkdir many && "
            "i=0; while [ $i -lt 1200 ]; do echo $i > many/f$i; i=$((i+1)); done; git add many && "
            "git commit -q -m 'Add many'");
  const app::TabId tab = open_repo(repo);
  const Detail& d = select(tab, commit_row(repo, "HEAD"));
  // The detail keeps the full list; the limit of 500 applies to the rows shown, not to the data.
  ASSERT_EQ(d.files.size(), 1200u);
  EXPECT_EQ(d.title, "Add many");
  EXPECT_EQ(d.hash, id_of(repo, "HEAD"));
  // Scroll offsets are negative going down, so minus the maximum is the end of the list, where the
  // last rows and the line with the count are.
  st(tab).detail_files_scroll.set_offset({0, -st(tab).detail_files_scroll.max_offset().y});
  frame();
  // Indexes start at 0, so 499 is the five hundredth row and 500 must not exist. The line below
  // them counts 1200 - 500 = 700.
  EXPECT_TRUE(shows("repo-detail-file[499]"));
  EXPECT_FALSE(shows("repo-detail-file[500]"));
  EXPECT_TRUE(painted(r(), "… 700 more"));
}

TEST_F(RepositoryDetail, TheHashChipCopiesTheFullIdAndSaysSoUntilAnotherRowIsSelected) {
  start(kPlain);
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  const std::string third = id_of(repo, "main");
  select(tab, commit_row(repo, "main"));
  ASSERT_TRUE(shows("repo-detail-hash"));
  // The chip paints the first seven digits, while the click further down must put the whole id on
  // the clipboard.
  EXPECT_THAT(chip_text(), ElementsAre(third.substr(0, 7)));
  click_on("repo-detail-hash");
  frame();
  auto copied = platform.clipboard();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->text, third);
  EXPECT_THAT(chip_text(), ElementsAre("copied"));
  // Selecting another commit must end the "copied" state without a second click, and the chip goes
  // back to a short id, now that of the new row.
  select(tab, commit_row(repo, "main~1"));
  EXPECT_THAT(chip_text(), ElementsAre(id_of(repo, "main~1").substr(0, 7)));

  // Nothing selected: the pane says what to do.
  st(tab).panel.selection.reset();
  // The select helper can't be used for this, as it waits for a detail and none will come. The
  // root still has to be told, since the reset touched only the panel.
  r().repository_selection_moved(tab);
  frame();
  EXPECT_FALSE(shows("repo-detail-hash"));
  EXPECT_TRUE(painted(r(), "Select a commit, a branch or a worktree to see its change."));
}

TEST_F(RepositoryDetail, WorkingCopyRowsListStagedThenUnstagedFilesUnderHeadersOnlyForTheWhole) {
  start(kPlain);
  const fs::path repo = folder("repo");
  // Leaves "a" and "b" changed in the index and "c" changed only in the work tree, so the staged
  // and unstaged lists share no file.
  git(repo, "git init -q -b main . && echo a > a && echo b > b && echo c > c && git add . && git commit -q -m first && "
            "echo a2 > a && echo b2 > b && git add a b && echo c2 > c");
  const app::TabId tab = open_repo(repo);
  // The Worktree row stands for both halves at once, so its count of 3 is two staged files plus
  // one unstaged. It has no commit, hence no hash and no chip.
  const Detail& whole = select(tab, RowId{RowId::Worktree{0}});
  EXPECT_EQ(whole.title, "Uncommitted changes");
  EXPECT_EQ(whole.meta, "repo · 3 modified");
  EXPECT_EQ(whole.worktree, repo);
  EXPECT_FALSE(whole.hash);
  // Each file paints two texts, its status letter and its path. The headers are needed here
  // because the two lists follow each other in one column; the Staged and Unstaged rows below show
  // one list and have none.
  EXPECT_THAT(files_column_texts(), ElementsAre("Staged", "M", "a", "M", "b", "Unstaged", "M", "c"));
  EXPECT_FALSE(shows("repo-detail-hash"));

  const Detail& staged = select(tab, RowId{RowId::Staged{0}});
  EXPECT_EQ(staged.title, "Staged changes");
  EXPECT_EQ(staged.note, "The index of this worktree against its HEAD: what the next commit records.");
  EXPECT_THAT(files_column_texts(), ElementsAre("M", "a", "M", "b")) << "no headers";
  const Detail& unstaged = select(tab, RowId{RowId::Unstaged{0}});
  EXPECT_EQ(unstaged.title, "Unstaged changes");
  EXPECT_THAT(files_column_texts(), ElementsAre("M", "c"));

  // A worktree the panel no longer has gives no detail.
  EXPECT_FALSE(repository_view::uncommitted_detail(st(tab).panel, RowId{RowId::Staged{3}}));
  // A commit's detail does not come from the loaded status, so this function gives nothing even
  // for a commit that exists.
  EXPECT_FALSE(repository_view::uncommitted_detail(st(tab).panel, commit_row(repo, "HEAD")));
}

// One repository for every kind of row: a first commit, a second that
// changes, adds and changes a file under a folder whose name holds "!";
// an edit staged and edited again, and an untracked file.
TEST_F(RepositoryDetail, EachFileRowComparesWhatItStandsForAndRevealsWhereASideLacksIt) {
  start(kPlain);
  const fs::path repo = folder("repo");
  // a.txt differs in all four places: 1 in the first commit, 2 in HEAD, 3 in the index and 4 in
  // the work tree. So each comparison has two distinct sides, and a wrong pair of sides can't pass
  // as the right one.
  git(repo, "git init -q -b main . && mkdir 'x!' && echo 1 > a.txt && echo 1 > 'x!/a.txt' && git add . && "
            "git commit -q -m first && echo 2 > a.txt && echo 2 > 'x!/a.txt' && echo n > n.txt && git add . && "
            "git commit -q -m second && echo 3 > a.txt && git add a.txt && echo 4 > a.txt && echo u > u.txt");
  const app::TabId tab = open_repo(repo);
  const std::string r_ = repo.string(), parent = id_of(repo, "HEAD~1"), head = id_of(repo, "HEAD");
  select(tab, commit_row(repo, "HEAD"));
  // One follower serves all cases below, so each click has to replace what the click before it
  // left there.
  const app::TabId follower = open_follower(tab);

  // `shows` is the link the follower must get, and `reveals` the path to bring into view there, or
  // none when the link already names the file itself.
  struct Case {
    const char* name;
    RowId row;
    std::string file;
    DetailFile::Stage stage;
    app::QuibraURI shows;
    std::optional<std::string> reveals;
  };
  // Four location forms occur: "repo@id:a.txt" is a file in a revision, "repo@id" the whole
  // revision, "repo@:a.txt" a file in the index and "repo@:" the whole index. A bare path is the
  // work tree. When a file is missing on one side, or its name would read as an archive, the whole
  // trees are compared and the file is revealed. The order matters too: the staged case follows
  // two that reveal, so it proves that an old reveal is dropped.
  const std::vector<Case> cases = {
      {"a modified file: the two files", commit_row(repo, "HEAD"), "a.txt", DetailFile::Stage::None,
       link_of(fmt::format("{}@{}:a.txt", r_, parent), fmt::format("{}@{}:a.txt", r_, head)), std::nullopt},
      {"an added file: the two revisions", commit_row(repo, "HEAD"), "n.txt", DetailFile::Stage::None,
       link_of(fmt::format("{}@{}", r_, parent), fmt::format("{}@{}", r_, head)), "n.txt"},
      {"a path that reads as an archive: the two revisions", commit_row(repo, "HEAD"), "x!/a.txt",
       DetailFile::Stage::None, link_of(fmt::format("{}@{}", r_, parent), fmt::format("{}@{}", r_, head)), "x!/a.txt"},
      {"staged: HEAD against the index", RowId{RowId::Worktree{0}}, "a.txt", DetailFile::Stage::Staged,
       link_of(fmt::format("{}@{}:a.txt", r_, head), r_ + "@:a.txt"), std::nullopt},
      {"unstaged: the index against the work tree", RowId{RowId::Worktree{0}}, "a.txt", DetailFile::Stage::Unstaged,
       link_of(r_ + "@:a.txt", (repo / "a.txt").string()), std::nullopt},
      {"untracked: the index against the folder", RowId{RowId::Worktree{0}}, "u.txt", DetailFile::Stage::Unstaged,
       link_of(r_ + "@:", r_), "u.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detail& d = select(tab, c.row);
    // The size serves as "not found": no valid index equals it, so the assertion after the loop
    // fails if no file matched.
    size_t index = d.files.size();
    // The path alone is not enough, since a.txt appears twice under the Worktree row, once staged
    // and once unstaged.
    for (size_t i = 0; i < d.files.size(); ++i)
      if (d.files[i].path == c.file && d.files[i].stage == c.stage) index = i;
    ASSERT_LT(index, d.files.size());
    press_file(index);
    EXPECT_EQ(next_link(follower), c.shows);
    if (c.reveals) {
      ASSERT_TRUE(r().repository_reveals.contains(follower));
      EXPECT_EQ(r().repository_reveals.at(follower).path, *c.reveals);
      // The reveal carries the link it was made for, which ties it to that comparison and not
      // merely to the follower tab.
      EXPECT_EQ(r().repository_reveals.at(follower).link, c.shows);
    } else {
      EXPECT_FALSE(r().repository_reveals.contains(follower)) << "a reveal of an earlier click is dropped";
    }
  }

  // The locations of the selection still read back with "x!" in the tree.
  select(tab, commit_row(repo, "HEAD"));
  // These are the locations of whole revisions, so no file name is part of them and the "!/"
  // problem does not arise.
  EXPECT_EQ(r().repository_comparison_uris(tab),
            (std::pair{fmt::format("{}@{}", r_, parent), fmt::format("{}@{}", r_, head)}));

  // A file of the first commit compares nothing: the follower stays.
  const app::QuibraURI before = next_link(follower);
  select(tab, commit_row(repo, "HEAD~1"));
  EXPECT_EQ(next_link(follower), before) << "a commit without parents has no locations";
  ASSERT_FALSE(st(tab).detail->files.empty());
  // Copies link and path out of the map, or gives none, so the state before and after the click
  // can be compared as a whole even when a reveal is already waiting.
  const auto reveal = [&]() -> std::optional<std::pair<app::QuibraURI, std::string>> {
    auto it = r().repository_reveals.find(follower);
    if (it == r().repository_reveals.end()) return std::nullopt;
    return std::pair{it->second.link, it->second.path};
  };
  // Taken after the selection moved and just before the click, so a difference could come only
  // from the click.
  const auto revealing = reveal();
  press_file(0);
  EXPECT_EQ(next_link(follower), before);
  EXPECT_EQ(reveal(), revealing) << "the click did nothing";
}

TEST_F(RepositoryDetail, AnAddedFileIsRevealedAndOpenedOnceTheFollowerPairedIt) {
  start(kPlain);
  const fs::path repo = folder("repo");
  // d/n.txt exists only in the second commit, and in a folder that is new as well, so the
  // comparison has to be of the whole revisions.
  git(repo, "git init -q -b main . && echo 1 > a.txt && git add . && git commit -q -m first && mkdir d && "
            "echo n > d/n.txt && git add . && git commit -q -m second");
  const app::TabId tab = open_repo(repo);
  select(tab, commit_row(repo, "HEAD"));

  // No follower yet: a double click opens one on the two revisions and
  // records the reveal for it at once; a small scan may already have let
  // the frames that followed the click carry it out.
  press_file(0, 1);
  // The press with count 1 before it and this one with count 2 together form the double click.
  press_file(0, 2);
  const std::optional<app::TabId> follower = follower_of(tab);
  ASSERT_TRUE(follower);
  EXPECT_EQ(r().state.tabs().active_tab().id, *follower);
  const auto* shown = r().state.tabs().active_tab().link.get<app::QuibraURI::Compare>();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->left, fs::path(fmt::format("{}@{}", repo.string(), id_of(repo, "HEAD~1"))));
  if (r().repository_reveals.contains(*follower)) EXPECT_EQ(r().repository_reveals.at(*follower).path, "d/n.txt");

  // The entry goes away once the reveal has been carried out, so its absence is the signal that
  // the follower's comparison can be examined.
  ASSERT_TRUE(frames_until([&] { return !r().repository_reveals.contains(*follower); }));
  const auto ready = r().ready_compare(*follower);
  ASSERT_TRUE(ready);
  // Looks the file up by its path in the finished session; expansion and focus are then checked on
  // that same pair.
  const auto pair = repository_files::file_pair_at(*ready->session, "d/n.txt");
  ASSERT_TRUE(pair);
  const CompareTabState& s = r().compare_tabs.at(*follower);
  EXPECT_TRUE(s.stage.aligned.is_expanded(*pair)) << "revealed and opened";
  ASSERT_TRUE(s.stage.aligned.row_selection.focus);
  EXPECT_EQ(s.stage.aligned.row_selection.focus->align, core::model::AlignId::file(*pair));

  // Another click records the reveal; the user choosing another comparison
  // in the follower before the next frame drops it.
  r().state.activate_tab(tab);
  frame();
  // The handler is called directly and no frame is run before the check, so the reveal is still
  // waiting when it is looked for.
  r().repository_file_clicked(tab, 0, false);
  ASSERT_TRUE(r().repository_reveals.contains(*follower));
  r().state.activate_tab(*follower);
  // Takes away the link the click deferred, so that the one set next is what the follower shows.
  r().pending_retargets.erase(*follower);
  // Two other folders make the follower's link differ from the one stored with the reveal, which
  // is why the next frame must drop it.
  r().retarget_tab(*follower, link_of(folder("elsewhere-l").string(), folder("elsewhere-r").string()));
  frame();
  EXPECT_FALSE(r().repository_reveals.contains(*follower));
}

TEST_F(RepositoryDetail, TheSelectionsLocationsAndOpeningThemInANewTab) {
  start(kPlain);
  const fs::path repo = folder("repo");
  git(repo, "git init -q -b main . && echo 1 > a && git add a && git commit -q -m first && echo 2 > a && "
            "git commit -q -am second && echo 3 > a && git add a");
  const app::TabId tab = open_repo(repo);
  const std::string r_ = repo.string();
  // The locations come from the panel's selection and are ready at once, so this neither tells the
  // root nor waits for a detail.
  const auto uris = [&](const RowId& row) {
    st(tab).panel.select(row, false);
    return r().repository_comparison_uris(tab);
  };
  EXPECT_EQ(uris(commit_row(repo, "HEAD")),
            (std::pair{fmt::format("{}@{}", r_, id_of(repo, "HEAD~1")), fmt::format("{}@{}", r_, id_of(repo, "HEAD"))}));
  // The older side is on the left: HEAD and then the index for staged changes, the index and then
  // the work tree for unstaged ones.
  EXPECT_EQ(uris(RowId{RowId::Staged{0}}), (std::pair{fmt::format("{}@{}", r_, id_of(repo, "HEAD")), r_ + "@:"}));
  EXPECT_EQ(uris(RowId{RowId::Unstaged{0}}), (std::pair{r_ + "@:", r_}));
  EXPECT_EQ(uris(commit_row(repo, "HEAD~1")), std::nullopt) << "the first commit";

  // The first commit opens nothing.
  const size_t tabs = r().state.tabs().tabs().size();
  // With no parent there is no left side. The call reports that by returning false, and the tab
  // count shows that no empty tab was left behind.
  EXPECT_FALSE(r().repository_open_in_new_tab(tab));
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);

  // One commit: a tab on its two revisions, brought forward the second time.
  select(tab, commit_row(repo, "HEAD"));
  ASSERT_TRUE(r().repository_open_in_new_tab(tab));
  const app::TabId opened = r().state.tabs().active_tab().id;
  EXPECT_EQ(r().state.tabs().active_tab().link,
            link_of(fmt::format("{}@{}", r_, id_of(repo, "HEAD~1")), fmt::format("{}@{}", r_, id_of(repo, "HEAD"))));
  r().state.activate_tab(tab);
  ASSERT_TRUE(r().repository_open_in_new_tab(tab));
  EXPECT_EQ(r().state.tabs().active_tab().id, opened);
  // Two calls add one tab: the second finds the tab that already has this link and activates it.
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs + 1);
}

TEST_F(RepositoryDetail, TheTerminalIsOfferedTheFocusedListsRow) {
  start(kPlain);
  const fs::path repo = make_repo();
  git(repo, "echo d > a");
  const app::TabId tab = open_repo(repo);
  RepositoryTabState& s = st(tab);
  // Asks again on each use, because the tests below change the tab's state between the checks.
  const auto offered = [&] { return r().repository_terminal_targets(tab); };

  // This flag decides which list the terminal's targets come from: the history while it is set,
  // the tree of refs otherwise.
  s.history_focused = true;
  s.panel.select(commit_row(repo, "main"), false);
  EXPECT_EQ(offered().folder, repo);
  EXPECT_EQ(offered().name, id_of(repo, "main"));
  EXPECT_FALSE(offered().path);
  // The cursor row wins over the selection while it is shown.
  s.history_cursor = RowId{RowId::Unstaged{0}};
  // A working-copy row offers the worktree's path and no name, the reverse of a commit row, which
  // offers its full id and no path.
  EXPECT_EQ(offered().path, repo);
  EXPECT_FALSE(offered().name);

  // The history cursor is still set here; with the focus gone from that list it must no longer
  // count.
  s.history_focused = false;
  s.tree_selected = view::repo::RefKey{view::repo::RefKey::Branch{"side"}};
  EXPECT_EQ(offered().name, "side");
  EXPECT_FALSE(offered().path);
  s.tree_selected = view::repo::RefKey{view::repo::RefKey::Worktree{repo}};
  EXPECT_EQ(offered().path, repo);
  EXPECT_FALSE(offered().name);
  s.tree_selected.reset();
  // With nothing selected in the focused tree the repository folder is all that remains.
  EXPECT_EQ(offered(), (TerminalTargets{.folder = repo}));
}

// --- jumps from compare and explorer tabs ---

// HOME set for the test's span, or unset with none.
class HomeAs {
 public:
  explicit HomeAs(const std::optional<std::string>& home) {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive a change of the variable.
    if (const char* was = std::getenv("HOME")) was_ = was;
    if (home) ::setenv("HOME", home->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ~HomeAs() {
    if (was_) ::setenv("HOME", was_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  // Empty when HOME was not set at all, in which case the destructor unsets it again rather than
  // leaving an empty value.
  std::optional<std::string> was_;
};

TEST(RepositoryJumpTexts, LabelsNameTheSideTheRepositoryItsRevisionAndWhereItLies) {
  using Side = RepositoryTarget::Side;
  // `label` ends with the folder that holds the repository, while `tilde_root` is the repository's
  // own path: for /home/ann/src/app they give "~/src" and "~/src/app".
  struct Case {
    std::optional<std::string> home;
    RepositoryTarget target;
    std::string label;
    std::string tilde_root;
  };
  // The second row has a HOME with a trailing slash, which must not change the result. The third
  // shows that whole path parts are compared: /home/annex begins with the letters of /home/ann but
  // does not lie in it, so it gets no tilde. In the last one the root folder is its own name and
  // has no place to show.
  const std::vector<Case> cases = {
      {"/home/ann", {"/home/ann/src/app", "v1.0", Side::Left}, "Left: app @ v1.0 — ~/src", "~/src/app"},
      {"/home/ann/", {"/home/ann/app", std::nullopt, Side::Right}, "Right: app — ~", "~/app"},
      {"/home/ann", {"/home/annex/app", std::nullopt, Side::Left}, "Left: app — /home/annex", "/home/annex/app"},
      {std::nullopt, {"/home/ann/src/app", std::nullopt, Side::Right}, "Right: app — /home/ann/src", "/home/ann/src/app"},
      {"/home/ann", {"/home/ann", std::nullopt, Side::Left}, "Left: ann — /home", "~"},
      {"/", {"/", std::nullopt, Side::Left}, "Left: / — ", "~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.root.string() + " HOME=" + c.home.value_or("-"));
    // Lives for one pass of the loop, so HOME is put back before the next case sets its own.
    HomeAs home(c.home);
    EXPECT_EQ(repository_jump::target_label(c.target), c.label);
    EXPECT_EQ(repository_jump::tilde(c.target.root), c.tilde_root);
  }
  EXPECT_EQ(repository_jump::repo_name("/a/b/"), "b");
}

TEST_F(RepositoryDetail, OneWorkTreeIsOneTargetThatTheCommandOpensDirectly) {
  start(kPlain);
  const fs::path repo = make_repo();
  fs::create_directories(repo / "sub");
  // Both sides lie in the same work tree, one at its root and one in a subfolder, so they come
  // down to one target, which keeps the Left side.
  ASSERT_TRUE(std::holds_alternative<RouteHere>(
      r().open_uri_in_tab_from(link_of(repo.string(), (repo / "sub").string()), false)));
  const app::TabId tab = r().state.tabs().active_tab().id;
  frame();
  EXPECT_EQ(r().repository_targets(tab), (std::vector<RepositoryTarget>{{repo, std::nullopt, RepositoryTarget::Side::Left}}));
  EXPECT_TRUE(shows("toolbar-jump-repository"));
  EXPECT_EQ(r().repository_jump_detail(tab), fmt::format("repo — {}", repo.string()));

  // Goes through the command as the keyboard would. With a single target no menu is needed and the
  // tab opens directly.
  ASSERT_TRUE(r().execute_command(ActionTriggerSource::Keyboard, "session.show_in_repository").done());
  frame();
  const auto* link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link) << "the repository tab is open";
  EXPECT_EQ(link->path, repo);

  // An explorer with only its left folder: that side's one target.
  const app::QuibraURI explore{app::QuibraURI::Explore{repo / "sub", std::nullopt}};
  const app::TabId explorer = r().state.add_tab(explore, app::SessionContext::from_uri(explore));
  // The explorer's folder is "sub", yet the target is the root of the work tree around it. A side
  // that is not there adds nothing.
  EXPECT_EQ(r().repository_targets(explorer),
            (std::vector<RepositoryTarget>{{repo, std::nullopt, RepositoryTarget::Side::Left}}));
}

TEST_F(RepositoryDetail, TwoRepositoriesOpenAMenuOfBothAndTheChosenLineOpensItsTab) {
  start(kPlain);
  const fs::path first = make_repo();
  const fs::path second = folder("work/other");
  git(second, "git init -q -b main . && echo o > o && git add o && git commit -q -m only");
  // Makes the test's own folder the home, so the labels become short and predictable: repo lies in
  // "~" and work/other in "~/work".
  HomeAs home(dir.string());
  ASSERT_TRUE(std::holds_alternative<RouteHere>(
      r().open_uri_in_tab_from(link_of(first.string() + "@HEAD~1", second.string()), false)));
  const app::TabId tab = r().state.tabs().active_tab().id;
  frame();
  ASSERT_EQ(r().repository_targets(tab).size(), 2u);
  EXPECT_EQ(r().repository_jump_detail(tab), "repo or other");

  r().show_in_repository(tab);
  frame();
  ASSERT_TRUE(shows("repo-jump-menu/left"));
  ASSERT_TRUE(shows("repo-jump-menu/right"));
  // The revision appears as it was written in the link, "HEAD~1", not as the id it stands for.
  EXPECT_TRUE(painted(r(), "Left: repo @ HEAD~1 — ~"));
  EXPECT_TRUE(painted(r(), "Right: other — ~/work"));
  EXPECT_EQ(r().state.tabs().active_tab().id, tab) << "nothing opens before a choice";
  click_on("repo-jump-menu/right");
  frame();
  const auto* link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, second);
}

TEST_F(RepositoryDetail, ArchiveMembersGiveNoTargetAndNoButtonAndAChangedSideIsFoundAgain) {
  start(kPlain);
  const fs::path repo = make_repo();
  const fs::path plain = folder("plain");
  // The folder "m" is packed twice and then removed, so both sides exist only as members of an
  // archive.
  git(plain, "mkdir m && echo x > m/f && zip -q -r x.zip m && zip -q -r y.zip m && rm -r m");
  ASSERT_TRUE(std::holds_alternative<RouteHere>(r().open_uri_in_tab_from(
      link_of((plain / "x.zip").string() + "!/m", (plain / "y.zip").string() + "!/m"), false)));
  const app::TabId tab = r().state.tabs().active_tab().id;
  frame();
  EXPECT_TRUE(r().repository_targets(tab).empty());
  EXPECT_FALSE(shows("toolbar-jump-repository"));
  r().show_in_repository(tab);
  EXPECT_EQ(r().state.tabs().active_tab().id, tab) << "nowhere to go";

  // The list is kept while the two texts stay, and found again once a
  // side changes.
  ASSERT_TRUE(r().jump_targets.contains(tab));
  // A made-up target is planted in the cache. A fresh search would find none, so getting one back
  // proves that the list was reused.
  r().jump_targets.at(tab).targets = {{"/kept", std::nullopt, RepositoryTarget::Side::Left}};
  EXPECT_EQ(r().repository_targets(tab).size(), 1u) << "the cached list";
  const app::QuibraURI moved = link_of((plain / "x.zip").string() + "!/m", (repo / "sub").string());
  ASSERT_TRUE(r().state.set_tab_context(tab, moved, app::SessionContext::from_uri(moved)));
  frame();
  // The planted target is gone and the real one carries the Right side, so the change of that text
  // led to a new search.
  EXPECT_EQ(r().repository_targets(tab), (std::vector<RepositoryTarget>{{repo, std::nullopt, RepositoryTarget::Side::Right}}));
  EXPECT_TRUE(shows("toolbar-jump-repository"));
}

TEST_F(RepositoryDetail, AFollowerGoesBackToItsRepositoryTabInTheWindowThatHasIt) {
  start(kPlain);
  const fs::path repo = make_repo();
  const app::TabId tab = open_repo(repo);
  select(tab, commit_row(repo, "main"));
  // The other window holds a follower of this tab.
  auto other = open();
  const app::QuibraURI l = link_of(folder("l").string(), folder("r").string());
  const app::TabId follower = other->state.add_tab(l, app::SessionContext::from_uri(l));
  // Made a follower by hand: the shared value is the link between the two tabs, and it holds
  // across windows.
  other->follower_tabs[follower] = st(tab).follower;
  other->state.activate_tab(follower);
  frame(other.get());
  EXPECT_EQ(other->repository_jump_detail(follower), "Back to the Repository tab this follows");
  EXPECT_TRUE(other->repository_jump(follower, "session.show_in_repository")) << "a follower always has the button";

  // Puts a different tab in front and then takes the focus from the window; otherwise both checks
  // after the jump would hold without it doing anything.
  r().open_uri_in_tab_from(link_of(folder("x").string(), folder("y").string()), false);
  platform_window(r()).simulate_active(false);
  other->show_in_repository(follower);
  EXPECT_EQ(r().state.tabs().active_tab().id, tab);
  EXPECT_TRUE(platform_window(r()).is_active()) << "the window comes to the front";
  EXPECT_EQ(other->state.tabs().active_tab().id, follower);

  // Its repository tab gone everywhere, the follower's sides decide.
  r().state.close_tab(tab);
  // With the Repository tab closed the jump falls back to the targets of the two sides, and plain
  // folders have none.
  other->show_in_repository(follower);
  EXPECT_EQ(other->state.tabs().active_tab().id, follower) << "two plain folders: nowhere";
}

}  // namespace
}  // namespace quibra::ui::repository_files_test

namespace quibra::ui::repository_files_test {
namespace {

// The shared line menu's entries, depth first.
const toolkit::MenuItem* line_menu_entry(UiRoot& root, std::string_view id) {
  // The result points into the open menu's model, so it can be used only while that menu stays as
  // it is. No open menu gives null.
  auto& menu = root.popup_menus[static_cast<size_t>(PopupMenuSlot::SharedLine)];
  if (!menu) return nullptr;
  // The search calls itself for submenus, which a lambda can do by name only through a
  // std::function that it captures by reference.
  std::function<const toolkit::MenuItem*(const std::vector<toolkit::MenuItem>&)> find =
      [&](const std::vector<toolkit::MenuItem>& items) -> const toolkit::MenuItem* {
    for (const toolkit::MenuItem& item : items) {
      // An entry matches by its id, and a submenu by its label as well: "Show in Repository" finds
      // the submenu, "tab-menu/show-in-repository" the plain row. An entry is tried before its
      // children.
      if (item.id == id || (item.kind == toolkit::MenuItem::Kind::Submenu && item.label == id)) return &item;
      if (const toolkit::MenuItem* deeper = find(item.submenu)) return deeper;
    }
    return nullptr;
  };
  return find(menu->model().items());
}

TEST_F(RepositoryDetail, TheTabMenuOffersEachRepositoryOfTheTabAndItsLineOpensIt) {
  start(kPlain);
  const fs::path first = make_repo();
  const fs::path second = folder("work/other");
  git(second, "git init -q -b main . && echo o > o && git add o && git commit -q -m only");
  HomeAs home(dir.string());
  ASSERT_TRUE(std::holds_alternative<RouteHere>(
      r().open_uri_in_tab_from(link_of(first.string() + "@HEAD~1", second.string()), false)));
  const app::TabId two = r().state.tabs().active_tab().id;
  frame();

  r().open_tab_menu(two, {40, 40});
  const toolkit::MenuItem* submenu = line_menu_entry(r(), "Show in Repository");
  ASSERT_TRUE(submenu);
  ASSERT_EQ(submenu->submenu.size(), 2u);
  const std::vector<RepositoryTarget> targets = r().repository_targets(two);
  // The lines must follow the order of the targets, Left before Right, as the second line is then
  // expected to open the second repository.
  EXPECT_EQ(submenu->submenu[0].label, repository_jump::target_label(targets[0]));
  EXPECT_EQ(submenu->submenu[1].label, repository_jump::target_label(targets[1]));
  EXPECT_FALSE(line_menu_entry(r(), "tab-menu/show-in-repository")) << "one line per repository, no plain row";
  // Runs the line's action directly, without a click on the painted menu.
  submenu->submenu[1].action();
  frame();
  const auto* link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, second);

  // One repository: a plain row that opens it.
  fs::create_directories(first / "sub");
  // Only the left side lies in a repository, and in a subfolder of it, so there is one target and
  // the menu has the plain row instead of a submenu.
  ASSERT_TRUE(std::holds_alternative<RouteHere>(
      r().open_uri_in_tab_from(link_of((first / "sub").string(), folder("plain-right").string()), false)));
  const app::TabId one = r().state.tabs().active_tab().id;
  frame();
  r().open_tab_menu(one, {40, 40});
  const toolkit::MenuItem* row = line_menu_entry(r(), "tab-menu/show-in-repository");
  ASSERT_TRUE(row);
  row->action();
  frame();
  link = r().state.tabs().active_tab().link.get<app::QuibraURI::Repo>();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, first);
}

}  // namespace
}  // namespace quibra::ui::repository_files_test
