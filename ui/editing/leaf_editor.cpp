// The explorer's inline files as the editor meets them. Their views and
// coordinator come with the explorer's inline editing; until then an
// explorer focus has no content, so the editor leaves it alone.
#include "fmt/format.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

std::optional<core::content::ContentSnapshot> UiRoot::leaf_content(const EditorFocus&) const { return std::nullopt; }

std::optional<uint32_t> UiRoot::leaf_display_row(const EditorFocus&, view::text_cursor::Point) const {
  return std::nullopt;
}

void UiRoot::leaf_reveal_display_row(const EditorFocus& focus, uint32_t row) {
  if (explorer_entries.reveal_row) explorer_entries.reveal_row(focus, row);
}

void UiRoot::explorer_reveal_columns(app::TabId, uint8_t, core::model::FileId, uint32_t, uint32_t, uint32_t) {}

void UiRoot::leaf_save(const EditorFocus& key) {
  trace_seam(fmt::format("leaf_save {} {}", key.side, key.file.index()));
}

std::vector<std::filesystem::path> UiRoot::explorer_selected_paths(app::TabId tab, uint8_t side) const {
  if (explorer_entries.selected_paths) return explorer_entries.selected_paths(tab, side);
  return {};
}

std::vector<std::pair<core::model::FileId, std::filesystem::path>> UiRoot::explorer_unsaved_under(
    app::TabId tab, uint8_t side, const std::filesystem::path& path) const {
  if (explorer_entries.unsaved_under) return explorer_entries.unsaved_under(tab, side, path);
  return {};
}

}  // namespace quibra::ui
