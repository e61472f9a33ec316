#pragma once
// The size and modified columns at the right end of entry rows, the chevron
// that cycles them, the group of buttons a hovered row shows, and the
// ground that lets those controls cover the end of a long name. Shared by
// the explorer's rows and the compare view's header rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "core/compare/model.h"
#include "toolkit/element.h"
#include "toolkit/text.h"

namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::item_columns {

// What the two cells of one row show. A row without a size (a folder, as a
// rule) draws no size cell at all.
struct ColumnValues {
  std::optional<uint64_t> size;
  std::optional<core::model::Timestamp> modified;
  bool operator==(const ColumnValues&) const = default;
};

// The cells one row draws, with their texts and highlights; what the
// element is built from.
struct CellPlan {
  std::optional<std::string> size;
  bool size_highlighted = false;
  // Present whenever the modified column is shown: a row without a time
  // keeps its cell, empty, so the columns stay lined up.
  std::optional<std::string> modified;
  bool modified_highlighted = false;
  bool empty() const { return !size && !modified; }
};

CellPlan plan_cells(const ColumnValues& own, const std::optional<ColumnValues>& other, float size_width,
                    float modified_width);

// Digits of equal advance, so that the cells of all rows line up.
std::vector<toolkit::FontFeature> tabular_figures();

// What a click on the chevron does next, for the columns shown now.
std::string_view chevron_tooltip(bool size_shown, bool modified_shown);

// The columns chevron; without `pointer_look` it has no look of its own
// under the pointer (a kept subtree takes none) and shows while its row is
// hovered.
toolkit::AnyElement chevron_button(UiRoot& root, toolkit::ElementId id, bool hovered, bool size_shown,
                                   bool modified_shown, app::TabId tab, float height, toolkit::Window& window,
                                   bool pointer_look);

}  // namespace quibra::ui::item_columns
