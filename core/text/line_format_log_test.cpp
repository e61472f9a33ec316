/*
 * Checks the log scanner from the outside, by turning its spans into text and comparing that with
 * a written expectation, together with the record flag and the level. Tables of short strings then
 * pin down where each recogniser ends or refuses, and small heads test the shares used by sniff.
 * One test covers the names, delimiters and colour kinds of the shared line format types. The last
 * test feeds mutated and very long lines, where the exact spans are unknown, and checks only that
 * they are sound.
 */
#include "core/text/line_format_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/text/line_format.h"
#include "core/text/test_hostile_lines.h"

namespace {

using namespace quibra::core::line_format;
using namespace quibra::core::line_format::log;
using quibra::core::highlight::HighlightKind;

std::string kind_name(HighlightKind k) {
  switch (k.tag) {
    case HighlightKind::Number: return "Number";
    case HighlightKind::Type: return "Type";
    case HighlightKind::Constant: return "Constant";
    case HighlightKind::String: return "String";
    case HighlightKind::Property: return "Property";
    // The payload goes into the name so that a wrong level shows up in the text: Info reads
    // Severity1, Warning Severity2 and Error Severity3.
    case HighlightKind::Severity: return "Severity" + std::to_string(k.payload);
    default: return "Kind" + std::to_string(k.tag);
  }
}

// Every span of a scanned line as "Kind:text", separated by " | ".
std::string render(const Scanner& s) {
  std::string out;
  for (const auto& sp : s.spans) {
    if (!out.empty()) out += " | ";
    // Cuts the text from the scanner's own view of the line, so that line must still be alive when
    // render runs.
    out += kind_name(sp.kind) + ":" + std::string(s.line.substr(sp.start, sp.end - sp.start));
  }
  return out;
}

Scanner scan(std::string_view line) {
  // The returned Scanner only views the line. A temporary string passed here lasts to the end of
  // the full expression, which is why the tests below nest scan inside render or read record at
  // once.
  Scanner s(line);
  s.run();
  return s;
}

constexpr auto W = Severity::Warning;
constexpr auto E = Severity::Error;
constexpr auto I = Severity::Info;

// One line with everything a scan of it should yield; spans is written in the format of render,
// and an empty string means no span at all.
struct LineCase {
  const char* line;
  const char* spans;
  bool record;
  std::optional<Severity> level;
};

TEST(LogScanner, ExampleLinesGiveTheirSpansRecordFlagAndLevel) {
  // Several rows form pairs around one rule. "app ERROR x" has one word before the level and is a
  // record, while "one two ERROR x" has two and is not. "3rd" has a unit of two letters and is a
  // number, but "3rdparty" is a word. "12:30" is a time, yet "12:345" splits into two numbers
  // because a digit follows the minutes.
  const LineCase cases[] = {
      {"2024-03-17 09:15:02,123 WARN [main] com.acme.Billing - retry 3 of 5 after 250ms",
       "Number:2024-03-17 09:15:02,123 | Severity2:WARN | Type:main | Type:com.acme.Billing | Number:3 | "
       "Number:5 | Number:250ms",
       true, W},
      {"127.0.0.1 - - [10/Oct/2023:13:55:36 -0700] \"GET /a HTTP/1.0\" 404 2326",
       "Constant:127.0.0.1 | Number:10/Oct/2023:13:55:36 -0700 | String:\"GET /a HTTP/1.0\" | Severity2:404 | "
       "Number:2326",
       true, W},
      {"127.0.0.1 - - [10/Oct/2023:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 2326",
       "Constant:127.0.0.1 | Number:10/Oct/2023:13:55:36 -0700 | String:\"GET /a HTTP/1.0\" | Number:200 | "
       "Number:2326",
       true, I},
      {"10.0.0.7 - - [10/Oct/2023:13:55:36 -0700] \"GET / HTTP/1.1\" 503 0",
       "Constant:10.0.0.7 | Number:10/Oct/2023:13:55:36 -0700 | String:\"GET / HTTP/1.1\" | Severity3:503 | "
       "Number:0",
       true, E},
      {"    at com.acme.Main.run(Main.txt:10)", "Type:com.acme.Main.run | Number:10", false, std::nullopt},
      {"the backup has no error", "", false, std::nullopt},
      {"level=error msg=done", "Property:level | Severity3:error | Property:msg", true, E},
      {"Mar  7 09:15:02 host sshd[42]: Accepted", "Number:Mar  7 09:15:02 | Number:42", true, std::nullopt},
      {"Mar 17 09:15:02 2024 host x", "Number:Mar 17 09:15:02 2024", true, std::nullopt},
      {"ERROR ERROR", "Severity3:ERROR", true, E},
      {"3rdparty", "", false, std::nullopt},
      {"12:30", "Number:12:30", true, std::nullopt},
      {"12:345", "Number:12 | Number:345", false, std::nullopt},
      {"ERROR: disk full", "Severity3:ERROR", true, E},
      {"app ERROR x", "Severity3:ERROR", true, E},
      {"one two ERROR x", "", false, std::nullopt},
      {"[INFO] started", "Severity1:INFO", true, I},
      {"[2024-03-17 09:15:02] boot", "Number:2024-03-17 09:15:02", true, std::nullopt},
      {"[::1]:8080 up", "Constant:::1 | Number:8080", true, std::nullopt},
      {"::1 - hello", "Constant:::1", true, std::nullopt},
      {"lvl=WARN level=error", "Property:lvl | Severity2:WARN | Property:level", true, W},
      {"a==b x=1", "Property:x | Number:1", false, std::nullopt},
      {"org.app.Main$Inner failed", "Type:org.app.Main$Inner", false, std::nullopt},
      {"id 123e4567-e89b-12d3-a456-426614174000 ok", "Constant:123e4567-e89b-12d3-a456-426614174000", false,
       std::nullopt},
      {"took 3rd 250ms 16KB 75% 0x1F 3.14 -7 404abc 2xlarge",
       "Number:3rd | Number:250ms | Number:16KB | Number:75% | Number:0x1F | Number:3.14 | Number:-7", false,
       std::nullopt},
      {"peer 192.168.1.10:443 and 1.2.3.4.5", "Constant:192.168.1.10:443 | Number:1.2.3.4.5", false, std::nullopt},
      {"say \"unterminated x", "", false, std::nullopt},
      {"say \"a \\\" b\" done", "String:\"a \\\" b\"", false, std::nullopt},
      {"x [] y", "", false, std::nullopt},
      {"sshd[42]", "Number:42", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the line to each failure message, since every row shares the same three checks.
    SCOPED_TRACE(c.line);
    auto s = scan(c.line);
    EXPECT_EQ(render(s), c.spans);
    EXPECT_EQ(s.record, c.record);
    EXPECT_EQ(s.level, c.level);
  }
}

TEST(LogScanner, NearTheStartMeansBelow96And95ForABracket) {
  // The padding is blanks, which count as no words, so pad is exactly the position of the token
  // and only the distance decides.
  auto at = [](size_t pad, std::string tail) { return std::string(pad, ' ') + tail; };
  EXPECT_TRUE(scan(at(95, "ERROR")).record);
  EXPECT_FALSE(scan(at(96, "ERROR")).record);
  EXPECT_TRUE(scan(at(95, "12:30")).record);
  EXPECT_FALSE(scan(at(96, "12:30")).record);
  // The bracket itself stands at 94 here and its content at 95, the last place that still counts
  // as near.
  EXPECT_TRUE(scan(at(94, "[ERROR]")).record);
  EXPECT_FALSE(scan(at(95, "[ERROR]")).record);
  EXPECT_TRUE(scan(at(94, "[12:30]")).record);
  EXPECT_FALSE(scan(at(95, "[12:30]")).record);
  // A far bracket is no tag either; its content is scanned as text.
  EXPECT_EQ(render(scan(at(95, "[main]"))), "");
  // Brackets hold at most 64 bytes.
  EXPECT_EQ(render(scan("[" + std::string(64, 'a') + "]")), "Type:" + std::string(64, 'a'));
  // The search window covers 65 bytes after the bracket. With 64 letters the closing bracket is
  // the last byte in it; with 65 it falls outside, and the letters are scanned as one uncoloured
  // word.
  EXPECT_EQ(render(scan("[" + std::string(65, 'a') + "]")), "");
}

// An empty end means that the recogniser must refuse the text.
struct RecogniserCase {
  const char* text;
  std::optional<size_t> end;
};

// Takes any recogniser with the common signature and always starts at 0, so the expected end is
// also the length of the match. Starts further into a line are exercised through scan.
void check(std::optional<size_t> (*f)(std::string_view, size_t), std::initializer_list<RecogniserCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f(c.text, 0), c.end);
  }
}

TEST(LogRecognisers, Timestamps) {
  // The end can fall inside the text. "2024-03-17 09:15:02,5 +01:00" stops at 21 because a zone
  // after a blank is read only in the access-log form. "99:99" passes since digits are counted and
  // not checked for range, and "2024-03/17" fails on its mixed separators.
  check(timestamp_end, {
                           {"10/Oct/2023:13:55:36 -0700] x", 26},
                           {"10/Oct/2023:13:55:36 x", 20},
                           {"10/oct/2023:13:55:36 -07001", 20},
                           {"2024-03-17", 10},
                           {"2024/03/17 x", 10},
                           {"17-03-2024", 10},
                           {"17/03/2024 x", 10},
                           {"2024-03/17", std::nullopt},
                           {"2024-03-170", std::nullopt},
                           {"2024-03-17x", std::nullopt},
                           {"2024-03-17T09:15:02.123Z", 24},
                           {"2024-03-17t09:15:02", 19},
                           {"2024-03-17 09:15:02,5 +01:00", 21},
                           {"2024-03-17 foo", 10},
                           {"09:15:02.1 x", 10},
                           {"09:15:02.123456789 x", 18},
                           {"09:15:02.1234567890 x", 8},
                           {"09:15:02+02:00 x", 14},
                           {"09:15:02-0700 x", 13},
                           {"09:15:02+05 x", 11},
                           {"09:15:02Z x", 9},
                           {"09:15z", 6},
                           {"09:15Zulu", std::nullopt},
                           {"99:99", 5},
                       });
}

TEST(LogRecognisers, TimesAndMonths) {
  // "12:30:" ends at 5 because a colon without two digits after it is no seconds part, while a
  // digit or letter directly after the minutes refuses the whole time.
  check(time_end, {{"12:30", 5}, {"12:301", std::nullopt}, {"12:30:", 5}, {"1:30", std::nullopt}, {"12:30a", std::nullopt}});
  check(month_end, {{"Mar 7", 3}, {"dec", 3}, {"MAY.", 3}, {"March", std::nullopt}, {"Xyz", std::nullopt}});
}

TEST(LogRecognisers, Ipv4) {
  check(ipv4_end, {{"10.0.0.1", 8}, {"10.0.0.1:80", 8}, {"10.0.0.1234", std::nullopt}, {"1.2.3.", std::nullopt},
                   {"1.2.3", std::nullopt}, {"1234.1.1.1", std::nullopt}});
  // A port is part of the address token; a word right after refuses it.
  EXPECT_EQ(render(scan("10.0.0.1:8080 up")), "Constant:10.0.0.1:8080");
  // The x refuses the address, and the token then passes as a number: the dotted digits form the
  // body and x is a unit of one letter.
  EXPECT_EQ(render(scan("10.0.0.1x")), "Number:10.0.0.1x");
}

TEST(LogRecognisers, Ipv6) {
  check(ipv6_end, {
                      {"::1", 3},
                      {"fe80::", 6},
                      {"::", std::nullopt},
                      {"::ffff:10.0.0.1", 15},
                      {"1:2:3:4:5:6:7:8", 15},
                      {"1:2:3:4:5:6:7", std::nullopt},
                      {"1:2:3:4:5:6:7:8:9", std::nullopt},
                      {"1:2:3:4:5:6:10.0.0.1", 20},
                      {"1:2:3:4:5:10.0.0.1", std::nullopt},
                      {"1::2::3", std::nullopt},
                      {"fe80::1%eth0", 12},
                      {"fe80::1%", std::nullopt},
                      {"fe80::1%.", std::nullopt},
                      {"fe80::1.", std::nullopt},
                      {"fe80::12345", std::nullopt},
                      {"fe80::1g", std::nullopt},
                      {"1:2:3:4:5:6:7::", 15},
                      {"1:2:3:4:5:6:7:8::", std::nullopt},
                      {"1:2:3:4:5:6::10.0.0.1", std::nullopt},
                  });
}

TEST(LogRecognisers, UuidFollowedByAWordByteIsNoAddress) {
  EXPECT_EQ(render(scan("123e4567-e89b-12d3-a456-426614174000")), "Constant:123e4567-e89b-12d3-a456-426614174000");
  auto s = scan("123e4567-e89b-12d3-a456-426614174000x");
  // Other spans are allowed; the trailing x must only prevent the token, or a piece of it, from
  // being coloured as an address or identifier.
  for (const auto& sp : s.spans) EXPECT_NE(sp.kind.tag, HighlightKind::Constant);
}

TEST(LogRecognisers, SeverityWordsAndLevelKeys) {
  // The refused words each miss in their own way: "warnings" has an accepted length but matches no
  // entry, "er" has a length no entry has, and the empty token must not be read at index 0.
  const std::pair<const char*, std::optional<Severity>> words[] = {
      {"trace", Severity::Debug}, {"FINEST", Severity::Debug}, {"Vrb", Severity::Debug}, {"notice", I},
      {"INF", I},                 {"warning", W},              {"WRN", W},              {"crit", E},
      {"Emergency", E},           {"alert", E},                {"warnings", std::nullopt},
      {"er", std::nullopt},       {"", std::nullopt},
  };
  for (auto [w, level] : words) EXPECT_EQ(severity_word(w), level) << w;
  for (auto k : {"lvl", "LEVEL", "loglevel", "Severity", "log_level"}) EXPECT_TRUE(is_level_key(k)) << k;
  for (auto k : {"lev", "log-level", "levels"}) EXPECT_FALSE(is_level_key(k)) << k;
}

TEST(LogSniff, CountsRecordLinesOfTheCompleteNonEmptyHead) {
  EXPECT_FALSE(sniff("a\nb\n"));
  EXPECT_TRUE(sniff("10:00 x\n10:01 y\nz"));
  EXPECT_TRUE(sniff("10:00 x\r\n10:01 y\r\n"));
  // Every line is a record here, but one alone is below the minimum of two.
  EXPECT_FALSE(sniff("10:00 x\n"));
  // Indented lines are not counted: two records against one plain line.
  EXPECT_TRUE(sniff("10:00 x\n  at a\n  at b\n  at c\nplain\n10:01 y\n"));
  // Half is enough; fewer is not.
  EXPECT_TRUE(sniff("10:00 x\nplain\n10:01 y\nplain\n"));
  // Two records against five counted lines: 2 * 2 is less than 5. The case above has four lines
  // and just reaches half.
  EXPECT_FALSE(sniff("10:00 x\nplain\n10:01 y\nplain\nplain\n"));
  // Only the first 64 non-empty lines are examined.
  std::string head;
  // The blank lines do not use up the limit, so the 64 plain lines fill it exactly and none of the
  // 200 records after them is seen.
  for (int i = 0; i < 64; ++i) head += "plain words here\n\n";
  for (int i = 0; i < 200; ++i) head += "10:00 rec\n";
  EXPECT_FALSE(sniff(head));
}

TEST(LineFormatTypes, NamesAndOrder) {
  const char* names[] = {"CSV", "CSV (semicolon)", "TSV", "PSV", "Colon-separated", "Whitespace columns",
                         "Log", "Patch", "Key-value", "Lexical"};
  // The position in names has to match the numeric value of the type, so adding or reordering a
  // type means changing the list too. The first six are the delimited ones, and for them the way
  // from type to delimiter and back must return the same type.
  for (int i = 0; i < LineFormat::kCount; ++i) {
    LineFormat f(static_cast<LineFormat::Value>(i));
    EXPECT_EQ(f.display_name(), names[i]);
    EXPECT_EQ(f.is_delimited(), i < 6);
    if (i < 6) {
      EXPECT_EQ(display_name(*f.delimiter()), names[i]);
      EXPECT_EQ(LineFormat::delimited(*f.delimiter()), f);
    } else {
      EXPECT_EQ(f.delimiter(), std::nullopt);
    }
  }
  // The second number is the payload that render prints, so Error must stay 3 for the expected
  // texts above.
  EXPECT_EQ(severity_kind(Severity::Error), (HighlightKind{HighlightKind::Severity, 3}));
  EXPECT_EQ(column_kind(4), (HighlightKind{HighlightKind::Column, 4}));
  EXPECT_EQ(change_kind(true), (HighlightKind{HighlightKind::Change, 1}));
}

// Random and mutated lines: no fault (the sanitizers watch) and the spans stay
// sorted, disjoint and inside the line.
TEST(LogScanner, HostileLinesKeepTheSpanInvariants) {
  using hostile::spans_sound;
  // Between them the seeds reach most branches of the scanner: levels, tags, dotted names, the
  // status after a request, the syslog date, scoped and embedded addresses, escapes, hex and
  // percent.
  const std::string seeds[] = {
      "2024-03-17 09:15:02,123 WARN [main] com.acme.Billing - retry 3 of 5 after 250ms",
      "127.0.0.1 - - [10/Oct/2023:13:55:36 -0700] \"GET /a HTTP/1.0\" 404 2326",
      "Mar  7 09:15:02 host sshd[42]: Accepted fe80::1%eth0 ::ffff:10.0.0.1",
      "level=error msg=\"a \\\" b\" id=123e4567-e89b-12d3-a456-426614174000 0x1F 75%",
  };
  static constexpr char kAlphabet[] = "0123456789abcdefxzAZ:.-+/[]\"\\= \t\r%$_T\0\x80\xff";
  // The length is given explicitly because the alphabet contains a zero byte, at which a plain
  // conversion from the array would stop. The subtraction drops the terminator.
  const std::string_view alphabet(kAlphabet, sizeof kAlphabet - 1);
  hostile::for_each_hostile_line(seeds, alphabet, 1'000'000, 12345, [](int i, std::string_view line, auto&) {
    Scanner s = scan(line);
    EXPECT_TRUE(spans_sound(line, s.spans)) << "line " << i << ": " << line;
    // Gives false as soon as a check has failed anywhere in the test.
    return !::testing::Test::HasFailure();
  });
  // Long lines of the shapes that would make a careless scanner quadratic.
  const std::string units[] = {"\"\\", "a$", "1.", "[", "::", "a.", "-1"};
  // Each unit repeats one costly start. With a quote and backslash no quote ever closes, so the
  // remembered failure has to spare the later ones a search. "a$" makes one long name of a single
  // segment that would be walked again from every a, and "[" relies on the bounded window.
  // Slowness would show only in the running time, as the check itself is about the spans.
  for (const auto& u : units) {
    std::string big;
    while (big.size() < 70'000) big += u;
    EXPECT_TRUE(hostile::spans_sound(big, scan(big).spans)) << u;
  }
}

}  // namespace
