/*
 * Drives a RepositoryPanel with hand-made snapshots, worktrees, statuses and standings and checks
 * the rows and lookups that come out. Small builders turn numbers into commit ids and refs, and
 * dump prints the tree one line per row, so expectations can be read as the tree itself. Tests
 * call set_refs before anything that depends on refs, and some write fields of the panel directly
 * where no history walk runs. Random runs hold in-place updates against a full rebuild, and the
 * last test feeds the panel from a repository made with git.
 */
#include "view/repo_panel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/repo/test_repo.h"

namespace quibra::view::repo::repo_panel_test {

namespace cr = core::repo;

// Puts the low 16 bits of n in the first two bytes, high byte first, so ids stay distinct up to
// 0xffff and can be read off a short hash: oid(3) begins 00 03 00, which shows as 0003000. The
// fixed last byte keeps even oid(0) from being all zeros.
ObjectId oid(uint32_t n) {
  ObjectId id{};
  id[0] = static_cast<uint8_t>(n >> 8);
  id[1] = static_cast<uint8_t>(n);
  id[19] = 0x5a;
  return id;
}

cr::Branch branch(std::string name, uint32_t n, std::optional<cr::Upstream> up = {}, bool merged = false) {
  return {std::move(name), oid(n), std::move(up), merged};
}
cr::Upstream live(std::string name, uint32_t ahead = 0, uint32_t behind = 0, bool capped = false) {
  return {std::move(name), false, ahead, behind, capped};
}
cr::Upstream gone(std::string name) { return {std::move(name), true, 0, 0, false}; }
cr::RemoteBranch remote_branch(std::string remote, std::string name, uint32_t n) {
  return {std::move(remote), std::move(name), oid(n)};
}
cr::Tag tag(std::string name, uint32_t n) { return {std::move(name), oid(n)}; }
// The second number is the commit: stash("x", 0, 9) is stash@{0} at oid(9). The time is the same
// for each stash, as no test here looks at it.
cr::Stash stash(std::string message, uint32_t index, uint32_t n) { return {std::move(message), index, 1'000, oid(n)}; }
// Takes the name from the last path component and, without a branch, detaches HEAD. head_id is
// oid(0xfff) in both cases, so a test that wants a worktree without a HEAD commit resets it
// afterwards.
cr::Worktree worktree(std::filesystem::path path, std::optional<std::string> on_branch, bool is_main,
                      bool prunable = false) {
  cr::Worktree w;
  w.path = std::move(path);
  w.name = w.path.filename().string();
  if (on_branch)
    w.head.value = cr::HeadState::OnBranch{*on_branch};
  else
    w.head.value = cr::HeadState::Detached{oid(0xfff)};
  w.head_id = oid(0xfff);
  w.is_main = is_main;
  w.prunable = prunable;
  return w;
}

// One line per row, indented by depth, so whole trees compare at a glance.
std::vector<std::string> dump(const RepositoryPanel& panel) {
  // Indexed by the value of Group, so the names must stay in the enum's order.
  static const char* kGroups[] = {"Worktrees", "Branches", "Remotes", "Tags", "Stashes"};
  std::vector<std::string> out;
  for (const RefRow& row : panel.ref_rows) {
    const std::string indent(2 * row.depth(), ' ');
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          std::string line;
          // Slots, notes, urls and positions are left out of the lines, so a test that cares for
          // them reads the row itself. The last branch takes stashes.
          if constexpr (std::is_same_v<T, RefRow::Header>)
            line = fmt::format("[{} {}{}]", kGroups[static_cast<int>(r.group)], r.count, r.folded ? " folded" : "");
          else if constexpr (std::is_same_v<T, RefRow::Worktree>)
            line = fmt::format("{}wt {}{}", indent, r.name, r.dirty ? " dirty" : "");
          else if constexpr (std::is_same_v<T, RefRow::Folder>)
            line = fmt::format("{}{} ({}){}", indent, r.label, r.count, r.folded ? " folded" : "");
          else if constexpr (std::is_same_v<T, RefRow::Branch>)
            line = fmt::format("{}{}{}", indent, r.name, r.is_current ? " *" : "");
          else if constexpr (std::is_same_v<T, RefRow::Remote>)
            line = fmt::format("{}{} ({}){}", indent, r.name, r.count, r.folded ? " folded" : "");
          else if constexpr (std::is_same_v<T, RefRow::RemoteBranch>)
            line = fmt::format("{}{}{}", indent, r.name, r.no_local ? " no-local" : "");
          else if constexpr (std::is_same_v<T, RefRow::Tag>)
            line = fmt::format("{}{}", indent, r.name);
          else
            line = fmt::format("{}{} {}", indent, r.label, r.message);
          out.push_back(line);
        },
        row.value);
  }
  return out;
}

std::vector<std::string> tag_names(const RepositoryPanel& panel) {
  std::vector<std::string> out;
  for (const RefRow& row : panel.ref_rows)
    if (auto* t = std::get_if<RefRow::Tag>(&row.value)) out.push_back(t->name);
  return out;
}

TEST(RepoPanel, NewPanelHasFiveEmptyHeadersWithTagsFolded) {
  RepositoryPanel panel("/r");
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 0]", "[Branches 0]", "[Remotes 0]",
                                                    "[Tags 0 folded]", "[Stashes 0]"}));
  EXPECT_EQ(panel.limit, 200'000u);
  EXPECT_TRUE(panel.folded_groups.contains(Group::Tags));
  EXPECT_EQ(panel.folded_groups.size(), 1u);
  EXPECT_FALSE(panel.caption_summary());
}

TEST(RepoPanel, BranchesNestInFoldersThatFoldByKey) {
  RepositoryPanel panel("/r");
  cr::RefSnapshot refs;
  // The folder a/ and the branch a get a row each, folders first. Counts are of branches at any
  // depth, so a/ counts 2, for a/b/c and a/d, and does not count its subfolder b/.
  refs.branches = {branch("a", 1), branch("a/b/c", 2), branch("a/d", 3), branch("e", 4)};
  panel.set_refs(refs, {worktree("/r", "a/d", true)});
  const std::vector<std::string> open = {
      "[Worktrees 1]", "  wt r",        "[Branches 4]", "  a/ (2)",         "    b/ (1)", "      c",
      "    d *",       "  a",           "  e",          "[Remotes 0]",      "[Tags 0 folded]", "[Stashes 0]"};
  EXPECT_EQ(dump(panel), open);
  auto& inner = std::get<RefRow::Folder>(panel.ref_rows[4].value);
  EXPECT_EQ(inner.key, "a/b/");
  EXPECT_EQ(inner.group, Group::Branches);
  auto& d = std::get<RefRow::Branch>(panel.ref_rows[6].value);
  EXPECT_EQ(d.branch, 2u);
  EXPECT_TRUE(d.slot.has_value()) << "a checked-out branch carries its colour";
  EXPECT_FALSE(std::get<RefRow::Branch>(panel.ref_rows[7].value).slot.has_value());

  // Folding a/ takes away the three rows under it, b/, c and d, while its count stays 2. The
  // branch a is outside the folder and remains.
  panel.toggle_folder("a/");
  EXPECT_EQ(panel.folded_folders, (std::unordered_set<std::string>{"a/"}));
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 1]", "  wt r", "[Branches 4]", "  a/ (2) folded", "  a",
                                                    "  e", "[Remotes 0]", "[Tags 0 folded]", "[Stashes 0]"}));
  // Folding survives a refresh, being keyed by name.
  panel.set_refs(refs, {worktree("/r", "a/d", true)});
  EXPECT_EQ(dump(panel)[3], "  a/ (2) folded");
  panel.toggle_folder("a/");
  EXPECT_TRUE(panel.folded_folders.empty());
  EXPECT_EQ(dump(panel), open);
}

TEST(RepoPanel, RemotesAndTheirFoldersStartFolded) {
  RepositoryPanel panel("/r");
  cr::RefSnapshot refs;
  // A local folder under a remote's name follows the remote's rule.
  refs.branches = {branch("main", 1), branch("origin/fix", 5)};
  refs.remotes = {{"origin", "https://example.com/r.git"}};
  refs.remote_branches = {remote_branch("origin", "feature/x", 2), remote_branch("origin", "main", 1)};
  panel.set_refs(refs, {});
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 0]", "[Branches 2]", "  origin/ (1) folded", "  main",
                                                    "[Remotes 1]", "  origin (2) folded", "[Tags 0 folded]",
                                                    "[Stashes 0]"}));
  EXPECT_EQ(std::get<RefRow::Remote>(panel.ref_rows[5].value).url, "https://example.com/r.git");

  // The remote origin and the local folder origin/ have the same key, so this one call opens both.
  // The entry goes into the set of opened folders, not the folded ones.
  panel.toggle_folder("origin/");
  EXPECT_EQ(panel.opened_remote_folders, (std::unordered_set<std::string>{"origin/"}));
  EXPECT_TRUE(panel.folded_folders.empty());
  // feature/ starts folded too and needs its own call. Its x is marked no-local since the local
  // branches are main and origin/fix, while the remote main has a local namesake.
  panel.toggle_folder("origin/feature/");
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 0]", "[Branches 2]", "  origin/ (1)", "    fix",
                                                    "  main", "[Remotes 1]", "  origin (2)", "    feature/ (1)",
                                                    "      x no-local", "    main", "[Tags 0 folded]", "[Stashes 0]"}));
  panel.toggle_folder("origin/feature/");
  EXPECT_EQ(dump(panel)[7], "    feature/ (1) folded");
}

// Branches feature/x and main, remotes backup (main) and origin (both), a
// tag, a stash, and worktrees named repo (on feature/x) and other (on main).
cr::RefSnapshot filter_refs() {
  // Commit 1 is main locally and in both remotes and also carries v1; commit 2 is feature/x
  // locally and in origin; the stash has commit 9 to itself.
  cr::RefSnapshot refs;
  refs.branches = {branch("feature/x", 2), branch("main", 1)};
  refs.remotes = {{"backup", ""}, {"origin", ""}};
  refs.remote_branches = {remote_branch("backup", "main", 1), remote_branch("origin", "feature/x", 2),
                          remote_branch("origin", "main", 1)};
  refs.tags = {tag("v1", 1)};
  refs.stashes = {stash("On main: WIP things", 0, 9)};
  return refs;
}

TEST(RepoPanel, FilterShowsMatchesUnfoldedAndStillListsEveryRemote) {
  RepositoryPanel panel("/r");
  panel.set_refs(filter_refs(), {worktree("/r/other", "main", true), worktree("/r/repo", "feature/x", false)});
  const auto folded = dump(panel);
  // The filter ignores case. The worktree repo matches through its branch feature/x, and other, on
  // main, does not. Tags lose their folded mark and the remote's folders open although no folding
  // set changes; backup stays listed with a count of 0.
  panel.set_ref_filter("FEAT");
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 1]", "  wt repo", "[Branches 1]", "  feature/ (1)",
                                                    "    x", "[Remotes 2]", "  backup (0)", "  origin (1)",
                                                    "    feature/ (1)", "      x", "[Tags 0]", "[Stashes 0]"}));
  EXPECT_TRUE(panel.opened_remote_folders.empty()) << "the filter leaves the folding sets alone";
  const uint64_t version = panel.ref_rows_version;
  panel.set_ref_filter("FEAT");
  EXPECT_EQ(panel.ref_rows_version, version) << "the same filter again changes nothing";
  panel.set_ref_filter("");
  EXPECT_EQ(dump(panel), folded);
}

TEST(RepoPanel, FilterMatchesEachEntrysOwnTextIgnoringCase) {
  cr::RefSnapshot refs = filter_refs();
  refs.branches.push_back(branch("ÉTÉ/Ünï", 3));
  refs.tags.push_back(tag("Release-Ω", 4));
  // The numbers are header counts with that filter set. For "main" they are 1, 1, 0, 1: the
  // worktree on main, the branch main, no tag, and the stash whose message begins "On main". With
  // a space in front only the stash is left, since only its message has a space before main.
  struct Case {
    const char* filter;
    uint32_t worktrees, branches, tags, stashes;
  } cases[] = {
      {"wip", 0, 0, 0, 1},      // a stash by its message
      {"stash@", 0, 0, 0, 0},   // never by its label
      {"été/ÜN", 0, 1, 0, 0},   // lower-cased beyond ASCII
      {"ete", 0, 0, 0, 0},      // but accents stay
      {"-ω", 0, 0, 1, 0},       //
      {"main", 1, 1, 0, 1},     // a worktree by its branch, a stash's message names main too
      {"ff", 1, 0, 0, 0},       // a detached worktree by its short hash
      {" main", 0, 0, 0, 1},    // no trimming
  };
  for (const auto& c : cases) {
    RepositoryPanel panel("/r");
    auto detached = worktree("/r/loose", std::nullopt, false);
    detached.head.value = cr::HeadState::Detached{oid(0xff00)};
    panel.set_refs(refs, {worktree("/r/other", "main", true), detached});
    panel.set_ref_filter(c.filter);
    std::vector<uint32_t> counts;
    // Remotes are skipped because their header counts every remote whatever the filter is.
    for (const RefRow& row : panel.ref_rows)
      if (auto* h = std::get_if<RefRow::Header>(&row.value))
        if (h->group != Group::Remotes) counts.push_back(h->count);
    EXPECT_EQ(counts, (std::vector<uint32_t>{c.worktrees, c.branches, c.tags, c.stashes})) << c.filter;
  }
}

TEST(RepoPanel, TagsListByVersionKeyHighestFirst) {
  // 25 nines exceed the largest 64-bit number, 18446744073709551615, which has 20 digits and is
  // itself a case below.
  const std::string long_run = "v" + std::string(25, '9');
  // Runs of digits compare as numbers, so 1.10 comes before 1.9. Where one name continues the
  // other, the longer comes first, as 1.10-rc1 before 1.10, and text ranks below a number, so
  // latest is last and 1.0 stands before ver1.0. Names with equal keys, such as v01, v1 and v001,
  // keep their order in refs.
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> listed;
  } cases[] = {
      {{"1.9", "1.10", "1.10-rc1", "2.0", "latest"}, {"2.0", "1.10-rc1", "1.10", "1.9", "latest"}},
      // A run past 64 bits counts as 0, level with v0, so refs order holds.
      {{"v0", long_run, "v1", "v18446744073709551615"}, {"v18446744073709551615", "v1", "v0", long_run}},
      {{"2.0", "2.0-rc1"}, {"2.0-rc1", "2.0"}},
      {{"ver1.0", "1.0"}, {"1.0", "ver1.0"}},
      {{"release-3", "ver2"}, {"ver2", "release-3"}},
      {{"e1", "é1"}, {"é1", "e1"}},
      {{"v01", "v1", "v001"}, {"v01", "v1", "v001"}},
  };
  for (const auto& c : cases) {
    cr::RefSnapshot refs;
    for (uint32_t i = 0; i < c.names.size(); ++i) refs.tags.push_back(tag(c.names[i], i + 1));
    RepositoryPanel panel("/r");
    panel.set_refs(refs, {});
    EXPECT_TRUE(tag_names(panel).empty()) << "tags start folded";
    panel.toggle_group(Group::Tags);
    EXPECT_EQ(tag_names(panel), c.listed) << c.names.front();
    // The filter keeps the order among the tags it keeps.
    panel.set_ref_filter("1");
    std::vector<std::string> kept;
    // Derives the expected list from the full one by dropping names without a 1. For release-3 and
    // ver2 nothing is left, so the empty result is checked too.
    for (const auto& n : c.listed)
      if (n.find('1') != std::string::npos) kept.push_back(n);
    EXPECT_EQ(tag_names(panel), kept) << c.names.front();
  }
}

}  // namespace quibra::view::repo::repo_panel_test

namespace quibra::view::repo {
// Failures name the note, not its bytes.
void PrintTo(const BranchNote& note, std::ostream* os) {
  // GoogleTest finds this by argument-dependent lookup, so it must be in the namespace of
  // BranchNote and not in the test's own.
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, BranchNote::Tracking>)
          *os << "Tracking " << n.ahead << "/" << n.behind << (n.capped ? " capped" : "");
        else if constexpr (std::is_same_v<T, BranchNote::Landed>)
          *os << "Landed \"" << n.text << "\" upstream " << n.upstream << " how " << static_cast<int>(n.how);
        else if constexpr (std::is_same_v<T, BranchNote::UpstreamGone>)
          *os << "UpstreamGone";
        else if constexpr (std::is_same_v<T, BranchNote::Merged>)
          *os << "Merged";
        else
          *os << "NoUpstream";
      },
      note.value);
}
}  // namespace quibra::view::repo

namespace quibra::view::repo::repo_panel_test {

// Goes through ref_index, so the branch must have a row that is neither folded away nor filtered
// out.
BranchNote note_of(const RepositoryPanel& panel, const std::string& name) {
  auto at = panel.ref_index(RefKey{RefKey::Branch{name}});
  if (!at) {
    // The function returns a value, which rules out ASSERT; the failure is recorded and a default
    // note, Tracking 0/0, goes back to the caller.
    ADD_FAILURE() << "no row for " << name;
    return {};
  }
  return std::get<RefRow::Branch>(panel.ref_rows[*at].value).note;
}

cr::Standing landed(bool upstream, cr::LandedHow how) { return {cr::Standing::Landed{upstream, how}}; }

TEST(RepoPanel, BranchNotesFromUpstreamsAndStandings) {
  using How = cr::LandedHow;
  const BranchNote copies{BranchNote::Landed{"copies in main", false, How::Copies}};
  const BranchNote no_upstream{BranchNote::NoUpstream{}};
  // The cases fix the order in which notes win. A live upstream shows its counts even when the
  // branch is merged or landed. Next comes merged, then a landing that the standings still vouch
  // for, then a gone upstream, and last no upstream: copied-gone reads "copies in main" with
  // current standings and falls back to UpstreamGone when they are stale.
  struct Case {
    cr::Branch branch;
    std::optional<cr::Standing> standing;  // recorded at the branch's tip
    BranchNote note;                       // with current standings
    BranchNote stale;                      // after the main branch moved on
  } cases[] = {
      {branch("m-live", 10, live("origin/m-live", 0, 2), true), std::nullopt,
       {BranchNote::Tracking{0, 2, false}}, {BranchNote::Tracking{0, 2, false}}},
      {branch("m-gone", 11, gone("origin/m-gone"), true), landed(false, How::Copies), {BranchNote::Merged{}},
       {BranchNote::Merged{}}},
      {branch("copied", 12), landed(false, How::Copies), copies, no_upstream},
      {branch("copied-gone", 13, gone("origin/copied-gone")), landed(false, How::Copies), copies,
       {BranchNote::UpstreamGone{}}},
      {branch("copied-live", 14, live("origin/copied-live", 1000, 0, true)), landed(false, How::Copies),
       {BranchNote::Tracking{1000, 0, true}}, {BranchNote::Tracking{1000, 0, true}}},
      {branch("squashed", 15), landed(false, How::Squashed), {BranchNote::Landed{"squashed in main", false, How::Squashed}},
       no_upstream},
      {branch("own", 16), cr::Standing{cr::Standing::Own{2}}, no_upstream, no_upstream},
      {branch("own-gone", 17, gone("origin/own-gone")), cr::Standing{cr::Standing::Own{2}},
       {BranchNote::UpstreamGone{}}, {BranchNote::UpstreamGone{}}},
      {branch("unknown-live", 18, live("origin/unknown-live", 3, 4)), cr::Standing{},
       {BranchNote::Tracking{3, 4, false}}, {BranchNote::Tracking{3, 4, false}}},
      {branch("none", 19), std::nullopt, no_upstream, no_upstream},
  };
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches.push_back(branch("main", 1));
  cr::Standings standings;
  // A landing counts only while main_tip equals the commit of main, here oid(1).
  standings.main_tip = oid(1);
  for (const auto& c : cases) {
    refs.branches.push_back(c.branch);
    if (c.standing) standings.branches[c.branch.name] = {c.branch.id, *c.standing};
  }
  // A standing recorded for an older tip of the branch says nothing.
  refs.branches.push_back(branch("moved", 20));
  standings.branches["moved"] = {oid(21), landed(false, How::Copies)};

  RepositoryPanel panel("/r");
  panel.set_refs(refs, {});
  panel.set_standings(standings);
  for (const auto& c : cases) EXPECT_EQ(note_of(panel, c.branch.name), c.note) << c.branch.name;
  EXPECT_EQ(note_of(panel, "moved"), no_upstream);

  // main is still at oid(1), so the standings are now out of date. m-gone keeps Merged because
  // that comes from the branch's own flag.
  standings.main_tip = oid(2);
  panel.set_standings(standings);
  for (const auto& c : cases) EXPECT_EQ(note_of(panel, c.branch.name), c.stale) << c.branch.name;
}

TEST(RepoPanel, LandedInTheMainUpstreamNamesIt) {
  cr::RefSnapshot refs;
  refs.main = "main";
  refs.branches = {branch("main", 1, live("origin/main")), branch("topic", 5), branch("picked", 6)};
  refs.remotes = {{"origin", ""}};
  refs.remote_branches = {remote_branch("origin", "main", 2)};
  cr::Standings standings;
  // Both tips have to match the refs: main at oid(1) and origin/main, its upstream, at oid(2).
  standings.main_tip = oid(1);
  standings.upstream_tip = oid(2);
  standings.branches["topic"] = {oid(5), landed(true, cr::LandedHow::Merged)};
  standings.branches["picked"] = {oid(6), landed(true, cr::LandedHow::Copies)};
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {});
  panel.set_standings(standings);
  EXPECT_EQ(note_of(panel, "topic"), (BranchNote{BranchNote::Landed{"in origin/main", true, cr::LandedHow::Merged}}));
  EXPECT_EQ(note_of(panel, "picked"),
            (BranchNote{BranchNote::Landed{"copies in origin/main", true, cr::LandedHow::Copies}}));
  // Standings taken before the upstream moved are stale.
  standings.upstream_tip = oid(3);
  // main_tip still matches; the upstream's tip alone is enough to discard the landing.
  panel.set_standings(standings);
  EXPECT_EQ(note_of(panel, "topic"), BranchNote{BranchNote::NoUpstream{}});
}

TEST(RepoPanel, ParentsAreTheNearestShallowerRowAbove) {
  RepositoryPanel panel("/r");
  cr::RefSnapshot refs;
  refs.branches = {branch("a", 1), branch("a/b/c", 2), branch("a/d", 3), branch("e", 4)};
  panel.set_refs(refs, {worktree("/r", "a", true)});
  // 0 [Worktrees], 1 wt, 2 [Branches], 3 a/, 4 a/b/, 5 c, 6 d, 7 a, 8 e, 9 [Remotes]
  const std::pair<size_t, std::optional<size_t>> cases[] = {
      {5, 4}, {6, 3}, {4, 3}, {3, 2}, {8, 2}, {1, 0}, {0, std::nullopt}, {9, std::nullopt}, {99, std::nullopt},
  };
  // For row 6, d at depth 2, the scan passes c at depth 3 and b/ at depth 2 and stops at a/, depth
  // 1, row 3. Row 8, e at depth 1, passes the whole folder and reaches the header at row 2. Row 99
  // is out of range.
  for (const auto& [at, parent] : cases) EXPECT_EQ(panel.ref_parent(at), parent) << at;
}

TEST(RepoPanel, KeysFindTheirRowsAcrossRefreshes) {
  cr::RefSnapshot refs = filter_refs();
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {worktree("/r", "main", true), worktree("/x/wt", "feature/x", false)});
  panel.toggle_folder("origin/");
  const auto wt_key = RefKey{RefKey::Worktree{"/x//wt"}};  // the same path, spelled differently
  EXPECT_EQ(panel.ref_index(wt_key), 2u);
  panel.set_refs(refs, {worktree("/r", "main", true), worktree("/x/new", std::nullopt, false),
                        worktree("/x/wt", "feature/x", false)});
  // The new worktree pushes this one down: row 2 becomes 3 and position 1 becomes 2, yet the key,
  // a path, still finds it.
  ASSERT_EQ(panel.ref_index(wt_key), 3u);
  EXPECT_EQ(std::get<RefRow::Worktree>(panel.ref_rows[3].value).worktree, 2u);

  // Line and name are independent. backup/main and v1 have a name though no row shows them, and
  // feature, which is no branch at all, is named too because the name comes straight from the key.
  // A stash needs its entry in refs, so oid(8) gives neither.
  struct Case {
    RefKey key;
    std::optional<std::string> line;  // the row found, as dumped
    std::optional<std::string> name;  // what git calls it
  } cases[] = {
      {{RefKey::Group{Group::Remotes}}, "[Remotes 2]", std::nullopt},
      {{RefKey::Folder{"feature/"}}, "  feature/ (1)", std::nullopt},
      {{RefKey::Folder{"origin/feature/"}}, "    feature/ (1) folded", std::nullopt},
      {{RefKey::Branch{"feature/x"}}, "    x", "feature/x"},
      {{RefKey::Remote{"origin"}}, "  origin (2)", "origin"},
      {{RefKey::RemoteBranch{"origin/main"}}, "    main", "origin/main"},
      {{RefKey::RemoteBranch{"backup/main"}}, std::nullopt, "backup/main"},  // folded away
      {{RefKey::Stash{oid(9)}}, "  stash@{0} On main: WIP things", "stash@{0}"},
      {{RefKey::Stash{oid(8)}}, std::nullopt, std::nullopt},
      {{RefKey::Tag{"v1"}}, std::nullopt, "v1"},  // tags are folded
      {{RefKey::Branch{"feature"}}, std::nullopt, "feature"},
  };
  const auto lines = dump(panel);
  for (const auto& c : cases) {
    auto at = panel.ref_index(c.key);
    EXPECT_EQ(at ? std::optional(lines[*at]) : std::nullopt, c.line) << c.key.value.index();
    EXPECT_EQ(panel.ref_name(c.key), c.name) << c.key.value.index();
    if (at) EXPECT_EQ(panel.ref_key(panel.ref_rows[*at]), c.key);
  }
  EXPECT_EQ(panel.ref_name(wt_key), std::nullopt);
}

TEST(RepoPanel, RowsOutOfRangeHaveNoKeyOrTarget) {
  RepositoryPanel panel("/r");
  panel.set_refs(filter_refs(), {worktree("/r", "main", true)});
  // The snapshot has 1 worktree, 2 branches, 3 remote branches, 1 tag and 1 stash; the positions
  // 5, 7, 9, 3 and 4 lie past the end of their lists.
  const RefRow rows[] = {
      {RefRow::Worktree{"gone", {}, 5, {}, false}}, {RefRow::Branch{"x", {}, 7, 1, {}, false}},
      {RefRow::RemoteBranch{"x", 9, 2, false}},     {RefRow::Tag{"x", 3}},
      {RefRow::Stash{"stash@{4}", "", 4, 0}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(panel.ref_key(row), std::nullopt) << row.value.index();
    EXPECT_EQ(panel.ref_target(row), std::nullopt) << row.value.index();
  }
  EXPECT_EQ(panel.ref_target(panel.ref_rows[0]), std::nullopt) << "a header selects nothing";
}

TEST(RepoPanel, SelectingARefSelectsWhatItPointsAt) {
  RepositoryPanel panel("/r");
  panel.set_refs(filter_refs(), {worktree("/r", "main", true)});
  // Returns a copy of the row. value() throws when the key has no row, which ends the test.
  auto row_of = [&](RefKey key) { return panel.ref_rows[panel.ref_index(key).value()]; };
  const RowId main_commit{RowId::Commit{oid(1)}};
  EXPECT_EQ(panel.select_ref(row_of({RefKey::Branch{"main"}}), false), main_commit);
  EXPECT_EQ(panel.selection, main_commit);
  const RowId stash_commit{RowId::Commit{oid(9)}};
  EXPECT_EQ(panel.select_ref(row_of({RefKey::Stash{oid(9)}}), true), stash_commit);
  EXPECT_EQ(panel.second, stash_commit);
  EXPECT_EQ(panel.select_ref(row_of({RefKey::Group{Group::Branches}}), false), std::nullopt);
  EXPECT_EQ(panel.selection, main_commit) << "a row without a target leaves the selection";
  // A plain selection after a pair drops the second target. A worktree row selects the worktree,
  // not its commit.
  EXPECT_EQ(panel.select_ref(row_of({RefKey::Worktree{"/r"}}), false), (RowId{RowId::Worktree{0}}));
  EXPECT_EQ(panel.second, std::nullopt);
}

// The order of the arguments is modified, staged, untracked, conflicted; later tests rely on it
// when they pass bare numbers.
cr::WorktreeStatus counts(uint32_t modified, uint32_t staged, uint32_t untracked, uint32_t conflicted) {
  cr::WorktreeStatus s;
  s.modified = modified;
  s.staged = staged;
  s.untracked = untracked;
  s.conflicted = conflicted;
  return s;
}

TEST(RepoPanel, RefreshDropsStatusesOfWorktreesGoneOrPrunable) {
  RepositoryPanel panel("/r");
  cr::RefSnapshot refs;
  panel.set_refs(refs, {worktree("/r", "main", true), worktree("/w1", "a", false), worktree("/w2", "b", false)});
  for (const char* p : {"/r", "/w1", "/w2"}) panel.set_status(p, counts(1, 0, 0, 0));
  EXPECT_EQ(dump(panel)[1], "  wt r dirty");
  // /w1 is left out, /w2 comes back as prunable and /w3 is new. Only /r keeps its status.
  panel.set_refs(refs, {worktree("/r", "main", true), worktree("/w2", "b", false, true), worktree("/w3", "c", false)});
  EXPECT_EQ(panel.status_of("/w1"), nullptr);
  EXPECT_EQ(panel.status_of("/w2"), nullptr);
  ASSERT_NE(panel.status_of("/r"), nullptr);
  EXPECT_EQ(panel.status_of("/r")->modified, 1u);
  EXPECT_EQ(dump(panel)[1], "  wt r dirty");
  EXPECT_EQ(dump(panel)[3], "  wt w3") << "a new worktree has no status yet";
}

TEST(RepoPanel, StatusSetsDirtyOnItsWorktreeOnly) {
  RepositoryPanel panel("/r");
  panel.set_refs({}, {worktree("/r", "main", true), worktree("/w", "a", false)});
  // The steps build on each other in one panel, so each expected pair includes the statuses set
  // before. A modified, untracked or conflicted file makes the row dirty, and all zeros or a
  // default status clear it. /elsewhere is no listed worktree: the rows stay as they are.
  struct Step {
    const char* path;
    cr::WorktreeStatus status;
    std::vector<std::string> rows;
  } steps[] = {
      {"/w", counts(0, 0, 1, 0), {"  wt r", "  wt w dirty"}},
      {"/r", counts(0, 0, 0, 1), {"  wt r dirty", "  wt w dirty"}},
      {"/elsewhere", counts(0, 2, 0, 0), {"  wt r dirty", "  wt w dirty"}},
      {"/w", counts(0, 0, 0, 0), {"  wt r dirty", "  wt w"}},
      {"/r", counts(3, 0, 0, 0), {"  wt r dirty", "  wt w"}},
      {"/r", {}, {"  wt r", "  wt w"}},
  };
  for (auto& s : steps) {
    const uint64_t version = panel.ref_rows_version;
    panel.set_status(s.path, s.status);
    // The version grows by one for each call, even when no row looks different, as in the third
    // step.
    EXPECT_EQ(panel.ref_rows_version, version + 1);
    const auto lines = dump(panel);
    EXPECT_EQ((std::vector<std::string>{lines[1], lines[2]}), s.rows) << s.path;
  }
}

// A refs tree with worktrees, folders, upstreams and a main line, for the
// random runs below.
struct Fixture {
  cr::RefSnapshot refs;
  std::vector<cr::Worktree> worktrees;
};

// main and origin/main share commit 1. The 24 others, b0 to b23 at commits 100 to 123, each get a
// folder or none, a live, gone or missing upstream and a merged flag by chance. Several worktrees
// may land on one branch.
Fixture random_fixture(std::mt19937& rng) {
  Fixture f;
  f.refs.main = "main";
  f.refs.remotes = {{"origin", ""}};
  f.refs.branches.push_back(branch("main", 1, live("origin/main")));
  f.refs.remote_branches.push_back(remote_branch("origin", "main", 1));
  const char* folders[] = {"", "feat/", "fix/", "feat/ui/"};
  for (uint32_t i = 0; i < 24; ++i) {
    std::optional<cr::Upstream> up;
    switch (rng() % 3) {
      case 0: up = live(fmt::format("origin/b{}", i), rng() % 5, rng() % 5); break;
      case 1: up = gone(fmt::format("origin/b{}", i)); break;
      default: break;
    }
    f.refs.branches.push_back(branch(fmt::format("{}b{}", folders[rng() % 4], i), 100 + i, up, rng() % 4 == 0));
  }
  for (uint32_t i = 0; i < 5; ++i)
    f.worktrees.push_back(worktree(fmt::format("/r/w{}", i), f.refs.branches[rng() % f.refs.branches.size()].name,
                                   i == 0));
  return f;
}

// Mixes usable standings with ones the panel must ignore. About a third of the branches get no
// record, and about one record in six names oid(7), which is no branch's tip in the fixture, so it
// reads as taken at another commit.
cr::Standings random_standings(const Fixture& f, std::mt19937& rng) {
  cr::Standings s;
  s.main_tip = rng() % 5 == 0 ? oid(2) : oid(1);  // now and then stale
  s.upstream_tip = oid(1);
  for (const cr::Branch& b : f.refs.branches) {
    if (rng() % 3 == 0) continue;
    cr::Standing st;
    switch (rng() % 4) {
      case 0: st = landed(rng() % 2 == 0, static_cast<cr::LandedHow>(rng() % 3)); break;
      case 1: st = {cr::Standing::Own{rng() % 4}}; break;
      case 2: st = {}; break;
      default: break;
    }
    s.branches[b.name] = {rng() % 6 == 0 ? oid(7) : b.id, st};
  }
  return s;
}

TEST(RepoPanel, InPlaceUpdatesEqualAFullRebuild) {
  // A fixed seed gives the same sequence each time, so a failing run and step can be repeated.
  std::mt19937 rng(20261228);
  // The empty filter is listed twice and so comes up in two of five runs on average. The others
  // can leave rows out, so updates also arrive for worktrees and branches without a row.
  const char* filters[] = {"", "", "b1", "feat", "w"};
  for (int run = 0; run < 25; ++run) {
    Fixture f = random_fixture(rng);
    RepositoryPanel panel("/r");
    panel.set_refs(f.refs, f.worktrees);
    if (rng() % 2) panel.toggle_folder("feat/ui/");
    panel.set_ref_filter(filters[rng() % 5]);
    for (int step = 0; step < 30; ++step) {
      const uint64_t version = panel.ref_rows_version;
      if (rng() % 2) {
        const auto& w = f.worktrees[rng() % f.worktrees.size()];
        panel.set_status(w.path, counts(rng() % 2, rng() % 2, rng() % 2, rng() % 3 == 0));
      } else {
        panel.set_standings(random_standings(f, rng));
      }
      ASSERT_EQ(panel.ref_rows_version, version + 1);
      const std::vector<RefRow> in_place = panel.ref_rows;
      // Two toggles leave the folding as it was, but each builds the rows from scratch. The
      // comparison covers whole rows, notes and slots included, which dump would not show.
      panel.toggle_group(Group::Tags);
      panel.toggle_group(Group::Tags);
      ASSERT_EQ(panel.ref_rows, in_place) << "run " << run << " step " << step;
    }
  }
}

TEST(RepoPanel, TipOwnersInOrder) {
  cr::RefSnapshot refs;
  refs.main = "main";
  // feature and twin share commit 2 with a remote branch and a tag, and commit 4 has a remote
  // branch and a tag. The first local branch wins, then the remote branch, then the tag.
  refs.branches = {branch("feature", 2), branch("main", 1), branch("twin", 2)};
  refs.remote_branches = {remote_branch("origin", "x", 4), remote_branch("origin", "y", 2)};
  refs.tags = {tag("v1", 2), tag("v-only", 3), tag("v-remote", 4)};
  RepositoryPanel panel("/r");
  panel.set_refs(refs, {});
  // No walk runs here, so these fields are written by hand. That has to follow set_refs, which can
  // clear trunk_tip, as the end of this test shows.
  panel.trunk_tip = oid(6);
  panel.meet = oid(7);
  panel.filter.tip = "focus";
  panel.filter.tip_id = oid(8);
  const Owner trunk{Owner::Trunk{}};
  const std::pair<uint32_t, std::optional<Owner>> cases[] = {
      {1, trunk},
      {2, Owner{Owner::Name{"feature"}}},  // before the later branch, the remote and the tag
      {3, Owner{Owner::Name{"v-only"}}},
      {4, Owner{Owner::Name{"origin/x"}}},
      {5, std::nullopt},
      {6, trunk},
      {7, trunk},
      {8, Owner{Owner::Focus{}}},
  };
  for (const auto& [n, owner] : cases) EXPECT_EQ(panel.tip_owner(oid(n)), owner) << n;

  // A main branch taken only because it is checked out is no trunk.
  refs.main_guessed = true;
  panel.set_refs(refs, {});  // a new main line: the history starts over
  EXPECT_EQ(panel.trunk_tip, std::nullopt);
  // A guessed main line fails known_main, so main is owned by its own name like another branch.
  EXPECT_EQ(panel.tip_owner(oid(1)), (Owner{Owner::Name{"main"}}));
  panel.trunk_tip = oid(6);
  // The trunk wins over a focus on the same commit.
  panel.filter.tip_id = oid(6);
  EXPECT_EQ(panel.tip_owner(oid(6)), trunk);
}

TEST(RepoPanel, LabelsPresenceAndOrderOfTargets) {
  cr::RefSnapshot refs;
  refs.branches = {branch("main", 1)};
  refs.tags = {tag("v1", 1), tag("v2", 2)};
  RepositoryPanel panel("/r");
  auto bare = worktree("/w", std::nullopt, false);
  bare.head_id.reset();
  panel.set_refs(refs, {worktree("/r", "main", true), bare});
  const RowId c1{RowId::Commit{oid(1)}}, c2{RowId::Commit{oid(2)}}, c3{RowId::Commit{oid(3)}};
  const RowId staged0{RowId::Staged{0}}, unstaged0{RowId::Unstaged{0}}, worktree0{RowId::Worktree{0}};
  const RowId staged1{RowId::Staged{1}}, unstaged1{RowId::Unstaged{1}}, worktree2{RowId::Worktree{2}};
  // Hand-made row positions: c1 is lower in the list than c2, and c3 has none, like a commit that
  // is not loaded.
  panel.commit_index[c1] = 7;
  panel.commit_index[c2] = 3;

  EXPECT_EQ(panel.label_of(c1), "main");
  EXPECT_EQ(panel.label_of(c2), "v2");
  EXPECT_EQ(panel.label_of(c3), "0003000");
  EXPECT_EQ(panel.label_of(staged0), "index");
  EXPECT_EQ(panel.label_of(unstaged0), "working copy");
  EXPECT_EQ(panel.label_of(worktree0), "working copy");

  // /r has staged changes only and /w conflicts only, so the first is known as index and the
  // second as working copy.
  panel.set_status("/r", counts(0, 1, 0, 0));
  panel.set_status("/w", counts(0, 0, 0, 1));
  const std::pair<RowId, bool> presence[] = {
      {c1, true},       {c3, false},       {worktree0, true}, {worktree2, false}, {staged0, true},
      {unstaged0, false}, {staged1, false}, {unstaged1, true}, {RowId{RowId::Staged{9}}, false},
  };
  for (const auto& [target, known] : presence) EXPECT_EQ(panel.known(target), known) << target.value.index();

  using P = std::pair<RowId, RowId>;
  // Kind decides before position: a commit is older than the index and the index older than a
  // working copy, whichever comes first in the call.
  EXPECT_EQ(panel.ordered(unstaged0, c2), (P{c2, unstaged0}));
  EXPECT_EQ(panel.ordered(c2, unstaged0), (P{c2, unstaged0}));
  EXPECT_EQ(panel.ordered(worktree0, staged0), (P{staged0, worktree0}));
  EXPECT_EQ(panel.ordered(c2, c1), (P{c1, c2})) << "the lower row is older";
  EXPECT_EQ(panel.ordered(c1, c2), (P{c1, c2}));
  EXPECT_EQ(panel.ordered(c3, c1), (P{c3, c1})) << "without rows the order stays";
  EXPECT_EQ(panel.ordered(unstaged0, worktree0), (P{unstaged0, worktree0}));

  auto wc = RepositoryPanel::working_copy(panel.worktrees, 0);
  ASSERT_TRUE(wc);
  EXPECT_EQ(*wc, (Comparison{"HEAD", "working copy", {CompareSide::Commit{oid(0xfff)}},
                             {CompareSide::WorkingCopy{"/r"}}}));
  EXPECT_EQ(RepositoryPanel::working_copy(panel.worktrees, 1), std::nullopt) << "no HEAD commit";
  EXPECT_EQ(RepositoryPanel::working_copy(panel.worktrees, 2), std::nullopt);
}

// The readings of a repository made with git, fed as the tab feeds them.
TEST(RepoPanel, ReadingsOfARealRepository) {
  using namespace core::repo::testing;
  TempDir tmp;
  auto dir = git_init(tmp, "repo");
  run_in(dir, "printf a > a && git add a && git commit -q -m first");
  // old stays at the first commit, so it is contained in main. topic/pick adds b on top of that
  // commit.
  run_in(dir, "git branch old && git checkout -q -b topic/pick && printf b > b && git add b && git commit -q -m pick");
  // The commit other goes in before the cherry-pick, so the picked commit has another parent and
  // another id than topic/pick while making the same change. v1.10 marks it, v1.9 the commit
  // before.
  run_in(dir, "git checkout -q main && printf c > c && git add c && git commit -q -m other && "
              "git cherry-pick topic/pick >/dev/null && git tag v1.10 && git tag v1.9 HEAD~1");
  // Makes both work trees dirty in different ways: an untracked file in linked, a changed tracked
  // file in repo.
  run_in(dir, "git worktree add -q ../linked old && printf x > ../linked/new && printf z > a");
  auto repo = open_ok(dir);
  ASSERT_TRUE(repo);
  const base::CancellationToken cancel;
  auto refs = repo->refs(cancel);
  ASSERT_TRUE(refs.has_value()) << refs.error().message;
  auto worktrees = repo->worktrees(cancel);
  ASSERT_TRUE(worktrees.has_value()) << worktrees.error().message;
  ASSERT_EQ(worktrees->size(), 2u);

  RepositoryPanel panel(dir);
  panel.toggle_group(Group::Tags);
  panel.set_refs(*refs, *worktrees);
  EXPECT_EQ(panel.caption_summary(), "main · 2 worktrees");
  for (const auto& w : *worktrees) {
    auto status = repo->status(w.path, 1'000, cancel);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    panel.set_status(w.path, *status);
  }
  panel.set_standings(repo->standings(panel.refs, cancel));
  EXPECT_EQ(dump(panel), (std::vector<std::string>{"[Worktrees 2]", "  wt repo dirty", "  wt linked dirty",
                                                    "[Branches 3]", "  topic/ (1)", "    pick", "  main *", "  old",
                                                    "[Remotes 0]", "[Tags 2]", "  v1.10", "  v1.9", "[Stashes 0]"}));
  EXPECT_EQ(note_of(panel, "topic/pick"),
            (BranchNote{BranchNote::Landed{"copies in main", false, cr::LandedHow::Copies}}));
  EXPECT_EQ(note_of(panel, "old"), BranchNote{BranchNote::Merged{}});
  EXPECT_EQ(panel.ref_index(RefKey{RefKey::Worktree{tmp.path() / "linked"}}), 2u);
}

}  // namespace quibra::view::repo::repo_panel_test
