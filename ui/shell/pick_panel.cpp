#include "ui/shell/pick_panel.h"

namespace quibra::ui::pick_panel {

void open(std::vector<std::filesystem::path> paths, toolkit::Application& app) {
  // The pick window is not built yet: the paths are only reported.
  if (auto* observer = app.app().global<OpenObserver>(); observer && observer->opened) observer->opened(paths);
}

}  // namespace quibra::ui::pick_panel
