/*
 * Checks the detail blocks by rendering them to one marked-up string and comparing it whole, so
 * wording, order, hovers, difference marks and controls are pinned together. Small builders supply
 * file and folder stats with default fields, and the tables of cases change just the fields a case
 * is about. Expected times rely on the time zone the fixture sets before a test body runs. Later
 * tests cover number and time formatting, the show-all state, and layout with a fake text measure
 * whose answers are fixed. The last two go through the compare view's functions, which derive the
 * facts from a built session and its statuses.
 */
#include "view/item_details.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/hash.h"
#include "core/compare/test_session.h"
#include "view/aligned.h"

namespace quibra::view::item_details {
namespace {

using core::model::Digest;
using core::model::FileOrFolderId;
using core::model::LinkState;
using core::testing::SessionBuilder;
using core::vanguard::ImageFormat;
using core::vanguard::ImageInfo;
using core::vanguard::kUtf16Le;
using core::vanguard::kUtf8;
using core::vanguard::TreatAs;
using Language = core::highlight::Language;
using LineFormat = core::line_format::LineFormat;

// Changes the zone for the whole process, not for one test. Whatever formats times afterwards sees
// the new zone.
void set_zone(const char* tz) {
  // The third argument overwrites a TZ already present in the environment; with 0 the machine's
  // own zone would survive and the expected times would vary.
  setenv("TZ", tz, 1);
  // Makes the C library reread TZ; localtime_r, unlike localtime, is not required to do this by
  // itself.
  tzset();
}

class Details : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so the zone TimesAreLocal leaves behind cannot leak
  // into another test, whatever the order.
  void SetUp() override { set_zone("UTC0"); }
};

// One run: its text, then {hover}, * when it differs, <T> or <W> for a control.
std::string render(const DetailBlock& b) {
  std::string out;
  for (const DetailLine& line : b.lines) {
    // The newline depends on text already written, not on the line's index, so an empty first line
    // would leave no trace in the result.
    if (!out.empty()) out += "\n";
    for (const DetailRun& r : line.runs) {
      // The marks follow the text in a fixed order: hover, difference, control. A language run
      // carrying all three reads "CSV (semicolon){Treat as…}*<T>", and expected strings must keep
      // that order.
      out += r.text;
      if (r.hover) out += "{" + *r.hover + "}";
      if (r.differs) out += "*";
      if (r.control) out += *r.control == DetailControl::TreatAs ? "<T>" : "<W>";
    }
  }
  return out;
}

// Times stay at their defaults, which the expected strings show as the epoch. A size of nullopt
// means unknown, which is not the same as 0.
FileStat file(std::string name, std::optional<uint64_t> size) {
  FileStat s;
  s.name = std::move(name);
  s.size = size;
  return s;
}

// is_text has to be set: a default FileAnalysis without an image renders as "binary". Passing
// nullopt as the encoding drops the encoding run from the line.
FileAnalysis text(std::optional<core::vanguard::TextEncoding> enc = kUtf8) {
  FileAnalysis a;
  a.is_text = true;
  a.encoding = enc;
  return a;
}

// These constants build on one another and are initialised from top to bottom, so kDigest must
// stay above kHex and kHex above kHash.
const Digest kDigest = SessionBuilder::digest(1);
const std::string kHex = base::to_hex(kDigest);
// The visible text keeps the first and last four hex digits; the full hash sits in the hover.
const std::string kHash = "blake3 0100\u20260000{" + kHex + "}";
// Ends with a separator so that a case can append its size run directly.
const std::string kTimes = "Modified 1970-01-01 00:00:00 \u00B7 Created 1970-01-01 00:00:00 \u00B7 ";
// Holds the hover without the "<T>", because a difference mark goes between the two: kTreat +
// "*<T>".
const std::string kTreat = "{Treat as\u2026}";

// Filled by position. `analysing` comes last with a default so that cases can leave it out, and
// `other_analysis` has no effect unless `other` is set.
struct FileCase {
  std::string what;
  FileStat stat;
  std::optional<FileAnalysis> analysis;
  std::optional<FileStat> other;  // the counterpart's stat
  std::optional<FileAnalysis> other_analysis;
  std::string expected;
  bool analysing = false;
};

TEST_F(Details, FileBlocks) {
  std::vector<FileCase> cases;
  // A file shows the exact byte count as its text and the rounded size in the hover; folder blocks
  // do the reverse.
  cases.push_back({"1023 bytes", file("a.bin", 1023), {}, {}, {}, kTimes + "1,023 bytes{1023 B}\nplain text"});
  cases.push_back({"1024 bytes", file("a.bin", 1024), {}, {}, {}, kTimes + "1,024 bytes{1.0 KiB}\nplain text"});
  // One byte short of 1 MiB. The unit is picked first and the number rounded after: 1048575 / 1024
  // = 1023.999, printed as 1024.0 KiB and not as 1.0 MiB.
  cases.push_back(
      {"unit before rounding", file("a.bin", 1048575), {}, {}, {}, kTimes + "1,048,575 bytes{1024.0 KiB}\nplain text"});
  {
    // The two times lie almost a full second apart but share second 100, so no mark appears.
    FileStat a = file("a.bin", 1), b = file("a.bin", 1);
    a.modified = {100, 1};
    b.modified = {100, 999'999'999};
    cases.push_back({"fractions only", a, {}, b, {},
                     "Modified 1970-01-01 00:01:40 \u00B7 Created 1970-01-01 00:00:00 \u00B7 1 bytes{1 B}\nplain text"});
    // One nanosecond after the previous value, yet in second 101, so Modified is marked. Created
    // differs by 5 ns inside second 0 and stays unmarked. The case above holds its own copy of b
    // and is not affected.
    b.modified = {101, 0};
    b.created = {0, 5};
    cases.push_back(
        {"a second", a, {}, b, {},
         "Modified 1970-01-01 00:01:40* \u00B7 Created 1970-01-01 00:00:00 \u00B7 1 bytes{1 B}\nplain text"});
  }
  // Known against unknown counts as a difference from both sides; the lone unknown size further
  // down has nothing to differ from and gets no mark.
  cases.push_back({"known against unknown", file("a", 10), {}, file("a", std::nullopt), {},
                   kTimes + "10 bytes{10 B}*\nplain text"});
  cases.push_back({"unknown against known", file("a", std::nullopt), {}, file("a", 10), {},
                   kTimes + "size unknown*\nplain text"});
  cases.push_back({"unknown alone", file("a", std::nullopt), {}, {}, {}, kTimes + "size unknown\nplain text"});
  {
    // The digest and the text analysis are supplied on purpose: for a link shown as a link neither
    // reaches the block, whose second line ends with the target.
    FileStat l = file("l", 5);
    l.link_state = LinkState::Link;
    l.link_target = "x/y";
    l.target_exists = true;
    l.digest = kDigest;
    cases.push_back({"shown link: two lines, no hash", l, text(), {}, {}, kTimes + "5 bytes{5 B}\nSymbolic link \u2192 x/y"});
    // With the target and its existence both unknown the line says "target unknown" and adds no
    // "(missing)".
    l.link_target.reset();
    l.target_exists.reset();
    cases.push_back({"shown link, target unknown", l, {}, {}, {}, kTimes + "5 bytes{5 B}\nSymbolic link \u2192 target unknown"});
  }
  {
    FileStat f = file("f", 5), g = file("f", 5);
    f.link_state = g.link_state = LinkState::Followed;
    f.link_target = g.link_target = "t.txt";
    // The other side's target_exists stays unset. Exists against unknown is no difference, so the
    // link run is unmarked.
    f.target_exists = true;
    f.digest = g.digest = kDigest;
    cases.push_back({"followed link: target facts and hash", f, text(), g, text(),
                     kTimes + "5 bytes{5 B}\nLink \u2192 t.txt \u00B7 UTF-8 \u00B7 plain text" + kTreat + "<T> \u00B7 " +
                         kHash});
    // Now one side is known to exist and the other known to be missing. The existing side gets a
    // mark too, though its own text has not changed.
    g.target_exists = false;
    cases.push_back({"one missing marks the other", f, text(), g, text(),
                     kTimes + "5 bytes{5 B}\nLink \u2192 t.txt* \u00B7 UTF-8 \u00B7 plain text" + kTreat + "<T> \u00B7 " +
                         kHash});
    cases.push_back({"missing", g, text(), f, text(),
                     kTimes + "5 bytes{5 B}\nLink \u2192 t.txt (missing)* \u00B7 UTF-8 \u00B7 plain text" + kTreat +
                         "<T> \u00B7 " + kHash});
    // Both targets are missing, so the sides agree again: "(missing)" stays and the mark goes.
    f.target_exists = false;
    cases.push_back({"both missing", g, text(), f, text(),
                     kTimes + "5 bytes{5 B}\nLink \u2192 t.txt (missing) \u00B7 UTF-8 \u00B7 plain text" + kTreat +
                         "<T> \u00B7 " + kHash});
    // The target text alone is enough for a mark, even with both targets missing.
    g.link_target = "u.txt";
    cases.push_back({"other target", g, text(), f, text(),
                     kTimes + "5 bytes{5 B}\nLink \u2192 u.txt (missing)* \u00B7 UTF-8 \u00B7 plain text" + kTreat +
                         "<T> \u00B7 " + kHash});
  }
  {
    // The name says Rust and a digest is present, so the binary case proves that an analysis
    // overrides the name and suppresses the hash.
    FileStat b = file("b.rs", 5);
    b.digest = kDigest;
    cases.push_back({"binary: no hash", b, FileAnalysis{}, {}, {}, kTimes + "5 bytes{5 B}\nbinary"});
    cases.push_back({"no analysis: name's language and hash", b, {}, {}, {}, kTimes + "5 bytes{5 B}\nRust \u00B7 " + kHash});
    // The trailing true sets `analysing`: the language is then not taken from the name, but the
    // hash is shown as before.
    cases.push_back({"analysis expected", b, {}, {}, {}, kTimes + "5 bytes{5 B}\nnot analysed yet \u00B7 " + kHash, true});
    FileStat other = b;
    other.digest = SessionBuilder::digest(2);
    cases.push_back({"other hash", b, {}, other, {}, kTimes + "5 bytes{5 B}\nRust \u00B7 " + kHash + "*"});
    // A digest on one side alone is marked like two different digests.
    other.digest.reset();
    cases.push_back({"no hash there", b, {}, other, {}, kTimes + "5 bytes{5 B}\nRust \u00B7 " + kHash + "*"});
  }
  {
    // Language runs are compared by language, not by how it was arrived at: a chosen Rust equals a
    // detected one, and " (treat as)" causes no mark.
    FileAnalysis chosen = text();
    chosen.treat_as = TreatAs{TreatAs::kLanguage, static_cast<uint8_t>(Language::Rust)};
    FileAnalysis detected = text();
    detected.language = Language::Rust;
    cases.push_back({"treat as equals detected", file("x.txt", 1), chosen, file("x.txt", 1), detected,
                     kTimes + "1 bytes{1 B}\nUTF-8 \u00B7 Rust (treat as)" + kTreat + "<T>"});
    // Without an encoding the line starts at the language. The counterpart's UTF-8 has no run here
    // that could carry a mark, so just the language is marked.
    FileAnalysis fmt = text(std::nullopt);
    fmt.line_format = LineFormat::Semicolon;
    cases.push_back({"detected line format, no encoding", file("x.csv", 1), fmt, file("x.csv", 1), detected,
                     kTimes + "1 bytes{1 B}\nCSV (semicolon)" + kTreat + "*<T>"});
    FileAnalysis plain = text();
    plain.treat_as = TreatAs{TreatAs::kPlainText, 0};
    cases.push_back({"treat as plain text", file("x.rs", 1), plain, file("x.rs", 1), text(),
                     kTimes + "1 bytes{1 B}\nUTF-8 \u00B7 plain text (treat as)" + kTreat + "<T>"});
    cases.push_back({"other encoding", file("x", 1), text(), file("x", 1), text(kUtf16Le),
                     kTimes + "1 bytes{1 B}\nUTF-8* \u00B7 plain text" + kTreat + "<T>"});
    // The missing analysis leaves no encoding to match, hence the mark on UTF-8. The language
    // still agrees, since the name "x" gives plain text as well.
    cases.push_back({"counterpart without analysis", file("x", 1), text(), file("x", 1), {},
                     kTimes + "1 bytes{1 B}\nUTF-8* \u00B7 plain text" + kTreat + "<T>"});
  }
  {
    // Format and dimensions are separate runs, each compared with the counterpart's image. Against
    // a text file there is no image to compare with, so neither is marked.
    FileAnalysis png, jpeg, png2;
    png.image = ImageInfo{10, 20, ImageFormat::Png};
    jpeg.image = ImageInfo{10, 30, ImageFormat::Jpeg};
    png2.image = ImageInfo{10, 20, ImageFormat::Png};
    cases.push_back({"images differ", file("i", 1), png, file("i", 1), jpeg,
                     kTimes + "1 bytes{1 B}\nPNG* \u00B7 10 \u00D7 20*"});
    cases.push_back({"images agree", file("i", 1), png, file("i", 1), png2, kTimes + "1 bytes{1 B}\nPNG \u00B7 10 \u00D7 20"});
    cases.push_back({"image against text", file("i", 1), png, file("i", 1), text(),
                     kTimes + "1 bytes{1 B}\nPNG \u00B7 10 \u00D7 20"});
  }
  // The no-break space in the name adds a third line that names the character and carries the
  // Render Whitespace control.
  cases.push_back({"hidden in the name", file("a\u00A0.txt", 1), {}, {}, {},
                   kTimes +
                       "1 bytes{1 B}\nplain text\nHidden in the name: no-break space (U+00A0) \u00B7 \u00B6 shows "
                       "them{Render Whitespace, on or off}<W>"});

  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // FileFacts holds a reference to the stat. It refers into `cases`, which outlives the loop
    // body.
    const FileFacts facts{c.stat, c.analysis, c.analysing};
    std::optional<FileFacts> other;
    // emplace is needed because the reference member makes FileFacts impossible to assign.
    if (c.other) other.emplace(FileFacts{*c.other, c.other_analysis, false});
    EXPECT_EQ(render(file_block(facts, other ? &*other : nullptr, {})), c.expected);
  }
}

TEST_F(Details, ClosingLines) {
  const FileStat s = file("x", 1);
  const Honest notes[] = {Honest::HashPending, Honest::HighlightBudget};
  const DetailBlock b = file_block(FileFacts{s, {}, false}, nullptr, notes);
  // Times and size, then kind, then the notes, which are listed in the order they were passed.
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.lines[2].text(), "Approximate: hash pending \u00B7 highlighting past budget");
  // A plain name and no notes add nothing.
  EXPECT_EQ(file_block(FileFacts{s, {}, false}, nullptr, {}).lines.size(), 2u);
  DetailBlock empty;
  push_honest(empty, {});
  push_hidden_in_name(empty, "plain");
  EXPECT_TRUE(empty.lines.empty());
  const Honest all[] = {Honest::DiffDeadline, Honest::RegionsCoarse};
  push_honest(empty, all);
  EXPECT_EQ(render(empty), "Approximate: diff stopped at deadline \u00B7 regions coarse, refining");
}

// Walks up the precedence by adding one field at a time to the same analysis: name, plain text,
// line format, detected language, treat-as choice. Earlier fields stay set, so each step proves
// that the new one wins.
TEST_F(Details, LanguageText) {
  // One name known by its extension, one by the whole file name, and one that matches nothing and
  // falls back to plain text.
  const FileStat rs = file("main.rs", 1), dockerfile = file("Dockerfile", 1), none = file("notes", 1);
  EXPECT_EQ(FileFacts::language_text(rs, std::nullopt), (LanguageText{"Rust", false}));
  EXPECT_EQ(FileFacts::language_text(dockerfile, std::nullopt), (LanguageText{"Dockerfile", false}));
  EXPECT_EQ(FileFacts::language_text(none, std::nullopt), (LanguageText{"plain text", false}));
  FileAnalysis a = text();
  EXPECT_EQ(FileFacts::language_text(rs, a), (LanguageText{"plain text", false}));  // analysis wins over the name
  a.line_format = LineFormat::KeyValue;
  EXPECT_EQ(FileFacts::language_text(rs, a), (LanguageText{"Key-value", false}));
  a.language = Language::Bash;
  EXPECT_EQ(FileFacts::language_text(rs, a), (LanguageText{"Shell", false}));
  a.treat_as = TreatAs{TreatAs::kLineFormat, static_cast<uint8_t>(LineFormat::Lexical)};
  EXPECT_EQ(FileFacts::language_text(rs, a), (LanguageText{"Lexical", true}));
  a.treat_as = TreatAs{TreatAs::kLanguage, static_cast<uint8_t>(Language::MarkdownInline)};
  EXPECT_EQ(FileFacts::language_text(rs, a), (LanguageText{"Markdown (inline)", true}));
}

FolderStat folder(std::string name) {
  FolderStat s;
  s.name = std::move(name);
  return s;
}

TEST_F(Details, FolderBlocks) {
  // The facts below keep a reference to this stat, so it has to be a named object that lives as
  // long as they do.
  const FolderStat plain = folder("src");
  const std::string times = "Modified 1970-01-01 00:00:00 \u00B7 Created 1970-01-01 00:00:00";
  // 1258291 / 1048576 is just under 1.2, hence "1.2 MiB" with the exact count in the hover.
  const FolderFacts three{FolderListing{1258291}, 3, 1, false, plain};
  // Listed, but with no total size: the size run is left out, and a counterpart that has a size
  // gets it marked.
  const FolderFacts one{FolderListing{std::nullopt}, 1, 2, false, plain};
  const FolderFacts twelve{FolderListing{std::nullopt}, 12, 0, true, plain};
  // No listing at all. The zero counts are not shown; the line says "not listed yet", and a listed
  // counterpart compared with this side gets no marks.
  const FolderFacts unlisted{std::nullopt, 0, 0, false, plain};
  const FolderCounts counts{12, 3, 2, 1};
  struct Case {
    std::string what;
    const FolderFacts* facts;
    const FolderFacts* other;
    std::optional<FolderCounts> counts;
    std::string expected;
  };
  // Besides the marks, the table pins the plurals: 1 takes the singular, 0 and 12 the plural.
  // Incomplete counts add "listed" to both runs.
  const std::vector<Case> cases = {
      {"counts and size", &three, nullptr, std::nullopt,
       times + "\n3 folders \u00B7 1 file \u00B7 1.2 MiB{1,258,291 bytes}"},
      {"one folder", &one, nullptr, std::nullopt, times + "\n1 folder \u00B7 2 files"},
      {"incomplete", &twelve, nullptr, std::nullopt, times + "\n12 folders listed \u00B7 0 files listed"},
      {"not listed", &unlisted, &three, std::nullopt, times + "\nnot listed yet"},
      {"against a listed side", &three, &one, std::nullopt,
       times + "\n3 folders* \u00B7 1 file* \u00B7 1.2 MiB{1,258,291 bytes}*"},
      {"against an unlisted side", &three, &unlisted, std::nullopt,
       times + "\n3 folders \u00B7 1 file \u00B7 1.2 MiB{1,258,291 bytes}"},
      {"pair counts", &one, nullptr, counts,
       times + "\n1 folder \u00B7 2 files\n= 12 matching \u00B7 ~ 3 changed \u00B7 \u2212 2 left only \u00B7 + 1 right only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render(folder_block(*c.facts, c.other, c.counts, {})), c.expected);
  }
  // The zero-width space makes this name produce the hidden-character line. The counterpart's name
  // lacks it, and that difference is not marked.
  FolderStat linked = folder("l\u200B");
  linked.via_link = true;
  linked.modified = {60, 0};
  FolderStat other_link = folder("l");
  other_link.via_link = true;
  other_link.link_target = "elsewhere";
  const FolderFacts a{std::nullopt, 0, 0, false, linked}, b{std::nullopt, 0, 0, false, other_link};
  // An unknown target against a known one is marked, while "not listed yet" on both sides is not.
  EXPECT_EQ(render(folder_block(a, &b, std::nullopt, {})),
            "Modified 1970-01-01 00:01:00* \u00B7 Created 1970-01-01 00:00:00\nLink \u2192 target unknown* \u00B7 not "
            "listed yet\nHidden in the name: zero-width space (U+200B) \u00B7 \u00B6 shows them{Render Whitespace, on "
            "or off}<W>");
}

TEST_F(Details, Formatting) {
  // 999 and 1000 sit on either side of the first comma; UINT64_MAX covers the longest possible
  // result.
  const std::vector<std::pair<uint64_t, std::string>> grouped = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (const auto& [n, s] : grouped) EXPECT_EQ(format_grouped(n), s);
  constexpr uint64_t TiB = 1ull << 40;
  // Units stop at TiB, so larger values just grow the number: 2^64 / 2^40 = 2^24, which gives
  // 16777216.0 TiB for UINT64_MAX.
  const std::vector<std::pair<uint64_t, std::string>> sizes = {
      {0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},           {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},    {1048575, "1024.0 KiB"},  {1048576, "1.0 MiB"},       {TiB, "1.0 TiB"},
      {1024 * TiB, "1024.0 TiB"}, {UINT64_MAX, "16777216.0 TiB"}};
  for (const auto& [n, s] : sizes) EXPECT_EQ(format_size(n), s) << n;

  // The fraction is cut off, not rounded: 59.999 seconds prints as 59, and the next second does
  // not count as the same.
  const Timestamp t{1714572239, 999'000'000};  // 2024-05-01 14:03:59.999 UTC
  EXPECT_EQ(format_time_seconds(t), "2024-05-01 14:03:59");
  EXPECT_EQ(format_time_minutes(t), "2024-05-01 14:03");
  EXPECT_TRUE(same_second(t, {1714572239, 0}));
  EXPECT_FALSE(same_second(t, {1714572240, 0}));
  // 1714572180 is 14:03:00 and 1714572240 is 14:04:00, the two ends of the minute that holds t.
  EXPECT_TRUE(same_minute(t, {1714572180, 0}));
  EXPECT_FALSE(same_minute(t, {1714572240, 0}));
  // Times before the epoch must work too, so negative seconds are valid input.
  EXPECT_EQ(format_time_seconds({-1, 0}), "1969-12-31 23:59:59");
}

TEST_F(Details, TimesAreLocal) {
  // The daylight-saving rule is written out in the string, so the test does not need an installed
  // time zone database.
  set_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(format_time_seconds({1704067200, 0}), "2024-01-01 01:00:00");  // winter, UTC+1
  EXPECT_EQ(format_time_seconds({1719835200, 0}), "2024-07-01 14:00:00");  // summer, UTC+2
  EXPECT_EQ(format_time_minutes({1719835200, 0}), "2024-07-01 14:00");
}

TEST_F(Details, ShowAllAndToggles) {
  ItemDetails<FileOrFolderId> d;
  const FileOrFolderId a{core::model::FileId(1)}, b{core::model::FolderId(1)};
  EXPECT_FALSE(d.shows(a));
  d.toggle(a);
  EXPECT_TRUE(d.shows(a));
  EXPECT_FALSE(d.shows(b));  // same index, other kind
  EXPECT_EQ(d.generation, 1u);
  // `a` was toggled before. Had that toggle survived, show-all would now hide `a`, so the next
  // check depends on set_all clearing the set.
  d.set_all(true);
  EXPECT_TRUE(d.shows(a));
  EXPECT_TRUE(d.shows(b));
  d.toggle(b);  // with show-all on, a toggle hides
  EXPECT_FALSE(d.shows(b));
  d.set_all(false);  // clears every toggle
  EXPECT_TRUE(d.toggled.empty());
  EXPECT_FALSE(d.shows(b));
  // Two toggles and two set_all calls, one step each.
  EXPECT_EQ(d.generation, 4u);

  d.toggle(a);
  d.toggle(b);
  // Drops the toggle of `b`, which returns it to the show-all default. The generation moves by one
  // for the whole call: 4, two toggles, one retain, so 7.
  d.retain([&](const FileOrFolderId& id) { return id == a; });
  EXPECT_EQ(d.toggled.size(), 1u);
  EXPECT_EQ(d.generation, 7u);
  d.retain([](const FileOrFolderId&) { return true; });  // nothing removed: no change
  EXPECT_EQ(d.generation, 7u);
}

// Wraps every text into `rows` rows; a text with "nan" is NaN wide.
class FakeMeasure final : public measure::TextMeasure {
 public:
  // `rows` must be at least 1: rows_ - 1 is unsigned and would wrap round to a huge vector size
  // for 0.
  explicit FakeMeasure(uint32_t rows) : rows_(rows) {}
  std::vector<uint32_t> wrap_boundaries(std::string_view, float) const override {
    // A text in n rows has n - 1 breaks between them, here at 1, 2, 3 and so on, whatever the text
    // or width.
    std::vector<uint32_t> b(rows_ - 1);
    for (uint32_t i = 0; i < b.size(); ++i) b[i] = i + 1;
    return b;
  }
  float line_width(std::string_view text) const override {
    return text.find("nan") != text.npos ? std::numeric_limits<float>::quiet_NaN() : 1000.0f;
  }
  // The row count is the only state, so fakes with equal counts give equal answers and can share a
  // key.
  uint64_t key() const override { return rows_; }

 private:
  uint32_t rows_;
};

// The inset and character width reappear in the expected widths: 1000 + 4 for measured lines, 4 +
// 7 per character for estimated ones.
NaturalRowMetrics metrics(uint32_t rows) {
  NaturalRowMetrics m;
  m.width = 200;
  m.measure = std::make_shared<FakeMeasure>(rows);
  m.line_height = 10;
  m.left_inset = 4;
  m.char_width = 7;
  return m;
}

DetailBlock block_of(std::vector<std::string> lines) {
  DetailBlock b;
  for (auto& l : lines) b.lines.emplace_back().push_value(std::nullopt, std::move(l), false);
  return b;
}

TEST_F(Details, Layout) {
  uint64_t budget = 1000;
  EXPECT_EQ(layout(DetailBlock{}, 0, metrics(3), budget), (DetailLayout{0, 0}));
  // Rows add up, 2 lines of 3, while the width is that of the widest line plus the inset, not a
  // sum.
  EXPECT_EQ(layout(block_of({"one", "two"}), 0, metrics(3), budget), (DetailLayout{6, 1004}));
  // Two lines of 40,000 rows: the sum saturates.
  EXPECT_EQ(layout(block_of({"one", "two"}), 0, metrics(40000), budget).lines, 65535);
  // A NaN width is ignored; the other line still counts.
  EXPECT_EQ(layout(block_of({"nan", "ok"}), 0, metrics(2), budget), (DetailLayout{3, 1004}));
  // With no usable width left the result is 0, without even the inset, but the line still takes
  // its row.
  EXPECT_EQ(layout(block_of({"nan"}), 0, metrics(1), budget), (DetailLayout{1, 0}));
  // Past the budget lines are estimated: one row each, by the character width.
  budget = 3;
  // "one" uses up the budget of 3 and is measured at five rows; "four" then finds nothing left and
  // is estimated at one row, 5 + 1 = 6.
  EXPECT_EQ(layout(block_of({"one", "four"}), 0, metrics(5), budget), (DetailLayout{6, 1004}));
  EXPECT_EQ(budget, 0u);
  // Both lines are estimated now. The wider one has four characters: 4 + 4 * 7 = 32.
  EXPECT_EQ(layout(block_of({"one", "four"}), 0, metrics(5), budget), (DetailLayout{2, 4 + 28}));
}

// ---- The compare view's entry points.

using aligned::detail_blocks;
using aligned::detail_layout;
using core::align::SessionStatuses;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::PairStatus;
using core::model::RegionAlignId;

TEST_F(Details, CompareRowBlocks) {
  SessionBuilder b;
  // The digest is given for the left side alone, while both.txt gets one on each side; the
  // hash-pending checks turn on this.
  b.file(0, "same.txt", 4, kDigest);
  b.file(1, "same.txt", 4);
  b.file(0, "both.txt", 4, kDigest);
  b.file(1, "both.txt", 4, kDigest);
  b.file(0, "d/x", 4);
  b.file(1, "d/y", 4);
  const core::model::Session s = b.build();
  // Files of the root pairing by name: both.txt, same.txt; folder d.
  SessionStatuses st;
  st.files.push_back(PairStatus::Identical);
  st.files.push_back(PairStatus::Identical);
  const FileAlignId both(0), same(1);
  // Guards the ids assumed above. If the pairs were numbered differently, the test would stop here
  // and not go on to check the wrong pair.
  ASSERT_EQ(s.side(core::model::kLeft).file(*s.file_align(same).sides[0]).name, "same.txt");

  // The pair is called identical although one digest is missing, so "hash pending" appears on both
  // sides, including the one that has its digest.
  const auto pending = detail_blocks(s, st, AlignId::file(same));
  ASSERT_TRUE(pending[0] && pending[1]);
  EXPECT_EQ(pending[0]->lines.back().text(), "Approximate: hash pending");
  EXPECT_EQ(pending[1]->lines.back().text(), "Approximate: hash pending");
  EXPECT_EQ(pending[0]->lines[1].text(), "not analysed yet \u00B7 " + std::string("blake3 0100\u20260000"));
  EXPECT_TRUE(pending[0]->lines[1].runs.back().differs);  // the right holds no digest

  // HashPending is also found by the function itself and DiffDeadline is passed twice; each must
  // be listed once.
  const Honest extra[] = {Honest::HashPending, Honest::DiffDeadline, Honest::DiffDeadline};
  EXPECT_EQ(detail_blocks(s, st, AlignId::file(same), extra)[0]->lines.back().text(),
            "Approximate: hash pending \u00B7 diff stopped at deadline");
  const auto confirmed = detail_blocks(s, st, AlignId::file(both));
  EXPECT_EQ(confirmed[0]->lines.size(), 2u);
  // No status yet: nothing is presumed identical.
  EXPECT_EQ(detail_blocks(s, SessionStatuses{}, AlignId::file(same))[0]->lines.size(), 2u);

  const auto region = detail_blocks(s, st, AlignId::region(RegionAlignId(0)));
  EXPECT_FALSE(region[0]);
  EXPECT_FALSE(region[1]);

  // d holds x on the left and y on the right: two one-sided file pairs.
  const FileAlignId x = s.folder_align(FolderAlignId(1)).files[0];
  // A one-sided pair has a block on the side that holds the file and none on the other.
  const auto lone = detail_blocks(s, st, AlignId::file(x));
  EXPECT_TRUE(lone[0]);
  EXPECT_FALSE(lone[1]);
}

TEST_F(Details, CompareFolderBlocks) {
  SessionBuilder b;
  b.file(0, "d/x", 4);
  b.file(1, "d/x", 4);
  const core::model::Session s = b.build();
  const FolderAlignId d(1);
  SessionStatuses st;
  // One summary and one pending count for each of the two folder pairs, the root and d, so that
  // index 1 exists when it is written below.
  for (int i = 0; i < 2; ++i) {
    st.summaries.push_back({});
    st.pending.push_back(0);
  }
  core::align::FolderSummary& sum = st.summaries.mut(d.index());
  sum.bytes = {2048, 100};
  sum.folders = {1, 1};
  sum.files = {5, 4};
  sum.identical = 12;
  sum.different = 3;
  sum.left_only = 2;
  sum.right_only = 1;
  // A nonzero pending count makes the counts incomplete, which is where "listed" in the next
  // expectation comes from.
  st.pending.mut(d.index()) = 2;

  const auto blocks = detail_blocks(s, st, AlignId::folder(d));
  ASSERT_TRUE(blocks[0] && blocks[1]);
  // Cuts off the times line, which this test is not about. The folder counts are equal, 1 and 1,
  // so just files and size are marked.
  EXPECT_EQ(render(*blocks[0]).substr(render(*blocks[0]).find('\n') + 1),
            "1 folder listed \u00B7 5 files listed* \u00B7 2.0 KiB{2,048 bytes}*\n= 12 matching \u00B7 ~ 3 changed "
            "\u00B7 \u2212 2 left only \u00B7 + 1 right only");
  st.pending.mut(d.index()) = 0;
  EXPECT_EQ(detail_blocks(s, st, AlignId::folder(d))[1]->lines[1].text(), "1 folder \u00B7 4 files \u00B7 100 B");

  // Without a summary the pair is not listed yet and has no counts line.
  const auto unlisted = detail_blocks(s, SessionStatuses{}, AlignId::folder(d));
  EXPECT_EQ(render(*unlisted[0]).substr(render(*unlisted[0]).find('\n') + 1), "not listed yet");

  uint64_t budget = 10000;
  NaturalRowMetrics m = metrics(1);
  // The two sides stand next to each other, so the rows are not summed: three lines of one row
  // give 3 for the pair.
  EXPECT_EQ(detail_layout(blocks, 0, m, budget), (DetailLayout{3, 1004}));
  EXPECT_EQ(detail_layout({}, 0, m, budget), (DetailLayout{0, 0}));
}

}  // namespace
}  // namespace quibra::view::item_details
