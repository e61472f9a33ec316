// Type-to-find over one explorer side: the panel's rows by entry name, every
// row of the list whether scrolled into view or not, or the root picker's
// rows by label when the side has no panel.
#include "base/invariant.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"
#include "view/list_nav.h"

namespace quibra::ui {

bool UiRoot::explorer_type_find(app::TabId tab, uint8_t side, std::string_view query, FindStep step,
                                toolkit::Window& window) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  auto it = explorer_tabs.find(tab);
  if (ExplorerPanel* panel = it == explorer_tabs.end() ? nullptr : explorer_panel_mut(*this, tab, side)) {
    view::explorer::ExplorerPanel& p = *panel->panel;
    // Before its first rows a panel has nothing to find.
    if (!p.rows) return false;
    std::vector<core::model::FileOrFolderId> rows;
    rows.reserve(size_t(p.rows->size()));
    std::optional<uint64_t> current;
    for (const view::roll::NaturalRollEntry& row : p.rows->iter_entries()) {
      if (p.focus && row.entry == *p.focus) current = rows.size();
      rows.push_back(row.entry);
    }
    const auto found = view::list_nav::find_row(
        rows.size(), [&](uint64_t row) { return std::string_view(p.entry_name(rows[row])); }, query, current, step);
    if (!found) return false;
    p.select(rows[*found]);
    explorer_reveal_selection(tab, side);
    refresh();
    return true;
  }
  const std::vector<PickerRow> rows = explorer_picker_rows(window);
  const std::optional<size_t> current =
      it == explorer_tabs.end() ? std::nullopt : it->second.picker_highlight[side];
  const auto found = view::list_nav::find_row(
      rows.size(), [&](uint64_t row) { return std::string_view(rows[row].label); }, query, current, step);
  if (!found) return false;
  explorer_picker_go(tab, side, rows, size_t(*found), window);
  return true;
}

}  // namespace quibra::ui
