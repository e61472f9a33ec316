// The texts of Replace All over files: byte amounts, the progress line, the
// question and the job's end.
#include "ui/editing/find_replace.h"

#include <gmock/gmock.h>

namespace quibra::ui::find_replace {
namespace {

using ::testing::ElementsAre;

// The rows pin where the unit changes: a value is divided by 1024 while it is 1000 or more, not
// 1024 or more. So 1000 bytes is already shown in KB, as 0.98 rounded to 1.0. The step is decided
// before rounding: 1000 * KiB - 1 is 999.999 KB, stays in KB and then rounds to "1000 KB".
TEST(ByteAmount, EachStepOfTheRule) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The units are built by multiplication: MiB * MiB is 2^40, which is one TiB.
  const uint64_t KiB = 1024, MiB = KiB * KiB, TiB = MiB * MiB;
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
  // The byte count is streamed into the message so that a failing row can be told from the others
  // in the table.
  for (const Case& c : cases) EXPECT_EQ(byte_amount(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, GroupsCountsAndNeverShowsMoreDoneThanThereIs) {
  ReplaceProgress p;
  p.files_done = 1200;
  p.files_total = 2000;
  // More bytes done than the total: the line caps the first amount at the total, so 5000 of 2048
  // reads "2.0 KB of 2.0 KB".
  p.bytes_done = 5000;
  p.bytes_total = 2048;
  // The two sides are summed before the digits are grouped: 999 + 1 needs the comma in "1,000",
  // which neither count has alone.
  p.replaced_left = 999;
  p.replaced_right = 1;
  EXPECT_EQ(progress_line(p), "1,200 of 2,000 files · 2.0 KB of 2.0 KB · 1,000 replaced");
}

// Builds a plan by hand, without compare_plan or explorer_plan, so the texts are tested apart from
// the limits. The first two counts are the matches to replace on the left and on the right. The
// fields not set here keep their defaults, and a test that needs another value sets it on the
// result.
ReplaceAllPlan plan(uint64_t left, uint64_t right, uint64_t files) {
  ReplaceAllPlan p;
  p.hits.counts = {left, right, 0, 0};
  p.files = files;
  return p;
}

TEST(Question, LinesOfAPlanInOpenFolders) {
  ReplaceAllPlan p = plan(3, 0, 2);
  // The last count holds the matches on a right side that cannot be edited. They get a line of
  // their own and stay out of the headline, which still says 3 and not 7.
  p.hits.counts[3] = 4;
  // An empty replacement is a deletion, so the "With:" line gives way to one that says the matches
  // are deleted.
  const Question q = question_for(p, "alpha", "", false);
  EXPECT_EQ(q.title, "Replace All");
  EXPECT_THAT(q.lines, ElementsAre("Replace 3 matches in 2 files?", "3 on the left.",
                                   "The right side cannot be edited: its 4 matches stay.", "Find: alpha",
                                   "With nothing: the matches are deleted.",
                                   "Each file is changed as an unsaved edit; its own undo takes it back."));
  // With save on focus loss the closing line must say that the files are saved at once; the lines
  // before it do not depend on the flag. One match on each side gives "2 matches", while one file
  // takes the singular.
  const Question saved = question_for(plan(1, 1, 1), "a", "b", true);
  EXPECT_THAT(saved.lines, ElementsAre("Replace 2 matches in 1 file?", "1 on the left, 1 on the right.", "Find: a",
                                       "With: b",
                                       "The files are saved at once (save on focus loss is on); each file's undo "
                                       "takes its change back."));
}

TEST(Question, TheSidesLineNamesOnlyTheSidesWithMatches) {
  EXPECT_EQ(question_for(plan(0, 2, 1), "a", "b", false).lines[1], "2 on the right.");
  EXPECT_EQ(question_for(plan(2, 0, 1), "a", "b", false).lines[1], "2 on the left.");
  // Zero takes the plural for both words.
  EXPECT_EQ(question_for(plan(0, 0, 0), "a", "b", false).lines[0], "Replace 0 matches in 0 files?");
}

TEST(Question, FilesInFoldersNotOpenGoBeforeTheLastLine) {
  // The first element spells out its pair type because the type of the whole list is deduced from
  // it; the bare braces after it could not give one.
  for (const auto& [n, words] : {std::pair<uint64_t, const char*>{1, "file is"}, {2, "files are"}, {0, ""}}) {
    ReplaceAllPlan p = plan(0, 1, 1);
    p.unlisted = n;
    const Question q = question_for(p, "x", "y", false);
    // With nothing unlisted the line is left out altogether rather than said with a zero:
    // headline, sides, find, with and undo make five.
    if (n == 0) {
      EXPECT_EQ(q.lines.size(), 5u);
      continue;
    }
    // This has to be an ASSERT, since the next lines index up to 5 and would read past the end of
    // a shorter list.
    ASSERT_EQ(q.lines.size(), 6u);
    EXPECT_EQ(q.lines[4], std::to_string(n) + " " + words + " in folders not open here: those folders are opened.");
    EXPECT_EQ(q.lines[5], "Each file is changed as an unsaved edit; its own undo takes it back.");
  }
}

// Covers the plan that writes to disk: another title, and a warning in place of the undo line. The
// flag is set by hand here, so the 501 files only make the plan plausible and do not test how the
// limit is reached.
TEST(Question, WritingDirectlyReplacesTheUndoLine) {
  ReplaceAllPlan p = plan(600, 0, 501);
  p.writes_files = true;
  p.unlisted = 3;  // said only for plans that open folders
  Question q = question_for(p, "a", "b", false);
  EXPECT_EQ(q.title, "Replace in Files");
  EXPECT_EQ(q.lines.back(),
            "More than Replace All holds as unsaved edits (500 files, 32 MiB together): the files are written "
            "directly. This cannot be undone.");
  // The note about unsaved files comes after the warning that the write cannot be undone, so it
  // becomes the last line. It is there only when the count is not zero.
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
  // A job that ran to its end without replacing anything is still a warning; with replacements, no
  // failures and no stop, the same state is not.
  EXPECT_TRUE(written_is_warning(p, {}));

  p.replaced_left = 4;
  p.replaced_right = 2;
  p.files_changed = 3;
  EXPECT_EQ(written_message(p, {}), "Replaced 4 on the left, 2 on the right, in 3 files, written to disk");
  EXPECT_FALSE(written_is_warning(p, {}));

  // From here on each extra sentence has its own source: the state gives the stop, files_skipped
  // the binary files, and the list the failures. Their order in the text is fixed.
  p.state = core::replace::ReplaceState::Stopped;
  p.files_done = 5;
  p.files_total = 9;
  p.files_skipped = 1;
  // One more failure than the message names: three are written out and the fourth becomes "…".
  // files_failed is not set here, so the 4 comes from the length of the list. Only the file name
  // is shown, without its folder.
  std::vector<ReplaceFailure> failures;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    failures.push_back({std::filesystem::path("/x") / name, "changed on disk since it was searched"});
  EXPECT_EQ(written_message(p, failures),
            "Replaced 4 on the left, 2 on the right, in 3 files, written to disk. Stopped at 5 of 9 files. 1 binary "
            "file left. 4 files left as they were: a.txt (changed on disk since it was searched), b.txt (changed on "
            "disk since it was searched), c.txt (changed on disk since it was searched), …");
  EXPECT_TRUE(written_is_warning(p, failures));
  // A single failure switches the whole phrase to the singular, "left as it was", and drops the
  // "…".
  failures.resize(1);
  EXPECT_THAT(written_message(p, failures),
              ::testing::EndsWith("1 file left as it was: a.txt (changed on disk since it was searched)"));
}

TEST(ReplaceAllMessage, SentencesInTheirOrder) {
  struct Case {
    uint64_t left, right, files;
    // Indexed by reason, in the order the sentences are said: a side that cannot be edited, binary
    // or non-UTF-8 content, then matches that could not be replaced. The array is assigned whole
    // to Skipped::counts, so reordering the reasons would put these numbers under the wrong
    // sentences.
    std::array<uint64_t, 3> skipped;
    uint64_t files_left;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0}, 0, "Nothing replaced"},
      {0, 0, 0, {2, 0, 1}, 3,
       "Nothing replaced. 2 matches left on a side that cannot be edited. 1 match left that could not be replaced. "
       "3 files with matches could not be opened in time and left"},
      {3, 0, 1, {0, 0, 0}, 0, "Replaced 3 on the left, in 1 file"},
      {0, 2, 2, {0, 1, 0}, 1,
       "Replaced 2 on the right, in 2 files. 1 match left in binary or non-UTF-8 files. 1 file with matches could "
       "not be opened in time and left"},
      {1, 4, 2, {1, 5, 2}, 0,
       "Replaced 1 on the left, 4 on the right, in 2 files. 1 match left on a side that cannot be edited. 5 matches "
       "left in binary or non-UTF-8 files. 2 matches left that could not be replaced"},
  };
  for (const Case& c : cases) {
    Skipped skipped;
    skipped.counts = c.skipped;
    EXPECT_EQ(replace_all_message(c.left, c.right, c.files, skipped, c.files_left), c.text);
  }
}

// The saved flag counts only when at least one file was undone: with zero undone and the flag set,
// the text does not mention saving. Otherwise "Saved" comes last, after the files left.
TEST(UndoAllMessage, SavedOnlyWithSomethingUndone) {
  EXPECT_EQ(undo_all_message(0, 0, true), "Nothing undone");
  EXPECT_EQ(undo_all_message(0, 2, true), "Nothing undone. 2 files left: edited since, or no longer open");
  EXPECT_EQ(undo_all_message(1, 0, false), "Undid the replacement in 1 file");
  EXPECT_EQ(undo_all_message(3, 1, true),
            "Undid the replacement in 3 files. 1 file left: edited since, or no longer open. Saved");
}

// The shortest opening, "Nothing replaced", must not swallow what follows it: how far a stopped
// job came and which files failed are still told.
TEST(WrittenMessage, NothingReplacedStillTellsTheStop) {
  ReplaceProgress p;
  p.state = core::replace::ReplaceState::Stopped;
  p.files_done = 4;
  p.files_total = 10;
  EXPECT_EQ(written_message(p, {}), "Nothing replaced. Stopped at 4 of 10 files");
  std::vector<ReplaceFailure> three;
  for (const char* name : {"a", "b", "c"}) three.push_back({std::filesystem::path("/x") / name, "gone"});
  p.state = core::replace::ReplaceState::Finished;
  // The progress counts as many failures as the list holds, so three names are complete and no "…"
  // follows. Raising the count to 5 below, with the same list, brings it back.
  p.files_failed = 3;
  EXPECT_EQ(written_message(p, three), "Nothing replaced. 3 files left as they were: a (gone), b (gone), c (gone)");
  // More failed than were listed: the tail says so.
  p.files_failed = 5;
  EXPECT_THAT(written_message(p, three), ::testing::EndsWith("c (gone), …"));
}

// The view's bytes are copied into the snapshot's own buffer, so the text passed in may be a
// temporary. A plain literal ends at its first NUL byte; content with NULs must come as a string
// with an explicit length.
core::content::ContentSnapshot snapshot_of(std::string_view text) {
  return core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer(std::string(text)), std::nullopt));
}

core::search_query::CompiledQuery compiled(std::string text, core::search_query::QueryMode mode,
                                           bool case_sensitive = false) {
  auto q = core::search_query::SearchQuery{text, case_sensitive, false, mode}.compile();
  // The helper returns a value, so a fatal assertion cannot be used here. It records the failure
  // and hands back a query that compiles, which lets the caller run on to its end.
  if (!q) ADD_FAILURE() << text << ": " << q.error();
  return q ? std::move(*q) : *core::search_query::SearchQuery{"x"}.compile();
}

// The file after the edits, applied from the last.
std::string applied(std::string text, std::vector<Edit> edits) {
  // Edit offsets refer to the text before any edit. Applying them from the highest start down
  // keeps the lower ones valid: done forwards, growing bytes 0 to 3 into "long" would push an edit
  // at 7 to 8. The edits must not overlap.
  std::ranges::sort(edits, {}, &Edit::start);
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) text.replace(e->start, e->end - e->start, *e->text);
  return text;
}

TEST(EditOf, ReplacesInsideTheLineOnly) {
  using core::search_query::LineMatch;
  using core::search_query::QueryMode;
  struct Case {
    const char* name;
    const char* text;
    const char* query;
    QueryMode mode;
    bool keep_case;
    view::search::SearchHit match;
    const char* replacement;
    std::optional<std::string> after;  // none: no edit
  };
  const Case cases[] = {
      {"plain", "one two\nthree two\n", "two", QueryMode::Text, false, LineMatch{1, 6, 9}, "2", "one two\nthree 2\n"},
      {"crlf ending stays", "a two\r\n", "two", QueryMode::Text, false, LineMatch{0, 2, 5}, "x", "a x\r\n"},
      {"groups expand", "key=value\n", "(\\w+)=(\\w+)", QueryMode::Regex, false, LineMatch{0, 0, 9}, "$2=$1",
       "value=key\n"},
      {"not at its columns", "abc two\n", "two", QueryMode::Text, false, LineMatch{0, 3, 6}, "x", std::nullopt},
      {"past the line end", "two\nx\n", "two", QueryMode::Text, false, LineMatch{0, 0, 5}, "x", std::nullopt},
      {"a byte match", "two\n", "74 77 6f", QueryMode::Hex, false, view::search::ByteHit{0, 3}, "x", std::nullopt},
      {"past the last line", "two\n", "two", QueryMode::Text, false, LineMatch{4, 0, 3}, "x", std::nullopt},
      {"keep case, capital", "Soft\n", "soft", QueryMode::Text, true, LineMatch{0, 0, 4}, "hard", "Hard\n"},
      {"keep case, upper", "SOFT\n", "soft", QueryMode::Text, true, LineMatch{0, 0, 4}, "hard", "HARD\n"},
      // Not valid UTF-8: the replacement as the query gave it.
      {"keep case, not UTF-8", "A\xff\n", "41 ff", QueryMode::Hex, true, LineMatch{0, 0, 2}, "bc", "bc\n"},
      {"empty deletes", "a two b\n", "two ", QueryMode::Text, false, LineMatch{0, 2, 6}, "", "a b\n"},
  };
  for (const Case& c : cases) {
    const auto snap = snapshot_of(c.text);
    const auto q = compiled(c.query, c.mode);
    // Capture references are expanded for regular expressions only; in the other modes a "$1" in
    // the replacement is not asked to mean a group.
    const std::optional<Edit> e =
        edit_of(q, c.mode == QueryMode::Regex, c.keep_case, snap, c.match, c.replacement);
    if (!c.after) {
      EXPECT_FALSE(e) << c.name;
      continue;
    }
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(applied(c.text, {*e}), *c.after) << c.name;
  }
}

TEST(EditOf, KeepCaseLeavesAMatchPastTheLineAlone) {
  // The matched bytes end past the line: keep case is not asked, so the
  // replacement stays as the query gives it, or there is none at all.
  const auto snap = snapshot_of("Soft\n");
  const auto q = compiled("soft", core::search_query::QueryMode::Text);
  // The line has 4 bytes and the file 5, so a match ending at column 6 runs past both. Taking its
  // bytes to learn their case must not come before the range check.
  EXPECT_FALSE(edit_of(q, false, true, snap, core::search_query::LineMatch{0, 0, 6}, "hard"));
  const std::optional<Edit> inside = edit_of(q, false, true, snap, core::search_query::LineMatch{0, 0, 4}, "hard");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside->text, "Hard");
}

TEST(HoldsEdits, OnlyTheRevisionTheEditsMake) {
  const std::string base = "int a; int b;\nint c;\n";
  const auto snap = snapshot_of(base);
  // The second and third edits land at shifted places: the first two each grow the text by one
  // byte, so 7 becomes 8 and 14 becomes 16. The last one deletes, which leaves no bytes to compare
  // there and shows only in the length, 20 against 21.
  const std::vector<Edit> edits{{0, 3, std::make_shared<const std::string>("long")},
                                {7, 10, std::make_shared<const std::string>("long")},
                                {14, 17, std::make_shared<const std::string>("")}};
  const std::string made = applied(base, edits);
  // The revision an edit makes is a rope; the loaded form reads the same.
  const auto edited = [](const std::string& text) {
    core::content::ContentSnapshot c = core::content::ContentSnapshot::empty();
    c.repr = core::rope::Rope::from(text);
    return c;
  };
  EXPECT_TRUE(holds_edits(snap, edits, snapshot_of(made)));
  EXPECT_TRUE(holds_edits(snap, edits, edited(made)));
  struct Case {
    const char* name;
    std::string text;
  };
  const Case others[] = {
      {"the base itself", base},
      {"typed after", made + "x"},
      // Same length, one replacement's bytes differ.
      {"typed over an edit", "lonG a; long b;\n c;\n"},
      {"typed instead", "int a; int b;\nint c;\nxx"},
  };
  // Each text is tried both as loaded bytes and as a rope, since the answer must depend on the
  // content and not on how the snapshot stores it.
  for (const Case& c : others) {
    EXPECT_FALSE(holds_edits(snap, edits, snapshot_of(c.text))) << c.name;
    EXPECT_FALSE(holds_edits(snap, edits, edited(c.text))) << c.name << " (edited)";
  }

  // A whole file's worth of replacements, many across the rope's chunk
  // ends; one byte typed over the last replacement is found.
  std::string big_base, big;
  std::vector<Edit> many;
  const auto beta = std::make_shared<const std::string>("beta");
  for (int i = 0; i < 20'000; ++i) {
    // The offsets are taken before the line is appended, so they point at "alpha" in the line
    // about to be added. Each edit shortens the text by one byte, so the last one, at 319989 in
    // the base, has to be looked for at 299990.
    many.push_back({big_base.size() + 5, big_base.size() + 10, beta});
    big_base += "xxxx alpha xxxx\n";
    big += "xxxx beta xxxx\n";
  }
  EXPECT_TRUE(holds_edits(snapshot_of(big_base), many, edited(big)));
  std::string typed = big;
  // The change keeps the length, so only comparing the bytes at the last shifted place can find
  // it.
  typed[typed.rfind("beta")] = 'B';
  EXPECT_FALSE(holds_edits(snapshot_of(big_base), many, edited(typed)));
}

TEST(ScanForReplace, EditsPerSideAndWhatIsSkipped) {
  using core::search_query::QueryMode;
  const auto text = snapshot_of("int a;\nint b; int c;\n");
  // The explicit length of 6 keeps the bytes after the NUL, which would otherwise end the string
  // at "int".
  const auto binary = snapshot_of(std::string("int\0\xff\n", 6));
  ScanInput in{compiled("int", QueryMode::Text), false, false, "long", false, {}};
  in.sides.push_back({core::model::FileAlignId{1}, 0, core::model::FileId{7}, text, 3, std::nullopt});
  // The scan makes no edits for this content. The 1 passed as its hits is what reappears below as
  // the count skipped for BinaryOrNotUtf8.
  in.sides.push_back({core::model::FileAlignId{1}, 1, core::model::FileId{8}, binary, 1, std::nullopt});
  // "Differences only": only the second line is not equal.
  view::pair_view::KindBreaks breaks{{0, view::pair_view::LineKind::Equal}, {1, view::pair_view::LineKind::Replaced}};
  in.sides.push_back({core::model::FileAlignId{2}, 1, core::model::FileId{9}, text, 3, breaks});
  const ScanOutcome out = scan_for_replace(in, base::CancellationToken{});
  // Three sides go in and two come out: a side without edits gets no entry, and the others keep
  // their order.
  ASSERT_EQ(out.files.size(), 2u);
  EXPECT_EQ(out.files[0].file, core::model::FileId{7});
  EXPECT_EQ(applied("int a;\nint b; int c;\n", *out.files[0].edits), "long a;\nlong b; long c;\n");
  EXPECT_EQ(out.files[1].file, core::model::FileId{9});
  EXPECT_EQ(applied("int a;\nint b; int c;\n", *out.files[1].edits), "int a;\nlong b; long c;\n");
  EXPECT_EQ(out.skipped.of(Refusal::BinaryOrNotUtf8), 1u);
  EXPECT_EQ(out.skipped.of(Refusal::Unreplaceable), 0u);
  EXPECT_FALSE(out.stopped);

  base::CancellationToken stop;
  // Cancelled before the scan starts, so the result must report the stop even though no side was
  // begun.
  stop.cancel();
  EXPECT_TRUE(scan_for_replace(in, stop).stopped);
}

// Hex queries match over the whole content, line ends included, but an edit must lie inside one
// line. The match of "a\nb" at bytes 0 to 3 is therefore found and counted as unreplaceable, and
// the file gets no entry.
TEST(ScanForReplace, AHexMatchAcrossALineEndCannotBeReplaced) {
  ScanInput in{compiled("61 0a 62", core::search_query::QueryMode::Hex), false, false, "x", true, {}};
  const auto snap = snapshot_of("a\nb ab\n");
  in.sides.push_back({core::model::FileAlignId{0}, 0, core::model::FileId{1}, snap, 1, std::nullopt});
  const ScanOutcome across = scan_for_replace(in, base::CancellationToken{});
  EXPECT_TRUE(across.files.empty());
  EXPECT_EQ(across.skipped.of(Refusal::Unreplaceable), 1u);
  // Only the query changes. "ab" is at bytes 4 to 6, inside the second line, so the same content
  // now yields an edit.
  in.query = compiled("61 62", core::search_query::QueryMode::Hex);
  const ScanOutcome inside = scan_for_replace(in, base::CancellationToken{});
  ASSERT_EQ(inside.files.size(), 1u);
  EXPECT_EQ(applied("a\nb ab\n", *inside.files[0].edits), "a\nb x\n");
}

TEST(WriteTargets, OnlyDiskFilesWithHitsOnTheirSide) {
  using core::model::FileAlignId;
  using core::search_scan::ScanSource;
  using core::search_scan::ScanTarget;
  const std::vector<ScanTarget> targets{
      {ScanSource::file("/l/a", nullptr), 10, std::nullopt},
      {ScanSource::file("/r/a", nullptr), 11, std::nullopt},
      {ScanSource::content(snapshot_of("open")), 4, std::nullopt},
      {ScanSource::file("/l/b", nullptr), 12, std::nullopt},
      {ScanSource::file("/l/c", nullptr), 13, std::nullopt},
  };
  // Matched to the targets by position, so both lists must have the same length and order. Two
  // entries survive: /r/a has no count on its side, the third target is open content rather than a
  // disk file, and pair 4 has no hits at all.
  const std::vector<std::pair<FileAlignId, uint64_t>> owners{
      {FileAlignId{1}, 0}, {FileAlignId{1}, 1}, {FileAlignId{2}, 0}, {FileAlignId{3}, 0}, {FileAlignId{4}, 0}};
  const auto hits = [](FileAlignId pair) -> std::optional<view::stage::SideHits> {
    if (pair == FileAlignId{1}) return view::stage::SideHits{view::stage::FileHitCount{2}, std::nullopt};
    if (pair == FileAlignId{2} || pair == FileAlignId{3}) return view::stage::SideHits{view::stage::FileHitCount{1}, view::stage::FileHitCount{1}};
    return std::nullopt;
  };
  // What the search read of /l/b; /l/a was read from an editor.
  const core::content::DiskIdentity read{12, std::nullopt, std::nullopt};
  // The identities are looked up by pair and side together. The entry for side 1 of pair 3 is a
  // decoy: picking it for /l/b, which is side 0, would give the wrong expected identity.
  const std::vector<core::replace::ReplaceTarget> kept =
      write_targets(targets, owners, hits, {{{FileAlignId{3}, 0}, read}, {{FileAlignId{3}, 1}, {99}}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].path, "/l/a");
  EXPECT_EQ(kept[0].size, 10u);
  // Nothing was recorded for this pair and side, so the target carries no identity to compare
  // with.
  EXPECT_FALSE(kept[0].expected);
  EXPECT_EQ(kept[1].path, "/l/b");
  EXPECT_EQ(kept[1].side, 0u);
  EXPECT_EQ(kept[1].expected, read) << "refused if it changed since";

  // Only pairs in both sets count: 3 and 5. Pair 1 was found but has no unsaved edits, and pair 9
  // has them but was not found.
  EXPECT_EQ(unsaved_found({FileAlignId{1}, FileAlignId{3}, FileAlignId{5}}, {FileAlignId{3}, FileAlignId{5}, FileAlignId{9}}),
            2u);
}

}  // namespace
}  // namespace quibra::ui::find_replace
