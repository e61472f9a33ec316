#pragma once
// One half of a text pair's display row: what one side shows there (a line
// or a wrapped segment of it, a filler, nothing, or a fold placeholder) with
// its number, tint, dimming, inline changes, find matches, caret, outlines,
// fold label and scope chevron, handed to the content row to paint. Also the
// inline changes of a row, computed once per pair of lines and kept in a
// bounded cache, and the press handlers of the halves and of the rows of the
// editor and content menus.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_editor.h"
#include "base/bounded_cache.h"
#include "toolkit/element.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_tabs/content_pane.h"
#include "view/eol.h"
#include "view/pair_view.h"
#include "view/search.h"
#include "view/stage.h"
#include "ui/compare_view/state.h"

namespace quibra::toolkit {
struct GlobalTheme;
}

namespace quibra::ui::aligned_view {

using app::settings::InlineDiffSetting;
using core::rope::FileContentRevision;
using view::eol::LineEnding;
using view::fold_map::FoldPiece;
using view::fold_map::PieceControls;
using view::pair_view::PairRow;
using view::pair_view::PairView;
using view::pair_view::RowSlot;

// ---- Inline changes of a row

// Shared by both halves of a display row.
struct InlineDiffRow {
  // Per side, bytes of the whole line (terminator excluded).
  std::array<std::vector<ByteRange>, 2> ranges;
  std::array<uint32_t, 2> lines{};
  std::array<LineEnding, 2> endings{};
  bool operator==(const InlineDiffRow&) const = default;
};

// The (left, right) lines a row compares: those of the first half, left
// before right, that is a line paired across and changed on both sides.
std::optional<std::array<uint32_t, 2>> compared_lines(const PairRow& row);

// None when the row compares no lines, or when they differ in neither bytes
// nor ending.
std::optional<InlineDiffRow> inline_ranges_for(const PairRenderContext& context, const PairRow& row,
                                               InlineDiffSetting mode);

struct InlineKey {
  FileAlignId pair;
  std::array<FileContentRevision, 2> revisions{};
  std::array<uint32_t, 2> lines{};
  InlineDiffSetting mode = InlineDiffSetting::Words;
  bool operator==(const InlineKey&) const = default;
};
struct InlineKeyHash {
  size_t operator()(const InlineKey& k) const noexcept;
};

// A window's inline changes by pair of lines: the segments of a wrapped line
// share one entry and an unchanged frame diffs nothing.
class InlineRangeCache {
 public:
  static constexpr size_t kCapacity = 1024;
  explicit InlineRangeCache(size_t capacity = kCapacity) : cache_(capacity) {}

  // Null when the row has no inline changes.
  std::shared_ptr<const InlineDiffRow> ranges_for(const PairRenderContext& context, FileAlignId pair,
                                                  const PairRow& row, InlineDiffSetting mode);
  // Pairs of lines diffed so far.
  uint64_t computed() const { return computed_; }
  size_t size() const { return cache_.size(); }

 private:
  base::BoundedCache<InlineKey, std::shared_ptr<const InlineDiffRow>, InlineKeyHash> cache_;
  uint64_t computed_ = 0;
};

// ---- Colours, labels and sizes

// The highlight theme's editor background when it sets one, else the
// theme's background.
toolkit::Rgba editor_background(const toolkit::GlobalTheme& theme);
// The background of a line changed in kind 1 (right only), 2 (left only)
// or 3 (changed on both sides), over an editor background of lightness `l`.
toolkit::Rgba line_tint(uint8_t change_kind, float l);
// A filler: the background a little darker.
toolkit::Rgba filler_fill(toolkit::Rgba background);

struct FoldMatches {
  unsigned count = 0;
  bool capped = false;  // counting stopped at the match cap
};
// "⋯ 12 matching lines · 3 matches", "⋯ 40 lines · 2 differences".
std::string fold_label(const FoldPiece& piece, uint32_t hidden_lines, std::optional<FoldMatches> matches);

// Unique among the rows of one frame: lines 2^20 apart are never on screen
// together.
uint64_t chevron_number(FileAlignId pair, uint8_t side, uint32_t line);
// The chevron's square box, px.
float chevron_box(float row_height, float fold_pad, float scale);
// The pair row's id and hover group: "content-row-{pair}-{row}".
std::string content_row_name(FileAlignId pair, uint32_t row);

// ---- What presses ask of the root view

class HalfCommands {
 public:
  virtual ~HalfCommands() = default;
  virtual void toggle_scope(app::TabId tab, FileAlignId pair, uint8_t side, uint32_t line) = 0;
  virtual void reveal_fold_piece(app::TabId tab, FileAlignId pair, uint8_t side, uint32_t line) = 0;
  // `mode`: 0 down, 1 up, 2 the whole fold; `retract` folds lines back.
  virtual void extend_fold(app::TabId tab, FileAlignId pair, FoldBandRecord band, uint8_t mode, bool retract) = 0;
  virtual void reveal_scope(app::TabId tab, FileAlignId pair, uint8_t side, uint32_t line, double rows_above) = 0;
  virtual void editor_menu_action(uint8_t action) = 0;
  virtual void content_menu_action(std::string_view id) = 0;
};

// Each stops the event, but the placeholder's, which leaves the row's own
// listeners alone.
PressHandler scope_chevron_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                 uint8_t side, uint32_t line);
PressHandler fold_placeholder_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                    uint8_t side, uint32_t line);
// `mode` 0 down, 1 up, 2 the whole fold; with Shift or the platform key
// held the press folds lines back instead.
PressHandler fold_extend_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                               FoldBandRecord band, uint8_t mode);
PressHandler sticky_scope_press(std::shared_ptr<HalfCommands> commands, app::TabId tab, FileAlignId pair,
                                uint8_t side, uint32_t line, double rows_above);
// For `menu_overlay`: a row runs its action (editor) or its id (content).
std::function<void(const MenuRowSpec&)> editor_menu_run(std::shared_ptr<HalfCommands> commands);
std::function<void(const MenuRowSpec&)> content_menu_run(std::shared_ptr<HalfCommands> commands);

// ---- The half

// One pair in one frame: what every half of its rows reads. The pointers
// are borrowed for the build.
struct PairHalfInputs {
  app::TabId tab;
  FileAlignId pair;
  const PairRenderContext* context = nullptr;
  const PairView* view = nullptr;
  const GutterMetrics* gutter = nullptr;
  const TextShaper* shaper = nullptr;
  float gutter_width = 0;
  float row_height = 18;
  float scale = 1;
  float scroll_x = 0;
  // The editor background and "muted.foreground".
  toolkit::Rgba background;
  toolkit::Rgba muted;
  bool show_whitespace = false;
  app::settings::DimScope dim_scope = app::settings::DimScope::Off;
  HighlightMode highlight_edit = HighlightMode::Color;
  HighlightMode highlight_view = HighlightMode::Color;
  view::fold_map::ElisionMode fold_mode = view::fold_map::ElisionMode::Show;
  uint8_t fold_count = 0;
  // The frame keeps every chevron shown.
  bool chevrons_shown = false;
  // A sticky copy of a scope head.
  bool sticky = false;
  // Null while find is not active for the view.
  const view::search::PairSearchState* search = nullptr;
  // The content focus and selection; may be null.
  const view::stage::AlignedStage* stage = nullptr;
  // The side being edited, when this pair has the editor.
  std::optional<uint8_t> edited_side;
  const EditorState* editor = nullptr;
  bool caret_visible = true;
  BodyBounds body_bounds;
  // The window has the focus: outlines at full strength.
  bool active = true;
  std::shared_ptr<HalfCommands> commands;
  // The fold's extend controls, when the piece offers any.
  std::function<toolkit::AnyElement(uint8_t side, const FoldPiece&, const PieceControls&)> extend_block;
};

// A display row and its neighbours, from the frame's one read of the rows.
struct HalfRows {
  const PairRow* above = nullptr;
  const PairRow* row = nullptr;
  const PairRow* below = nullptr;
};

struct HalfChevron {
  uint64_t number = 0;
  uint32_t line = 0;
  bool folded = false;
  bool always_shown = false;
};

struct HalfFold {
  FoldPiece piece;
  std::string label;
  toolkit::Rgba tint;
  PieceControls controls;
};

// Everything a half shows, before it becomes the content row's input.
struct HalfFacts {
  enum class Kind : uint8_t { Line, Filler, Nothing, Fold };
  Kind kind = Kind::Nothing;
  RowSlot slot;
  std::string number;
  std::string text;
  std::optional<toolkit::Rgba> background;
  bool dim = false;
  std::vector<ByteRange> inline_ranges;
  uint8_t other_line_ending = 255;
  uint8_t hit_state = 2;
  std::vector<ByteRange> hits;
  ByteRange current_hit;
  std::optional<HalfChevron> chevron;
  std::optional<HalfFold> fold;
  bool caret = false;
  HighlightMode highlight_mode = HighlightMode::Color;
  // The focus outline: 2 none, 1 with its top edge, 0 without.
  uint8_t focus_outline = 2;
  bool focus_outline_last = false;
  bool selected = false;
  // The edited side's frame around the pair's rows.
  uint8_t edit_outline = 2;
  bool edit_outline_last = false;
};

// The side being edited of the pair when the editor works on it.
std::optional<uint8_t> edited_side(const EditorState& editor, app::TabId tab, const PairRenderContext& context);

HalfFacts half_facts(const PairHalfInputs& in, HalfRows rows, uint8_t side, const InlineDiffRow* inline_row);

// The half's element, for side 0 and then side 1.
toolkit::AnyElement pair_half(const PairHalfInputs& in, HalfRows rows, uint8_t side, const InlineDiffRow* inline_row,
                              toolkit::Window& window);

}  // namespace quibra::ui::aligned_view
