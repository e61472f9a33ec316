// Paths kept as bytes in blocks: entries set longer, shorter, past the end
// and from the table's own bytes read back what was set, and the bytes an
// entry had stay where they were, since lookups keep views of them.
#include "core/compare/path_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
      {"made shorter", {{0, "/l/long/name"}, {1, "/l/b"}, {0, "/l/s"}}, {"/l/s", "/l/b"}},
      {"made longer", {{0, "/l/a"}, {1, "/l/b"}, {0, "/l/a/much/longer"}}, {"/l/a/much/longer", "/l/b"}},
      {"emptied", {{0, "/l/a"}, {0, ""}, {1, "/l/b"}}, {"", "/l/b"}},
      {"bytes that are not UTF-8", {{0, std::string("/l/\xff\xfe", 5)}}, {std::string("/l/\xff\xfe", 5)}},
      {"a path longer than a block", {{0, "/l"}, {1, std::string(200'000, 'p')}, {2, "/r"}},
       {"/l", std::string(200'000, 'p'), "/r"}},
  };
  for (const auto& c : cases) {
    PathTable t;
    for (const Step& s : c.steps) t.set(s.at, s.bytes);
    EXPECT_EQ(contents(t), c.want) << c.what;
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].native(), c.want[i]) << c.what;
  }
}

// A rename passes a path of the table to the table, and a lookup keyed on
// an entry's old bytes still reads them after the entry changed, many more
// entries were added and the table moved.
TEST(PathTable, BytesOnceSetStayWhereTheyWere) {
  PathTable t;
  t.push_back(std::string(100, 'a'));
  t.push_back(std::string("/b"));
  t.set(1, t.bytes(0));
  t.set(0, t.bytes(0).substr(10));
  EXPECT_EQ(t.bytes(0), std::string(90, 'a'));
  EXPECT_EQ(t.bytes(1), std::string(100, 'a'));

  const std::string_view held = t.bytes(1);
  t.set(1, "/renamed");
  for (int i = 0; i < 5000; ++i) t.push_back("/side/folder/file-" + std::to_string(i));
  PathTable moved = std::move(t);
  PathTable other;
  other.push_back("/other");
  std::swap(moved, other);
  EXPECT_EQ(held, std::string(100, 'a'));
  EXPECT_EQ(other.bytes(1), "/renamed");
  EXPECT_EQ(other.bytes(5001), "/side/folder/file-4999");
  EXPECT_EQ(moved.bytes(0), "/other");
  other.clear();
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.store_bytes(), 0u);
}

}  // namespace
}  // namespace quibra::core::scan
