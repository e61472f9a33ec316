// The name-column pan apart from a window: which wheel events pan, the
// standing marks' texts, the widths kept per row, and what each kind of
// change to the refs tree or the history costs in measured rows.
#include "ui/repository/repository_pan.h"

#include <gtest/gtest.h>

#include <random>

#include "fmt/format.h"
#include "toolkit/text.h"

namespace quibra::ui::repository_pan {
namespace {

namespace cr = core::repo;
using view::repo::BranchNote;
using view::repo::HistoryRow;
using view::repo::RefRow;
using view::repo::RepositoryPanel;

TEST(RepositoryPan, WheelEventsPanOnlyWhenMostlySidewaysOrShifted) {
  using Unit = toolkit::ScrollDelta::Unit;
  struct Case {
    const char* name;
    Unit unit;
    toolkit::Point delta;
    bool shift;
    float line_height;
    std::optional<float> amount;
  };
  const Case cases[] = {
      {"a vertical wheel scrolls the list", Unit::Lines, {0, -1}, false, 26, std::nullopt},
      {"a mostly sideways swipe pans", Unit::Pixels, {-30, 4}, false, 26, -30.0f},
      {"a diagonal swipe with equal parts scrolls", Unit::Pixels, {12, 12}, false, 26, std::nullopt},
      {"equal parts of opposite signs scroll too", Unit::Pixels, {-12, 12}, false, 26, std::nullopt},
      {"shift and the wheel pan a row height a line over the tree", Unit::Lines, {0, 1}, true, 26, 26.0f},
      {"and over the history", Unit::Lines, {0, -2}, true, 28, -56.0f},
      {"shift with nothing to move is left alone", Unit::Lines, {0, 0}, true, 26, std::nullopt},
      {"shift with a sideways part follows the sideways rule", Unit::Pixels, {5, 9}, true, 26, std::nullopt},
      {"a sideways wheel in lines counts row heights", Unit::Lines, {1, 0}, false, 28, 28.0f},
  };
  for (const Case& c : cases) {
    toolkit::ScrollWheelEvent e;
    e.delta = toolkit::ScrollDelta{c.unit, c.delta};
    e.modifiers.shift = c.shift;
    EXPECT_EQ(sideways_amount(e, c.line_height), c.amount) << c.name;
  }
}

TEST(RepositoryPan, StandingMarksReadAsArrowsCountsAndWords) {
  const std::pair<BranchNote, std::string> cases[] = {
      {{BranchNote::Tracking{2, 3, false}}, "↑2 ↓3"},
      {{BranchNote::Tracking{0, 4, false}}, "↓4"},
      {{BranchNote::Tracking{1, 0, true}}, "↑1~"},
      {{BranchNote::Tracking{0, 0, true}}, "~"},
      {{BranchNote::Tracking{0, 0, false}}, ""},
      {{BranchNote::UpstreamGone{}}, "upstream gone"},
      {{BranchNote::Merged{}}, "merged"},
      {{BranchNote::NoUpstream{}}, "no upstream"},
      {{BranchNote::Landed{"squashed into main"}}, "squashed into main"},
      {{BranchNote::Landed{"copied\x1b[31m into\u202e main"}}, "copied[31m into main"},
  };
  for (const auto& [mark, text] : cases) EXPECT_EQ(branch_mark_text(mark), text);
}

TEST(RepositoryPan, TheWidestRowAfterRandomChangesIsTheWidestOfAll) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> width(0, 500);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{1000}}) {
    std::vector<float> all(size);
    for (float& w : all) w = width(random);
    MaxWidths kept;
    kept.assign(all);
    for (int step = 0; step < 300; ++step) {
      const int what = static_cast<int>(random() % 3);
      if (what == 0 && !all.empty()) {
        const std::size_t at = random() % all.size();
        all[at] = width(random);
        kept.set(at, all[at]);
      } else if (what == 1) {
        const std::size_t next = random() % (2 * size + 2);
        all.resize(next, 0.0f);
        kept.resize(next);
      } else if (!all.empty()) {
        const std::size_t at = random() % all.size();
        all[at] = 0;  // the widest row narrowed
        kept.set(at, 0);
      }
      const float full = all.empty() ? 0.0f : *std::max_element(all.begin(), all.end());
      ASSERT_EQ(kept.widest(), full) << "size " << size << " step " << step;
      ASSERT_EQ(kept.size(), all.size());
    }
  }
}

// --- what changes cost ---

cr::ObjectId hid(std::uint32_t n) {
  cr::ObjectId id{};
  id[0] = 0xab;
  id[1] = static_cast<std::uint8_t>(n >> 8);
  id[2] = static_cast<std::uint8_t>(n);
  return id;
}

// Commits n down to n − count + 1 of a straight line ending at 1.
cr::WalkBatch line(std::uint32_t top, std::uint32_t count, bool done) {
  cr::WalkBatch b;
  for (std::uint32_t n = top; n > top - count; --n) {
    cr::CommitInfo c;
    c.id = hid(n);
    if (n > 1) c.parents.push_back(hid(n - 1));
    c.summary = fmt::format("commit {}", n);
    b.commits.push_back(std::move(c));
  }
  b.done = done;
  return b;
}

struct Counting {
  std::size_t history = 0;
  std::size_t tree = 0;
  std::vector<std::string> history_subjects;
  std::function<float(const HistoryRow&)> history_measure() {
    return [this](const HistoryRow& row) {
      ++history;
      history_subjects.push_back(row.subject());
      return static_cast<float>(row.subject().size());
    };
  }
  std::function<float(const RefRow&)> tree_measure() {
    return [this](const RefRow& row) {
      ++tree;
      return static_cast<float>(row.depth() + 1);
    };
  }
};

cr::Worktree main_worktree(std::uint32_t head) {
  cr::Worktree w;
  w.path = "/r";
  w.name = "r";
  w.head.value = cr::HeadState::OnBranch{"main"};
  w.head_id = hid(head);
  w.is_main = true;
  return w;
}

cr::Worktree linked_worktree() {
  cr::Worktree linked = main_worktree(9);
  linked.path = "/linked";
  linked.name = "linked";
  linked.is_main = false;
  return linked;
}

cr::RefSnapshot refs_at(std::uint32_t tip) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {{"main", hid(tip), {}, false}, {"topic", hid(tip - 1), {}, false}};
  return refs;
}

TEST(RepositoryPan, HistoryWidthsMeasureAppendedRowsAloneAndNothingOnARefreshOfTheSameWalk) {
  RepositoryPanel panel("/r");
  panel.set_refs(refs_at(800), {});
  HistoryWidthCache cache;
  Counting count;
  panel.apply_batch(panel.generation, line(800, 400, false));
  cache.update(panel, 1, count.history_measure());
  EXPECT_EQ(count.history, 400u);
  panel.apply_batch(panel.generation, line(400, 400, true));
  const float widest = cache.update(panel, 1, count.history_measure());
  EXPECT_EQ(count.history, 800u) << "growing from 400 to 800 rows measures the 400 new ones";
  EXPECT_FLOAT_EQ(widest, static_cast<float>(std::string("commit 800").size()));

  // A names refresh that starts no walk: the ref rows are rebuilt, the
  // history keeps its rows and chips.
  const std::uint64_t built = panel.ref_rows_built;
  EXPECT_FALSE(panel.set_refs(refs_at(800), {}));
  ASSERT_GT(panel.ref_rows_built, built);
  cache.update(panel, 1, count.history_measure());
  EXPECT_EQ(count.history, 800u);

  // Other faces, or a history laid out again, measure every row.
  cache.update(panel, 2, count.history_measure());
  EXPECT_EQ(count.history, 1600u);
  panel.replace_all();
  cache.update(panel, 2, count.history_measure());
  EXPECT_EQ(count.history, 2400u);
  // A new walk starts empty: nothing is left of the old widths.
  panel.restart_walk();
  EXPECT_EQ(cache.update(panel, 2, count.history_measure()), 0.0f);
}

TEST(RepositoryPan, AStatusChangeMeasuresOnlyTheWorkingCopyRows) {
  RepositoryPanel panel("/r");
  panel.set_refs(refs_at(50), {main_worktree(50)});
  cr::WorktreeStatus status;
  status.modified = 2;
  panel.set_status("/r", status);
  panel.apply_batch(panel.generation, line(50, 50, true));
  ASSERT_EQ(panel.rows.size(), 51u) << "an unstaged row above the head";
  HistoryWidthCache cache;
  Counting count;
  cache.update(panel, 1, count.history_measure());
  ASSERT_EQ(count.history, 51u);

  // The staged row comes: only the working-copy rows are measured again.
  status.staged = 1;
  count.history_subjects.clear();
  panel.set_status("/r", status);
  ASSERT_EQ(panel.rows.size(), 52u);
  const float widest = cache.update(panel, 1, count.history_measure());
  EXPECT_EQ(count.history, 53u);
  for (const std::string& subject : count.history_subjects) EXPECT_TRUE(subject.ends_with("changes · 2 modified") ||
                                                                        subject.ends_with("changes · 1 file"))
      << subject;
  float full = 0;
  for (const HistoryRow& row : panel.rows) full = std::max(full, static_cast<float>(row.subject().size()));
  EXPECT_FLOAT_EQ(widest, full);

  // Clean again: the rows go, and so do their widths.
  panel.set_status("/r", {});
  ASSERT_EQ(panel.rows.size(), 50u);
  EXPECT_FLOAT_EQ(cache.update(panel, 1, count.history_measure()), std::string("commit 50").size());
}

TEST(RepositoryPan, TreeWidthsFollowInPlaceChangesRowByRow) {
  RepositoryPanel panel("/r");
  panel.set_refs(refs_at(10), {main_worktree(10), linked_worktree()});
  TreeWidthCache cache;
  Counting count;
  cache.update(panel, 1, count.tree_measure());
  const std::size_t rows = panel.ref_rows.size();
  EXPECT_EQ(count.tree, rows);
  cache.update(panel, 1, count.tree_measure());
  EXPECT_EQ(count.tree, rows) << "nothing changed";

  cr::WorktreeStatus dirty;
  dirty.modified = 1;
  panel.set_status("/linked", dirty);
  cache.update(panel, 1, count.tree_measure());
  EXPECT_EQ(count.tree, rows + 1) << "only the linked worktree's row";
  panel.set_status("/linked", dirty);
  cache.update(panel, 1, count.tree_measure());
  EXPECT_EQ(count.tree, rows + 1) << "the same status changes no row";
}

TEST(RepositoryPan, ARebuiltTreeMeasuresOnlyRowsNotMeasuredAtTheirPlaceAndItsWidestStaysTrue) {
  RepositoryPanel panel("/r");
  const std::vector<cr::Worktree> worktrees{main_worktree(10), linked_worktree()};
  panel.set_refs(refs_at(10), worktrees);
  TreeWidthCache cache;
  std::size_t measured = 0;
  // A worktree row is the widest, wider still while dirty: a width kept
  // from the row's other state would show in the widest.
  const auto width = [](const RefRow& row) {
    const auto* w = std::get_if<RefRow::Worktree>(&row.value);
    return w ? (w->dirty ? 300.0f : 200.0f) : static_cast<float>(row.depth() + 1);
  };
  const auto measure = [&](const RefRow& row) {
    ++measured;
    return width(row);
  };
  cache.update(panel, 1, measure);
  cr::WorktreeStatus dirty;
  dirty.modified = 1;
  cr::RefSnapshot more = refs_at(10);
  more.branches.push_back({"zeta", hid(8), {}, false});
  struct Step {
    const char* what;
    std::function<void()> change;
    std::optional<std::size_t> measures;  // none: the rows that differ
    std::uint64_t inputs = 1;
  };
  const std::vector<Step> steps = {
      {"the same names read again", [&] { panel.set_refs(refs_at(10), worktrees); }, 0},
      {"the linked worktree turns dirty in place", [&] { panel.set_status("/linked", dirty); }, 1},
      {"the same names again over the dirty row", [&] { panel.set_refs(refs_at(10), worktrees); }, 0},
      {"clean again in place", [&] { panel.set_status("/linked", {}); }, 1},
      {"dirty, then the names rebuilt", [&] {
         panel.set_status("/linked", dirty);
         panel.set_refs(refs_at(10), worktrees);
       }, 1},
      {"a narrowed tree", [&] { panel.set_ref_filter("top"); }, std::nullopt},
      {"the whole tree again", [&] { panel.set_ref_filter(""); }, std::nullopt},
      {"clean, and a new branch", [&] {
         panel.set_status("/linked", {});
         panel.set_refs(more, worktrees);
       }, std::nullopt},
      {"other faces", [] {}, std::nullopt, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const std::size_t before = measured;
    const float widest = cache.update(panel, step.inputs, measure);
    if (step.measures) EXPECT_EQ(measured - before, *step.measures);
    if (step.inputs > 1) EXPECT_EQ(measured - before, panel.ref_rows.size()) << "every row in other faces";
    float full = 0;
    for (const RefRow& row : panel.ref_rows) full = std::max(full, width(row));
    EXPECT_EQ(widest, full);
  }
}

TEST(RepositoryPan, TextWidthsAreShapedAndBoldIsWider) {
  toolkit::TextSystem text;
  const Face face{std::make_shared<const std::string>(""), &text, 12.5f};
  EXPECT_EQ(Face::width(face, "", false), 0.0f);
  const float plain = Face::width(face, "BRANCHES", false);
  EXPECT_GT(plain, 0.0f);
  EXPECT_GT(Face::width(face, "BRANCHES", true), plain);
  EXPECT_GT(plain, Face::width(face, "Branches", false)) << "capitals are wider";
  Face larger = face;
  larger.size = 25;
  EXPECT_NEAR(Face::width(larger, "BRANCHES", false), 2 * plain, plain * 0.1f);
}

TEST(RepositoryPan, RowWidthsCountEveryPartARowDraws) {
  toolkit::TextSystem text;
  auto family = std::make_shared<const std::string>("");
  const auto face = [&](float size) { return Face{family, &text, size}; };
  TreeRowMetrics m{face(12.5f), face(11), face(10.5f), face(12.5f), face(10.5f), 4, 1};
  TreeRowMetrics no_gap = m;
  no_gap.gap = 0;
  const auto branch = [](BranchNote note) {
    return RefRow{RefRow::Branch{.name = "topic", .note = std::move(note), .depth = 1}};
  };
  // An empty mark still counts the gap before the name.
  const RefRow level = branch({BranchNote::Tracking{0, 0, false}});
  EXPECT_FLOAT_EQ(TreeRowMetrics::row_width(m, level) - TreeRowMetrics::row_width(no_gap, level), 4);
  EXPECT_GT(TreeRowMetrics::row_width(m, branch({BranchNote::NoUpstream{}})), TreeRowMetrics::row_width(m, level));
  // A header measures its label as drawn: upper case and bold.
  const RefRow header{RefRow::Header{.group = view::repo::Group::Branches, .count = 3}};
  const float label = Face::width(m.label, "BRANCHES", true);
  EXPECT_FLOAT_EQ(TreeRowMetrics::row_width(no_gap, header),
                  13 + label + Face::width(m.small, "3", false) + 8 + 8);
  // A remote's URL is measured without its user information.
  const RefRow remote{RefRow::Remote{.name = "origin", .url = "https://me:tok@host/r.git", .count = 1}};
  const RefRow clean{RefRow::Remote{.name = "origin", .url = "https://host/r.git", .count = 1}};
  EXPECT_FLOAT_EQ(TreeRowMetrics::row_width(m, remote), TreeRowMetrics::row_width(m, clean));
  // A name is measured as shown, its hidden controls gone.
  const RefRow spoofed{RefRow::Tag{.name = "v1\u202e2"}};
  const RefRow shown{RefRow::Tag{.name = "v12"}};
  EXPECT_FLOAT_EQ(TreeRowMetrics::row_width(m, spoofed), TreeRowMetrics::row_width(m, shown));
}

}  // namespace
}  // namespace quibra::ui::repository_pan
