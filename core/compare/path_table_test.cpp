// Paths kept as bytes in one store: entries set longer, shorter, past the
// end and from the table's own bytes read back what was set, and a store
// compacted after many renames keeps every path.
#include "core/compare/path_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibra::core::scan {
namespace {

std::vector<std::string> contents(const PathTable& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.size(); ++i) out.emplace_back(t.bytes(i));
  return out;
}

TEST(PathTable, EntriesReadBackWhatWasSet) {
  struct Step {
    size_t at;
    std::string bytes;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> want;
  } cases[] = {
      {"appended in turn", {{0, "/l/a"}, {1, "/l/b/c"}}, {"/l/a", "/l/b/c"}},
      {"set past the end: empty paths before it", {{2, "/l/x"}}, {"", "", "/l/x"}},
      {"made shorter in place", {{0, "/l/long/name"}, {1, "/l/b"}, {0, "/l/s"}}, {"/l/s", "/l/b"}},
      {"made longer: moved to the end", {{0, "/l/a"}, {1, "/l/b"}, {0, "/l/a/much/longer"}}, {"/l/a/much/longer", "/l/b"}},
      {"emptied", {{0, "/l/a"}, {0, ""}, {1, "/l/b"}}, {"", "/l/b"}},
      {"bytes that are not UTF-8", {{0, std::string("/l/\xff\xfe", 5)}}, {std::string("/l/\xff\xfe", 5)}},
  };
  for (const auto& c : cases) {
    PathTable t;
    for (const Step& s : c.steps) t.set(s.at, s.bytes);
    EXPECT_EQ(contents(t), c.want) << c.what;
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].native(), c.want[i]) << c.what;
  }
}

// A rename passes a path of the table to the table: bytes that the append
// could move, or that the write in place overlaps.
TEST(PathTable, AnEntrySetFromTheTablesOwnBytes) {
  PathTable t;
  t.push_back(std::string(100, 'a'));
  t.push_back(std::string("/b"));
  t.set(1, t.bytes(0));  // longer: appended from inside the store
  EXPECT_EQ(t.bytes(1), std::string(100, 'a'));
  t.set(0, t.bytes(0).substr(10));  // shorter: overlaps its own room
  EXPECT_EQ(t.bytes(0), std::string(90, 'a'));
  EXPECT_EQ(t.bytes(1), std::string(100, 'a'));
}

TEST(PathTable, ManyRenamesCompactTheStoreAndKeepEveryPath) {
  PathTable t;
  std::vector<std::string> want;
  for (size_t i = 0; i < 500; ++i) {
    want.push_back("/side/folder/" + std::to_string(i));
    t.push_back(want.back());
  }
  size_t most = 0;
  for (int round = 0; round < 40; ++round)
    for (size_t i = 0; i < want.size(); i += 3) {
      want[i] = "/side/renamed/" + std::to_string(round) + "/" + std::to_string(i);
      t.set(i, want[i]);
      most = std::max(most, t.store_bytes());
    }
  EXPECT_EQ(contents(t), want);
  size_t live = 0;
  for (const std::string& s : want) live += s.size();
  EXPECT_EQ(t.store_bytes() - t.dead_bytes(), live);
  // Without compaction the store would hold every round's names.
  EXPECT_LT(most, 4 * live + 64 * 1024);
  t.resize(2);
  EXPECT_EQ(contents(t), (std::vector<std::string>{want[0], want[1]}));
  t.pop_back();
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.store_bytes(), 0u);
}

}  // namespace
}  // namespace quibra::core::scan
