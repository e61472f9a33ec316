// What the compare view hands on to parts that come with their own work:
// the clipboard's files.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;

// The clipboard's files come with the paste.
std::vector<std::filesystem::path> UiRoot::clipboard_files() const { return {}; }

}  // namespace quibra::ui
