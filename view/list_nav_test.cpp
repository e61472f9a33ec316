#include "view/list_nav.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quibra::view::list_nav;

// Rows given by depth; a row with `expandable` set is collapsed or not.
struct TreeRows final : ListRows {
  struct Row {
    int depth = 0;
    std::optional<bool> collapsed;
  };
  std::vector<Row> rows;

  uint64_t row_count() const override { return rows.size(); }
  std::optional<bool> is_collapsed(uint64_t row) const override { return rows[row].collapsed; }
  std::optional<uint64_t> parent_row(uint64_t row) const override {
    for (uint64_t r = row; r-- > 0;)
      if (rows[r].depth < rows[row].depth) return r;
    return std::nullopt;
  }
  bool has_child_below(uint64_t row) const override {
    return row + 1 < rows.size() && rows[row + 1].depth > rows[row].depth;
  }
};

ListStep sel(uint64_t r) { return {ListStep::Select{r}}; }
ListStep tog(uint64_t r) { return {ListStep::Toggle{r}}; }
const ListStep kNothing{ListStep::Nothing{}};

TEST(ListMove, KeyNamesAreExactAndLowerCase) {
  const std::pair<const char*, std::optional<ListMove>> cases[] = {
      {"up", ListMove{ListMove::Step{-1}}},   {"down", ListMove{ListMove::Step{1}}},
      {"pageup", ListMove{ListMove::Page{-1}}}, {"pagedown", ListMove{ListMove::Page{1}}},
      {"home", ListMove{ListMove::Home{}}},   {"end", ListMove{ListMove::End{}}},
      {"left", ListMove{ListMove::Left{}}},   {"right", ListMove{ListMove::Right{}}},
      {"PageUp", std::nullopt},               {"Down", std::nullopt},
      {"", std::nullopt},                     {"up ", std::nullopt},
      {"enter", std::nullopt},                {"page_up", std::nullopt},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(ListMove::from_key(key), want) << key;
}

TEST(ListStep, MovesOverATree) {
  // 0 folder (expanded)
  // 1   file
  // 2   folder (collapsed)
  // 3 folder (expanded, no child shown)
  // 4 file
  TreeRows t;
  t.rows = {{0, false}, {1, {}}, {1, true}, {0, false}, {0, {}}};
  constexpr uint64_t kBig = std::numeric_limits<uint64_t>::max() / 2;
  struct Case {
    std::optional<uint64_t> current;
    uint64_t page;
    ListMove move;
    ListStep want;
  };
  const Case cases[] = {
      {0, 10, {ListMove::Step{-1}}, sel(0)},   // saturates at the top
      {4, 10, {ListMove::Step{1}}, sel(4)},    // and at the bottom
      {1, 10, {ListMove::Step{2}}, sel(3)},
      {1, 10, {ListMove::Step{INT32_MIN}}, sel(0)},
      {1, 10, {ListMove::Step{INT32_MAX}}, sel(4)},
      {9, 10, {ListMove::Step{-1}}, sel(3)},   // a current row past the end counts as the last
      {std::nullopt, 10, {ListMove::Step{-1}}, sel(0)},
      {2, 0, {ListMove::Page{1}}, sel(3)},     // page size 0 moves one row
      {2, 0, {ListMove::Page{-1}}, sel(1)},
      {0, 2, {ListMove::Page{1}}, sel(2)},
      {4, 3, {ListMove::Page{-1}}, sel(1)},
      {1, kBig, {ListMove::Page{3}}, sel(4)},   // the distance overflows: the last row
      {3, kBig, {ListMove::Page{-3}}, sel(0)},  // upwards: the first
      {std::nullopt, 2, {ListMove::Page{1}}, sel(0)},
      {3, 2, {ListMove::Home{}}, sel(0)},
      {std::nullopt, 2, {ListMove::End{}}, sel(4)},
      {0, 2, {ListMove::Left{}}, tog(0)},      // collapses an expanded row
      {2, 2, {ListMove::Left{}}, sel(0)},      // a collapsed row goes to its parent
      {1, 2, {ListMove::Left{}}, sel(0)},
      {4, 2, {ListMove::Left{}}, sel(0)},      // a top-level row that cannot expand: row 0
      {std::nullopt, 2, {ListMove::Left{}}, sel(0)},
      {2, 2, {ListMove::Right{}}, tog(2)},     // expands a collapsed row
      {0, 2, {ListMove::Right{}}, sel(1)},     // the first child
      {3, 2, {ListMove::Right{}}, kNothing},   // expanded, the next row is not deeper
      {4, 2, {ListMove::Right{}}, kNothing},   // the last row
      {1, 2, {ListMove::Right{}}, kNothing},   // a file
      {std::nullopt, 2, {ListMove::Right{}}, kNothing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step(t, c.current, c.page, c.move), c.want)
        << "current " << (c.current ? std::to_string(*c.current) : "none") << " move " << c.move.value.index();
  }
  const TreeRows empty;
  for (const Case& c : cases) EXPECT_EQ(step(empty, c.current, c.page, c.move), kNothing);
}

TEST(ListStep, StepsAndPagesSaturateLikeWideArithmetic) {
  std::mt19937_64 rng(5);
  TreeRows t;
  for (int round = 0; round < 2000; ++round) {
    t.rows.assign(1 + rng() % 50, {});
    const uint64_t last = t.rows.size() - 1;
    const uint64_t cur = rng() % (last + 3);
    const int32_t n = int32_t(rng() % 2 ? int64_t(rng() % 7) - 3 : int64_t(int32_t(rng())));
    const uint64_t page = rng() % 3 == 0 ? rng() : rng() % 12;
    const __int128 base = std::min<uint64_t>(cur, last);
    const auto clamp = [&](__int128 v) { return uint64_t(v < 0 ? 0 : v > __int128(last) ? last : v); };
    EXPECT_EQ(step(t, cur, page, {ListMove::Step{n}}), sel(clamp(base + n)));
    const __int128 p = std::max<uint64_t>(page, 1);
    EXPECT_EQ(step(t, cur, page, {ListMove::Page{n}}), sel(clamp(base + p * n))) << cur << " " << n << " " << page;
  }
}

std::optional<uint64_t> find(const std::vector<std::string>& rows, std::string_view query,
                             std::optional<uint64_t> current, FindMode mode) {
  return find_row(rows.size(), [&](uint64_t r) { return std::string_view(rows[r]); }, query, current, mode);
}

TEST(FindRow, PrefixMatchesWinWhileTyping) {
  const std::vector<std::string> rows{"Tree", "readme", "Red"};
  struct Case {
    std::vector<std::string> rows;
    std::string query;
    std::optional<uint64_t> current;
    FindMode mode;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {rows, "re", 0, FindMode::Typed, 1},  // readme: a prefix match before Red; Tree is only inner
      {rows, "re", 2, FindMode::Typed, 2},  // the current row is visited first
      {rows, "RE", std::nullopt, FindMode::Typed, 1},
      {rows, "re", 1, FindMode::Next, 2},
      {rows, "re", 2, FindMode::Next, 0},   // wraps; an inner match counts
      {rows, "re", 0, FindMode::Previous, 2},
      {rows, "re", std::nullopt, FindMode::Previous, 2},
      {rows, "re", 7, FindMode::Typed, 2},  // a current row past the end is the last
      {{"Tree", "Bee"}, "ee", 0, FindMode::Typed, 0},  // no prefix match: the first inner one
      {{"Tree", "Bee"}, "ee", 1, FindMode::Typed, 1},
      {{"alpha", "beta", "gamma"}, "bet", 1, FindMode::Next, 1},  // the only match comes back
      {{"alpha", "beta", "gamma"}, "bet", 1, FindMode::Previous, 1},
      {{"ab"}, "abc", 0, FindMode::Typed, std::nullopt},  // longer than the text
      {rows, "", 0, FindMode::Typed, std::nullopt},
      {{}, "re", std::nullopt, FindMode::Typed, std::nullopt},
      {rows, "xyz", 0, FindMode::Next, std::nullopt},
      // İ lowercases to i followed by U+0307: two characters on both sides.
      {{"plain", "\xC4\xB0stanbul"}, "i\xCC\x87s", 0, FindMode::Typed, 1},
      {{"plain", "i\xCC\x87stanbul"}, "\xC4\xB0S", 0, FindMode::Typed, 1},
      {{"\xC4\xB0stanbul"}, "is", 0, FindMode::Typed, std::nullopt},  // no folding past lowercasing
      {{"STRASSE", "Stra\xC3\x9F" "e"}, "stra\xC3\x9F", 0, FindMode::Typed, 1},
      {{"\xCE\xA3\xCE\xA3"}, "\xCF\x83", 0, FindMode::Typed, 0},  // Σ maps to σ one character at a time
      {{"a\xFF" "b"}, "\xEF\xBF\xBD" "b", 0, FindMode::Typed, 0},  // an invalid byte reads as U+FFFD
  };
  for (const Case& c : cases)
    EXPECT_EQ(find(c.rows, c.query, c.current, c.mode), c.want) << c.query << " mode " << int(c.mode);
}

// Random ASCII lists against a plain search.
TEST(FindRow, MatchesAPlainSearch) {
  std::mt19937 rng(3);
  const auto lower = [](std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> rows(rng() % 12);
    for (auto& r : rows)
      for (size_t k = rng() % 6; k > 0; --k) r += "aAbB"[rng() % 4];
    std::string query;
    for (size_t k = rng() % 3; k > 0; --k) query += "aAbB"[rng() % 4];
    const std::optional<uint64_t> current = rng() % 4 ? std::optional<uint64_t>(rng() % 14) : std::nullopt;
    const FindMode mode = FindMode(rng() % 3);

    std::optional<uint64_t> want;
    const std::string q = lower(query);
    const uint64_t n = rows.size();
    if (n > 0 && !q.empty()) {
      const auto kind = [&](uint64_t r) {
        const std::string t = lower(rows[r]);
        return t.rfind(q, 0) == 0 ? 2 : t.find(q) != std::string::npos ? 1 : 0;
      };
      const uint64_t b = current ? std::min(*current, n - 1) : 0;
      std::vector<uint64_t> order;
      for (uint64_t k = 0; k < n; ++k) {
        if (mode == FindMode::Typed) order.push_back((b + k) % n);
        if (mode == FindMode::Next) order.push_back(((current ? b + 1 : 0) + k) % n);
        if (mode == FindMode::Previous) order.push_back(((current ? b + n - 1 : n - 1) + n - k) % n);
      }
      for (uint64_t r : order)
        if (kind(r) == 2 || (mode != FindMode::Typed && kind(r) == 1)) {
          want = r;
          break;
        }
      if (!want && mode == FindMode::Typed)
        for (uint64_t r : order)
          if (kind(r) == 1) {
            want = r;
            break;
          }
    }
    ASSERT_EQ(find(rows, query, current, mode), want) << round;
  }
}

}  // namespace
