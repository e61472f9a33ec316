// The halves of a text pair's rows over real pairs: contents compared by the
// first comparison pass, pair views built and wrapped by the view model,
// the real find state; the elements on a headless window with the
// installed faces, and presses recorded by a stand-in for the root view.
#include "ui/compare_view/aligned_half.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <set>

#include "base/cancel.h"
#include "base/json.h"
#include "core/compare/vanguard.h"
#include "core/vfs/content.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/shell/assets.h"

namespace quibra::ui::aligned_view {
namespace {

using core::content::ContentBytes;
using core::content::FileContentReadonly;
using core::highlight::Scope;
using toolkit::Rgba;
using view::fold_map::ElisionMode;
using view::fold_map::ScopeTables;
using view::measure::MonospaceMeasure;
using view::pair_view::PairContents;
using view::pair_view::PairViewInputs;
using view::search::PairSearchState;
using view::search::SearchSpec;
using view::wrap_map::WrapWidth;
using Kind = HalfFacts::Kind;

// Checks what one side of a pair row is given to show and which command a press on it runs. The
// fact tests compare two texts with make_pair, read the rows from its view, and pass a row with
// its neighbours through facts to get the HalfFacts they assert on. The element tests draw halves
// or controls in a headless window, send mouse events and compare the strings that Recorder wrote.
// PairHalfInputs points into the Pair it was made from, so that Pair must stay in place while the
// inputs are used. After a change to fold_intent the view is rebuilt before its rows are read
// again.
constexpr float kRow = 18;

ContentSnapshot loaded(const std::string& text) {
  return ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(text), std::nullopt));
}

// The range is half open and each line ends in a newline: numbered("keep ", 0, 2) gives "keep
// 0\nkeep 1\n".
std::string numbered(const std::string& stem, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += stem + std::to_string(i) + "\n";
  return out;
}

// One pair: the texts compared by the first pass, its view built with one
// byte per pixel so that a wrap width is a count of bytes.
struct Pair {
  PairRenderContext context;
  PairView view;
  MonospaceMeasure measure{1.0f, 4};
  // tables() hands out spans into these vectors, so a set of tables is good only while the vectors
  // stay unchanged.
  std::array<std::vector<Scope>, 2> scopes;

  // A side without scopes keeps its default entry instead of being given an empty span.
  ScopeTables tables() const {
    ScopeTables t;
    for (size_t s = 0; s < 2; ++s)
      if (!scopes[s].empty()) t[s] = std::span<const Scope>(scopes[s]);
    return t;
  }
  PairContents contents() const { return {context.contents[0], context.contents[1]}; }
  // Asks for every row by giving the largest possible end. The vector is built anew on each call,
  // so a test keeps one copy and lets the neighbour pointers in facts refer to that.
  std::vector<PairRow> rows() const { return view.rows(contents(), 0, UINT32_MAX); }
  // The first row whose side shows that line (segment 0), or that fold.
  uint32_t row_of(uint8_t side, uint32_t line) const {
    return view.buffer_to_display(size_t{side}, line, 0, view::layer::Bias::Left).row;
  }
};

struct PairSpec {
  // No value means that the side has no file: make_pair then uses the empty snapshot and sets no
  // file id. An empty string would still be loaded and get an id.
  std::optional<std::string> left, right;
  std::optional<float> wrap;  // bytes per segment
  ElisionMode fold_mode = ElisionMode::Show;
  // Per side, the scope table its highlights hand over.
  std::array<std::vector<Scope>, 2> scopes;
};

// Runs the steps in the order they depend on each other: contents first, then the comparison over
// them, then the highlights, and last the view, which reads the alignment, the contents and the
// scope tables. The files get the ids 10 and 11, so the two sides can be told apart.
Pair make_pair(const PairSpec& spec) {
  Pair p;
  core::vanguard::VanguardInput in;
  for (int s = 0; s < 2; ++s) {
    const std::optional<std::string>& text = s == 0 ? spec.left : spec.right;
    p.context.contents[s] = text ? loaded(*text) : ContentSnapshot::empty();
    if (text) p.context.files[s] = FileId{uint32_t(10 + s)};
    in.sides[s].content = p.context.contents[s];
    in.sides[s].file_name = "pair.c";
  }
  in.deadline = std::chrono::minutes(10);
  base::CancellationToken token;
  auto patch = core::vanguard::compute_vanguard(in, token);
  // This function returns a value, so a fatal ASSERT cannot be used here. A failed comparison is
  // recorded as a test failure, and the pair goes on with a default alignment instead of reading a
  // missing patch.
  EXPECT_TRUE(patch.has_value());
  p.context.rich = std::make_shared<const FileContentAlignRich>(patch ? patch->rich : FileContentAlignRich{});
  for (int s = 0; s < 2; ++s)
    if (!spec.scopes[s].empty()) {
      auto h = std::make_shared<FileHighlights>();
      // The same table is stored twice: in the highlights, which the half reads through the
      // context, and in the pair, from which tables() feeds the view. Both must agree, or chevrons
      // and folds would speak of different scopes.
      h->scopes = p.scopes[s] = spec.scopes[s];
      p.context.highlights[s] = std::move(h);
    }
  PairViewInputs inputs;
  // Both sides share one width, so equal lines wrap into the same number of segments left and
  // right.
  const WrapWidth w = spec.wrap ? WrapWidth::wrap(*spec.wrap) : WrapWidth::no_wrap();
  inputs.widths = {w, w};
  inputs.fold_mode = spec.fold_mode;
  inputs.scope_folding = true;
  p.view = PairView::build_with_scopes(*p.context.rich, p.contents(), inputs, p.measure, nullptr, p.tables());
  return p;
}

const Rgba kLight = toolkit::to_rgba({0.6f, 0.1f, 0.95f, 1});
const Rgba kDark = toolkit::to_rgba({0.6f, 0.1f, 0.12f, 1});
const FileAlignId kPairId{3};

// Fills in what each case needs and leaves the search, the stage, the editor and the edited side
// at their defaults; a case sets those it is about. The fold mode is copied from the view so that
// the half and its rows agree on it.
PairHalfInputs inputs_for(const Pair& p, Rgba background = kLight) {
  PairHalfInputs in;
  in.pair = kPairId;
  in.context = &p.context;
  in.view = &p.view;
  in.background = background;
  in.muted = Rgba{0.5f, 0.5f, 0.5f, 1};
  in.row_height = kRow;
  in.fold_mode = p.view.inputs.fold_mode;
  return in;
}

// The half of side `side` on row `r`, its neighbours taken from the same
// read of the rows as a frame does.
HalfFacts facts(const PairHalfInputs& in, const std::vector<PairRow>& rows, uint32_t r, uint8_t side,
                const InlineDiffRow* inline_row = nullptr) {
  // The first row gets no previous neighbour and the last row no next one, which is how the cases
  // reach the edges of outlines. at() throws for a row past the end, so a wrong index ends the
  // test instead of reading stray memory.
  HalfRows h{r > 0 ? &rows[r - 1] : nullptr, &rows.at(r), r + 1 < rows.size() ? &rows[r + 1] : nullptr};
  return half_facts(in, h, side, inline_row);
}

float lightness(Rgba c) { return toolkit::to_hsla(c).l; }
// The colours compared here have been through a conversion between HSL and RGB, so exact equality
// would be too strict. Hue is compared as a plain number without wrapping round at 1, which suits
// the expected hues, 0.11 to 0.98.
bool near(float a, float b, float eps = 2e-3f) { return std::abs(a - b) < eps; }

// A search that ran to its end over the pair.
void search_all(PairSearchState& state, const Pair& p, FileAlignId key, const std::string& needle,
                std::optional<uint8_t> sides = std::nullopt) {
  SearchSpec spec;
  spec.sides = sides;
  spec.query.text = needle;
  spec.query.case_sensitive = true;
  state.set_spec(spec);
  // sync_pair works within a budget and returns true while there is more to do, so it is called
  // with a fresh budget until it returns false. The limit of 1000 turns makes an endless search a
  // failure instead of a hang.
  for (int n = 0; n < 1000; ++n) {
    uint64_t budget = view::search::kCompareViewBudget;
    if (!state.sync_pair(key, p.context.contents, {p.context.contents[0].revision, p.context.contents[1].revision},
                         *p.context.rich, budget))
      return;
  }
  ADD_FAILURE() << "the search never ended";
}

// A C pair: f's body of 40 lines (39 calls and the closing brace) holds
// two changed lines; g follows.
PairSpec c_pair() {
  std::string left = "int f(void) {\n", right = left;
  for (int i = 0; i < 39; ++i) {
    left += "  step(" + std::to_string(i) + ");\n";
    right += (i == 7 || i == 30) ? "  leap(" + std::to_string(i) + ");\n" : "  step(" + std::to_string(i) + ");\n";
  }
  left += "}\nint g(void) {\n  return 1;\n}\n";
  // g differs too, in its return value. That third difference lies outside f, so a fold of f that
  // reports two differences shows that only its own lines are counted.
  right += "}\nint g(void) {\n  return 2;\n}\n";
  PairSpec spec{left, right};
  // The highlighter's C tags give functions no scopes (their definition tag
  // covers the declarator's line alone), so the tables are built here: f
  // over lines 0..40 (its body 1..40), g over 41..44.
  for (auto& side : spec.scopes) side = {Scope{0, 41, 0}, Scope{41, 44, 0}};
  return spec;
}

TEST(PairHalves, TheCasesOfOneHalf) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a line that differs only in its ending",
       [] {
         const Pair p = make_pair({"same\nlast\n", "same\r\nlast\n"});
         const auto rows = p.rows();
         ASSERT_EQ(compared_lines(rows[0]), (std::array<uint32_t, 2>{0, 0}));
         // The words of the two lines are equal, yet there is a result, because the endings
         // differ. Row 1 is equal in both respects and gives no value at all, so callers must tell
         // empty ranges from a missing result.
         const std::optional<InlineDiffRow> r = inline_ranges_for(p.context, rows[0], InlineDiffSetting::Words);
         ASSERT_TRUE(r);
         EXPECT_TRUE(r->ranges[0].empty() && r->ranges[1].empty());
         EXPECT_EQ(r->endings, (std::array{LineEnding::Lf, LineEnding::CrLf}));
         const PairHalfInputs in = inputs_for(p);
         const HalfFacts left = facts(in, rows, 0, 0, &*r), right = facts(in, rows, 0, 1, &*r);
         // Each half carries the ending of the opposite side: the left line ends in LF and reports
         // CRLF, the right one the reverse.
         EXPECT_EQ(left.other_line_ending, uint8_t(LineEnding::CrLf));
         EXPECT_EQ(right.other_line_ending, uint8_t(LineEnding::Lf));
         EXPECT_TRUE(left.inline_ranges.empty() && right.inline_ranges.empty());
         // The equal line after it compares nothing.
         EXPECT_FALSE(inline_ranges_for(p.context, rows[1], InlineDiffSetting::Words));
       }},
      {"a changed line wrapped into three segments",
       [] {
         const std::string a(30, 'a');
         std::string b = a;
         b.replace(8, 4, "bbbb");  // bytes 8..12 cross the first segment's end
         Pair p = make_pair({"top\n" + a + "\nend\n", "top\n" + b + "\nend\n", 10.0f});
         const auto rows = p.rows();
         const uint32_t first = p.row_of(0, 1);
         const std::optional<InlineDiffRow> r = inline_ranges_for(p.context, rows[first], InlineDiffSetting::Chars);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->ranges[0], (std::vector<ByteRange>{{8, 12}}));
         view::stage::AlignedStage stage;
         const auto pos = p.view.row_positions(first);
         // The selection holds the positions of both sides on that row together with the side that
         // has the focus. It names only the first segment's row, so the checks below show that the
         // focus spreads over the whole line.
         stage.select_content_row({kPairId, core::model::SideId{0}, {pos.left, pos.right}});
         PairHalfInputs in = inputs_for(p);
         in.stage = &stage;
         std::vector<HalfFacts> segments;
         for (uint32_t k = 0; k < 3; ++k) segments.push_back(facts(in, rows, first + k, 0, &*r));
         EXPECT_EQ(segments[0].number, "2");
         EXPECT_EQ(segments[1].number, "");
         EXPECT_EQ(segments[2].number, "");
         EXPECT_EQ(segments[0].text, std::string(10, 'a'));
         // The changed bytes 8..12 are cut to each segment and then counted from its start.
         // Segment 0..10 keeps 8..10; segment 10..20 keeps 10..12, which becomes 0..2; segment
         // 20..30 keeps nothing.
         EXPECT_EQ(segments[0].inline_ranges, (std::vector<ByteRange>{{8, 10}}));
         EXPECT_EQ(segments[1].inline_ranges, (std::vector<ByteRange>{{0, 2}}));
         EXPECT_TRUE(segments[2].inline_ranges.empty());
         // One outline around the three segments.
         EXPECT_EQ(segments[0].focus_outline, 1);
         // An outline value of 1 opens the frame, 0 lies inside it and 2 is outside. The closing
         // edge has a flag of its own, so a line with a single segment can open and close the
         // frame at once.
         EXPECT_EQ(segments[1].focus_outline, 0);
         EXPECT_EQ(segments[2].focus_outline, 0);
         EXPECT_FALSE(segments[0].focus_outline_last);
         EXPECT_FALSE(segments[1].focus_outline_last);
         EXPECT_TRUE(segments[2].focus_outline_last);
         for (const HalfFacts& f : segments) EXPECT_TRUE(f.selected);
         // The lines around it are not the focused one.
         EXPECT_EQ(facts(in, rows, first - 1, 0).focus_outline, 2);
         EXPECT_EQ(facts(in, rows, first + 3, 0).focus_outline, 2);
         // The other side's half is outside the focus.
         EXPECT_EQ(facts(in, rows, first, 1, &*r).focus_outline, 2);
       }},
      {"a fold of matching lines hiding matches while find is active",
       [] {
         std::string left = "head old\n" + numbered("keep ", 0, 12) + "tail old\n";
         std::string right = "head new\n" + numbered("keep ", 0, 12) + "tail new\n";
         // Three of the twelve folded lines hold the needle.
         for (const char* n : {"keep 2\n", "keep 5\n", "keep 9\n"}) {
           // "keep 2\n" becomes "keep hit 2\n" on both sides, so the two lines still match and
           // stay inside the fold.
           const std::string with = std::string(n).insert(4, " hit");
           left.replace(left.find(n), std::strlen(n), with);
           right.replace(right.find(n), std::strlen(n), with);
         }
         const Pair p = make_pair({left, right, std::nullopt, ElisionMode::Collapse});
         const auto rows = p.rows();
         // One row for the changed head, one for the twelve folded lines and one for the changed
         // tail.
         ASSERT_EQ(rows.size(), 3u);
         ASSERT_TRUE(rows[1].left.fold());
         PairSearchState search;
         search_all(search, p, kPairId, "hit", 0);  // the left side's lines only
         PairHalfInputs in = inputs_for(p);
         in.search = &search;
         HalfFacts f = facts(in, rows, 1, 0);
         ASSERT_EQ(f.kind, Kind::Fold);
         ASSERT_TRUE(f.fold);
         EXPECT_EQ(f.fold->label, "⋯ 12 matching lines · 3 matches");
         EXPECT_EQ(f.background, in.muted.with_alpha(0.1f));
         // Another pair's matches fill the state up to its cap.
         const Pair big = make_pair({numbered("hit ", 0, 5100), numbered("hit ", 0, 5100)});
         // The other pair has its own key but shares the search state. Its 5100 hits reach the cap
         // while the first pair's three stay counted, and since a capped search may have missed
         // some, the label turns from 3 into 3+.
         search_all(search, big, FileAlignId{9}, "hit", 0);
         ASSERT_TRUE(search.capped());
         EXPECT_EQ(facts(in, rows, 1, 0).fold->label, "⋯ 12 matching lines · 3+ matches");
         // Without find the label counts lines alone.
         in.search = nullptr;
         EXPECT_EQ(facts(in, rows, 1, 1).fold->label, "⋯ 12 matching lines");
       }},
      {"a folded scope hiding differences",
       [] {
         Pair p = make_pair(c_pair());
         // Folding here changes only the intent, so the view has to be rebuilt from it before
         // rows() can show the fold.
         ASSERT_TRUE(p.view.fold_intent.fold_scope(0, p.scopes[0], 0));
         p.view.rebuild_for_intent(*p.context.rich, p.contents(), p.measure, p.tables());
         const auto rows = p.rows();
         ASSERT_TRUE(rows[1].left.fold());
         const PairHalfInputs in = inputs_for(p);
         const HalfFacts head = facts(in, rows, 0, 0);
         ASSERT_TRUE(head.chevron);
         EXPECT_TRUE(head.chevron->folded);
         EXPECT_TRUE(head.chevron->always_shown);
         const HalfFacts f = facts(in, rows, 1, 0);
         ASSERT_TRUE(f.fold);
         EXPECT_EQ(f.fold->label, "⋯ 40 lines · 2 differences");
         EXPECT_EQ(f.fold->piece.kind, FoldPiece::Kind::ScopeBody);
         ASSERT_TRUE(f.background);
         // This is the hue that the tint table further down expects for kind 3, so a fold that
         // hides differences is coloured like such a line.
         EXPECT_TRUE(near(toolkit::to_hsla(*f.background).h, 0.11f));
         // g's head: a chevron of its own, unfolded and shown on hover.
         const HalfFacts g = facts(in, rows, 2, 0);
         ASSERT_TRUE(g.chevron);
         EXPECT_EQ(g.chevron->line, 41u);
         EXPECT_FALSE(g.chevron->folded || g.chevron->always_shown);
         // A body line has none.
         Pair open = make_pair(c_pair());
         const auto open_rows = open.rows();
         EXPECT_FALSE(facts(inputs_for(open), open_rows, 1, 0).chevron);
       }},
      {"a file on the left only",
       [] {
         const Pair p = make_pair({numbered("only ", 0, 6), std::nullopt});
         const auto rows = p.rows();
         ASSERT_EQ(rows.size(), 6u);
         for (const Rgba bg : {kLight, kDark}) {
           const PairHalfInputs in = inputs_for(p, bg);
           for (uint32_t r = 0; r < rows.size(); ++r) {
             const HalfFacts right = facts(in, rows, r, 1);
             ASSERT_EQ(right.kind, Kind::Filler) << r;
             ASSERT_TRUE(right.background);
             EXPECT_LT(lightness(*right.background), lightness(bg)) << r;
             EXPECT_EQ(facts(in, rows, r, 0).kind, Kind::Line);
           }
         }
         // The light background is darkened by 0.035 and the dark one by 0.02. For the nearly
         // black one the result is held at 0, since 0.01 − 0.02 would fall below the range.
         EXPECT_TRUE(near(lightness(filler_fill(kLight)), 0.95f - 0.035f));
         EXPECT_TRUE(near(lightness(filler_fill(kDark)), 0.12f - 0.02f));
         EXPECT_EQ(lightness(filler_fill(Rgba{0.01f, 0.01f, 0.01f, 1})), 0.0f);
       }},
      {"change tints on a light and a dark background",
       [] {
         struct Tint {
           uint8_t kind;
           float l, hue, saturation, lightness;
         };
         // Each entry gives a kind and a background lightness, then the tint expected. The tint
         // takes over the background's lightness within 0.09 to 0.91: 0.95 becomes 0.91, 0.5 and
         // 0.12 stay, and 0.02 becomes 0.09. The hue follows the kind alone. Saturation is 0.6 for
         // the backgrounds from 0.5 up and 0.3 for the two dark ones.
         const Tint tints[] = {
             {1, 0.95f, 0.37f, 0.6f, 0.91f}, {2, 0.95f, 0.98f, 0.6f, 0.91f}, {3, 0.95f, 0.11f, 0.6f, 0.91f},
             {3, 0.5f, 0.11f, 0.6f, 0.5f},   {1, 0.12f, 0.37f, 0.3f, 0.12f}, {2, 0.02f, 0.98f, 0.3f, 0.09f},
         };
         for (const Tint& t : tints) {
           const toolkit::Hsla c = toolkit::to_hsla(line_tint(t.kind, t.l));
           EXPECT_TRUE(near(c.h, t.hue) && near(c.s, t.saturation) && near(c.l, t.lightness))
               << int(t.kind) << " over " << t.l << ": " << c.h << " " << c.s << " " << c.l;
         }
         // A built half takes the tint of its line's kind.
         const Pair p = make_pair({"a\nvalue = 1;\nremoved line here\nz\n", "a\nvalue = 2;\nz\nadded\n"});
         const auto rows = p.rows();
         const PairHalfInputs in = inputs_for(p);
         std::set<uint8_t> kinds;
         for (uint32_t r = 0; r < rows.size(); ++r)
           for (uint8_t side = 0; side < 2; ++side) {
             const RowSlot::Line* l = (side == 0 ? rows[r].left : rows[r].right).line();
             // A side that shows a filler has no line and so no kind to compare.
             if (!l) continue;
             const uint8_t kind = uint8_t(l->kind);
             kinds.insert(kind);
             const std::optional<Rgba> want = kind == 0 ? std::nullopt : std::optional(line_tint(kind, 0.95f));
             EXPECT_EQ(facts(in, rows, r, side).background, want) << r << " " << int(side);
           }
         // Makes sure that the loop met all four kinds; without it the tint check could pass on
         // rows that never showed one of them.
         EXPECT_EQ(kinds, (std::set<uint8_t>{0, 1, 2, 3}));
       }},
      {"the chevron numbers",
       [] {
         EXPECT_EQ(chevron_number(FileAlignId{3}, 0, 1u << 20), uint64_t{3} << 21);
         EXPECT_EQ(chevron_number(FileAlignId{3}, 1, 5), (uint64_t{3} << 21) + (1u << 20) + 5);
         EXPECT_NE(chevron_number(FileAlignId{3}, 1, 0), chevron_number(FileAlignId{4}, 0, 0));
       }},
      {"the edited side is not dimmed and has the caret",
       [] {
         const Pair p = make_pair({"same\nold\n", "same\nnew\n"});
         const auto rows = p.rows();
         EditorState editor;
         editor.text_focus = EditorFocus{app::TabId{}, 1, *p.context.files[1]};
         // One selection left at its default values is enough to put the caret on the first row.
         editor.selections.items.resize(1);
         PairHalfInputs in = inputs_for(p);
         in.dim_scope = app::settings::DimScope::Lines;
         in.edited_side = edited_side(editor, in.tab, p.context);
         ASSERT_EQ(in.edited_side, uint8_t{1});
         in.editor = &editor;
         // Row 0 is equal on both sides, so with this dim scope both halves would be dimmed; only
         // the edit on side 1 keeps the right one bright.
         const HalfFacts left = facts(in, rows, 0, 0), right = facts(in, rows, 0, 1);
         EXPECT_TRUE(left.dim);
         EXPECT_FALSE(right.dim);
         EXPECT_FALSE(left.caret);
         EXPECT_TRUE(right.caret);
         EXPECT_FALSE(facts(in, rows, 1, 1).dim);  // a changed line is never dimmed
         // The edited side's frame: its top on the first row, its bottom on the last.
         EXPECT_EQ(right.edit_outline, 1);
         // The values mean the same as for the focus outline: 1 opens the frame, 0 lies inside and
         // 2 is outside.
         EXPECT_EQ(facts(in, rows, 1, 1).edit_outline, 0);
         EXPECT_TRUE(facts(in, rows, uint32_t(rows.size() - 1), 1).edit_outline_last);
         EXPECT_EQ(left.edit_outline, 2);
         // Another tab's editor edits nothing here.
         editor.text_focus->tab = app::TabId{77};
         // The focus still names the right file and side, but the tab no longer matches, and all
         // of them have to.
         EXPECT_FALSE(edited_side(editor, in.tab, p.context));
       }},
  };
  // A failed ASSERT returns only from the lambda of its own case, so the later cases still run.
  // The trace puts the case's name into the failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(PairHalves, FoldLabelsCountInTheSingularExactlyForOne) {
  FoldPiece elision, scope;
  scope.kind = FoldPiece::Kind::ScopeBody;
  struct Case {
    const FoldPiece* piece;
    uint32_t changed, lines;
    std::optional<FoldMatches> matches;
    const char* want;
  };
  // The match part is left out when the count is 0, even if the search was capped. A capped count
  // of 1 takes the plural, "1+ matches", because there may be more. Differences are named only
  // when there are some.
  const Case cases[] = {
      {&elision, 0, 1, std::nullopt, "⋯ 1 matching line"},
      {&elision, 0, 12, FoldMatches{1, false}, "⋯ 12 matching lines · 1 match"},
      {&elision, 0, 12, FoldMatches{0, true}, "⋯ 12 matching lines"},
      {&scope, 0, 1, std::nullopt, "⋯ 1 line"},
      {&scope, 1, 40, std::nullopt, "⋯ 40 lines · 1 difference"},
      {&scope, 2, 40, FoldMatches{1, true}, "⋯ 40 lines · 2 differences · 1+ matches"},
  };
  for (const Case& c : cases) {
    // The piece is copied because several cases share one, and setting changed_rows on the
    // original would carry over to the next case.
    FoldPiece piece = *c.piece;
    piece.changed_rows = c.changed;
    EXPECT_EQ(fold_label(piece, c.lines, c.matches), c.want);
  }
}

TEST(PairHalves, FindMatchesOfASegmentAndTheCurrentOne) {
  const std::string line = "one cat two cat three cat";  // cats at 4, 12, 22
  const Pair p = make_pair({"x\n" + line + "\n", "y\n" + line + "\n", 10.0f});
  const auto rows = p.rows();
  PairSearchState search;
  search_all(search, p, kPairId, "cat");
  search.set_current(view::search::HitRef<FileAlignId>{kPairId, 0, core::search_query::LineMatch{1, 12, 15}});
  PairHalfInputs in = inputs_for(p);
  in.search = &search;
  const uint32_t first = p.row_of(0, 1);
  std::vector<HalfFacts> seg;
  for (uint32_t k = 0; k < 3; ++k) seg.push_back(facts(in, rows, first + k, 0));
  ASSERT_EQ(seg[0].text, "one cat ");  // wrapped after the space
  EXPECT_EQ(seg[0].hits, (std::vector<ByteRange>{{4, 7}}));
  // State 0 stands for hits without the current one, 1 for a segment that holds the current one,
  // and 2 for no hits handed on.
  EXPECT_EQ(seg[0].hit_state, 0);
  // The current match lies in the second segment, relative to its start.
  EXPECT_EQ(seg[1].hit_state, 1);
  // The first segment is the eight bytes "one cat ", so the second starts at byte 8 and the match
  // 12..15 becomes 4..7 within it.
  const uint32_t start = rows[first + 1].left.line()->start;
  EXPECT_EQ(seg[1].current_hit, (ByteRange{12 - start, 15 - start}));
  // The same line on the other side has hits but no current one.
  const HalfFacts other = facts(in, rows, p.row_of(1, 1), 1);
  EXPECT_EQ(other.hit_state, 0);
  EXPECT_FALSE(other.hits.empty());
  // Without find no hits are handed on.
  in.search = nullptr;
  EXPECT_EQ(facts(in, rows, first, 0).hit_state, 2);
}

TEST(PairHalves, InlineChangesAreDiffedOncePerPairOfLines) {
  const std::string a(30, 'a');
  std::string b = a;
  b.replace(8, 4, "bbbb");
  Pair p = make_pair({"top\n" + a + "\nend\n", "top\n" + b + "\nend\n", 10.0f});
  const auto rows = p.rows();
  const uint32_t first = p.row_of(0, 1);
  InlineRangeCache cache;
  // Asks the cache for each row in turn, as drawing a frame would, so the three segments of the
  // wrapped line ask for the same pair of lines three times.
  auto frame = [&] {
    std::vector<std::shared_ptr<const InlineDiffRow>> out;
    for (const PairRow& row : rows) out.push_back(cache.ranges_for(p.context, kPairId, row, InlineDiffSetting::Chars));
    return out;
  };
  const auto one = frame();
  // The rows with equal lines are asked for as well but do not add to the count.
  EXPECT_EQ(cache.computed(), 1u);  // three segments, one diff
  for (uint32_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(one[first + k]);
    EXPECT_EQ(one[first + k], one[first]);  // one shared entry
  }
  EXPECT_FALSE(one[0]);
  const auto two = frame();
  EXPECT_EQ(cache.computed(), 1u);  // an unchanged frame diffs nothing
  EXPECT_EQ(two[first], one[first]);
  // Another mode, or a new revision of a side, is another pair of lines.
  cache.ranges_for(p.context, kPairId, rows[first], InlineDiffSetting::Words);
  EXPECT_EQ(cache.computed(), 2u);
  // Only the revision changes and the bytes stay the same. The cache must diff again all the same,
  // because it recognises contents by revision and does not compare their text.
  p.context.contents[1].revision = FileContentRevision{5};
  cache.ranges_for(p.context, kPairId, rows[first], InlineDiffSetting::Chars);
  EXPECT_EQ(cache.computed(), 3u);
  // Full: the least recently used entry goes.
  InlineRangeCache small(1);
  small.ranges_for(p.context, kPairId, rows[first], InlineDiffSetting::Chars);
  small.ranges_for(p.context, kPairId, rows[first], InlineDiffSetting::Words);
  EXPECT_EQ(small.size(), 1u);
  // With room for one entry, the Words result has pushed out the first Chars result, so asking for
  // Chars again diffs a third time.
  small.ranges_for(p.context, kPairId, rows[first], InlineDiffSetting::Chars);
  EXPECT_EQ(small.computed(), 3u);
}

TEST(PairHalves, LongLinesGiveNoRangesButTheirEndingsAreCompared) {
  const std::string a(5000, 'x');
  std::string b = a;
  b[2500] = 'y';
  for (const bool crlf : {false, true}) {
    const Pair p = make_pair({"k\n" + a + "\n", "k\n" + b + "\n"});
    const auto rows = p.rows();
    EXPECT_TRUE(inline_ranges_for(p.context, rows[1], InlineDiffSetting::Chars)) << "a short change is found";
    // The same change of one character is found in a line of 5000 but not in one of 9000, so the
    // length limit for this diff lies between the two.
    const std::string c(9000, 'x');
    std::string d = c;
    d[4500] = 'y';
    const Pair q = make_pair({"k\n" + c + "\n", "k\n" + d + (crlf ? "\r\n" : "\n")});
    const auto qrows = q.rows();
    const std::optional<InlineDiffRow> r = inline_ranges_for(q.context, qrows[1], InlineDiffSetting::Chars);
    // With equal endings nothing is left to report and there is no result. With LF against CRLF
    // there is one, which carries the endings and leaves both ranges empty.
    EXPECT_EQ(r.has_value(), crlf);
    if (r) {
      EXPECT_TRUE(r->ranges[0].empty() && r->ranges[1].empty());
    }
  }
}

// ---- elements and presses ---------------------------------------------------

struct Recorded {
  std::vector<std::string> calls;
  // Counts the presses that reach the row's own listener, which shows whether a half or control
  // stopped the event or let it through.
  int row_presses = 0;
};

// Turns each command into one string of its name and arguments, so a test can check the calls,
// their order and their number in a single comparison. The tab is left out of the strings.
class Recorder final : public HalfCommands {
 public:
  explicit Recorder(Recorded& r) : r_(&r) {}
  void toggle_scope(app::TabId, FileAlignId pair, uint8_t side, uint32_t line) override {
    r_->calls.push_back(fmt::format("toggle_scope {} {} {}", pair.value, side, line));
  }
  void reveal_fold_piece(app::TabId, FileAlignId pair, uint8_t side, uint32_t line) override {
    r_->calls.push_back(fmt::format("reveal_fold_piece {} {} {}", pair.value, side, line));
  }
  void extend_fold(app::TabId, FileAlignId pair, FoldBandRecord band, uint8_t mode, bool retract) override {
    // Only the band's range is written, so the band {4, 17} appears as 4. In "extend_fold 3 4 0
    // back" the 3 is the pair, the 4 the range and the 0 the mode.
    r_->calls.push_back(fmt::format("extend_fold {} {} {}{}", pair.value, band.range, mode, retract ? " back" : ""));
  }
  void reveal_scope(app::TabId, FileAlignId pair, uint8_t side, uint32_t line, double rows_above) override {
    r_->calls.push_back(fmt::format("reveal_scope {} {} {} {}", pair.value, side, line, rows_above));
  }
  void editor_menu_action(uint8_t action) override { r_->calls.push_back(fmt::format("editor {}", action)); }
  void content_menu_action(std::string_view id) override { r_->calls.push_back(fmt::format("content {}", id)); }

 private:
  // Not owned: handlers share the Recorder, but the record itself belongs to the fixture and has
  // to outlive them.
  Recorded* r_;
};

class HalfElements : public ::testing::Test {
 protected:
  void SetUp() override {
    gutter.font.family = "JetBrains Mono";
    gutter.font_size = 13;
    gutter.digit_advance = 7.8f;
    gutter.edge_pad = 6;
    gutter.fold_pad = 20;
    shaper = std::make_unique<TextShaper>(text_system, std::make_shared<ShapedLineCache>(), "JetBrains Mono", 13, 4);
    commands = std::make_shared<Recorder>(recorded);
  }

  // Adds what building elements needs beyond the plain facts: the gutter's measures, the text
  // shaper and the commands that presses run.
  PairHalfInputs inputs(const Pair& p) {
    PairHalfInputs in = inputs_for(p);
    in.gutter = &gutter;
    in.shaper = shaper.get();
    in.gutter_width = 40;
    in.commands = commands;
    return in;
  }

  // The rows [from, to) of the pair, each in a row element named and
  // grouped as the pair rows are, with a press listener of its own.
  void draw(const Pair& p, std::function<void(PairHalfInputs&)> adjust, uint32_t from, uint32_t to) {
    // Replaces any window from an earlier draw. The builder runs again for later frames and holds
    // the pair by reference, so the pair must live as long as the window is used, and adjust is
    // applied afresh on each build.
    window.emplace(
        [this, &p, adjust, from, to](toolkit::Window& w) {
          PairHalfInputs in = inputs(p);
          if (adjust) adjust(in);
          const auto rows = p.rows();
          toolkit::Div col = toolkit::div().id("rows").flex_col().w(toolkit::px(800));
          for (uint32_t r = from; r < std::min<uint32_t>(to, rows.size()); ++r) {
            HalfRows h{r > 0 ? &rows[r - 1] : nullptr, &rows[r], r + 1 < rows.size() ? &rows[r + 1] : nullptr};
            const std::string name = content_row_name(in.pair, r);
            toolkit::Div row = toolkit::div().id(name).group(name).flex_row().h(toolkit::px(kRow));
            row.on_mouse_down(toolkit::MouseButton::Left,
                              [this](const toolkit::MouseDownEvent&, toolkit::Window&) { ++recorded.row_presses; });
            for (uint8_t side = 0; side < 2; ++side) row.child(pair_half(in, h, side, nullptr, w));
            col.child(std::move(row));
          }
          return toolkit::into_any(std::move(col));
        },
        toolkit::Size{900, 400});
    // The icons are looked up through this global, so it is set before the window settles.
    window->app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    window->settle();
  }

  // The chevron icon's paint inside `box`.
  std::optional<toolkit::SvgPaint> icon_in(toolkit::Bounds box) {
    // Takes the first icon that lies wholly inside the box, with 0.01 of slack for rounding, and
    // returns a copy that stays valid when the next frame replaces the scene.
    for (const auto& item : window->scene().items())
      if (auto* s = std::get_if<toolkit::SvgPaint>(&item.primitive))
        if (s->bounds.origin.x >= box.origin.x - 0.01f && s->bounds.origin.y >= box.origin.y - 0.01f &&
            s->bounds.origin.x + s->bounds.size.width <= box.origin.x + box.size.width + 0.01f &&
            s->bounds.origin.y + s->bounds.size.height <= box.origin.y + box.size.height + 0.01f)
          return *s;
    return std::nullopt;
  }
  // The centre of an element of the last frame; a failure naming the
  // frame's ids when there is none.
  toolkit::Point center(std::string_view path) {
    if (auto b = window->window().element_bounds(path)) return b->center();
    std::string ids;
    auto doc = base::json::parse(window->window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items()) ids += " " + e.find("path")->text();
    // The failure is recorded and a default point returned, so the test goes on and its later
    // checks may fail as a result of this one.
    ADD_FAILURE() << "no " << path << " among" << ids;
    return {};
  }
  // Sends the press and the release at one point with the same modifiers, then settles so that the
  // handlers' effects are in place before the test checks them.
  void press(toolkit::Point at, toolkit::Modifiers mods = {}) {
    window->platform_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, mods, 1});
    window->platform_window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, mods, 1});
    window->settle();
  }

  toolkit::TextSystem text_system;
  GutterMetrics gutter;
  std::unique_ptr<TextShaper> shaper;
  Recorded recorded;
  std::shared_ptr<Recorder> commands;
  // Declared last so that it is destroyed first: its builder and listeners use the shaper, the
  // gutter, the commands and the record above.
  std::optional<toolkit::HeadlessWindow> window;
};

TEST_F(HalfElements, ChevronBoxShowsOnHoverOrWhileFoldedAndTogglesItsScope) {
  Pair p = make_pair(c_pair());
  draw(p, nullptr, 0, 6);
  const std::string id = fmt::format("aligned-scope-chevron[{}]", chevron_number(kPairId, 0, 0));
  const toolkit::Bounds box = window->bounds_of(id);
  const toolkit::Bounds row = window->bounds_of(content_row_name(kPairId, 0));
  // m = max(min(18 - 4, 20 - 2 × 4), 10) = 12, centred in the row.
  EXPECT_FLOAT_EQ(box.size.width, 12);
  EXPECT_FLOAT_EQ(box.size.height, 12);
  EXPECT_FLOAT_EQ(box.origin.y - row.origin.y, 3);
  EXPECT_FLOAT_EQ(chevron_box(30, 25, 1.25f), 15);   // 25 − 2 × round(5)
  EXPECT_FLOAT_EQ(chevron_box(12, 20, 1), 10);       // never below 10
  // Hidden until its row is hovered; the next row (a body line) has none.
  const std::optional<toolkit::SvgPaint> hidden = icon_in(box);
  // A hidden chevron may be left out of the scene or painted fully transparent, and either is
  // accepted.
  EXPECT_TRUE(!hidden || hidden->color.a == 0);
  // The pointer goes 300 pixels into the row, well away from the chevron, to show that hovering
  // the row is enough.
  window->move_to({row.origin.x + 300, row.center().y});
  window->window().refresh();
  window->settle();
  const std::optional<toolkit::SvgPaint> shown = icon_in(window->bounds_of(id));
  ASSERT_TRUE(shown);
  EXPECT_GT(shown->color.a, 0);
  EXPECT_FALSE(window->window().element_bounds(
      fmt::format("aligned-scope-chevron[{}]", chevron_number(kPairId, 0, 1))));
  // A press toggles the scope and goes no further than the chevron.
  press(window->center_of(id));
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"toggle_scope 3 0 0"}));
  EXPECT_EQ(recorded.row_presses, 0);
  // Folded, it shows without hover, as the other icon.
  ASSERT_TRUE(p.view.fold_intent.fold_scope(0, p.scopes[0], 0));
  p.view.rebuild_for_intent(*p.context.rich, p.contents(), p.measure, p.tables());
  draw(p, nullptr, 0, 4);
  // Four rows of 18 pixels end at 72, so the pointer at 390 hovers none of them and the icon can
  // be visible only because the scope is folded.
  window->move_to({0, 390});
  const std::optional<toolkit::SvgPaint> folded = icon_in(window->bounds_of(id));
  ASSERT_TRUE(folded);
  EXPECT_GT(folded->color.a, 0);
}

TEST_F(HalfElements, APlaceholderRevealsItsPieceAndAStickyChevronHasItsOwnName) {
  Pair p = make_pair(c_pair());
  // This time the right side's scope is folded, so the expected command names side 1.
  ASSERT_TRUE(p.view.fold_intent.fold_scope(1, p.scopes[1], 0));
  p.view.rebuild_for_intent(*p.context.rich, p.contents(), p.measure, p.tables());
  bool block_asked = false;
  draw(p, [&](PairHalfInputs& in) {
    in.sticky = true;
    // Records whether the half asks for extend controls at all; the element it returns is empty,
    // since nothing here looks at it.
    in.extend_block = [&](uint8_t, const FoldPiece&, const PieceControls&) {
      block_asked = true;
      return toolkit::AnyElement{};
    };
  }, 0, 2);
  // The sticky copy's chevron never collides with a visible row's.
  EXPECT_TRUE(window->window().element_bounds("aligned-sticky-scope-chevron"));
  EXPECT_FALSE(window->window().element_bounds(fmt::format("aligned-scope-chevron[{}]", chevron_number(kPairId, 0, 0))));
  // A scope body offers no extend controls.
  EXPECT_FALSE(block_asked);
  press(window->center_of(content_row_name(kPairId, 1) + "/aligned-half[1]"));
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"reveal_fold_piece 3 1 1"}));
  // The placeholder leaves the row's own listener its press.
  EXPECT_EQ(recorded.row_presses, 1);
}

TEST_F(HalfElements, ExtendControlsStickyRowsAndMenuRowsRunTheirCommands) {
  struct Control {
    toolkit::ElementId id;
    PressHandler handler;
  };
  const FoldBandRecord band{4, 17};
  // The handlers are made just as the rows use them but sit on plain boxes, so each can be pressed
  // without building folds or sticky rows. The modes 0, 1 and 2 are the down, up and whole
  // controls.
  const Control controls[] = {
      {"down", fold_extend_press(commands, {}, kPairId, band, 0)},
      {"up", fold_extend_press(commands, {}, kPairId, band, 1)},
      {"whole", fold_extend_press(commands, {}, kPairId, band, 2)},
      {"sticky", sticky_scope_press(commands, {}, kPairId, 1, 42, 2)},
  };
  // The builder captures the test's locals by reference, among them the controls, which stay alive
  // until the last press below.
  window.emplace(
      [&](toolkit::Window& w) {
        toolkit::Div row = toolkit::div().id("row").flex_row().gap(toolkit::px(4));
        row.on_mouse_down(toolkit::MouseButton::Left,
                          [this](const toolkit::MouseDownEvent&, toolkit::Window&) { ++recorded.row_presses; });
        for (const Control& c : controls)
          row.child(toolkit::div().id(c.id).w(toolkit::px(20)).h(toolkit::px(20)).on_mouse_down(
              toolkit::MouseButton::Left, c.handler));
        const toolkit::Theme& theme = toolkit::theme::global(w.app()).active;
        return toolkit::into_any(
            toolkit::div()
                .id("root")
                .size_full()
                .child(std::move(row))
                .child(menu_overlay(editor_menu_rows(false, true), {300, 50}, 1, theme, editor_menu_run(commands)))
                .child(toolkit::div().id("content-menu").child(menu_overlay(
                    content_menu_rows(ContentMenuFacts{.has_selection = true, .side_has_file = true}), {600, 50}, 1,
                    theme, content_menu_run(commands)))));
      },
      toolkit::Size{900, 400});
  window->settle();
  struct Step {
    const char* id;
    toolkit::Modifiers mods;
    const char* want;
  };
  const Step steps[] = {
      {"row/down", {}, "extend_fold 3 4 0"},
      {"row/up", {}, "extend_fold 3 4 1"},
      {"row/whole", {}, "extend_fold 3 4 2"},
      // Shift or the platform key folds lines back.
      {"row/down", {.shift = true}, "extend_fold 3 4 0 back"},
      {"row/up", {.platform = true}, "extend_fold 3 4 1 back"},
      {"row/sticky", {}, "reveal_scope 3 1 42 2"},
  };
  for (const Step& s : steps) {
    // Cleared before each press, so the comparison also fails if a press runs a second command.
    recorded.calls.clear();
    press(center(s.id), s.mods);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{s.want})) << s.id;
  }
  EXPECT_EQ(recorded.row_presses, 0);  // each stops the event
  recorded.calls.clear();
  window->click(center("aligned-menu/copy"));
  window->click(center("aligned-menu/discard"));
  window->click(center("aligned-menu/copy-lines"));
  // The editor's menu rows send a number and the content menu's rows send their id as text, which
  // is why the two kinds of entry differ.
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"editor 1", "editor 7", "content copy-lines"}));
}

}  // namespace
}  // namespace quibra::ui::aligned_view
