// What the compare view hands on to parts that come with their own work:
// the clipboard's files and git runs.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;

// The clipboard's files come with the paste.
std::vector<std::filesystem::path> UiRoot::clipboard_files() const { return {}; }

void UiRoot::run_git_in_app(const std::filesystem::path&, const std::vector<std::string>& args) {
  std::string call = "run_git_in_app";
  for (const std::string& a : args) call += " " + a;
  trace_seam(std::move(call));
}

}  // namespace quibra::ui
