#pragma once
// What every row of a panel's frame shares, and the small rules of the rows
// and the panel frame that do not need a window.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/vfs/ids.h"
#include "toolkit/geometry.h"
#include "toolkit/theme/color.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/shell/typography.h"

namespace quibra::ui::explorer_view {

// Row ids: side × 100000 + row position, sticky lines past 9000000.
inline constexpr uint64_t kSideStride = 100000;
inline constexpr uint64_t kStickyBase = 9000000;
uint64_t row_id_number(uint8_t side, uint32_t row_number, std::optional<uint32_t> sticky_index);

struct RowColours {
  toolkit::Rgba background, foreground, muted, danger, selection, primary;
};

// The panel's look for this frame, computed once and handed to each row.
struct RowLook {
  EntryRowChrome chrome;
  std::shared_ptr<const NameMeasure> names;
  // Present while names wrap: the width they wrap in.
  std::optional<HeaderLayoutMetrics> wrap;
  RowColours colours;
  float scroll_x = 0;
  float row_height = 0;
  float text_size = 0;
  float icon_size = 0;
  // The panel still stands where the pointer last moved over it.
  bool hover_live = false;
  // Rows have host paths: they can be dragged and carry branch chips.
  bool host_root = false;
  std::optional<core::model::FolderId> drop_folder;
  // The inline files' fonts and gutter; set while a row in view has one.
  std::optional<ContentMetrics> content;
};

// The hovered row's ground: the background's lightness moved by 0.06
// towards the middle's other side.
toolkit::Rgba hover_tint(toolkit::Rgba background);
// Name lines a header shows beside its detail rows; under 2 is one line.
int64_t name_lines(float header_height, float row_height, uint64_t detail_rows);
// The height of a panel's rows: what the viewport leaves beside the window's
// chrome, the bottom panel and the find bar, at least 160 px.
float panel_height(float viewport_height, float scale, float bottom_panel, bool find_bar, bool replace_row);
// The sticky overlay's height: folder lines, then scope lines, with the
// last line's offset (in its own rows).
float sticky_height(size_t folder_lines, size_t scope_lines, double last_offset, float row_height,
                    float content_row_height);

}  // namespace quibra::ui::explorer_view
