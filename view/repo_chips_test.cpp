/*
 * Checks chips, colours, walk tips and focus targets through a RepositoryPanel fed with hand-made
 * refs and worktrees. Commits are stood for by small numbers that chip_id turns into object ids,
 * and set_refs must run before chips or the walk spec are read. Tests about colour write
 * name_slots directly, in place of a history that would have placed the names.
 */
#include "view/repo_chips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/hash.h"
#include "view/repo_panel.h"

namespace quibra::view::repo::repo_chips_test {

namespace cr = core::repo;

// Only the lowest byte of the number is kept, so ids are distinct for 0 to 255.
ObjectId chip_id(uint32_t n) {
  ObjectId id{};
  id[0] = static_cast<uint8_t>(n);
  id[19] = 0xc4;
  return id;
}

// The head id is set on a branch too, so a branch name missing from the refs still leaves a commit
// to fall back on.
cr::Worktree chip_worktree(std::string path, std::optional<std::string> on_branch, bool is_main, uint32_t head) {
  cr::Worktree w;
  w.path = std::move(path);
  w.name = w.path.filename().string();
  if (on_branch)
    w.head.value = cr::HeadState::OnBranch{*on_branch};
  else
    w.head.value = cr::HeadState::Detached{chip_id(head)};
  w.head_id = chip_id(head);
  w.is_main = is_main;
  return w;
}

// A commit without chips gives an empty list, so a missing entry and an empty one look the same to
// the tests.
std::vector<std::string> texts_at(const RepositoryPanel& panel, uint32_t n) {
  std::vector<std::string> out;
  auto it = panel.chips.find(chip_id(n));
  if (it != panel.chips.end())
    for (const Chip& c : it->second) out.push_back(c.text());
  return out;
}

TEST(RepoChips, RemoteBranchesJoinTheLocalBranchTheyMirrorOrTrack) {
  using Texts = std::vector<std::string>;
  // The local branch and the remote ones all sit on commit 1, since a remote branch joins only a
  // branch on its own commit. In the third case main tracks origin/main, so backup/main stays a
  // separate chip.
  struct Case {
    const char* what;
    std::optional<std::string> upstream;  // of the local branch
    std::vector<std::pair<std::string, std::string>> remote_branches;
    std::string local = "main";
    Texts texts;
  } cases[] = {
      {"tracked", "origin/main", {{"origin", "main"}}, "main", {"origin/main"}},
      {"mirrored by two", std::nullopt, {{"origin", "main"}, {"backup", "main"}}, "main", {"origin·backup/main"}},
      {"tracked, one mirror more", "origin/main", {{"origin", "main"}, {"backup", "main"}}, "main",
       {"origin/main", "backup/main"}},
      {"a remote with a slash", "my/remote/main", {{"my/remote", "main"}}, "main", {"my/remote → main"}},
      {"tracking another name", "origin/feature", {{"origin", "feature"}}, "feat", {"origin/feature → feat"}},
      {"another name, untracked", std::nullopt, {{"origin", "feature"}}, "feat", {"feat", "origin/feature"}},
  };
  for (const auto& c : cases) {
    cr::RefSnapshot refs;
    std::optional<cr::Upstream> up;
    if (c.upstream) up = cr::Upstream{*c.upstream, false, 0, 0, false};
    refs.branches = {{c.local, chip_id(1), up, false}};
    for (const auto& [remote, name] : c.remote_branches) refs.remote_branches.push_back({remote, name, chip_id(1)});
    RepositoryPanel panel("/r");
    panel.set_refs(refs, {chip_worktree("/r", c.local, true, 1)});
    EXPECT_EQ(texts_at(panel, 1), c.texts) << c.what;
  }
}

// One commit carries each kind of ref, so the expected list also fixes the order of the kinds.
TEST(RepoChips, ChipsOfACommitInOrderWithTheirFlags) {
  cr::RefSnapshot refs;
  refs.branches = {{"b-linked", chip_id(1), {}, false}, {"main", chip_id(1), {}, false}, {"other", chip_id(1), {}, false}};
  refs.remote_branches = {{"origin", "gone-local", chip_id(1)}};
  refs.tags = {{"v1", chip_id(1)}};
  refs.stashes = {{"On main: wip", 3, 0, chip_id(1)}};
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {chip_worktree("/r", "main", true, 1), chip_worktree("/w", "b-linked", false, 1)});
  EXPECT_EQ(texts_at(panel, 1),
            (std::vector<std::string>{"b-linked", "main", "other", "origin/gone-local", "v1", "stash@{3}"}));
  const auto& chips = panel.chips.at(chip_id(1));
  // The index relies on the order checked just above; std::get throws if a chip there is not a
  // branch.
  auto flags = [&](size_t i) {
    auto& b = std::get<Chip::Branch>(chips[i].value);
    return std::pair{b.head, b.checked_out};
  };
  // A branch in a linked worktree is checked out but not head, main is both, and "other" is
  // neither.
  EXPECT_EQ(flags(0), (std::pair{false, true}));
  EXPECT_EQ(flags(1), (std::pair{true, true}));
  EXPECT_EQ(flags(2), (std::pair{false, false}));
  // rebuild_chips makes no worktree chip, so its text is checked on a chip built by hand.
  EXPECT_EQ((Chip{Chip::Worktree{0}}.text()), "working copy");
}

// A name whose hash lands on the main line's slot.
std::string name_hashing_to_one() {
  // Searching for the name keeps the test tied to the real hash. The loop has no upper bound and
  // ends at the first match.
  for (int i = 0;; ++i) {
    std::string name = fmt::format("topic-{}", i);
    if (base::fnv1a_64(name) % 6 == 1) return name;
  }
}

// The same name gets slot 2 beside a main line and its own slot 1 without one.
TEST(RepoChips, SlotOneBelongsToTheMainLine) {
  const std::string one = name_hashing_to_one();
  for (bool main_line : {true, false}) {
    cr::RefSnapshot refs;
    refs.branches = {{"main", chip_id(1), {}, false}, {one, chip_id(2), {}, false}};
    if (main_line) refs.main = "main";
    RepositoryPanel panel("/r");
    panel.set_refs(refs, {});
    EXPECT_EQ(panel.slot_of_ref(one), main_line ? 2 : 1) << main_line;
    EXPECT_EQ(panel.slot_of_ref(""), 5) << "an empty name hashes to the offset basis";
    if (main_line) EXPECT_EQ(panel.slot_of_ref("main"), 1);
    // This beats both the fixed 1 of a known main branch and the hash, so it holds in both rounds.
    panel.name_slots["main"] = 4;
    EXPECT_EQ(panel.slot_of_ref("main"), 4) << "a slot met while placing wins";
  }
}

// Walks through one life of a filter: focus, the same focus again, first parents only, a focus on
// the main line itself, and back to the full history. The steps build on each other, so their
// order matters.
TEST(RepoChips, FocusRestartsTheWalkOnceAndKeepsItsColour) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {{"feature", chip_id(2), {}, false}, {"main", chip_id(1), {}, false}};
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {chip_worktree("/r", "main", true, 1)});
  EXPECT_EQ(panel.spec.tips, (std::vector<ObjectId>{chip_id(2), chip_id(1)}));
  EXPECT_EQ(panel.spec.trunk, std::nullopt);
  // Set before focusing, because the switch from no tip to a tip is when name_slots is copied to
  // focus_slots.
  panel.name_slots["feature"] = 3;

  const size_t generation = panel.generation;
  HistoryFilter focus{"feature", chip_id(2), false};
  EXPECT_TRUE(panel.set_filter(focus));
  EXPECT_EQ(panel.generation, generation + 1);
  EXPECT_EQ(panel.spec.tips, (std::vector<ObjectId>{chip_id(2)}));
  // The focus is on commit 2 while the main line starts at commit 1, so the main line is walked as
  // well.
  EXPECT_EQ(panel.spec.trunk, chip_id(1));
  EXPECT_EQ(panel.focus_slot(), 3) << "the colour it had in the full history";
  EXPECT_EQ(panel.lanes.focus_slot, 3);
  // An equal filter returns early, so the generation must not move.
  EXPECT_FALSE(panel.set_filter(focus));
  EXPECT_EQ(panel.generation, generation + 1);
  // The tip is unchanged; the first-parent flag alone is enough to restart the walk.
  EXPECT_TRUE(panel.set_filter({"feature", chip_id(2), true}));

  // A focus on where the main line starts walks no second line.
  EXPECT_TRUE(panel.set_filter({"main", chip_id(1), true}));
  EXPECT_EQ(panel.spec.trunk, std::nullopt);

  EXPECT_TRUE(panel.set_filter({}));
  // Dropping the focus also drops the saved colours, so that a later focus saves fresh ones.
  EXPECT_TRUE(panel.focus_slots.empty());
  EXPECT_EQ(panel.focus_slot(), std::nullopt);
  EXPECT_EQ(panel.footer(), "loading…");
}

TEST(RepoChips, FoldingStashesDropsStashOnlyTipsFromTheWalk) {
  cr::RefSnapshot refs;
  refs.branches = {{"main", chip_id(1), {}, false}};
  refs.tags = {{"kept", chip_id(3)}};
  refs.stashes = {{"On main: a", 0, 0, chip_id(2)}, {"On main: b", 1, 0, chip_id(3)}};
  RepositoryPanel panel("/r");
  // A detached worktree's HEAD joins the tips once.
  panel.set_refs(refs, {chip_worktree("/r", "main", true, 1), chip_worktree("/w", std::nullopt, false, 4)});
  // Commit 1 is the branch, 3 the tag, 2 the stash that nothing else points at, and 4 the detached
  // head. The main worktree's head is commit 1 again and adds nothing.
  const std::vector<ObjectId> all = {chip_id(1), chip_id(3), chip_id(2), chip_id(4)};
  EXPECT_EQ(panel.spec.tips, all);
  // Folding these groups hides no history, so the spec stays equal and no walk restarts.
  EXPECT_FALSE(panel.toggle_group(Group::Branches));
  EXPECT_FALSE(panel.toggle_group(Group::Tags));
  EXPECT_TRUE(panel.toggle_group(Group::Stashes));
  // Commit 2 goes, but 3 stays although it is a stash, because the tag keeps it a tip.
  EXPECT_EQ(panel.spec.tips, (std::vector<ObjectId>{chip_id(1), chip_id(3), chip_id(4)}));
  EXPECT_TRUE(panel.toggle_group(Group::Stashes));
  EXPECT_EQ(panel.spec.tips, all);
  EXPECT_FALSE(panel.set_refs(refs, panel.worktrees)) << "the same refs walk the same history";
}

// Worktree 0 is on main, 1 is detached at commit 8, and 2 is on a branch that the refs don't hold,
// with its head at 9. Commit 2 has both a branch and a tag, and the branch gives the name.
TEST(RepoChips, FocusTargetsFromKeysSelectionsAndTheMainWorktree) {
  cr::RefSnapshot refs;
  refs.branches = {{"main", chip_id(1), {}, false}, {"topic", chip_id(2), {}, false}};
  refs.remote_branches = {{"origin", "far", chip_id(5)}};
  refs.tags = {{"v2", chip_id(2)}, {"v6", chip_id(6)}};
  refs.stashes = {{"On main: s", 0, 0, chip_id(7)}};
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {chip_worktree("/r", "main", true, 1), chip_worktree("/w", std::nullopt, false, 8),
                        chip_worktree("/u", "unborn", false, 9)});
  using T = std::optional<std::pair<std::string, ObjectId>>;
  const auto hash = [](uint32_t n) { return cr::short_hash(chip_id(n)); };
  // Keys that resolve to nothing are paired with a selection, to show that the search goes on to
  // it. Staged{1} means the worktree at index 1, and Unstaged{9} is past the three worktrees, so
  // the main one answers.
  struct Case {
    const char* what;
    std::optional<RefKey> key;
    std::optional<RowId> selection;
    T target;
  } cases[] = {
      {"a branch", RefKey{RefKey::Branch{"topic"}}, std::nullopt, T{{"topic", chip_id(2)}}},
      {"a remote branch", RefKey{RefKey::RemoteBranch{"origin/far"}}, std::nullopt, T{{"origin/far", chip_id(5)}}},
      {"a stash", RefKey{RefKey::Stash{chip_id(7)}}, std::nullopt, T{{hash(7), chip_id(7)}}},
      {"a worktree on a branch", RefKey{RefKey::Worktree{"/r"}}, std::nullopt, T{{"main", chip_id(1)}}},
      {"a detached worktree", RefKey{RefKey::Worktree{"/w"}}, std::nullopt, T{{hash(8), chip_id(8)}}},
      {"a worktree whose branch is gone", RefKey{RefKey::Worktree{"/u"}}, std::nullopt, T{{hash(9), chip_id(9)}}},
      {"a name that resolves to nothing", RefKey{RefKey::Branch{"gone"}}, RowId{RowId::Commit{chip_id(2)}},
       T{{"topic", chip_id(2)}}},
      {"a folder", RefKey{RefKey::Folder{"x/"}}, RowId{RowId::Commit{chip_id(5)}}, T{{"origin/far", chip_id(5)}}},
      {"a tagged commit", std::nullopt, RowId{RowId::Commit{chip_id(6)}}, T{{"v6", chip_id(6)}}},
      {"a bare commit", std::nullopt, RowId{RowId::Commit{chip_id(40)}}, T{{hash(40), chip_id(40)}}},
      {"a worktree's rows", std::nullopt, RowId{RowId::Staged{1}}, T{{hash(8), chip_id(8)}}},
      {"a worktree gone", std::nullopt, RowId{RowId::Unstaged{9}}, T{{"main", chip_id(1)}}},
      {"nothing", std::nullopt, std::nullopt, T{{"main", chip_id(1)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(panel.focus_target(c.key, c.selection), c.target) << c.what;

  // Without worktrees even the last fallback has nothing to give.
  RepositoryPanel empty("/r");
  EXPECT_EQ(empty.focus_target(std::nullopt, std::nullopt), std::nullopt);
}

TEST(RepoChips, FilterTextMatching) {
  // An empty needle matches anything. Case is ignored beyond ASCII, as "ÄB" is found in "xäbc",
  // but characters are not expanded, so "ss" does not match "ß".
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"", "anything", true},   {"FEAT", "feature/x", true}, {"x", "feature", false},
      {"ÄB", "xäbc", true},     {"ss", "straße", false},    {"feature/x", "feature", false},
  };
  for (const auto& [needle, haystack, match] : cases)
    EXPECT_EQ(RepositoryPanel::matches_filter(needle, haystack), match) << needle << " in " << haystack;
}

}  // namespace quibra::view::repo::repo_chips_test
