/*
 * Checks how files and folders that exist on one side only are paired up as moves. Each test
 * builds a small session in memory, with made-up sizes, digests and elements instead of real
 * files, runs the file or folder search on it and looks at the overrides returned. For files the
 * order of evidence is identity, then digest, then similar elements; for folders it is the entries
 * they share. Ties, declined pairs, size limits, pair budgets and cancellation are covered, and
 * the pairing of equal files is also compared with a slow, plain reference.
 */
#include "core/compare/outrider.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "core/compare/test_session.h"
#include "core/vfs/test_peak_memory.h"

namespace quibra::core::outrider {
namespace {

using model::OverrideKind;
using model::OverrideOrigin;
using testing::SessionBuilder;
using Tag = OverrideOrigin::Tag;

std::shared_ptr<const model::Session> share(model::Session s) {
  return std::make_shared<const model::Session>(std::move(s));
}

// The right-side path of each pairing found, keyed by the left-side path.
std::map<std::string, std::string> moves(const model::Session& s, const OutriderOutcome& out) {
  // A map forgets the order in which the pairs were found; tests that care about it look at the
  // overrides directly.
  std::map<std::string, std::string> m;
  for (const auto& o : out.overrides) {
    std::array<std::string, 2> path;
    for (int side = 0; side < 2; ++side) {
      const auto dir = s.folder_relative_path(model::SideId(side), o.places[side].folder).string();
      // The root folder has an empty path, so a file directly in it must not get a leading slash.
      path[side] = (dir.empty() ? "" : dir + "/") + o.places[side].name;
    }
    m[path[0]] = path[1];
  }
  return m;
}

// The declined set and the element map are empty but never null. With no elements there is nothing
// to score, so only identity and digest can pair files until a test fills the map. All other
// settings keep their defaults.
FileMovesInput input_for(std::shared_ptr<const model::Session> s) {
  FileMovesInput in;
  in.session = std::move(s);
  in.declined = std::make_shared<DeclinedSet>();
  in.elements = std::make_shared<ElementsMap>();
  return in;
}

TEST(FileMoves, ElementsMergeRepeatsAndCountTotals) {
  // Entries merge only when both hash and length agree, so {7, 3} stays apart from the two {7, 2}.
  // An entry reads hash, count, length, and the total counts repeats: 5 + 2 * 2 + 3 = 12.
  const auto e = Elements::from_hashes({{7, 2}, {3, 5}, {7, 2}, {7, 3}}, true);
  ASSERT_EQ(e.entries.size(), 3u);
  EXPECT_EQ(e.entries[0], (Elements::Entry{3, 1, 5}));
  EXPECT_EQ(e.entries[1], (Elements::Entry{7, 2, 2}));
  EXPECT_EQ(e.entries[2], (Elements::Entry{7, 1, 3}));
  EXPECT_EQ(e.total, 12u);
  EXPECT_TRUE(Elements::from_hashes({}, false).entries.empty());
}

TEST(FileMoves, DigestTiesResolveByNameThenParentRunThenOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> left;
    std::string right;
    std::string winner;
  };
  // In the first case the winner is listed second, so order alone would choose wrongly. In the
  // second the names tie; counted from the innermost folder, y/b/a shares two names with z/b/a and
  // x/a only one. In the third neither name nor folder matches, and the first candidate is left.
  const Case cases[] = {
      {"equal name wins", {"p/q/one.txt", "p/q/two.txt"}, "r/two.txt", "p/q/two.txt"},
      {"longer parent run wins", {"x/a/f.txt", "y/b/a/f.txt"}, "z/b/a/f.txt", "y/b/a/f.txt"},
      {"candidate order last", {"m/g.txt", "n/h.txt"}, "o/k.txt", "m/g.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionBuilder b;
    for (const auto& p : c.left) b.file(0, p, 10, SessionBuilder::digest(1));
    b.file(1, c.right, 10, SessionBuilder::digest(1));
    const auto s = share(b.build());
    const auto out = compute_file_moves(input_for(s), base::CancellationToken());
    ASSERT_EQ(out.overrides.size(), 1u);
    EXPECT_EQ(out.overrides[0].origin.tag, Tag::SameDigest);
    EXPECT_EQ(out.overrides[0].kind, OverrideKind::File);
    EXPECT_EQ(moves(*s, out), (std::map<std::string, std::string>{{c.winner, c.right}}));
    // Set for results of the file search; the folder search leaves it false.
    EXPECT_TRUE(out.file_pass);
  }
}

TEST(FileMoves, IdentityComesFirstAndEmptyFilesNeverPair) {
  SessionBuilder b;
  // Both files share the inode and also the digest, so either could pair them. Only the origin tag
  // shows that identity was tried first.
  const vfs::FileIdentity ino{vfs::FileIdentity::Inode{1, 99}};
  b.file(0, "a/linked", 5, SessionBuilder::digest(2), ino);
  b.file(1, "b/renamed", 5, SessionBuilder::digest(2), ino);
  // Equal digests and equal sizes, and still no pair: empty files are dropped before any
  // comparison.
  b.file(0, "a/empty", 0, SessionBuilder::digest(0));
  b.file(1, "b/empty2", 0, SessionBuilder::digest(0));
  const auto s = share(b.build());
  EXPECT_TRUE(orphan_file_candidates(*s, 0).size() == 1);
  const auto out = compute_file_moves(input_for(s), base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);
  EXPECT_EQ(out.overrides[0].origin.tag, Tag::SameIdentity);
  EXPECT_EQ(moves(*s, out), (std::map<std::string, std::string>{{"a/linked", "b/renamed"}}));
}

TEST(FileMoves, DeclinedPairingLeavesBothFilesFreeForOthers) {
  SessionBuilder b;
  b.file(0, "a/x", 10, SessionBuilder::digest(3));
  b.file(0, "a/y", 10, SessionBuilder::digest(3));
  b.file(1, "b/x", 10, SessionBuilder::digest(3));
  const auto s = share(b.build());
  auto in = input_for(s);
  const auto first = compute_file_moves(in, base::CancellationToken());
  ASSERT_EQ(moves(*s, first), (std::map<std::string, std::string>{{"a/x", "b/x"}}));
  // The key names the pairing, not its files, so a/x and b/x may each still be paired with
  // something else.
  in.declined = std::make_shared<DeclinedSet>(DeclinedSet{first.overrides[0].key()});
  EXPECT_EQ(moves(*s, compute_file_moves(in, base::CancellationToken())),
            (std::map<std::string, std::string>{{"a/y", "b/x"}}));
}

TEST(FileMoves, FilesHeldByAnOverrideAreNotCandidates) {
  SessionBuilder b;
  b.file(0, "a/x", 10, SessionBuilder::digest(4));
  b.file(1, "b/y", 10, SessionBuilder::digest(4));
  auto s = b.build();
  // Holds the left file "x" in folder 1, the first one below the root. The right place names
  // "other", not "y", so the right file stays a candidate.
  s.overrides.insert(model::AlignOverride{{model::OverridePlace{model::FolderId(1), "x"},
                                           model::OverridePlace{model::FolderId(1), "other"}},
                                          {},
                                          OverrideKind::File});
  EXPECT_TRUE(orphan_file_candidates(s, 0).empty());
  EXPECT_EQ(orphan_file_candidates(s, 1).size(), 1u);
}

// Bucket pairing as the ranking defines it: every left x right pair listed,
// sorted (equal names, longer shared parent run, lower left, lower right)
// and taken greedily.
std::vector<model::AlignOverride> ranked_reference(const model::Session& s, const std::vector<FileCandidate>& left,
                                                   const std::vector<FileCandidate>& right, OverrideOrigin origin,
                                                   const DeclinedSet& declined) {
  struct M {
    bool same;
    // How many folder names the two parents share, counted from the innermost outwards: x/a and
    // z/b/a share one.
    std::size_t run;
    std::uint32_t i, j;
  };
  std::vector<M> ms;
  for (std::uint32_t i = 0; i < left.size(); ++i) {
    const auto& lf = s.sides[0].files[left[i].file.index()];
    const auto lc = folder_chain(s, 0, lf.parent);
    for (std::uint32_t j = 0; j < right.size(); ++j) {
      const auto& rf = s.sides[1].files[right[j].file.index()];
      const auto rc = folder_chain(s, 1, rf.parent);
      std::size_t run = 0;
      while (run < lc.size() && run < rc.size() && lc[lc.size() - 1 - run] == rc[rc.size() - 1 - run]) ++run;
      ms.push_back(M{lf.name == rf.name, run, i, j});
    }
  }
  // The index pairs are unique, so no two elements compare equal and the result is one fixed
  // order.
  std::stable_sort(ms.begin(), ms.end(), [](const M& a, const M& b) {
    if (a.same != b.same) return a.same;
    if (a.run != b.run) return a.run > b.run;
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  std::vector<bool> ul(left.size()), ur(right.size());
  std::vector<model::AlignOverride> out;
  for (const M& m : ms) {
    const auto& lf = s.sides[0].files[left[m.i].file.index()];
    const auto& rf = s.sides[1].files[right[m.j].file.index()];
    // A pair counts only while both files are free. A file without a parent has no folder to name
    // in an override and can never be paired.
    if (ul[m.i] || ur[m.j] || !lf.parent || !rf.parent) continue;
    model::AlignOverride o{{model::OverridePlace{*lf.parent, lf.name}, model::OverridePlace{*rf.parent, rf.name}},
                           origin,
                           OverrideKind::File};
    // Skipped before the files are marked as used, so a declined pair leaves both of them free for
    // later pairs.
    if (declined.contains(o.key())) continue;
    ul[m.i] = ur[m.j] = true;
    out.push_back(o);
  }
  return out;
}

TEST(FileMoves, BucketPairingAgreesWithRankingEveryPair) {
  // Few folder and file names, so that names, runs and declined pairs tie
  // often; candidates in shuffled order, a few files without a parent.
  std::mt19937 rng(7);
  const char* folders[] = {"a", "b", "c"};
  const char* names[] = {"x", "y", "z", "w"};
  for (int round = 0; round < 140; ++round) {
    SCOPED_TRACE(round);
    SessionBuilder b;
    // Forty rounds with 50 files a side give crowded buckets; the other hundred, with 1 to 12,
    // reach the small shapes.
    const std::size_t n = round < 40 ? 50 : 1 + rng() % 12;
    std::array<std::vector<FileCandidate>, 2> cands;
    for (int side = 0; side < 2; ++side) {
      for (std::size_t k = 0; k < n; ++k) {
        std::string path;
        for (std::size_t depth = rng() % 5; depth > 0; --depth) path += std::string(folders[rng() % 3]) + "/";
        const auto id = b.file(side, path + names[rng() % 4], 10, SessionBuilder::digest(1));
        cands[side].push_back(FileCandidate{10, {}, id});
      }
      std::shuffle(cands[side].begin(), cands[side].end(), rng);
    }
    auto s = b.build();
    // Every tenth round one right file loses its parent, to cover the case that must never pair.
    if (round % 10 == 0) s.sides[1].files.mut(cands[1][0].file.index()).parent = std::nullopt;
    const OverrideOrigin origin{Tag::SameDigest, 0};
    DeclinedSet declined;
    // The range is computed once, with nothing declined yet, so inserting in the loop does not
    // change what is walked. About a quarter of the pairs the ranking would choose are declined,
    // which forces second choices.
    for (const auto& o : ranked_reference(s, cands[0], cands[1], origin, declined))
      if (rng() % 4 == 0) declined.insert(o.key());
    std::vector<model::AlignOverride> got;
    pair_bucket(s, cands[0], cands[1], origin, &declined, got);
    // The lists are compared in order, so the pairs must also be found in the same sequence as in
    // the reference.
    EXPECT_EQ(got, ranked_reference(s, cands[0], cands[1], origin, declined));
  }
}

// Runs `fn` in a child process whose resident memory may not pass `limit`
// bytes; true when it ended by returning true within it.
template <class F>
bool within_memory_in_child(std::uint64_t limit, F fn) {
  // The child works on its own copy of the memory, so the measurement and an early exit leave the
  // test process alone. Failed expectations inside `fn` would not reach the parent either; it has
  // to report through its return value.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::thread([limit] {
      for (;;) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0, resident = 0;
        statm >> pages >> resident;
        // The second field of statm is the resident size in pages, hence the factor. Exit code 3
        // is kept apart from 0 and 1, so the parent can tell the memory limit from a wrong result.
        if (resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) > limit) ::_exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }).detach();
    ::_exit(fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // False when a signal ended the child, for example after a crash.
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 3) << "past the memory limit";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileMoves, ABucketOfTwentyThousandEqualFilesASideStaysSmall) {
  // Every file holds the same bytes. Equal names pair first, the rest within
  // the folder of the same name.
  constexpr std::uint32_t kFiles = 20'000;
  SessionBuilder b;
  // There are 100 folders of 200 files each. File 8 keeps its name (old/d8/f8, new/d8/f8), while
  // file 5 changes it (old/d5/f5, new/d5/g5) and can be matched only by its folder. Listing every
  // pair would mean 400 million of them.
  for (std::uint32_t k = 0; k < kFiles; ++k) {
    const std::string dir = "d" + std::to_string(k % 100) + "/";
    b.file(0, "old/" + dir + "f" + std::to_string(k), 10, SessionBuilder::digest(5));
    b.file(1, "new/" + dir + (k % 4 == 0 ? "f" : "g") + std::to_string(k), 10, SessionBuilder::digest(5));
  }
  const auto s = share(b.build());
  auto in = input_for(s);
  // Leaves out the similarity search, so that only the pairing of equal files is measured.
  in.detect = filter::DetectMoves::Exact;
  // Taken after the session is built and before the fork, so the limit allows 256 MiB on top of
  // what the child inherits.
  const std::uint64_t base = testing::current_memory_bytes();
  EXPECT_TRUE(within_memory_in_child(base + (256u << 20), [&] {
    // The variable `base` does not get in the way here: a name before `::` is looked up among
    // namespaces and types only.
    const auto out = compute_file_moves(in, base::CancellationToken());
    if (out.overrides.size() != kFiles) return false;
    return std::all_of(out.overrides.begin(), out.overrides.end(), [&](const model::AlignOverride& o) {
      const auto& l = o.places[0];
      const auto& r = o.places[1];
      // The number behind the letter tells which rule must have paired the file. Multiples of 4
      // kept their names; the rest must land in the folder of the same name.
      const bool by_name = std::stoul(l.name.substr(1)) % 4 == 0;
      return by_name ? l.name == r.name
                     : s->sides[0].folders[l.folder.index()].name == s->sides[1].folders[r.folder.index()].name;
    });
  }));
}

// Elements of `n` distinct lines numbered from `from`, each `len` bytes.
std::shared_ptr<const Elements> outrider_lines(std::uint64_t from, std::uint64_t n, std::uint32_t len = 10,
                                               bool text = true) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> h;
  // Plain consecutive numbers serve as hashes, so the overlap of two sets can be read off: from 0
  // and from 2, ten lines each, they share eight.
  for (std::uint64_t k = 0; k < n; ++k) h.emplace_back(1000 + from + k, len);
  return std::make_shared<const Elements>(Elements::from_hashes(std::move(h), text));
}

TEST(FileMoves, SimilarTierScoresSharedBytesAgainstTheThreshold) {
  SessionBuilder b;
  const auto l1 = b.file(0, "src/old.txt", 100);
  const auto r1 = b.file(1, "lib/new.txt", 100);
  const auto l2 = b.file(0, "src/far.txt", 100);
  const auto r2 = b.file(1, "lib/bin.dat", 100);
  const auto s = share(b.build());
  auto in = input_for(s);
  auto map = std::make_shared<ElementsMap>();
  (*map)[{0, l1}] = outrider_lines(0, 10);  // 8 of 10 lines shared with r1: 800
  (*map)[{1, r1}] = outrider_lines(2, 10);
  (*map)[{0, l2}] = outrider_lines(100, 10);             // shares nothing textual
  (*map)[{1, r2}] = outrider_lines(100, 10, 10, false);  // same hashes, but binary
  in.elements = map;
  in.similarity = 800;
  auto out = compute_file_moves(in, base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);
  EXPECT_EQ(out.overrides[0].origin, OverrideOrigin::similar_content(800));
  // Two pairs pass the text check, as both left files meet the one text file on the right, but
  // only one of them shares any line and gets scored.
  EXPECT_EQ(out.scored, 1u);
  EXPECT_EQ(out.pairs, 2u);  // text flags split the four into two pairs
  // The threshold is inclusive: a score of 800 passes at 800 and fails at 801.
  in.similarity = 801;
  EXPECT_TRUE(compute_file_moves(in, base::CancellationToken()).overrides.empty());
  // In exact mode even a threshold of 0 lets nothing through on similarity.
  in.detect = filter::DetectMoves::Exact;
  in.similarity = 0;
  EXPECT_TRUE(compute_file_moves(in, base::CancellationToken()).overrides.empty());
}

TEST(FileMoves, SizeRatioPrefilter) {
  struct Case {
    // One size may be at most twice the other, whichever side is larger: 700 and 1400 pass, 700
    // and 1401 do not. A missing size behaves like 1, so it goes with 2 but not with 3.
    std::optional<std::uint64_t> left, right;
    std::uint64_t pairs;
    bool right_text = true;
  };
  // Text and binary contents never pair, however alike their elements.
  const Case cases[] = {{700, 1400, 1},        {700, 1401, 0}, {1401, 700, 0}, {std::nullopt, 2, 1},
                        {std::nullopt, 3, 0}, {700, 700, 0, false}};
  for (const auto& c : cases) {
    SessionBuilder b;
    const auto l = b.file(0, "a/f", c.left);
    const auto r = b.file(1, "b/g", c.right);
    auto in = input_for(share(b.build()));
    auto map = std::make_shared<ElementsMap>();
    (*map)[{0, l}] = outrider_lines(0, 3);
    (*map)[{1, r}] = outrider_lines(0, 3, 10, c.right_text);
    in.elements = map;
    const auto out = compute_file_moves(in, base::CancellationToken());
    EXPECT_EQ(out.pairs, c.pairs) << c.left.value_or(0) << " vs " << *c.right;
    // The elements on both sides are the same, so every pair that gets past the filter becomes a
    // move.
    EXPECT_EQ(out.overrides.size(), c.pairs);
  }
}

TEST(FileMoves, PairBudgetIsExactAndStopsHugeRunsEarly) {
  struct Case {
    std::uint32_t left, right;
    std::uint64_t budget;
    bool hit;
  };
  // 20,000 x 20,000 would be 4e8 pairs: the count stops at the budget, before listing any.
  const Case cases[] = {{10, 10, 100, false}, {10, 10, 99, true}, {20'000, 20'000, 1'000'000, true}};
  for (const auto& c : cases) {
    SessionBuilder b;
    auto map = std::make_shared<ElementsMap>();
    // One set shared by all files keeps the large case cheap to build.
    const auto shared_elements = outrider_lines(0, 2);
    // Sizes of 50 here and 60 on the right lie within the factor of two, so every left file could
    // go with every right one.
    for (std::uint32_t k = 0; k < c.left; ++k) (*map)[{0, b.file(0, "l/" + std::to_string(k), 50)}] = shared_elements;
    for (std::uint32_t k = 0; k < c.right; ++k) (*map)[{1, b.file(1, "r/" + std::to_string(k), 60)}] = shared_elements;
    auto in = input_for(share(b.build()));
    in.elements = map;
    in.pair_budget = c.budget;
    const auto out = compute_file_moves(in, base::CancellationToken());
    EXPECT_EQ(out.pair_limit_hit, c.hit) << c.left;
    if (c.hit) {
      // Going over the budget gives up the whole search: there is no partial result, and nothing
      // has been scored.
      EXPECT_TRUE(out.overrides.empty());
      EXPECT_EQ(out.scored, 0u);
    } else {
      EXPECT_EQ(out.overrides.size(), std::min(c.left, c.right));
    }
  }
}

TEST(FileMoves, SimilarTiesAreDeterministic) {
  // Three equal files on each side: names decide first, then order.
  SessionBuilder b;
  auto map = std::make_shared<ElementsMap>();
  for (const char* p : {"a/1", "a/2", "a/3"}) (*map)[{0, b.file(0, p, 20)}] = outrider_lines(0, 2);
  for (const char* p : {"b/9", "b/3", "b/8"}) (*map)[{1, b.file(1, p, 20)}] = outrider_lines(0, 2);
  const auto s = share(b.build());
  auto in = input_for(s);
  in.elements = map;
  const auto out = compute_file_moves(in, base::CancellationToken());
  // a/3 and b/3 share a name and go first. Of the others a/1 takes b/8, although b/9 was added
  // before it, so the order of adding does not decide.
  EXPECT_EQ(moves(*s, out), (std::map<std::string, std::string>{{"a/1", "b/8"}, {"a/2", "b/9"}, {"a/3", "b/3"}}));
  EXPECT_EQ(out.overrides[0].places[0].name, "3");  // the equal name ranks first
  // Compares the complete lists, order included.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(compute_file_moves(in, base::CancellationToken()).overrides, out.overrides);
}

TEST(FileMoves, CancelledRunReturnsWhatItFound) {
  SessionBuilder b;
  b.file(0, "a/x", 10, SessionBuilder::digest(1));
  b.file(1, "b/x", 10, SessionBuilder::digest(1));
  base::CancellationToken token;
  // Cancelled before the start, so even the obvious pair with equal digests is not reported.
  token.cancel();
  EXPECT_TRUE(compute_file_moves(input_for(share(b.build())), token).overrides.empty());
}

TEST(FileMoves, FolderChainAndCandidatesSkipGhostsAndPairs) {
  SessionBuilder b;
  b.file(0, "a/b/c/f", 1);
  b.file(1, "a/b/c/f", 1);
  b.file(0, "top", 1);
  auto s = b.build();
  const auto& f = s.sides[0].files[0];
  // The chain runs from the outermost folder to the innermost and leaves out the root, whose own
  // chain is therefore empty.
  EXPECT_EQ(folder_chain(s, 0, f.parent), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(folder_chain(s, 0, model::FolderId(0)).empty());
  EXPECT_TRUE(folder_chain(s, 0, std::nullopt).empty());
  ASSERT_EQ(orphan_file_candidates(s, 0).size(), 1u);  // the paired f is no orphan
  // Once its alignment is marked as a ghost, the one remaining orphan is no candidate any more.
  s.file_aligns.mut_each([](model::FileAlign& a) { a.ghost = true; });
  EXPECT_TRUE(orphan_file_candidates(s, 0).empty());
}

// ---- Folders.

FolderMovesInput folder_input(std::shared_ptr<const model::Session> s) {
  // Folders need no elements: these tests describe them by the names and sizes of their files
  // alone.
  FolderMovesInput in;
  in.session = std::move(s);
  in.declined = std::make_shared<DeclinedSet>();
  return in;
}

TEST(FolderMoves, RenamedFolderOfAThousandFilesPairs) {
  SessionBuilder b;
  for (int k = 0; k < 1000; ++k) {
    // Seven subfolders with the same names on both sides, each of which would match its
    // counterpart on its own.
    const auto name = "sub" + std::to_string(k % 7) + "/f" + std::to_string(k);
    b.file(0, "old/" + name, 100 + k);
    b.file(1, "new/" + name, 100 + k);
  }
  const auto s = share(b.build());
  const auto out = compute_folder_moves(folder_input(s), base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);  // the subfolders inside are settled by their parent
  EXPECT_EQ(out.overrides[0].kind, OverrideKind::Folder);
  EXPECT_EQ(out.overrides[0].origin.tag, Tag::SimilarFolder);
  EXPECT_EQ(out.overrides[0].places[0].name, "old");
  EXPECT_EQ(out.overrides[0].places[1].name, "new");
  EXPECT_FALSE(out.file_pass);
}

TEST(FolderMoves, EntryCountsAndBytesWithinTwice) {
  struct Case {
    int left, right;
    std::optional<std::uint64_t> lsize, rsize;
    std::uint64_t pairs;
  };
  // Ten files against twenty is exactly twice, in count and in bytes (50 and 100); one more file
  // breaks both limits. Files without a size go with each other, but not with files that add up to
  // 10 bytes.
  const Case cases[] = {{10, 20, 5, 5, 1}, {10, 21, 5, 5, 0}, {10, 10, std::nullopt, std::nullopt, 1},
                        {10, 10, std::nullopt, 1, 0}};
  for (const auto& c : cases) {
    SessionBuilder b;
    for (int k = 0; k < c.left; ++k) b.file(0, "x/f" + std::to_string(k), c.lsize);
    for (int k = 0; k < c.right; ++k) b.file(1, "y/f" + std::to_string(k), c.rsize);
    const auto out = compute_folder_moves(folder_input(share(b.build())), base::CancellationToken());
    EXPECT_EQ(out.pairs, c.pairs) << c.left << " vs " << c.right;
  }
}

TEST(FolderMoves, EditedFileLowersTheScoreAndEmptyFoldersNeverPair) {
  SessionBuilder b;
  for (int k = 0; k < 4; ++k) b.file(0, "x/f" + std::to_string(k), 10);
  // One of the four files differs in size, which is how an edit shows here; three equal entries
  // are enough.
  for (int k = 0; k < 4; ++k) b.file(1, "y/f" + std::to_string(k), k == 0 ? 11 : 10);
  b.folder(0, "empty1");
  b.folder(1, "empty2");
  const auto out = compute_folder_moves(folder_input(share(b.build())), base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);
  EXPECT_EQ(out.overrides[0].places[0].name, "x");
  // The two empty folders are not even counted as a pair.
  EXPECT_EQ(out.pairs, 1u);
  // Two of four edited: 500 still pairs; three: no.
  SessionBuilder c;
  for (int k = 0; k < 4; ++k) c.file(0, "x/f" + std::to_string(k), 10);
  for (int k = 0; k < 4; ++k) c.file(1, "y/f" + std::to_string(k), k < 3 ? 11 : 10);
  EXPECT_TRUE(compute_folder_moves(folder_input(share(c.build())), base::CancellationToken()).overrides.empty());
}

TEST(FolderMoves, HopsReachThreeLevelsAboveTheParent) {
  SessionBuilder b;
  // Left: p/a/b/c/d/moved ; right: p/z/moved. Pairings a, b, c are one-sided.
  b.file(0, "p/a/b/c/moved/f", 1);
  // This inner "moved" lies four levels below the first unpaired folder, one too deep, and so it
  // is missing from the expected map.
  b.file(0, "p/a/b/c/d/moved/f", 1);
  b.file(1, "p/keep", 1);
  b.file(0, "p/keep", 1);
  b.file(1, "p/z/f", 1);
  const auto s = b.build();
  std::map<std::string, std::uint32_t> hops;
  for (const auto& c : orphan_folder_candidates(s, 0)) {
    hops[s.folder_relative_path(model::kLeft, c.folder).string()] = c.hops;
  }
  // Hops count the unpaired folders above a candidate. p exists on both sides, so p/a has none
  // above it, p/a/b has one, and both folders inside p/a/b/c have three.
  EXPECT_EQ(hops, (std::map<std::string, std::uint32_t>{
                      {"p/a", 0}, {"p/a/b", 1}, {"p/a/b/c", 2}, {"p/a/b/c/d", 3}, {"p/a/b/c/moved", 3}}));
}

TEST(FolderMoves, NameAffinityThenOrderBreakTies) {
  SessionBuilder b;
  // Both left folders hold the same single file, so their scores tie. "zeta" is added first, but
  // "photos-old" is closer in name to "photos-new".
  for (const char* l : {"zeta", "photos-old"}) b.file(0, std::string(l) + "/f", 10);
  b.file(1, "photos-new/f", 10);
  auto s = share(b.build());
  auto out = compute_folder_moves(folder_input(s), base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);
  EXPECT_EQ(out.overrides[0].places[0].name, "photos-old");
  auto in = folder_input(s);
  in.declined = std::make_shared<DeclinedSet>(DeclinedSet{out.overrides[0].key()});
  out = compute_folder_moves(in, base::CancellationToken());
  ASSERT_EQ(out.overrides.size(), 1u);
  // With the better name declined, the other folder gets its turn instead of the right one staying
  // alone.
  EXPECT_EQ(out.overrides[0].places[0].name, "zeta");
}

TEST(FolderMoves, ClaimedFolderSettlesItsSubtreeAndAncestors) {
  // x holds what a holds; y holds what a/b holds. (x, a) ranks first by shared count.
  SessionBuilder b;
  for (int k = 0; k < 3; ++k) b.file(0, "x/b/g" + std::to_string(k), 10);
  b.file(0, "x/top", 10);
  for (int k = 0; k < 3; ++k) b.file(0, "y/g" + std::to_string(k), 10);
  for (int k = 0; k < 3; ++k) b.file(1, "a/b/g" + std::to_string(k), 10);
  b.file(1, "a/top", 10);
  const auto s = share(b.build());
  const auto out = compute_folder_moves(folder_input(s), base::CancellationToken());
  // y would match a/b perfectly, but a/b lies inside a, which x has already claimed. The same rule
  // keeps x/b and a/b from being reported a second time.
  ASSERT_EQ(out.overrides.size(), 1u);
  EXPECT_EQ(out.overrides[0].places[0].name, "x");
  EXPECT_EQ(out.overrides[0].places[1].name, "a");
}

TEST(FolderMoves, ThousandAndOneByThousandHitsTheBudget) {
  SessionBuilder b;
  // 1001 * 1000 is 1,001,000 pairs. Each folder holds one equal file, so neither the count nor the
  // byte limit removes any of them beforehand.
  for (int k = 0; k < 1001; ++k) b.file(0, "l" + std::to_string(k) + "/f", 10);
  for (int k = 0; k < 1000; ++k) b.file(1, "r" + std::to_string(k) + "/f", 10);
  const auto out = compute_folder_moves(folder_input(share(b.build())), base::CancellationToken());
  EXPECT_TRUE(out.pair_limit_hit);
  EXPECT_TRUE(out.overrides.empty());
  EXPECT_GT(out.pairs, 1'000'000u);
}

TEST(FolderMoves, OverriddenFilesCountAsTheSameEntry) {
  SessionBuilder b;
  b.file(0, "x/a", 10);
  b.file(0, "x/b", 10);
  b.file(1, "y/a", 10);
  b.file(1, "y/renamed", 99);
  auto s = b.build();
  // The folders exist already; asking for them again is how the test gets their ids.
  const auto lx = b.folder(0, "x");
  const auto ry = b.folder(1, "y");
  // Taken before the override is added, to show below that the override itself changes the
  // entries.
  const auto before = entry_set_with_bytes(s, 1, ry);
  s.overrides.insert(model::AlignOverride{{model::OverridePlace{lx, "b"}, model::OverridePlace{ry, "renamed"}},
                                          {},
                                          OverrideKind::File});
  const auto left = entry_set_with_bytes(s, 0, lx);
  const auto right = entry_set_with_bytes(s, 1, ry);
  // The two files differ in name and in size (10 and 99), yet the override makes them one and the
  // same entry on both sides.
  EXPECT_EQ(left.entries, right.entries);
  EXPECT_NE(before.entries, right.entries);
  // The byte sum still uses the real sizes, 10 + 99.
  EXPECT_EQ(right.bytes, 109u);
}

}  // namespace
}  // namespace quibra::core::outrider
