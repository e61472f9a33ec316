// The selection's resolvers over a small session built by hand: a folder
// pairing with two files, one-sided files and folders, a manual pairing that
// retired the two rows it joined, a moved file with its ghost row, and a
// pairing the scan made itself.
#include "ui/editing/selection_actions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/compare/test_session.h"

namespace quibra::ui::selection_actions {
namespace {

using core::model::OverrideKind;
using core::model::OverrideOrigin;
using core::testing::SessionBuilder;

// Checks how selected items, each a pairing and a side, resolve to copy and delete lists, counts,
// compare pairs and pairing targets. The fixture builds a session and then edits its tables
// directly, which gives it retired, manual and ghost rows. In the big table each case runs one
// resolver through a lambda that flattens the result to a string, so a single expected text covers
// sides, order and membership. Two shorter tests cover the lists of distinct pairings and an id
// outside the tables.
std::string text(const std::vector<SideItems>& groups) {
  std::string out;
  for (const SideItems& g : groups) {
    // The leading space appears only after an earlier group, so a right-only result starts with
    // "right:" and a two-sided one reads "left: ... right: ...".
    out += g.side.value == 0 ? "left:" : (out.empty() ? "right:" : " right:");
    for (const FileOrFolderId& m : g.items) out += " " + m.debug();
  }
  return out.empty() ? "none" : out;
}

class SelectionTargetsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionBuilder b;
    for (int side = 0; side < 2; ++side) {
      // Files with the same path on both sides come out of build() as one two-sided pairing; the
      // cases on a.txt and x.txt rely on that.
      b.file(side, "docs/a.txt", 1);
      b.file(side, "docs/b.txt", 1);
      b.file(side, "x.txt", 1);
    }
    b.file(0, "l.txt", 1);
    b.file(1, "r.txt", 1);
    // Different names keep these as two one-sided rows, which is what the dereferences further
    // down need.
    b.file(0, "m1.txt", 1);
    b.file(1, "m2.txt", 1);
    b.folder(0, "onlyleft/");
    b.folder(1, "onlyright/");
    // The same file name in different folders also gives two one-sided rows, so a lookup of
    // moved.txt has to say which side it means.
    b.file(0, "docs/moved.txt", 1);
    b.file(1, "moved.txt", 1);
    s = b.build();

    // m1 and m2 paired by hand: a new pairing, the two old rows retired.
    old_m1 = pair("m1.txt");
    old_m2 = pair("m2.txt");
    // Each old row has a file on its own side only: sides[0] for m1.txt, sides[1] for m2.txt. The
    // opposite slots are empty and must not be dereferenced.
    const FileId m1 = *s.file_align(old_m1).sides[0], m2 = *s.file_align(old_m2).sides[1];
    // An id is the row's index in file_aligns, so it is taken from the size before the push_back;
    // afterwards it would be one too high.
    manual = FileAlignId{uint32_t(s.file_aligns.size())};
    s.file_aligns.push_back(core::model::FileAlign{manual, {m1, m2}, core::model::FolderAlignId{0}, {}, false});
    // Retiring takes the rows out of the root's list and out of file_align_of, but leaves them in
    // file_aligns. Their ids therefore stay valid and can still turn up in a selection.
    auto& root_files = s.folder_aligns.mut(0).files;
    std::erase(root_files, old_m1);
    std::erase(root_files, old_m2);
    root_files.push_back(manual);
    // Each side has its own table from file to pairing. Both files must name the new row, or a
    // lookup from one of them would still lead to a retired row.
    s.file_align_of[0].mut(m1.index()) = manual;
    s.file_align_of[1].mut(m2.index()) = manual;
    const FolderId root{0};
    // An override names both ends by folder and file name. The Manual tag is what the unpair cases
    // turn on: this pairing is offered for unpairing, x.txt's with its SameDigest tag is not.
    s.overrides.insert({{{{root, "m1.txt"}, {root, "m2.txt"}}}, {OverrideOrigin::Tag::Manual, 0}, OverrideKind::File});
    // x.txt's pairing is held by an override the scan made itself.
    s.overrides.insert({{{{root, "x.txt"}, {root, "x.txt"}}}, {OverrideOrigin::Tag::SameDigest, 0}, OverrideKind::File});

    // docs/moved.txt went to the top: the real pairing joins both files, the
    // row left in docs is its ghost.
    ghost = pair("moved.txt", 0);
    moved = pair("moved.txt", 1);
    const FileId moved_left = *s.file_align(ghost).sides[0];
    // The ghost keeps its left file while the real row receives the same one, so two rows hold it.
    // file_align_of decides between them and is pointed at the real row below.
    s.file_aligns.mut(ghost.index()).ghost = true;
    s.file_aligns.mut(moved.index()).sides[0] = moved_left;
    s.file_align_of[0].mut(moved_left.index()) = moved;
  }

  // Finds the lowest-numbered row holding a file of this name, on either side or on `only`. The
  // name is the bare file name, so "a.txt" finds docs/a.txt. After SetUp, "m1.txt" still gives the
  // retired row, because the manual one was appended later.
  FileAlignId pair(std::string_view name, std::optional<int> only = std::nullopt) const {
    for (uint32_t i = 0; i < s.file_aligns.size(); ++i) {
      const core::model::FileAlign& a = s.file_align(FileAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if ((!only || int(side) == *only) && a.sides[side] && s.side(SideId{side}).file(*a.sides[side]).name == name)
          return FileAlignId{i};
    }
    // ADD_FAILURE does not stop the test, so an id has to be returned; the test goes on with row 0
    // but is already marked as failed.
    ADD_FAILURE() << name;
    return FileAlignId{0};
  }
  // Starts at 1 because row 0 is the root pairing. Folder names carry no trailing slash here: the
  // folder built as "onlyleft/" is found as "onlyleft".
  FolderAlignId folder(std::string_view name) const {
    for (uint32_t i = 1; i < s.folder_aligns.size(); ++i) {
      const core::model::FolderAlign& a = s.folder_align(FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (a.sides[side] && s.side(SideId{side}).folder(*a.sides[side]).name == name) return FolderAlignId{i};
    }
    ADD_FAILURE() << name;
    return FolderAlignId{0};
  }
  SelectionItem on(FileAlignId id, uint32_t side) const { return {AlignId::file(id), SideId{side}}; }
  SelectionItem on(FolderAlignId id, uint32_t side) const { return {AlignId::folder(id), SideId{side}}; }
  // The row must have a file on `side`, since the empty optional is not checked; folder_of has the
  // same precondition.
  std::string file_of(FileAlignId id, uint32_t side) const {
    return FileOrFolderId{*s.file_align(id).sides[side]}.debug();
  }
  std::string folder_of(FolderAlignId id, uint32_t side) const {
    return FileOrFolderId{*s.folder_align(id).sides[side]}.debug();
  }

  core::model::Session s;
  FileAlignId old_m1, old_m2, manual, ghost, moved;
};

TEST_F(SelectionTargetsTable, EachResolverOverTheSelectionsThatMatter) {
  const FolderAlignId docs = folder("docs"), onlyleft = folder("onlyleft"), onlyright = folder("onlyright");
  const FileAlignId a = pair("a.txt"), x = pair("x.txt"), l = pair("l.txt"), r = pair("r.txt");
  const auto copy_left = [&](std::span<const SelectionItem> i) {
    return text(resolve_selection_items(i, ItemsRequest::CopyFromLeft, s));
  };
  // The side of an item and the side a request reads are separate. With x.txt and l.txt selected
  // on the left, a copy from the right gives just x.txt's right file, as l.txt has no right
  // member.
  const auto copy_right = [&](std::span<const SelectionItem> i) {
    return text(resolve_selection_items(i, ItemsRequest::CopyFromRight, s));
  };
  const auto remove = [&](std::span<const SelectionItem> i) {
    return text(resolve_selection_items(i, ItemsRequest::Delete, s));
  };
  // Pair counts go by the members a pairing has, halves by what is selected. The left half of
  // a.txt gives files 1/1 and one half, while l.txt on its empty right gives files 1/0 and no
  // half. The last field prints two slots, so "--" means no single target and "file-" a single
  // file.
  const auto targets = [&](std::span<const SelectionItem> i) {
    const SelectionTargets t = resolve_selection_targets(i, s);
    return fmt::format("folders {}/{} files {}/{} file halves {} folder rows {} folder halves {} single {}{}",
                       t.folder_pairs_left, t.folder_pairs_right, t.file_pairs_left, t.file_pairs_right,
                       t.file_halves.size(), t.folder_rows, t.folder_halves.size(), t.single_file ? "file" : "-",
                       t.single_folder ? "folder" : "-");
  };
  // A refusal yields its message, so the cases pin the wording as well as the fact that the
  // comparison was refused.
  const auto compare = [&](std::span<const SelectionItem> i) {
    const auto got = resolve_compare_selected(i, s);
    if (!got) return got.error().message();
    return got->first.debug() + " " + got->second.debug();
  };
  // Every target is printed, with a dash for an unset one, so a case that expects one target also
  // proves that the other two are absent.
  const auto align = [&](std::span<const SelectionItem> i) {
    const AlignmentTargets t = resolve_alignment_targets(i, s);
    return fmt::format("pair {} unpair {} counterpart {}",
                       t.pair ? t.pair->first.debug() + "+" + t.pair->second.debug() : "-",
                       t.unpair ? t.unpair->debug() : "-", t.counterpart ? t.counterpart->debug() : "-");
  };
  // std::function lets lambdas of different types share one table. The expected texts are built
  // inside the test because they contain ids that exist only once the fixture is set up.
  struct Case {
    std::string name;
    std::vector<SelectionItem> items;
    std::function<std::string(std::span<const SelectionItem>)> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"copy from the left takes the folder before the file",
       {on(x, 0), on(docs, 0)},
       copy_left,
       fmt::format("left: {} {}", folder_of(docs, 0), file_of(x, 0))},
      {"copy from the right of left halves takes their right members",
       {on(x, 0), on(l, 0)},
       copy_right,
       fmt::format("right: {}", file_of(x, 1))},
      {"copy from the right of a left-only row has nothing", {on(l, 0)}, copy_right, "none"},
      {"delete of both halves of one row", {on(x, 1), on(x, 0)}, remove,
       fmt::format("left: {} right: {}", file_of(x, 0), file_of(x, 1))},
      {"delete puts the folder before the file", {on(a, 0), on(docs, 0)}, remove,
       fmt::format("left: {} {}", folder_of(docs, 0), file_of(a, 0))},
      {"a retired pairing adds nothing to a copy", {on(old_m1, 0)}, copy_left, "none"},
      {"a retired pairing adds nothing to a delete", {on(old_m1, 0)}, remove, "none"},
      {"a retired pairing adds nothing to the counts", {on(old_m1, 0)}, targets,
       "folders 0/0 files 0/0 file halves 0 folder rows 0 folder halves 0 single --"},
      {"a ghost adds nothing to a copy", {on(ghost, 0)}, copy_left, "none"},
      {"one file half and one folder half give no single target", {on(a, 0), on(docs, 1)}, targets,
       "folders 1/1 files 1/1 file halves 1 folder rows 1 folder halves 1 single --"},
      {"one file half is the single file", {on(a, 1)}, targets,
       "folders 0/0 files 1/1 file halves 1 folder rows 0 folder halves 0 single file-"},
      {"an empty half is no half", {on(l, 1)}, targets,
       "folders 0/0 files 1/0 file halves 0 folder rows 0 folder halves 0 single --"},
      {"compare with two left items", {on(a, 0), on(x, 0)}, compare,
       "Select one item on the left and one on the right to compare them"},
      {"compare with a left-only row on its empty right half", {on(x, 0), on(l, 1)}, compare,
       "The selected right item is empty — there is nothing to compare"},
      {"compare with a right-only row on its empty left half", {on(r, 0), on(x, 1)}, compare,
       "The selected left item is empty — there is nothing to compare"},
      {"compare of a folder with a file", {on(docs, 0), on(x, 1)}, compare,
       "A folder cannot be compared with a file"},
      {"compare of a ghost is refused", {on(ghost, 0), on(x, 1)}, compare,
       "The selected left item is empty — there is nothing to compare"},
      {"compare of two files", {on(l, 0), on(r, 1)}, compare, file_of(l, 0) + " " + file_of(r, 1)},
      {"a left-only and a right-only file pair", {on(l, 0), on(r, 1)}, align,
       fmt::format("pair {}+{} unpair - counterpart -", file_of(l, 0), file_of(r, 1))},
      {"a left-only and a right-only folder pair", {on(onlyright, 1), on(onlyleft, 0)}, align,
       fmt::format("pair {}+{} unpair - counterpart -", folder_of(onlyleft, 0), folder_of(onlyright, 1))},
      {"a file never pairs with a folder", {on(l, 0), on(onlyright, 1)}, align, "pair - unpair - counterpart -"},
      {"a root folder never pairs", {on(FolderAlignId{0}, 0), on(onlyright, 1)}, align,
       "pair - unpair - counterpart -"},
      {"three pairings never pair", {on(l, 0), on(r, 1), on(x, 0)}, align, "pair - unpair - counterpart -"},
      {"a one-sided row on its empty side is not eligible", {on(l, 1), on(r, 0)}, align,
       "pair - unpair - counterpart -"},
      {"the user's pairing is offered for unpairing", {on(manual, 0)}, align,
       fmt::format("pair - unpair {} counterpart -", AlignId::file(manual).debug())},
      {"a pairing the scan made is never unpaired", {on(x, 0)}, align, "pair - unpair - counterpart -"},
      {"the root pairing is never unpaired", {on(FolderAlignId{0}, 1)}, align, "pair - unpair - counterpart -"},
      {"a retired pairing without a successor gives nothing", {on(old_m2, 1)}, align,
       "pair - unpair - counterpart -"},
      {"a ghost points at its real row", {on(ghost, 0)}, align,
       fmt::format("pair - unpair - counterpart {}", AlignId::file(moved).debug())},
      {"the real row points at its ghost", {on(moved, 1)}, align,
       fmt::format("pair - unpair - counterpart {}", AlignId::file(ghost).debug())},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each failing case by its name.
  for (const Case& c : cases) EXPECT_EQ(c.run(c.items), c.expected) << c.name;
}

TEST_F(SelectionTargetsTable, DistinctPairingsAscendEachOnce) {
  const FileAlignId a = pair("a.txt"), x = pair("x.txt");
  const FolderAlignId docs = folder("docs");
  // Both halves of x.txt and of docs are selected, so each of those pairings occurs twice and must
  // come back once. File and folder pairings are listed by separate functions.
  const std::vector<SelectionItem> items = {on(x, 1), on(a, 0), on(x, 0), on(docs, 1), on(docs, 0)};
  // min and max keep the expectation independent of which row build() numbered first.
  EXPECT_EQ(selected_pairs(items), (std::vector<FileAlignId>{std::min(a, x), std::max(a, x)}));
  EXPECT_EQ(selected_folder_aligns(items), (std::vector<FolderAlignId>{docs}));
}

TEST_F(SelectionTargetsTable, AnIdBeyondTheTablesIsAProgrammingError) {
  // Five past the size is outside the table. EXPECT_DEATH runs the call in a child process and
  // looks for "invariant" in its error output, so the abort does not end the test run.
  const std::vector<SelectionItem> items = {on(FileAlignId{uint32_t(s.file_aligns.size() + 5)}, 0)};
  EXPECT_DEATH(resolve_selection_targets(items, s), "invariant");
}

}  // namespace
}  // namespace quibra::ui::selection_actions
