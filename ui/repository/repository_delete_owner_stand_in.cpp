// The clean-up's answer to which work tree's started run it shows, until
// the clean-up's start lands: none.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

std::optional<std::filesystem::path> UiRoot::repository_delete_owner() const { return std::nullopt; }

}  // namespace quibra::ui
