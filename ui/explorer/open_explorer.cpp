// Opening an explorer link. Rerooting an explorer tab comes with the
// explorer; until then the link opens as any other.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

RouteOutcome UiRoot::open_or_reroot_explorer(std::optional<std::filesystem::path> left,
                                             std::optional<std::filesystem::path> right, bool restore) {
  return open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Explore{std::move(left), std::move(right)}}, restore);
}

// The panels' listing comes with the explorer; until then these are traced
// and a panel has no place to capture.
void UiRoot::explorer_refresh(app::TabId tab, size_t panel) {
  trace_seam("explorer_refresh " + std::to_string(tab.value) + " " + std::to_string(panel));
}

std::optional<view::explorer_place::ExplorerPlace> UiRoot::explorer_restore_of(app::TabId, size_t, bool) const {
  return std::nullopt;
}

void UiRoot::explorer_set_root(app::TabId tab, size_t panel, std::filesystem::path,
                               std::optional<view::explorer_place::ExplorerPlace>) {
  trace_seam("explorer_set_root " + std::to_string(tab.value) + " " + std::to_string(panel));
}

}  // namespace quibra::ui
