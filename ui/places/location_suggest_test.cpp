// The location dropdown's rows: the text splitting, the folder listing on
// real trees, and the suggestions of a real window as the user types, with
// the history store, the volumes and the listings behind them.
#include "ui/places/location_suggest.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "app/history.h"
#include "app/uri.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {
namespace {

namespace fs = std::filesystem;
using location_suggest::CompletionParts;
using location_suggest::NameAndParent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The expected parts are compared as paths, where "/a/" and "/a" differ, so the trailing separator
// is checked exactly. In the last case a lone invalid byte becomes the three bytes of the
// replacement character.
TEST(LocationSuggestText, CompletionPartsSplitTheFolderToListFromThePartialName) {
  struct Case {
    std::string text;
    std::optional<CompletionParts> parts;
  } cases[] = {
      {"", std::nullopt},
      {"/a/", CompletionParts{"/a/", ""}},
      {"/a/pr", CompletionParts{"/a", "pr"}},
      {"src", std::nullopt},
      {"a/..", std::nullopt},
      {"src/li", CompletionParts{"src", "li"}},
      {"/", CompletionParts{"/", ""}},
      {"/pr", CompletionParts{"/", "pr"}},
      {"/home/ann/.", CompletionParts{"/home/ann", "."}},
      {"/a/\xff", CompletionParts{"/a", "\xef\xbf\xbd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(location_suggest::completion_parts(c.text), c.parts) << c.text;
}

// Covers both separators, the two kinds of parent that keep theirs ("/" and "/x/app.zip!/"), and
// texts that end in a separator and so stay whole.
TEST(LocationSuggestText, NameAndParentSplitAtTheLastSeparatorOrRevision) {
  struct Case {
    std::string text;
    NameAndParent split;
  } cases[] = {
      {"/home/ann/src", {"src", "/home/ann"}},
      {"/src", {"src", "/"}},
      {"/x/app.zip!/lib", {"lib", "/x/app.zip!/"}},
      {"/x/app.zip!/", {"app.zip!/", "/x"}},
      {"/r/repo@main:docs", {"docs", "/r/repo@main"}},
      {"repo", {"repo", std::nullopt}},
      {"/a/b/", {"/a/b/", std::nullopt}},
      {"/r/repo@main:", {"/r/repo@main:", std::nullopt}},
      // A ":" with no "@" before it is no revision's.
      {"/a/b:c", {"b:c", "/a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(location_suggest::name_and_parent(c.text), c.split) << c.text;
}

// Equality goes part by part: "/a//b/" repeats "/a/b", while "/A/B" differs from it by case and
// gets a row.
TEST(LocationSuggestText, OfferKeepsTheFirstRowOfAPath) {
  LocationSuggestions s;
  EXPECT_TRUE(s.offer(SuggestionSection::Here, "b", std::nullopt, "/a/b"));
  EXPECT_FALSE(s.offer(SuggestionSection::Recent, "again", "/a", "/a//b/"));
  // Blocks a path without a row, the way location_suggestions treats the current root.
  s.paths.emplace_back("/kept");
  EXPECT_FALSE(s.offer(SuggestionSection::Places, "kept", "/", "/kept/"));
  EXPECT_TRUE(s.offer(SuggestionSection::Places, "B", "/A", "/A/B"));
  EXPECT_THAT(s.rows, ElementsAre(SuggestionRow{"b", "/a/b", std::nullopt, SuggestionSection::Here},
                                  SuggestionRow{"B", "/A/B", "/A", SuggestionSection::Places}));
}

// A fresh folder under the system's temporary folder, gone afterwards.
class SuggestTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quibra-suggest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, hence the writable buffer.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    // Set only after success. TearDown runs even when SetUp has failed, and then finds an empty
    // path with nothing to remove.
    top = tmpl;
  }
  void TearDown() override {
    // The error code keeps a failed removal from throwing out of the cleanup.
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  // Takes a path relative to `top`, makes missing parents too, and returns the full path.
  fs::path mkdir(const fs::path& rel) {
    fs::create_directories(top / rel);
    return top / rel;
  }
  void touch(const fs::path& rel) {
    fs::create_directories((top / rel).parent_path());
    std::ofstream(top / rel) << "x";
  }
  fs::path top;
};

// A thousand folders and a hundred files go in. Which 400 come out depends on the system's order,
// so the test checks their count, kind and sorting, not their names.
TEST_F(SuggestTree, AThousandSubfoldersGiveFourHundredSortedWithoutCase) {
  for (int i = 0; i < 1000; ++i) {
    // Alternates "dir0000", "Dir0001", "dir0002", so that a sort heeding case would put all the
    // "Dir" names first and leave the keys out of order.
    mkdir(fmt::format("{}{:04}", i % 2 ? "Dir" : "dir", i));
    if (i % 10 == 0) touch(fmt::format("file{:04}", i));
  }
  const auto got = location_suggest::list_folders(top);
  ASSERT_EQ(got.names.size(), 400u);
  ASSERT_EQ(got.keys.size(), 400u);
  // Were a name listed twice, the set would be smaller than the list.
  std::set<std::string> distinct(got.names.begin(), got.names.end());
  EXPECT_EQ(distinct.size(), 400u);
  for (size_t i = 0; i < got.names.size(); ++i) {
    EXPECT_TRUE(fs::is_directory(top / got.names[i])) << got.names[i];
    EXPECT_EQ(got.keys[i], location_suggest::folded(got.names[i]));
  }
  EXPECT_TRUE(std::is_sorted(got.keys.begin(), got.keys.end()));
}

// The literals are split after the escapes because "\x89b" would be read as one longer hex escape.
// Both accented names come after the plain ones, since their first byte is above all of ASCII.
TEST_F(SuggestTree, SortsByTheFullLowerCaseByteForByte) {
  for (const char* name : {"Zebra", "apple", "\xc3\x89" "b", "\xc3\xa9" "a", "Banana"}) mkdir(name);
  // A plain byte sort puts Banana and Zebra first; an ASCII-only lowering
  // leaves "Éb" before "éa".
  EXPECT_THAT(location_suggest::list_folders(top).names,
              ElementsAre("apple", "Banana", "Zebra", "\xc3\xa9" "a", "\xc3\x89" "b"));
}

// The dot folder belongs in the listing: hiding it is left to location_suggestions, which looks at
// the typed prefix.
TEST_F(SuggestTree, KeepsFoldersAndLinksToFoldersOnly) {
  mkdir("real");
  mkdir(".hidden");
  touch("file.txt");
  fs::create_directory_symlink(top / "real", top / "to-folder");
  fs::create_symlink(top / "file.txt", top / "to-file");
  // The target does not exist, so the stat that follows the link fails.
  fs::create_symlink(top / "gone", top / "dangling");
  mkdir("bad\xff");  // not UTF-8
  EXPECT_THAT(location_suggest::list_folders(top).names, ElementsAre(".hidden", "real", "to-folder"));
}

// An unreadable path and a stopped listing look the same to the caller: both come back empty.
TEST_F(SuggestTree, AFolderThatCannotBeReadOrAStoppedListingGivesNothing) {
  touch("file.txt");
  // With the file, "." and ".." this makes 303 entries, enough to pass the look after 256 but not
  // to reach one after 512.
  for (int i = 0; i < 300; ++i) mkdir(fmt::format("d{}", i));
  EXPECT_TRUE(location_suggest::list_folders(top / "missing").names.empty());
  EXPECT_TRUE(location_suggest::list_folders(top / "file.txt").names.empty());
  int asked = 0;
  // Answers true at the second question, when many names have already been gathered; they must be
  // discarded.
  const auto stopped = location_suggest::list_folders(top, [&] { return ++asked == 2; });
  EXPECT_TRUE(stopped.names.empty());
  EXPECT_EQ(asked, 2) << "asked at the start and after 256 entries";
  EXPECT_EQ(location_suggest::list_folders(top, [] { return false; }).names.size(), 300u);
}

// Uses a real archive and a real repository because the answer depends on what is on disk.
// "node@18" and "odd!" carry the same marks in their names, yet are plain folders.
TEST_F(SuggestTree, OnlyPlainHostFoldersAreListable) {
  mkdir("pack/in");
  touch("pack/in/x.txt");
  ASSERT_EQ(std::system(("cd '" + top.string() + "/pack' && zip -qr ../app.zip in").c_str()), 0);
  mkdir("repo/src/lib");
  touch("repo/src/x.txt");
  // A home inside the tree and no system configuration keep the machine's own git settings out of
  // the test.
  const std::string env = "HOME='" + top.string() + "' GIT_CONFIG_NOSYSTEM=1 ";
  // The commit is needed for "repo@HEAD:src/" to name a revision that exists.
  const std::string git = "cd '" + (top / "repo").string() + "' && " + env + "git init -q && " + env +
                          "git add . && " + env + "git -c user.name=t -c user.email=t@t commit -qm one";
  ASSERT_EQ(std::system(git.c_str()), 0);
  mkdir("node@18/lib");
  mkdir("odd!/x");
  struct Case {
    std::string text;
    bool listable;
  } cases[] = {
      {top.string() + "/app.zip!/", false},
      {top.string() + "/app.zip!/in", false},
      {top.string() + "/repo@HEAD:src/", false},
      {top.string() + "/node@18/", true},
      {top.string() + "/odd!/", true},
      {top.string() + "/repo/src", true},
  };
  for (const Case& c : cases) EXPECT_EQ(location_suggest::listable(c.text), c.listable) << c.text;
}

// Holds listings on the background thread, parent by parent, and counts them.
struct ListingLatch {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  std::set<std::string> released;
  std::vector<std::string> entered;
  // Runs on the background thread as the before_listing hook. Listings are numbered by arrival, so
  // two of the same folder can be told apart.
  void pass(const fs::path& parent) {
    std::unique_lock lock(mu);
    entered.push_back(parent.string());
    const size_t mine = entered.size();
    // Wakes wait_entered, which waits on the same condition variable in the test's thread.
    cv.notify_all();
    // Passes straight through while `hold` is off; otherwise waits for its own number or for
    // open().
    cv.wait(lock, [&] { return !hold || released.contains(std::to_string(mine)); });
  }
  // Lets the n-th listing (from 1) go on.
  void release(size_t n) {
    std::lock_guard lock(mu);
    // The number stays in the set, so a release given before that listing arrives still counts.
    released.insert(std::to_string(n));
    cv.notify_all();
  }
  // Lets every waiting listing go, released or not, and holds none after it.
  void open() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  std::vector<std::string> seen() {
    // Returns a copy taken under the lock, since a listing may add to `entered` at any moment.
    std::lock_guard lock(mu);
    return entered;
  }
  bool wait_entered(size_t n) {
    std::unique_lock lock(mu);
    // The time limit turns a listing that never comes into a failed check instead of a hang.
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered.size() >= n; });
  }
};

// A window over a compare tab whose left side is edited, a home folder of
// its own, a hand-written history and volumes under temporary mount folders.
class LocationSuggest : public ShellTest {
 protected:
  // A fixed clock, so that the ranking of recent folders does not depend on the day the tests run.
  static constexpr std::uint64_t kNow = 1'800'000'000'000;
  static constexpr std::uint64_t kDay = 86'400'000;

  void TearDown() override {
    // Comes first, because a listing still held would keep its pool thread waiting.
    latch->open();
    root.reset();
    ShellTest::TearDown();
  }
  // `recent`: folders with their open counts, best first at kNow.
  void begin(const std::vector<std::pair<fs::path, int>>& recent = {}) {
    home = dir / "home/ann";
    // "Projects" and "private" share their first two letters in different case, and two dot
    // folders test the hiding.
    for (const char* f : {"Projects", "private", "src", "docs", ".config", ".profile-pr"}) fs::create_directories(home / f);
    // A file among the folders; it must never show up as a row.
    write(home / "notes.txt", "x");
    write_history(recent);
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{home / "src", folder("other")}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    // The hook shares ownership of the latch, so a listing still running can use it even if the
    // fixture is gone.
    r().location_suggest_seams.before_listing = [l = latch](const fs::path& p) { l->pass(p); };
    // Counts every result that comes back, including those dropped afterwards.
    r().location_suggest_seams.listing_arrived = [this](const fs::path&) { ++arrived; };
    // Only mounts below the test's own folder are looked at, so the machine's real volumes cannot
    // change the rows.
    r().location_suggest_seams.volumes = [this] {
      const std::array<fs::path, 3> mounts{dir / "media", dir / "mnt", dir / "run/media"};
      return app::explorer_roots::host_volumes_in(home, mounts);
    };
    r().location_suggest_seams.now_ms = [] { return std::optional<std::uint64_t>(kNow); };
    // Puts the edit in place directly, with no click and no focus, as most tests here draw
    // nothing.
    r().location_edit = LocationEdit{.side = 0, .tab = tab, .focus_pending = false};
  }
  // Every entry gets the same time, one day before kNow, so only the open counts can rank them.
  void write_history(const std::vector<std::pair<fs::path, int>>& recent) {
    std::string entries;
    for (const auto& [folder, opens] : recent) {
      const std::string uri = app::QuibraURI{app::QuibraURI::Explore{folder, std::nullopt}}.to_uri_string();
      // The uri goes through the JSON writer, which quotes it and escapes what a temporary path
      // may contain.
      entries += fmt::format("{}{{\"uri\":{},\"last_opened_unix_ms\":{},\"stages\":[],\"opens\":{}}}",
                             entries.empty() ? "" : ",", base::json::write(base::json::Value(uri)), kNow - kDay, opens);
    }
    write(dir / "history.json", "{\"version\":1,\"entries\":[" + entries + "]}");
  }
  UiRoot& r() { return root->get(); }
  // Requires an edit in progress; tests where it may have ended check `location_edit` first.
  LocationEdit& edit() { return *r().location_edit; }
  // Sets the text and calls the handler itself, in place of real keystrokes.
  void type(const std::string& text, size_t side = 0) {
    r().location_inputs[side].set_text(text);
    r().location_typed_changed(side);
  }
  // Keeps running the interface thread's work until `done` holds. The short sleeps give real
  // background threads time to finish, and the condition is tested before the deadline.
  bool settle(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs whatever the last result queued, such as a refresh, before the test looks at the state.
    platform.run_until_idle();
    return true;
  }
  // Also true when nothing was asked for, so tests that need a listing check `listing` afterwards.
  bool listed() {
    return settle([&] { return !r().location_edit || !edit().listing_pending; });
  }
  // Waits until `n` listing results came back to the interface thread.
  bool arrivals(int n) {
    // Needed for results that are dropped: they change nothing in the edit that a test could wait
    // for.
    return settle([&] { return arrived >= n; });
  }
  // Folders a and b, each with one subfolder; a listing of a, then one of b,
  // both held on the latch.
  void hold_a_then_b() {
    // Call it inside ASSERT_NO_FATAL_FAILURE: a failed assertion here leaves only this function,
    // not the test.
    begin();
    fs::create_directories(dir / "a/from-a");
    fs::create_directories(dir / "b/from-b");
    latch->hold = true;
    type((dir / "a/x").string());
    // The first listing must have reached the latch before b is typed. Otherwise it would find
    // itself unwanted and return before the hook, and the numbers would shift.
    ASSERT_TRUE(latch->wait_entered(1));
    type((dir / "b/x").string());
    ASSERT_TRUE(latch->wait_entered(2));
  }
  // The edit's start: the input and `typed` hold the root, nothing listed.
  void start_with(const std::string& text) {
    r().location_inputs[0].set_text(text);
    // Set without the handler, so no listing is requested.
    edit().typed = text;
  }
  // The rows for the typed text once the volumes and recent folders are in.
  std::vector<SuggestionRow> rows(std::optional<std::string> root_text = std::nullopt,
                                  std::optional<std::string> other = std::nullopt,
                                  SuggestionTab kind = SuggestionTab::Compare) {
    // Called for its side effect, starting the gathering of places; its rows still lack the recent
    // folders and volumes.
    r().location_suggestions(edit().typed, root_text, other, kind);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(settle([&] { return edit().places.has_value(); }));
    return r().location_suggestions(edit().typed, root_text, other, kind);
  }
  static std::vector<std::string> labels(const std::vector<SuggestionRow>& rows, SuggestionSection section) {
    std::vector<std::string> out;
    for (const SuggestionRow& row : rows)
      if (row.section == section) out.push_back(row.label);
    return out;
  }
  // With no recent folders or places in the way, shows just what the listing matched.
  std::vector<std::string> here(std::optional<std::string> root_text = std::nullopt) {
    return labels(rows(std::move(root_text)), SuggestionSection::Here);
  }

  std::shared_ptr<ListingLatch> latch = std::make_shared<ListingLatch>();
  int arrived = 0;
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
  fs::path home;
};

// "P" and "Pro" have the same parent, so the second text is matched against the listing in hand.
TEST_F(LocationSuggest, TypingMoreOfANameListsOnceAndMatchesWithoutCase) {
  begin();
  type(home.string() + "/P");
  ASSERT_TRUE(listed());
  EXPECT_THAT(here(), ElementsAre("private", "Projects"));
  type(home.string() + "/Pro");
  // Checked straight after typing, before any result could land: no request was started at all.
  EXPECT_FALSE(edit().listing_pending);
  EXPECT_THAT(here(), ElementsAre("Projects"));
  // One entry for two texts proves that the folder was read once.
  EXPECT_EQ(latch->seen(), std::vector<std::string>{home.string()});
  const auto all = rows();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].path, home / "Projects");
  EXPECT_EQ(all[0].parent, std::nullopt);
}

// The folder is asked for just as typed, with its separator. The dot folders stay out because the
// empty partial does not begin with a dot.
TEST_F(LocationSuggest, ATrailingSeparatorListsTheFolderItselfWithAnEmptyPartial) {
  begin();
  type(home.string() + "/");
  ASSERT_TRUE(listed());
  EXPECT_EQ(latch->seen(), std::vector<std::string>{home.string() + "/"});
  EXPECT_THAT(here(), ElementsAre("docs", "private", "Projects", "src"));
}

// Twelve names begin with "pr" when case is ignored; digits sort before letters, so the eight rows
// go to pr0 to pr7 and "private" and "Projects" fall off the end.
TEST_F(LocationSuggest, HiddenFoldersOnlyForADotAndAtMostEightRows) {
  begin();
  for (int i = 0; i < 10; ++i) fs::create_directories(home / fmt::format("pr{}", i));
  type(home.string() + "/pr");
  ASSERT_TRUE(listed());
  EXPECT_THAT(here(), ElementsAre("pr0", "pr1", "pr2", "pr3", "pr4", "pr5", "pr6", "pr7"));
  // Same parent as before, so no waiting is needed: the listing already holds the dot folders.
  type(home.string() + "/.");
  EXPECT_THAT(here(), ElementsAre(".config", ".profile-pr"));
  EXPECT_EQ(latch->seen().size(), 1u);
}

// "src" is in the listing and the history and is the root as well. It is offered under Here before
// the root is blocked, so exactly one row has its path.
TEST_F(LocationSuggest, TheCurrentRootIsAHereRowButNeverARecentOrPlacesRow) {
  begin({{home / "src", 5}, {home / "docs", 1}});
  type(home.string() + "/");
  ASSERT_TRUE(listed());
  const auto got = rows((home / "src").string());
  EXPECT_THAT(labels(got, SuggestionSection::Here), ::testing::Contains("src"));
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const SuggestionRow& row) {
              return app::paths_equal(row.path, home / "src");
            }),
            1);
}

// The root equals the typed text, so no filter applies. Of four recent folders, "src" is blocked
// as the root and "other" is kept for Places, leaving alpha and beta.
TEST_F(LocationSuggest, TheUnchangedRootOffersRecentUnfilteredThenTheOtherSideAndTheVolumes) {
  const fs::path src = dir / "home/ann/src";
  begin({{src, 9}, {dir / "w/alpha", 5}, {dir / "w/beta", 3}, {dir / "other", 2}});
  fs::create_directories(dir / "media/USB");
  start_with(src.string());
  const auto got = rows(src.string(), (dir / "other").string());
  // No Here rows, as start_with asked for no listing.
  EXPECT_THAT(labels(got, SuggestionSection::Here), ElementsAre());
  EXPECT_THAT(labels(got, SuggestionSection::Recent), ElementsAre("alpha", "beta"));
  EXPECT_THAT(labels(got, SuggestionSection::Places), ElementsAre("The other side", "Home", "/", "USB"));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].parent, (dir / "w").string());
  // The other side's row shows its full path as the parent, since its label says nothing about
  // where it is.
  EXPECT_EQ(got[2].parent, (dir / "other").string());
  EXPECT_EQ(got[2].path, dir / "other");
  EXPECT_EQ(got[3].parent, home.string());
  std::vector<fs::path> paths;
  for (const auto& row : got) paths.push_back(row.path);
  EXPECT_EQ(edit().suggestions, paths);

  // A typed text filters the recent folders, without regard to case.
  type((dir / "W/B").string());
  EXPECT_THAT(labels(rows(src.string(), (dir / "other").string()), SuggestionSection::Recent), ElementsAre("beta"));
}

// The two repeats are settled in opposite ways: USB keeps its Recent row and loses the one under
// Places, while the other side is skipped in Recent to keep its own label.
TEST_F(LocationSuggest, ARecentOtherSideOrVolumeIsOfferedOnce) {
  fs::create_directories(dir / "media/USB");
  begin({{dir / "other", 9}, {dir / "media/USB", 5}});
  type("");
  for (auto [kind, label] : {std::pair{SuggestionTab::Compare, "The other side"},
                            std::pair{SuggestionTab::Explorer, "The other panel"}}) {
    const auto got = rows(std::nullopt, (dir / "other").string(), kind);
    EXPECT_THAT(labels(got, SuggestionSection::Recent), ElementsAre("USB"));
    EXPECT_THAT(labels(got, SuggestionSection::Places), ElementsAre(label, "Home", "/"));
  }
}

// Nine of each are on offer. The other side, Home and "/" leave room for v0 to v4; without the
// other side, v5 moves up into the eighth row.
TEST_F(LocationSuggest, RecentRowsStopAtSixAndPlacesAtEight) {
  std::vector<std::pair<fs::path, int>> recent;
  // The counts fall from 20 to 12, which fixes the order f0, f1, f2 and on.
  for (int i = 0; i < 9; ++i) recent.emplace_back(dir / fmt::format("r/f{}", i), 20 - i);
  for (int i = 0; i < 9; ++i) fs::create_directories(dir / fmt::format("mnt/v{}", i));
  begin(recent);
  type("");
  const auto with_other = rows(std::nullopt, (dir / "other").string());
  EXPECT_THAT(labels(with_other, SuggestionSection::Recent), ElementsAre("f0", "f1", "f2", "f3", "f4", "f5"));
  EXPECT_THAT(labels(with_other, SuggestionSection::Places),
              ElementsAre("The other side", "Home", "/", "v0", "v1", "v2", "v3", "v4"));
  EXPECT_THAT(labels(rows(), SuggestionSection::Places), ElementsAre("Home", "/", "v0", "v1", "v2", "v3", "v4", "v5"));
}

// An archive or revision still ends its request, with an empty listing under the typed folder, but
// never reaches the hook that comes before a read.
TEST_F(LocationSuggest, ArchivesAndRevisionsReadNothingButAnAtSignFolderIsListed) {
  begin();
  fs::create_directories(dir / "pack/in");
  write(dir / "pack/in/x.txt", "x");
  ASSERT_EQ(std::system(("cd '" + (dir / "pack").string() + "' && zip -qr ../app.zip in").c_str()), 0);
  fs::create_directories(dir / "repo/src/lib");
  write(dir / "repo/src/x.txt", "x");
  const std::string env = "HOME='" + dir.string() + "' GIT_CONFIG_NOSYSTEM=1 ";
  ASSERT_EQ(std::system(("cd '" + (dir / "repo").string() + "' && " + env + "git init -q && " + env + "git add . && " +
                         env + "git -c user.name=t -c user.email=t@t commit -qm one")
                            .c_str()),
            0);
  for (const std::string& text : {(dir / "app.zip").string() + "!/", (dir / "repo").string() + "@HEAD:src/"}) {
    type(text);
    ASSERT_TRUE(listed());
    ASSERT_TRUE(edit().listing) << text;
    EXPECT_EQ(edit().listing->first, fs::path(text));
    EXPECT_TRUE(edit().listing->second.empty()) << text;
  }
  // Checked before the "node@18" part, which does read a folder and so passes the latch.
  EXPECT_TRUE(latch->seen().empty());

  fs::create_directories(dir / "node@18/lib");
  fs::create_directories(dir / "node@18/bin");
  type((dir / "node@18").string() + "/");
  ASSERT_TRUE(listed());
  EXPECT_THAT(here(), ElementsAre("bin", "lib"));
}

// The relative "src" is resolved on the background thread, so the working folder must stay changed
// until the listing is in.
TEST_F(LocationSuggest, APlainNameKeepsTheListingAndARelativeTextListsUnderTheWorkingFolder) {
  begin();
  fs::create_directories(dir / "work/src/lib");
  fs::create_directories(dir / "work/src/list");
  fs::create_directories(dir / "work/src/main");
  const fs::path was = fs::current_path();
  fs::current_path(dir / "work");
  type("src/li");
  const bool done = listed();
  // Restored before the assertion below, which may leave the test at once and would strand later
  // tests in a folder that is going away.
  fs::current_path(was);
  ASSERT_TRUE(done);
  ASSERT_TRUE(edit().listing);
  EXPECT_EQ(edit().listing->first, fs::path("src"));
  EXPECT_THAT(here(), ElementsAre("lib", "list"));
  EXPECT_EQ(rows()[0].path, fs::path("src/lib"));

  // A plain name has no parent, so it neither starts a listing nor shows rows, yet the listing of
  // "src" stays in hand.
  type("src");
  EXPECT_FALSE(edit().listing_pending);
  ASSERT_TRUE(edit().listing);
  EXPECT_EQ(edit().listing->first, fs::path("src"));
  EXPECT_THAT(here(), ElementsAre());
  EXPECT_EQ(latch->seen().size(), 1u);
}

// Blanks around the same path leave the typed text unchanged, so the handler returns before it
// reaches the highlight.
TEST_F(LocationSuggest, ATextChangeClearsTheHighlightAndWhiteSpaceAtTheEndsDoesNot) {
  begin({{dir / "w/alpha", 5}});
  type(home.string() + "/P");
  ASSERT_TRUE(listed());
  ASSERT_FALSE(rows().empty());
  edit().highlight = 0;
  // With a row highlighted, the effective text is that row's path; "private" sorts before
  // "Projects" and is row 0.
  EXPECT_EQ(r().location_effective_typed(0), (home / "private").string());
  type("  " + home.string() + "/P\t ");
  EXPECT_EQ(edit().highlight, std::optional<size_t>(0));
  EXPECT_EQ(r().location_effective_typed(0), (home / "private").string());
  type(home.string() + "/Pr");
  EXPECT_FALSE(edit().highlight);
  EXPECT_EQ(r().location_effective_typed(0), home.string() + "/Pr");

  // A highlight beyond the rows of the next frame goes too.
  edit().highlight = 5;
  // Gathering drops the highlight, as four rows remain for this text: private, Projects, Home and
  // "/".
  rows();
  EXPECT_FALSE(edit().highlight);
}

// Row 0 was an existing folder and the new text names a missing one, so the outcome shows which of
// the two was committed.
TEST_F(LocationSuggest, EnterAfterTheHighlightWasClearedCommitsTheTypedText) {
  begin();
  type(home.string() + "/P");
  ASSERT_TRUE(listed());
  ASSERT_FALSE(rows().empty());
  edit().highlight = 0;
  type((dir / "nowhere").string());
  r().location_commit(0);
  // The commit probes the path in the background; the edit is looked at only once that has ended.
  ASSERT_TRUE(settle([&] { return !r().location_edit || !edit().probing; }));
  // The row, a folder, would have retargeted the tab and ended the edit.
  ASSERT_TRUE(r().location_edit);
  frame(r());
  const auto* refusal = r().notifications.list().find(notice_identity(NoticeKind::LocationBar, std::nullopt));
  ASSERT_TRUE(refusal);
  EXPECT_THAT(refusal->notification.message, ::testing::HasSubstr((dir / "nowhere").string()));
}

// The listing of b is let go first and lands. That of a comes back afterwards and must not replace
// it.
TEST_F(LocationSuggest, AnOlderListingThatArrivesLastIsDropped) {
  ASSERT_NO_FATAL_FAILURE(hold_a_then_b());
  latch->release(2);
  ASSERT_TRUE(listed());
  latch->release(1);
  // Waits for both results, so that a's was truly received and refused, not merely still on its
  // way.
  ASSERT_TRUE(arrivals(2));
  ASSERT_TRUE(edit().listing);
  EXPECT_EQ(edit().listing->first, dir / "b");
  EXPECT_THAT(edit().listing->second, ElementsAre("from-b"));
}

// The texts ask for a, b and a again. The first result has the same path as the request now
// pending, so only its mark gives it away.
TEST_F(LocationSuggest, ALeftListingOfTheSameFolderNeverLandsForTheNewRequest) {
  ASSERT_NO_FATAL_FAILURE(hold_a_then_b());
  type((dir / "a/y").string());
  // The first listing of a was left when b was asked for: it stops and is
  // dropped, while the second one of a is still wanted. That one may wait
  // for a thread: on two cores the pool's two are held by the first two.
  latch->release(1);
  latch->release(2);
  ASSERT_TRUE(arrivals(2));
  // Both earlier results have come back, yet nothing landed and the request for a is still open.
  EXPECT_FALSE(edit().listing);
  EXPECT_EQ(edit().listing_pending, std::optional<fs::path>(dir / "a"));
  ASSERT_TRUE(latch->wait_entered(3));
  latch->release(3);
  ASSERT_TRUE(listed());
  ASSERT_TRUE(edit().listing);
  EXPECT_THAT(edit().listing->second, ElementsAre("from-a"));
}

// With a in hand and b on its way, typing a path in a again needs no third listing and cancels
// b's.
TEST_F(LocationSuggest, BackToTheFolderInHandDropsTheListingOnItsWay) {
  begin();
  fs::create_directories(dir / "a/from-a");
  fs::create_directories(dir / "b/from-b");
  type((dir / "a/x").string());
  ASSERT_TRUE(listed());
  // Turned on only now, so that the first listing passed freely and the second is held.
  latch->hold = true;
  type((dir / "b/x").string());
  ASSERT_TRUE(latch->wait_entered(2));
  type((dir / "a/f").string());
  EXPECT_FALSE(edit().listing_pending);
  latch->release(2);
  ASSERT_TRUE(arrivals(2));
  EXPECT_THAT(here(), ElementsAre("from-a"));
}

// Replacing the edit drops the old one's mark, so the result finds neither its request nor its
// side.
TEST_F(LocationSuggest, AResultAfterTheEditEndedOrOnAnotherSideIsDropped) {
  begin();
  fs::create_directories(dir / "a/from-a");
  latch->hold = true;
  type((dir / "a/x").string());
  ASSERT_TRUE(latch->wait_entered(1));
  r().location_edit = LocationEdit{.side = 1, .tab = tab, .focus_pending = false};
  latch->release(1);
  ASSERT_TRUE(arrivals(1));
  EXPECT_FALSE(edit().listing);
  // Side 1 is the one edited now, so a change on side 0 returns before anything is requested.
  type((dir / "a/x").string(), 0);
  EXPECT_FALSE(edit().listing_pending) << "side 0 is not being edited";
}

// The dropdown as drawn under the edited field of the active tab.
class LocationDropdown : public LocationSuggest {
 protected:
  // The left side edited with `typed` in the field, the rows gathered.
  void editing(const std::string& typed, size_t side = 0) {
    fs::create_directories(home / "Projects/x");
    r().state.activate_tab(tab);
    // Unlike in begin, `focus_pending` keeps its default, and a frame is drawn before the typing.
    r().location_edit = LocationEdit{.side = side, .tab = tab};
    frame(r());
    type(typed, side);
    ASSERT_TRUE(listed());
    rows();
    // A second frame, so that the dropdown is drawn with the rows just gathered.
    frame(r());
  }
  // Gives the first element path ending in `id`, or an empty string when none is drawn, which
  // tests use to check for absence.
  std::string path_of(std::string_view id) {
    for (const std::string& p : dump_paths(r()))
      if (p.ends_with(id)) return p;
    return {};
  }
  std::vector<std::string> shown() { return children_of(r(), path_of("location-dropdown[0]")); }
  // Goes through the window like a real key, so focus and key handling are tested along with the
  // highlight.
  void key(std::string_view k) {
    platform_window(r()).simulate_keystroke(k);
    platform.run_until_idle();
  }
  // Presses the middle of the element as it was last laid out, so a frame must have been drawn
  // before.
  void press(std::string_view id) {
    const auto b = r().window().element_bounds(path_of(id));
    ASSERT_TRUE(b) << id;
    const toolkit::Point at{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2};
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform_window(r()).simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform_window(r()).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Counts in all the text drawn in the last frame, not just in the dropdown.
  size_t count(std::string_view word) {
    const std::string all = painted_text(r());
    size_t n = 0;
    for (size_t at = all.find(word); at != std::string::npos; at = all.find(word, at + 1)) ++n;
    return n;
  }
};

// "P" gives two rows under Here, one recent folder whose path contains the typed text, and three
// places: six rows under three headings.
TEST_F(LocationDropdown, HangsUnderTheFieldWithAHeadingAboveEachSectionAndTheFooterLast) {
  begin({{dir / "home/ann/Projects/x", 5}});
  editing(home.string() + "/P");
  EXPECT_THAT(shown(), ElementsAre("location-heading[0]", "location-suggestion[0]", "location-suggestion[1]",
                                   "location-heading[1]", "location-suggestion[2]", "location-heading[2]",
                                   "location-suggestion[3]", "location-suggestion[4]", "location-suggestion[5]",
                                   "location-dropdown-footer"));
  for (const char* text : {"HERE", "RECENT", "PLACES", "private", "Projects", "The other side", "Enter opens",
                           "Esc reverts", "archive.zip!/ repo@rev:path"})
    EXPECT_TRUE(painted(r(), text)) << text;
  const auto input = r().window().element_bounds(path_of("location-input[0]"));
  const auto box = r().window().element_bounds(path_of("location-dropdown[0]"));
  const auto row = r().window().element_bounds(path_of("location-suggestion[0]"));
  ASSERT_TRUE(input && box && row);
  // Allows an overlap of 4 between the field's lower edge and the box.
  EXPECT_GE(box->origin.y, input->origin.y + input->size.height - 4) << "below the input";
  EXPECT_NEAR(box->origin.x, input->origin.x, 40) << "and under it";
  EXPECT_FLOAT_EQ(row->size.height, 26);
  EXPECT_FLOAT_EQ(r().window().element_bounds(path_of("location-dropdown-footer"))->size.height, 24);
}

// Six rows make the indices 0 to 5: Up from none goes to 5, Down wraps to 0, and Down again
// reaches 1, "Projects".
TEST_F(LocationDropdown, TheArrowKeysMoveTheHighlightAroundTheRowsAndEnterTakesIt) {
  begin({{dir / "home/ann/Projects/x", 5}});
  editing(home.string() + "/P");
  ASSERT_EQ(edit().suggestions.size(), 6u);
  EXPECT_EQ(count("Enter"), 1u) << "only the footer's, with nothing highlighted";
  key("up");
  EXPECT_EQ(edit().highlight, std::optional<size_t>(5)) << "none: Up takes the last";
  key("down");
  EXPECT_EQ(edit().highlight, std::optional<size_t>(0)) << "wrapped";
  key("down");
  EXPECT_EQ(edit().highlight, std::optional<size_t>(1));
  frame(r());
  // The footer's "Enter opens" is one, and the highlighted row adds the other.
  EXPECT_EQ(count("Enter"), 2u) << "the highlighted row's hint";
  EXPECT_EQ(r().location_inputs[0].text(), home.string() + "/P") << "the keys moved no caret and typed nothing";

  key("enter");
  // Enter commits through background work, so frames are drawn until the tab's left side has
  // changed.
  ASSERT_TRUE(settle([&] {
    frame(r());
    return r().state.tabs().active_tab().context.get<app::CompareSessionContext>()->left == home / "Projects";
  }));
  EXPECT_FALSE(r().location_edit);
}

// Row 2 is the recent folder, after the two Here rows. The text field must take over its full path
// as soon as it is pressed.
TEST_F(LocationDropdown, APressOnARowCommitsItInOnePress) {
  begin({{dir / "home/ann/Projects/x", 5}});
  editing(home.string() + "/P");
  ASSERT_EQ(edit().suggestions.at(2), dir / "home/ann/Projects/x");
  press("location-suggestion[2]");
  // The catcher under the dropdown would have ended the edit unpicked.
  EXPECT_EQ(r().location_inputs[0].text(), (dir / "home/ann/Projects/x").string()) << "the row took the press";
  ASSERT_TRUE(settle([&] {
    frame(r());
    return r().state.tabs().active_tab().context.get<app::CompareSessionContext>()->left ==
           dir / "home/ann/Projects/x";
  }));
  EXPECT_FALSE(r().location_edit);
  EXPECT_TRUE(path_of("location-dropdown[0]").empty());
}

// The right side's rows start at 4096. A dropdown has at most 8 + 6 + 8 = 22 rows, so the numbers
// of the two sides cannot meet.
TEST_F(LocationDropdown, TheRightSidesRowsAreNumberedApart) {
  begin();
  editing(home.string() + "/P", 1);
  EXPECT_FALSE(path_of("location-suggestion[4096]").empty());
  EXPECT_TRUE(path_of("location-suggestion[0]").empty());
  EXPECT_FALSE(path_of("location-dropdown[1]").empty());
}

}  // namespace
}  // namespace quibra::ui::testing
