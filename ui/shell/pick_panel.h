#pragma once
// The pick window: where paths that make no comparison by themselves are
// offered (command-line paths, path requests of other processes, dropped
// files).
#include <filesystem>
#include <functional>
#include <vector>

#include "toolkit/application.h"

namespace quibra::ui::pick_panel {

// Opens the pick window offering the paths, in their order.
void open(std::vector<std::filesystem::path> paths, toolkit::Application& app);

// Hears every open() call, for tests and the start trace, until the pick
// window exists; an app global.
struct OpenObserver {
  std::function<void(const std::vector<std::filesystem::path>&)> opened;
};

}  // namespace quibra::ui::pick_panel
