#include "view/highlight.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/text/highlight_job.h"

namespace {

using namespace quibra::view::highlight;
using quibra::core::content::ContentBytes;
using quibra::core::content::ContentSnapshot;
using quibra::core::content::FileContentReadonly;
using quibra::core::line_format::line_spans;
using quibra::view::display_rows::DisplayPoint;
using quibra::view::display_rows::DisplayRows;
using K = HighlightKind;

ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

}  // namespace

namespace quibra::view::highlight {
void PrintTo(const SlotHighlight& h, std::ostream* os) {
  *os << "[" << h.start << ", " << h.end << ") kind " << int(h.kind.tag) << "/" << int(h.kind.payload);
}
}  // namespace quibra::view::highlight

namespace {

// The highlights must be in order, non-empty and inside the slot.
void check_slot(const std::vector<SlotHighlight>& hs, Slot slot) {
  for (size_t i = 0; i < hs.size(); ++i) {
    EXPECT_LT(hs[i].start, hs[i].end) << i;
    EXPECT_LE(hs[i].end, size_t(slot.end - slot.start)) << i;
    if (i) {
      EXPECT_LE(hs[i - 1].end, hs[i].start) << i;
    }
  }
}

// ---- syntax slots ---------------------------------------------------------

TEST(SlotHighlights, SpansCutToTheSlot) {
  const K str = K::String, kw = K::Keyword, com = K::Comment;
  // Line 0 is 89 bytes and its terminator, so line 1 starts at offset 90;
  // line 1 has 40 bytes and CR LF, line 2 starts at 132.
  const std::string text = std::string(89, 'a') + "\n" + std::string(40, 'b') + "\r\n" + "ccc\n";
  const ContentSnapshot snap = loaded(text);
  struct Case {
    const char* name;
    std::vector<HighlightSpan> spans;
    uint32_t line;
    Slot slot;
    std::vector<SlotHighlight> want;
  };
  const Case cases[] = {
      {"empty slot", {{0, 200, str}}, 1, {4, 4}, {}},
      {"reversed slot", {{0, 200, str}}, 1, {9, 4}, {}},
      {"no spans", {}, 1, {0, 40}, {}},
      {"span inside the line, slot cuts it", {{100, 120, str}}, 1, {5, 20}, {{5, 15, str}}},
      {"span from the line above", {{80, 95, com}}, 1, {0, 40}, {{0, 5, com}}},
      {"span ending at the slot start is out", {{90, 95, kw}, {95, 97, str}}, 1, {5, 40}, {{0, 2, str}}},
      {"several spans", {{91, 93, kw}, {94, 96, str}, {97, 99, kw}}, 1, {2, 8}, {{0, 1, kw}, {2, 4, str}, {5, 6, kw}}},
      // The slot reaches past the line's 40 bytes; the span runs on over
      // the terminator into the next line.
      {"slot past the line's end", {{125, 200, com}}, 1, {30, 100}, {{5, 10, com}}},
      {"slot wholly past the end", {{125, 200, com}}, 1, {45, 60}, {}},
      {"last line", {{132, 135, kw}}, 2, {1, 9}, {{0, 2, kw}}},
      {"line beyond the count", {{0, 200, str}}, 4, {0, 5}, {}},
      {"far beyond the count", {{0, 200, str}}, 1'000'000, {0, 5}, {}},
  };
  for (const Case& c : cases) {
    auto got = slot_highlights(c.spans, snap, c.line, c.slot);
    check_slot(got, c.slot);
    EXPECT_EQ(got, c.want) << c.name;
  }
  EXPECT_TRUE(slot_highlights(std::vector<HighlightSpan>{{0, 5, str}}, ContentSnapshot::empty(), 0, {0, 5}).empty());
}

// ---- line-format slots ----------------------------------------------------

// A comma file of `count` plain lines with the given lines replaced.
std::string comma_file(size_t count, const std::map<size_t, std::string>& set) {
  std::vector<std::string> ls;
  for (size_t i = 0; i < count; ++i) ls.push_back(set.count(i) ? set.at(i) : "x" + std::to_string(i) + ",y,z");
  return lines(ls);
}

std::vector<SlotHighlight> whole_line(std::string_view line, uint32_t column, bool in_quote) {
  std::vector<SlotHighlight> out;
  for (const auto& s : line_spans(LineFormat::Comma, line, column, in_quote).spans)
    out.push_back({s.start, s.end, s.kind});
  return out;
}

TEST(LineSlotHighlights, QuotedFieldsSeenEightLinesUp) {
  const std::string closing = "still quoted\",next,last";
  // Line 20 opens field 2 in quotes; lines 21 and 22 continue it; 23 closes it.
  const std::string near = comma_file(30, {{20, "a,b,\"open"}, {21, "more"}, {22, "more"}, {23, closing}});
  auto got = line_slot_highlights(LineFormat::Comma, loaded(near), 23, {0, 100});
  EXPECT_EQ(got, whole_line(closing, 2, true));
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got, whole_line(closing, 0, false));

  // Opened on line 10: the look-back for line 23 starts at line 15, outside quotes.
  std::map<size_t, std::string> far{{10, "a,b,\"open"}, {23, closing}};
  for (size_t l = 11; l < 23; ++l) far[l] = "more";
  got = line_slot_highlights(LineFormat::Comma, loaded(comma_file(30, far)), 23, {0, 100});
  EXPECT_EQ(got, whole_line(closing, 0, false));

  // A line too long to scan above ends the quote it was in.
  std::map<size_t, std::string> cut{{20, "a,b,\"open"}, {21, std::string(70'000, 'q')}, {23, closing}};
  got = line_slot_highlights(LineFormat::Comma, loaded(comma_file(30, cut)), 23, {0, 100});
  EXPECT_EQ(got, whole_line(closing, 0, false));
}

TEST(LineSlotHighlights, SlotsAndBadLines) {
  const std::string text = comma_file(3, {{1, "alpha,beta,gamma"}, {2, std::string(70'000, 'q') + ",x"}});
  const ContentSnapshot snap = loaded(text);
  // "beta" and "gamma" are coloured as columns, the first field is not.
  const auto full = whole_line("alpha,beta,gamma", 0, false);
  ASSERT_EQ(full.size(), 2u);

  // [8, 13) holds "ta," and "ga".
  auto got = line_slot_highlights(LineFormat::Comma, snap, 1, {8, 13});
  check_slot(got, {8, 13});
  EXPECT_EQ(got, (std::vector<SlotHighlight>{{0, 2, full[0].kind}, {3, 5, full[1].kind}}));
  EXPECT_EQ(line_slot_highlights(LineFormat::Comma, snap, 1, {0, 1000}), full);
  got = line_slot_highlights(LineFormat::Comma, snap, 1, {12, 1000});
  check_slot(got, {12, 1000});
  EXPECT_EQ(got.back().end, 4u);  // "amma" and nothing past the line

  EXPECT_TRUE(line_slot_highlights(LineFormat::Comma, snap, 1, {4, 4}).empty());
  EXPECT_TRUE(line_slot_highlights(LineFormat::Comma, snap, 2, {0, 100}).empty());  // too long to scan
  EXPECT_TRUE(line_slot_highlights(LineFormat::Comma, snap, 3, {0, 100}).empty());
  EXPECT_TRUE(line_slot_highlights(LineFormat::Comma, ContentSnapshot::empty(), 0, {0, 100}).empty());
  EXPECT_TRUE(line_slot_highlights(LineFormat::Log, ContentSnapshot::empty(), 0, {0, 100}).empty());
}

TEST(LineSlotHighlights, EverySlotMatchesTheWholeLineCut) {
  // Slots of tables are coloured from the line cut at the slot's end; every
  // slot must give what cutting the whole line's colours gives.
  struct Case {
    LineFormat format;
    std::string line;
  };
  const Case cases[] = {
      {LineFormat::Comma, "a,\"say \"\"hi\"\", ok\"x,b,,\"open"},
      {LineFormat::Whitespace, "  one  two\t\"th ree\"   four "},
      {LineFormat::Tab, "a\tb\"c\td\t\"e\tf\"\tg"},
  };
  for (const Case& c : cases) {
    const ContentSnapshot snap = loaded("x\n" + c.line + "\n");
    const auto full = line_spans(c.format, c.line, 0, false).spans;
    for (uint32_t a = 0; a <= c.line.size() + 2; ++a)
      for (uint32_t b = a + 1; b <= c.line.size() + 3; ++b) {
        std::vector<SlotHighlight> want;
        for (const auto& sp : full) {
          const uint32_t s = std::max(sp.start, a), e = std::min(sp.end, b);
          if (s < e) want.push_back({s - a, e - a, sp.kind});
        }
        ASSERT_EQ(line_slot_highlights(c.format, snap, 1, {a, b}), want) << c.line << " [" << a << ", " << b << ")";
      }
  }
}

// ---- record severity ------------------------------------------------------

const std::string kWarn = "2024-01-02 10:00:00 WARN disk almost full";
const std::string kDebug = "2024-01-02 10:00:02 DEBUG retrying";
const std::string kMore = "    at store.write(store.c:12)";

TEST(LineSectionSeverity, WalksUpToTheRecord) {
  std::vector<std::string> ls{kDebug, kWarn};
  for (int i = 0; i < 300; ++i) ls.push_back(kMore);
  ls.push_back(kDebug);
  ls.push_back(kMore);
  ls.push_back(std::string(70'000, 'x'));
  ls.push_back(kMore);
  const ContentSnapshot snap = loaded(lines(ls));
  struct Case {
    uint32_t line;
    std::optional<Severity> want;
  };
  const Case cases[] = {
      {0, Severity::Debug},
      {1, Severity::Warning},    // the record's head
      {2, Severity::Warning},    // one line below
      {201, Severity::Warning},  // 200 lines below
      {257, Severity::Warning},  // 256 below: the farthest the walk reaches
      {258, std::nullopt},       // 257 below
      {301, std::nullopt},       // 300 below
      {302, Severity::Debug},
      {303, Severity::Debug},
      {304, std::nullopt},  // too long to scan
      {305, std::nullopt},  // below a line too long to scan
      {306, std::nullopt},  // past the end
  };
  for (const Case& c : cases) EXPECT_EQ(line_section_severity(LineFormat::Log, snap, c.line), c.want) << c.line;
  // The frame form answers each line as the single form does, for frames
  // starting anywhere (also past the end) and of any height.
  std::vector<std::optional<Severity>> single;
  for (uint32_t l = 0; l < 460; ++l) single.push_back(line_section_severity(LineFormat::Log, snap, l));
  for (uint32_t first : {0u, 1u, 2u, 57u, 200u, 257u, 258u, 290u, 301u, 302u, 304u, 305u, 306u, 400u}) {
    for (uint32_t count : {0u, 1u, 2u, 60u}) {
      auto frame = line_section_severities(LineFormat::Log, snap, first, count);
      ASSERT_EQ(frame.size(), count);
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(frame[i], single[first + i]) << first << " + " << i;
    }
  }
  EXPECT_EQ(line_section_severities(LineFormat::Comma, snap, 1, 3), (std::vector<std::optional<Severity>>(3)));
  EXPECT_EQ(line_section_severity(LineFormat::Comma, snap, 1), std::nullopt);
  EXPECT_EQ(line_section_severity(LineFormat::Log, ContentSnapshot::empty(), 0), std::nullopt);
  // Continuation lines at the top of the file belong to no record.
  EXPECT_EQ(line_section_severity(LineFormat::Log, loaded(lines({kMore, kMore})), 1), std::nullopt);
}

// ---- job results through the display -------------------------------------

TEST(DisplayHighlights, JobResultsOnLoadedAndEditedTexts) {
  namespace hl = quibra::core::highlight;
  const std::string rust = "fn a() {}\nfn b() { let s = \"xy\"; }\n";
  auto job = hl::compute_highlight_job({hl::HighlightJob::Parse{loaded(rust), false, hl::Language::Rust}}, nullptr);
  const auto& spans = job.highlights.spans;
  ASSERT_FALSE(spans.empty());
  ContentSnapshot edited = ContentSnapshot::empty();
  edited.repr = quibra::core::rope::Rope::from(rust);
  for (const ContentSnapshot& snap : {loaded(rust), edited}) {
    // Line 1 from byte 9: "let s = "xy"; }".
    auto got = slot_highlights(spans, snap, 1, {9, 100});
    check_slot(got, {9, 100});
    auto kind_at = [&](size_t at) -> std::optional<K> {
      for (const auto& h : got)
        if (h.start <= at && at < h.end) return h.kind;
      return std::nullopt;
    };
    EXPECT_EQ(kind_at(0), K(K::Keyword));  // let
    EXPECT_EQ(kind_at(9), K(K::String));   // "xy"
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.back().end, std::string_view("let s = \"xy\"; }").size());
  }

  // A Sections job's result mapped to rows of a view that shows each line once.
  const std::string log = lines({kDebug, kWarn, kMore, kMore, kDebug, kWarn});
  auto sections = hl::compute_highlight_job({hl::HighlightJob::Sections{loaded(log), LineFormat::Log}}, nullptr);
  ASSERT_EQ(sections.highlights.sections.size(), 2u);
  struct OneRowALine final : DisplayRows {
    DisplayPoint buffer_to_display(uint8_t, uint32_t line, uint32_t, bool) const override { return {line, 0}; }
    bool fold_at(uint32_t) const override { return false; }
    uint32_t row_count() const override { return 6; }
  } rows;
  const auto& first = sections.highlights.sections[0];
  EXPECT_EQ(section_display_rows(rows, 0, first.start_line, first.end_line), (RowRange{1, 4}));
  for (uint32_t l = first.start_line; l < first.end_line; ++l)
    EXPECT_EQ(line_section_severity(LineFormat::Log, loaded(log), l), Severity::Warning) << l;
}

// ---- display rows ---------------------------------------------------------

// Per side, each line's rows: its first row and the columns where it wraps.
// Lines folded together share one row; rows no line has are fillers.
class FakeRows final : public DisplayRows {
 public:
  struct Line {
    uint32_t row;
    std::vector<uint32_t> breaks;
  };
  FakeRows(std::array<std::vector<Line>, 2> sides, std::set<uint32_t> folds, uint32_t rows)
      : sides_(std::move(sides)), folds_(std::move(folds)), rows_(rows) {}

  DisplayPoint buffer_to_display(uint8_t side, uint32_t line, uint32_t column, bool later_row) const override {
    const auto& ls = sides_.at(side);
    if (ls.empty()) return {0, 0};
    const Line& l = ls.at(line);
    uint32_t seg = 0, from = 0;
    for (uint32_t b : l.breaks)
      if (b < column || (later_row && b == column)) {
        ++seg;
        from = b;
      }
    return {l.row + seg, column - from};
  }
  bool fold_at(uint32_t row) const override { return folds_.count(row) != 0; }
  uint32_t row_count() const override { return rows_; }

 private:
  std::array<std::vector<Line>, 2> sides_;
  std::set<uint32_t> folds_;
  uint32_t rows_;
};

// Left: line 1 wraps once, a filler row follows it, lines 3 to 5 are folded
// into row 5, line 7 wraps twice, and the end row is row 12. Right: one row
// a line, with two filler rows at the top.
const FakeRows kRows({{
                         {{0, {}}, {1, {40}}, {4, {}}, {5, {}}, {5, {}}, {5, {}}, {6, {}}, {7, {30, 60}}, {10, {}}, {11, {}}},
                         {{2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {9, {}}, {10, {}}, {11, {}}},
                     }},
                     {5}, 13);

TEST(SectionDisplayRows, RowsOfTheSectionsLines) {
  struct Case {
    const char* name;
    uint8_t side;
    uint32_t first, end;
    std::optional<RowRange> want;
  };
  const Case cases[] = {
      {"one line", 0, 0, 1, RowRange{0, 1}},
      {"the last line's wrapped rows", 0, 0, 2, RowRange{0, 3}},
      {"not the filler after it", 0, 1, 2, RowRange{1, 3}},
      {"three rows of one wrapped line", 0, 7, 8, RowRange{7, 10}},
      {"across the fold", 0, 2, 7, RowRange{4, 7}},
      {"first line folded, last visible", 0, 4, 8, std::nullopt},
      {"inside the fold", 0, 3, 6, std::nullopt},
      {"empty", 0, 6, 6, std::nullopt},
      {"reversed", 0, 8, 6, std::nullopt},
      {"right side", 1, 0, 3, RowRange{2, 5}},
      {"right side, last lines", 1, 8, 10, RowRange{10, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(section_display_rows(kRows, c.side, c.first, c.end), c.want) << c.name;
}

TEST(SectionDisplayRows, UnscannedRowsRunToTheEnd) {
  EXPECT_EQ(unscanned_display_rows(kRows, 0, 8), (RowRange{10, 13}));
  EXPECT_EQ(unscanned_display_rows(kRows, 0, 0), (RowRange{0, 13}));
  EXPECT_EQ(unscanned_display_rows(kRows, 1, 9), (RowRange{11, 13}));
  // A side without lines maps to row 0; with no rows at all nothing is left.
  const FakeRows none({{{}, {}}}, {}, 0);
  EXPECT_EQ(unscanned_display_rows(none, 0, 0), std::nullopt);
}

TEST(SectionDisplayRowsDeathTest, SideIsZeroOrOne) {
  EXPECT_DEATH(section_display_rows(kRows, 2, 0, 1), "invariant: side");
  EXPECT_DEATH(unscanned_display_rows(kRows, 7, 0), "invariant: side");
}

}  // namespace
