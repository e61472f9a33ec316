/*
 * Pins down how a format is chosen from file name and content, which spans each scanner produces
 * and what the sniffers accept. Spans are rendered to text such as "Keyword:export |
 * Property:PATH", so an expected string shows kinds and covered bytes, and bytes missing from it
 * carry no span. Most scanners run through a shared table check; the delimited one also takes a
 * column and a quote state, so its tests pass both by hand. The last test gives up exact results
 * and checks only that spans stay sound on generated and very long lines.
 */
#include "core/text/line_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/text/line_format_delimited.h"
#include "core/text/line_format_key_value.h"
#include "core/text/line_format_lexical.h"
#include "core/text/line_format_log.h"
#include "core/text/line_format_patch.h"
#include "core/text/test_hostile_lines.h"

namespace {

using namespace quibra::core::line_format;
using quibra::core::highlight::HighlightKind;
using F = LineFormat;

// Column and Severity print their payload, so a wrong column or level fails the comparison even
// when the kind is right.
std::string format_kind_name(HighlightKind k) {
  switch (k.tag) {
    case HighlightKind::Keyword: return "Keyword";
    case HighlightKind::Type: return "Type";
    case HighlightKind::Constant: return "Constant";
    case HighlightKind::String: return "String";
    case HighlightKind::Number: return "Number";
    case HighlightKind::Comment: return "Comment";
    case HighlightKind::Property: return "Property";
    case HighlightKind::Punctuation: return "Punctuation";
    case HighlightKind::Attribute: return "Attribute";
    case HighlightKind::Column: return "Column" + std::to_string(k.payload);
    case HighlightKind::Severity: return "Severity" + std::to_string(k.payload);
    case HighlightKind::Change: return k.payload ? "Removed" : "Added";
    // A kind without a case of its own still gets a distinct text, so an unexpected one shows up
    // in the failure message.
    default: return "Kind" + std::to_string(k.tag);
  }
}

// Spans as "Kind:text", separated by " | ".
std::string format_render(std::string_view line, const std::vector<LineSpan>& spans) {
  std::string out;
  for (const auto& sp : spans) {
    if (!out.empty()) out += " | ";
    // substr cuts an end that lies past the line and throws only when start does. A span that is
    // too long can therefore render like a correct one; spans_sound in the last test is what
    // checks the bounds.
    out += format_kind_name(sp.kind) + ":" + std::string(line.substr(sp.start, sp.end - sp.start));
  }
  return out;
}

struct SpanCase {
  const char* line;
  const char* spans;
};

// Takes any scanner that needs nothing but the line. The expected text is compared whole, so an
// extra, missing or reordered span fails the case.
void check_spans(std::vector<LineSpan> (*scan)(std::string_view), std::initializer_list<SpanCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(format_render(c.line, scan(c.line)), c.spans) << c.line;
}

TEST(LineFormatChoice, NamesAndExtensions) {
  // The name alone decides here: case and directory are ignored, and "server.log.3" counts as a
  // log despite its number. "nginx.conf" gives nothing, since a conf file is settled by its
  // content, as the next test shows.
  const std::pair<const char*, std::optional<LineFormat>> names[] = {
      {".env", F::KeyValue},        {".ENV", F::KeyValue},       {".env.production", F::KeyValue},
      {"x.env", F::KeyValue},       {"dir/.npmrc", F::KeyValue}, {"passwd", F::Colon},
      {"fstab", F::Whitespace},     {"data.CSV", F::Comma},      {"a.tab", F::Tab},
      {"a.psv", F::Pipe},           {"server.log.3", F::Log},    {"server.LOG", F::Log},
      {"fix.patch", F::Patch},      {"app.desktop", F::KeyValue}, {"nginx.conf", std::nullopt},
      {"notes.txt", std::nullopt},  {"trace.7", std::nullopt},   {".bashrc", std::nullopt},
  };
  for (auto [name, format] : names) EXPECT_EQ(LineFormat::of_file_name(name), format) << name;

  // A numeric suffix is skipped only if another extension stands before it: "app.log.1" gives
  // "log", while "core.1" and "a..1" keep "1". A leading dot alone starts no extension, so
  // ".bashrc" has none.
  const std::pair<const char*, std::optional<std::string>> extensions[] = {
      {"app.log.1", "log"}, {".log.3", "log"},        {"core.1", "1"},   {"a.", std::nullopt},
      {".bashrc", std::nullopt}, {"Makefile", std::nullopt}, {"A.TXT", "txt"}, {"a..1", "1"},
  };
  for (auto [name, ext] : extensions) EXPECT_EQ(extension(name), ext) << name;
}

TEST(LineFormatChoice, DetectFromNameAndHead) {
  struct Case {
    const char* name;
    const char* head;
    std::optional<LineFormat> format;
  };
  // Several cases differ in one input only. The same diff is a patch under README but not under
  // README.md, whose extension keeps the content from counting. Data.CSV becomes Semicolon when
  // two lines agree on it, and falls back to the Comma of its name when there is one line or no
  // separator at all.
  const Case cases[] = {
      {"README", "diff --git a/x b/x\nindex 1234567..89abcde 100644\n", F::Patch},
      {"README.md", "diff --git a/x b/x\n", std::nullopt},
      {"Data.CSV", "a;b;c\n1;2;3\n", F::Semicolon},
      {"Data.CSV", "a;b;c\n", F::Comma},
      {"Data.CSV", "a b\nc d\n", F::Comma},
      {"server.log.3", "", F::Log},
      {"build.out", "10:00 start\n10:01 done\n", F::Log},
      {"notes", "just some words\nand more words\n", std::nullopt},
      {"settings.conf", "a = 1\nb = 2\n", F::KeyValue},
      {"settings.conf", "f(x) {\n  y;\n}\n", F::Lexical},
      // Only names without an extension, or with txt, out or err, are sniffed as logs.
      {"trace.7", "ERROR disk full\nWARN low memory\n", std::nullopt},
      {"trace.txt", "ERROR disk full\nWARN low memory\n", F::Log},
      {"trace.7", "call(a, b)\ncall(c, d)\n", F::Lexical},
      {"main.rs", "fn main() {}\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LineFormat::detect(c.name, c.head), c.format) << c.name << " / " << c.head;
}

TEST(LineFormatDispatch, LongLinesAndLogContinuations) {
  const std::string big(70'000, 'a');
  // Relies on the formats being numbered from 0 without gaps, so a new format is covered here as
  // soon as kCount includes it.
  for (int i = 0; i < LineFormat::kCount; ++i) {
    LineFormat f(static_cast<LineFormat::Value>(i));
    // Starts at column 3 inside a quote on purpose: the 0 and false expected below prove that an
    // overlong line drops the incoming state instead of passing it on.
    auto s = line_spans(f, big, 3, true);
    EXPECT_TRUE(s.spans.empty()) << f.display_name();
    EXPECT_EQ(s.next_column, 0u);
    EXPECT_FALSE(s.continues_quote);
  }
  // The length limit holds for severities too. The next check shows that a format other than Log
  // yields none, even for a line that begins with ERROR.
  EXPECT_EQ(record_severity(F::Log, big), std::nullopt);
  EXPECT_EQ(record_severity(F::Patch, "ERROR x"), std::nullopt);

  auto cont = line_spans(F::Log, "    at com.acme.Main.run(Main.txt:10)", 0, false);
  EXPECT_TRUE(cont.spans.empty());
  // A continuation differs from a record without a severity, which is what "12:30 disk" gives
  // below. A caller that merged the two would lose the start of a record.
  EXPECT_EQ(record_severity(F::Log, "    at com.acme.Main.run(Main.txt:10)"), RecordSeverity::continuation());
  auto rec = line_spans(F::Log, "12:30 ERROR disk", 0, false);
  EXPECT_EQ(format_render("12:30 ERROR disk", rec.spans), "Number:12:30 | Severity3:ERROR");
  EXPECT_EQ(rec.severity, Severity::Error);
  EXPECT_EQ(record_severity(F::Log, "12:30 disk"), RecordSeverity::record(std::nullopt));

  // A delimited line hands its open quote to the next.
  auto first = line_spans(F::Comma, "1,\"open", 0, false);
  // The comma has moved the line on to column 1 before the quote opens, so the next line must
  // resume there and not at 0.
  EXPECT_EQ(first.next_column, 1u);
  EXPECT_TRUE(first.continues_quote);
  auto second = line_spans(F::Comma, "still\",2", first.next_column, first.continues_quote);
  // Column numbers in spans lag the real column by one, because the first column gets no span:
  // column 1 renders as Column0 and column 2 as Column1.
  EXPECT_EQ(format_render("still\",2", second.spans), "Column0:still\" | Column1:2");
}

TEST(Delimited, FieldsQuotesAndColumns) {
  // Returns the rendered spans together with the state for the next line, so each check below
  // covers both at once.
  auto run = [](Delimiter d, std::string_view line, uint32_t col = 0, bool q = false) {
    std::vector<LineSpan> spans;
    auto r = delimited::scan(d, line, col, q, &spans);
    return std::make_pair(format_render(line, spans), r);
  };
  using R = std::pair<uint32_t, bool>;
  // Seven fields show the whole cycle: a is plain, b to f take Column0 to Column4, and g is plain
  // again. A line that ends outside a quote resets the column to 0.
  EXPECT_EQ(run(Delimiter::Comma, "a,b,c,d,e,f,g"),
            std::make_pair(std::string("Column0:b | Column1:c | Column2:d | Column3:e | Column4:f"), R{0, false}));
  EXPECT_EQ(run(Delimiter::Comma, "1,\"x,y\",3"), std::make_pair(std::string("Column0:\"x,y\" | Column1:3"), R{0, false}));
  // Counting must agree with scanning: the comma inside the quotes is no separator for either,
  // which leaves two.
  EXPECT_EQ(delimited::count_outside_quotes("1,\"x,y\",3", Delimiter::Comma), 2u);
  EXPECT_EQ(run(Delimiter::Comma, "1,\"open"), std::make_pair(std::string("Column0:\"open"), R{1, true}));
  EXPECT_EQ(run(Delimiter::Comma, "still\",2", 1, true), std::make_pair(std::string("Column0:still\" | Column1:2"), R{0, false}));
  // A doubled quote stays inside the field, so the comma after it does not split. The x behind the
  // closing quote still belongs to the same field.
  EXPECT_EQ(run(Delimiter::Comma, "a,\"say \"\"hi\"\", ok\"x,b"),
            std::make_pair(std::string("Column0:\"say \"\"hi\"\", ok\"x | Column1:b"), R{0, false}));
  // An empty field gets no span but still advances the column, so c is column 2 and renders as
  // Column1.
  EXPECT_EQ(run(Delimiter::Comma, "a,,c"), std::make_pair(std::string("Column1:c"), R{0, false}));
  // With blanks as separator a whole run counts once and leading blanks open no field, so b is
  // column 1 here just as in "a b".
  EXPECT_EQ(run(Delimiter::Whitespace, "  a   b"), std::make_pair(std::string("Column0:b"), R{0, false}));
  EXPECT_EQ(run(Delimiter::Whitespace, "a b  "), std::make_pair(std::string("Column0:b"), R{0, false}));
  EXPECT_EQ(run(Delimiter::Whitespace, "   "), std::make_pair(std::string(""), R{0, false}));
  EXPECT_EQ(run(Delimiter::Tab, "a\tb\"c\td"), std::make_pair(std::string("Column0:b\"c | Column1:d"), R{0, false}));
  // Tracking without spans gives the same state.
  EXPECT_EQ(delimited::scan(Delimiter::Comma, "1,\"open", 0, false, nullptr), R(1, true));
  struct Track {
    Delimiter d;
    std::string_view line;
    bool in_quote;
  };
  const Track tracks[] = {
      {Delimiter::Comma, "\"open", false},
      {Delimiter::Comma, "a\"b,c", false},           // a quote inside a field is a letter
      {Delimiter::Comma, "a,b\",\"c", false},         // ... and the next field opens one
      {Delimiter::Comma, "\"x\"\"y", false},          // an escaped quote keeps it open
      {Delimiter::Comma, "\"x\"\",\"", false},        // closed, then a new one opens
      {Delimiter::Comma, "\"x\" \",y", false},        // after a close, quotes are letters
      {Delimiter::Comma, "\"x\",\"", false},
      {Delimiter::Comma, "end\",\"again", true},
      {Delimiter::Comma, "no quotes, at all", true},
      {Delimiter::Comma, "still\"\" inside", true},
      {Delimiter::Comma, "\"\"", false},
      {Delimiter::Comma, "\"", true},
      {Delimiter::Comma, "", true},
      {Delimiter::Comma, "", false},
      {Delimiter::Semicolon, "a,\"b;c", false},      // the comma is no separator here
      {Delimiter::Semicolon, "a;\"b;c", false},
      {Delimiter::Tab, "a\t\"b\tc\"\"\td", false},
      {Delimiter::Pipe, "|\"", false},
      {Delimiter::Colon, "x:\"y\":\"", false},
  };
  // Compares the two modes with each other, not with fixed results: with or without a span vector,
  // the final column and quote state must match. Starting at column 3 makes a lost column visible
  // on lines that end inside a quote, since the others return to 0 anyway.
  for (const Track& t : tracks) {
    std::vector<LineSpan> spans;
    EXPECT_EQ(delimited::scan(t.d, t.line, 3, t.in_quote, nullptr), delimited::scan(t.d, t.line, 3, t.in_quote, &spans))
        << t.line << " in quote " << t.in_quote;
  }

  // Unlike the scanner's columns, this count includes the leading and trailing runs: before a,
  // between a and b, and after b make three. Commas count singly, as the next check shows.
  EXPECT_EQ(delimited::count_outside_quotes("  a  b ", Delimiter::Whitespace), 3u);
  EXPECT_EQ(delimited::count_outside_quotes("a,,b", Delimiter::Comma), 2u);
}

TEST(Delimited, Sniff) {
  // Commas appear once in the first two lines but not in the third, while each line has one
  // semicolon, so the steady separator wins.
  EXPECT_EQ(delimited::sniff("a;b,c\n1;2,3\n4;5\n"), Delimiter::Semicolon);
  // Both separators are steady here, one comma against two semicolons per line, and the more
  // frequent one is chosen.
  EXPECT_EQ(delimited::sniff("a,b;c;d\n1,2;3;4\n"), Delimiter::Semicolon);
  // A single line cannot show that a separator repeats, so it is no evidence.
  EXPECT_EQ(delimited::sniff("a,b\n"), std::nullopt);
  EXPECT_EQ(delimited::sniff("a\tb\nc\td\n"), Delimiter::Tab);
  // The line holding only a carriage return is passed over; counted as a line without commas it
  // would spoil the match.
  EXPECT_EQ(delimited::sniff("a,b\r\n\r\nc,d\r\n"), Delimiter::Comma);
  EXPECT_EQ(delimited::sniff("a b\nc d\n"), std::nullopt);
  // The text after the last line feed is not read.
  EXPECT_EQ(delimited::sniff("a|b\nc|d\ne;f;g;h"), Delimiter::Pipe);
}

TEST(KeyValue, LinesSectionsAndComments) {
  // A # starts a comment after a blank or directly after a section's bracket, but not within a
  // bare value: "path=/a/b#frag" has none. Plain values stay unmarked; only quoted text, numbers
  // and words such as Yes get a span. An escaped quote does not end a string, and a line with a
  // quoted or empty key yields nothing.
  check_spans(key_value::scan, {
                                   {"[server] ; main", "Type:server | Comment:; main"},
                                   {"[a]#x", "Type:a | Comment:#x"},
                                   {"[a]x#y", "Type:a"},
                                   {"[open", ""},
                                   {"  # note", "Comment:# note"},
                                   {"; note", "Comment:; note"},
                                   {"export PATH=/usr/bin # default", "Keyword:export | Property:PATH | Comment:# default"},
                                   {"export ", "Keyword:export"},
                                   {"name = 'a # b' # c", "Property:name | String:'a # b' | Comment:# c"},
                                   {"path=/a/b#frag", "Property:path"},
                                   {"ENABLED: Yes", "Property:ENABLED | Constant:Yes"},
                                   {"port = 8080", "Property:port | Number:8080"},
                                   {"ratio=75%", "Property:ratio | Number:75%"},
                                   {"s = \"a \\\" b\" tail", "Property:s | String:\"a \\\" b\""},
                                   {"\"quoted key\" = 1", ""},
                                   {" = 1", ""},
                                   {"no separator here", ""},
                                   {"url = \"http://x:1\"", "Property:url | String:\"http://x:1\""},
                                   {"   ", ""},
                               });
}

TEST(KeyValue, Numbers) {
  // A decimal number may carry a sign, underscores, a fraction, a short unit and a percent sign,
  // so "10kb%" passes.
  for (auto v : {"42", "-1_000", "3.5", "0x1F", "250ms", "75%", "10kb%", "+7"}) EXPECT_TRUE(key_value::is_number(v)) << v;
  // There is no exponent form here, unlike in the lexical scanner, which accepts "1e5". A unit of
  // three letters is too long, and a hex number takes none.
  for (auto v : {"1e5", "3.", "abc", "5 s", "", "-", "0x1Fms", "10kbs"}) EXPECT_FALSE(key_value::is_number(v)) << v;
}

TEST(KeyValue, Sniff) {
  // Two matching lines of three are enough, but two of four are not, so exactly half fails.
  EXPECT_TRUE(key_value::sniff("a = 1\nb: 2\nwhat is this\n"));
  EXPECT_FALSE(key_value::sniff("a = 1\nb: 2\nwhat is this\nand this\n"));
  EXPECT_TRUE(key_value::sniff("# comment\n\n[main]\nexport KEY=1\n"));
  // One pair alone is too little evidence, although every line matches.
  EXPECT_FALSE(key_value::sniff("a = 1\n"));
  // Neither key counts, because one starts with a digit and the other with a hyphen.
  EXPECT_FALSE(key_value::sniff("1a = 1\n-b = 2\n"));
}

TEST(Lexical, StringsNumbersPunctuation) {
  // Digits inside a word are no number, so "ver2.0" marks only the 0 after the dot. A number that
  // runs into a letter or a wrong digit is dropped whole, as in "12px" and "0b12". Closing marks
  // in a row share one span while each opening bracket in "f(g(x))," has its own. An unclosed
  // quote is stepped over, and the string behind it is still found.
  check_spans(lexical::scan, {
                                 {"f(x, 10) = \"a\" + 'b'",
                                  "Punctuation:( | Punctuation:, | Number:10 | Punctuation:) | String:\"a\" | String:'b'"},
                                 {"id7", ""},
                                 {"ver2.0", "Number:0"},
                                 {"1e5 0b1010 1_000.5 0x1F 2e-3", "Number:1e5 | Number:0b1010 | Number:1_000.5 | Number:0x1F | Number:2e-3"},
                                 {"1e 12px 0b12", ""},
                                 {"))", "Punctuation:))"},
                                 {"f(g(x)),", "Punctuation:( | Punctuation:( | Punctuation:)),"},
                                 {"a'b'c", "String:'b'"},
                                 {"\"a\"\"b\"", "String:\"a\"\"b\""},
                                 {"'unclosed \"x\"", "String:\"x\""},
                             });
  EXPECT_EQ(lexical::number_end("12px", 0), std::nullopt);
  // The result is the offset just past the last digit: "0o17" fills bytes 0 to 3, so it is 4, and
  // the bracket may follow directly.
  EXPECT_EQ(lexical::number_end("0o17)", 0), 4u);
}

TEST(Lexical, Sniff) {
  EXPECT_FALSE(lexical::sniff("f(x);\n"));
  EXPECT_FALSE(lexical::sniff("plain words\nmore words\n"));
  // One line of three with call brackets is enough; the next check has one of four, which is not.
  EXPECT_TRUE(lexical::sniff("f(x)\nplain\nplain\n"));
  EXPECT_FALSE(lexical::sniff("f(x)\nplain\nplain\nplain\n"));
  // Weak marks count when half the lines hold them and they are 5 % of the ink.
  EXPECT_TRUE(lexical::sniff("a: b\nc: d\n"));
  // Half of the lines hold a colon, but it is one mark among dozens of letters and so stays under
  // the 5 % share.
  EXPECT_FALSE(lexical::sniff("a: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\nc d\n"));
  // The line of blanks does not count, which leaves one line, too few as in the first check.
  EXPECT_FALSE(lexical::sniff("f(x)\n   \n"));
}

TEST(Patch, Lines) {
  const std::string hash(40, 'a');
  // Near misses sit beside the matches: "+++" without a name is an added line, "commit abc12" has
  // too few digits, and the x that ends "1234567abcx" spoils the whole run. "@@ -1" lacks its
  // closing marks and "diffstat" is not the word diff, so both stay plain.
  check_spans(patch::scan, {
                               {"+++ b/file", "Keyword:+++ b/file"},
                               {"+++", "Added:+++"},
                               {"++x", "Added:++x"},
                               {"--- a", "Keyword:--- a"},
                               {"-- ", "Removed:-- "},
                               {"From: someone", ""},
                               {"commit abc12", ""},
                               {"commit 1234567abc", "Constant:1234567abc"},
                               {"commit 1234567abcx", ""},
                               {"index 1a2b3c4..5d6e7f8 100644",
                                "Comment:index  | Constant:1a2b3c4 | Comment:.. | Constant:5d6e7f8 | Comment: 100644"},
                               {"index", "Comment:index"},
                               {"@@ -1,2 +1,3 @@ fn main", "Attribute:@@ -1,2 +1,3 @@ | Comment:fn main"},
                               {"@@@ -1 -1 +1 @@@", "Attribute:@@@ -1 -1 +1 @@@"},
                               {"@@ -1", ""},
                               {"@ x y z @@", ""},
                               {"diff --git a/x b/x", "Keyword:diff --git a/x b/x"},
                               {"diffstat", ""},
                               {"Binary files a and b differ", "Comment:Binary files a and b differ"},
                               {"GIT binary patch", "Comment:GIT binary patch"},
                               {"\\ No newline at end of file", "Comment:\\ No newline at end of file"},
                               {"similarity index 90%", "Comment:similarity index 90%"},
                               {"rename to b", "Comment:rename to b"},
                               {" context", ""},
                           });
  // The letter a is a hex digit, so the 40 of them form a full hash. The date behind it must stay
  // unmarked.
  std::string from = "From " + hash + " Mon Sep 17 00:00:00 2001";
  std::vector<LineSpan> spans = patch::scan(from);
  EXPECT_EQ(format_render(from, spans), "Constant:" + hash);
}

TEST(Patch, Sniff) {
  EXPECT_TRUE(patch::sniff("diff --git a/x b/x\n"));
  EXPECT_TRUE(patch::sniff("\nIndex: a.c\n"));
  EXPECT_TRUE(patch::sniff("commit 1234567abcdef\nAuthor: x\n"));
  EXPECT_FALSE(patch::sniff("commit abc\n"));
  // The hunk header has no line feed after it and must still be read, unlike the last line in the
  // delimited sniffer.
  EXPECT_TRUE(patch::sniff("Subject: fix\n\n--- a/x\n+++ b/x\n@@ -1 +1 @@"));
  // The line "more" separates the two file headers. They must be neighbours among the lines with
  // text, so the hunk header below does not help.
  EXPECT_FALSE(patch::sniff("Subject: fix\n--- a/x\nmore\n+++ b/x\n@@ -1 +1 @@\n"));
  EXPECT_FALSE(patch::sniff("diffstat\n"));
  // The hunk header may come later: the context line between it and the file headers is skipped.
  EXPECT_TRUE(patch::sniff("diffstat\n--- a/x\n+++ b/x\n context\n@@ -1 +1 @@\n"));
  EXPECT_FALSE(patch::sniff(""));
}

// Random and mutated lines through every format and sniffer: no fault (the
// sanitizers watch) and spans sorted, disjoint and inside the line.
TEST(LineFormatDispatch, HostileLinesKeepTheSpanInvariants) {
  using hostile::spans_sound;
  // Each seed packs the special marks of several formats into one line, so that a small change can
  // open or close quotes, sections and numbers in unusual places.
  const std::string seeds[] = {
      "a,\"b,\"\"c\"\",d\",e;f|g\th",
      "export KEY = 'v # x' ; note [sec] ENABLED: yes 0x1F 10kb%",
      "f(\"a\\\"b\", 'c', 1e-5, 0b101)) {[;]}",
      "@@ -1,2 +1,3 @@ fn index 1a2b3c4..5d6e7f8 100644 From 1234567abcdef",
  };
  static constexpr char kAlphabet[] = "0123456789abcdefxzAZ:.-+/[]\"'\\=#;@ \t\r%$_,|(){}\0\x80\xff";
  // The length comes from sizeof because the alphabet contains a zero byte; a view built from the
  // bare pointer would end there and lose the bytes 0x80 and 0xff. The 1 removes only the
  // terminator.
  const std::string_view alphabet(kAlphabet, sizeof kAlphabet - 1);
  hostile::for_each_hostile_line(seeds, alphabet, 200'000, 99, [](int i, std::string_view line, auto& pick) {
    LineFormat f(static_cast<LineFormat::Value>(i % LineFormat::kCount));
    // Column and quote state vary as well, since a scanner may be resumed in the middle of a
    // quoted field.
    auto s = line_spans(f, line, uint32_t(pick(8)), pick(2) == 0);
    EXPECT_TRUE(spans_sound(line, s.spans)) << f.display_name() << ": " << line;
    if (i % 16 == 0) {
      // Three copies give the sniffers repeated lines to agree on, and the last has no line feed,
      // so an unfinished tail is covered too. The results are discarded because only a fault
      // matters here.
      std::string head = std::string(line) + "\n" + std::string(line) + "\n" + std::string(line);
      (void)LineFormat::detect("x", head);
      (void)LineFormat::detect("x.csv", head);
      (void)LineFormat::detect("x.conf", head);
    }
    // Becomes false with the first failed expectation, which tells the helper that the test no
    // longer passes.
    return !::testing::Test::HasFailure();
  });
  const std::string units[] = {"\"\\", "'\\", "\"", ",\"", "a$", "1.", "[", "@@ ", "index 1234567", " ", "((", "0x"};
  for (const auto& u : units) {
    // Repeats one awkward unit up to at least 65'000 bytes, which stays below the 70'000 that get
    // no spans in the earlier test. A scanner that searched to the end again from each opening
    // mark would become very slow here.
    std::string big;
    while (big.size() < 65'000) big += u;
    for (int i = 0; i < LineFormat::kCount; ++i) {
      LineFormat f(static_cast<LineFormat::Value>(i));
      EXPECT_TRUE(spans_sound(big, line_spans(f, big, 0, false).spans)) << u << " " << f.display_name();
    }
  }
}

}  // namespace
