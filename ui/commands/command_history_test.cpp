// The command history in a temporary profile folder: recording, the ten
// active days, the limit, loading and the ranking.
#include "ui/commands/command_history.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/state_file.h"
#include "ui/commands/commands_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Milliseconds in a day: 24 × 60 × 60 × 1000. Times in the store are Unix milliseconds, and
// dividing one by kDay gives the day number that the file holds.
constexpr uint64_t kDay = 86'400'000;
// Noon of some day, so that a few hours either way stay on it.
constexpr uint64_t kNoon = 20'000 * kDay + kDay / 2;
// The day number of kNoon, written out: kNoon / kDay is 20,000 with half a day left over. Tests
// add up to a few seconds without leaving this day, and add kDay to reach the next.
constexpr uint32_t kToday = 20'000;

// Keeps the order of the entries, so the tests can check order and content in one comparison.
std::vector<std::string> commands_of(const std::vector<CommandHistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.command);
  return out;
}

// GoogleTest builds a new fixture for each test, so a test starts with a folder of its own and no
// history file in it until write_file or a save makes one.
class CommandHistory : public ::testing::Test {
 protected:
  fs::path settings() const { return dir / "settings.json"; }
  fs::path file() const { return dir / "command_history.json"; }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a following load reads it. Binary mode keeps the bytes as given.
  void write_file(std::string_view text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string read_file() {
    auto bytes = base::state_file::read_bytes(file());
    // A file that can't be read gives a marker text, so a comparison fails with something readable
    // instead of using an empty result.
    return bytes ? *bytes : std::string("<none>");
  }
  // The store gets the path of the settings file and derives its own path from it; WhatLoads
  // checks that the result equals file().
  CommandHistoryStore load(size_t limit = 100) { return CommandHistoryStore::load_with_limit(settings(), limit); }

  testing::TempFolder temp;
  // Bound to a member of temp, so it has to be declared after temp.
  const fs::path& dir = temp.path;
};

// Recording changes the store in memory and marks it dirty; the file appears with save, which
// clears the mark again.
TEST_F(CommandHistory, TheFirstRunOfACommandIsWrittenAsVersionTwo) {
  CommandHistoryStore store = load();
  store.record_success_at("tab.new", kNoon);
  EXPECT_TRUE(store.dirty());
  EXPECT_FALSE(fs::exists(file())) << "the file follows the store, later";
  ASSERT_TRUE(store.save());
  EXPECT_FALSE(store.dirty());
  // A comparison byte for byte, so the indent of two spaces and the missing line break at the end
  // count too. Doubled braces are fmt's escape for a single one; the three empty pairs take kNoon
  // and twice kToday.
  EXPECT_EQ(read_file(), fmt::format(R"({{
  "version": 2,
  "entries": [
    {{
      "command": "tab.new",
      "last_used_unix_ms": {},
      "use_count": 1,
      "recent": [
        {{
          "day": {},
          "count": 1
        }}
      ]
    }}
  ],
  "active_days": [
    {}
  ]
}})",
                                     kNoon, kToday, kToday));
  // A second store reads the file just written, which shows that writing and loading agree.
  CommandHistoryStore again = load();
  EXPECT_EQ(again.entries(), store.entries());
  EXPECT_EQ(again.active_days(), std::vector<uint32_t>{kToday});
}

TEST_F(CommandHistory, RunsOfADayCountTogetherAndTheLastRunComesFirst) {
  CommandHistoryStore store = load();
  store.record_success_at("tab.new", kNoon);
  store.record_success_at("tab.new", kNoon + 1000);
  ASSERT_EQ(store.entries().size(), 1u);
  // Both runs fall on day 20,000, so they share one entry and one day: a use count of 2, and a
  // single DayCount of 2 for that day. The time is that of the later run.
  EXPECT_EQ(store.entries()[0], (CommandHistoryEntry{"tab.new", kNoon + 1000, 2, {{kToday, 2}}}));
  store.record_success_at("tab.close", kNoon + 2000);
  EXPECT_THAT(commands_of(store.entries()), ElementsAre("tab.close", "tab.new"));
  store.record_success_at("tab.new", kNoon + 3000);
  EXPECT_THAT(commands_of(store.entries()), ElementsAre("tab.new", "tab.close"));
  store.record_success_at("tab.new", kNoon + kDay);
  // By now tab.new has run at noon, one second later and three seconds later, which makes 3 for
  // day 20,000. The run one kDay later starts day 20,001 with 1, placed after the older day.
  EXPECT_EQ(store.entries()[0].recent, (std::vector<DayCount>{{kToday, 3}, {kToday + 1, 1}}));
  EXPECT_EQ(store.active_days(), (std::vector<uint32_t>{kToday, kToday + 1}));
}

// The active days belong to the whole store and not to one command, so the runs of one command can
// push a day out of another's entry.
TEST_F(CommandHistory, TheEleventhDayOfUseDropsTheOldestDayFromEveryEntry) {
  CommandHistoryStore store = load();
  store.record_success_at("once", kNoon);
  // With day 20,000 from "once", days 20,001 to 20,009 fill the ten places exactly, and nothing is
  // dropped yet.
  for (uint64_t day = 1; day <= 9; ++day) store.record_success_at("daily", kNoon + day * kDay);
  EXPECT_EQ(store.active_days().size(), 10u);
  EXPECT_THAT(commands_of(store.ranked()), ElementsAre("daily", "once"));
  // Day 20,010 is the eleventh, so 20,000 goes and the active days run from 20,001 to 20,010.
  store.record_success_at("daily", kNoon + 10 * kDay);
  EXPECT_EQ(store.active_days().size(), 10u);
  EXPECT_EQ(store.active_days().front(), kToday + 1);
  const CommandHistoryEntry& once = store.entries().back();
  EXPECT_EQ(once.command, "once");
  EXPECT_THAT(once.recent, IsEmpty());
  EXPECT_EQ(once.use_count, 1u) << "the count of all time stays";
  // An entry with no run on an active day is left out of the ranking, although it stays in
  // entries().
  EXPECT_THAT(commands_of(store.ranked()), ElementsAre("daily"));
}

TEST_F(CommandHistory, BeyondTheLimitTheLeastRecentlyUsedGoes) {
  CommandHistoryStore store = load();
  // The times rise with i, so c.99 ends up newest and c.0 oldest, which makes c.0 the next to go.
  for (int i = 0; i < 100; ++i) store.record_success_at(fmt::format("c.{}", i), kNoon + i);
  ASSERT_EQ(store.entries().size(), 100u);
  store.record_success_at("c.0", kNoon + 200);  // used again: now the newest
  store.record_success_at("c.new", kNoon + 300);
  EXPECT_EQ(store.entries().size(), 100u);
  EXPECT_EQ(store.entries().front().command, "c.new");
  EXPECT_EQ(store.entries()[1].command, "c.0");
  // Running c.0 again moved it to the front and left c.1 as the oldest. The new c.new then pushed
  // c.1 out, so c.2 is last.
  EXPECT_EQ(store.entries().back().command, "c.2");
}

TEST_F(CommandHistory, CountsSaturate) {
  // Both counts start at 4294967295, the largest 32-bit value, where one more would wrap to 0. The
  // day is listed as active as well, since loading drops days of an entry that are not.
  write_file(fmt::format(R"({{"version": 2, "active_days": [{0}], "entries": [
    {{"command": "a", "last_used_unix_ms": 1, "use_count": 4294967295, "recent": [{{"day": {0}, "count": 4294967295}}]}}]}})",
                         kToday));
  CommandHistoryStore store = load();
  store.record_success_at("a", kNoon);
  EXPECT_EQ(store.entries()[0].use_count, 4294967295u);
  EXPECT_EQ(store.entries()[0].recent, (std::vector<DayCount>{{kToday, 4294967295u}}));
}

// A file that breaks a rule loads as an empty store, not as the part that was readable. The cases
// that expect no commands cover this, among them an unknown version and a count out of range.
TEST_F(CommandHistory, WhatLoads) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> commands;
    std::vector<uint32_t> active_days;
  };
  const Case cases[] = {
      {"version 1, without days",
       R"({"version": 1, "entries": [{"command": "tab.new", "last_used_unix_ms": 5, "use_count": 2}]})",
       {"tab.new"},
       {}},
      {"the first of two entries of one command",
       R"({"version": 2, "entries": [{"command": "a", "last_used_unix_ms": 9, "use_count": 1},
                                     {"command": "b", "last_used_unix_ms": 8, "use_count": 1},
                                     {"command": "a", "last_used_unix_ms": 7, "use_count": 5}]})",
       {"a", "b"},
       {}},
      {"old ids under their new names",
       R"({"version": 2, "entries": [{"command": "session.swap-sides", "last_used_unix_ms": 9, "use_count": 1},
                                     {"command": "editor.monospaceNames.toggle", "last_used_unix_ms": 8, "use_count": 1}]})",
       {"session.swap_sides", "editor.monospace_names.toggle"},
       {}},
      {"days of an entry that are not active days go",
       R"({"version": 2, "active_days": [3], "entries": [{"command": "a", "last_used_unix_ms": 9, "use_count": 1,
                                                          "recent": [{"day": 2, "count": 1}, {"day": 3, "count": 4}]}]})",
       {"a"},
       {3}},
      {"version 3", R"({"version": 3, "entries": [{"command": "a", "last_used_unix_ms": 9, "use_count": 1}]})", {}, {}},
      {"no entries", R"({"version": 2})", {}, {}},
      {"a missing use count", R"({"version": 2, "entries": [{"command": "a", "last_used_unix_ms": 9}]})", {}, {}},
      {"a negative count", R"({"version": 2, "entries": [{"command": "a", "last_used_unix_ms": 9, "use_count": -1}]})",
       {},
       {}},
      {"a key given twice", R"({"version": 2, "entries": [], "entries": []})", {}, {}},
      {"text after the end", R"({"version": 2, "entries": []} {})", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.text);
    CommandHistoryStore store = load();
    EXPECT_EQ(commands_of(store.entries()), c.commands);
    EXPECT_EQ(store.active_days(), c.active_days);
    // Path and limit hold for the refused files too, so such a store can still record and save.
    EXPECT_EQ(store.path(), file());
    EXPECT_EQ(store.limit(), 100u);
  }
  // The table compares commands and active days but not the days inside an entry. Here day 2 is
  // not active and goes, while day 3 keeps its count of 4.
  write_file(R"({"version": 2, "active_days": [3], "entries": [{"command": "a", "last_used_unix_ms": 9,
      "use_count": 1, "recent": [{"day": 2, "count": 1}, {"day": 3, "count": 4}]}]})");
  EXPECT_EQ(load().entries()[0].recent, (std::vector<DayCount>{{3, 4}}));
  // The limit of the loading applies to the file too.
  write_file(R"({"version": 2, "entries": [{"command": "a", "last_used_unix_ms": 9, "use_count": 1},
                                           {"command": "b", "last_used_unix_ms": 8, "use_count": 1}]})");
  // With room for one entry, the first in the file stays, which is the more recently used.
  EXPECT_THAT(commands_of(load(1).entries()), ElementsAre("a"));
}

TEST_F(CommandHistory, TheRanking) {
  // Totals of 3, 2, 3 (later), none, and one whose 32-bit sum would wrap.
  write_file(R"({"version": 2, "active_days": [1, 2], "entries": [
    {"command": "three.early", "last_used_unix_ms": 100, "use_count": 3, "recent": [{"day": 1, "count": 2}, {"day": 2, "count": 1}]},
    {"command": "two", "last_used_unix_ms": 900, "use_count": 2, "recent": [{"day": 2, "count": 2}]},
    {"command": "three.late", "last_used_unix_ms": 500, "use_count": 3, "recent": [{"day": 2, "count": 3}]},
    {"command": "unused.lately", "last_used_unix_ms": 999, "use_count": 7},
    {"command": "heavy", "last_used_unix_ms": 1, "use_count": 4294967295,
     "recent": [{"day": 1, "count": 4294967295}, {"day": 2, "count": 1}]}]})");
  CommandHistoryStore store = load();
  // The sum over active days comes first, then the later last use. "heavy" adds up to 4294967296,
  // which would be 0 in 32 bits and rank last. The two sums of 3 are settled by 500 against 100.
  // "two" was used later than both but has a smaller sum, and "unused.lately" has no active day,
  // so its use count of 7 doesn't help it.
  EXPECT_THAT(commands_of(store.ranked()), ElementsAre("heavy", "three.late", "three.early", "two"));
  // Equal in both keys: the stored order.
  write_file(R"({"version": 2, "active_days": [1], "entries": [
    {"command": "b", "last_used_unix_ms": 5, "use_count": 1, "recent": [{"day": 1, "count": 1}]},
    {"command": "a", "last_used_unix_ms": 5, "use_count": 1, "recent": [{"day": 1, "count": 1}]}]})");
  // The result is b before a, so neither the name nor an unstable sort decides a tie.
  EXPECT_THAT(commands_of(load().ranked()), ElementsAre("b", "a"));
}

// A read-only store reports a successful save although no file is written, so a caller need not
// treat this state as an error.
TEST_F(CommandHistory, AReadOnlyStoreCountsButNeverWrites) {
  CommandHistoryStore store = load();
  store.set_read_only(true);
  store.record_success_at("tab.new", kNoon);
  EXPECT_TRUE(store.save());
  store.flush();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store.entries().size(), 1u);
}

TEST_F(CommandHistory, AFailedSaveKeepsTheStoreInMemory) {
  CommandHistoryStore store = load();
  // Replaces the step that writes the file, so the failure comes without depending on the rights
  // of a real folder.
  store.set_writer([](const fs::path&, std::string_view) -> base::IoResult<void> {
    return base::io_error(base::IoErrorKind::PermissionDenied, "cannot write");
  });
  store.record_success_at("tab.new", kNoon);
  // The failed save returns false, and the recorded run is still in the entries afterwards.
  EXPECT_FALSE(store.save());
  EXPECT_EQ(commands_of(store.entries()), std::vector<std::string>{"tab.new"});
}

TEST(CommandHistoryPath, BesideTheSettingsFileOrInTheCurrentFolder) {
  EXPECT_EQ(CommandHistoryStore::history_path("/p/settings.json"), "/p/command_history.json");
  // A settings path without a folder gives "./command_history.json". Comparing fs::path values
  // goes by their elements, so the bare file name would not be equal.
  EXPECT_EQ(CommandHistoryStore::history_path("settings.json"), fs::path(".") / "command_history.json");
}

}  // namespace
}  // namespace quibra::ui
