// The texts of Replace All over files: byte amounts, the progress line, the
// question and the job's end.
#include "ui/app_shell/find_replace.h"

#include <gmock/gmock.h>

namespace quibra::ui::find_replace {
namespace {

using ::testing::ElementsAre;

// Checks the wording of Replace All by comparing whole strings, so a change of one comma or plural
// fails here. Each test fills a plan or a progress record by hand and passes it to the text
// functions; no window is opened and no file is read. Several tests alter one record step by step,
// so later expectations build on the values set earlier in the same test.
TEST(ByteAmount, EachStepOfTheRule) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const uint64_t KiB = 1024, MiB = KiB * KiB, TiB = MiB * MiB;
  // The unit changes at 1000 but the divisor is 1024: 1000 bytes give 0.98, shown as "1.0 KB".
  // Rounding comes after the unit is chosen, so 1000 KiB less one byte is 999.999 and still reads
  // "1000 KB". The decimal is gone by 100.
  const Case cases[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 KB"},
      {100 * KiB, "100 KB"},
      {1000 * KiB - 1, "1000 KB"},
      {MiB, "1.0 MB"},
      {5 * MiB + MiB / 2, "5.5 MB"},
      {3 * MiB * KiB, "3.0 GB"},
      {2 * TiB, "2.0 TB"},
      // Four divisions at most: what is left stays in TB.
      {5000 * TiB, "5000 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(byte_amount(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, GroupsCountsAndNeverShowsMoreDoneThanThereIs) {
  ReplaceProgress p;
  p.files_done = 1200;
  p.files_total = 2000;
  // More bytes done than the total: the line shows the total twice instead of 5000.
  p.bytes_done = 5000;
  p.bytes_total = 2048;
  // The two sides are summed before grouping, so 999 + 1 needs the comma.
  p.replaced_left = 999;
  p.replaced_right = 1;
  EXPECT_EQ(progress_line(p), "1,200 of 2,000 files · 2.0 KB of 2.0 KB · 1,000 replaced");
}

// The last two counts start at zero, so a test gets the line about an uneditable side only by
// setting one itself.
ReplaceAllPlan plan(uint64_t left, uint64_t right, uint64_t files) {
  ReplaceAllPlan p;
  p.hits.counts = {left, right, 0, 0};
  p.files = files;
  return p;
}

TEST(Question, LinesOfAPlanInOpenFolders) {
  ReplaceAllPlan p = plan(3, 0, 2);
  // These 4 matches get their own line and stay out of the 3 that the question asks about.
  p.hits.counts[3] = 4;
  const Question q = question_for(p, "alpha", "", false);
  EXPECT_EQ(q.title, "Replace All");
  EXPECT_THAT(q.lines, ElementsAre("Replace 3 matches in 2 files?", "3 on the left.",
                                   "The right side cannot be edited: its 4 matches stay.", "Find: alpha",
                                   "With nothing: the matches are deleted.",
                                   "Each file is changed as an unsaved edit; its own undo takes it back."));
  const Question saved = question_for(plan(1, 1, 1), "a", "b", true);
  EXPECT_THAT(saved.lines, ElementsAre("Replace 2 matches in 1 file?", "1 on the left, 1 on the right.", "Find: a",
                                       "With: b",
                                       "The files are saved at once (save on focus loss is on); each file's undo "
                                       "takes its change back."));
}

TEST(Question, FilesInFoldersNotOpenGoBeforeTheLastLine) {
  // Only the first entry names the pair type; the others are converted to it. The words for 0 are
  // never read.
  for (const auto& [n, words] : {std::pair<uint64_t, const char*>{1, "file is"}, {2, "files are"}, {0, ""}}) {
    ReplaceAllPlan p = plan(0, 1, 1);
    p.unlisted = n;
    const Question q = question_for(p, "x", "y", false);
    if (n == 0) {
      EXPECT_EQ(q.lines.size(), 5u);
      continue;
    }
    // Stops the test on a wrong size, since the next lines index up to 5.
    ASSERT_EQ(q.lines.size(), 6u);
    EXPECT_EQ(q.lines[4], std::to_string(n) + " " + words + " in folders not open here: those folders are opened.");
    EXPECT_EQ(q.lines[5], "Each file is changed as an unsaved edit; its own undo takes it back.");
  }
}

TEST(Question, WritingDirectlyReplacesTheUndoLine) {
  ReplaceAllPlan p = plan(600, 0, 501);
  p.writes_files = true;
  p.unlisted = 3;  // said only for plans that open folders
  Question q = question_for(p, "a", "b", false);
  EXPECT_EQ(q.title, "Replace in Files");
  EXPECT_EQ(q.lines.back(),
            "More than Replace All holds as unsaved edits (500 files, 32 MiB together): the files are written "
            "directly. This cannot be undone.");
  // The note on unsaved files goes after the warning about undo, so it becomes the last line.
  p.unsaved = 1;
  q = question_for(p, "a", "b", false);
  EXPECT_EQ(q.lines.back(), "1 file has unsaved edits and is left as it is.");
  p.unsaved = 2;
  EXPECT_EQ(question_for(p, "a", "b", false).lines.back(), "2 files have unsaved edits and are left as they are.");
}

TEST(WrittenMessage, SentencesAndLevel) {
  ReplaceProgress p;
  p.state = core::replace::ReplaceState::Finished;
  EXPECT_EQ(written_message(p, {}), "Nothing replaced");
  // A finished job that replaced nothing counts as a warning too.
  EXPECT_TRUE(written_is_warning(p, {}));

  p.replaced_left = 4;
  p.replaced_right = 2;
  p.files_changed = 3;
  EXPECT_EQ(written_message(p, {}), "Replaced 4 on the left, 2 on the right, in 3 files, written to disk");
  EXPECT_FALSE(written_is_warning(p, {}));

  p.state = core::replace::ReplaceState::Stopped;
  p.files_done = 5;
  p.files_total = 9;
  p.files_skipped = 1;
  std::vector<ReplaceFailure> failures;
  // Four failures, one more than the message names: the count says 4 and an ellipsis stands for
  // the last.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    failures.push_back({std::filesystem::path("/x") / name, "changed on disk since it was searched"});
  EXPECT_EQ(written_message(p, failures),
            "Replaced 4 on the left, 2 on the right, in 3 files, written to disk. Stopped at 5 of 9 files. 1 binary "
            "file left. 4 files left as they were: a.txt (changed on disk since it was searched), b.txt (changed on "
            "disk since it was searched), c.txt (changed on disk since it was searched), …");
  // Stopped, skipped and failed all hold here, so this doesn't show which of them raises the
  // warning.
  EXPECT_TRUE(written_is_warning(p, failures));
  failures.resize(1);
  EXPECT_THAT(written_message(p, failures),
              ::testing::EndsWith("1 file left as it was: a.txt (changed on disk since it was searched)"));
}

}  // namespace
}  // namespace quibra::ui::find_replace
