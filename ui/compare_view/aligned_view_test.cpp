// Pair render contexts over sessions whose contents are real files read
// from a temporary folder, the gutter metrics with the installed faces, the
// gutter width and the wrap widths it leaves, and the frame's scope tables.
#include "ui/compare_view/aligned_view.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/compare/test_session.h"

namespace quibra::ui::aligned_view {
namespace {

namespace fs = std::filesystem;
using core::content::FileContentReadonly;
using core::coordinator::snapshot::LoadProgress;
using core::highlight::HighlightKey;
using core::highlight::HighlightSpan;
using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;
using Language = core::highlight::Language;

// n lines "1" .. "n" without a final line break.
std::string lines(int n) {
  std::string out;
  // The break goes in front of each number but the first, so lines(3) is "1\n2\n3", 5 bytes and
  // three lines. lines(0) is the empty string.
  for (int i = 1; i <= n; ++i) out += (i > 1 ? "\n" : "") + std::to_string(i);
  return out;
}

// A test calls build() first, then analyse() or highlight() if it needs them, and asks for the
// context last. Each build() starts a fresh session and snapshot, so what an earlier one was given
// does not reach the next.
class PairContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quibra-context-XXXXXX";
    // mkdtemp writes the folder's real name over the X's in the array itself, so the template must
    // be writable and `dir` can be taken only afterwards.
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  ContentSnapshot read(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are in
    // the file before open() reads it. Binary mode keeps the line breaks as given. A second call
    // with the same name replaces the file's bytes.
    std::ofstream(path, std::ios::binary) << bytes;
    auto content = FileContentReadonly::open(path);
    EXPECT_TRUE(content) << name;
    return ContentSnapshot::of_loaded(*content);
  }

  // One pairing "f" with the given sides (none: the side has no file); the
  // contents are published unless `loaded` says otherwise.
  struct Pair {
    // An empty string is a file of zero bytes, which is not the same as nullopt, a side without a
    // file.
    std::optional<std::string> left, right;
    // Says something only about a side that has a file: build() skips a side without one before it
    // looks here.
    std::array<bool, 2> loaded{true, true};
    core::rich::Mode mode = core::rich::Mode::Text;
    // False leaves the comparison's rows out of the session's cache, while files and contents are
    // still there.
    bool cached = true;
  };
  void build(const Pair& p) {
    core::testing::SessionBuilder b;
    std::array<std::optional<std::string>, 2> bytes{p.left, p.right};
    // files[s] is written only for a side that has a file. For the other it keeps what it held,
    // which is nullopt in a fresh fixture.
    for (int s = 0; s < 2; ++s)
      if (bytes[s]) files[s] = b.file(s, "f", bytes[s]->size());
    auto built = std::make_shared<core::model::Session>(b.build());
    // The fixture and the snapshot's load value share this one session, so analyse() and
    // highlight() change what pair_render_context sees without another build().
    session = built;
    // Starting over drops the contents of an earlier build(). Otherwise a case with a side not
    // loaded could still find the bytes of the case before it.
    snapshot = core::coordinator::snapshot::SessionSnapshot::initial();
    for (int s = 0; s < 2; ++s) {
      if (!bytes[s] || !p.loaded[s]) continue;
      snapshot.contents[{SideId{uint32_t(s)}, *files[s]}] = read("side" + std::to_string(s), *bytes[s]);
    }
    if (p.cached) {
      // Nothing is compared here: the rows carry just the mode, and they are filed under default
      // revisions for both sides.
      auto rows = std::make_shared<core::rich::FileContentAlignRich>();
      rows->mode = p.mode;
      built->rich_cache->insert({pair, false, core::rope::FileContentRevision{}, core::rope::FileContentRevision{}},
                                rows);
    }
    // The session is ready even when a content or the rows were held back, so a context that fails
    // to build does so for that piece and not for want of a session.
    snapshot.load.value = LoadProgress::Ready{built, std::make_shared<core::align::SessionStatuses>()};
  }
  // The side must have had a file in the last build(), as its id is dereferenced. The same holds
  // for highlight().
  void analyse(int side, FileAnalysis a) { session->side(SideId{uint32_t(side)}).files.mut(files[side]->index()).analysis = a; }
  void highlight(int side, std::shared_ptr<const FileHighlights> h) {
    session->highlights.insert(HighlightKey{SideId{uint32_t(side)}, *files[side], {}, false}, std::move(h));
  }

  fs::path dir;
  FileAlignId pair{0};
  std::array<std::optional<FileId>, 2> files;
  std::shared_ptr<core::model::Session> session;
  SessionSnapshot snapshot = SessionSnapshot::initial();
};

TEST_F(PairContextTest, AOneSidedPairBuildsItsContext) {
  build({lines(12), std::nullopt});
  auto c = pair_render_context(snapshot, pair);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->contents[0].line_count(), 12u);
  EXPECT_EQ(c->contents[1].len_bytes(), 0u);  // the empty snapshot
  EXPECT_EQ(c->files[0], files[0]);
  // The id stays empty on the side without a file, although that side does have a content, the
  // empty one.
  EXPECT_FALSE(c->files[1]);
  EXPECT_EQ(c->gutter_digits, 2u);  // from the present side
  EXPECT_TRUE(c->rich);
  EXPECT_FALSE(c->hex());
  // The empty side's content is empty, not missing.
  EXPECT_TRUE(side_content(snapshot, SideId{1}, std::nullopt));
  // An id that the snapshot holds no content for gives nothing, while no id at all gives the empty
  // content. Callers can thus tell "not loaded yet" from "no such file".
  EXPECT_FALSE(side_content(snapshot, SideId{1}, FileId{5}));
}

TEST_F(PairContextTest, NoContextUntilContentsAndComparisonAreThere) {
  struct Case {
    const char* what;
    // Within the loop `c.pair` is this input, while a plain `pair` is still the fixture's pairing
    // id.
    Pair pair;
  } cases[] = {
      {"comparison not cached", {lines(3), lines(3), {true, true}, core::rich::Mode::Text, false}},
      {"left content not loaded", {lines(3), lines(3), {false, true}}},
      {"right content not loaded", {lines(3), lines(3), {true, false}}},
  };
  // Each case takes away one piece. The full build after the loop does give a context, which shows
  // that the piece taken away is what stopped the others.
  for (const Case& c : cases) {
    build(c.pair);
    EXPECT_FALSE(pair_render_context(snapshot, pair)) << c.what;
  }
  build({lines(3), lines(3)});
  EXPECT_TRUE(pair_render_context(snapshot, pair));
  EXPECT_FALSE(pair_render_context(snapshot, FileAlignId{9}));  // not a pairing of the snapshot
  // A snapshot still scanning has no session.
  EXPECT_FALSE(pair_render_context(SessionSnapshot::initial(), pair));
}

TEST_F(PairContextTest, GutterDigits) {
  struct Case {
    std::string left, right;
    uint32_t want;
  } cases[] = {
      {"", "", 1}, {lines(1), lines(1), 1}, {lines(9), lines(10), 2}, {lines(9), lines(9), 1},
      {lines(100), lines(3), 3},
  };
  // The side with more lines decides: 9 and 10 lines need 2 digits, 100 and 3 need 3. Two empty
  // files still take 1.
  for (const Case& c : cases) {
    build({c.left, c.right});
    auto ctx = pair_render_context(snapshot, pair);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->gutter_digits, c.want) << ctx->contents[0].line_count() << " / " << ctx->contents[1].line_count();
  }
  // Hex pairs count offset digits: 16 once a side reaches 2^32 bytes.
  EXPECT_EQ(gutter_digits(true, {uint64_t{1} << 32, 10}, {1, 1}), 16u);
  // One byte less than 2^32 still fits 8 digits; the count goes straight from 8 to 16.
  EXPECT_EQ(gutter_digits(true, {(uint64_t{1} << 32) - 1, 10}, {1, 1}), 8u);
  // The same byte length in a text pair has no effect: the line counts of 1 and 1 decide.
  EXPECT_EQ(gutter_digits(false, {uint64_t{1} << 32, 10}, {1, 1}), 1u);
}

TEST_F(PairContextTest, HexPairsCountOffsetsWhileTheGutterWidthStaysDecimal) {
  // lines(120) is 371 bytes, far below 2^32, so its offsets take 8 digits, while its line numbers
  // would take 3.
  build({lines(120), lines(5), {true, true}, core::rich::Mode::Hex});
  auto c = pair_render_context(snapshot, pair);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->hex());
  EXPECT_EQ(c->gutter_digits, 8u);
  GutterMetrics g;
  // Metrics set by hand make the expected width a plain sum that depends on no installed face.
  g.digit_advance = 10;
  g.edge_pad = 6;
  g.fold_pad = 20;
  // The sum is 56. Had the 8 offset digits of the context been used, it would be 6 + 80 + 20 =
  // 106.
  EXPECT_FLOAT_EQ(*pair_gutter_px(snapshot, pair, g), 6 + 3 * 10 + 20);  // 120 lines: 3 digits
  // A missing content gives no width.
  build({lines(3), lines(3), {true, false}});
  // One absent content is enough, though the left side's line count is known.
  EXPECT_FALSE(pair_gutter_px(snapshot, pair, g));
}

TEST_F(PairContextTest, LineFormatsAndHighlightEnds) {
  auto with_spans = std::make_shared<FileHighlights>();
  with_spans->spans.push_back(HighlightSpan{0, 1, {}});
  // Colouring that stops at 40, the value the "with spans" row expects back as its highlight end.
  with_spans->unscanned_from = 40;
  auto skipped = std::make_shared<FileHighlights>();
  // Incomplete and without spans: the file was passed over. This flag is what sets it apart from
  // `empty_done`, which has no spans either.
  skipped->incomplete = true;
  auto empty_done = std::make_shared<FileHighlights>();  // nothing to colour, nothing skipped

  using LF = LineFormat;
  struct Case {
    const char* what;
    std::optional<FileAnalysis> analysis;
    std::shared_ptr<const FileHighlights> highlights;
    std::optional<LF> format;
    // Expected only where a language is in effect and its colouring stops early. The rows for no
    // analysis, plain text and a chosen format pass the same `with_spans` and expect none.
    std::optional<uint32_t> end;
  };
  // A nullopt `treat` means that no choice was made, so the detected language and format count.
  auto analysis = [](std::optional<TreatAs> treat, std::optional<Language> lang, std::optional<LF> format) {
    FileAnalysis a;
    a.is_text = true;
    a.treat_as = treat;
    a.language = lang;
    a.line_format = format;
    return a;
  };
  const TreatAs plain{TreatAs::kPlainText, 0};
  const TreatAs chosen_format{TreatAs::kLineFormat, LF::Log};
  const TreatAs chosen_language{TreatAs::kLanguage, Language::Rust};
  // The rows fix an order. A choice in treat_as goes before anything detected; without one, a
  // detected format goes before a detected language. A language gives a format of its own,
  // Lexical, only when its highlighting was skipped, not when it found nothing to colour or has
  // not arrived.
  Case cases[] = {
      {"no analysis", std::nullopt, with_spans, std::nullopt, std::nullopt},
      {"plain text", analysis(plain, Language::Rust, LF::Log), with_spans, std::nullopt, std::nullopt},
      {"chosen format", analysis(chosen_format, Language::Rust, std::nullopt), with_spans, LF::Log, std::nullopt},
      {"detected format over detected language", analysis(std::nullopt, Language::Json, LF::KeyValue), skipped,
       LF::KeyValue, std::nullopt},
      {"detected language, highlighting skipped", analysis(std::nullopt, Language::Rust, std::nullopt), skipped,
       LF::Lexical, std::nullopt},
      {"chosen language, highlighting skipped", analysis(chosen_language, std::nullopt, LF::Log), skipped,
       LF::Lexical, std::nullopt},
      {"detected language with spans", analysis(std::nullopt, Language::Rust, std::nullopt), with_spans,
       std::nullopt, 40},
      {"detected language, nothing to colour", analysis(std::nullopt, Language::Rust, std::nullopt), empty_done,
       std::nullopt, std::nullopt},
      {"detected language, no highlights yet", analysis(std::nullopt, Language::Rust, std::nullopt), nullptr,
       std::nullopt, std::nullopt},
      {"nothing detected", analysis(std::nullopt, std::nullopt, std::nullopt), skipped, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new session for each case, so the analysis and highlights of the case before are gone.
    build({lines(3), lines(3)});
    if (c.analysis) analyse(0, *c.analysis);
    if (c.highlights) highlight(0, c.highlights);
    auto ctx = pair_render_context(snapshot, pair);
    ASSERT_TRUE(ctx) << c.what;
    EXPECT_EQ(ctx->line_formats[0].has_value(), c.format.has_value()) << c.what;
    // The values are compared only when both exist. A mismatch in presence has already been
    // reported above, and an empty optional must not be dereferenced.
    if (c.format && ctx->line_formats[0]) {
      EXPECT_EQ(ctx->line_formats[0]->value(), c.format->value()) << c.what;
    }
    EXPECT_EQ(ctx->highlight_end[0], c.end) << c.what;
    // The context holds the same object in every row, even where plain text or a line format
    // decides the colours. Null stays null.
    EXPECT_EQ(ctx->highlights[0], c.highlights) << c.what;
    EXPECT_FALSE(ctx->line_formats[1]) << c.what;  // the other side has no analysis
  }
}

TEST_F(PairContextTest, ImageFactsComeFromTheAnalysis) {
  build({lines(1), lines(1)});
  FileAnalysis a;
  // The file's bytes are just "1", so a width of 640 can have come from nowhere but this record.
  a.image = core::vanguard::ImageInfo{640, 480, core::vanguard::ImageFormat::WebP};
  analyse(1, a);
  auto c = pair_render_context(snapshot, pair);
  ASSERT_TRUE(c);
  // The left file was given no image facts: each side takes those of its own file.
  EXPECT_FALSE(c->images[0]);
  ASSERT_TRUE(c->images[1]);
  EXPECT_EQ(c->images[1]->width, 640u);
}

TEST_F(PairContextTest, WrapWidthsAndSyncInputs) {
  build({lines(12), lines(3)});
  auto c = pair_render_context(snapshot, pair);
  ASSERT_TRUE(c);
  GutterMetrics g;
  g.digit_advance = 8;
  g.edge_pad = 6;
  g.fold_pad = 20;
  g.show_numbers = true;
  // 6 + 2 * 8 + 20 = 42.
  EXPECT_FLOAT_EQ(g.width(2), 42);
  // Hiding the numbers drops the fold padding along with the digits.
  g.show_numbers = false;
  EXPECT_FLOAT_EQ(g.width(2), 6);  // the edge alone

  struct Case {
    bool soft_wrap, numbers;
    float side;
    // With numbers, 300 leaves 300 - 42 - 3 = 255; without them, 291. A side of 30 would come to
    // -15 and is held at 40.
    WrapWidth want;
  } cases[] = {
      {true, true, 300, WrapWidth::wrap(300 - 42 - 3)},
      {true, false, 300, WrapWidth::wrap(300 - 6 - 3)},  // no numbers: the wrap width grows
      {true, true, 30, WrapWidth::wrap(40)},            // never below 40
      {false, true, 300, WrapWidth::no_wrap()},
  };
  toolkit::TextSystem text;
  auto measure = ContentMeasure::create(true, "JetBrains Mono", 4, text, std::make_shared<ShapedLineCache>(), 14);
  for (const Case& k : cases) {
    // Set for each case, since the checks above left the numbers hidden.
    g.show_numbers = k.numbers;
    EXPECT_EQ(side_wrap_width(k.soft_wrap, k.side, g.width(c->gutter_digits)), k.want) << k.side;
    PairSyncInputs in = pair_view_inputs(*c, {k.side, k.side}, g, measure, k.soft_wrap, true);
    EXPECT_EQ(in.widths[0], k.want);
    EXPECT_EQ(in.widths[1], k.want);  // both sides share the gutter
    // The inputs share the measure object rather than building another, so its shaped lines are
    // shared as well.
    EXPECT_EQ(in.measure.get(), measure.get());
    EXPECT_EQ(in.alignment, c->rich);
    // The id is the address of the rows, so another rows object has another id even if it holds
    // the same rows. The inputs also refer to the rows themselves, as checked above.
    EXPECT_EQ(in.alignment_id, reinterpret_cast<uintptr_t>(c->rich.get()));
    EXPECT_TRUE(in.scope_folding);
    EXPECT_EQ(in.contents[0].line_count(), 12u);
  }
}

TEST(GutterMetrics, MeasuresTheGutterFaceAndRoundsPaddingsAwayFromZero) {
  toolkit::TextSystem text;
  auto measure = ContentMeasure::create(true, "JetBrains Mono", 4, text, std::make_shared<ShapedLineCache>(), 13);
  GutterMetrics g = GutterMetrics::create(*measure, "JetBrains Mono", true, 20, 1.25f, text);
  // The edge is 6 at scale 1, as `at_one` shows below, and 6 * 1.25 = 7.5 becomes 8. The fold
  // padding, 20 * 1.25 = 25, is whole already.
  EXPECT_FLOAT_EQ(g.edge_pad, 8);   // 7.5
  EXPECT_FLOAT_EQ(g.fold_pad, 25);
  // The size is the content measure's 13 as it stands; the scale of 1.25 acts on the paddings and
  // not on the font.
  EXPECT_FLOAT_EQ(g.font_size, 13);
  auto id = text.font_id(toolkit::Font{"JetBrains Mono"});
  ASSERT_TRUE(id);
  // The advance of '0' stands for that of each digit, so the gutter's width is a count of digits
  // times one number.
  EXPECT_FLOAT_EQ(g.digit_advance, *text.advance(*id, 13, U'0'));
  EXPECT_FLOAT_EQ(g.baseline_shift, 0);  // one face: the baselines agree
  EXPECT_EQ(g.font.weight, 400);
  EXPECT_TRUE(g.font.fallbacks.empty());

  GutterMetrics at_one = GutterMetrics::create(*measure, "JetBrains Mono", false, 20, 1, text);
  EXPECT_FLOAT_EQ(at_one.edge_pad, 6);
  EXPECT_FLOAT_EQ(at_one.fold_pad, 20);
  EXPECT_FALSE(at_one.show_numbers);
  // A gutter face that cannot be measured: 0.6 of the size.
  GutterMetrics missing = GutterMetrics::create(*measure, "No Such Family Anywhere", true, 20, 1, text);
  // 0.6 * 13 = 7.8, so the gutter keeps a usable width instead of falling to zero.
  EXPECT_FLOAT_EQ(missing.digit_advance, 0.6f * 13);
  // Another content face shifts the numbers onto its baseline.
  auto sans = ContentMeasure::create(false, "Inter", 4, text, std::make_shared<ShapedLineCache>(), 13);
  // Checks only that there is a shift: its size and direction depend on the two faces.
  EXPECT_NE(GutterMetrics::create(*sans, "JetBrains Mono", true, 20, 1, text).baseline_shift, 0);
}

TEST_F(PairContextTest, FrameScopesSkipHexPairsAndPairsNotInTheFrame) {
  build({lines(7), lines(4)});
  std::map<FileAlignId, PairRenderContext> frame;
  // The context is copied into the frame, so it outlives the second build(), which replaces the
  // session and the snapshot.
  frame[pair] = *pair_render_context(snapshot, pair);
  auto h = std::make_shared<FileHighlights>();
  // Put straight into the context, past the session, and on the right side alone, so that a mix-up
  // of the sides would show.
  frame[pair].highlights[1] = h;
  build({lines(7), lines(4), {true, true}, core::rich::Mode::Hex});
  // The second build's pairing has the same id as the first, so its context is filed under another
  // one. The frame then holds one text pair and one hex pair.
  frame[FileAlignId{1}] = *pair_render_context(snapshot, pair);

  FrameScopes scopes(frame);
  auto t = scopes.tables(pair);
  ASSERT_TRUE(t);
  // Asked through the interface here; the calls at the end go to the object directly.
  const view::sticky::ScopeTables& as_tables = scopes;
  auto sides = as_tables.pair_tables(pair);
  ASSERT_TRUE(sides);
  // These are plain pointers that own nothing, while tables() hands out the highlights as they are
  // held in the frame.
  EXPECT_EQ(sides->sides[1], h.get());
  EXPECT_EQ(sides->sides[0], nullptr);
  EXPECT_EQ(t->line_counts[0], 7u);
  EXPECT_EQ(t->line_counts[1], 4u);
  EXPECT_EQ(t->highlights[1], h);
  EXPECT_FALSE(t->highlights[0]);
  EXPECT_FALSE(scopes.pair_tables(FileAlignId{1}));  // hex
  EXPECT_FALSE(scopes.pair_tables(FileAlignId{2}));  // not drawn this frame
}

// Contexts of one right file at revisions 1 (the highlights' own) and
// later ones, the rows recording the edits between them.
class CarriedHighlightsTest : public PairContextTest {
 protected:
  static core::rope::FileContentRevision rev(uint64_t v) { return core::rope::FileContentRevision{v}; }
  // Builds a context by hand, without a session, and fills in the right side only. `follows` are
  // the edits that led up to `revision`.
  PairRenderContext at(const std::string& bytes, uint64_t revision, std::vector<core::rich::FollowedEdit> follows) {
    PairRenderContext c;
    // The ids are the same at every revision, which is what makes two contexts show the same file.
    c.files = {FileId{0}, FileId{1}};
    c.contents[1] = read("r" + std::to_string(revision), bytes);
    // read() knows of no revision, so it is set afterwards. Carrying depends on it to find where
    // in the record to begin.
    c.contents[1].revision = rev(revision);
    auto rows = std::make_shared<core::rich::FileContentAlignRich>();
    rows->follows = std::move(follows);
    c.rich = rows;
    return c;
  }
  static core::rich::FollowedEdit edit(uint64_t from, uint8_t side, std::vector<core::rich::EditedLines> lines) {
    return {{rev(0), rev(from)}, side, std::move(lines)};
  }
  // Highlights that can be carried: they have a span and are marked neither incomplete nor partly
  // scanned.
  std::shared_ptr<FileHighlights> parsed() {
    auto h = std::make_shared<FileHighlights>();
    h->spans.push_back(HighlightSpan{0, 1, {}});
    return h;
  }
};

TEST_F(CarriedHighlightsTest, LinesMapBackThroughEveryEditOrNotAtAll) {
  PairRenderContext before = at("a\nb\nc\nd\ne\n", 1, {});
  before.highlights[1] = parsed();
  // Revision 2: a line typed in after "b"; revision 3: "d" and "e" joined;
  // a left edit between them moves nothing on the right.
  const PairRenderContext now =
      at("a\nb\nX\nc\nde\n", 3,
         {edit(1, 1, {{2, 2, 3}}), edit(2, 0, {{0, 1, 1}}), edit(2, 1, {{4, 6, 5}})});
  const auto carried = carry_highlights(before, now, 1);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->highlights, before.highlights[1]);
  // The content goes with the highlights: it is the text they were made from, not the one now
  // shown.
  EXPECT_EQ(carried->content.revision, rev(1));
  EXPECT_FALSE(carried->lexical);
  const std::optional<uint32_t> want[] = {0, 1, std::nullopt, 2, std::nullopt, 5};
  for (uint32_t line = 0; line < std::size(want); ++line) EXPECT_EQ(carried->line_before(line), want[line]) << line;

  // A later frame carries the same highlights on from their own revision.
  const PairRenderContext later = at("a\nb\nX\nY\nc\nde\n", 4,
                                     {edit(1, 1, {{2, 2, 3}}), edit(2, 1, {{4, 6, 5}}), edit(3, 1, {{3, 3, 4}})});
  PairRenderContext shown = now;
  // `shown` has no highlights of its own, just the carried ones, as a frame drawn between two
  // parses would.
  shown.carried[1] = carried;
  const auto again = carry_highlights(shown, later, 1);
  ASSERT_TRUE(again);
  // Still 1 and not 3: the mapping reaches back to the text that was parsed, however many frames
  // have passed it on.
  EXPECT_EQ(again->content.revision, rev(1));
  const std::optional<uint32_t> then[] = {0, 1, std::nullopt, std::nullopt, 2, std::nullopt};
  for (uint32_t line = 0; line < std::size(then); ++line) EXPECT_EQ(again->line_before(line), then[line]) << line;

  // Rows of the same revisions again (the full comparison after the quick
  // rows) keep the mapping, whatever record they hold.
  PairRenderContext compared = at("a\nb\nX\nc\nde\n", 3, {});
  const auto kept = carry_highlights(shown, compared, 1);
  ASSERT_TRUE(kept);
  for (uint32_t line = 0; line < std::size(want); ++line) EXPECT_EQ(kept->line_before(line), want[line]) << line;
}

TEST_F(CarriedHighlightsTest, NothingIsCarriedWithoutAFullRecord) {
  auto partial = parsed();
  partial->unscanned_from = 2;
  auto skipped = std::make_shared<FileHighlights>();
  skipped->incomplete = true;
  // The edit that does carry: one line put in after "b", from revision 1 to 2. Most rows below use
  // it and spoil something else.
  const std::vector<core::rich::FollowedEdit> typed{edit(1, 1, {{2, 2, 3}})};
  struct Case {
    const char* what;
    std::shared_ptr<const FileHighlights> before;
    std::optional<FileId> now_file;
    std::vector<core::rich::FollowedEdit> follows;
    std::string now_bytes;
    // True gives the new context highlights for its own revision, which leaves no need for older
    // ones.
    bool own_now = false;
  } cases[] = {
      {"the revision shown has its own", parsed(), FileId{1}, typed, "a\nb\nX\nc\n", true},
      {"another file", parsed(), FileId{7}, typed, "a\nb\nX\nc\n"},
      {"nothing to carry", nullptr, FileId{1}, typed, "a\nb\nX\nc\n"},
      {"a partial parse", partial, FileId{1}, typed, "a\nb\nX\nc\n"},
      {"the record starts later", parsed(), FileId{1}, {edit(2, 1, {{2, 2, 3}})}, "a\nb\nX\nc\n"},
      {"the record has only the other side's edits", parsed(), FileId{1}, {edit(1, 0, {{2, 2, 3}})},
       "a\nb\nX\nc\n"},
      {"the record misses an edit", parsed(), FileId{1}, typed, "a\nb\nX\nY\nc\n"},
      {"token colours of a side with no format", skipped, FileId{1}, typed, "a\nb\nX\nc\n"},
  };
  for (const Case& c : cases) {
    PairRenderContext before = at("a\nb\nc\n", 1, {});
    before.highlights[1] = c.before;
    // In the row that misses an edit, the old text has 4 lines with the empty last one and the
    // record adds 1, but the new text has 6.
    PairRenderContext now = at(c.now_bytes, 2, c.follows);
    now.files[1] = c.now_file;
    if (c.own_now) now.highlights[1] = parsed();
    EXPECT_FALSE(carry_highlights(before, now, 1)) << c.what;
  }
  // Token colours carry when they were what the side showed.
  PairRenderContext before = at("a\nb\nc\n", 1, {});
  before.highlights[1] = skipped;
  // The highlights, bytes and record are those of the last row above, so this format alone turns
  // the refusal into a carry.
  before.line_formats[1] = LineFormat::Lexical;
  const auto carried = carry_highlights(before, at("a\nb\nX\nc\n", 2, typed), 1);
  ASSERT_TRUE(carried);
  EXPECT_TRUE(carried->lexical);
}

// A file too large to parse gets a result that colours nothing for every
// revision, and its arrival draws no frame, so each key's frame carries the
// token colours on from the frame before, past the record the rows keep.
TEST_F(CarriedHighlightsTest, TokenColoursCarryThroughAnyNumberOfKeys) {
  auto skipped = std::make_shared<FileHighlights>();
  skipped->incomplete = true;
  PairRenderContext shown = at("a\nb\nc\n", 1, {});
  shown.highlights[1] = skipped;
  shown.line_formats[1] = LineFormat::Lexical;
  std::vector<core::rich::FollowedEdit> follows;
  // Runs for three times the kept length and one key more, so the record loses its start long
  // before the loop ends.
  for (uint64_t key = 2; key <= 2 + 3 * core::rich::kFollowedEditsKept; ++key) {
    follows.push_back(edit(key - 1, 1, {{1, 2, 2}}));
    // From key kFollowedEditsKept + 2 on, the record no longer reaches back to revision 1. A carry
    // that needed the whole way from there would fail, like the row whose record starts later.
    if (follows.size() > core::rich::kFollowedEditsKept) follows.erase(follows.begin());
    PairRenderContext now = at("a\nb" + std::to_string(key) + "\nc\n", key, follows);
    const auto carried = carry_highlights(shown, now, 1);
    ASSERT_TRUE(carried && carried->lexical) << "key " << key;
    // The next key carries from this frame and needs only the newest edit. Both this and the
    // Lexical format must be set, or the chain would end here.
    now.carried[1] = carried;
    now.line_formats[1] = LineFormat::Lexical;
    shown = std::move(now);
  }
}

}  // namespace
}  // namespace quibra::ui::aligned_view
