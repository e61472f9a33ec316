/*
 * Checks a list of closed tabs in memory first, then through files in a temporary folder. Small
 * helpers turn names into tabs to push and flatten a list into URIs, group numbers or file names,
 * so an expectation reads as one short vector. The file tests write JSON by hand or let save()
 * write it, then look at the loaded entries, the text on disk and the names left in the folder.
 * The names matter because an unusable file must survive under another name, while a usable one
 * leaves no copy.
 */
#include "app/closed_tabs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

namespace quibra::app::closed_tabs {
namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::TempDir;

// The URI is the one part that differs between these tabs, so comparing URIs is enough to tell
// them apart.
TabRestore tab(std::string uri) {
  return TabRestore{TabRestore::Compare{.uri = std::move(uri), .stage = std::nullopt, .pinned = false, .follows = {}}};
}

// For compare tabs only: std::get throws when the record holds another kind.
std::string uri_of(const ClosedTab& e) { return std::get<TabRestore::Compare>(e.tab.tab).uri; }

std::vector<std::string> uris(const std::vector<ClosedTab>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(uri_of(e));
  return out;
}

std::vector<std::uint64_t> groups(const std::vector<ClosedTab>& entries) {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries) out.push_back(e.group);
  return out;
}

// Places count up from 0 in closing order, so for A, B, C the tab C stands at index 2.
std::vector<std::pair<TabRestore, std::optional<Place>>> closing(std::initializer_list<std::string> names) {
  std::vector<std::pair<TabRestore, std::optional<Place>>> out;
  std::uint64_t i = 0;
  for (const auto& n : names) out.emplace_back(tab(n), Place{false, i++});
  return out;
}

// Sorted because directory iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The bare record is a whole entry in version 1; version 2 wraps it in "tab". The URI goes in
// unescaped, so it must need no JSON escaping.
std::string tab_json(std::string_view uri) { return R"({"kind": "compare", "uri": ")" + std::string(uri) + "\"}"; }

TEST(ClosedTabs, GroupsPopNewestFirstInTheOrderTheyClosed) {
  ClosedTabs list;
  list.push_group(closing({"A", "B", "C"}));
  EXPECT_EQ(uris(list.entries()), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(groups(list.entries()), (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(list.entries()[0].place, (Place{false, 2}));

  list.push_group({});  // uses no number
  list.push_group(closing({"D"}));
  EXPECT_EQ(uris(list.entries()), (std::vector<std::string>{"D", "C", "B", "A"}));
  // The first group took 0 and the empty push took nothing, so D gets 1.
  EXPECT_EQ(list.entries()[0].group, 1u);

  EXPECT_EQ(uris(list.pop_group()), std::vector<std::string>{"D"});
  EXPECT_EQ(uris(list.pop_group()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(list.entries().empty());
  EXPECT_TRUE(list.pop_group().empty());
}

TEST(ClosedTabs, TakeLeavesTheRestOfItsGroupTogether) {
  ClosedTabs list;
  list.push_group(closing({"A", "B", "C"}));
  // The list reads C, B, A, so index 2 is the oldest entry, A. The two left still share a group
  // and pop as B, C.
  auto taken = list.take(2);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(uri_of(*taken), "A");
  EXPECT_FALSE(list.take(5).has_value());
  EXPECT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(uris(list.pop_group()), (std::vector<std::string>{"B", "C"}));
}

TEST(ClosedTabs, HoldsAtMost25Entries) {
  ClosedTabs list;
  // These 24 pushes use groups 0 to 23. Three more tabs make 27 entries, so old0 and old1 drop off
  // the end and old2 becomes the last; the new group is number 24.
  for (int i = 0; i < 24; ++i) list.push_group(closing({"old" + std::to_string(i)}));
  list.push_group(closing({"x", "y", "z"}));
  ASSERT_EQ(list.entries().size(), 25u);
  EXPECT_EQ(uri_of(list.entries()[0]), "z");
  EXPECT_EQ(uri_of(list.entries()[3]), "old23");
  EXPECT_EQ(uri_of(list.entries()[24]), "old2");
  EXPECT_EQ(list.entries()[0].group, 24u);
}

struct ClosedTabsFileTest : ::testing::Test {
  TempDir dir;
  fs::path path = dir / "closed-tabs.json";
};

TEST_F(ClosedTabsFileTest, VersionOneTabsBecomeGroupsOfTheirOwnAboveNewNumbers) {
  std::string text = R"({"version": 1, "tabs": [)";
  // 30 tabs against a limit of 25: t0 to t24 stay, since the file lists the newest first.
  for (int i = 0; i < 30; ++i) text += (i ? ", " : "") + tab_json("t" + std::to_string(i));
  dir.write("closed-tabs.json", text + "]}");
  ClosedTabs list = ClosedTabs::load(path);
  ASSERT_EQ(list.entries().size(), 25u);
  // Entry i gets the largest 64-bit number minus i, so t24 gets that number less 24. Distinct
  // numbers make each old tab pop alone.
  EXPECT_EQ(list.entries()[0].group, 18446744073709551615ull);
  EXPECT_EQ(list.entries()[24].group, 18446744073709551591ull);
  EXPECT_EQ(uri_of(list.entries()[24]), "t24");
  for (const auto& e : list.entries()) EXPECT_FALSE(e.place.has_value());

  list.push_group(closing({"new"}));
  // The old numbers do not count towards the next one. Continuing from the largest would overflow,
  // so numbering starts at 0.
  EXPECT_EQ(list.entries()[0].group, 0u);
  EXPECT_EQ(uris(list.pop_group()), std::vector<std::string>{"new"});
  EXPECT_EQ(uris(list.pop_group()), std::vector<std::string>{"t0"});
  EXPECT_EQ(uris(list.pop_group()), std::vector<std::string>{"t1"});
}

TEST_F(ClosedTabsFileTest, AnUnusableFileLoadsEmptyAndIsKeptAsideAtTheNextSave) {
  // A valid version 2 entry, so the cases that use it can fail on the version alone.
  const std::string entry = R"({"tab": )" + tab_json("a") + R"(, "place": null, "group": 0})";
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"an entry without group", R"({"version": 2, "tabs": [{"tab": )" + tab_json("a") + "}]}"},
      {"an entry without tab", R"({"version": 2, "tabs": [{"group": 0}]})"},
      {"version 3", R"({"version": 3, "tabs": [)" + entry + "]}"},
      {"no version", R"({"tabs": [)" + entry + "]}"},
      {"tabs not an array", R"({"version": 2, "tabs": {}})"},
      {"a place without index", R"({"version": 2, "tabs": [{"tab": )" + tab_json("a") +
                                    R"(, "place": {"pinned": true}, "group": 0}]})"},
      {"a bad tab in version 1", R"({"version": 1, "tabs": [{"kind": "compare"}]})"},
      {"a group twice", R"({"version": 2, "tabs": [{"tab": )" + tab_json("a") + R"(, "group": 0, "group": 1}]})"},
      {"not JSON", "[1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The next save either writes a list or, for an empty one, removes the file. The unusable
    // content must be kept aside on both paths.
    for (bool empty_save : {false, true}) {
      TempDir d;
      const fs::path p = d.write("closed-tabs.json", c.text);
      ClosedTabs list = ClosedTabs::load(p);
      EXPECT_TRUE(list.entries().empty());
      // Loading alone must leave the file byte for byte as it was.
      EXPECT_EQ(slurp(p), c.text);
      if (!empty_save) list.push_group(closing({"b"}));
      ASSERT_TRUE(list.save(p).has_value());
      auto names = names_in(d.path());
      ASSERT_EQ(names.size(), empty_save ? 1u : 2u);
      // "closed-tabs.json" is a prefix of the kept name and sorts before it, so the last name is
      // the kept copy whether or not a new file was written.
      EXPECT_TRUE(names.back().starts_with("closed-tabs.json.invalid-")) << names.back();
      EXPECT_EQ(slurp(d / names.back()), c.text);
      EXPECT_EQ(fs::exists(p), !empty_save);
    }
  }
}

TEST_F(ClosedTabsFileTest, PlacesAndUnknownKeysRead) {
  // The entries cover a null place, a missing place, keys in another order with unknown ones among
  // them, and records given as arrays. In the array form values go by position: tab, place, group,
  // and within the place pinned, then index.
  dir.write("closed-tabs.json",
            R"({"version": 2, "note": 1, "tabs": [)"
            R"({"tab": )" + tab_json("a") + R"(, "place": null, "group": 4},)"
            R"({"tab": )" + tab_json("b") + R"(, "group": 4, "extra": [1]},)"
            R"({"group": 3, "place": {"index": 18446744073709551615, "pinned": true, "x": 0}, "tab": )" + tab_json("c") + "},"
            R"([)" + tab_json("d") + R"(, [false, 2], 1]]})");
  ClosedTabs list = ClosedTabs::load(path);
  ASSERT_EQ(uris(list.entries()), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(groups(list.entries()), (std::vector<std::uint64_t>{4, 4, 3, 1}));
  EXPECT_FALSE(list.entries()[0].place.has_value());
  EXPECT_FALSE(list.entries()[1].place.has_value());
  // The largest 64-bit index has to be read as an integer; a double would round it to 2^64.
  EXPECT_EQ(list.entries()[2].place, (Place{true, 18446744073709551615ull}));
  EXPECT_EQ(list.entries()[3].place, (Place{false, 2}));

  ASSERT_TRUE(list.save(path).has_value());
  const std::string text = slurp(path);
  // Pins down the key order and the two-space indent of the written text.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 2,\n  \"tabs\": [\n    {\n      \"tab\": {\n        \"kind\": \"compare\""))
      << text;
  EXPECT_NE(text.find("\"place\": null,\n      \"group\": 4\n    },\n    {\n      \"tab\""), std::string::npos) << text;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"closed-tabs.json"}) << "a usable file is not kept";
  EXPECT_EQ(ClosedTabs::load(path).entries(), list.entries());
}

TEST_F(ClosedTabsFileTest, FloatsAreWrittenWidenedAndReadBackAsTheSame) {
  stage_restore::StageRestore stage;
  stage.anchor = stage_restore::StageAnchor{{"f", "f"}, {1, 2}, 0.1f};
  TabRestore::Explore explore;
  settings::ExplorerRestore panel;
  panel.place.scroll_x = 0.1f;
  panel.place.anchor = view::explorer_place::PlaceAnchor{"p", 0.1};
  explore.panels = {std::nullopt, panel};
  ClosedTabs list;
  list.push_group({{TabRestore{TabRestore::Compare{.uri = "u", .stage = stage, .pinned = true, .follows = 2}}, std::nullopt},
                   {TabRestore{explore}, Place{true, 0}}});
  ASSERT_TRUE(list.save(path).has_value());
  const std::string text = slurp(path);
  // 0.1f is not exactly 0.1; widened to a double it prints as 0.10000000149011612. Narrowing that
  // on load gives the same float again, which the equality below relies on.
  EXPECT_NE(text.find("\"fraction\": 0.10000000149011612"), std::string::npos) << text;
  EXPECT_NE(text.find("\"scroll_x\": 0.10000000149011612"), std::string::npos) << text;
  // A 64-bit value is not widened again.
  EXPECT_NE(text.find("\"offset\": 0.1\n"), std::string::npos) << text;
  ClosedTabs back = ClosedTabs::load(path);
  EXPECT_EQ(back.entries(), list.entries());
  // The compare tab was pushed first of two, so it sits at index 1.
  EXPECT_EQ(std::get<TabRestore::Compare>(back.entries()[1].tab.tab).stage->anchor->fraction, 0.1f);
}

TEST_F(ClosedTabsFileTest, AnEmptyListRemovesTheFile) {
  ClosedTabs list;
  // Nothing was ever written here, so removing a missing file has to count as success.
  ASSERT_TRUE(list.save(path).has_value());
  EXPECT_FALSE(fs::exists(path));
  list.push_group(closing({"a"}));
  ASSERT_TRUE(list.save(path).has_value());
  EXPECT_TRUE(fs::exists(path));
  list.pop_group();
  ASSERT_TRUE(list.save(path).has_value());
  // The folder is checked as a whole, so a leftover copy or temporary file would show as well.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(ClosedTabsFileTest, SavedPrivatelyWithNoTemporaryLeft) {
  // With no umask, the mode seen below is the one save() chose itself. The mask belongs to the
  // whole process, so it is put back before the first ASSERT, which could leave the test early.
  const mode_t old = ::umask(0);
  ClosedTabs list;
  list.push_group(closing({"a", "b"}));
  auto r = list.save(dir / "profile/closed-tabs.json");
  ::umask(old);
  ASSERT_TRUE(r.has_value());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "profile/closed-tabs.json").c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(dir / "profile"), std::vector<std::string>{"closed-tabs.json"});
}

}  // namespace
}  // namespace quibra::app::closed_tabs
