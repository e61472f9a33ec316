/*
 * Tests the tab list through AppState: adding, activating, closing, taking, moving, pinning and
 * swapping. Most tests build tabs named by letters and compare the resulting order, written as one
 * string, or the active tab. The last test runs random operations on both the real state and a
 * simple model, and compares ids, pins, active index and next id after each step. It also checks
 * that a visible change brings a revision not seen before in that round.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace quibra::app {
namespace {

// The name is the last segment of both sides, which lets order() read it back from the link.
QuibraURI cmp(const std::string& name) { return QuibraURI{QuibraURI::Compare{"/l/" + name, "/r/" + name}}; }
SessionContext ctx(const QuibraURI& link) { return SessionContext::from_uri(link); }

// Adds non-empty tabs named by letters; returns their ids.
std::map<std::string, TabId> with_tabs(AppState& s, const std::vector<std::string>& names,
                                       const std::set<std::string>& pinned = {}) {
  std::map<std::string, TabId> ids;
  // The first add also drops the empty tab that a new state starts with, so just the named tabs
  // remain.
  for (auto& n : names) ids[n] = s.add_tab(cmp(n), ctx(cmp(n)));
  // Pinned only after all tabs exist. Each pin goes to the end of the pinned group, so pinned tabs
  // keep the order of `names`.
  for (auto& n : names)
    if (pinned.count(n)) s.set_tab_pinned(ids[n], true);
  return ids;
}

std::string order(const AppState& s) {
  std::string out;
  for (auto& t : s.tabs().tabs()) {
    auto c = t.link.get<QuibraURI::Compare>();
    std::string name = c ? c->left.filename().string() : "E";
    // Writes "|" where an unpinned tab follows a pinned one, else a comma. The pointer difference
    // is this tab's index, and one less is its predecessor; `out` is non-empty only from the
    // second tab on, so that index is never below zero.
    if (!out.empty()) out += (t.pinned ? "," : (s.tabs().tabs()[&t - &s.tabs().tabs()[0] - 1].pinned ? "|" : ","));
    out += name;
  }
  return out;
}

TEST(AppState, NewStateAndAddingDropsTheEmptyExplorer) {
  AppState s;
  ASSERT_EQ(s.tabs().tabs().size(), 1u);
  EXPECT_EQ(s.tabs().tabs()[0].id, TabId{0});
  EXPECT_TRUE(s.tabs().tabs()[0].is_empty());
  TabId id = s.add_tab(cmp("a"), ctx(cmp("a")));
  EXPECT_EQ(id, TabId{1});
  EXPECT_EQ(s.tabs().tabs().size(), 1u);
  EXPECT_EQ(s.tabs().active_tab().id, id);

  s.open_fresh_explorer_tab();
  // The second fresh tab sweeps away the first, which is empty and no longer active, leaving "a"
  // and the newest.
  TabId newest = s.open_fresh_explorer_tab();
  EXPECT_EQ(s.tabs().tabs().size(), 2u);
  EXPECT_EQ(s.tabs().active_tab().id, newest);
}

TEST(AppState, AddOrActivateMatchesByLinkEqualityAndKeepsTheOldLink) {
  AppState s;
  // The trailing slash is the point: the link compares equal to "/a/b" below, yet its stored
  // spelling must stay.
  QuibraURI first{QuibraURI::Compare{"/a/b/", "/c"}};
  TabId a = s.add_tab(first, ctx(first));
  s.add_tab(cmp("x"), ctx(cmp("x")));
  QuibraURI same{QuibraURI::Compare{"/a/b", "/c"}};
  SessionContext new_ctx{CompareSessionContext{"/a/b", "/c"}};
  EXPECT_EQ(s.add_or_activate_tab(same, new_ctx), a);
  EXPECT_EQ(s.tabs().tabs().size(), 2u);
  EXPECT_EQ(s.tabs().active_tab().id, a);
  // native() compares the raw text, where a path comparison could hide the difference.
  EXPECT_EQ(s.tabs().active_tab().link.get<QuibraURI::Compare>()->left.native(), "/a/b/");
  EXPECT_EQ(s.tabs().active_tab().context, new_ctx);
}

TEST(AppState, InsertAfterNeverLandsInsideThePinnedGroup) {
  AppState s;
  auto ids = with_tabs(s, {"P1", "P2", "A", "B"}, {"P1", "P2"});
  EXPECT_EQ(order(s), "P1,P2|A,B");
  s.insert_tab_after(ids["P1"], cmp("N"), ctx(cmp("N")));
  EXPECT_EQ(order(s), "P1,P2|N,A,B");
  EXPECT_EQ(s.tabs().active(), 2u);
  // An unknown id falls back to a plain add, so Z goes to the end.
  s.insert_tab_after(TabId{999}, cmp("Z"), ctx(cmp("Z")));
  EXPECT_EQ(order(s), "P1,P2|N,A,B,Z");
}

TEST(AppState, ClosingPicksTheNeighbourTheUserExpects) {
  struct Case {
    std::string active, closed, want_active;
  };
  // In turn: closing the active last tab selects its left neighbour, closing an active middle tab
  // its right one, and closing another tab to the left or right keeps the active tab, even when
  // its index shifts from 2 to 1.
  const Case cases[] = {{"C", "C", "B"}, {"B", "B", "C"}, {"C", "A", "C"}, {"A", "C", "A"}};
  for (const auto& c : cases) {
    AppState s;
    auto ids = with_tabs(s, {"A", "B", "C"});
    s.activate_tab(ids[c.active]);
    ASSERT_TRUE(s.close_tab(ids[c.closed]));
    EXPECT_EQ(s.tabs().active_tab().id, ids[c.want_active]) << "closing " << c.closed;
    EXPECT_FALSE(s.emptied());
  }
}

TEST(AppState, ClosingTheOnlyTabResetsItAndEmptiesTheWindow) {
  AppState s;
  // The ids run from 1 to 4, and closing from the front leaves the tab with id 4.
  for (int i = 0; i < 4; ++i) s.add_tab(cmp("x" + std::to_string(i)), ctx(cmp("x")));
  while (s.tabs().tabs().size() > 1) s.close_tab(s.tabs().tabs()[0].id);
  TabId only = s.tabs().active_tab().id;
  EXPECT_EQ(only, TabId{4});
  s.close_tab(only);
  EXPECT_TRUE(s.take_emptied());
  EXPECT_TRUE(s.tabs().active_tab().is_empty());
  TabId fresh = s.tabs().active_tab().id;
  EXPECT_NE(fresh, only);
  s.close_tab(fresh);  // already empty: keeps its id
  // take_emptied() cleared the flag above, so it is true here only because closing the empty tab
  // set it again.
  EXPECT_TRUE(s.emptied());
  EXPECT_EQ(s.tabs().active_tab().id, fresh);
  EXPECT_FALSE(s.close_tab(TabId{12345}));
}

TEST(AppState, TakingATab) {
  AppState s;
  // The only tab of a new state is empty: there is nothing to take, and the window must not count
  // as emptied.
  EXPECT_FALSE(s.take_tab(s.tabs().active_tab().id).has_value());
  EXPECT_FALSE(s.emptied());
  auto ids = with_tabs(s, {"A", "B"});
  auto taken = s.take_tab(ids["A"]);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->id, ids["A"]);
  EXPECT_FALSE(s.emptied());
  // B is the last tab, so taking it resets the list to an empty tab and sets the flag.
  ASSERT_TRUE(s.take_tab(ids["B"]).has_value());
  EXPECT_TRUE(s.emptied());
  EXPECT_TRUE(s.tabs().active_tab().is_empty());
}

TEST(AppState, CyclingWrapsAround) {
  AppState s;
  auto ids = with_tabs(s, {"A", "B", "C"});
  s.activate_tab(ids["A"]);
  // From index 0 the step back wraps to 2, and the next step forward wraps to 0.
  s.activate_previous_tab();
  EXPECT_EQ(s.tabs().active(), 2u);
  s.activate_next_tab();
  EXPECT_EQ(s.tabs().active(), 0u);
}

TEST(AppState, MovesAndPins) {
  struct Case {
    std::vector<std::string> tabs;
    std::set<std::string> pinned;
    std::string tab;
    int op;  // 0: move_to unpinned, 1: pin, 2: unpin
    size_t position;
    std::string want;
  };
  // Positions count the moved tab's own slot, so A to 2 lands between B and C. The last three rows
  // move a tab within its group or across the border: pinning a pinned tab sends it to the end of
  // the pinned group, and unpinning an unpinned one sends it to the front of its group.
  const Case cases[] = {
      {{"A", "B", "C", "D"}, {}, "A", 0, 2, "B,A,C,D"},
      {{"A", "B", "C", "D"}, {}, "A", 0, 99, "B,C,D,A"},
      {{"A", "B", "C", "D"}, {}, "D", 0, 0, "D,A,B,C"},
      {{"P", "A", "B", "C"}, {"P"}, "C", 1, 0, "P,C|A,B"},
      {{"P", "Q", "A"}, {"P", "Q"}, "P", 2, 0, "Q|P,A"},
      {{"P", "Q", "A"}, {"P", "Q"}, "P", 1, 0, "Q,P|A"},
      {{"P", "A", "B"}, {"P"}, "B", 2, 0, "P|B,A"},
  };
  for (const auto& c : cases) {
    AppState s;
    auto ids = with_tabs(s, c.tabs, c.pinned);
    // In each row the second tab is not the one that moves, so its index may shift while it must
    // stay active.
    TabId active = ids[c.tabs[1]];
    s.activate_tab(active);
    if (c.op == 0) {
      ASSERT_TRUE(s.move_tab(ids[c.tab], false, c.position));
    }
    if (c.op == 1) s.set_tab_pinned(ids[c.tab], true);
    if (c.op == 2) s.set_tab_pinned(ids[c.tab], false);
    EXPECT_EQ(order(s), c.want) << c.tab;
    EXPECT_EQ(s.tabs().active_tab().id, active) << "the active tab follows the move";
  }
}

TEST(AppState, SwapCompareTabTwiceRestoresTheLink) {
  AppState s;
  auto ids = with_tabs(s, {"A"});
  QuibraURI before = s.tabs().active_tab().link;
  auto first = s.swap_compare_tab(ids["A"]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, before);
  // The context has to follow the link: after one swap its left side is the former right one.
  EXPECT_EQ(s.tabs().active_tab().context.get<CompareSessionContext>()->left.native(), "/r/A");
  s.swap_compare_tab(ids["A"]);
  EXPECT_EQ(s.tabs().active_tab().link, before);
  TabId explorer = s.open_fresh_explorer_tab();
  EXPECT_FALSE(s.swap_compare_tab(explorer).has_value());
}

// A second, deliberately naive model of the tab list: ids, pins and emptiness
// only, rebuilt with plain list operations.
struct Model {
  struct T {
    uint64_t id;
    bool pinned;
    bool empty;
  };
  // Matches a new TabCollection: one empty, unpinned tab with id 0, and 1 as the next id.
  std::vector<T> tabs{{0, false, true}};
  uint64_t next = 1;
  size_t active = 0;

  size_t idx(uint64_t id) const {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].id == id) return i;
    // Stands for "not found"; callers compare with it before using the index.
    return SIZE_MAX;
  }
  size_t pinned() const {
    size_t n = 0;
    for (auto& t : tabs) n += t.pinned;
    return n;
  }
  void drop(uint64_t keep) {
    std::vector<T> kept;
    for (auto& t : tabs)
      if (t.id == keep || !t.empty) kept.push_back(t);
    tabs = kept;
    active = idx(keep) == SIZE_MAX ? 0 : idx(keep);
  }
  void add(bool empty) {
    tabs.push_back({next++, false, empty});
    active = tabs.size() - 1;
    drop(tabs.back().id);
  }
  void close(uint64_t id) {
    size_t i = idx(id);
    if (i == SIZE_MAX) return;
    if (tabs.size() == 1) {
      // The id is settled while the old `empty` flag can still be read; the next line overwrites
      // the whole entry.
      if (!tabs[0].empty) tabs[0].id = next++;
      tabs[0] = {tabs[0].id, false, true};
      active = 0;
      return;
    }
    uint64_t active_id = tabs[active].id;
    tabs.erase(tabs.begin() + static_cast<long>(i));
    // Follows the active tab by its id, where the real code adjusts an index, so the two reach the
    // same answer by different routes.
    if (id == active_id) {
      active = std::min(i, tabs.size() - 1);
    } else {
      active = idx(active_id);
    }
    drop(tabs[active].id);
  }
  void move(uint64_t id, bool pin, size_t pos) {
    size_t i = idx(id);
    if (i == SIZE_MAX) return;
    uint64_t active_id = tabs[active].id;
    // Target group as it stands without the tab, counted before the move.
    T t = tabs[i];
    std::vector<T> rest;
    for (auto& x : tabs)
      if (x.id != id) rest.push_back(x);
    std::vector<T> group, other;
    // Splitting into two groups and joining them again puts pinned tabs first by construction.
    for (auto& x : rest) (x.pinned == pin ? group : other).push_back(x);
    // Counts group members ahead of the tab. Moving B to slot 3 in A, B, C, D counts 1, lowers the
    // slot to 2 in A, C, D, and gives A, C, B, D.
    size_t before_in_group = 0;
    if (t.pinned == pin) {
      for (size_t k = 0; k < i; ++k)
        if (tabs[k].pinned == pin) ++before_in_group;
      if (before_in_group < pos) --pos;
    }
    t.pinned = pin;
    group.insert(group.begin() + static_cast<long>(std::min(pos, group.size())), t);
    tabs.clear();
    auto& pinned_group = pin ? group : other;
    auto& unpinned_group = pin ? other : group;
    tabs.insert(tabs.end(), pinned_group.begin(), pinned_group.end());
    tabs.insert(tabs.end(), unpinned_group.begin(), unpinned_group.end());
    active = idx(active_id);
  }
};

TEST(AppState, RandomOperationSequencesAgreeWithANaiveModel) {
  // A fixed seed repeats the same sequence on each run, so the round and step in a failure message
  // can be reached again.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 200; ++round) {
    AppState s;
    Model m;
    std::set<uint64_t> revisions{s.tabs().revision()};
    for (int step = 0; step < 60; ++step) {
      // What a view of the tab list keys on: ids, pins, links and titles.
      auto contents = [&] {
        std::vector<std::tuple<uint64_t, bool, std::string>> out;
        for (const Tab& t : s.tabs().tabs()) out.emplace_back(t.id.value, t.pinned, t.title());
        return out;
      };
      const auto contents_before = contents();
      const uint64_t revision_before = s.tabs().revision();
      int op = static_cast<int>(rng() % 7);
      const auto& tabs = s.tabs().tabs();
      // The id is copied before the operation, since both sides need it after the real list has
      // changed. The list is never empty, so the remainder is defined.
      TabId some = tabs[rng() % tabs.size()].id;
      switch (op) {
        case 0: {
          auto link = cmp(std::to_string(step));
          s.add_tab(link, ctx(link));
          m.add(false);
          break;
        }
        case 1:
          s.open_fresh_explorer_tab();
          m.add(true);
          break;
        case 2:
          s.close_tab(some);
          m.close(some.value);
          break;
        case 3: {
          bool pin = rng() % 2;
          size_t pos = rng() % 6;
          s.move_tab(some, pin, pos);
          m.move(some.value, pin, pos);
          break;
        }
        case 4:
          s.activate_tab(some);
          m.active = m.idx(some.value);
          m.drop(some.value);
          break;
        case 5: {
          bool pin = rng() % 2;
          // Counted before the move, as set_tab_pinned() does; counting later would include the
          // tab itself.
          size_t pinned_before = m.pinned();
          s.set_tab_pinned(some, pin);
          m.move(some.value, pin, pin ? pinned_before : 0);
          break;
        }
        case 6:
          // A swap changes neither ids, pins nor order, so the model has nothing to do. It can
          // change the title, which the revision check below covers.
          s.swap_compare_tab(some);
          break;
      }
      // Works in one direction only: a changed list needs a new revision, but a new revision may
      // come without a change, as when a tab is handed out and left alone.
      if (contents() != contents_before) {
        ASSERT_NE(s.tabs().revision(), revision_before) << "a changed list needs a new revision, op " << op;
        ASSERT_TRUE(revisions.insert(s.tabs().revision()).second) << "revisions never repeat";
      }
      const auto& now = s.tabs().tabs();
      ASSERT_EQ(now.size(), m.tabs.size()) << "round " << round << " step " << step;
      std::set<uint64_t> seen;
      for (size_t i = 0; i < now.size(); ++i) {
        ASSERT_EQ(now[i].id.value, m.tabs[i].id) << "round " << round << " step " << step << " op " << op;
        ASSERT_EQ(now[i].pinned, m.tabs[i].pinned);
        ASSERT_TRUE(seen.insert(now[i].id.value).second);
      }
      ASSERT_EQ(s.tabs().active(), m.active) << "round " << round << " step " << step << " op " << op;
      // Equal counters show that both sides used up ids at the same moments, including the one
      // spent when the only tab is reset.
      ASSERT_EQ(s.tabs().next_id(), m.next);
    }
  }
}

}  // namespace
}  // namespace quibra::app
