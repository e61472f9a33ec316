/*
 * Pins down the debug text of file operations, the numbering of session commands, and how stage
 * hints are built and compared. The command names are written out again here, so reordering the
 * variant or the name table shows up as a mismatch. The hint tests start from hints made by
 * for_view and change one field at a time.
 */
#include "core/session/cmd.h"

#include <gtest/gtest.h>

#include "core/session/hints.h"

namespace quibra::core::coordinator {
namespace {

using cmd::FsOperation;
using cmd::SessionCmd;
using hints::HintAnchor;
using hints::StageHint;
using model::FileAlignId;
using model::FileId;
using model::FolderId;
using model::SideId;

TEST(FsOperationDebug, NamesTheVariantAndItsFields) {
  struct Case {
    FsOperation op;
    std::string_view text;
  };
  // The third name contains quotes, which must come out escaped inside the quoted name.
  const Case cases[] = {
      {{FsOperation::RenameFile{SideId(0), FileId(3), "b.txt"}},
       R"(RenameFile { side: SideId(0), file: FileId(3), new_name: "b.txt" })"},
      {{FsOperation::CreateFolder{SideId(1), FolderId(0), "new"}},
       R"(CreateFolder { side: SideId(1), parent: FolderId(0), name: "new" })"},
      {{FsOperation::CreateFile{SideId(0), FolderId(4), "a \"q\".txt"}},
       R"(CreateFile { side: SideId(0), parent: FolderId(4), name: "a \"q\".txt" })"},
      {{FsOperation::RenameFolder{SideId(1), FolderId(2), "renamed"}},
       R"(RenameFolder { side: SideId(1), folder: FolderId(2), new_name: "renamed" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op.debug(), c.text);
}

// The numbers are what the debug log prints and the dispatch switches on.
TEST(SessionCmdNumber, FollowsTheFixedOrder) {
  const std::string_view names[] = {
      "OpenFile", "CloseFile", "Edit",      "Undo",          "Redo",         "Discard",          "Save",
      "AutoSave", "SaveAll",   "FsOp",      "SwapSides",     "TreatAs",      "Align",            "Unalign",
      "SeedOverrides", "OutriderStop", "OutriderContinue", "TransferStarted", "TransferReport", "Shutdown",
  };
  // An ASSERT, because with differing counts the loop below could ask for a number that
  // command_name refuses by stopping the program.
  ASSERT_EQ(cmd::kCommandKinds, std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(cmd::command_name(i), names[i]) << i;

  // The names alone would not catch a reordered variant; these tie alternatives to their places,
  // with 20 commands numbered 0 to 19.
  EXPECT_EQ(SessionCmd(SessionCmd::OpenFile{}).number(), 0u);
  EXPECT_EQ(SessionCmd(SessionCmd::TreatAs{}).name(), "TreatAs");
  EXPECT_EQ(SessionCmd(SessionCmd::TransferReport{}).number(), 18u);
  EXPECT_EQ(SessionCmd(SessionCmd::Shutdown{}).number(), 19u);
}

TEST(StageHintEquality, ComparesEveryFieldWithFloatsAsFloats) {
  // A height of 95 at 10 per row is 9.5 rows, and the hint holds 10, so a partly visible row
  // counts. The anchor is the first pair given, 4, not the lowest.
  const StageHint base = StageHint::for_view({FileAlignId(4), FileAlignId(2)}, {320, 480}, 12.5, 95, 10);
  EXPECT_EQ(base.rows, 10u);
  EXPECT_EQ(base.anchor, (HintAnchor{HintAnchor::kFilePair, 4}));

  StageHint scrolled = base;
  scrolled.scroll = 12.75f;
  StageHint narrower = base;
  narrower.widths[1] = 479.5f;
  StageHint reordered = base;
  // The anchor stays as it was, so only the order of the pairs can make this hint unequal.
  std::swap(reordered.pairs[0], reordered.pairs[1]);
  StageHint taller = base;
  taller.rows = 11;
  for (const StageHint* other : {&scrolled, &narrower, &reordered, &taller}) EXPECT_NE(base, *other);

  StageHint zero = StageHint::for_view({}, {0, 0}, 0.0, 0, 10);
  StageHint negative_zero = zero;
  // Negative zero has a different bit pattern but equals zero as a float, so a bytewise comparison
  // would fail here.
  negative_zero.scroll = -0.0f;
  EXPECT_EQ(zero, negative_zero) << "floats compare as floats, not as bits";
}

TEST(StageHintForView, AViewWithNothingExpandedAnchorsOnTheRoot) {
  // Single precision cannot hold the 0.3 at this size, as neighbouring values near 1e9 are 64
  // apart. The expected value therefore takes the same cast. The row height of 0 must give 0 rows
  // instead of a division by zero.
  StageHint hint = StageHint::for_view({}, {100, 100}, 1e9 + 0.3, 10, 0);
  EXPECT_TRUE(hint.pairs.empty());
  EXPECT_EQ(hint.anchor, (HintAnchor{HintAnchor::kFolderPair, 0}));
  EXPECT_EQ(hint.scroll, static_cast<float>(1e9 + 0.3)) << "carried rounded to single precision";
  EXPECT_EQ(hint.rows, 0u) << "no row height fits nothing";
}

}  // namespace
}  // namespace quibra::core::coordinator
