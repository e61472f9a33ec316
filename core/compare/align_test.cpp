/*
 * Builds small left and right folder trees in temporary directories, scans and pairs them, and
 * checks the resulting session mainly as rendered text, one line per pairing. The scan outcome
 * keeps both sides and the filtered names, so a test can pair the same sides again under forced
 * overrides without another scan. Statuses live outside the session and must be computed again
 * after it is paired anew or swapped, which the one-argument render does. Text shows what a user
 * would see; a second dump with identifiers, parents and back references serves the swap tests,
 * where two swaps must restore the session exactly. The file status rules are checked on sessions
 * made by hand, and the hashed statuses against the system's diff.
 */
#include "core/compare/align.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/test_command.h"

#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::align {
namespace {

using model::AlignOverride;
using model::AlignOverrides;
using model::OverrideKind;
using model::OverrideOrigin;
using model::OverridePlace;
using testing::TempDir;

// With the defaults nothing is hashed, so equal sizes are enough for an identical pair. A test
// that needs differing bytes of one length to count must pass hash = true. The last argument
// replaces the local file system on each side, which is how the failure tests inject their faults.
PioneerOutcome pioneer(const vfs::Path& left, const vfs::Path& right, const filter::FileFilterConfig& c = {},
                       bool hash = false, const std::optional<RootFilePair>& root_files = std::nullopt,
                       std::array<vfs::SharedVfs, 2> fs = {vfs::LocalFs::arc(), vfs::LocalFs::arc()}) {
  auto f = filter::FileFilter::compile(c);
  EXPECT_TRUE(f.has_value());
  auto out = run_pioneer_paired(fs, left, right, std::make_shared<const filter::FileFilter>(std::move(*f)), hash,
                                root_files);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return std::move(*out);
}

// The name comes from the side's own table through the file identifier held in the pairing; "-"
// stands for a side the pairing does not have, as in one-sided rows and ghosts.
std::string side_name(const Session& s, const model::FileAlign& a, size_t side) {
  return a.sides[side] ? s.sides[side].file(*a.sides[side]).name : "-";
}
std::string side_name(const Session& s, const model::FolderAlign& a, size_t side) {
  return a.sides[side] ? s.sides[side].folder(*a.sides[side]).name : "-";
}

// One line per pairing, depth first in display order: "  x|y moved".
std::string render(const Session& s, const SessionStatuses& st) {
  std::string out;
  struct Item {
    model::FolderAlignId id;
    int depth;
  };
  // An explicit stack holds the folder pairings still to print. A folder's files are printed when
  // it is popped, before its subfolders, so the text follows the display order.
  std::vector<Item> stack{{model::FolderAlignId{0}, 0}};
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    const auto& fa = s.folder_align(id);
    std::string pad(depth * 2, ' ');
    out += pad + side_name(s, fa, 0) + "/|" + side_name(s, fa, 1) + "/ " +
           std::string(model::pair_status_word(st.folders[id.index()])) + (fa.ghost ? " ghost" : "") + "\n";
    for (auto f : fa.files) {
      const auto& a = s.file_align(f);
      out += pad + "  " + side_name(s, a, 0) + "|" + side_name(s, a, 1) + " " +
             std::string(model::pair_status_word(st.files[f.index()])) + (a.ghost ? " ghost" : "") + "\n";
    }
    // Pushed in reverse because the stack hands back the last item first: for children a, b the
    // push order b, a prints a with its whole subtree before b.
    for (auto it = fa.folders.rbegin(); it != fa.folders.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return out;
}

std::string render(const Session& s) { return render(s, compute_statuses_with_overrides(s, {})); }

// Pairs the outcome's sides again under the given overrides.
Session repaired(const PioneerOutcome& o, std::vector<AlignOverride> forced) {
  // The outcome is const, so its sides are copied: folder identifiers looked up in the outcome
  // stay valid in the new session, and the outcome's own session is left as a baseline to compare
  // with. Passing the outcome's filtered names keeps the same names hidden as in the first
  // pairing.
  AlignOverrides overrides;
  for (auto& f : forced) overrides.insert(f);
  model::FolderAlign root;
  root.sides = {model::FolderId{0}, model::FolderId{0}};
  return pair_sides_with_overrides(o.session.sides, root, o.filtered, std::move(overrides)).first;
}

model::FolderId folder_named(const model::SessionSide& side, std::string_view name) {
  // Matches the bare name, not the path, and takes the first hit, so a test should look up only
  // names that occur once on that side. A missing name records a failure and falls back to the
  // root, which lets the rest of the test run.
  for (const auto& f : side.folders)
    if (f.name == name) return f.id;
  ADD_FAILURE() << "no folder " << name;
  return model::FolderId{0};
}

AlignOverride manual(OverrideKind kind, OverridePlace left, OverridePlace right) {
  return AlignOverride{{std::move(left), std::move(right)}, OverrideOrigin{OverrideOrigin::Tag::Manual, 0}, kind};
}

TEST(Pairing, ByNameInByteOrderWithRollUps) {
  TempDir l, r;
  // Upper case sorts before lower case in byte order, so the right's X is listed ahead of the
  // left's x, and the two do not pair.
  l.write("a/x", "1");
  r.write("a/X", "1");
  l.write("same", "abc");
  r.write("same", "abc");
  l.write("deep/b/c/only_left", "1");
  r.mkdir("deep/b/c");
  l.mkdir("empty");
  r.mkdir("empty");
  auto o = pioneer(l.path(), r.path());
  // The roots are paired although their directory names may differ, so the expected first line
  // takes both names from the paths.
  auto names = [&](const vfs::Path& p) { return p.filename().string(); };
  EXPECT_EQ(render(o.session), names(l.path()) + "/|" + names(r.path()) +
                                   "/ different\n"
                                   "  same|same identical\n"
                                   "  a/|a/ different\n"
                                   "    -|X right only\n"
                                   "    x|- left only\n"
                                   "  deep/|deep/ different\n"
                                   "    b/|b/ different\n"
                                   "      c/|c/ different\n"
                                   "        only_left|- left only\n"
                                   "  empty/|empty/ identical\n");
  auto st = compute_statuses_with_overrides(o.session, {});
  const auto& root = st.summaries[0];
  // Left files are a/x, same and deep/b/c/only_left with 1 + 3 + 1 = 5 bytes; right files are a/X
  // and same with 1 + 3 = 4.
  EXPECT_EQ(root.files, (std::array<uint32_t, 2>{3, 2}));
  EXPECT_EQ(root.bytes, (std::array<uint64_t, 2>{5, 4}));
  // Counts a, deep, b, c and empty on each side; the root itself is not included.
  EXPECT_EQ(root.folders, (std::array<uint32_t, 2>{5, 5}));
  // Only the file pair "same" counts here. The identical folder pair "empty" does not add to it.
  EXPECT_EQ(root.identical, 1u);
  EXPECT_EQ(root.left_only, 2u);
  EXPECT_EQ(root.right_only, 1u);
  EXPECT_GT(o.comparisons, 0u);
  // Depth-first ids in display order: a before deep before empty.
  EXPECT_EQ(o.session.folder_align(model::FolderAlignId{1}).sides[0], folder_named(o.session.sides[0], "a"));
  EXPECT_EQ(o.session.folder_align(model::FolderAlignId{2}).sides[0], folder_named(o.session.sides[0], "deep"));
  // The root is 0, a is 1 and deep is 2; b and c below deep take 3 and 4 before its sibling empty
  // gets 5.
  EXPECT_EQ(o.session.folder_align(model::FolderAlignId{5}).sides[0], folder_named(o.session.sides[0], "empty"));
}

TEST(Pairing, NamesFilteredOnOneSideShowOnNeither) {
  TempDir l, r;
  l.write("notes.txt", "short");
  r.write("notes.txt", std::string(500, 'x'));
  l.write("kept", "1");
  r.write("kept", "1");
  l.mkdir("build/x");
  r.write("build_not", "");
  filter::FileFilterConfig c;
  // The left notes.txt has 5 bytes and passes, the right one has 500 and is filtered out. Without
  // the filtered names the left file would look like a left-only item although the right folder
  // holds that name too.
  c.size_range = filter::Range<uint64_t>{0, 100};
  auto o = pioneer(l.path(), r.path(), c);
  auto text = render(o.session);
  EXPECT_EQ(text.find("notes.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("kept|kept identical"), std::string::npos) << text;
}

TEST(Pairing, TwoFileComparisonPairsTheNamedFilesFirst) {
  TempDir l, r;
  l.write("one.txt", "same");
  r.write("two.txt", "same");
  l.write("a.txt", "other");
  r.write("a.txt", "other");
  auto o = pioneer(l.path(), r.path(), {}, false, RootFilePair{"one.txt", "two.txt"});
  const auto& root = o.session.root_align();
  // a.txt exists on both sides but is not one of the two named files, so it gets no row at all.
  ASSERT_EQ(root.files.size(), 1u);
  const auto& first = o.session.file_align(root.files[0]);
  EXPECT_EQ(side_name(o.session, first, 0), "one.txt");
  EXPECT_EQ(side_name(o.session, first, 1), "two.txt");
  auto st = compute_statuses_with_overrides(o.session, {});
  EXPECT_EQ(st.files[root.files[0].index()], PairStatus::Identical) << "a root pair is never moved";
  // The pairing of the two roots' files is stored as an override, so the session itself records
  // why two different names belong together.
  EXPECT_EQ(o.session.overrides.list().size(), 1u);
}

TEST(Pairing, AnOverrideAcrossFoldersGivesAMovedPairAndAGhost) {
  TempDir l, r;
  l.write("a/x", "12345");
  l.mkdir("b");
  r.mkdir("a");
  r.write("b/y", "123");
  auto o = pioneer(l.path(), r.path());
  auto& ls = o.session.sides[0];
  auto& rs = o.session.sides[1];
  // The real pair stands where its right item is, in b; the left folder a shows only a ghost of x.
  auto s = repaired(o, {manual(OverrideKind::File, {folder_named(ls, "a"), "x"}, {folder_named(rs, "b"), "y"})});
  auto st = compute_statuses_with_overrides(s, {});
  auto text = render(s, st);
  // A ghost is shown but not counted: the move counts where its real pair stands.
  EXPECT_NE(text.find("  a/|a/ identical\n    x|- moved ghost\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  b/|b/ different\n    x|y moved\n"), std::string::npos) << text;
  // Each side's size is counted where its item stands.
  auto a = s.folder_align_of[0][folder_named(ls, "a").index()]->index();
  auto b = s.folder_align_of[0][folder_named(ls, "b").index()]->index();
  // Sizes do not follow the row: the 5 bytes of x stay with folder a on the left although the real
  // pair is listed under b, where only the 3 bytes of y are added on the right.
  EXPECT_EQ(st.summaries[a].bytes, (std::array<uint64_t, 2>{5, 0}));
  EXPECT_EQ(st.summaries[b].bytes, (std::array<uint64_t, 2>{0, 3}));
  EXPECT_EQ(st.summaries[a].moved, 0u) << "a ghost has no status count";
  EXPECT_EQ(st.summaries[b].moved, 1u);
  // The move is shown on two rows, yet the root counts one file per side, so the ghost must not
  // add a second left file.
  EXPECT_EQ(st.summaries[0].files, (std::array<uint32_t, 2>{1, 1}));
}

// A tree with thousands of files has each folder's files paired side by
// side; the pairings are still numbered depth first in display order, each
// folder's in one run, as when they were made folder by folder.
TEST(Pairing, FilesOfALargeTreeAreNumberedInTheOrderItsFoldersAreEntered) {
  TempDir l(testing::chain_base()), r(testing::chain_base());
  // Listed in the order the folders are entered depth first, because the expected rows are built
  // by walking this list.
  const std::vector<std::string> folders = {"", "a", "b", "b/c"};
  // Zero padding makes byte order agree with numeric order; unpadded, n10 would sort before n2 and
  // the expected rows would be wrong.
  auto name = [](int k) { return fmt::format("n{:04}", k); };
  for (const std::string& f : folders) {
    const std::string at = f.empty() ? "" : f + "/";
    // The left gets n0000 to n0999 and the right n0001 to n1000, so each folder has 999 equal
    // names between one left-only and one right-only file, 1001 rows in all.
    for (int k = 0; k <= 1000; ++k) {
      if (k < 1000) l.write(at + name(k), "1");
      if (k > 0) r.write(at + name(k), "1");
    }
  }
  auto o = pioneer(l.path(), r.path());
  auto& ls = o.session.sides[0];
  auto& rs = o.session.sides[1];
  // Takes the left-only file of a and the right-only file of b. In a the first row turns into a
  // ghost; in b the last row becomes n0000|n1000, while b's own n0000 stays left only.
  auto s = repaired(o, {manual(OverrideKind::File, {folder_named(ls, "a"), "n0000"}, {folder_named(rs, "b"), "n1000"})});

  std::vector<std::string> want;
  for (const std::string& f : folders) {
    const std::string at = f + ":";
    want.push_back(at + name(0) + (f == "a" ? "|- ghost" : "|-"));
    for (int k = 1; k < 1000; ++k) want.push_back(at + name(k) + "|" + name(k));
    want.push_back(at + (f == "b" ? name(0) + "|" + name(1000) : "-|" + name(1000)));
  }
  std::vector<std::string> got;
  // Runs on across folders without a reset, so a gap, a repeated number or a folder whose files
  // are split into two runs fails the check below.
  uint32_t next = 0;
  std::vector<std::pair<model::FolderAlignId, std::string>> stack{{model::FolderAlignId{0}, ""}};
  while (!stack.empty()) {
    auto [id, path] = stack.back();
    stack.pop_back();
    const auto& fa = s.folder_align(id);
    for (auto f : fa.files) {
      EXPECT_EQ(f.index(), next++) << "pairings numbered out of display order at " << path;
      const auto& a = s.file_align(f);
      got.push_back(path + ":" + side_name(s, a, 0) + "|" + side_name(s, a, 1) + (a.ghost ? " ghost" : ""));
      // The back reference of a file must lead to its real pairing. Ghosts are skipped because the
      // left n0000 of a refers to the row in b, not to its ghost.
      for (size_t side = 0; side < 2; ++side)
        if (a.sides[side] && !a.ghost) EXPECT_EQ(s.file_align_of[side][a.sides[side]->index()], f);
    }
    for (auto it = fa.folders.rbegin(); it != fa.folders.rend(); ++it) {
      const std::string child = side_name(s, s.folder_align(*it), 0);
      stack.push_back({*it, path.empty() ? child : path + "/" + child});
    }
  }
  // Catches pairings that are in the table but that no folder reached from the root lists.
  EXPECT_EQ(next, s.file_aligns.size());
  EXPECT_EQ(got, want);
}

TEST(Pairing, ARenameInOneFolderPairIsPlacedByItsRightName) {
  TempDir l, r;
  l.write("x", "1");
  l.write("m", "1");
  r.write("m", "1");
  r.write("y", "22");
  r.write("z", "1");
  l.write("z", "1");
  auto o = pioneer(l.path(), r.path());
  // Both ends lie in the same folder pair, so one row stands for both names; a ghost x|- or a
  // leftover -|y between m and z would break the expected run of lines.
  auto s = repaired(o, {manual(OverrideKind::File, {model::FolderId{0}, "x"}, {model::FolderId{0}, "y"})});
  auto text = render(s);
  EXPECT_NE(text.find("  m|m identical\n  x|y moved\n  z|z identical\n"), std::string::npos) << text;
  // An override of two equal names forces nothing beyond name pairing.
  auto same = repaired(o, {manual(OverrideKind::File, {model::FolderId{0}, "m"}, {model::FolderId{0}, "m"})});
  EXPECT_EQ(render(same), render(o.session));
}

TEST(Pairing, OverridesOfVanishedItemsForceNothing) {
  TempDir l, r;
  l.write("a", "1");
  r.write("a", "1");
  auto o = pioneer(l.path(), r.path());
  // The first override names a missing file and a folder identifier beyond the right side's table,
  // which holds just the root. The second is of kind Folder but names a file. Neither may disturb
  // the plain a|a pair, and the identifier must not be used as an index unchecked.
  auto s = repaired(o, {manual(OverrideKind::File, {model::FolderId{0}, "gone"}, {model::FolderId{7}, "b"}),
                        manual(OverrideKind::Folder, {model::FolderId{0}, "a"}, {model::FolderId{0}, "zz"})});
  EXPECT_EQ(render(s), render(o.session));
}

TEST(Statuses, ContentRulesDecideFilePairs) {
  using model::Digest;
  struct Side {
    std::optional<uint64_t> size;
    std::optional<Digest> digest;
    std::optional<vfs::FileIdentity> identity;
  };
  Digest d1{}, d2{};
  d2[0] = 1;
  vfs::FileIdentity same{vfs::FileIdentity::Inode{1, 2}}, other{vfs::FileIdentity::Inode{1, 3}};
  struct Case {
    const char* what;
    Side l, r;
    PairStatus want;
  };
  // The cases fix an order of evidence. The same identity settles the pair at once, even with
  // sizes 5 and 9, while a differing identity proves nothing and leaves the decision to the rest.
  // A digest on just one side makes the pair Different despite equal sizes. Sizes decide when
  // there is no digest, and a size known on one side only counts as a difference.
  const std::vector<Case> cases = {
      {"equal sizes, no digests", {5, {}, {}}, {5, {}, {}}, PairStatus::Identical},
      {"different sizes", {5, {}, {}}, {6, {}, {}}, PairStatus::Different},
      {"digests differ", {5, d1, {}}, {5, d2, {}}, PairStatus::Different},
      {"digests equal", {5, d1, {}}, {5, d1, {}}, PairStatus::Identical},
      {"digest on the left only", {5, d1, {}}, {5, {}, {}}, PairStatus::Different},
      {"digest on the right only", {5, {}, {}}, {5, d1, {}}, PairStatus::Different},
      {"same identity beats sizes", {5, {}, same}, {9, {}, same}, PairStatus::Identical},
      {"other identity", {5, {}, same}, {5, {}, other}, PairStatus::Identical},
      {"sizes unknown on both", {{}, {}, {}}, {{}, {}, {}}, PairStatus::Identical},
      {"size unknown on one", {5, {}, {}}, {{}, {}, {}}, PairStatus::Different},
  };
  for (const auto& c : cases) {
    Session s;
    for (size_t i = 0; i < 2; ++i) {
      const Side& sd = i == 0 ? c.l : c.r;
      model::FileStat f;
      f.name = "f";
      f.parent = model::FolderId{0};
      f.size = sd.size;
      f.digest = sd.digest;
      f.identity = sd.identity;
      s.sides[i].files.push_back(f);
    }
    std::array<std::optional<model::FileId>, 2> sides{model::FileId{0}, model::FileId{0}};
    EXPECT_EQ(file_pair_content_status(s, sides), c.want) << c.what;
    // Identical roots override all other evidence: the cases that wanted Different above must now
    // give Identical too.
    s.roots_identical = true;
    EXPECT_EQ(file_pair_content_status(s, sides), PairStatus::Identical) << c.what;
  }
}

TEST(Statuses, PairsThatCouldNotBeReadAreNeverIdentical) {
  TempDir l, r;
  l.write("locked", "same");
  r.write("locked", "same");
  l.write("fine", "same");
  r.write("fine", "same");
  auto lf = std::make_shared<testing::FaultyFs>();
  auto rf = std::make_shared<testing::FaultyFs>();
  // Each side fails on its own copy of the file, so neither gets a digest. With 4 bytes on both
  // sides the size rule alone would call the pair identical.
  lf->unopenable_files = {l / "locked"};
  rf->unopenable_files = {r / "locked"};
  auto o = pioneer(l.path(), r.path(), {}, true, std::nullopt, {lf, rf});
  EXPECT_EQ(o.errors.size(), 2u);
  // The settled map carries the read failures into the statuses; computing them with an empty map
  // would lose that knowledge.
  auto st = compute_statuses_with_overrides(o.session, unreadable_settled(o.session, o.unreadable));
  auto text = render(o.session, st);
  EXPECT_NE(text.find("fine|fine identical"), std::string::npos) << text;
  EXPECT_NE(text.find("locked|locked different"), std::string::npos) << text;
}

// Folders that cannot be listed on both sides once compared as identical
// folders, whatever they held; so did a folder with an entry left out.
TEST(Statuses, FoldersThatCouldNotBeListedAreNeverIdentical) {
  TempDir l, r;
  l.write("locked/a", "one");
  r.write("locked/a", "two");
  l.write("partial/b", "same");
  r.write("partial/b", "same");
  l.write("partial/c", "same");
  r.write("partial/c", "same");
  l.write("fine/d", "same");
  r.write("fine/d", "same");
  auto lf = std::make_shared<testing::FaultyFs>();
  auto rf = std::make_shared<testing::FaultyFs>();
  // Failing on both sides is the hard case: both listings come back empty of a, so no row below
  // the folder could show a difference.
  lf->unreadable_dirs = {l / "locked"};
  rf->unreadable_dirs = {r / "locked"};
  // Here the folder is listed but loses c on both sides, and the remaining b|b is identical, so
  // only the record of the lost entry can make the folder different.
  lf->broken_entries = {l / "partial/c"};
  rf->broken_entries = {r / "partial/c"};
  auto o = pioneer(l.path(), r.path(), {}, true, std::nullopt, {lf, rf});
  // One error per side for locked and one per side for partial.
  EXPECT_EQ(o.errors.size(), 4u);
  auto st = compute_statuses_with_overrides(o.session, unreadable_settled(o.session, o.unreadable));
  auto text = render(o.session, st);
  EXPECT_NE(text.find("locked/|locked/ different"), std::string::npos) << text;
  EXPECT_NE(text.find("partial/|partial/ different"), std::string::npos) << text;
  EXPECT_NE(text.find("fine/|fine/ identical"), std::string::npos) << text;
  // An incomplete folder must count all the way up, or the root could be reported identical over
  // contents that were not seen.
  EXPECT_EQ(st.folders[0], model::PairStatus::Different) << text;
}

// ---- Agreement with diff -rq

std::string run(const std::string& command) { return base::testing::command_output(command); }

TEST(Pairing, HashedStatusesAgreeWithDiff) {
  TempDir l, r;
  // A fixed seed gives the same tree on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // Includes two folders that differ only in case and one with a space in its name, which the
  // command quoting and the parsing of diff's lines must handle.
  std::vector<std::string> folders = {"", "a/", "a/b/", "c/", "C/", "d e/"};
  for (int i = 0; i < 120; ++i) {
    std::string rel = folders[pick(folders.size())] + "f" + std::to_string(pick(40)) + (pick(2) ? ".txt" : "");
    // Lengths fall into few values (0 to 4, 100 to 104, 200 to 204) and the fill is one of three
    // letters, so equal sizes are common. Later rounds may hit the same path again, which does no
    // harm because the expectation is read from the finished trees.
    std::string body(pick(3) * 100 + pick(5), 'a' + pick(3));
    switch (pick(5)) {
      case 0: l.write(rel, body); break;
      case 1: r.write(rel, body); break;
      case 2: {  // same size, different bytes
        l.write(rel, body + "x");
        r.write(rel, body + "y");
        break;
      }
      default:
        l.write(rel, body);
        r.write(rel, body);
    }
  }
  // Hashing is required here: body + "x" and body + "y" have equal sizes, and without digests they
  // would pass as identical while diff reports them.
  auto o = pioneer(l.path(), r.path(), {}, true);
  auto st = compute_statuses_with_overrides(o.session, {});
  // What diff says of each relative file path.
  std::map<std::string, PairStatus> want;
  std::string lp = l.path().string() + "/", rp = r.path().string() + "/";
  std::istringstream lines(run("diff -rq '" + l.path().string() + "' '" + r.path().string() + "'"));
  std::string line;
  auto rel_of = [](std::string p, const std::string& root) { return p.substr(root.size()); };
  while (std::getline(lines, line)) {
    if (line.starts_with("Files ")) {
      // Searches for the separator together with the right root, so that " and " inside a path
      // cannot split the line at the wrong place.
      auto and_at = line.find(" and " + rp);
      want[rel_of(line.substr(6, and_at - 6), lp)] = PairStatus::Different;
    } else if (line.starts_with("Only in ")) {
      auto colon = line.find(": ");
      std::string dir = line.substr(8, colon - 8);
      std::string name = line.substr(colon + 2);
      bool left = dir.starts_with(l.path().string());
      std::string root = left ? l.path().string() : r.path().string();
      // Turns diff's folder and name into a relative path: "Only in ROOT/a: f3" gives "a/f3",
      // while an item directly in the root has no folder part and gives just "f3".
      std::string rel = dir.size() > root.size() ? dir.substr(root.size() + 1) + "/" + name : name;
      want[rel] = left ? PairStatus::LeftOnly : PairStatus::RightOnly;
    }
  }
  size_t checked = 0;
  for (const auto& fa : o.session.file_aligns) {
    // A one-sided pairing takes its path from the side it has; in a two-sided one either would do,
    // since without overrides the names are equal.
    size_t side = fa.sides[0] ? 0 : 1;
    auto folder = *o.session.sides[side].file(*fa.sides[side]).parent;
    auto rel = (o.session.folder_relative_path(model::SideId{uint32_t(side)}, folder) /
                o.session.sides[side].file(*fa.sides[side]).name)
                   .string();
    // diff -q prints nothing for equal files, so a path it does not mention is expected to be
    // identical.
    PairStatus expected = PairStatus::Identical;
    if (auto it = want.find(rel); it != want.end()) expected = it->second;
    // diff names a one-sided folder, not its files.
    for (auto& [w, status] : want)
      if (status != PairStatus::Different && rel.starts_with(w + "/")) expected = status;
    EXPECT_EQ(st.files[fa.id.index()], expected) << rel;
    ++checked;
  }
  // Guards against a run that passes because hardly any pairing was compared.
  EXPECT_GT(checked, 60u);
}

// ---- Swapping sides

std::string dump(const Session& s) {
  std::ostringstream out;
  out << "swapped " << s.swapped << "\n";
  for (const auto& a : s.folder_aligns) {
    out << "D" << a.id.value << " " << side_name(s, a, 0) << "|" << side_name(s, a, 1) << " parent "
        << (a.parent ? int(a.parent->value) : -1) << " ghost " << a.ghost << " folders";
    // Sorted copies make the dump independent of the order in which a folder lists its children,
    // so it compares which children belong where; the order shown to the user is left to render.
    auto folders = a.folders;
    auto files = a.files;
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (auto f : folders) out << " " << f.value;
    out << " files";
    for (auto f : files) out << " " << f.value;
    out << "\n";
  }
  for (const auto& a : s.file_aligns)
    out << "F" << a.id.value << " " << side_name(s, a, 0) << "|" << side_name(s, a, 1) << " parent "
        << a.parent->value << " ghost " << a.ghost << "\n";
  for (size_t i = 0; i < 2; ++i) {
    // Both directions are written out, pairing to item and item to pairing, with -1 for an item
    // without one, so a back reference left stale by a swap shows up as a difference.
    for (auto& f : s.file_align_of[i]) out << (f ? int(f->value) : -1) << " ";
    for (auto& f : s.folder_align_of[i]) out << (f ? int(f->value) : -1) << " ";
    out << "\n";
  }
  for (const auto& o : s.overrides.list())
    out << "O " << o.places[0].folder.value << "/" << o.places[0].name << " " << o.places[1].folder.value << "/"
        << o.places[1].name << "\n";
  return out.str();
}

TEST(Swap, WithoutMovesSidesExchangeInPlace) {
  TempDir l, r;
  l.write("a/only_left", "1");
  r.write("a/only_right", "1");
  l.write("b", "1");
  r.write("b", "22");
  auto o = pioneer(l.path(), r.path());
  // Swapping works in place, so it is done on a copy and the outcome's session remains the
  // reference for the round trip.
  Session s = o.session;
  swap_session_sides(s);
  EXPECT_TRUE(s.swapped);
  auto text = render(s);
  // The rows keep their byte order, only_left before only_right, while each changes its side and
  // with it its one-sided status.
  EXPECT_NE(text.find("  b|b different\n  a/|a/ different\n    -|only_left right only\n    only_right|- left only\n"),
            std::string::npos)
      << text;
  swap_session_sides(s);
  EXPECT_EQ(dump(s), dump(o.session));
}

TEST(Swap, AMovedPairAndItsGhostTradePlaces) {
  TempDir l, r;
  l.write("a/x", "1");
  l.mkdir("b");
  r.mkdir("a");
  r.write("b/x", "1");
  auto o = pioneer(l.path(), r.path());
  auto& ls = o.session.sides[0];
  auto& rs = o.session.sides[1];
  Session s = repaired(o, {manual(OverrideKind::File, {folder_named(ls, "a"), "x"}, {folder_named(rs, "b"), "x"})});
  // Taken from the re-paired session, not from the outcome, since the override and its ghost must
  // survive the round trip as well.
  auto before = dump(s);
  auto text = render(s);
  EXPECT_NE(text.find("  a/|a/ identical\n    x|- moved ghost\n  b/|b/ different\n    x|x moved\n"),
            std::string::npos)
      << text;
  swap_session_sides(s);
  text = render(s);
  // The item that is now on the right lies in a, so the real pair moves there and b is left with
  // the ghost. The ghost again shows the left item, and the folders' statuses trade along with the
  // rows.
  EXPECT_NE(text.find("  a/|a/ different\n    x|x moved\n  b/|b/ identical\n    x|- moved ghost\n"),
            std::string::npos)
      << text;
  // The override now reads from b on the left.
  auto held = s.overrides.holding(OverrideKind::File, model::kLeft, folder_named(s.sides[0], "b"), "x");
  // Asserted rather than expected, because the next line dereferences the result.
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->second->places[1].folder, folder_named(s.sides[1], "a"));
  swap_session_sides(s);
  EXPECT_EQ(dump(s), before);
}

TEST(Swap, MovedFoldersAreRehomedToo) {
  TempDir l, r;
  l.write("p/sub/f", "1");
  l.mkdir("q");
  r.mkdir("p");
  r.write("q/sub/f", "1");
  auto o = pioneer(l.path(), r.path());
  auto& ls = o.session.sides[0];
  auto& rs = o.session.sides[1];
  Session s =
      repaired(o, {manual(OverrideKind::Folder, {folder_named(ls, "p"), "sub"}, {folder_named(rs, "q"), "sub"})});
  auto st = compute_statuses_with_overrides(s, {});
  auto text = render(s, st);
  EXPECT_NE(text.find("  p/|p/ identical\n    sub/|-/ moved ghost\n"), std::string::npos) << text;
  // The move is charged to the folder pair alone: sub is moved, while f inside it pairs by name as
  // usual and stays identical.
  EXPECT_NE(text.find("  q/|q/ different\n    sub/|sub/ moved\n      f|f identical\n"), std::string::npos) << text;
  auto before = dump(s);
  swap_session_sides(s);
  text = render(s);
  EXPECT_NE(text.find("  p/|p/ different\n    sub/|sub/ moved\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  q/|q/ identical\n    sub/|-/ moved ghost\n"), std::string::npos) << text;
  // The second swap must also bring back the parents and child lists of the re-homed folder
  // pairing, which the dump compares by identifier.
  swap_session_sides(s);
  EXPECT_EQ(dump(s), before);
}

}  // namespace
}  // namespace quibra::core::align
