/*
 * Gathers what an opened file pair needs for drawing and does the layout arithmetic of a frame.
 * pair_render_context joins contents, cached comparison and highlights from a session snapshot
 * into one context, and pair_view_inputs combines that context with the gutter's metrics for the
 * view model. While a side has no highlights for its current revision, carry_highlights maps those
 * of the previous context through the recorded edits. The free functions keep no state between
 * calls, and a content or comparison that is not there yet comes back as nullopt.
 */
#include "ui/compare_view/aligned_view.h"

#include <algorithm>
#include <cmath>

#include "ui/frame/ui_root.h"
#include "toolkit/theme/color.h"
#include "view/hex_view.h"

namespace quibra::ui {

namespace {
// Where the baseline of a font sits in a line box of height `box`, as text
// elements place it.
float baseline_in(toolkit::TextSystem& text, const toolkit::Font& font, float size, float box) {
  auto id = text.font_id(font);
  // A font that does not resolve has no ascent to work with, so the middle of the box stands in.
  if (!id) return box / 2;
  const float ascent = text.ascent(*id, size);
  const float descent = text.descent(*id, size);
  // The descent is negative below the baseline, so subtracting it gives the full glyph height. A
  // box of 20 with ascent 12 and descent -4 leaves 4 spare, half of it on top: 2 + 12 = 14.
  return (box - (ascent - descent)) / 2 + ascent;
}
}  // namespace

GutterMetrics GutterMetrics::create(const ContentMeasure& measure, std::string family, bool show_numbers,
                                    float row_height, float scale, toolkit::TextSystem& text) {
  GutterMetrics g;
  g.font = toolkit::verbatim_font(std::move(family));
  g.font_size = measure.size();
  g.show_numbers = show_numbers;
  // An estimate that stays only when the font does not resolve or its zero has no positive
  // advance; at size 10 it is 6 px.
  g.digit_advance = 0.6f * g.font_size;
  if (auto id = text.font_id(g.font)) {
    if (auto zero = text.advance(*id, g.font_size, U'0'); zero && *zero > 0) g.digit_advance = *zero;
  }
  const TextShaper* shaper = measure.shaper();
  // Takes the family the content is really shaped with, and the measure's face only when there is
  // no shaper. Another font here would put the shift below out of line with the text.
  const toolkit::Font content_font = toolkit::verbatim_font(shaper ? shaper->family() : measure.face());
  // How much lower the content's baseline sits than the gutter font's in the same row. Moving the
  // numbers by this puts both on one line; it is negative when the content sits higher.
  g.baseline_shift = baseline_in(text, content_font, g.font_size, row_height) -
                     baseline_in(text, g.font, g.font_size, row_height);
  // std::round goes half away from zero: 7.5 gives 8.
  g.edge_pad = std::round(6 * scale);
  g.fold_pad = std::round(20 * scale);
  return g;
}

// With numbers hidden the fold padding goes too, not just the digits. With 4 digits of 8 px and
// pads of 6 and 20 the width is 6 + 32 + 20 = 58.
float GutterMetrics::width(uint32_t digits) const {
  if (!show_numbers) return edge_pad;
  return edge_pad + static_cast<float>(digits) * digit_advance + fold_pad;
}

namespace aligned_view {

using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;

// Starts at 1 so that 0 still takes a digit; 1000 is divided three times and gives 4.
uint32_t decimal_digits(uint64_t n) {
  uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

uint32_t gutter_digits(bool hex, std::array<uint64_t, 2> lengths, std::array<uint32_t, 2> line_counts) {
  if (hex) return view::hex_view::offset_digits(lengths[0], lengths[1]);
  // The longer side decides for both, so the two gutters come out equally wide.
  return decimal_digits(std::max(line_counts[0], line_counts[1]));
}

std::optional<ContentSnapshot> side_content(const SessionSnapshot& snapshot, SideId side,
                                            std::optional<FileId> file) {
  // A side without a file is a complete answer, not a missing one. Giving nullopt here would stop
  // both_contents, and with it any pair that exists on one side only.
  if (!file) return ContentSnapshot::empty();
  return snapshot.content(side, *file);
}

namespace {

// The pointer is borrowed from the snapshot, so the snapshot has to stay alive while it is used.
const core::model::Session* session_of(const SessionSnapshot& snapshot) {
  const auto* ready = snapshot.load.ready();
  return ready && ready->session ? ready->session.get() : nullptr;
}

// Pair ids are plain indexes and one may lie past the end of this session's table, so this check
// has to come before file_align.
bool has_pair(const core::model::Session& session, FileAlignId pair) {
  return pair.index() < session.file_aligns.size();
}

std::optional<std::array<ContentSnapshot, 2>> both_contents(const SessionSnapshot& snapshot,
                                                           const core::model::FileAlign& align) {
  auto left = side_content(snapshot, SideId{0}, align.sides[0]);
  if (!left) return std::nullopt;
  auto right = side_content(snapshot, SideId{1}, align.sides[1]);
  if (!right) return std::nullopt;
  return std::array<ContentSnapshot, 2>{std::move(*left), std::move(*right)};
}

// Whether the side reads as a language rather than as plain text or a
// line format: chosen, or detected without a detected format.
bool reads_as_language(const FileAnalysis& a) {
  // A choice overrides detection completely: a file with a detected language that was set to plain
  // text gives false.
  if (a.treat_as) return a.treat_as->kind == TreatAs::kLanguage;
  return a.language.has_value() && !a.line_format.has_value();
}

// A choice is looked at first, then a detected format, then the lexical fallback for a language. A
// choice of language skips the detected format and goes straight to the fallback.
std::optional<LineFormat> side_line_format(const FileAnalysis& a, const FileHighlights* highlights) {
  if (a.treat_as) {
    if (a.treat_as->kind == TreatAs::kPlainText) return std::nullopt;
    if (a.treat_as->kind == TreatAs::kLineFormat) {
      // The detail is a bare number, so it is checked before the cast; a value past the known
      // formats means no format.
      if (a.treat_as->detail >= LineFormat::kCount) return std::nullopt;
      return LineFormat(static_cast<LineFormat::Value>(a.treat_as->detail));
    }
  } else if (a.line_format) {
    return a.line_format;  // a detected format wins over a detected language
  }
  if (!reads_as_language(a)) return std::nullopt;
  // Highlighting skipped (too large, no grammar, out of time): colour by
  // tokens alone.
  if (highlights && highlights->spans.empty() && highlights->incomplete) return LineFormat(LineFormat::Lexical);
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> CarriedHighlights::line_before(uint32_t line) const {
  // Newest step first, because each step is recorded in the line numbers that hold after it.
  for (auto step = edits.rbegin(); step != edits.rend(); ++step) {
    // Finds the first edit that ends past the line, which needs the edits sorted. A pure deletion
    // has start equal to end, so it claims no line and only shifts those after it.
    const auto it = std::ranges::upper_bound(*step, line, {}, &Edited::end);
    if (it != step->end() && it->start <= line) return std::nullopt;
    // Shifts are running totals within a step, so the nearest edit before the line is enough.
    const int64_t shift = it == step->begin() ? 0 : std::prev(it)->shift;
    line = uint32_t(int64_t(line) - shift);
  }
  return line;
}

std::optional<CarriedHighlights> carry_highlights(const PairRenderContext& previous, const PairRenderContext& now,
                                                  size_t side) {
  // Highlights of its own make a carry needless, and a side now showing another file must not
  // inherit the old one's colours.
  if (now.highlights[side] || !now.rich || !now.files[side] || previous.files[side] != now.files[side])
    return std::nullopt;
  // The same revision as the last frame: its lines map back as they did, so
  // a frame pays nothing for rows that record many edits.
  if (!previous.highlights[side] && previous.carried[side] &&
      previous.contents[side].revision == now.contents[side].revision)
    return previous.carried[side];
  CarriedHighlights out;
  if (const auto& own = previous.highlights[side]) {
    out.highlights = own;
    out.content = previous.contents[side];
    // Token-only colours (the parse gave up) read the lines themselves.
    out.lexical = own->spans.empty() && own->incomplete;
    const auto& format = previous.line_formats[side];
    // Token colours are drawn through the lexical format; a side that was not shown in it has none
    // to carry.
    if (out.lexical && (!format || format->value() != LineFormat::Lexical)) return std::nullopt;
    // A partial parse's lexical tail starts at a line an edit may move.
    if (!out.lexical && (own->spans.empty() || own->unscanned_from)) return std::nullopt;
  } else if (previous.carried[side]) {
    out = *previous.carried[side];
    // The base revision stays the one the highlights were made for and the walk below starts there
    // again, so keeping the old steps would apply them twice.
    out.edits.clear();
  } else {
    return std::nullopt;
  }
  const auto base = out.content.revision;
  // With no edits recorded, line_before returns each line unchanged.
  if (base == now.contents[side].revision) return out;
  // Token colours read each line as it is now, so nothing maps back: rebase
  // on the revision shown. A lexical side's results change nothing drawn and
  // draw no frame, so the revision they were made for soon leaves the rows'
  // short record of edits; tracing back to it would drop the colours.
  if (out.lexical) {
    out.content = now.contents[side];
    out.edits.clear();
    return out;
  }
  const auto& chain = now.rich->follows;
  // Looks for the link that left the base revision; from there the chain runs forward to now. If
  // the base has dropped out of the record, the lines cannot be traced.
  const auto since = std::ranges::find_if(chain, [&](const auto& f) { return f.from[side] == base; });
  if (since == chain.end()) return std::nullopt;
  int64_t lines = out.content.line_count();
  for (auto it = since; it != chain.end(); ++it) {
    // A link that edits the other side does not move this side's lines.
    if (it->side != side) continue;
    auto& step = out.edits.emplace_back();
    step.reserve(it->lines.size());
    int64_t shift = 0;
    for (const core::rich::EditedLines& e : it->lines) {
      const int64_t before = shift;
      shift += int64_t(e.new_end) - int64_t(e.old_end);
      // An edit's numbers do not count the edits before it in the same step, so their shift is
      // added. With 2..3 becoming 2..5 and 10..11 becoming 10..11, the entries are {2, 5, 2} and
      // {12, 13, 2}.
      step.push_back({uint32_t(int64_t(e.start) + before), uint32_t(int64_t(e.new_end) + before), shift});
    }
    // The last running shift is the step's whole change in length, which keeps a line count to
    // hold against the shown content.
    lines += shift;
  }
  // The record must lead to the lines shown now.
  if (out.edits.empty() || lines != int64_t(now.contents[side].line_count())) return std::nullopt;
  return out;
}

std::optional<PairRenderContext> pair_render_context(const SessionSnapshot& snapshot, FileAlignId pair) {
  const core::model::Session* session = session_of(snapshot);
  if (!session || !has_pair(*session, pair)) return std::nullopt;
  const core::model::FileAlign& align = session->file_align(pair);
  if (!align.sides[0] && !align.sides[1]) return std::nullopt;
  auto contents = both_contents(snapshot, align);
  if (!contents) return std::nullopt;

  const bool flag = session->swapped;
  // The key holds both revisions and the swap flag, so an edit to either side misses until its own
  // comparison is there. It is built before the contents are moved below.
  auto rich = session->rich_cache->get({pair, flag, (*contents)[0].revision, (*contents)[1].revision});
  // A found entry may itself hold a null comparison, so both levels are tested.
  if (!rich || !*rich) return std::nullopt;

  PairRenderContext c;
  c.contents = std::move(*contents);
  c.files = align.sides;
  c.rich = std::move(*rich);
  for (size_t s = 0; s < 2; ++s) {
    if (!c.files[s]) continue;
    const SideId side{static_cast<uint32_t>(s)};
    // May stay null: the key names this exact revision, and highlights of an older one are not
    // picked up here. That gap is what carry_highlights fills.
    c.highlights[s] = session->highlights.get({side, *c.files[s], c.contents[s].revision, flag});
  }
  c.gutter_digits = gutter_digits(c.hex(), {c.contents[0].len_bytes(), c.contents[1].len_bytes()},
                                  {c.contents[0].line_count(), c.contents[1].line_count()});
  for (size_t s = 0; s < 2; ++s) {
    if (!c.files[s]) continue;
    const auto& side = session->side(SideId{static_cast<uint32_t>(s)});
    if (c.files[s]->index() >= side.files.size()) continue;
    const auto& analysis = side.file(*c.files[s]).analysis;
    // Without an analysis the side keeps its text, while image, line format and highlight end stay
    // unset.
    if (!analysis) continue;
    c.images[s] = analysis->image;
    const FileHighlights* h = c.highlights[s].get();
    c.line_formats[s] = side_line_format(*analysis, h);
    // Records where a partial parse stopped. With no spans at all there is no such point, and
    // side_line_format decides for the whole side.
    if (reads_as_language(*analysis) && h && !h->spans.empty()) c.highlight_end[s] = h->unscanned_from;
  }
  return c;
}

std::optional<PairRenderContext> pair_render_context(const ReadyCompare& ready, FileAlignId pair) {
  if (!ready.snapshot) return std::nullopt;
  return pair_render_context(*ready.snapshot, pair);
}

// Needs no comparison, so a width is available earlier than a render context. Since the hex flag
// is false, the empty lengths are not read.
std::optional<float> pair_gutter_px(const SessionSnapshot& snapshot, FileAlignId pair, const GutterMetrics& metrics) {
  const core::model::Session* session = session_of(snapshot);
  if (!session || !has_pair(*session, pair)) return std::nullopt;
  auto contents = both_contents(snapshot, session->file_align(pair));
  if (!contents) return std::nullopt;
  return metrics.width(gutter_digits(false, {}, {(*contents)[0].line_count(), (*contents)[1].line_count()}));
}

std::optional<float> pair_gutter_px(const ReadyCompare& ready, FileAlignId pair, const GutterMetrics& metrics) {
  if (!ready.snapshot) return std::nullopt;
  return pair_gutter_px(*ready.snapshot, pair, metrics);
}

WrapWidth side_wrap_width(bool soft_wrap, float side_width, float gutter_px) {
  if (!soft_wrap) return WrapWidth::no_wrap();
  // The same sum as side_text_width, so change the 3 px or the 40 px floor in both. A side of 400
  // with a gutter of 58 wraps at 339.
  return WrapWidth::wrap(std::max(side_width - gutter_px - 3, 40.0f));
}

PairSyncInputs pair_view_inputs(const PairRenderContext& context, std::array<float, 2> side_widths,
                                const GutterMetrics& metrics, std::shared_ptr<const ContentMeasure> measure,
                                bool soft_wrap, bool matching_definition_lines) {
  PairSyncInputs in;
  const float gutter = metrics.width(context.gutter_digits);
  for (size_t s = 0; s < 2; ++s) {
    in.widths[s] = side_wrap_width(soft_wrap, side_widths[s], gutter);
    in.revisions[s] = context.contents[s].revision;
    // Only highlights of this very revision go in; carried ones still count lines as in an older
    // one.
    in.scopes[s] = context.highlights[s];
  }
  in.alignment = context.rich;
  // The stage keeps the alignment beside its view, so the address cannot
  // be reused while the view compares against it.
  in.alignment_id = reinterpret_cast<uintptr_t>(context.rich.get());
  in.contents = context.contents;
  in.measure = std::move(measure);
  in.scope_folding = matching_definition_lines;
  return in;
}

std::optional<view::sticky::PairTables> FrameScopes::pair_tables(FileAlignId pair) const {
  auto t = tables(pair);
  if (!t) return std::nullopt;
  // These are raw pointers whose owner is the context map once `t` is gone, so that map must
  // outlive both this object and the result. A side without highlights gives null.
  return view::sticky::PairTables{{t->highlights[0].get(), t->highlights[1].get()}};
}

std::optional<FrameScopes::Tables> FrameScopes::tables(FileAlignId pair) const {
  auto it = contexts_->find(pair);
  // A hex pair is drawn by bytes, so it has no scope lines to look up.
  if (it == contexts_->end() || it->second.hex()) return std::nullopt;
  const PairRenderContext& c = it->second;
  return Tables{c.highlights, {c.contents[0].line_count(), c.contents[1].line_count()}};
}

// ---- The frame's arithmetic

float divisor_height(float height, float scale_factor) {
  const float device_px = scale_factor > 0 ? 1.0f / scale_factor : 1.0f;
  // NaN needs its own test, since std::max would hand it back as its first argument.
  if (std::isnan(height)) return device_px;
  return std::max(height, device_px);
}

float device_round(float width, float scale_factor) {
  // Written as a negation so that a NaN scale also ends here.
  if (!(scale_factor > 0)) return width;
  // At scale 2 a width of 0.2 would round to 0 and vanish; the lower bound makes it 0.5, one
  // device pixel.
  return std::max(std::round(width * scale_factor) / scale_factor, 1.0f / scale_factor);
}

std::array<float, 2> side_widths_for(const std::optional<ProbeBounds>& probe, std::array<float, 2> remembered) {
  if (!probe) return remembered;
  // The gap is taken off before halving: a body of 1000 with a gap of 20 gives 490 to each side.
  // The floor also catches a body narrower than its gap.
  const float w = std::max((probe->body.size.width - probe->gap) * 0.5f, 40.0f);
  return {w, w};
}

double extra_rows(bool soft_wrap, float font_scale, float zoom, float row_height) {
  const double slack = soft_wrap ? 0.0 : 8.0 * double(font_scale) * double(zoom);
  // At font scale and zoom 1 with rows of 20 px this is 8 / 20 + 0.5 = 0.9 rows, or 0.5 with soft
  // wrap. The divisor is held at 1 px or more.
  return slack / std::max<double>(row_height, 1.0) + 0.5;
}

uint32_t bucket_count(float viewport_height) {
  // Rounds up, so 601 px give 301. saturate turns NaN or a negative height into 0, and the outer
  // bound makes that 1.
  return std::max<uint32_t>(saturate<uint32_t>(std::ceil(double(viewport_height) * 0.5)), 1);
}

float side_text_width(float side_width, float gutter) { return std::max(side_width - gutter - 3, 40.0f); }

uint32_t hex_bytes_per_row(bool soft_wrap, float left_text, float right_text, float digit_advance) {
  // Without a measured advance the column count has no bound: keep 16.
  if (!soft_wrap || !(digit_advance > 0)) return 16;
  const double columns = std::max(
      0.0, std::floor(double(std::min(left_text, right_text)) / std::max<double>(digit_advance, kPxEpsilon)));
  const uint32_t c = saturate<uint32_t>(columns);
  // Tested first because c - 2 would wrap round for an unsigned 0 or 1.
  const uint32_t usable = c < 2 ? 0 : c - 2;
  // Two columns are set aside and every eight bytes take 33. With 87 columns, 85 / 33 is 2, so a
  // row holds 16 bytes; a narrower side still gets 8.
  return 8 * std::max<uint32_t>(1, usable / 33);
}

std::optional<double> drag_scroll_speed(float pointer_y, float top, float height, float row_height) {
  const float bottom = top + height;
  if (pointer_y >= top && pointer_y <= bottom) return std::nullopt;
  const float edge = pointer_y < top ? top : bottom;
  // Ten rows per second for each row of distance: 40 px below the bottom with rows of 20 px gives
  // 20. The clamp takes hold from six rows out.
  const double speed = double(pointer_y - edge) / std::max<double>(row_height, 1.0) * 10.0;
  return std::clamp(speed, -60.0, 60.0);
}

Reveal reveal_x(float current, float width, float start, float end, float margin) {
  // Shrinks the margin when the span nearly fills the view: 90 px in a view of 100 leave 5 on each
  // side, not 20. A span wider than the view gets none.
  margin = std::min(margin, std::max((width - (end - start)) * 0.5f, 0.0f));
  const float left = start - margin;
  float next = current;
  if (left < current) {
    next = left;
  } else if (end + margin > current + width) {
    // For a span wider than the view the start wins: 200 to 350 in a width of 100 scrolls to 200,
    // not 250, so the beginning stays in sight.
    next = std::min(end + margin - width, left);
  }
  next = std::max(next, 0.0f);
  // A move too small to matter reports no scroll and returns the old position untouched, which
  // keeps rounding noise from asking for another one.
  if (std::abs(next - current) > kPxEpsilon) return {true, next};
  return {false, current};
}

// ---- Run rows and captions

RunRow RunRow::of(const view::matching_items::MatchingRun& run) {
  RunRow r;
  // A run without members is known by its folder instead, as front() on an empty list is
  // undefined.
  r.first = run.members.empty() ? AlignId::folder(run.folder) : run.members.front();
  r.folders = run.folder_count;
  r.files = run.file_count;
  r.depth = run.depth;
  return r;
}

std::string RunRow::label() const {
  auto part = [](uint32_t n, const char* one, const char* many) -> std::string {
    if (n == 0) return {};
    if (n == 1) return std::string("1 matching ") + one;
    return std::to_string(n) + " matching " + many;
  };
  std::string folders_part = part(folders, "folder", "folders");
  std::string files_part = part(files, "file", "files");
  std::string joined = folders_part;
  // The comma goes in only between two parts, so a run of one file reads "⋯ 1 matching file".
  if (!files_part.empty()) joined += (joined.empty() ? "" : ", ") + files_part;
  return "⋯ " + joined;
}

// The view points into the session's own string, so it must not outlive the session.
std::optional<std::string_view> entry_name(const Session& session, AlignKind kind, uint32_t index, SideId side) {
  const size_t s = side.value;
  if (s > 1) return std::nullopt;
  if (kind == AlignKind::Folder) {
    if (index >= session.folder_aligns.size()) return std::nullopt;
    const auto& id = session.folder_align(core::model::FolderAlignId{index}).sides[s];
    if (!id) return std::nullopt;
    return std::string_view(session.side(side).folder(*id).name);
  }
  if (kind == AlignKind::File) {
    if (index >= session.file_aligns.size()) return std::nullopt;
    const auto& id = session.file_align(FileAlignId{index}).sides[s];
    if (!id) return std::nullopt;
    return std::string_view(session.side(side).file(*id).name);
  }
  return std::nullopt;
}

// Counts parents up to the root: an item in b, itself in a below the root, has depth 2. A bad
// index or a broken chain gives 0, the same as an item directly below the root.
uint16_t align_depth(const Session& session, AlignKind kind, uint32_t index) {
  std::optional<core::model::FolderAlignId> parent;
  if (kind == AlignKind::Folder) {
    if (index >= session.folder_aligns.size()) return 0;
    parent = session.folder_align(core::model::FolderAlignId{index}).parent;
  } else if (kind == AlignKind::File) {
    if (index >= session.file_aligns.size()) return 0;
    parent = session.file_align(FileAlignId{index}).parent;
  } else {
    return 0;
  }
  const core::model::FolderAlignId root = session.root_align().id;
  uint32_t depth = 0;
  // Bounded by the table's size: a broken parent chain cannot loop for ever.
  for (size_t steps = 0; parent && *parent != root && steps <= session.folder_aligns.size(); ++steps) {
    if (parent->index() >= session.folder_aligns.size()) return 0;
    ++depth;
    parent = session.folder_align(*parent).parent;
  }
  if (parent != root) return 0;  // no way up to the root: unknown
  // Capped before narrowing, because a plain cast would wrap a huge depth to a small one.
  return static_cast<uint16_t>(std::min<uint32_t>(depth, UINT16_MAX));
}

// With whole_caption the spans count from the start of the caption, not of the name: after a
// caption of 4 bytes the name begins at 4. That mode wins when both flags are set.
std::optional<NameSpans> fill_spans(bool whole_caption, bool compare_names, std::array<std::string_view, 2> captions,
                                    std::array<std::optional<std::string_view>, 2> names) {
  if (!names[0] || !names[1]) return std::nullopt;
  if (whole_caption) {
    const std::string left = std::string(captions[0]) + std::string(*names[0]);
    const std::string right = std::string(captions[1]) + std::string(*names[1]);
    return view::name_diff::differing_spans(left, right);
  }
  if (compare_names) return view::name_diff::differing_spans(*names[0], *names[1]);
  return std::nullopt;
}

std::pair<std::string_view, std::string_view> split_caption(std::string_view caption, size_t start, size_t end) {
  // Testing the order first keeps the unsigned difference from wrapping. Start and end give just a
  // length: 2 and 5 on "abcdef" split it into "abc" and "def".
  const size_t n = std::min(end > start ? end - start : 0, caption.size());
  return {caption.substr(0, n), caption.substr(n)};
}

}  // namespace aligned_view

namespace roll_colors {

toolkit::Rgba view_background(const toolkit::Theme& theme, const toolkit::ThemeConfig& config) {
  if (config.highlight && config.highlight->editor_background) return *config.highlight->editor_background;
  return theme.colors.background;
}

bool view_is_dark(const toolkit::Theme& theme, const toolkit::ThemeConfig& config) {
  // Goes by the lightness of the colour really drawn behind the text, so a dark editor background
  // in a light theme counts as dark. Exactly 0.5 counts as light.
  return toolkit::to_hsla(view_background(theme, config)).l < 0.5f;
}

toolkit::Rgba divider_rule(uint8_t status, bool dark) {
  if (status == 0) return toolkit::to_rgba({0, 0, dark ? 0.05f : 0.15f, 1});
  // Just the hue depends on the status here (red for 2, green for 3, orange for the rest); the
  // shared saturation and lightness keep the rules equally strong.
  const float hue = status == 2 ? 0.98f : status == 3 ? 0.37f : 0.11f;
  return toolkit::to_rgba({hue, 0.62f, dark ? 0.56f : 0.42f, 1});
}

// The position in the array is not the status code: index 0 holds code 2.
std::array<toolkit::Rgba, 3> status_colours(bool dark) { return {divider_rule(2, dark), divider_rule(3, dark), divider_rule(1, dark)}; }

toolkit::Rgba destructive_ink(const toolkit::Theme& theme) {
  const toolkit::ThemeColors& c = theme.colors;
  // 4.5 is the usual minimum contrast for body text. Below it the menu's ordinary text colour is
  // used, so the row stays readable but loses its red.
  return toolkit::contrast_ratio(c.danger_background, c.popover_background) >= 4.5f ? c.danger_background
                                                                                    : c.popover_foreground;
}

}  // namespace roll_colors
}  // namespace quibra::ui
