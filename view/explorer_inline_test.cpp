/*
 * Checks how an explorer panel keeps the content shown under an open file: its text or binary
 * view, line focus, image zoom, analysis and hash. Each test builds the Inline fixture, where one
 * file is open and a second is closed, and then calls the panel directly. The sync calls answer
 * whether something changed, and the panel's counters are compared with a value read earlier in
 * the same test, so what the setup added does not matter. Many calls are made twice with equal
 * arguments, because a repeat has to leave the state and the counters alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "view/explorer.h"
#include "view/fold_map.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::core::rope::FileContentRevision;
using quibra::view::fold_map::LineSpan;
using quibra::view::image_view::ImageSolo;
using quibra::view::measure::MonospaceMeasure;
using quibra::view::solo_binary::HexSolo;

// Two calls with the same bytes and the default revision stand for an unchanged file. A test that
// wants new content passes another revision.
ContentSnapshot inline_text(const std::string& bytes, uint64_t revision = 1) { return text_snapshot(bytes, revision); }

// Every line ends in a newline and no row follows the last one, so unwrapped text has exactly n
// content rows.
std::string numbered_lines(int n, const std::string& body = "line") {
  std::string out;
  for (int i = 0; i < n; ++i) out += body + " " + std::to_string(i) + "\n";
  return out;
}

// The count per row is passed on as given, so a test can ask for 0 or 3 and see what the panel
// stores.
SoloBinary hex(uint64_t len, uint32_t per_row) { return SoloBinary{HexSolo{len, per_row, 0}}; }

// A root with one folder above two files, the first of them open.
struct Inline {
  // The members depend on each other in this order: the panel lists the disk, and the ids are
  // looked up in the panel. Initialisers run in declaration order, so moving a member up would
  // read one not yet built.
  Disk disk = Disk().add("a/").add("f.txt").add("g.txt");
  ExplorerPanel p = listed_panel(disk);
  FileId f = *file_at(p, "f.txt");
  FileId g = *file_at(p, "g.txt");
  MonospaceMeasure measure{1, 4};

  // Opening the file already advances the content generation, so tests read their starting value
  // after the fixture is built.
  Inline() { p.toggle_content(f); }
};

TEST(ExplorerInline, OpeningAndClosingLeavesNothingBehind) {
  Inline t;
  const uint64_t before = t.p.content_generation;
  t.p.toggle_content(t.g);
  EXPECT_TRUE(t.p.content_open(t.g));
  t.p.sync_binary_view(t.g, SoloBinary{ImageSolo{}}, 20);
  t.p.set_content_leading(t.g, 5);
  // The analysis and the zoom are stored without advancing the content generation, which is why
  // six calls from opening to closing add up to four steps.
  t.p.set_analysis(t.g, FileAnalysis{});
  t.p.set_image_zoom(t.g, ImageZoom{0.5f, 0.5f, 2});
  EXPECT_FALSE(t.p.toggle_content(t.g));

  EXPECT_FALSE(t.p.content_open(t.g));
  EXPECT_EQ(t.p.binary_view(t.g), nullptr);
  EXPECT_FALSE(t.p.content_leadings.contains(t.g));
  EXPECT_EQ(t.p.analysis(t.g), nullptr);
  EXPECT_FALSE(t.p.image_zooms.contains(t.g));
  // Opening, a new view, a new leading and closing.
  EXPECT_EQ(t.p.content_generation, before + 4);
  // Nothing is stored for a file that is not open.
  t.p.set_analysis(t.g, FileAnalysis{});
  t.p.set_image_zoom(t.g, ImageZoom{0.5f, 0.5f, 2});
  // These calls answer false for a closed file, while the two setters above give no answer and are
  // checked through the stored state below.
  EXPECT_FALSE(t.p.set_content_leading(t.g, 5));
  EXPECT_FALSE(t.p.sync_binary_view(t.g, hex(10, 16), 20));
  EXPECT_FALSE(t.p.sync_content_view(t.g, inline_text("x\n"), WrapWidth::no_wrap(), t.measure, 20));
  EXPECT_EQ(t.p.analysis(t.g), nullptr);
  EXPECT_FALSE(t.p.image_zooms.contains(t.g));
  EXPECT_TRUE(t.p.binary_views.empty());
  EXPECT_EQ(t.p.content_open_files(), std::unordered_set<FileId>{t.f});
}

// With no view and no leading stored, closing costs one step like opening. The answer of
// toggle_content is the new state: true for open, false for closed.
TEST(ExplorerInline, OpenAndCloseAloneAdvanceTwice) {
  Inline t;
  const uint64_t before = t.p.content_generation;
  EXPECT_TRUE(t.p.toggle_content(t.g));
  EXPECT_FALSE(t.p.toggle_content(t.g));
  EXPECT_EQ(t.p.content_generation, before + 2);
}

// The focused line disappears with the content, so the focus has to move to a row that still
// exists. The anchor moves along with it.
TEST(ExplorerInline, ClosingUnderTheLineFocusFocusesTheFileRow) {
  Inline t;
  t.p.sync_content_view(t.f, inline_text(numbered_lines(10)), WrapWidth::no_wrap(), t.measure, 20);
  ASSERT_TRUE(t.p.set_content_focus(t.f, 5, false));
  EXPECT_EQ(t.p.focus, std::nullopt);
  t.p.toggle_content(t.f);
  EXPECT_EQ(t.p.content_focus, std::nullopt);
  EXPECT_EQ(t.p.focus, FileOrFolderId{t.f});
  EXPECT_EQ(t.p.anchor, FileOrFolderId{t.f});
}

// A file holds a text view or a binary view, not both. Replacing one by the other is a single
// change, so the generation goes up by one and not by two.
TEST(ExplorerInline, TextReanalysedAsBinaryLosesItsTextViewOnTheFirstBinarySync) {
  Inline t;
  ASSERT_TRUE(t.p.sync_content_view(t.f, inline_text("abc\n"), WrapWidth::no_wrap(), t.measure, 20));
  const uint64_t before = t.p.content_generation;
  EXPECT_TRUE(t.p.sync_binary_view(t.f, hex(4, 16), 20));
  EXPECT_EQ(t.p.content_view(t.f), nullptr);
  ASSERT_NE(t.p.binary_view(t.f), nullptr);
  EXPECT_EQ(t.p.content_generation, before + 1);
  EXPECT_FALSE(t.p.sync_binary_view(t.f, hex(4, 16), 20));
  // And back: the text view replaces the binary one.
  EXPECT_TRUE(t.p.sync_content_view(t.f, inline_text("abc\n"), WrapWidth::no_wrap(), t.measure, 20));
  EXPECT_EQ(t.p.binary_view(t.f), nullptr);
}

TEST(ExplorerInline, BinaryLayoutsCompareFieldByField) {
  Inline t;
  // Below 8 bytes per row is raised to 8 before storing: the rows divide by it.
  EXPECT_TRUE(t.p.sync_binary_view(t.f, hex(100, 0), 20));
  EXPECT_EQ(std::get<HexSolo>(t.p.binary_view(t.f)->value).bytes_per_row, 8u);
  // 100 bytes at 8 per row fill 12 rows and leave 4 bytes for a 13th.
  EXPECT_EQ(t.p.content_rows(t.f), 13u);
  // 3 is raised to 8 before the comparison, so this equals the stored layout. Comparing the raw 3
  // with the stored 8 would report a change on every frame.
  EXPECT_FALSE(t.p.sync_binary_view(t.f, hex(100, 3), 20));
  // 101 bytes still take 13 rows, so only a comparison of the length itself notices the change.
  EXPECT_TRUE(t.p.sync_binary_view(t.f, hex(101, 8), 20));
  ImageSolo image;
  image.fitted = true;
  image.width = 10;
  image.height = 5;
  image.scale = 0.5f;
  image.rows = 3;
  EXPECT_TRUE(t.p.sync_binary_view(t.f, SoloBinary{image}, 20));
  EXPECT_FALSE(t.p.sync_binary_view(t.f, SoloBinary{image}, 20));
  // The row count stays 3 here, so the scale has to be compared on its own.
  ImageSolo scaled = image;
  scaled.scale = 0.25f;
  EXPECT_TRUE(t.p.sync_binary_view(t.f, SoloBinary{scaled}, 20));
  EXPECT_TRUE(t.p.sync_binary_view(t.f, SoloBinary{scaled}, 21));  // the row height alone
  EXPECT_EQ(t.p.content_row_height, 21);
  // The drop removes the view; the file stays open, and a second drop changes nothing.
  const uint64_t before = t.p.content_generation;
  t.p.drop_content_view(t.f);
  t.p.drop_content_view(t.f);
  EXPECT_EQ(t.p.content_generation, before + 1);
  EXPECT_TRUE(t.p.content_open(t.f));
  EXPECT_EQ(t.p.content_rows(t.f), std::nullopt);
}

// Follows one text view through an unchanged frame, a new row height, a new revision and a new
// width, checking each time that only the needed part is redone.
TEST(ExplorerInline, TextViewUpkeep) {
  Inline t;
  const std::string lines = numbered_lines(6, "word word word");  // 20 characters a line
  ASSERT_TRUE(t.p.sync_content_view(t.f, inline_text(lines), WrapWidth::wrap(200), t.measure, 20));
  EXPECT_FALSE(
      t.p.sync_content_view(t.f, inline_text(lines), WrapWidth::wrap(200), t.measure, 20));  // an unchanged frame
  EXPECT_TRUE(
      t.p.sync_content_view(t.f, inline_text(lines), WrapWidth::wrap(200), t.measure, 24));  // the row height alone
  EXPECT_EQ(t.p.content_row_height, 24);

  // Hide two lines, then a new revision: rebuilt, the hidden lines kept.
  SoloView& view = t.p.content_views.at(t.f);
  view =
      SoloView::build(inline_text(lines), {view.width, view.revision, view.measure_key}, t.measure, {LineSpan{1, 3}});
  ASSERT_EQ(view.row_count(), 4u);
  EXPECT_TRUE(t.p.sync_content_view(t.f, inline_text(lines + "more\n", 2), WrapWidth::wrap(200), t.measure, 24));
  EXPECT_EQ(t.p.content_view(t.f)->hidden, (std::vector<LineSpan>{{1, 3}}));
  EXPECT_EQ(t.p.content_view(t.f)->revision, 2u);
  // Seven lines less the two hidden ones.
  EXPECT_EQ(t.p.content_rows(t.f), 5u);

  // A narrower width only rewraps: the fold layer stays.
  const uint64_t folds = t.p.content_view(t.f)->fold_transforms_built;
  // The counters tell a reused layer from one rebuilt with equal contents, which the row count
  // alone could not show.
  const uint64_t wraps = t.p.content_view(t.f)->wrap_transforms_built;
  EXPECT_TRUE(t.p.sync_content_view(t.f, inline_text(lines + "more\n", 2), WrapWidth::wrap(10), t.measure, 24));
  EXPECT_EQ(t.p.content_view(t.f)->fold_transforms_built, folds);
  EXPECT_GT(t.p.content_view(t.f)->wrap_transforms_built, wraps);
  // The four long lines still showing do not fit in a width of 10, so they take more than one row
  // each.
  EXPECT_GT(t.p.content_rows(t.f), 5u);
}

// Without wrapping the width has no effect on the layout, so a resized panel must not cause a
// rebuild. The measure does count, since it decides how wide the content is.
TEST(ExplorerInline, AWidthChangeWithoutWrappingChangesNothing) {
  Inline t;
  const ContentSnapshot content = inline_text(numbered_lines(3));
  WrapWidth off = WrapWidth::no_wrap();
  ASSERT_TRUE(t.p.sync_content_view(t.f, content, off, t.measure, 20));
  const uint64_t generation = t.p.content_view(t.f)->generation;
  const uint64_t wraps = t.p.content_view(t.f)->wrap_transforms_built;
  // Only the number changes; wrapping stays off.
  off.width = 55;
  EXPECT_FALSE(t.p.sync_content_view(t.f, content, off, t.measure, 20));
  EXPECT_EQ(t.p.content_view(t.f)->generation, generation);
  EXPECT_EQ(t.p.content_view(t.f)->wrap_transforms_built, wraps);
  // Another measure rewraps; the same rows and width answer false.
  const MonospaceMeasure wider{2, 4};
  EXPECT_TRUE(t.p.sync_content_view(t.f, content, off, wider, 20));  // the content is twice as wide
  EXPECT_EQ(t.p.content_view(t.f)->measure_key, wider.key());
}

TEST(ExplorerInline, TheTailFileGetsItsTailRow) {
  Inline t;
  const ContentSnapshot content = inline_text(numbered_lines(3));
  t.p.sync_content_view(t.f, content, WrapWidth::no_wrap(), t.measure, 20);
  EXPECT_EQ(t.p.content_rows(t.f), 3u);
  // Setting the field does not touch the view. The extra row appears with the next sync, which has
  // to report a change although content, width and row height are the same.
  t.p.tail_file = t.f;
  EXPECT_TRUE(t.p.sync_content_view(t.f, content, WrapWidth::no_wrap(), t.measure, 20));
  EXPECT_EQ(t.p.content_rows(t.f), 4u);
}

TEST(ExplorerInline, ImageZoomIsClampedAndChangesNoRow) {
  Inline t;
  const uint64_t before = t.p.content_generation;
  t.p.set_image_zoom(t.f, ImageZoom{0, 1, 4});
  // At zoom 4 a quarter of the image shows in each direction, so the centre must stay 0.5 / 4 =
  // 0.125 away from the edges. 0 becomes 0.125 and 1 becomes 0.875.
  EXPECT_EQ(t.p.image_zoom(t.f).center_x, 0.125f);
  EXPECT_EQ(t.p.image_zoom(t.f).center_y, 0.875f);
  EXPECT_EQ(t.p.image_zoom(t.f).zoom, 4);
  EXPECT_EQ(t.p.content_generation, before);
  // At zoom 1 the whole image shows and 0.5 is the only centre left, so the entry is removed and
  // reading it gives the default.
  t.p.set_image_zoom(t.f, ImageZoom{0.2f, 0.2f, 1});
  EXPECT_FALSE(t.p.image_zooms.contains(t.f));
  const ImageZoom z = t.p.image_zoom(t.f);
  EXPECT_EQ((std::array{z.center_x, z.center_y, z.zoom}), (std::array{0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(t.p.content_generation, before);
}

TEST(ExplorerInline, LineFocusClampsAndExtends) {
  Inline t;
  EXPECT_FALSE(t.p.set_content_focus(t.f, 0, false));  // no content rows yet
  t.p.sync_content_view(t.f, inline_text(numbered_lines(10)), WrapWidth::no_wrap(), t.measure, 20);
  // A row focus and the revealing flag are set first, so that the line focus can be seen to clear
  // both.
  t.p.select(FileOrFolderId{t.g});
  t.p.keep_revealing = true;
  ASSERT_TRUE(t.p.set_content_focus(t.f, 1000, false));
  EXPECT_EQ(t.p.content_focus, (ContentFocus{t.f, 9, 9}));
  EXPECT_EQ(t.p.focus, std::nullopt);
  EXPECT_FALSE(t.p.keep_revealing);
  EXPECT_FALSE(t.p.set_content_focus(t.f, 9, false));  // the same place
  // 9 - 20 stops at row 0. The anchor stays at 9, which makes the range rows 0 to 9.
  ASSERT_TRUE(t.p.extend_content_focus(-20));
  EXPECT_EQ(t.p.content_focus, (ContentFocus{t.f, 0, 9}));
  // The range includes both ends, also when the focused row lies above the anchor.
  for (uint32_t row = 0; row <= 9; ++row) EXPECT_TRUE(t.p.content_focus->contains(row)) << row;
  EXPECT_FALSE(t.p.content_focus->contains(10));
  EXPECT_FALSE(t.p.extend_content_focus(-1));  // already at 0
  // The largest step stops at the last row. That is where the anchor stands, so the range is one
  // row again.
  EXPECT_TRUE(t.p.extend_content_focus(INT64_MAX));
  EXPECT_EQ(t.p.content_focus, (ContentFocus{t.f, 9, 9}));
  // Extending keeps the anchor only on the same file.
  EXPECT_TRUE(t.p.set_content_focus(t.f, 4, true));
  EXPECT_EQ(t.p.content_focus, (ContentFocus{t.f, 4, 9}));
  EXPECT_TRUE(t.p.set_content_focus(t.f, 2, false));
  EXPECT_EQ(t.p.content_focus, (ContentFocus{t.f, 2, 2}));
}

TEST(ExplorerInline, ContentRowExtentIsTheEndOfTheFileRow) {
  // Rows 40 px high: the folder above takes 0..40, the file's row 40..140
  // with 3 content rows of 20 px at its end.
  Inline t;
  // 24 bytes at 8 per row make 3 rows, 60 px in all, which with the 40 px of the file's own row
  // gives the height of 100 below.
  t.p.sync_binary_view(t.f, hex(24, 8), 20);
  EXPECT_EQ(t.p.content_row_extent(t.f, 0), std::nullopt);  // no rows yet
  t.p.sync(row_metrics(40));
  ASSERT_EQ(t.p.rows->locate(FileOrFolderId{t.f}), (std::pair{40.0, 100.0}));
  // The content is measured back from the end of the file's row: 140 - 3 * 20 = 80 for row 0, and
  // 20 more for each row after it.
  EXPECT_EQ(t.p.content_row_extent(t.f, 0), (std::pair{80.0, 20.0}));
  EXPECT_EQ(t.p.content_row_extent(t.f, 2), (std::pair{120.0, 20.0}));
  EXPECT_EQ(t.p.content_row_extent(t.f, 5), (std::pair{180.0, 20.0}));  // not clamped
  EXPECT_EQ(t.p.content_row_extent(t.g, 0), std::nullopt);              // not open
}

TEST(ExplorerInline, AnalysisAndHashAdvanceTheDetailsOnlyOnAChange) {
  Inline t;
  // The details of this file must be shown first, since a change to a hidden block does not
  // advance the generation.
  t.p.toggle_details(FileOrFolderId{t.f});
  FileAnalysis a;
  a.is_text = true;
  const uint64_t before = t.p.details.generation;
  t.p.set_analysis(t.f, a);
  t.p.set_analysis(t.f, a);
  EXPECT_EQ(t.p.details.generation, before + 1);
  ASSERT_NE(t.p.analysis(t.f), nullptr);
  EXPECT_TRUE(t.p.analysis(t.f)->is_text);
  t.p.set_analysis(t.f, std::nullopt);
  t.p.set_analysis(t.f, std::nullopt);
  EXPECT_EQ(t.p.details.generation, before + 2);
  EXPECT_EQ(t.p.analysis(t.f), nullptr);

  Digest d{};
  d[31] = 7;  // differs in the last byte only
  const uint64_t hashed = t.p.details.generation;
  // Clearing a hash that is not there is no change.
  t.p.set_content_hash(t.f, std::nullopt);
  EXPECT_EQ(t.p.details.generation, hashed);
  t.p.set_content_hash(t.f, d);
  t.p.set_content_hash(t.f, d);
  EXPECT_EQ(t.p.details.generation, hashed + 1);
  EXPECT_EQ(t.p.file(t.f).digest, d);
  Digest e = d;
  e[31] = 8;
  t.p.set_content_hash(t.f, e);
  EXPECT_EQ(t.p.file(t.f).digest, e);
  t.p.set_content_hash(t.f, std::nullopt);
  EXPECT_EQ(t.p.file(t.f).digest, std::nullopt);
  // One step each for the first digest, the second and the removal.
  EXPECT_EQ(t.p.details.generation, hashed + 3);
  // A file whose block is hidden is written without advancing; an id past the table is ignored.
  t.p.set_content_hash(t.g, d);
  EXPECT_EQ(t.p.file(t.g).digest, d);
  t.p.set_content_hash(FileId{1000}, d);
  EXPECT_EQ(t.p.details.generation, hashed + 3);
}

TEST(ExplorerInline, OpenFilesAreFoundByPathComponentByComponent) {
  Inline t;
  EXPECT_EQ(t.p.open_content_at_path("/r/f.txt"), t.f);
  EXPECT_EQ(t.p.open_content_at_path("/r//f.txt/"), t.f);
  EXPECT_EQ(t.p.open_content_at_path("/r/g.txt"), std::nullopt);  // not open
  // A component must match as a whole; a path that is merely the beginning of an open one finds
  // nothing.
  EXPECT_EQ(t.p.open_content_at_path("/r/f.tx"), std::nullopt);
  // The folder holding an open file is not itself a match.
  EXPECT_EQ(t.p.open_content_at_path("/r"), std::nullopt);
}

}  // namespace
