#pragma once
// What the rows of an opened file pair need beyond its view model, gathered
// once per frame: both contents, the comparison, highlights, line formats,
// image facts and the gutter's digit count; the gutter's metrics, its width
// and the wrap widths it leaves; the frame's scope tables.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <chrono>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/compare/rich.h"
#include "core/session/snapshot.h"
#include "core/text/highlight_tree.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "toolkit/text.h"
#include "toolkit/theme/theme.h"
#include "ui/editing/selection_input.h"
#include "ui/compare_view/text_measure.h"
#include "view/aligned.h"
#include "view/matching_items.h"
#include "view/name_diff.h"
#include "view/roll.h"
#include "view/stage.h"
#include "view/sticky.h"
#include "view/wrap_map.h"
#include "ui/compare_view/state.h"

namespace quibra::ui {

struct ReadyCompare;
struct EntryRowChrome;

namespace aligned_view {

using core::content::ContentSnapshot;
using core::coordinator::snapshot::SessionSnapshot;
using core::highlight::FileHighlights;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::SideId;
using core::rich::FileContentAlignRich;
using core::line_format::LineFormat;
using view::wrap_map::WrapWidth;

// The highlights of `side` in `previous` (its own or carried) carried onto
// `now`'s revision through the edits its rows record; none when the rows
// hold no unbroken record of the edits since, or nothing is to be carried.
std::optional<CarriedHighlights> carry_highlights(const PairRenderContext& previous, const PairRenderContext& now,
                                                  size_t side);

// What is drawn over one side's picture: nothing, the pair's heat map, or
// the other side's picture at half opacity.
struct ImageOverlay {
  enum class Kind : uint8_t { None, HeatMap, OnionSkin };
  Kind kind = Kind::None;
  std::shared_ptr<const toolkit::Image> image;
};

// Decimal digits of n, at least 1.
uint32_t decimal_digits(uint64_t n);
// A hex pair's offset digits (8, or 16 past 32 bits of length), else the
// decimal digits of the larger line count.
uint32_t gutter_digits(bool hex, std::array<uint64_t, 2> lengths, std::array<uint32_t, 2> line_counts);

// Empty for a side without a file; the open content of that file; none
// while the session does not hold it.
std::optional<ContentSnapshot> side_content(const SessionSnapshot& snapshot, SideId side,
                                            std::optional<FileId> file);
// None until both contents and the comparison are there.
std::optional<PairRenderContext> pair_render_context(const SessionSnapshot& snapshot, FileAlignId pair);
std::optional<PairRenderContext> pair_render_context(const ReadyCompare& ready, FileAlignId pair);

// The gutter from the two line counts, decimal also for a hex pair; none
// while a content is missing.
std::optional<float> pair_gutter_px(const SessionSnapshot& snapshot, FileAlignId pair, const GutterMetrics& metrics);
std::optional<float> pair_gutter_px(const ReadyCompare& ready, FileAlignId pair, const GutterMetrics& metrics);

// Unbounded without soft wrap, else the side less the gutter and 3 px, at
// least 40 px.
WrapWidth side_wrap_width(bool soft_wrap, float side_width, float gutter_px);

PairSyncInputs pair_view_inputs(const PairRenderContext& context, std::array<float, 2> side_widths,
                                const GutterMetrics& metrics, std::shared_ptr<const ContentMeasure> measure,
                                bool soft_wrap, bool matching_definition_lines);

// An image pair's view inputs: each side's header size when it has a file
// and an image, in a box of the side less 16 px (at least 40).
view::image_view::ImageViewInputs image_view_inputs(const PairRenderContext& context,
                                                    std::array<float, 2> side_widths, float row_height);

// A frame's contexts as the sticky headers read their scopes.
class FrameScopes final : public view::sticky::ScopeTables {
 public:
  explicit FrameScopes(const std::map<FileAlignId, PairRenderContext>& contexts) : contexts_(&contexts) {}
  struct Tables {
    std::array<std::shared_ptr<const FileHighlights>, 2> highlights;
    std::array<uint32_t, 2> line_counts{};
  };
  // None for a pair not in the frame or compared as hex.
  std::optional<Tables> tables(FileAlignId pair) const;
  std::optional<view::sticky::PairTables> pair_tables(FileAlignId pair) const override;

 private:
  const std::map<FileAlignId, PairRenderContext>* contexts_;
};

// ---- The frame's arithmetic

inline constexpr double kRowEpsilon = 2.220446049250313e-16;
inline constexpr float kPxEpsilon = 1.1920929e-7f;
// Find in open pairs: bytes scanned per frame, over all pairs.
inline constexpr uint64_t kFindBudget = 2'097'152;
// Header names measured per projection; the rest are estimated.
inline constexpr uint64_t kNameBudget = 4'000'000;
inline constexpr size_t kStickyLimit = 5;

// The one float-to-integer conversion: truncates, saturates at the type's
// ends, and gives 0 for NaN.
template <class I>
I saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// A height that divides: at least one device pixel.
float divisor_height(float height, float scale_factor);
// Rounded to device pixels and at least one; unrounded while the scale is
// not known.
float device_round(float width, float scale_factor);

// Both sides from the measured body, else the remembered widths.
std::array<float, 2> side_widths_for(const std::optional<ProbeBounds>& probe, std::array<float, 2> remembered);
// Rows of empty space allowed below the last row.
double extra_rows(bool soft_wrap, float font_scale, float zoom, float row_height);
// One scroll-bar bucket for every 2 px of height.
uint32_t bucket_count(float viewport_height);
// A side's text beside its gutter, at least 40 px.
float side_text_width(float side_width, float gutter);
// 16 without soft wrap; with it, what the narrower side fits, in eights.
uint32_t hex_bytes_per_row(bool soft_wrap, float left_text, float right_text, float digit_advance);

// A row drag outside the body: rows per second, negative upward; none
// while the pointer is inside.
std::optional<double> drag_scroll_speed(float pointer_y, float top, float height, float row_height);

// Whether to scroll and where, to bring [start, end) into a view `width`
// wide with `margin` on both sides.
struct Reveal {
  bool scroll = false;
  float position = 0;
  bool operator==(const Reveal&) const = default;
};
Reveal reveal_x(float current, float width, float start, float end, float margin);

// The folded piece a fold band stands for.
struct FoldBandRecord {
  size_t range = 0;
  uint32_t piece_key = 0;
};

// ---- Run rows and captions

using core::model::AlignId;
using core::model::AlignKind;
using core::model::Session;

// A visible collapsed run of matching items.
struct RunRow {
  AlignId first;
  uint32_t folders = 0;
  uint32_t files = 0;
  uint16_t depth = 0;

  static RunRow of(const view::matching_items::MatchingRun& run);
  // "⋯ 3 matching folders, 1 matching file"
  std::string label() const;
  // The run cell's indent in px.
  float indent() const { return static_cast<float>(depth) * 14 + 8; }
};

// The item's name on that side; none without an item there.
std::optional<std::string_view> entry_name(const Session& session, AlignKind kind, uint32_t index, SideId side);
// Folder pairings between the item and the root pairing, neither counted.
uint16_t align_depth(const Session& session, AlignKind kind, uint32_t index);
using NameSpans = std::pair<view::name_diff::Span, view::name_diff::Span>;
// Where the two names differ: over caption and name with `whole_caption`,
// else over the names with `compare_names`; none when a name is absent.
std::optional<NameSpans> fill_spans(bool whole_caption, bool compare_names, std::array<std::string_view, 2> captions,
                                    std::array<std::optional<std::string_view>, 2> names);
// The caption's first end − start bytes (none when end ≤ start) and the rest.
std::pair<std::string_view, std::string_view> split_caption(std::string_view caption, size_t start, size_t end);

// The header rows' layout: the wrap width (none without soft wrap) from the
// left side, the chrome around a name, the measuring budget.
view::roll::NaturalRowMetrics header_row_metrics(bool soft_wrap, float side_width, float scale_factor,
                                                 std::shared_ptr<const NameMeasure> names, float line_height,
                                                 const EntryRowChrome& chrome);

// ---- The context menus of the body

// One row of a menu: a labelled action or a separator.
struct MenuRowSpec {
  std::string label;
  std::string id;  // empty for a separator
  bool enabled = true;
  bool destructive = false;
  int8_t action = -1;  // the editor menu's action code
  // A row of another menu's (the file operations) carries its own action.
  std::function<void()> run;
  bool separator() const { return id.empty(); }
};

// The editor's own rows: cut, copy, paste, select all, save and, with
// unsaved edits, the discard row.
std::vector<MenuRowSpec> editor_menu_rows(bool primary_selection_empty, bool unsaved);

// What a side of a worktree comparison is.
enum class WorktreeSide : uint8_t { Revision, Index, WorkTree };
// The hunk label of a copy from side a onto side b; none when it is a
// plain copy.
std::optional<std::string> hunk_label(WorktreeSide a, WorktreeSide b);
// "Line" for 0 or 1, else "{} Lines".
std::string count_label(size_t n);

// What the content menu's rows depend on.
struct ContentMenuFacts {
  uint8_t side = 0;  // the pressed side
  bool hex = false;
  bool row_differs = false;
  bool has_selection = false;
  size_t selected_rows = 0;  // n
  size_t copied = 0;
  size_t removed = 0;
  bool side_has_file = false;
  bool unsaved = false;
  bool folded = false;
  // Per side, in a worktree comparison.
  std::optional<std::array<WorktreeSide, 2>> worktree;
};
// The rows before the file-operation items.
std::vector<MenuRowSpec> content_menu_rows(const ContentMenuFacts& facts);

// The menu's box at `at` (window coordinates), kept 8 px inside the
// window, drawn above the rest; `run` gets the row's id.
toolkit::AnyElement menu_overlay(const std::vector<MenuRowSpec>& rows, toolkit::Point at, float scale,
                                 const toolkit::Theme& theme, std::function<void(const MenuRowSpec&)> run);

// ---- What the preparation hands the rows and the chrome

struct AlignedFrame {
  float row_height = 1;
  float header_height = 1;
  float header_ratio = 1;
  double extra_rows = 0.5;
  float viewport_height = 0;
  double viewport_rows = 0;
  std::array<float, 2> side_widths{400, 400};
  uint32_t buckets = 1;
  bool soft_wrap = true;
  bool sticky_headers = false;
  bool matching_definition_lines = false;
  uint8_t highlight_edit = 0;
  uint8_t highlight_view = 0;
  std::shared_ptr<const ContentMeasure> measure;
  std::optional<GutterMetrics> gutter;
  std::map<FileAlignId, PairRenderContext> contexts;
  std::optional<view::roll::NaturalRowMetrics> header_metrics;
  std::vector<FileAlignId> open_pairs;
  double extent = 0;
  std::vector<view::aligned::PositionedAlign> visible;
  std::unordered_map<AlignId, RunRow> run_rows;
  std::shared_ptr<const std::vector<view::aligned::ClassDensity>> row_buckets;
  view::sticky::StickyStack sticky;
  float max_scroll_x = 0;
  // The frame needs another one: a drag scrolls or find scans on.
  bool wants_frame = false;
};

}  // namespace aligned_view

// The status palette of row dividers, the scroll map and the overview map.
namespace roll_colors {
// The theme's editor background when it defines one, else its background.
toolkit::Rgba view_background(const toolkit::Theme& theme, const toolkit::ThemeConfig& config);
bool view_is_dark(const toolkit::Theme& theme, const toolkit::ThemeConfig& config);
// 0 identical, 1 different, 2 left only, 3 right only; any other code
// reads as different.
toolkit::Rgba divider_rule(uint8_t status, bool dark);
// Left only, right only, different: the overview map's order.
std::array<toolkit::Rgba, 3> status_colours(bool dark);
// The text of a destructive menu row: the danger red (the danger foreground
// is the ink for a red fill), unless that red is too faint on the theme's
// menus to read.
toolkit::Rgba destructive_ink(const toolkit::Theme& theme);
}  // namespace roll_colors

}  // namespace quibra::ui
