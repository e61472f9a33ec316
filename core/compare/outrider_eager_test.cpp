/*
 * Writes small left and right trees to disk, scans them into an outcome, runs detect_moves_eager
 * on it, and checks which files and folders ended up paired as moves. The pass writes its pairings
 * and read failures into the outcome it is given, so a case that needs another run scans again
 * first. What was opened is not reported directly: the tests make a provider refuse chosen files
 * and read that off the warnings. Refusals set before the scan test files it could not read; those
 * set after it affect the move pass alone.
 */
#include "core/compare/outrider_eager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <span>
#include <string>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::outrider {
namespace {

using testing::TempDir;

// The tag stands in each line, so texts with different tags have no line in common. A line is 41
// fixed bytes plus the digits of its number and the tag: with a four-letter tag and numbers below
// ten that is 46, hence the 460 and 138 bytes the budget cases count on.
std::string lines(int n, std::string_view tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += fmt::format("line {} of the {} file, long enough to weigh\n", i, tag);
  return s;
}

// GoogleTest builds a new fixture for each test, so tests do not see one another's files, while
// the scans inside one test read the same tree.
class EagerMoves : public ::testing::Test {
 protected:
  TempDir dir;

  // The providers can differ by side, so a fault can be put on one side only. `at` picks a
  // subfolder holding its own l and r, which lets a test keep several cases apart; left empty, the
  // two sit directly in the temporary folder.
  align::PioneerOutcome scan(vfs::SharedVfs left = vfs::LocalFs::arc(), vfs::SharedVfs right = vfs::LocalFs::arc(),
                             std::string_view at = "") {
    auto f = filter::FileFilter::compile({});
    EXPECT_TRUE(f.has_value());
    const std::filesystem::path root = dir / at;
    auto out = align::run_pioneer_paired({std::move(left), std::move(right)}, root / "l", root / "r",
                                         std::make_shared<const filter::FileFilter>(std::move(*f)), true,
                                         std::nullopt);
    EXPECT_TRUE(out.has_value());
    return std::move(*out);
  }
};

std::string rel(const model::Session& s, size_t side, std::optional<model::FolderId> parent, const std::string& name) {
  // An item without a parent, and one whose parent has an empty relative path, both come out as
  // the bare name with no leading slash.
  auto dir = parent ? s.folder_relative_path(model::SideId(side), *parent).string() : std::string();
  return dir.empty() ? name : dir + "/" + name;
}

// Every pairing with the status moved, as "left path -> right path".
std::map<std::string, std::string> moved(const align::PioneerOutcome& o) {
  const model::Session& s = o.session;
  // Statuses are computed from the session as it stands after the pass, so a pairing counts here
  // only if it survived the last re-pairing.
  auto st = align::compute_statuses_with_overrides(s, {});
  std::map<std::string, std::string> out;
  for (const auto& fa : s.file_aligns) {
    if (fa.ghost || !fa.sides[0] || !fa.sides[1] || st.files[fa.id.index()] != model::PairStatus::Moved) continue;
    const auto& l = s.sides[0].file(*fa.sides[0]);
    const auto& r = s.sides[1].file(*fa.sides[1]);
    out[rel(s, 0, l.parent, l.name)] = rel(s, 1, r.parent, r.name);
  }
  for (const auto& fa : s.folder_aligns) {
    if (fa.ghost || !fa.sides[0] || !fa.sides[1] || st.folders[fa.id.index()] != model::PairStatus::Moved) continue;
    const auto& l = s.sides[0].folder(*fa.sides[0]);
    const auto& r = s.sides[1].folder(*fa.sides[1]);
    // The trailing slash keeps a folder's entry apart from a file's in the same map. Files carried
    // along inside a moved folder are not expected as entries of their own.
    out[rel(s, 0, l.parent, l.name) + "/"] = rel(s, 1, r.parent, r.name) + "/";
  }
  return out;
}

TEST_F(EagerMoves, FoldersFilesRenamesAndEditsAllPair) {
  // Same names and contents under another folder name: the folder round should pair old with new
  // as a whole, before any file is considered.
  for (const char* f : {"x.c", "y.c", "z.c"}) {
    dir.write(std::string("l/old/") + f, lines(3, f));
    dir.write(std::string("r/new/") + f, lines(3, f));
  }
  dir.write("l/docs/guide.md", lines(4, "guide"));
  dir.write("r/manual/guide.md", lines(4, "guide"));
  // The shared faq.md keeps docs present on both sides, so the guide has to pair as a single file.
  dir.write("l/docs/faq.md", "faq\n");
  dir.write("r/docs/faq.md", "faq\n");
  // A new name in the same folder counts as a move too.
  dir.write("l/notes/a.txt", lines(2, "note"));
  dir.write("r/notes/b.txt", lines(2, "note"));
  std::string edited = lines(10, "edit");
  dir.write("l/edit.txt", edited);
  // The size stays at 460 bytes and nine of ten lines stay equal, so the digest differs but the
  // content is well above the default threshold of 500 per mille.
  edited.replace(0, 4, "LINE");
  dir.write("r/sub/edited.txt", edited);
  dir.write("l/gone.txt", lines(2, "gone"));
  // At 16 bytes against 92 this lies outside the factor of two, so the similar tier does not score
  // it with gone.txt.
  dir.write("r/fresh.txt", "nothing like it\n");
  // Empty files never pair as moves.
  dir.write("l/empty-a", "");
  dir.write("r/empty-b", "");

  auto o = scan();
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(moved(o), (std::map<std::string, std::string>{{"old/", "new/"},
                                                          {"docs/guide.md", "manual/guide.md"},
                                                          {"notes/a.txt", "notes/b.txt"},
                                                          {"edit.txt", "sub/edited.txt"}}));
  EXPECT_EQ(report.unread, 0u);
  EXPECT_FALSE(report.unscored);
  // One folder and three files: the three files inside the moved folder are not counted
  // separately.
  EXPECT_EQ(report.applied, 4u);
  EXPECT_TRUE(o.errors.empty());
}

TEST_F(EagerMoves, DetectionModes) {
  dir.write("l/a.txt", lines(3, "same"));
  dir.write("r/b.txt", lines(3, "same"));
  std::string edited = lines(10, "edit");
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  struct Case {
    filter::DetectMoves detect;
    uint32_t similarity;
    std::map<std::string, std::string> moves;
  };
  const Case cases[] = {
      {filter::DetectMoves::Off, 500, {}},
      {filter::DetectMoves::Exact, 500, {{"a.txt", "b.txt"}}},
      {filter::DetectMoves::Similar, 500, {{"a.txt", "b.txt"}, {"c.txt", "d.txt"}}},
      // One line of ten differs: no longer similar enough.
      {filter::DetectMoves::Similar, 950, {{"a.txt", "b.txt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", filter::detect_moves_text(c.detect), c.similarity));
    // A new scan for each case, since the pass changes the session and would hand its pairings on
    // to the next mode.
    auto o = scan();
    EagerSettings settings;
    settings.detect = c.detect;
    settings.similarity = c.similarity;
    detect_moves_eager(o, settings, base::CancellationToken());
    EXPECT_EQ(moved(o), c.moves);
  }
}

TEST_F(EagerMoves, ReadBudgetLeavesFilesUnreadAndCountsThem) {
  std::string edited = lines(10, "edit");  // 460 bytes
  // The budgets below are sums of these sizes. If the wording of the lines changed, the cases
  // would no longer sit on the boundaries they test, so the sizes are asserted first.
  ASSERT_EQ(edited.size(), 460u);
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  // Same content: pairs by digest without a read of its own.
  dir.write("l/e.txt", lines(3, "same"));
  dir.write("r/f.txt", lines(3, "same"));
  struct Case {
    uint64_t budget;
    uint32_t unread;
    std::map<std::string, std::string> moves;
  };
  // The smaller files are charged first, 2 * 138 = 276 bytes, although their digests settle them
  // and they are not opened. With 459 that leaves 183, too little for either 460-byte file, so
  // both count as unread. With 736 exactly one of them fits, and one side's content alone cannot
  // be scored. A budget of 0 still pairs the twins, and they are not counted as unread, because
  // only files still unpaired at the end are.
  const Case cases[] = {
      {0, 2, {{"e.txt", "f.txt"}}},
      {459, 2, {{"e.txt", "f.txt"}}},
      // Smaller files first: the pair with a twin goes before the edited pair.
      {2 * 138 + 460, 1, {{"e.txt", "f.txt"}}},
      {2 * 460 + 2 * 138, 0, {{"c.txt", "d.txt"}, {"e.txt", "f.txt"}}},
      {kUnlimited, 0, {{"c.txt", "d.txt"}, {"e.txt", "f.txt"}}},
  };
  ASSERT_EQ(lines(3, "same").size(), 138u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    auto o = scan();
    EagerSettings settings;
    settings.read_budget = c.budget;
    auto report = detect_moves_eager(o, settings, base::CancellationToken());
    EXPECT_EQ(report.unread, c.unread);
    EXPECT_EQ(moved(o), c.moves);
  }
}

TEST_F(EagerMoves, PairBudgetSkipsScoringAndSaysSo) {
  for (int i = 0; i < 3; ++i) {
    // The tag differs by pair, so each left file resembles just one right file, yet all six have
    // the same size and none of the nine combinations falls to the size test.
    std::string body = lines(10, fmt::format("f{}", i));
    dir.write(fmt::format("l/a{}.txt", i), body);
    body.replace(0, 4, "LINE");
    dir.write(fmt::format("r/b{}.txt", i), body);
  }
  for (uint64_t budget : {uint64_t{8}, uint64_t{9}, kUnlimited}) {
    SCOPED_TRACE(budget);
    auto o = scan();
    EagerSettings settings;
    settings.pair_budget = budget;
    auto report = detect_moves_eager(o, settings, base::CancellationToken());
    // Three by three candidates of like size: nine pairs to score.
    EXPECT_EQ(report.unscored, budget < 9);
    // A budget of 8 yields no pairs at all rather than the best found among eight, and a budget
    // equal to the nine pairs is enough.
    EXPECT_EQ(moved(o).size(), budget < 9 ? 0u : 3u);
  }
}

TEST_F(EagerMoves, UnreadableFilesWarnOnceAndStayUnpaired) {
  auto locked = dir.write("l/locked.txt", lines(3, "locked"));
  dir.write("r/other.txt", lines(3, "other"));
  auto faulty = std::make_shared<testing::FaultyFs>();
  faulty->unopenable_files.insert(locked);
  auto o = scan(faulty);
  // The pass appends to the same list, so the scan's own count is taken first to show that nothing
  // was added.
  const size_t scan_warnings = o.errors.size();
  EXPECT_EQ(scan_warnings, 1u);
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(o.errors.size(), scan_warnings);
  // Unread counts only what the budget left out, not files that could not be opened.
  EXPECT_EQ(report.unread, 0u);
  EXPECT_TRUE(moved(o).empty());
}

TEST_F(EagerMoves, AFileThatFailsToReadIsTriedOnceAcrossRounds) {
  // The edited pair pairs in the first file round, which starts another.
  std::string edited = lines(10, "edit");
  dir.write("l/c.txt", edited);
  edited.replace(0, 4, "LINE");
  dir.write("r/d.txt", edited);
  auto gone = dir.write("l/x.txt", lines(3, "x"));
  dir.write("r/y.txt", lines(3, "y"));
  auto faulty = std::make_shared<testing::FaultyFs>();
  auto o = scan(faulty);
  ASSERT_TRUE(o.errors.empty());
  // Readable for the scan, not for the move pass.
  faulty->unopenable_files.insert(gone);
  // In the second round x.txt is still unpaired and has no elements, but it is already marked as
  // tried. Without that mark it would be opened again and add a second warning.
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(moved(o), (std::map<std::string, std::string>{{"c.txt", "d.txt"}}));
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find(gone.string()), std::string::npos) << o.errors[0];
  EXPECT_EQ(report.unread, 0u);
}

// Which files the move pass opened, by the warnings of a provider that
// refuses them all once the scan is done.
std::set<std::string> opened_by_moves(const align::PioneerOutcome& o, std::span<const std::string> names) {
  std::set<std::string> out;
  for (const std::string& e : o.errors) {
    for (const std::string& n : names) {
      // The slash before and the colon after pin the whole name, so a100 is not found in a message
      // about a1000.
      if (e.find("/" + n + ":") != std::string::npos) out.insert(n);
    }
  }
  return out;
}

// The similar tier never scores two files more than a factor of two apart in
// size, so a file with no candidate within that factor is not read. With the
// threshold at 0 every pair the size test lets through pairs, so a bound one
// byte too tight loses a move here and one byte too loose reads a file.
TEST_F(EagerMoves, FilesOutOfEverySizeRangeAreNotReadAndThePairingsStay) {
  auto body = [](std::uint64_t size, char pad) {
    // The fixed parts take 13 bytes, 12 for the first line and one for the last newline. A size
    // below 13 would wrap around in the unsigned subtraction. The padding differs by side, so
    // digests never match and pairing rests on the shared first line.
    return "shared line\n" + std::string(size - 13, pad) + "\n";
  };
  struct Case {
    std::vector<std::uint64_t> left, right;
    std::set<std::string> read;
    std::map<std::string, std::string> moves;
  };
  // Twice the smaller size must reach the larger: 2 * 101 = 202 passes and 203 does not. In the
  // last case the right file of 500 lies past the range of 100, which ends at 200, and meets the
  // range of 1000 at its very start, while 499 misses it by one byte.
  const Case cases[] = {
      {{100}, {200}, {"a100", "b200"}, {{"a100", "b200"}}},
      {{100}, {201}, {}, {}},
      {{101}, {202}, {"a101", "b202"}, {{"a101", "b202"}}},
      {{101}, {203}, {}, {}},
      {{200}, {100}, {"a200", "b100"}, {{"a200", "b100"}}},
      {{201}, {100}, {}, {}},
      {{201}, {101}, {"a201", "b101"}, {{"a201", "b101"}}},
      // Each right file looks at every left range, not at the nearest size alone.
      {{100, 1000}, {201, 2000}, {"a1000", "b2000"}, {{"a1000", "b2000"}}},
      {{100, 1000}, {499, 2001}, {}, {}},
      {{100, 1000}, {500, 2001}, {"a1000", "b500"}, {{"a1000", "b500"}}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.left) + " " + ::testing::PrintToString(c.right));
    const std::string at = fmt::format("case{}/", number++);
    std::vector<std::string> names;
    std::vector<std::filesystem::path> paths;
    for (std::uint64_t n : c.left) {
      names.push_back(fmt::format("a{}", n));
      paths.push_back(dir.write(at + "l/" + names.back(), body(n, 'x')));
    }
    for (std::uint64_t n : c.right) {
      names.push_back(fmt::format("b{}", n));
      paths.push_back(dir.write(at + "r/" + names.back(), body(n, 'y')));
    }
    EagerSettings settings;
    settings.similarity = 0;
    auto o = scan(vfs::LocalFs::arc(), vfs::LocalFs::arc(), at);
    detect_moves_eager(o, settings, base::CancellationToken());
    EXPECT_EQ(moved(o), c.moves);

    auto faulty = std::make_shared<testing::FaultyFs>();
    auto refused = scan(faulty, faulty, at);
    ASSERT_TRUE(refused.errors.empty());
    // The outcome holds this same provider, so names added after the scan take effect for the
    // reads of the move pass.
    faulty->unopenable_files.insert(paths.begin(), paths.end());
    detect_moves_eager(refused, settings, base::CancellationToken());
    EXPECT_EQ(opened_by_moves(refused, names), c.read);
  }
}

// Renamed copies pair by their digest in the same round, whatever their
// elements: a bucket pairs all of its smaller side, and only the copies of
// the larger side that may stay unpaired are read. The edited pair is read.
TEST_F(EagerMoves, CopiesThatPairByDigestAreNotReadAgain) {
  struct Case {
    int left, right;
    std::size_t reads;
  };
  // For 2 by 1 the single right copy is sure to pair, but either left copy may be the one left
  // over, so both of those are read. With equal counts nobody is left over and nothing is read.
  const Case cases[] = {{1, 1, 0}, {2, 1, 2}, {1, 2, 2}, {2, 2, 0}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} by {}", c.left, c.right));
    const std::string at = fmt::format("case{}/", number++);
    std::set<std::filesystem::path> copies;
    for (int i = 0; i < c.left; ++i) copies.insert(dir.write(fmt::format("{}l/a{}.txt", at, i), lines(3, "copy")));
    for (int i = 0; i < c.right; ++i) copies.insert(dir.write(fmt::format("{}r/b{}.txt", at, i), lines(3, "copy")));
    std::string edited = lines(10, "edit");
    const auto edit_l = dir.write(at + "l/c.txt", edited);
    edited.replace(0, 4, "LINE");
    const auto edit_r = dir.write(at + "r/d.txt", edited);

    auto o = scan(vfs::LocalFs::arc(), vfs::LocalFs::arc(), at);
    detect_moves_eager(o, {}, base::CancellationToken());
    const auto moves = moved(o);
    // The extra one is the edited pair.
    EXPECT_EQ(moves.size(), static_cast<std::size_t>(std::min(c.left, c.right)) + 1);

    auto faulty = std::make_shared<testing::FaultyFs>();
    auto copies_refused = scan(faulty, faulty, at);
    faulty->unopenable_files = copies;
    detect_moves_eager(copies_refused, {}, base::CancellationToken());
    EXPECT_EQ(copies_refused.errors.size(), c.reads) << ::testing::PrintToString(copies_refused.errors);
    // When no copy is opened, refusing them must not change any pairing.
    if (c.reads == 0) {
      EXPECT_EQ(moved(copies_refused), moves);
    }

    // Cleared before the scan, which has to read everything, and filled again afterwards with the
    // edited files alone.
    faulty->unopenable_files.clear();
    auto edits_refused = scan(faulty, faulty, at);
    faulty->unopenable_files = {edit_l, edit_r};
    detect_moves_eager(edits_refused, {}, base::CancellationToken());
    // One warning for each edited file shows that both are opened. The copies still pair, which
    // starts another round, and the failed reads are not repeated there.
    EXPECT_EQ(edits_refused.errors.size(), 2u);
  }
}

TEST_F(EagerMoves, NothingUnpairedNothingRead) {
  dir.write("l/a", "1");
  // Different content under the same name is paired by the scan already, so neither side has a
  // candidate and the pass stops before planning any reads.
  dir.write("r/a", "2");
  auto o = scan();
  const size_t pairings = o.session.file_aligns.size();
  auto report = detect_moves_eager(o, {}, base::CancellationToken());
  EXPECT_EQ(report.applied, 0u);
  EXPECT_EQ(o.session.file_aligns.size(), pairings);
}

}  // namespace
}  // namespace quibra::core::outrider
