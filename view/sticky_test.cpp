#include "view/sticky.h"

#include <gtest/gtest.h>

#include <random>

#include "core/compare/test_session.h"
#include "view/aligned.h"
#include "view/test_roll.h"
#include "view/test_stage.h"

namespace quibra::view::sticky {
namespace {

using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using core::model::RegionAlignKind;
using core::rich::RollupRows;
using core::testing::SessionBuilder;
using testing::file_at;
using testing::folder_at;

// a/b/c/d/e/ holds x.txt (open, 40 content rows) and y.txt; z.txt at the
// top. Rows: a/ 0, b/ 1, c/ 2, d/ 3, e/ 4, x.txt 5, its content 6 to 46,
// y.txt 46, z.txt 47.
struct Deep {
  Session s;
  core::align::SessionStatuses st;
  AlignedRoll roll;
  FileAlignId x;
  std::string text;
  ContentSnapshot snap;
  std::optional<pair_view::PairView> view;
  FileHighlights scopes;

  Deep() {
    SessionBuilder b;
    for (const char* name : {"a/b/c/d/e/x.txt", "a/b/c/d/e/y.txt", "z.txt"}) {
      b.file(0, name, 1);
      b.file(1, name, 2);
    }
    s = b.build();
    x = file_at(s, "a/b/c/d/e/x.txt");
    core::testing::add_region(s, x, RegionAlignKind::Same, 1, 1);
    st = core::align::compute_statuses_with_overrides(s, {});
    roll = testing::build_roll(s, st, {{x, {RollupRows{40}}}});
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
    snap = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
    core::rich::FileContentAlignRich align;
    align.ops = {core::rich::EditOp::equal(0, 0, 40)};
    align.region_rows = {RollupRows{40}};
    const measure::MonospaceMeasure m(1, 4);
    view = pair_view::PairView::build_with_scopes(align, {snap, snap}, {}, m, nullptr, {});
    scopes.scopes = {{2, 30, 0}, {5, 10, 1}};
  }
  AlignId at(std::string_view path) const { return testing::pair_at(s, path); }
  StickyContext context(size_t limit, bool flat = false) const {
    StickyContext c;
    c.session = &s;
    c.line_limit = limit;
    c.flat = flat;
    return c;
  }
};

struct Tables final : ScopeTables {
  const FileHighlights* left = nullptr;
  const FileHighlights* right = nullptr;
  std::optional<PairTables> pair_tables(FileAlignId) const override { return PairTables{{left, right}}; }
};

using Headers = std::vector<std::pair<AlignId, double>>;

TEST(Sticky, HeadersPinOnceScrolledInto) {
  const Deep d;
  struct Case {
    double scroll;
    size_t limit;
    bool flat;
    Headers want;
  };
  const AlignId a = d.at("a/"), b = d.at("a/b/"), c = d.at("a/b/c/"), dd = d.at("a/b/c/d/"), e = d.at("a/b/c/d/e/"),
                x = d.at("a/b/c/d/e/x.txt");
  const Case cases[] = {
      {0, 8, false, {}},                  // exactly at a/'s top
      {0.5, 8, false, {{a, 0}, {b, 0}, {c, 0}, {dd, 0}, {e, 0}, {x, 0}}},
      {0.5, 8, true, {{a, 0}}},           // flat: only the probe entry
      {6, 8, true, {{x, 0}}},             // content pins its header at once
      {26, 3, false, {{dd, 0}, {e, 0}, {x, 0}}},  // five ancestors, three lines: the innermost
      {26, 0, false, {}},
      {47, 8, false, {}},  // z.txt's top
  };
  for (const Case& k : cases) {
    const StickyStack stack = sticky_stack(d.roll, d.context(k.limit, k.flat), k.scroll);
    EXPECT_EQ(stack.headers, k.want) << k.scroll << " limit " << k.limit << (k.flat ? " flat" : "");
    EXPECT_TRUE(stack.scopes.empty());
  }
  EXPECT_EQ(sticky_stack(d.roll, std::nullopt, 26), StickyStack{});
}

TEST(Sticky, TheLastLineIsPushedUpByTheNextSection) {
  const Deep d;
  struct Case {
    double scroll, offset;
  };
  // x.txt's section ends at 46, where y.txt starts.
  const Case cases[] = {{30, 0}, {45, 0}, {45.25, -0.25}, {45.5, -0.5}, {45.999, -0.999}};
  for (const Case& c : cases) {
    const StickyStack stack = sticky_stack(d.roll, d.context(8, true), c.scroll);
    ASSERT_EQ(stack.headers.size(), 1u) << c.scroll;
    EXPECT_NEAR(stack.headers[0].second, c.offset, 1e-9) << c.scroll;
    EXPECT_GT(stack.headers[0].second, -1);
  }
  EXPECT_TRUE(sticky_stack(d.roll, d.context(8, true), 46).headers.empty());
  // Tall header lines are pushed in their own unit.
  StickyContext tall = d.context(8, true);
  tall.header_rows = 2;
  EXPECT_NEAR(sticky_stack(d.roll, tall, 45).headers.at(0).second, -0.5, 1e-9);
}

TEST(Sticky, Height) {
  EXPECT_EQ(StickyStack{}.height_rows(1.5), 0);
  StickyStack two;
  two.headers = {{AlignId::folder(FolderAlignId(1)), 0}, {AlignId::folder(FolderAlignId(2)), -0.5}};
  EXPECT_DOUBLE_EQ(two.height_rows(1.5), 2.25);
  two.scopes = {StickyScopeLine{std::pair{0.0, 2u}, std::nullopt, FileAlignId(0)},
                StickyScopeLine{std::pair{-0.25, 5u}, std::pair{-0.75, 5u}, FileAlignId(0)}};
  EXPECT_DOUBLE_EQ(two.height_rows(1.5), -0.25 + 3 + 2);
}

TEST(Sticky, ScopeLines) {
  Deep d;
  Tables tables;
  tables.left = tables.right = &d.scopes;
  const PairLookup lookup = [&](FileAlignId p) { return p == d.x ? &*d.view : nullptr; };
  const auto index_at = [&](double q) { return size_t(aligned::entry_at_row(d.roll, q)->first); };
  using Side = std::optional<std::pair<double, uint32_t>>;
  struct Case {
    double probe;
    size_t skip, limit;
    std::vector<std::pair<Side, Side>> want;
  };
  const Case cases[] = {
      // Content row 7: both scopes, the inner one on the next line.
      {13, 0, 8, {{std::pair{0.0, 2u}, std::pair{0.0, 2u}}, {std::pair{0.0, 5u}, std::pair{0.0, 5u}}}},
      {13, 1, 8, {{std::pair{0.0, 5u}, std::pair{0.0, 5u}}}},
      {13, 0, 1, {{std::pair{0.0, 2u}, std::pair{0.0, 2u}}}},
      // The inner scope ends one row below the second line: pushed up.
      {14.5, 0, 8, {{std::pair{0.0, 2u}, std::pair{0.0, 2u}}, {std::pair{-0.5, 5u}, std::pair{-0.5, 5u}}}},
      // Content row 10: the inner scope ended on the probe row.
      {16, 0, 8, {{std::pair{0.0, 2u}, std::pair{0.0, 2u}}}},
      // Row 2: the outer scope starts on it, not above it.
      {8, 0, 8, {}},
  };
  for (const Case& c : cases) {
    const auto lines = scope_lines(d.roll, d.s, tables, lookup, index_at(c.probe), c.skip, c.limit, c.probe);
    std::vector<std::pair<Side, Side>> got;
    for (const StickyScopeLine& l : lines) {
      EXPECT_EQ(l.pair, d.x);
      got.emplace_back(l.left, l.right);
    }
    EXPECT_EQ(got, c.want) << c.probe << " skip " << c.skip;
  }
  // A side without highlights has no entries.
  Tables left_only;
  left_only.left = &d.scopes;
  const auto lines = scope_lines(d.roll, d.s, left_only, lookup, index_at(13), 0, 8, 13);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].right, std::nullopt);
  // A scope starting past the side's line count is never pinned.
  FileHighlights beyond;
  beyond.scopes = {{2, 30, 0}, {45, 50, 0}};
  Tables odd;
  odd.left = odd.right = &beyond;
  EXPECT_EQ(scope_lines(d.roll, d.s, odd, lookup, index_at(13), 0, 8, 13).size(), 1u);
  // Not on content, or no view: none.
  EXPECT_TRUE(scope_lines(d.roll, d.s, tables, lookup, index_at(0.5), 0, 8, 0.5).empty());
  EXPECT_TRUE(scope_lines(d.roll, d.s, tables, [](FileAlignId) { return nullptr; }, index_at(13), 0, 8, 13).empty());

  // In the stack: six headers and two scope lines are one too many for 7,
  // so the outermost header goes and the scope lines start a row higher.
  StickyContext c = d.context(8);
  c.scopes = &tables;
  c.pair_lookup = lookup;
  StickyStack stack = sticky_stack(d.roll, c, 7);
  EXPECT_EQ(stack.headers.size(), 6u);
  EXPECT_EQ(stack.scopes.size(), 2u);
  c.line_limit = 7;
  stack = sticky_stack(d.roll, c, 7);
  ASSERT_EQ(stack.headers.size(), 5u);
  EXPECT_EQ(stack.headers[0].first, d.at("a/b/"));
  ASSERT_EQ(stack.scopes.size(), 2u);
  EXPECT_EQ(stack.scopes[0].left, (Side{std::pair{0.0, 2u}}));
  c.line_limit = 1;  // the excess reaches past the headers: scope lines only
  stack = sticky_stack(d.roll, c, 13);
  EXPECT_TRUE(stack.headers.empty());
  ASSERT_EQ(stack.scopes.size(), 1u);
  // Without tables or a lookup: no scope lines.
  c.scopes = nullptr;
  EXPECT_TRUE(sticky_stack(d.roll, c, 7).scopes.empty());
  c.scopes = &tables;
  c.pair_lookup = nullptr;
  EXPECT_TRUE(sticky_stack(d.roll, c, 7).scopes.empty());
}

// The header lines by walking the entries one by one to each section's end.
Headers naive_headers(const AlignedRoll& roll, const StickyContext& c, double scroll) {
  const RollSource source(roll, *c.session, c.root, c.flat);
  Headers out;
  const double h = std::max<double>(c.header_rows, std::numeric_limits<float>::epsilon());
  std::vector<AlignId> chain;
  for (size_t n = 0; n < c.line_limit * 4 + 8; ++n) {
    const double probe = scroll + h * double(n);
    if (probe >= source.total()) break;
    const size_t at = *source.entry_at(probe);
    chain.clear();
    source.chain(at, probe, chain);
    if (n >= chain.size()) break;
    const AlignId item = chain[chain.size() - 1 - n];
    size_t end = at + 1;
    while (end < source.size() && source.in_section(end, item)) ++end;
    const double next = end < source.size() ? source.top_of(end) : source.total();
    if (next < probe + h) {
      out.emplace_back(item, (next - (probe + h)) / h);
      break;
    }
    out.emplace_back(item, 0.0);
  }
  return out;
}

TEST(StickyProperty, BisectionMatchesALinearWalk) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SessionBuilder b;
    std::vector<std::string> folders{""};
    for (int i = 0; i < 12; ++i) folders.push_back(folders[rng() % folders.size()] + "f" + std::to_string(i) + "/");
    for (int i = 0; i < 60; ++i) {
      const std::string name = folders[rng() % folders.size()] + "file" + std::to_string(i);
      b.file(0, name, 1);
      b.file(1, name, rng() % 3);
    }
    Session s = b.build();
    std::unordered_map<FileAlignId, std::vector<RollupRows>> open;
    for (int i = 0; i < 5; ++i) {
      const FileAlignId f(uint32_t(rng() % s.file_aligns.size()));
      if (open.contains(f)) continue;
      core::testing::add_region(s, f, RegionAlignKind::Same, 1, 1);
      open[f] = {RollupRows{1 + uint32_t(rng() % 30)}};
    }
    const auto st = core::align::compute_statuses_with_overrides(s, {});
    const AlignedRoll roll = testing::build_roll(s, st, open);
    StickyContext c;
    c.session = &s;
    c.line_limit = 64;
    c.header_rows = rng() % 2 ? 1.0f : 1.5f;
    c.flat = rng() % 4 == 0;
    const double total = roll.summary().rows;
    for (double y = 0; y < total; y += 0.37) {
      const StickyStack stack = sticky_stack(roll, c, y);
      ASSERT_EQ(stack.headers, naive_headers(roll, c, y)) << "round " << round << " at " << y;
    }
  }
}

// The same on the stage's projected rolls of about 3,000 rows: matching runs,
// open text and hex pairs, fractional header heights.
TEST(StickyProperty, BisectionMatchesALinearWalkOverProjectedRolls) {
  std::mt19937 rng(13);
  double largest = 0;
  for (int round = 0; round < 4; ++round) {
    auto r = testing::random_stage(rng, 500, 16);
    const AlignedRoll& roll = r->stage.projected_roll();
    StickyContext c;
    c.session = &r->s;
    c.line_limit = 5 + rng() % 60;
    c.header_rows = r->stage.header_scale;
    c.flat = rng() % 4 == 0;
    const double total = roll.summary().rows;
    largest = std::max(largest, total);
    for (double y = 0; y < total; y += 0.61) {
      const StickyStack stack = sticky_stack(roll, c, y);
      ASSERT_EQ(stack.headers, naive_headers(roll, c, y))
          << "round " << round << " at " << y << ", mode " << int(r->stage.matching_mode);
    }
  }
  EXPECT_GT(largest, 2000);
}

}  // namespace
}  // namespace quibra::view::sticky
