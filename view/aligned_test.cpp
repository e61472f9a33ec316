/*
 * Checks the projection of a compare roll, the look-ups over the projected rows, the background
 * projector and the places where splices go. Small hand-built sessions are projected through a
 * shared fixture and rendered as one line of words, so an expected tree reads as text. Random
 * sessions then compare the fast code with slow oracles: ordered sets, linear walks, freshly built
 * indexes and a separate lookup per bucket. The random generators have fixed seeds, so a failing
 * round comes back when the test is run again.
 */
#include "view/aligned.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "core/compare/test_session.h"
#include "view/aligned_splice.h"
#include "view/test_roll.h"

namespace quibra::view::aligned {
namespace {

using core::model::FileAlign;
using core::model::FileId;
using core::model::FolderAlign;
using core::model::FolderId;
using core::model::PairStatus;
using core::model::RegionAlign;
using core::model::RegionAlignKind;
using core::testing::SessionBuilder;
using core::rich::RegionRows;
using measure::MonospaceMeasure;
using measure::TextMeasure;
using testing::file_at;
using testing::folder_at;
using testing::make_move;
using testing::pair_at;

// The empty second argument means no overrides: the statuses are what the comparison itself gives.
// A test that needs others edits them afterwards.
SessionStatuses statuses_of(const Session& s) { return core::align::compute_statuses_with_overrides(s, {}); }

// Flattens the roll so that two rolls can be compared row by row. `same_root` answers the stricter
// question of whether they share one tree.
std::vector<Align> rows_of(const AlignedRoll& roll) {
  std::vector<Align> out;
  for (const Align& r : roll) out.push_back(r);
  return out;
}

// One word per row: "a/" folder, "x" file, "x~" ghost, "[x+3]" a run of
// three from x, "#2" content row of region pairing 2.
std::string render(const Session& s, const Projection& p) {
  std::string out;
  for (const Align& row : p.roll) {
    const AlignId id = row.align_id();
    std::string word;
    // A content row is named by its region id alone; the name and ghost look-ups below are for
    // files and folders.
    if (row.kind == AlignKind::Content) {
      word = "#" + std::to_string(row.id);
    } else {
      word = std::string(sort::align_name(s, id)) + (row.kind == AlignKind::Folder ? "/" : "");
      const bool ghost = row.kind == AlignKind::Folder ? s.folder_align(FolderAlignId(row.id)).ghost
                                                       : s.file_align(FileAlignId(row.id)).ghost;
      // The ghost mark goes on before the run brackets, so a run that starts at a ghost x reads
      // "[x~+2]".
      if (ghost) word += "~";
      if (auto it = p.runs.find(id); it != p.runs.end())
        word = "[" + word + "+" + std::to_string(it->second.members.size()) + "]";
    }
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// Owns everything a projection reads. The order of the members matters: `st` is computed from `s`,
// and `roll` from both, so they must be declared in this order. `in` points at this object's own
// `s` and `st`, so a copied or moved Fixture would still point into the old one; build it in
// place.
struct Fixture {
  Session s;
  SessionStatuses st;
  AlignedRoll roll;
  ProjectInputs in;

  // The statuses and the roll are made from the member `s`, because the parameter `session` has
  // already been moved from. `open` lists the file pairs whose content rows go into the input
  // roll; by default there are none.
  explicit Fixture(Session session, const std::unordered_map<FileAlignId, std::vector<RegionRows>>& open = {})
      : s(std::move(session)), st(statuses_of(s)), roll(testing::build_roll(s, st, open)) {
    in.session = &s;
    in.statuses = &st;
  }
  // The qualified name is needed: inside the class a plain `project` would find this method
  // itself.
  Projection project() const { return aligned::project(roll, in); }
  std::string rows() const { return render(s, project()); }
};

// a/ holds x (same) and y (different), b/ holds z (left only), c/ is right
// only with w, and top.txt is the same on both sides.
Session basic() {
  // The last argument of `file` stands for the content: equal numbers make an identical pair, 1
  // against 2 a different one. The explicit right-hand b/ makes that folder two-sided, so that
  // only z inside it is left only.
  SessionBuilder b;
  b.file(0, "a/x", 1);
  b.file(1, "a/x", 1);
  b.file(0, "a/y", 1);
  b.file(1, "a/y", 2);
  b.file(0, "b/z", 1);
  b.folder(1, "b/");
  b.file(1, "c/w", 1);
  b.file(0, "top.txt", 3);
  b.file(1, "top.txt", 3);
  return b.build();
}

// Inputs that change nothing must hand back the input tree itself, not an equal copy, and visit no
// item. The same holds for the plain sort and for showing all matching items, which are set one
// after the other on the same fixture.
TEST(Project, DefaultOptionsReturnTheInputRollItself) {
  Fixture f(basic());
  const auto p = f.project();
  EXPECT_TRUE(p.roll.same_root(f.roll));
  EXPECT_TRUE(p.runs.empty());
  EXPECT_EQ(p.visited, 0u);
  EXPECT_EQ(render(f.s, p), "a/ x y b/ z c/ w top.txt");
  // The plain sort is the order the roll is already in.
  f.in.sort = SortConfig::plain();
  EXPECT_TRUE(f.project().roll.same_root(f.roll));
  f.in.matching_mode = MatchingMode::Show;
  EXPECT_TRUE(f.project().roll.same_root(f.roll));
}

// Calls the walk directly, since `project` would take the shortcut for these inputs. The roll must
// be a new tree with equal rows, which ties the shortcut to the walk. The 8 visited items are a/,
// b/, c/ and the files x, y, z, w and top.txt; the root is not counted.
TEST(Project, TheFullWalkInPlainOrderGivesTheFastPathsRows) {
  Fixture f(basic());
  f.in.sort = SortConfig::plain();
  const auto walked = project_walk(f.roll, f.in);
  EXPECT_FALSE(walked.roll.same_root(f.roll));
  EXPECT_EQ(rows_of(walked.roll), rows_of(f.roll));
  EXPECT_EQ(walked.visited, 8u);
  EXPECT_GT(walked.comparisons, 0u);
}

// In tree layout a collapsed folder hides what is below it. List layout has no folder headers to
// collapse, so the same set has no effect there and x, y and w come back.
TEST(Project, CollapsedFoldersKeepTheirHeaderExceptInListLayout) {
  Fixture f(basic());
  const std::unordered_set<FolderAlignId> collapsed{folder_at(f.s, "a/"), folder_at(f.s, "c/")};
  f.in.collapsed = &collapsed;
  EXPECT_EQ(f.rows(), "a/ b/ z c/ top.txt");
  f.in.list_layout = true;
  const auto p = f.project();
  EXPECT_EQ(render(f.s, p), "x y z w top.txt");
  EXPECT_EQ(*p.left_paths.at(folder_at(f.s, "a/")), "a/");
  EXPECT_FALSE(p.left_paths.contains(f.s.root_align().id));  // files under the root have no caption
}

// old/m moved to new/m and n (under the root) moved to place/n.
Session moves() {
  // The explicit folders keep deep/er/, new/ and place/ on both sides, although the moved file is
  // on just one side of each. Without them those folders would be one-sided and the moves would
  // not be the only thing that differs.
  SessionBuilder b;
  b.file(0, "deep/er/m", 4);
  b.file(1, "new/m", 4);
  b.folder(1, "deep/er/");
  b.folder(0, "new/");
  b.file(0, "n", 2);
  b.file(1, "place/n", 2);
  b.folder(0, "place/");
  b.file(0, "deep/same", 1);
  b.file(1, "deep/same", 1);
  Session s = b.build();
  // Moves are marked after the build, with the left path first and the right path second. Each
  // then shows twice: as the real pair at its new place and as a ghost at its old one.
  make_move(s, "deep/er/m", "new/m");
  make_move(s, "n", "place/n");
  return s;
}

// Either half of the move may be the one dismissed, and the rows must come out the same. The other
// move, n, keeps both its rows, so just the one counterpart goes. The folders er/ and new/ stay
// even though they now show nothing below them.
TEST(Project, ADismissedItemTakesItsGhostWithItAndTheOtherWayRound) {
  Fixture f(moves());
  EXPECT_EQ(f.rows(), "deep/ er/ m~ same new/ m place/ n n~");
  const AlignId real = AlignId::file(file_at(f.s, "new/m"));
  const AlignId ghost = *f.s.ghost_counterpart(real);
  for (AlignId gone : {real, ghost}) {
    const std::unordered_set<AlignId> dismissed{gone};
    f.in.dismissed = &dismissed;
    EXPECT_EQ(f.rows(), "deep/ er/ same new/ place/ n n~") << gone.debug();
  }
}

TEST(Project, NarrowingShowsOnlyItsFilesAndTheirFolders) {
  Fixture f(basic());
  // An empty narrowing is not the same as none: a null pointer shows everything, an empty set
  // shows nothing, not even folder headers.
  const OnlyFiles none = OnlyFiles::of(f.s, {});
  f.in.narrowing = &none;
  EXPECT_EQ(f.rows(), "");
  const std::vector<FileAlignId> hits{file_at(f.s, "a/y"), file_at(f.s, "top.txt")};
  const OnlyFiles some = OnlyFiles::of(f.s, hits);
  // The folders above each hit are collected too: a/ for y, and the root for both y and top.txt,
  // counted once.
  EXPECT_EQ(some.folders.size(), 2u);
  EXPECT_TRUE(some.folders.contains(f.s.root_align().id));
  EXPECT_TRUE(some.folders.contains(folder_at(f.s, "a/")));
  f.in.narrowing = &some;
  // Narrowing also switches the matching plan off.
  f.in.matching_mode = MatchingMode::Collapse;
  EXPECT_EQ(f.rows(), "a/ y top.txt");
}

// Sets of ids grown in random orders, some far past the others' last word:
// membership, size and equality agree with an ordered set of the same ids.
TEST(IdBits, AgreesWithAnOrderedSet) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::array<IdBits<FolderAlignId>, 2> bits;
    std::array<std::set<uint32_t>, 2> model;
    for (size_t k = 0; k < 2; ++k) {
      // Half the sets stay within small ids and half reach up to 4999, so pairs of very different
      // storage length meet. With `n` from 0 to 5, empty sets come up as well.
      const uint32_t span = rng() % 2 ? 64 : 5000;
      const int n = int(rng() % 6);
      for (int i = 0; i < n; ++i) {
        const uint32_t id = rng() % span;
        // `insert` must report whether the id was new, as the ordered set does, so a drawn
        // duplicate is checked here too.
        EXPECT_EQ(bits[k].insert(FolderAlignId(id)), model[k].insert(id).second);
      }
    }
    // Two independent draws seldom agree unless both are empty, so this branch supplies the equal
    // pairs. Inserting from the largest id down makes the storage grow in another pattern than the
    // random order did.
    if (rng() % 3 == 0) {  // the same ids inserted the other way round: grown to another length
      bits[1] = {};
      model[1] = model[0];
      for (auto it = model[0].rbegin(); it != model[0].rend(); ++it) bits[1].insert(FolderAlignId(*it));
    }
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(bits[k].size(), model[k].size());
      // Runs past the largest id that can be drawn, so ids beyond the end of the storage must
      // answer false rather than be read.
      for (uint32_t id = 0; id < 5100; ++id) ASSERT_EQ(bits[k].contains(FolderAlignId(id)), model[k].contains(id));
    }
    // Asked in both directions, because the shorter set may stand on either side of the
    // comparison.
    EXPECT_EQ(bits[0] == bits[1], model[0] == model[1]) << round;
    EXPECT_EQ(bits[1] == bits[0], model[0] == model[1]) << round;
  }
  // Equal sizes, the same first word, a different far id.
  IdBits<FileAlignId> a, b;
  // Both sets hold two ids, so the size cannot tell them apart, and a comparison of just the part
  // both cover could miss the 6000. Equality has to look at the longer set's tail as well.
  a.insert(FileAlignId(1));
  a.insert(FileAlignId(5000));
  b.insert(FileAlignId(1));
  b.insert(FileAlignId(6000));
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(b == a);
}

// One folder: a1 … a6 identical, b different, c1 … c3 identical.
Session runs() {
  // f/ ends up with 11 children: sub/, a1 to a6, b and c1 to c3. b is the one that differs, and
  // the tests below count on the others standing on both sides of it. sub/ holds one more
  // identical file, s.
  SessionBuilder b;
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "a6", "c1", "c2", "c3"}) {
    b.file(0, std::string("f/") + n, 1);
    b.file(1, std::string("f/") + n, 1);
  }
  b.file(0, "f/b", 1);
  b.file(1, "f/b", 2);
  b.file(0, "f/sub/s", 1);
  b.file(1, "f/sub/s", 1);
  return b.build();
}

// Follows one list through the preview: with a context of 1, a6 and c1 stay as neighbours of b.
// The six items before a6 fold into one run and the two after c1 into another.
TEST(Project, PreviewKeepsContextBesideDifferencesOnlyInsideAFolder) {
  Fixture f(runs());
  f.in.matching_mode = MatchingMode::Preview;
  f.in.matching_context = 1;
  const auto p = f.project();
  // f/ differs, so it is shown; inside it sub/ and a1 … a5 run together,
  // a6 and c1 stand beside b, and c2, c3 end the list without context.
  EXPECT_EQ(render(f.s, p), "f/ [sub/+6] a6 b c1 [c2+2]");
  // A run is found under the id of its first member, here sub/. Its counts cover the members
  // themselves: sub/ and a1 to a5 give 1 folder and 5 files, and the file s inside sub/ is not
  // added.
  const MatchingRun& run = p.runs.at(pair_at(f.s, "f/sub/"));
  EXPECT_EQ(run.folder_count, 1u);
  EXPECT_EQ(run.file_count, 5u);
  EXPECT_EQ(run.depth, 1);
  // f/ and its 11 children are visited; s is not, because the walk does not go into a folder that
  // is folded into a run.
  EXPECT_EQ(p.visited, 1u + 11u);
  // Folded items are still reachable through their run, so they do not count as hidden.
  EXPECT_EQ(p.hidden_files, 0u);

  // A revealed run is shown whole.
  const std::unordered_set<AlignId> revealed{pair_at(f.s, "f/c2")};
  // The run is named by its first member, c2, and opens as a whole: c3 shows although it is not in
  // the set.
  f.in.revealed_runs = &revealed;
  EXPECT_EQ(f.rows(), "f/ [sub/+6] a6 b c1 c2 c3");
  f.in.revealed_runs = nullptr;

  // An identical pair the user opened keeps its row (and its text) however
  // deep in a run it stands, with context as a kept pair has.
  const std::unordered_set<FileAlignId> open{file_at(f.s, "f/a3")};
  // Keeping a3 splits the run: a2 and a4 become its context, sub/ and a1 stay folded before it,
  // and a5 is left alone between two contexts. Even a single item makes a run, hence [a5+1].
  f.in.content_pairs = &open;
  EXPECT_EQ(f.rows(), "f/ [sub/+2] a2 a3 a4 [a5+1] a6 b c1 [c2+2]");
}

// Where no run row is shown, the items left out are counted as hidden instead. Here that is sub/
// and the nine identical files a1 to a6 and c1 to c3; s below sub/ is again not counted.
TEST(Project, DifferencesOnlyAndListLayoutHideRunsAndGhosts) {
  Fixture f(runs());
  f.in.matching_mode = MatchingMode::DifferencesOnly;
  auto p = f.project();
  EXPECT_EQ(render(f.s, p), "f/ b");
  EXPECT_EQ(p.hidden_folders, 1u);
  EXPECT_EQ(p.hidden_files, 9u);
  EXPECT_TRUE(p.runs.empty());

  f.in.matching_mode = MatchingMode::Preview;
  f.in.matching_context = 1;
  f.in.list_layout = true;
  p = f.project();
  EXPECT_EQ(render(f.s, p), "a6 b c1");
  // List layout cannot show a run, so its members turn into hidden items: a1 to a5 with c2 and c3
  // make 7 files, and sub/ is the folder. The missing header of f/ is not part of the count.
  EXPECT_EQ(p.hidden_files, 7u);
  EXPECT_EQ(p.hidden_folders, 1u);

  Fixture m(moves());
  // The moved pairs and every folder above a move differ.
  for (const char* moved : {"new/m", "place/n"}) m.st.files.mut(file_at(m.s, moved).index()) = PairStatus::Moved;
  for (const char* folder : {"deep/", "deep/er/", "new/", "place/"})
    m.st.folders.mut(folder_at(m.s, folder).index()) = PairStatus::Different;
  // The roll was built from the statuses before the edit and has to be built again. `in` needs no
  // change, since it points at the edited `st`.
  m.roll = testing::build_roll(m.s, m.st);
  m.in.matching_mode = MatchingMode::DifferencesOnly;
  // The ghosts m~ and n~ are gone along with the identical file. er/ keeps its header because its
  // status was set to Different, although nothing is shown below it.
  EXPECT_EQ(m.rows(), "deep/ er/ new/ m place/ n");
  m.in.matching_mode.reset();
  // With no matching mode set the identical file is back, but list layout still leaves out both
  // ghosts.
  m.in.list_layout = true;
  EXPECT_EQ(m.rows(), "same m n");
}

// Records what headers are laid out and at which depth: every text is too
// wide, so each one is wrapped against its depth's available width.
class RecordingMeasure final : public TextMeasure {
 public:
  // Gets the depth back from the width: with 1000 pixels in all and 100 per level, a header at
  // depth 2 is offered 800, and (1000 - 800) / 100 gives 2. The numbers must match those in
  // `recording_metrics`. Returning no boundaries keeps each header on one line.
  std::vector<uint32_t> wrap_boundaries(std::string_view text, float width) const override {
    seen.push_back(std::string(text) + "@" + std::to_string(int((1000 - width) / 100)));
    return {};
  }
  // Wider than any width offered, so no name passes as fitting and every one reaches
  // `wrap_boundaries` to be recorded.
  float line_width(std::string_view) const override { return 1e6f; }
  uint64_t key() const override { return 1; }
  // Mutable because the measuring methods are const while the recording has to grow.
  mutable std::vector<std::string> seen;
};

// The width and the indent are what the recorder computes depths from. The budget is large so that
// the few short names here are all measured; a header skipped for lack of budget would be missing
// from the record.
NaturalRowMetrics recording_metrics(std::shared_ptr<RecordingMeasure> m) {
  NaturalRowMetrics out;
  out.width = 1000;
  out.indent = 100;
  out.measure = std::move(m);
  out.measure_budget = 1 << 20;
  out.char_width = 1;
  out.line_height = 1;
  return out;
}

TEST(Project, MovedItemsShowWhereTheyCameFromAndWhereTheyWent) {
  Fixture f(moves());
  auto measure = std::make_shared<RecordingMeasure>();
  const auto metrics = recording_metrics(measure);
  f.in.header_metrics = &metrics;
  const auto p = f.project();
  const AlignId real_m = AlignId::file(file_at(f.s, "new/m"));
  const AlignId real_n = AlignId::file(file_at(f.s, "place/n"));
  // Captions cross over: the real pair names the folder it left, the ghost names the folder it
  // went to.
  EXPECT_EQ(*p.moved_captions.at(real_m), "deep/er/");
  EXPECT_EQ(*p.moved_captions.at(*f.s.ghost_counterpart(real_m)), "new/");
  EXPECT_EQ(*p.moved_captions.at(real_n), "");  // its old place is the root
  EXPECT_EQ(*p.moved_captions.at(*f.s.ghost_counterpart(real_n)), "place/");
  // Headers in row order, left then right, "text@depth". A moved pair shows
  // its old path on the left at depth 0; its ghost, which has no right
  // item, takes the pair's right name and shows the new path at depth 0.
  EXPECT_EQ(measure->seen, (std::vector<std::string>{"deep@0", "deep@0", "er@1", "er@1", "m@2", "new/m@0", "same@1",
                                                     "same@1", "new@0", "new@0", "deep/er/m@0", "m@1", "place@0",
                                                     "place@0", "n@0", "n@1", "n@0", "place/n@0"}));
}

TEST(Project, ListLayoutCaptionsFilesWithTheirFolderPaths) {
  SessionBuilder b;
  b.file(0, "a/b/x", 1);
  b.file(1, "a/b/x", 1);
  b.file(0, "l/y", 1);
  b.folder(1, "l/");
  b.file(1, "r/z", 1);
  Session s = b.build();
  // One folder pair with different names on its two sides.
  const FolderAlignId a = folder_at(s, "a/");
  // Only the right side's name changes; the pair stays one pair. So the two path captions must be
  // built from each side's own names: "a/b/" and "A/b/".
  s.sides[1].folder(*s.folder_align(a).sides[1]).name = "A";
  Fixture f(std::move(s));
  auto measure = std::make_shared<RecordingMeasure>();
  const auto metrics = recording_metrics(measure);
  f.in.header_metrics = &metrics;
  f.in.list_layout = true;
  const auto p = f.project();
  EXPECT_EQ(render(f.s, p), "x y z");
  const FolderAlignId ab = folder_at(f.s, "a/b/");
  EXPECT_EQ(*p.left_paths.at(ab), "a/b/");
  EXPECT_EQ(*p.right_paths.at(ab), "A/b/");
  const FolderAlignId r = folder_at(f.s, "r/");
  EXPECT_EQ(*p.left_paths.at(r), "r/");  // a one-sided folder is named by its other side
  EXPECT_FALSE(p.right_paths.contains(r));
  // Each text is a full path at depth 0, since list layout does not indent. x has two sides and is
  // measured twice, y and z have one side each and are measured once.
  EXPECT_EQ(measure->seen, (std::vector<std::string>{"a/b/x@0", "A/b/x@0", "l/y@0", "r/z@0"}));
}

TEST(Project, WrappedNamesAndDetailsScaleEveryHeight) {
  SessionBuilder b;
  b.file(0, "p", 1);
  b.file(1, "p", 2);
  Session s = b.build();
  s.sides[0].files.mut(0).name = std::string(50, 'l');   // 2 lines of 40 cells
  s.sides[1].files.mut(0).name = std::string(100, 'r');  // 3 lines
  Fixture f(std::move(s));
  NaturalRowMetrics metrics;
  metrics.width = 10;  // below the floor: 40 pixels
  metrics.measure = std::make_shared<MonospaceMeasure>(1.0f, 4);
  metrics.measure_budget = 1000;
  metrics.char_width = 1;
  f.in.header_metrics = &metrics;
  f.in.header_scale = 1.25f;
  // A fixed answer in place of real detail blocks: 4 lines, 300 wide. The width is larger than
  // that of the wrapped names, so it must come out as the widest of the projection.
  f.in.detail_lines = [](AlignId, uint16_t depth, const NaturalRowMetrics&, uint64_t&) {
    EXPECT_EQ(depth, 0);
    return DetailLayout{4, 300};
  };
  const auto p = f.project();
  ASSERT_EQ(p.roll.size(), 1u);
  const Align row = *p.roll.first();
  EXPECT_EQ(row.rows, 8.75);
  // The pair differs as a whole, so its details count as changed height along with the header.
  EXPECT_EQ(row.changed, 8.75);
  EXPECT_EQ(row.left_only, 0);
  EXPECT_EQ(row.entries, 1u);
  EXPECT_EQ(p.widest, 300);
}

// A run normally starts at an item that has a row in the input; here that row is removed first.
// The run must still stand in its place and be one scaled header tall, 1.5, just like the run of
// c1, whose row is present.
TEST(Project, ARunWithoutAnInputRowIsOneScaledHeaderTall) {
  Fixture f(runs());
  std::vector<Align> rows;
  const AlignId sub = pair_at(f.s, "f/sub/");
  for (const Align& r : f.roll)
    if (r.align_id() != sub) rows.push_back(r);
  f.roll = AlignedRoll::from_items(rows);
  f.in.matching_mode = MatchingMode::Collapse;
  f.in.header_scale = 1.5f;
  const auto p = f.project();
  // Collapse keeps no context, so a6 folds too: sub/ and a1 to a6 make 7.
  EXPECT_EQ(render(f.s, p), "f/ [sub/+7] b [c1+3]");
  const Align run = *entry_at_index(p.roll, 1);
  EXPECT_EQ(run.rows, 1.5);
  EXPECT_EQ(run.changed, 0);
  EXPECT_EQ(entry_at_index(p.roll, 3)->rows, 1.5);
}

// x and y of a/ are open, with two and one region pairings.
Session with_regions() {
  Session s = basic();
  const FileAlignId x = file_at(s, "a/x"), y = file_at(s, "a/y");
  // A region's id is its position in the session's list, so it is taken from the size before the
  // push. The pair keeps the id as well, which gives it the order of its content rows.
  auto add = [&](FileAlignId f, RegionAlignKind kind) {
    const RegionAlignId r(uint32_t(s.region_aligns.size()));
    s.region_aligns.push_back(RegionAlign{{}, kind, f});
    s.file_align(f).regions.push_back(r);
  };
  add(x, RegionAlignKind::Same);
  // y's pairing is added between the two of x on purpose: x then owns the ids 0 and 2, and its
  // rows must follow its own list and not the run of ids.
  add(y, RegionAlignKind::Changed);
  add(x, RegionAlignKind::Same);
  return s;
}

// Heights are given per pair, in the order of that pair's regions: for x, region 0 is 3 rows tall
// and region 2 is 2 rows; for y, region 1 is 4.
std::unordered_map<FileAlignId, std::vector<RegionRows>> open_regions(const Session& s) {
  return {{file_at(s, "a/x"), {RegionRows{3}, RegionRows{2}}}, {file_at(s, "a/y"), {RegionRows{4}}}};
}

// A null set of content pairs leaves all content rows in; a set keeps just the rows of the pairs
// it names, so x loses #0 and #2 and keeps its header.
TEST(Project, OnlyContentPairsKeepTheirContentRows) {
  const Session s = with_regions();
  Fixture f(s, open_regions(s));
  EXPECT_EQ(f.rows(), "a/ x #0 #2 y #1 b/ z c/ w top.txt");
  const std::unordered_set<FileAlignId> expanded{file_at(f.s, "a/y")};
  f.in.content_pairs = &expanded;
  EXPECT_EQ(f.rows(), "a/ x y #1 b/ z c/ w top.txt");
  // A measured height replaces the one in the input roll: region 1 goes from 4 rows to 2.5. It
  // stands at index 3, after a/, x and y.
  const std::unordered_map<RegionAlignId, RollHeights> measured{{RegionAlignId(1), RollHeights{2.5, 1, 0, 0, 1}}};
  f.in.region_heights = &measured;
  EXPECT_EQ(entry_at_index(f.project().roll, 3)->heights(), (RollHeights{2.5, 1, 0, 0, 1}));
}

// A root shows what is below it without its own header, while a lone item shows its header and
// everything below it. Set together, the lone item decides.
TEST(Project, LoneAndRootPickWhatIsShown) {
  Fixture f(basic());
  f.in.root = folder_at(f.s, "a/");
  EXPECT_EQ(f.rows(), "x y");
  f.in.lone = pair_at(f.s, "a/y");
  EXPECT_EQ(f.rows(), "y");
  f.in.root.reset();
  f.in.lone = pair_at(f.s, "b/");
  EXPECT_EQ(f.rows(), "b/ z");
}

// A narrowed or dismissed walk sorts only the children it keeps: its rows
// must be exactly the kept rows of the same walk over everything, in every
// sort and grouping.
TEST(Project, LeftOutChildrenLeaveTheOthersInTheirSortedOrder) {
  // The oracle is the same projection without narrowing or dismissal, filtered afterwards. The
  // matching mode is Show, so that each item has its own row and no run could swallow one.
  std::mt19937 rng(11);
  const char* names[] = {"b", "A", "c10", "c9", "a.txt", "B.log", "z", "m 2", "m 10", "x.y.z"};
  for (int round = 0; round < 30; ++round) {
    SessionBuilder b;
    for (int k = 0; k < 40; ++k) {
      // One path in three gets a further folder level. Few names and digits make for many near
      // ties, which is where a sort over fewer children could go wrong.
      const std::string path = std::string(names[rng() % 3]) + "/" + names[rng() % 10] + std::to_string(k % 7) +
                               (rng() % 3 ? "" : "/") + names[rng() % 10];
      for (uint32_t side = 0; side < 2; ++side)
        if (rng() % 4) b.file(side, path, rng() % 50);
    }
    Fixture f(b.build());
    SortConfig order;
    order.ascending = rng() % 2;
    order.grouping = sort::SortGrouping(rng() % 3);
    order.key = sort::SortKey(rng() % 4);
    f.in.sort = order;
    f.in.matching_mode = MatchingMode::Show;
    const std::vector<Align> all = rows_of(f.project().roll);
    std::vector<FileAlignId> kept;
    // About a third of the files are kept, and about an eighth of all rows dismissed, folders
    // included, so whole branches fall out as well.
    for (size_t i = 0; i < f.s.file_aligns.size(); ++i)
      if (rng() % 3 == 0) kept.push_back(FileAlignId(uint32_t(i)));
    const OnlyFiles narrowing = OnlyFiles::of(f.s, kept);
    std::unordered_set<AlignId> dismissed;
    for (const Align& row : all)
      if (rng() % 8 == 0) dismissed.insert(row.align_id());
    f.in.narrowing = &narrowing;
    f.in.dismissed = &dismissed;
    const auto shown = [&](AlignId id) {
      if (const auto* file = std::get_if<FileAlignId>(&id.value)) return narrowing.files.contains(*file);
      return narrowing.folders.contains(std::get<FolderAlignId>(id.value));
    };
    // What survives: shown, not dismissed, and every folder above it too.
    const auto parent = [&](AlignId id) {
      if (const auto* file = std::get_if<FileAlignId>(&id.value)) return f.s.file_align(*file).parent;
      return f.s.folder_align(std::get<FolderAlignId>(id.value)).parent;
    };
    std::vector<Align> want;
    for (const Align& row : all) {
      const AlignId id = row.align_id();
      bool keep = shown(id) && !dismissed.contains(id);
      // The climb stops below the root, which has no row and so cannot be dismissed. The narrowing
      // needs no check on the way up, because it already holds all folders above its files.
      for (auto p = parent(id); keep && p && *p != f.s.root_align().id; p = f.s.folder_align(*p).parent)
        keep = !dismissed.contains(AlignId::folder(*p));
      if (keep) want.push_back(row);
    }
    const std::vector<Align> got = rows_of(f.project().roll);
    // Asserted, not expected: the loop below indexes both lists by the same counter and would run
    // past the shorter one.
    ASSERT_EQ(got.size(), want.size()) << round;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].align_id(), want[i].align_id()) << round << " " << i;
  }
}

// The default order puts the folder first, ignores case and compares digits as numbers, so file10
// comes after File2 and not after file1.
TEST(Project, SortsChildrenAndCountsComparisons) {
  SessionBuilder b;
  for (const char* n : {"file10", "File2", "file1", "dir9/"}) {
    if (std::string_view(n).ends_with('/'))
      b.folder(0, n);
    else
      b.file(0, n, 1);
  }
  Fixture f(b.build());
  f.in.sort = SortConfig{};
  const auto p = f.project();
  EXPECT_EQ(render(f.s, p), "dir9/ file1 File2 file10");
  EXPECT_GT(p.comparisons, 0u);
}

// One chain of folders, so deep that a walk calling itself for each level would risk the stack.
// The session is put together by hand, with folder i holding just folder i + 1 on both sides.
// Making the fixture also runs the statuses and the input roll over the same chain.
TEST(Project, TenThousandLevelsDeepWalkWithoutDeepRecursion) {
  Session s;
  constexpr uint32_t kDepth = 10'000;
  for (auto& side : s.sides) {
    for (uint32_t i = 0; i <= kDepth; ++i) {
      core::model::FolderStat f;
      f.id = FolderId(i);
      // Folder 0 is the root: no parent and an empty name. The last folder gets no child, which
      // ends the chain.
      if (i) f.parent = FolderId(i - 1);
      f.name = i ? "d" : "";
      if (i < kDepth) f.folders.push_back(FolderId(i + 1));
      side.folders.push_back(f);
    }
  }
  for (uint32_t i = 0; i <= kDepth; ++i) {
    FolderAlign fa;
    fa.id = FolderAlignId(i);
    fa.sides = {FolderId(i), FolderId(i)};
    if (i) fa.parent = FolderAlignId(i - 1);
    if (i < kDepth) fa.folders.push_back(FolderAlignId(i + 1));
    s.folder_aligns.push_back(fa);
  }
  // Gives each folder a slot, left empty.
  for (auto& index : s.folder_align_of) index.assign(kDepth + 1, std::nullopt);
  Fixture f(std::move(s));
  f.in.sort = SortConfig{};
  f.in.list_layout = false;
  f.in.header_scale = 0.5f;
  const auto p = f.project();
  // The chain has 10,001 folders, but the root has no row. The height of 5,000 can be compared
  // exactly, because a half is exact in binary and so is each sum of halves.
  EXPECT_EQ(p.roll.summary().entries, kDepth);
  EXPECT_EQ(p.roll.summary().rows, kDepth * 0.5);
  f.in.list_layout = true;
  // Folders have no rows in list layout and there are no files, so nothing is left.
  EXPECT_TRUE(f.project().roll.empty());
}

// A missing side must give no name, which is not the same as an empty one. Folder names come
// without the slash, and a region id has no name on either side.
TEST(HeaderNames, SidesWithoutItemsGiveNone) {
  const Session s = basic();
  const auto z = header_names(s, pair_at(s, "b/z"));
  EXPECT_EQ(z[0], "z");
  EXPECT_EQ(z[1], std::nullopt);
  const auto c = header_names(s, pair_at(s, "c/"));
  EXPECT_EQ(c[0], std::nullopt);
  EXPECT_EQ(c[1], "c");
  EXPECT_EQ(header_names(s, AlignId::region(RegionAlignId(0))), (std::array<std::optional<std::string_view>, 2>{}));
}

TEST(Projector, FastPathsAreReadyAtOnceAndTheNewestRequestWins) {
  Fixture f(runs());
  // With `sorted` set the request asks for Collapse, which needs a real walk; without it the
  // inputs change nothing and the shortcut applies. The session and statuses are shared copies, so
  // a request does not depend on the fixture.
  auto request = [&](uint64_t generation, bool sorted) {
    auto r = std::make_shared<ProjectRequest>();
    r->generation = generation;
    r->input = f.roll;
    r->session = std::make_shared<const Session>(f.s);
    r->statuses = std::make_shared<const SessionStatuses>(f.st);
    if (sorted) r->matching_mode = MatchingMode::Collapse;
    return r;
  };
  // Atomic, so that the count holds even if the callback runs on another thread. Declared before
  // the projector, it also outlives it, and a late callback still finds it.
  std::atomic<int> ready{0};
  Projector p([&] { ++ready; });
  EXPECT_EQ(p.take(), std::nullopt);
  p.request(request(1, false));
  // Taken without waiting: a shortcut request must have its result ready when `request` returns,
  // and leave the projector idle.
  auto done = p.take();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->generation, 1u);
  EXPECT_TRUE(done->projection->roll.same_root(f.roll));
  EXPECT_FALSE(p.busy());

  // Three requests in a row: the last one's rows are what is left to take.
  for (uint64_t g = 2; g <= 4; ++g) p.request(request(g, true));
  // After the wait only the result of generation 4 may be left. How many of the older walks ran to
  // their end is not fixed, which is why the ready count is checked as at least 1.
  p.wait_idle();
  done = p.take();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->generation, 4u);
  EXPECT_EQ(render(f.s, *done->projection), "f/ [sub/+7] b [c1+3]");
  EXPECT_GE(ready.load(), 1);
  // Taking a result removes it, so a second take without a new request gives nothing.
  EXPECT_EQ(p.take(), std::nullopt);

  // A fast path asked after a slow one stays: the slow result is older.
  p.request(request(5, true));
  // The shortcut result of generation 6 is there at once, while the walk of 5 may still be
  // running. When that ends it must neither replace the newer result nor turn up after it.
  p.request(request(6, false));
  p.wait_idle();
  done = p.take();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->generation, 6u);
  EXPECT_EQ(p.take(), std::nullopt);
}

// ---- Look-ups

Align row(AlignKind kind, uint32_t id, double rows, double changed = 0, double left = 0, double right = 0) {
  // The last field is the number of entries, 1 for a single row.
  return Align{kind, id, rows, changed, left, right, 1};
}

// File 0 (height 1), its content 0 and 1 (2 and 3 rows), file 1 (height
// 1.5), file 2, content 2 (1 row).
AlignedRoll open_pair_roll() {
  // The tops are 0, 1, 3, 6, 7.5 and 8.5, and the total is 9.5. Most look-up tests below take
  // their expected numbers from these.
  return AlignedRoll::from_items({row(AlignKind::File, 0, 1), row(AlignKind::Content, 0, 2),
                                  row(AlignKind::Content, 1, 3), row(AlignKind::File, 1, 1.5),
                                  row(AlignKind::File, 2, 1), row(AlignKind::Content, 2, 1)});
}

// A position outside the rows goes to the nearest end, and NaN goes to the first row. A position
// on a border belongs to the row that starts there: 6.0 gives row 3, while 5.99 is still in row 2,
// which starts at 3. Index and id look-ups do not clamp but give nothing.
TEST(Lookups, PositionsClampIntoTheRows) {
  const AlignedRoll roll = open_pair_roll();  // total 9.5
  using P = std::optional<std::pair<uint32_t, double>>;
  EXPECT_EQ(entry_at_row(roll, -5), (P{{0, 0.0}}));
  EXPECT_EQ(entry_at_row(roll, std::nan("")), (P{{0, 0.0}}));
  EXPECT_EQ(entry_at_row(roll, 9.5), (P{{5, 8.5}}));
  EXPECT_EQ(entry_at_row(roll, 1e9), (P{{5, 8.5}}));
  EXPECT_EQ(entry_at_row(roll, 6.0), (P{{3, 6.0}}));
  EXPECT_EQ(entry_at_row(roll, 5.99), (P{{2, 3.0}}));
  EXPECT_EQ(entry_at_row(AlignedRoll{}, 0), std::nullopt);
  EXPECT_EQ(entry_at_index(roll, 6), std::nullopt);
  EXPECT_EQ(top_of_index(roll, 4), 7.5);
  EXPECT_EQ(top_of_index(roll, 6), std::nullopt);
  EXPECT_EQ(locate_span(roll, AlignId::file(FileAlignId(1))), (std::optional<std::pair<double, double>>{{6.0, 7.5}}));
  EXPECT_EQ(index_of(roll, AlignId::region(RegionAlignId(2))), 5u);
  EXPECT_EQ(locate(roll, AlignId::file(FileAlignId(9))), std::nullopt);
}

// A range counts as half open: the row cut by its start is included, as 7.5 is for a start at 7.6,
// but a row starting at its end is not. Unlike the look-up of a single position, a range past the
// last row gives nothing.
TEST(Lookups, RangesTakeEveryRowStartingBeforeTheEnd) {
  const AlignedRoll roll = open_pair_roll();
  auto tops = [&](double a, double b) {
    std::vector<double> out;
    for (const auto& p : entries_in_range(roll, a, b)) out.push_back(p.top);
    return out;
  };
  EXPECT_EQ(tops(-2, 3.5), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(tops(3, 3.0), (std::vector<double>{}));
  EXPECT_EQ(tops(7.6, 100), (std::vector<double>{7.5, 8.5}));
  EXPECT_EQ(tops(9.5, 100), (std::vector<double>{}));
}

// Capturing keeps the offset as it is, even outside the rows: at 20 the anchor is the last row,
// top 8.5, with an offset of 11.5. Restoring adds the two up to 20 and only then clamps to the
// total of 9.5.
TEST(Lookups, AnchorsCaptureAndRestore) {
  const AlignedRoll roll = open_pair_roll();
  const auto a = capture_anchor(roll, -3);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (RowAnchor{AlignId::file(FileAlignId(0)), -3}));
  EXPECT_EQ(restore_anchor(roll, *a), 0.0);
  const auto end = capture_anchor(roll, 20);
  EXPECT_EQ(*end, (RowAnchor{AlignId::region(RegionAlignId(2)), 20 - 8.5}));
  EXPECT_EQ(restore_anchor(roll, *end), 9.5);
  EXPECT_EQ(restore_anchor(roll, RowAnchor{AlignId::file(FileAlignId(1)), 0.25}), 6.25);
  EXPECT_EQ(restore_anchor(roll, RowAnchor{AlignId::file(FileAlignId(7)), 0}), std::nullopt);
  EXPECT_EQ(capture_anchor(AlignedRoll{}, 1), std::nullopt);
}

// Steps start at any row but land on headers: from 0 the next is 3, past two content rows, and
// from content row 2 the one above is 0. Past either end there is no result.
TEST(Lookups, HeadersStepOverContent) {
  const AlignedRoll roll = open_pair_roll();
  EXPECT_EQ(step_header(roll, 0, 1), 3u);
  EXPECT_EQ(step_header(roll, 3, -1), 0u);
  EXPECT_EQ(step_header(roll, 2, -1), 0u);
  EXPECT_EQ(step_header(roll, 4, 1), std::nullopt);  // the last header
  EXPECT_EQ(step_header(roll, 0, -1), std::nullopt);
  EXPECT_EQ(header_near_row(roll, 4.0), 3u);  // content in the middle: the next header below
  EXPECT_EQ(header_near_row(roll, 9.0), 4u);  // content at the very end: its pair's header
  EXPECT_EQ(header_near_row(roll, 6.1), 3u);
  EXPECT_EQ(header_near_row(AlignedRoll{}, 0), std::nullopt);
  // The bounds may come in either order, both are included, and a stretch of content rows alone
  // gives no ids.
  EXPECT_EQ(header_ids_between(roll, 4, 0),
            (std::vector<AlignId>{AlignId::file(FileAlignId(0)), AlignId::file(FileAlignId(1)),
                                  AlignId::file(FileAlignId(2))}));
  EXPECT_EQ(header_ids_between(roll, 1, 2), (std::vector<AlignId>{}));
}

// Looks for the first header below the removed rows, and above them if there is none. Removing f1
// and f2 leaves nothing below, so f0 is the answer, and not content 1, although that row is the
// nearest above. Ids that are not in the roll give nothing.
TEST(Lookups, NextSurvivingRow) {
  const AlignedRoll roll = open_pair_roll();
  const AlignId f0 = AlignId::file(FileAlignId(0)), f1 = AlignId::file(FileAlignId(1)),
                f2 = AlignId::file(FileAlignId(2));
  EXPECT_EQ(next_surviving_row(roll, std::vector<AlignId>{f0, f1, f2}), std::nullopt);
  EXPECT_EQ(next_surviving_row(roll, std::vector<AlignId>{f1, f2}), f0);
  EXPECT_EQ(next_surviving_row(roll, std::vector<AlignId>{f0}), f1);
  EXPECT_EQ(next_surviving_row(roll, std::vector<AlignId>{f2, f0}), f1);
  EXPECT_EQ(next_surviving_row(roll, std::vector<AlignId>{AlignId::file(FileAlignId(8))}), std::nullopt);
}

TEST(Lookups, AnchorsAfterCollapsingAndInListLayout) {
  Fixture f(basic());
  const auto before = f.project();
  const std::unordered_set<FolderAlignId> collapsed{folder_at(f.s, "a/")};
  f.in.collapsed = &collapsed;
  const auto after = f.project();
  // A file inside the collapsed folder: the first row after its subtree.
  const RowAnchor on_y{pair_at(f.s, "a/y"), 0.5};
  // The result is the exact top of b/: the offset of 0.5 belonged to the lost row and is dropped.
  EXPECT_EQ(restore_anchor_nearest(after.roll, &before.roll, f.s, on_y), locate(after.roll, pair_at(f.s, "b/")));
  // Without the old roll nothing tells what came after the collapsed folder, so there is no
  // answer.
  EXPECT_EQ(restore_anchor_nearest(after.roll, nullptr, f.s, on_y), std::nullopt);
  // Nothing after the subtree: the folder's own header.
  const std::vector<Align> old_rows{*entry_at_index(before.roll, 5), *entry_at_index(before.roll, 6)};  // c/ w
  const AlignedRoll old_tail = AlignedRoll::from_items(old_rows);
  // The old rows are just c/ and w, and the new ones c/ alone. No row follows the lost subtree, so
  // the anchor falls back to the header of the folder above, at 0.
  const AlignedRoll new_tail = AlignedRoll::from_items({old_rows[0]});
  EXPECT_EQ(restore_anchor_nearest(new_tail, &old_tail, f.s, RowAnchor{pair_at(f.s, "c/w"), 0}), 0.0);
  // A folder whose own row is gone while its files show: the first of them.
  f.in.collapsed = nullptr;
  f.in.list_layout = true;
  const auto list = f.project();
  EXPECT_EQ(restore_anchor_nearest(list.roll, &before.roll, f.s, RowAnchor{pair_at(f.s, "a/"), 0.7}),
            locate(list.roll, pair_at(f.s, "a/x")));
  // This case works without the old roll, because the files below b/ are found through the
  // session.
  EXPECT_EQ(restore_anchor_nearest(list.roll, nullptr, f.s, RowAnchor{pair_at(f.s, "b/"), 0}),
            locate(list.roll, pair_at(f.s, "b/z")));
}

// A partly passed row adds its class heights times the distance into it, divided by its height or
// by 1, whichever is larger. Height 2 at 0.5 gives 2 * 0.25 = 0.5; height 0.5 at 0.25 gives 0.5 *
// 0.25 = 0.125. Once passed, a row counts in full.
TEST(Lookups, ClassHeightsTakeTheFractionOverAtLeastOneRow) {
  const AlignedRoll tall = AlignedRoll::from_items({row(AlignKind::File, 0, 2, 2)});
  EXPECT_EQ(class_heights_up_to(tall, {}, 0.5).changed, 0.5);
  const AlignedRoll thin = AlignedRoll::from_items({row(AlignKind::File, 0, 0.5, 0.5), row(AlignKind::File, 1, 1, 1, 1)});
  EXPECT_EQ(class_heights_up_to(thin, {}, 0.25).changed, 0.125);
  const auto at_one = class_heights_up_to(thin, {}, 1.0);
  EXPECT_EQ(at_one.changed, 0.5 + 0.5);
  EXPECT_EQ(at_one.left_only, 0.5);
  // `rows` sums just the rows wholly above the position, so the half of the second row is not in
  // it.
  EXPECT_EQ(at_one.rows, 0.5);
  EXPECT_EQ(class_heights_up_to(thin, {}, -1).changed, 0);
  EXPECT_EQ(class_heights_up_to(thin, {}, 99).changed, 1.5);

  // A content row asks the region source for the stretch above y.
  const AlignedRoll content = AlignedRoll::from_items({row(AlignKind::Content, 4, 10, 6)});
  // Stands for the real change positions in a region: changed lines show up only past 5. The
  // stretch is given relative to the row's own top, from 0.
  const RegionChangeSource source = [](RegionAlignId r, double from, double to) -> std::optional<RollHeights> {
    EXPECT_EQ(r, RegionAlignId(4));
    EXPECT_EQ(from, 0);
    return RollHeights{0, to > 5 ? 3.0 : 0.0, 0, 1, 0};
  };
  const auto h = class_heights_up_to(content, source, 7);
  // The 3 is the source's answer for 0 to 7; the share of the row's own changed height, 0.7 * 6,
  // is not used. Without a source, as in the last check, that share is all there is: 5 of 10 rows
  // give 3.
  EXPECT_EQ(h.changed, 3);
  EXPECT_EQ(h.right_only, 1);
  EXPECT_EQ(class_heights_up_to(content, {}, 5).changed, 0.5 * 6);
}

// The span may be larger than the rows: one row over a span of 50 in 50 buckets makes each bucket
// 1 tall, and just the first is filled. A span smaller than the total is raised to it, so a span
// of 0 over 6 rows gives three buckets of 2.
TEST(Lookups, PlacedBuckets) {
  const AlignedRoll one = AlignedRoll::from_items({row(AlignKind::File, 0, 1, 1)});
  const auto b = placed_buckets(one, 50, {}, 50);
  ASSERT_EQ(b.size(), 50u);
  EXPECT_EQ(b[0], (ClassDensity{1, 0, 0}));
  for (size_t i = 1; i < b.size(); ++i) EXPECT_EQ(b[i], ClassDensity{}) << i;

  const AlignedRoll sided = AlignedRoll::from_items(
      {row(AlignKind::File, 0, 2, 2, 2), row(AlignKind::File, 1, 2), row(AlignKind::File, 2, 2, 2, 0, 2)});
  // Left-only and right-only heights are part of the changed height, so a row that is wholly
  // one-sided leaves 0 for modified.
  EXPECT_EQ(placed_buckets(sided, 3, {}, 0),
            (std::vector<ClassDensity>{{0, 1, 0}, {0, 0, 0}, {0, 0, 1}}));
  EXPECT_EQ(placed_buckets(sided, 0, {}, 0).size(), 0u);
  EXPECT_EQ(placed_buckets(AlignedRoll{}, 2, {}, 10), (std::vector<ClassDensity>(2)));
}

// The buckets move one cursor forward over the rows: each bucket as the
// heights above its bounds, each looked up on its own, give it, over rows of no
// height, content rows asking their source and bucket counts finer and
// coarser than the rows.
TEST(Lookups, PlacedBucketsAreTheHeightsAboveEachBound) {
  std::mt19937 rng(31);
  const RegionChangeSource source = [](RegionAlignId, double, double to) -> std::optional<RollHeights> {
    // Changed minus left and right is to / 2 - to / 8 - to / 4 = to / 8, so no class drops below
    // zero.
    return RollHeights{0, to / 2, to / 8, to / 4, 0};
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<Align> rows;
    const size_t n = 1 + rng() % 60;
    for (size_t i = 0; i < n; ++i) {
      // A quarter of the rows has no height; the others are 0.5 to 4.5 tall in steps of a half.
      const double h = rng() % 4 == 0 ? 0.0 : double(1 + rng() % 9) / 2;
      const double changed = rng() % 2 ? h : 0.0;
      rows.push_back(row(rng() % 3 == 0 ? AlignKind::Content : AlignKind::File, uint32_t(i), h, changed,
                         changed / 3, changed / 4));
    }
    const AlignedRoll roll = AlignedRoll::from_items(rows);
    const double total = roll.summary().rows;
    for (const uint32_t count : {1u, 7u, 64u, 500u}) {
      const double span = rng() % 2 ? total : total * 1.5;
      const std::vector<ClassDensity> got = placed_buckets(roll, count, source, span);
      ASSERT_EQ(got.size(), count);
      // Rows of no height at all leave nothing to divide by; for them the number of buckets is all
      // that is checked.
      if (!(total > 0)) continue;
      const double b = std::max(span, total) / count;
      RollHeights prev;
      for (uint32_t i = 1; i <= count; ++i) {
        // The heights above a bound are cumulative, so a bucket is the difference to the previous
        // bound. Bounds past the last row are held at the total, which makes those buckets come
        // out as zero.
        const RollHeights h = class_heights_up_to(roll, source, std::min(b * i, total));
        const double dc = (h.changed - prev.changed) / b, dl = (h.left_only - prev.left_only) / b;
        const double dr = std::clamp((h.right_only - prev.right_only) / b, 0.0, 1.0);
        const ClassDensity want{float(std::clamp(dc - dl - dr, 0.0, 1.0)), float(std::clamp(dl, 0.0, 1.0)),
                                float(dr)};
        // The cursor sums the rows it passes, a seek the subtrees': the two
        // may round apart.
        const auto where = [&] { return fmt::format("round {}, {} buckets, bucket {}", round, count, i - 1); };
        ASSERT_NEAR(got[i - 1].modified, want.modified, 1e-6) << where();
        ASSERT_NEAR(got[i - 1].left_only, want.left_only, 1e-6) << where();
        ASSERT_NEAR(got[i - 1].right_only, want.right_only, 1e-6) << where();
        prev = h;
      }
    }
  }
}

// ---- The indexed look-ups against the Parts' linear walks.

// The first row of each id with its index and top, summed row by row.
std::unordered_map<AlignId, std::pair<uint32_t, double>> linear_walk(const AlignedRoll& roll) {
  // The reference for the indexed look-ups. `emplace` does not overwrite, so a repeated id keeps
  // its first place.
  std::unordered_map<AlignId, std::pair<uint32_t, double>> out;
  double top = 0;
  uint32_t i = 0;
  for (const Align& r : roll) {
    out.emplace(r.align_id(), std::pair{i, top});
    top += r.rows;
    i += r.entries;
  }
  return out;
}

// A random comparison of up to `files` file pairs: nested folders, every
// status, and moves with their ghosts.
Session random_session(std::mt19937& rng, size_t files) {
  SessionBuilder b;
  std::vector<std::string> folders{""};
  for (size_t i = 0; i < files / 8 + 1; ++i) {
    std::string parent = folders[rng() % folders.size()];
    // A folder already more than five levels deep is not nested further; its child starts at the
    // root again.
    if (std::count(parent.begin(), parent.end(), '/') > 5) parent = "";
    folders.push_back(parent + "d" + std::to_string(i) + "/");
  }
  std::vector<std::pair<std::string, std::string>> moved;
  for (size_t i = 0; i < files; ++i) {
    const std::string dir = folders[rng() % folders.size()];
    // The running number at the end makes each name unique, so no two draws can hit the same path.
    const std::string name = (rng() % 2 ? "F" : "f") + std::to_string(rng() % 50) + "_" + std::to_string(i);
    // Of ten kinds, 0 to 5 are identical pairs, 6 differs, 7 is left only, 8 is right only and 9
    // is a move.
    const int kind = rng() % 10;
    if (kind == 9) {
      const std::string to = folders[rng() % folders.size()];
      // A move into its own folder would be no move, so the draw is dropped. The session can
      // therefore have fewer files than asked for.
      if (to == dir) continue;
      b.file(0, dir + name, 5);
      b.file(1, to + name, 5);
      moved.emplace_back(dir + name, to + name);
      continue;
    }
    if (kind != 8) b.file(0, dir + name, 1);
    if (kind != 7) b.file(1, dir + name, kind == 6 ? 2 : 1);
  }
  for (const auto& f : folders)
    if (!f.empty() && rng() % 4 == 0) b.folder(int(rng() % 2), f);
  Session s = b.build();
  for (const auto& [from, to] : moved) make_move(s, from, to);
  return s;
}

// Sets each projection option at random and checks every id of the session, shown or not, against
// a plain walk over the rows.
TEST(Lookups, IndexedLookUpsEqualTheLinearWalksOnRandomProjections) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 30; ++round) {
    Fixture f(random_session(rng, 1 + rng() % 2000));
    const size_t n_files = f.s.file_aligns.size(), n_folders = f.s.folder_aligns.size();
    std::unordered_set<FolderAlignId> collapsed;
    std::unordered_set<AlignId> dismissed;
    std::vector<FileAlignId> hits;
    for (size_t i = 0; i < n_folders / 10; ++i) collapsed.insert(FolderAlignId(uint32_t(rng() % n_folders)));
    // With no files the loop bound is 0 as well, so the modulo by `n_files` is not reached.
    for (size_t i = 0; i < n_files / 20; ++i) dismissed.insert(AlignId::file(FileAlignId(uint32_t(rng() % n_files))));
    for (size_t i = 0; i < n_files / 3; ++i) hits.push_back(FileAlignId(uint32_t(rng() % n_files)));
    const OnlyFiles narrowing = OnlyFiles::of(f.s, hits);
    if (rng() % 2) f.in.collapsed = &collapsed;
    if (rng() % 2) f.in.dismissed = &dismissed;
    if (rng() % 4 == 0) f.in.narrowing = &narrowing;
    if (rng() % 5) f.in.matching_mode = MatchingMode(rng() % 4);
    f.in.matching_context = uint8_t(rng() % 3);
    f.in.list_layout = rng() % 3 == 0;
    f.in.header_scale = rng() % 2 ? 1.0f : 0.25f + float(rng() % 100) / 37.0f;
    if (rng() % 2) f.in.sort = SortConfig{bool(rng() % 2), bool(rng() % 2), bool(rng() % 2), sort::SortGrouping(rng() % 3),
                                          sort::SortKey(rng() % 4)};
    const auto p = f.project();
    const AlignedRoll& roll = p.roll;
    const IndexById index = IndexById::of(roll);

    const RollHeights total = roll.summary();
    double rows = 0;
    uint64_t entries = 0;
    std::unordered_set<AlignId> ids;
    for (const Align& r : roll) {
      rows += r.rows;
      entries += r.entries;
      // An index by id needs this: if two rows shared an id, a look-up could not tell which one
      // was meant.
      EXPECT_TRUE(ids.insert(r.align_id()).second) << "ids are unique: " << r.align_id().debug();
    }
    ASSERT_EQ(total.entries, entries);
    ASSERT_EQ(total.entries, roll.size());
    ASSERT_NEAR(total.rows, rows, 1e-9);

    for (uint32_t i = 0; i < total.entries; ++i) {
      const auto top = top_of_index(roll, i);
      ASSERT_TRUE(top);
      // Looking up a row's own top must give that row back. This holds because the scale is at
      // least 0.25, so no row is without height and no two rows share a top.
      ASSERT_EQ(entry_at_row(roll, *top)->first, i) << "round " << round << " row " << i;
    }
    const auto reference = linear_walk(roll);
    size_t sampled = 0;
    auto check = [&](AlignId id) {
      const auto want = reference.find(id);
      const auto got = locate(roll, index, id);
      // An id left out by the options must miss in the index just as it misses in the walk.
      ASSERT_EQ(index_of(index, id).has_value(), want != reference.end()) << id.debug();
      ASSERT_EQ(got.has_value(), want != reference.end()) << id.debug();
      // The linear forms themselves, on a sample: each walks the roll.
      if (sampled < 3 || rng() % 64 == 0) {
        // The forms without an index go through the whole roll, so running them for each id would
        // take quadratic time. The first three ids and about one in 64 of the others are enough to
        // tie them to the indexed forms.
        ++sampled;
        EXPECT_EQ(index_of(roll, id), index_of(index, id));
        EXPECT_EQ(locate(roll, id), got);
        EXPECT_EQ(locate_span(roll, id), locate_span(roll, index, id));
        EXPECT_EQ(restore_anchor(roll, RowAnchor{id, -0.5}), restore_anchor(roll, index, RowAnchor{id, -0.5}));
      }
      if (!got) return;
      EXPECT_EQ(*index_of(index, id), want->second.first);
      EXPECT_NEAR(*got, want->second.second, 1e-9);
      const auto span = locate_span(roll, index, id);
      EXPECT_EQ(span->first, *got);
      EXPECT_NEAR(*restore_anchor(roll, index, RowAnchor{id, 0.125}), std::min(want->second.second + 0.125, rows),
                  1e-9);
    };
    for (size_t i = 0; i < n_files; ++i) check(AlignId::file(FileAlignId(uint32_t(i))));
    for (size_t i = 0; i < n_folders; ++i) check(AlignId::folder(FolderAlignId(uint32_t(i))));
    // No pair is open in these sessions, so there are no content rows and a region id has to miss.
    check(AlignId::region(RegionAlignId(0)));
    EXPECT_GT(sampled, 0u);
  }
}

// Reindexing in place from one projection to another (narrowed and not,
// collapsed and not) answers as an index built afresh for the second, for
// every id of the session, and again on the way back.
TEST(Lookups, AnIndexMovedToAnotherRollInPlaceAnswersAsOneBuiltForIt) {
  std::mt19937 rng(77);
  for (int round = 0; round < 20; ++round) {
    Fixture f(random_session(rng, 1 + rng() % 1500));
    const size_t n_files = f.s.file_aligns.size(), n_folders = f.s.folder_aligns.size();
    std::vector<FileAlignId> hits;
    for (size_t i = 0; i < n_files / 4; ++i) hits.push_back(FileAlignId(uint32_t(rng() % n_files)));
    const OnlyFiles narrowing = OnlyFiles::of(f.s, hits);
    std::unordered_set<FolderAlignId> collapsed;
    for (size_t i = 0; i < n_folders / 8; ++i) collapsed.insert(FolderAlignId(uint32_t(rng() % n_folders)));
    const auto project = [&] {
      // Each option is drawn anew per call, so the two rolls may differ in both, in one or in
      // none.
      f.in.narrowing = rng() % 2 ? &narrowing : nullptr;
      f.in.collapsed = rng() % 2 ? &collapsed : nullptr;
      return f.project().roll;
    };
    const AlignedRoll a = project(), b = project();
    IndexById moved = IndexById::of(a);
    const auto same_as = [&](const AlignedRoll& roll, const char* leg) {
      // Asks for all ids, not only those in the roll: an entry left over from the previous roll
      // would otherwise go unnoticed.
      const IndexById fresh = IndexById::of(roll);
      for (size_t i = 0; i < n_files; ++i)
        ASSERT_EQ(moved.find(AlignId::file(FileAlignId(uint32_t(i)))), fresh.find(AlignId::file(FileAlignId(uint32_t(i)))))
            << leg << ", round " << round << ", file " << i;
      for (size_t i = 0; i < n_folders; ++i)
        ASSERT_EQ(moved.find(AlignId::folder(FolderAlignId(uint32_t(i)))),
                  fresh.find(AlignId::folder(FolderAlignId(uint32_t(i)))))
            << leg << ", round " << round << ", folder " << i;
    };
    moved.reindex(a, b);
    same_as(b, "there");
    // The way back starts from an index that was itself moved, so mistakes of the first step would
    // add up here.
    moved.reindex(b, a);
    same_as(a, "back");

    // Rows replaced after a shared prefix only: the prefix's ids keep their
    // places, also where the new tail shows them again.
    std::vector<Align> rows, other;
    for (const Align& r : a) rows.push_back(r);
    for (const Align& r : b) other.push_back(r);
    // Less than the size whenever there are rows, so at least one row is always replaced; an empty
    // roll keeps 0.
    const size_t kept = rows.empty() ? 0 : rng() % rows.size();
    std::vector<Align> spliced(rows.begin(), rows.begin() + kept);
    spliced.insert(spliced.end(), other.begin() + std::min(other.size(), size_t(rng() % (other.size() + 1))),
                   other.end());
    if (kept > 0) spliced.push_back(rows[rng() % kept]);  // an id of the prefix again
    const AlignedRoll c = AlignedRoll::from_items(spliced);
    // The third argument promises that the first `kept` rows are the same in both rolls. The tail
    // may show some of their ids again, and the place in the prefix has to win.
    moved.reindex(a, c, kept);
    same_as(c, "after a prefix");
    moved.reindex(c, a, kept);
    same_as(a, "back after a prefix");
  }
}


// Where a splice puts an item, against the rows a walk gave: each header's
// subtree ends where the walk's next branch starts, and with the subtree
// taken out its item goes back at its own place, first row, last row and
// every row between.
TEST(Splices, PlacesOfItemsEqualTheWalksOnRandomProjections) {
  // The rounds are few and the sessions small, since each row is checked with a splice and a scan
  // of its own. No matching mode is set, so each row stands for itself and not for a run.
  std::mt19937 rng(4321);
  for (int round = 0; round < 12; ++round) {
    Fixture f(random_session(rng, 1 + rng() % 600));
    const size_t n_files = f.s.file_aligns.size(), n_folders = f.s.folder_aligns.size();
    std::unordered_set<FolderAlignId> collapsed;
    std::vector<FileAlignId> hits;
    for (size_t i = 0; i < n_folders / 10; ++i) collapsed.insert(FolderAlignId(uint32_t(rng() % n_folders)));
    for (size_t i = 0; i < n_files / 3; ++i) hits.push_back(FileAlignId(uint32_t(rng() % n_files)));
    const OnlyFiles narrowing = OnlyFiles::of(f.s, hits);
    if (rng() % 2) f.in.collapsed = &collapsed;
    if (rng() % 2) f.in.narrowing = &narrowing;
    if (rng() % 2) f.in.sort = SortConfig{bool(rng() % 2), bool(rng() % 2), bool(rng() % 2), sort::SortGrouping(rng() % 3),
                                          sort::SortKey(rng() % 4)};
    const std::vector<Align> rows = rows_of(f.project().roll);
    const auto inside = [&](const Align& row, AlignId item) {
      // A content row counts as part of its file pair, so the climb starts at that file. From
      // there it goes up parent by parent and ends with false once the root has been passed; an
      // item is inside itself.
      AlignId at = row.kind == AlignKind::Content ? AlignId::file(f.s.region_aligns[row.id].file) : row.align_id();
      for (std::optional<FolderAlignId> up;; at = AlignId::folder(*up)) {
        if (at == item) return true;
        up = at.tag() == 0 ? f.s.folder_align(std::get<FolderAlignId>(at.value)).parent
                           : f.s.file_align(std::get<FileAlignId>(at.value)).parent;
        if (!up) return false;
      }
    };
    const AlignedRoll roll = AlignedRoll::from_items(rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind == AlignKind::Content) continue;
      const AlignId item = rows[i].align_id();
      // The rows of a subtree stand together, so the first row outside it marks the end.
      size_t end = i + 1;
      while (end < rows.size() && inside(rows[end], item)) ++end;
      ASSERT_EQ(subtree_end(roll, f.in, item), end) << "round " << round << ", row " << i;
      // Replaces the rows from i up to `end` with nothing. What remains is a roll that lacks the
      // item, and its insertion place must be the index it was taken from.
      const AlignedRoll without = roll.splice(i, end, AlignedRoll::from_items(std::vector<Align>{}));
      ASSERT_EQ(insertion_index(without, f.in, item), i) << "round " << round << ", row " << i;
    }
  }
}

}  // namespace
}  // namespace quibra::view::aligned
