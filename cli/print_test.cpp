/*
 * Checks the text of printed trees against sessions put together in memory, with no folders on
 * disk and no comparison run. SessionBuilder adds names to the two sides, pairs them under a
 * parent and records a status for each pairing; its render method then passes the session and both
 * status tables to render_paired_tree. An id is a position in its table, so a parent has to be
 * added before its children, and the order of the calls becomes the order of the rows. Statuses
 * are taken as given, so a test can combine them freely.
 */
#include "cli/print.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quibra::cli::print {
namespace {

namespace model = core::model;
using model::FileAlignId;
using model::FolderAlignId;
using model::PairStatus;

// A session built by hand: folders and files are added to each side, then
// pairings are hung under a parent pairing.
struct SessionBuilder {
  model::Session s;
  // Runs in step with the session's folder pairings: entry i is the status of pairing i, with the
  // root at 0. The table for files works the same way, so every pairing added needs one status
  // pushed with it.
  base::ChunkedTable<PairStatus> folder_st;
  base::ChunkedTable<PairStatus> file_st;

  // Puts a root folder at position 0 on each side and pairs the two as folder pairing 0, the one
  // that kRoot names. Folders added later therefore get ids from 1 up, while file ids start at 0.
  SessionBuilder(std::string left_root, std::string right_root, PairStatus root_status) {
    for (size_t side = 0; side < 2; ++side) {
      model::FolderStat root;
      root.name = side == 0 ? left_root : right_root;
      s.sides[side].folders.push_back(root);
    }
    model::FolderAlign ra;
    ra.sides = {model::FolderId{0}, model::FolderId{0}};
    s.folder_aligns.push_back(ra);
    folder_st.push_back(root_status);
  }

  // A null name means that the pairing has nothing on this side: no entry is made and the side
  // stays empty, which is how left-only and right-only rows arise.
  std::optional<model::FolderId> side_folder(size_t side, const char* name) {
    if (!name) return std::nullopt;
    model::FolderStat f;
    // The id is the table's size before the push, which is the position the entry is about to
    // take.
    f.id = model::FolderId{static_cast<uint32_t>(s.sides[side].folders.size())};
    f.name = name;
    s.sides[side].folders.push_back(f);
    return f.id;
  }
  std::optional<model::FileId> side_file(size_t side, const char* name, bool link) {
    if (!name) return std::nullopt;
    model::FileStat f;
    f.id = model::FileId{static_cast<uint32_t>(s.sides[side].files.size())};
    f.name = name;
    f.link_state = link ? model::LinkState::Link : model::LinkState::Plain;
    s.sides[side].files.push_back(f);
    return f.id;
  }

  // Returns the new pairing's id so that it can serve as the parent of further calls. A ghost is
  // stored and listed under its parent like any other pairing; leaving it out is up to the
  // renderer.
  FolderAlignId folder(FolderAlignId parent, const char* l, const char* r, PairStatus st, bool ghost = false) {
    model::FolderAlign fa;
    fa.id = FolderAlignId{static_cast<uint32_t>(s.folder_aligns.size())};
    fa.sides = {side_folder(0, l), side_folder(1, r)};
    fa.parent = parent;
    fa.ghost = ghost;
    s.folder_aligns.push_back(fa);
    // The parent lists its children in the order of the calls, and the rows follow that list.
    s.folder_align(parent).folders.push_back(fa.id);
    folder_st.push_back(st);
    return fa.id;
  }
  // The links array is indexed by side, left first, and its value is ignored on a side without a
  // name. Nothing can hang below a file, so no id is returned.
  void file(FolderAlignId parent, const char* l, const char* r, PairStatus st, bool ghost = false,
            std::array<bool, 2> links = {false, false}) {
    model::FileAlign fa;
    fa.id = FileAlignId{static_cast<uint32_t>(s.file_aligns.size())};
    fa.sides = {side_file(0, l, links[0]), side_file(1, r, links[1])};
    fa.parent = parent;
    fa.ghost = ghost;
    s.file_aligns.push_back(fa);
    s.folder_align(parent).files.push_back(fa.id);
    file_st.push_back(st);
  }

  std::string render() const { return render_paired_tree(s, {folder_st, file_st}); }
};

constexpr FolderAlignId kRoot{0};

TEST(RenderPairedTree, EmptyRootsPrintOnlyTheRootLine) {
  SessionBuilder b("left", "right", PairStatus::Identical);
  EXPECT_EQ(b.render(), "left/ <> right/  [identical]\n");
}

// The file z.txt is added first but printed after both folders, and before a.txt: folders precede
// files whatever the order of the calls, and within each group the given order is kept, not
// sorted.
TEST(RenderPairedTree, FoldersDepthFirstBeforeFilesWithEveryLabel) {
  SessionBuilder b("a", "b", PairStatus::Different);
  b.file(kRoot, "z.txt", "z.txt", PairStatus::Identical);
  auto only = b.folder(kRoot, "only", nullptr, PairStatus::LeftOnly);
  auto deep = b.folder(only, "deep", nullptr, PairStatus::LeftOnly);
  b.file(deep, "leaf", nullptr, PairStatus::LeftOnly);
  b.file(only, "x", nullptr, PairStatus::LeftOnly);
  auto src = b.folder(kRoot, "src", "src", PairStatus::Different);
  b.file(src, "main.c", "main.c", PairStatus::Different);
  b.file(src, nullptr, "new.c", PairStatus::RightOnly);
  b.file(src, "old.c", "renamed.c", PairStatus::Moved);
  b.file(kRoot, "a.txt", nullptr, PairStatus::LeftOnly);
  EXPECT_EQ(b.render(),
            "a/ <> b/  [different]\n"
            "  only/  [left only]\n"
            "    deep/  [left only]\n"
            "      leaf  [left only]\n"
            "    x  [left only]\n"
            "  src/  [different]\n"
            "    main.c  [different]\n"
            "    new.c  [right only]\n"
            "    old.c <> renamed.c  [moved]\n"
            "  z.txt  [identical]\n"
            "  a.txt  [left only]\n");
}

// Each moved pair is added twice, once as a ghost and once as a normal pairing, and has to show up
// once. The file called inside hangs below the ghost only, so it vanishes with it.
TEST(RenderPairedTree, GhostsAreSkippedWithEverythingBelow) {
  SessionBuilder b("l", "r", PairStatus::Different);
  auto ghost = b.folder(kRoot, "old", "new", PairStatus::Moved, /*ghost=*/true);
  b.file(ghost, "inside", "inside", PairStatus::Identical);
  b.folder(kRoot, "old", "new", PairStatus::Moved);
  b.file(kRoot, "f", "g", PairStatus::Moved, /*ghost=*/true);
  b.file(kRoot, "f", "g", PairStatus::Moved);
  EXPECT_EQ(b.render(),
            "l/ <> r/  [different]\n"
            "  old <> new/  [moved]\n"
            "  f <> g  [moved]\n");
}

// One mark stands for the whole row and comes last, so a pair with a link on the right alone reads
// "left <> right@" and does not say which side is the link.
TEST(RenderPairedTree, LinksAreMarkedAfterTheJoinedName) {
  SessionBuilder b("l", "r", PairStatus::Different);
  b.file(kRoot, "both", "both", PairStatus::Identical, false, {true, true});
  b.file(kRoot, "left", "right", PairStatus::Different, false, {false, true});
  b.file(kRoot, nullptr, "lonely", PairStatus::RightOnly, false, {false, true});
  b.file(kRoot, "plain", "plain", PairStatus::Identical);
  EXPECT_EQ(b.render(),
            "l/ <> r/  [different]\n"
            "  both@  [identical]\n"
            "  left <> right@  [different]\n"
            "  lonely@  [right only]\n"
            "  plain  [identical]\n");
}

// Wide and deep enough to be written in many pieces: the lines still come in
// depth-first order, folders before files, a large folder's files in order.
TEST(RenderPairedTree, ALargeTreeKeepsItsOrderAcrossPieces) {
  // The expected text grows alongside the session: the root line, 5 lines for each of 299 visible
  // folders and 5000 file lines, 6496 in all.
  SessionBuilder b("l", "r", PairStatus::Different);
  std::string want = "l/ <> r/  [different]\n";
  for (int i = 0; i < 300; ++i) {
    const std::string name = fmt::format("f{:03}", i);
    // One ghost among the many folders has its subtree built like the others but adds nothing to
    // the expected text, so a skipped folder must not disturb the rows around it.
    const bool ghost = i == 7;
    auto f = b.folder(kRoot, name.c_str(), name.c_str(), ghost ? PairStatus::Moved : PairStatus::Identical, ghost);
    auto sub = b.folder(f, "s", "s", PairStatus::Identical);
    b.file(sub, "deep", "deep", PairStatus::Identical);
    b.file(f, "a", "a", PairStatus::Identical);
    b.file(f, "b", nullptr, PairStatus::LeftOnly);
    if (ghost) continue;
    want += fmt::format("  {}/  [identical]\n    s/  [identical]\n      deep  [identical]\n", name);
    want += "    a  [identical]\n    b  [left only]\n";
  }
  for (int i = 0; i < 5000; ++i) {
    const std::string name = fmt::format("x{:04}", i);
    // Every third file differs, starting with x0000, so a row that is lost or swapped is likely to
    // show in the statuses as well as in the names.
    b.file(kRoot, name.c_str(), name.c_str(), i % 3 ? PairStatus::Identical : PairStatus::Different);
    want += fmt::format("  {}  [{}]\n", name, i % 3 ? "identical" : "different");
  }
  EXPECT_EQ(b.render(), want);
}

TEST(RenderFolderChildren, AppendsAtTheGivenDepth) {
  SessionBuilder b("l", "r", PairStatus::Different);
  auto sub = b.folder(kRoot, "sub", "sub", PairStatus::Different);
  b.file(sub, "x", "x", PairStatus::Different);
  std::string out = "head\n";
  // Depth 3 indents by six spaces, two per level. The text already in the string is kept, and the
  // folder's own row is not written, just the rows of its children.
  render_folder_children(out, b.s, {b.folder_st, b.file_st}, sub, 3);
  EXPECT_EQ(out, "head\n      x  [different]\n");
}

}  // namespace
}  // namespace quibra::cli::print
