/*
 * Exercises incremental search over file contents, for aligned pairs of files and for single
 * listed files. A typical test writes real files, takes snapshots of them, gives a state object a
 * spec, and syncs until the call returns false. It then reads hits, progress or clipped slices
 * back from the state. The spec has to come first, because syncing builds the entries and a
 * changed spec drops them. Each sync spends from a byte budget passed by reference, so a test that
 * wants a fresh frame must refill it. Line and byte ranges are half-open throughout.
 */
#include "view/search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/compare/vanguard.h"
#include "core/vfs/test_temp_dir.h"
#include "view/hex_cursor.h"

namespace quibra::view::search {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print. In the anonymous namespace below they would not be found, and
// failures would print raw bytes.
void PrintTo(const SliceRange& r, std::ostream* os) { *os << "[" << r.start << ", " << r.end << ")"; }
void PrintTo(const HexSlice& r, std::ostream* os) {
  *os << "[" << r.start << ", " << r.end << ")" << (r.current ? " current" : "");
}
}  // namespace quibra::view::search

namespace {

using namespace quibra::view::search;
using quibra::core::content::FileContentReadonly;
using quibra::core::rich::FileContentAlignRich;
using quibra::core::rich::Mode;
using quibra::core::search_query::QueryMode;
namespace vanguard = quibra::core::vanguard;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Real files, read back as the providers read them: whole up to 8 MiB,
// mapped above.
class Files {
 public:
  // The counter gives each file its own name, so a later open does not overwrite the bytes behind
  // an earlier snapshot. Tests declare Files before their snapshots and states, so it is destroyed
  // after them.
  ContentSnapshot open(const std::string& bytes) {
    const auto path = dir_.write("f" + std::to_string(next_++), bytes);
    auto content = FileContentReadonly::open(path);
    EXPECT_TRUE(content.has_value());
    return ContentSnapshot::of_loaded(*content);
  }

 private:
  quibra::core::testing::TempDir dir_;
  int next_ = 0;
};

// Case sensitivity is set on explicitly, which makes turning it off a real change in the equality
// test. The remaining fields keep their defaults, so a test sets just the one it is about.
SearchSpec spec_of(std::string text, QueryMode mode = QueryMode::Text) {
  SearchSpec s;
  s.query.text = std::move(text);
  s.query.mode = mode;
  s.query.case_sensitive = true;
  return s;
}

// The pair's alignment as the first content comparison makes it.
FileContentAlignRich search_align_of(const ContentSnapshot& left, const ContentSnapshot& right,
                                     const char* name = "a.txt") {
  // Both sides get the same name, and callers check the mode that results before relying on it.
  // The token is created here and not cancelled, and the deadline is far longer than these small
  // inputs need.
  vanguard::VanguardInput in;
  in.sides[0].content = left;
  in.sides[1].content = right;
  in.sides[0].file_name = in.sides[1].file_name = name;
  in.deadline = std::chrono::minutes(10);
  quibra::base::CancellationToken token;
  auto patch = vanguard::compute_vanguard(in, token);
  EXPECT_TRUE(patch.has_value());
  return patch ? patch->rich : FileContentAlignRich{};
}

// Carries a mode but no alignment ops. That is enough for searches that keep every match; a
// differences_only test needs the real ops from search_align_of.
FileContentAlignRich text_align() {
  FileContentAlignRich a;
  a.mode = Mode::Text;
  return a;
}

// Passing the same revisions again tells the state that the contents are unchanged, so repeated
// syncs with this default continue or keep an entry instead of restarting it.
constexpr std::array<FileContentRevision, 2> kRevs{FileContentRevision{1}, FileContentRevision{1}};

// Syncs until no work remains; the number of syncs.
int sync_to_end(PairSearchState& state, FileAlignId key, const std::array<ContentSnapshot, 2>& snaps,
                const FileContentAlignRich& align, uint64_t frame_budget = kCompareViewBudget,
                std::array<FileContentRevision, 2> revs = kRevs) {
  // The budget is refilled on each pass because sync_pair spends it; without that, the second call
  // of a long scan would have nothing left to advance with. The count includes the final call that
  // returns false, so a scan finished in one go gives 1. The bound turns a scan that makes no
  // progress into a test failure instead of a hang.
  for (int n = 1; n < 1000; ++n) {
    uint64_t budget = frame_budget;
    if (!state.sync_pair(key, snaps, revs, align, budget)) return n;
  }
  ADD_FAILURE() << "the scan never ended";
  return 1000;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Done also holds for a side the spec leaves out and for one stopped by the hit cap, so this means
// that no work remains, not that every byte was read.
bool all_done(const PairSearch& e) {
  return std::holds_alternative<side_scan::Done>(e.progress[0]) &&
         std::holds_alternative<side_scan::Done>(e.progress[1]);
}

const FileAlignId kPair{3};

// ---- what to search for ------------------------------------------------------

TEST(SearchSpecs, EqualSpecKeepsHitsAnyChangeStartsOver) {
  Files files;
  // One match on the left and two on the right give the 3 hits expected below.
  const std::array snaps{files.open("one cat\ntwo\n"), files.open("cat cat\n")};
  PairSearchState state;
  EXPECT_EQ(state.spec_generation(), 0u);
  state.set_spec(spec_of("cat"));
  sync_to_end(state, kPair, snaps, text_align());
  ASSERT_EQ(state.iter_hits().size(), 3u);
  const auto generation = state.spec_generation();
  const auto revision = state.revision();
  // The order and the current hit are filled in before the equal spec is set, so a needless reset
  // would show as a lost list.
  state.set_ordered(state.iter_hits());
  state.set_current(state.iter_hits()[0]);

  state.set_spec(spec_of("cat"));
  EXPECT_EQ(state.spec_generation(), generation);
  EXPECT_EQ(state.revision(), revision);
  EXPECT_EQ(state.iter_hits().size(), 3u);
  EXPECT_EQ(state.ordered().size(), 3u);

  // Each field takes part in the equality, the display-only one included.
  std::vector<SearchSpec> changes(6, spec_of("cat"));
  changes[0].matches_only = true;
  changes[1].differences_only = true;
  changes[2].sides = 1;
  changes[3].query.case_sensitive = false;
  changes[4].query.whole_word = true;
  changes[5].query.mode = QueryMode::Regex;
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    state.set_spec(spec_of("cat"));
    sync_to_end(state, kPair, snaps, text_align());
    state.set_ordered(state.iter_hits());
    state.set_current(state.iter_hits()[0]);
    // Going back to the base spec from the previous round's change moves the generation too, so it
    // is read only after that reset. The one change that follows must then add exactly 1.
    const auto before = state.spec_generation();
    state.set_spec(changes[i]);
    EXPECT_EQ(state.spec_generation(), before + 1);
    EXPECT_TRUE(state.owners().empty());
    EXPECT_TRUE(state.ordered().empty());
    EXPECT_FALSE(state.current().has_value());
  }
}

// Three outcomes are told apart: a good query has a compiled form and no error, an empty one has
// neither, and a broken one has only an error.
TEST(SearchSpecs, EmptyAndBrokenQueries) {
  Files files;
  const std::array snaps{files.open("a(b\n"), files.open("a(b\n")};
  PairSearchState state;
  state.set_spec(spec_of("a"));
  sync_to_end(state, kPair, snaps, text_align());
  ASSERT_NE(state.entry(kPair), nullptr);

  state.set_spec(spec_of("", QueryMode::Regex));
  EXPECT_FALSE(state.compiled().has_value());
  EXPECT_FALSE(state.compile_error().has_value());

  state.set_spec(spec_of("a(b", QueryMode::Regex));
  EXPECT_FALSE(state.compiled().has_value());
  ASSERT_TRUE(state.compile_error().has_value());
  EXPECT_EQ(*state.compile_error(), "missing ): a(b");
  // With no compiled query a sync reports no remaining work, makes no entry and leaves the budget
  // untouched, so other owners in the same frame lose nothing.
  uint64_t budget = kCompareViewBudget;
  EXPECT_FALSE(state.sync_pair(kPair, snaps, kRevs, text_align(), budget));
  EXPECT_EQ(state.entry(kPair), nullptr);
  EXPECT_EQ(budget, kCompareViewBudget);

  // A good query again clears the message.
  state.set_spec(spec_of("a\\(b", QueryMode::Regex));
  EXPECT_TRUE(state.compiled().has_value());
  EXPECT_FALSE(state.compile_error().has_value());

  // The file form the same.
  FileSearchState files_state;
  files_state.set_spec(spec_of("[", QueryMode::Regex));
  EXPECT_TRUE(files_state.compile_error().has_value());
  // The bool before the budget picks the form: false scans lines and fills text_hits, true scans
  // bytes and fills byte_hits.
  EXPECT_FALSE(files_state.sync_file({0, FileId(1)}, 0, snaps[0], FileContentRevision{1}, false, budget));
  EXPECT_TRUE(files_state.owners().empty());
}

// ---- pairs ----------------------------------------------------------------

TEST(PairSearches, OneSideOnly) {
  Files files;
  const std::array snaps{files.open("x\nx x\n"), files.open("x\n")};
  for (uint8_t side : {0, 1}) {
    SCOPED_TRACE(int(side));
    PairSearchState state;
    auto spec = spec_of("x");
    spec.sides = side;
    state.set_spec(spec);
    // True means that work remains. A scan without budget still creates the entry, which is why it
    // can be read right after.
    uint64_t budget = 0;
    // No budget: the named side waits, the other is finished already.
    EXPECT_TRUE(state.sync_pair(kPair, snaps, kRevs, text_align(), budget));
    const PairSearch& e = *state.entry(kPair);
    EXPECT_TRUE(std::holds_alternative<side_scan::Done>(e.progress[1 - side]));
    EXPECT_TRUE(std::holds_alternative<side_scan::NotStarted>(e.progress[side]));
    sync_to_end(state, kPair, snaps, text_align());
    EXPECT_TRUE(state.entry(kPair)->text_hits[1 - side].empty());
    EXPECT_EQ(state.entry(kPair)->text_hits[side].size(), side == 0 ? 3u : 1u);
  }
}

TEST(PairSearches, LargeSideAdvancesByTheBudget) {
  Files files;
  // 10 MiB of 64-byte lines, mapped; a small right side scanned in one go.
  std::string big;
  for (int i = 0; big.size() < 10 * kMiB; ++i) big += (i % 1000 == 0 ? "needle " : "hay    ") + std::string(56, '.') + "\n";
  const std::array snaps{files.open("needle\n"), files.open(big)};
  PairSearchState state;
  state.set_spec(spec_of("needle"));
  EXPECT_FALSE(state.pending_bytes().has_value());

  int syncs = 0;
  uint64_t last_scanned = 0;
  // Only calls that leave work behind are counted, since the loop breaks before the increment on
  // the last one. Four or five counted calls therefore mean five or six in all.
  for (;; ++syncs) {
    uint64_t budget = kCompareViewBudget;
    const bool more = state.sync_pair(kPair, snaps, kRevs, FileContentAlignRich{}, budget);
    if (!more) break;
    auto pending = state.pending_bytes();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->total, big.size());  // the left side is done at the first sync
    EXPECT_GT(pending->scanned, last_scanned);
    // Even close to the end, a scan that is still pending must not read as 100 percent.
    EXPECT_LE(pending->percent(), 99u);
    last_scanned = pending->scanned;
  }
  EXPECT_GE(syncs, 4);
  EXPECT_LE(syncs, 5);
  EXPECT_FALSE(state.pending_bytes().has_value());
  const PairSearch& e = *state.entry(kPair);
  EXPECT_TRUE(all_done(e));
  EXPECT_EQ(e.text_hits[0].size(), 1u);
  EXPECT_EQ(e.text_hits[1].size(), (big.size() / 64 + 999) / 1000);

  // Several owners share one frame's budget.
  PairSearchState shared;
  shared.set_spec(spec_of("needle"));
  // The budget is deliberately not refilled between the two pairs. The first uses all of it, so
  // the second gets an entry with both sides waiting and still returns true, which keeps the
  // caller coming back.
  uint64_t budget = kCompareViewBudget;
  EXPECT_TRUE(shared.sync_pair(FileAlignId(1), snaps, kRevs, FileContentAlignRich{}, budget));
  EXPECT_EQ(budget, 0u);
  EXPECT_TRUE(shared.sync_pair(FileAlignId(2), snaps, kRevs, FileContentAlignRich{}, budget));
  EXPECT_TRUE(std::holds_alternative<side_scan::NotStarted>(shared.entry(FileAlignId(2))->progress[0]));
  EXPECT_TRUE(std::holds_alternative<side_scan::NotStarted>(shared.entry(FileAlignId(2))->progress[1]));
}

TEST(PairSearches, ASmallSideSpendsTheBudgetLikeALargeOne) {
  Files files;
  // 3 MiB of 64-byte lines: below any size once scanned whole in one frame.
  std::string side;
  for (int i = 0; side.size() < 3 * kMiB; ++i) side += (i % 1000 == 0 ? "needle " : "hay    ") + std::string(56, '.') + "\n";
  const std::array snaps{files.open(side), ContentSnapshot::empty()};
  struct Case {
    const char* name;
    uint64_t budget;
  };
  // The second case stands for a pair reached late in a frame, when earlier owners have left only
  // 1,000 bytes.
  for (const Case c : {Case{"a frame's whole budget", kCompareViewBudget}, Case{"the last bytes of one", 1000}}) {
    SCOPED_TRACE(c.name);
    PairSearchState state;
    state.set_spec(spec_of("needle"));
    uint64_t budget = c.budget;
    EXPECT_TRUE(state.sync_pair(kPair, snaps, kRevs, text_align(), budget));
    // The budget stops at 0 although the step may read a little more than it was given; an
    // unsigned subtraction below zero would wrap to a huge allowance.
    EXPECT_EQ(budget, 0u);
    const auto pending = state.pending_bytes();
    ASSERT_TRUE(pending.has_value());
    // The step ends on the line that reaches the budget.
    EXPECT_GE(pending->scanned, c.budget);
    EXPECT_LT(pending->scanned, c.budget + 64);
    sync_to_end(state, kPair, snaps, text_align());
    EXPECT_EQ(state.entry(kPair)->text_hits[0].size(), (side.size() / 64 + 999) / 1000);
  }
}

// Nothing to scan counts as complete, which also avoids dividing by zero. A full count is held at
// 99, since a Pending value exists only while work remains.
TEST(Pending, Percent) {
  EXPECT_EQ((Pending{0, 0}.percent()), 100u);
  EXPECT_EQ((Pending{0, 10}.percent()), 0u);
  EXPECT_EQ((Pending{5, 10}.percent()), 50u);
  EXPECT_EQ((Pending{10, 10}.percent()), 99u);
}

TEST(PairSearches, TheCapStopsEveryOwner) {
  Files files;
  // The left file alone has 2,000 * 3 = 6,000 matches, enough to reach the cap before its right
  // side is scanned.
  const std::array many{files.open(repeat("ab ab ab\n", 2000)), files.open(repeat("ab\n", 100))};
  const std::array few{files.open("ab\n"), files.open("ab\n")};
  PairSearchState state;
  state.set_spec(spec_of("ab"));
  uint64_t budget = kCompareViewBudget;
  // The small pair goes first because the cap counts over all owners: its 2 hits leave kMaxHits -
  // 2 for the next pair, whose left side uses them up.
  EXPECT_FALSE(state.sync_pair(FileAlignId(2), few, kRevs, text_align(), budget));
  EXPECT_FALSE(state.sync_pair(FileAlignId(1), many, kRevs, text_align(), budget));
  EXPECT_TRUE(state.capped());
  EXPECT_EQ(state.iter_hits().size(), kMaxHits);
  EXPECT_TRUE(all_done(*state.entry(FileAlignId(1))));
  EXPECT_TRUE(state.entry(FileAlignId(1))->text_hits[1].empty());
  // Another owner stops at its next sync without hits.
  EXPECT_FALSE(state.sync_pair(FileAlignId(9), few, kRevs, text_align(), budget));
  EXPECT_TRUE(all_done(*state.entry(FileAlignId(9))));
  EXPECT_EQ(state.entry(FileAlignId(9))->hit_count(), 0u);
  EXPECT_FALSE(state.pending_bytes().has_value());

  // The same on bytes, over mixed owners of the file form.
  FileSearchState listed;
  // 61 62 are the bytes of "ab", so the same file reaches the cap through byte hits.
  listed.set_spec(spec_of("61 62", QueryMode::Hex));
  budget = kExplorerBudget;
  listed.sync_file({0, FileId(1)}, 0, many[0], FileContentRevision{1}, true, budget);
  EXPECT_TRUE(listed.capped());
  EXPECT_EQ(listed.iter_hits().size(), kMaxHits);

  // The cap belongs to the hits of one spec, so a new spec lifts it.
  state.set_spec(spec_of("b"));
  EXPECT_FALSE(state.capped());
}

TEST(PairSearches, ANewRevisionScansThePairAgain) {
  Files files;
  std::array snaps{files.open("cat\n"), files.open("cat cat\n")};
  PairSearchState state;
  state.set_spec(spec_of("cat"));
  sync_to_end(state, kPair, snaps, text_align());
  const auto revision = state.revision();
  // The same revisions: nothing to do, nothing changes.
  uint64_t budget = kCompareViewBudget;
  EXPECT_FALSE(state.sync_pair(kPair, snaps, kRevs, text_align(), budget));
  EXPECT_EQ(state.revision(), revision);
  EXPECT_EQ(budget, kCompareViewBudget);

  // Only the right side changes, and its revision moves with it. One differing revision is enough
  // to make the entry out of date; new contents under the old revision would look unchanged.
  snaps[1] = files.open("dog\n");
  const std::array revs{FileContentRevision{1}, FileContentRevision{2}};
  sync_to_end(state, kPair, snaps, text_align(), kCompareViewBudget, revs);
  EXPECT_GT(state.revision(), revision);
  const PairSearch& e = *state.entry(kPair);
  EXPECT_EQ(e.revisions, revs);
  EXPECT_EQ(e.text_hits[0].size(), 1u);
  EXPECT_TRUE(e.text_hits[1].empty());
}

TEST(PairSearches, DifferencesOnlyInText) {
  Files files;
  const auto left = files.open("same cat\nold cat\nsame cat\n");
  const auto right = files.open("same cat\nnew cat\nadded cat\nsame cat\n");
  const auto align = search_align_of(left, right);
  ASSERT_EQ(align.mode, Mode::Text);
  PairSearchState state;
  auto spec = spec_of("cat");
  spec.differences_only = true;
  state.set_spec(spec);
  // Under differences_only a line is admitted only on the evidence of an entry, so an unknown pair
  // admits nothing.
  EXPECT_FALSE(state.admits_line(kPair, 0, 1));  // no entry yet
  sync_to_end(state, kPair, {left, right}, align);
  const PairSearch& e = *state.entry(kPair);
  EXPECT_EQ(e.text_hits[0], (std::vector<LineMatch>{{1, 4, 7}}));
  EXPECT_EQ(e.text_hits[1], (std::vector<LineMatch>{{1, 4, 7}, {2, 6, 9}}));
  EXPECT_FALSE(state.admits_line(kPair, 0, 0));
  EXPECT_TRUE(state.admits_line(kPair, 0, 1));
  EXPECT_FALSE(state.admits_line(kPair, 1, 3));
  EXPECT_TRUE(state.admits_line(kPair, 1, 2));

  state.set_spec(spec_of("cat"));
  // Without differences_only every line is admitted, even here, where the new spec has dropped the
  // entry and no sync has run yet.
  EXPECT_TRUE(state.admits_line(kPair, 0, 0));
  sync_to_end(state, kPair, {left, right}, align);
  // Three lines on the left and four on the right hold one match each.
  EXPECT_EQ(state.iter_hits().size(), 7u);
}

// Matches of equal lines fill a step's list without being kept; the line
// where the list filled up keeps all its matches.
TEST(PairSearches, DifferencesOnlyKeepsEveryMatchOfTheLineWhereAStepFilled) {
  Files files;
  // 999 * 5 + 4 = 4,999 matches on equal lines put the three matches of the first differing line
  // at numbers 5,000 to 5,002, so a cut in the middle of that line would lose some of them.
  const std::string same = repeat("x x x x x\n", 999) + "x x x x\n";  // 4,999 matches
  const auto left = files.open(same + "old x x x\n");
  const auto right = files.open(same + "new\n");
  const auto align = search_align_of(left, right);
  ASSERT_EQ(align.mode, Mode::Text);
  PairSearchState state;
  auto spec = spec_of("x");
  spec.differences_only = true;
  state.set_spec(spec);
  sync_to_end(state, kPair, {left, right}, align);
  const PairSearch& e = *state.entry(kPair);
  EXPECT_EQ(e.text_hits[0], (std::vector<LineMatch>{{1000, 4, 5}, {1000, 6, 7}, {1000, 8, 9}}));
  // The 4,999 dropped matches on each side do not count towards the cap; only kept hits do.
  EXPECT_FALSE(state.capped());
  EXPECT_TRUE(all_done(e));
  ASSERT_TRUE(std::holds_alternative<side_scan::Done>(e.progress[0]));
}

TEST(PairSearches, DifferencesOnlyInHex) {
  Files files;
  // 100 bytes apart from two: byte 20 ('b' -> 'c') and byte 60 ('a' -> 'z');
  // equal runs shorter than a hex row would count as changed.
  std::string l(100, '\0'), r(100, '\0');
  l.replace(19, 2, "ab");
  r.replace(19, 2, "ac");
  l.replace(60, 2, "ab");
  r.replace(60, 2, "zb");
  l.replace(90, 2, "ab");
  r.replace(90, 2, "ab");
  const auto left = files.open(l), right = files.open(r);
  const auto align = search_align_of(left, right, "a.bin");
  ASSERT_EQ(align.mode, Mode::Hex);
  // The alignment is checked on its own first, so that a wrong hit further down points to the
  // search and not to the comparison.
  ASSERT_FALSE(quibra::view::hex_cursor::byte_is_difference(align.ops, 0, 19));
  ASSERT_TRUE(quibra::view::hex_cursor::byte_is_difference(align.ops, 0, 20));
  ASSERT_TRUE(quibra::view::hex_cursor::byte_is_difference(align.ops, 0, 60));
  ASSERT_FALSE(quibra::view::hex_cursor::byte_is_difference(align.ops, 0, 90));

  PairSearchState state;
  auto spec = spec_of("61 62", QueryMode::Hex);
  spec.differences_only = true;
  state.set_spec(spec);
  sync_to_end(state, kPair, {left, right}, align);
  const PairSearch& e = *state.entry(kPair);
  // [19, 21) starts on an equal byte and ends on a differing one: not kept.
  EXPECT_EQ(e.byte_hits[0], (std::vector<ByteHit>{{60, 62}}));
  // On the right, the changes at 20 and 60 break the pattern, and the remaining match at 90 lies
  // on equal bytes.
  EXPECT_TRUE(e.byte_hits[1].empty());
  EXPECT_TRUE(e.kind_breaks[0].empty());  // by bytes: no line kinds

  state.set_spec(spec_of("61 62", QueryMode::Hex));
  sync_to_end(state, kPair, {left, right}, align);
  EXPECT_EQ(state.entry(kPair)->byte_hits[0], (std::vector<ByteHit>{{19, 21}, {60, 62}, {90, 92}}));
  EXPECT_EQ(state.entry(kPair)->byte_hits[1], (std::vector<ByteHit>{{90, 92}}));
}

TEST(PairSearches, PairsNeitherTextNorHexHaveNoEntry) {
  Files files;
  const std::array snaps{files.open("cat\n"), files.open("cat\n")};
  PairSearchState state;
  state.set_spec(spec_of("cat"));
  sync_to_end(state, kPair, snaps, text_align());
  ASSERT_NE(state.entry(kPair), nullptr);
  const auto revision = state.revision();
  FileContentAlignRich image;
  // Revisions and contents stay the same, so the mode alone must remove the entry. The state's
  // revision still has to rise, or a view that watches it would keep showing the old hits.
  image.mode = Mode::Image;
  uint64_t budget = kCompareViewBudget;
  EXPECT_FALSE(state.sync_pair(kPair, snaps, kRevs, image, budget));
  EXPECT_EQ(state.entry(kPair), nullptr);
  EXPECT_GT(state.revision(), revision);
  EXPECT_FALSE(state.sync_pair(kPair, snaps, kRevs, image, budget));
  EXPECT_TRUE(state.owners().empty());
}

// Treated as another kind, the same revisions are shown as hex or as text:
// the entry is scanned again in the new form.
TEST(PairSearches, AnotherKindWithoutANewRevisionScansAgain) {
  Files files;
  const std::array snaps{files.open("cat\n"), files.open("a cat\n")};
  PairSearchState state;
  state.set_spec(spec_of("cat"));
  sync_to_end(state, kPair, snaps, text_align());
  FileContentAlignRich hex;
  hex.mode = Mode::Hex;
  // Revisions alone cannot reveal this change, so the entry must also notice which form it was
  // scanned in. The old form's hits have to go, or iter_hits would list the same match twice.
  sync_to_end(state, kPair, snaps, hex);
  const PairSearch& e = *state.entry(kPair);
  EXPECT_TRUE(e.text_hits[1].empty());
  EXPECT_EQ(e.byte_hits[1], (std::vector<ByteHit>{{2, 5}}));
  sync_to_end(state, kPair, snaps, text_align());
  EXPECT_EQ(state.entry(kPair)->text_hits[1], (std::vector<LineMatch>{{0, 2, 5}}));

  FileSearchState listed;
  listed.set_spec(spec_of("cat"));
  uint64_t budget = kExplorerBudget;
  listed.sync_file({0, FileId(2)}, 0, snaps[1], FileContentRevision{1}, false, budget);
  listed.sync_file({0, FileId(2)}, 0, snaps[1], FileContentRevision{1}, true, budget);
  EXPECT_EQ(listed.entry({0, FileId(2)})->byte_hits[0], (std::vector<ByteHit>{{2, 5}}));
  EXPECT_TRUE(listed.entry({0, FileId(2)})->text_hits[0].empty());
}

// ---- reading hits -------------------------------------------------------------

struct SlotCase {
  const char* name;
  uint32_t line;
  SliceRange range;
  // Ranges relative to the start of the slot, whereas `range` counts from the start of the line.
  std::vector<SliceRange> want;
};

TEST(SlotHits, ClippedToTheSlot) {
  Files files;
  // Line 1: hits [5, 10), [15, 25), [30, 35); lines 0 and 2 have one each.
  const std::string line1 = std::string(5, '.') + "xxxxx" + std::string(5, '.') + repeat("x", 10) +
                            std::string(5, '.') + "xxxxx" + "..";
  const auto snap = files.open("xxxxx\n" + line1 + "\nxxxxx\n");
  PairSearchState state;
  state.set_spec(spec_of("x+", QueryMode::Regex));
  sync_to_end(state, kPair, {snap, snap}, text_align());
  // Each hit is cut to the slot and then shifted by the slot's start. For the slot [7, 32), [5,
  // 10) is cut to [7, 10) and becomes [0, 3), [15, 25) becomes [8, 18), and [30, 35) is cut to
  // [30, 32) and becomes [23, 25). Hits that only touch an edge, and empty or reversed slots, give
  // nothing.
  const std::vector<SlotCase> cases{
      {"the hit [15, 25) in the slot [10, 20)", 1, {10, 20}, {{5, 10}}},
      {"the whole line", 1, {0, 37}, {{5, 10}, {15, 25}, {30, 35}}},
      {"a slot between hits", 1, {10, 15}, {}},
      {"a slot ending where a hit starts", 1, {0, 5}, {}},
      {"a slot starting where a hit ends", 1, {10, 12}, {}},
      {"two hits cut at both ends", 1, {7, 32}, {{0, 3}, {8, 18}, {23, 25}}},
      {"inside one hit", 1, {16, 18}, {{0, 2}}},
      {"an empty slot", 1, {16, 16}, {}},
      {"a reversed slot", 1, {18, 16}, {}},
      {"a line without hits past the end", 7, {0, 10}, {}},
      {"the next line's hit is not this line's", 0, {0, 100}, {{0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state.slot_hits(kPair, 1, c.line, c.range), c.want);
    // Matching the line directly gives the same for rows the model does not scan.
    EXPECT_EQ(slot_matches(*state.compiled(), snap, c.line, c.range), c.want);
  }
  // An unknown pair gives an empty list, so a view can draw rows before their pair has been
  // synced.
  EXPECT_TRUE(state.slot_hits(FileAlignId(99), 1, 1, {0, 37}).empty());
}

TEST(HexHits, ClippedToTheRowAndTheCurrentHit) {
  Files files;
  std::string bytes(48, '\0');
  bytes.replace(2, 2, "ab");
  // Two matches meet exactly at byte 16, the border between two 16-byte rows, so each must land in
  // its own row.
  bytes.replace(14, 4, "abab");
  bytes.replace(40, 2, "ab");
  const auto snap = files.open(bytes);
  FileSearchState state;
  state.set_spec(spec_of("6162", QueryMode::Hex));
  const ListedFile key{1, FileId(4)};
  uint64_t budget = kExplorerBudget;
  EXPECT_FALSE(state.sync_file(key, 1, snap, FileContentRevision{2}, true, budget));
  ASSERT_EQ(state.entry(key)->byte_hits[1], (std::vector<ByteHit>{{2, 4}, {14, 16}, {16, 18}, {40, 42}}));

  state.set_current(HitRef<ListedFile>{key, 1, ByteHit{16, 18}});
  EXPECT_EQ(state.hex_hits(key, 1, 0, 16), (std::vector<HexSlice>{{2, 4, false}, {14, 16, false}}));
  EXPECT_EQ(state.hex_hits(key, 1, 16, 32), (std::vector<HexSlice>{{0, 2, true}}));
  // The window [15, 17) cuts both neighbours: [14, 16) leaves [0, 1) and [16, 18) leaves [1, 2).
  // Only the second carries the current flag, because the cut pieces are not merged.
  EXPECT_EQ(state.hex_hits(key, 1, 15, 17), (std::vector<HexSlice>{{0, 1, false}, {1, 2, true}}));
  // One hit ends at 18 and the next starts at 40, so neither has a byte in this range.
  EXPECT_TRUE(state.hex_hits(key, 1, 18, 40).empty());
  EXPECT_TRUE(state.hex_hits(key, 1, 20, 20).empty());
  EXPECT_TRUE(state.hex_hits(key, 0, 0, 48).empty());
  EXPECT_TRUE(state.hex_hits({0, FileId(4)}, 1, 0, 48).empty());
  // The same hit on the other side, or a text hit, is not current here.
  state.set_current(HitRef<ListedFile>{key, 0, ByteHit{16, 18}});
  EXPECT_EQ(state.hex_hits(key, 1, 16, 32), (std::vector<HexSlice>{{0, 2, false}}));
  state.set_current(HitRef<ListedFile>{key, 1, LineMatch{0, 16, 18}});
  EXPECT_EQ(state.hex_hits(key, 1, 16, 32), (std::vector<HexSlice>{{0, 2, false}}));
}

TEST(FoldMatchCount, BothSidesInsideTheirRanges) {
  Files files;
  std::string text;
  // A run of x is a single match whatever its length, so the varying first word does not change
  // the count per line.
  for (int i = 0; i < 10; ++i) text += "x" + std::string(i % 3, 'x') + " x\n";  // two hits a line
  const auto snap = files.open(text);
  PairSearchState state;
  state.set_spec(spec_of("x+", QueryMode::Regex));
  sync_to_end(state, kPair, {snap, snap}, text_align());
  EXPECT_EQ(state.fold_match_count(kPair, {2, 5, 0, 1}), 6u + 2u);
  EXPECT_EQ(state.fold_match_count(kPair, {0, 10, 9, 20}), 20u + 2u);
  // An empty range and a reversed one both count as zero.
  EXPECT_EQ(state.fold_match_count(kPair, {5, 5, 4, 3}), 0u);
  EXPECT_EQ(state.fold_match_count(FileAlignId(8), {0, 10, 0, 10}), 0u);
}

TEST(FileSearches, LinesOrBytesNeverByDifferences) {
  Files files;
  const auto snap = files.open("ab\nab ab\n");
  FileSearchState state;
  auto spec = spec_of("ab");
  spec.differences_only = true;  // the explorer has no other side to differ from
  state.set_spec(spec);
  const ListedFile text_file{0, FileId(1)}, hex_file{1, FileId(1)};
  uint64_t budget = kExplorerBudget;
  EXPECT_FALSE(state.sync_file(text_file, 0, snap, FileContentRevision{1}, false, budget));
  EXPECT_FALSE(state.sync_file(hex_file, 1, snap, FileContentRevision{1}, true, budget));
  const PairSearch& t = *state.entry(text_file);
  EXPECT_EQ(t.text_hits[0], (std::vector<LineMatch>{{0, 0, 2}, {1, 0, 2}, {1, 3, 5}}));
  EXPECT_TRUE(t.byte_hits[0].empty());
  // Only the side the file was synced on has a size; 3 + 6 = 9 bytes here.
  EXPECT_EQ(t.sizes, (std::array<uint64_t, 2>{9, 0}));
  const PairSearch& h = *state.entry(hex_file);
  // The same matches as file offsets: the second line starts at byte 3, so its hits are at 3 and
  // 6.
  EXPECT_EQ(h.byte_hits[1], (std::vector<ByteHit>{{0, 2}, {3, 5}, {6, 8}}));
  EXPECT_TRUE(h.text_hits[1].empty());
  EXPECT_TRUE(all_done(h));

  // A side outside `sides` is not searched.
  spec = spec_of("ab");
  spec.sides = 0;
  state.set_spec(spec);
  EXPECT_FALSE(state.sync_file(hex_file, 1, snap, FileContentRevision{1}, true, budget));
  EXPECT_EQ(state.entry(hex_file)->hit_count(), 0u);

  // current_index finds the current hit in the views' order.
  state.set_spec(spec_of("ab"));
  budget = kExplorerBudget;
  state.sync_file(text_file, 0, snap, FileContentRevision{1}, false, budget);
  EXPECT_FALSE(state.current_index().has_value());
  auto hits = state.iter_hits();
  ASSERT_EQ(hits.size(), 3u);
  std::reverse(hits.begin(), hits.end());
  state.set_ordered(hits);
  state.set_current(HitRef<ListedFile>{text_file, 0, LineMatch{1, 0, 2}});
  EXPECT_EQ(state.current_index(), 1u);
  // A new order moves the place of the same current hit.
  std::rotate(hits.begin(), hits.begin() + 1, hits.end());
  state.set_ordered(hits);
  EXPECT_EQ(state.current_index(), 0u);
  // The side is part of a hit's identity, so the same range on side 1 is not found in the list and
  // there is no index.
  state.set_current(HitRef<ListedFile>{text_file, 1, LineMatch{1, 0, 2}});
  EXPECT_FALSE(state.current_index().has_value());
}

TEST(IterHits, OwnerBySideTextBeforeBytes) {
  Files files;
  const auto snap = files.open("ab\n");
  FileSearchState state;
  state.set_spec(spec_of("ab"));
  uint64_t budget = kExplorerBudget;
  // A listed file shown in hex has byte hits only.
  state.sync_file({0, FileId(1)}, 1, snap, FileContentRevision{1}, true, budget);
  EXPECT_EQ(state.iter_hits(), (std::vector<HitRef<ListedFile>>{{{0, FileId(1)}, 1, ByteHit{0, 2}}}));
  PairSearchState pairs;
  pairs.set_spec(spec_of("ab"));
  sync_to_end(pairs, kPair, {snap, files.open("ab ab\n")}, text_align());
  // Within one pair the left side's hits come first, then the right side's by position.
  EXPECT_EQ(pairs.iter_hits(),
            (std::vector<HitRef<FileAlignId>>{
                {kPair, 0, LineMatch{0, 0, 2}}, {kPair, 1, LineMatch{0, 0, 2}}, {kPair, 1, LineMatch{0, 3, 5}}}));
}

TEST(SearchStateDeathTest, SideIsZeroOrOne) {
  PairSearchState state;
  // The state has neither a spec nor an entry, so the side must be checked even when there is
  // nothing to look up. The second argument is a pattern matched against the dying process's error
  // output.
  EXPECT_DEATH(state.slot_hits(kPair, 2, 0, {0, 1}), "invariant");
}

}  // namespace
