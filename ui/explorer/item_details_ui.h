#pragma once
// Drawing an item-details block under a row and the info button that opens
// it: shared by the explorer's rows and the compare view's header rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "core/compare/model.h"
#include "toolkit/element.h"
#include "view/item_details.h"

namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::item_details_ui {

// One piece of a visual line: bytes of one run, and which run.
struct DetailPart {
  std::string text;
  size_t run = 0;
  bool operator==(const DetailPart&) const = default;
};

// The parts of each wrapped segment of `line`, cut where the segments end.
// Segments that run past the runs keep what they have.
std::vector<std::vector<DetailPart>> segment_runs(const view::item_details::DetailLine& line,
                                                  const std::vector<std::string>& segments);

// The id number of one drawn part inside its block's box; unique for any
// count of parts and visual lines a row can show.
inline uint64_t detail_run_number(size_t line, size_t visual, size_t part) {
  return (uint64_t(line) << 32) + (uint64_t(visual & 0xffff) << 16) + uint64_t(part & 0xffff);
}

// Whose block an info button toggles.
struct ExplorerDetails {
  app::TabId tab;
  uint8_t panel = 0;
  core::model::FileOrFolderId entry;
};
struct AlignedDetails {
  app::TabId tab;
  core::model::AlignId item;
  core::model::SideId side;
};
struct DetailsTarget {
  std::variant<ExplorerDetails, AlignedDetails> value;
};

// The info button's two-line tooltip.
std::string details_tooltip(bool open);

// The info button; without `pointer_look` it has no look of its own under
// the pointer (a kept subtree takes none) and shows while its row is hovered.
toolkit::AnyElement toggle_button(UiRoot& root, toolkit::ElementId id, bool hovered, bool open,
                                  const DetailsTarget& target, float size, toolkit::Window& window,
                                  bool pointer_look);

}  // namespace quibra::ui::item_details_ui
