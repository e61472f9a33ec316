#pragma once
// The halves of a header row: what the row builder gathers once per row and
// lends to both halves, the colours and ids they use, and the small boxes
// they are made of. The halves themselves are built by
// `UiRoot::header_half`; their presses by the `UiRoot::header_*` handlers.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "core/vfs/ids.h"
#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "toolkit/theme/theme.h"
#include "ui/compare_tabs/compare_tab_marks.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_view/text_measure.h"
#include "ui/explorer/item_columns.h"
#include "view/item_details.h"
#include "view/stage.h"

namespace quibra::ui::aligned_view {

using core::model::AlignId;
using core::model::SideId;

// Sticky copies number their rows from here, clear of every pairing's.
inline constexpr uint64_t kStickyRowBase = (uint64_t{1} << 62) - 1;

// The element-id number of a row: index × 3 + 0 for a folder pairing, + 1
// for a file pairing; a sticky copy's from its slot.
uint64_t header_row_number(AlignId pairing, std::optional<size_t> sticky_slot);
// The id number of a per-side element of row `row`.
inline uint64_t side_number(SideId side, uint64_t row) { return side.value + 2 * row; }
// The chevron's number: index × 2, + 1 for a file pairing.
uint64_t chevron_number(AlignId pairing);

// The theme roles a header row reads, once per row.
struct HeaderColours {
  toolkit::Rgba muted;       // "muted.foreground"
  toolkit::Rgba ring;        // "ring"
  toolkit::Rgba selection;   // "selection.background"
  toolkit::Rgba warning;     // "warning.background"
  toolkit::Rgba background;  // the view's: the syntax theme's editor background when it has one
  bool dark = false;
  bool operator==(const HeaderColours&) const = default;

  static HeaderColours of(const toolkit::Theme& theme, const toolkit::ThemeConfig& config);
};

enum class Tone : uint8_t { Amber, Red, Green, Blue };
// Fixed hue and saturation; lightness 0.56 on a dark view, 0.42 on a light.
toolkit::Rgba tone(Tone t, bool dark);
// The icon colour of a status colour index: 0 muted, 2 red, 3 green, any
// other amber.
toolkit::Rgba status_icon_colour(uint8_t status_colour, const HeaderColours& colours);
// The background of a side without an item: the view's, a little darker.
toolkit::Rgba empty_side_background(const HeaderColours& colours);
// Where the names differ: red on the left half, green on the right.
toolkit::Rgba difference_band_colour(SideId side, float background_lightness, bool dark);

// The icon of a present item.
std::string_view item_icon(bool is_folder, bool symlink, bool executable);

// A status text of an open file pair shown on one half.
struct PairLabel {
  std::string text;
  toolkit::Rgba colour;
  SideId side;
  bool operator==(const PairLabel&) const = default;
};
// "computing diff…" while the pair's difference is not ready, "image did not
// decode, shown as hex: {}" after a failed decode; on the left half, or on
// the right when the left side is empty.
std::optional<PairLabel> pair_label(bool diff_pending, std::optional<std::string_view> decode_failure,
                                    bool left_empty, const HeaderColours& colours);

// The side of a one-sided row that shows where its item went, and the
// text it shows there (caption and name in that place).
struct PointerCell {
  SideId side;
  std::string text;
  bool operator==(const PointerCell&) const = default;
};

// What the row builder gathers once per row and lends to both halves.
// Arrays are indexed by side (0 left, 1 right). Names and captions are
// bytes, not necessarily UTF-8.
struct HeaderFacts {
  app::TabId tab;
  AlignId pairing;
  uint64_t row_number = 0;
  bool sticky = false;
  size_t sticky_slot = 0;
  std::array<std::optional<std::string>, 2> names;
  std::array<std::optional<std::string>, 2> captions;
  std::optional<PointerCell> pointer_cell;
  std::optional<AlignId> counterpart;
  // 0 up, 1 down, 2 none.
  uint8_t counterpart_direction = 2;
  bool ghost = false;
  std::optional<std::array<bool, 2>> selected;
  std::optional<SideId> cursor_side;
  bool view_focused = false;
  // 0 matching, 1 changed, 2 left only, 3 right only, 4 and above changed
  // (4 also compares the names for a differing span).
  uint8_t status_colour = 0;
  bool is_folder = false;
  bool folder_has_children = false;
  // The folder is open, or the file pair is open inline.
  bool expanded = false;
  std::array<bool, 2> symlink{};
  std::array<bool, 2> executable{};
  std::array<uint16_t, 2> depth{};
  // 8 + 14 × depth.
  std::array<float, 2> indent{8, 8};
  // Whole device pixels.
  float scroll_x = 0;
  // The view is wider than its window: names are shown whole and scroll.
  bool scrolling_sideways = false;
  float line_height = 1;
  // The entry text size, also the icons'.
  float name_size = 1;
  // Entry lines left for the name after the details block, at least 1.
  uint32_t name_lines = 1;
  // What names wrap by; none when they never wrap. Lent by the row builder.
  const HeaderLayoutMetrics* wrap = nullptr;
  // Places byte ranges and name marks.
  std::shared_ptr<const NameMeasure> measure;
  float row_top = 0;
  std::array<std::optional<compare_tab::RowMark>, 2> row_marks;
  std::array<std::optional<compare_tab::UnsavedMark>, 2> unsaved;
  std::array<std::optional<view::item_details::DetailBlock>, 2> details;
  bool details_open = false;
  // The pointer rests on this row or its counterpart's; on this very row.
  bool hovered = false;
  bool hover_live = false;
  float size_width = 0;
  float modified_width = 0;
  float gap = 0;
  // What each side's size and modified cells read; none for a side without
  // an item.
  std::array<std::optional<item_columns::ColumnValues>, 2> columns;
  // The tab's column switches, which the columns chevron shows and cycles.
  bool size_shown = false;
  bool modified_shown = false;
  // Kept free right of the cells and buttons.
  float trailing_width = 0;
  // This side's find hits, for a file pairing.
  std::array<std::optional<view::stage::FileHitCount>, 2> hits;
  std::optional<PairLabel> label;
  // Compare caption plus name for differing spans.
  bool ink_name_differences = false;
  HeaderColours colours;
};

// An element in a box one entry line high, its content centred, so that the
// chevron and the icon line up with a wrapped name's first line.
toolkit::AnyElement line_box(toolkit::AnyElement element, float line_height);

}  // namespace quibra::ui::aligned_view
