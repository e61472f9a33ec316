// Opening an explorer link. Rerooting an explorer tab comes with the
// explorer; until then the link opens as any other.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

RouteOutcome UiRoot::open_or_reroot_explorer(std::optional<std::filesystem::path> left,
                                             std::optional<std::filesystem::path> right, bool restore) {
  return open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Explore{std::move(left), std::move(right)}}, restore);
}

}  // namespace quibra::ui
