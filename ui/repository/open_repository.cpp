// Opening a repository link. Finding the work tree's root and queueing the
// selection come with the repository view.
#include <algorithm>
#include <cmath>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

RouteOutcome UiRoot::open_repository_uri(const std::filesystem::path& path, const std::optional<std::string>& select) {
  return open_uri_anywhere(app::QuibraURI{app::QuibraURI::Repo{path, select}});
}

}  // namespace quibra::ui

namespace quibra::ui {

bool NameColumn::set_pan(float px) {
  const float next = std::clamp(std::isnan(px) ? 0.0f : px, 0.0f, std::max(overflow, 0.0f));
  if (next == pan) return false;
  pan = next;
  return true;
}

}  // namespace quibra::ui
