#include "view/repo_selection.h"

#include "view/repo_panel.h"

namespace quibra::view::repo {

void RepositoryPanel::select(const RowId& target, bool extend) {
  if (!extend) {
    selection = target;
    second.reset();
    return;
  }
  if (selection && *selection != target)
    second = target;
  else
    selection = target;
}

}  // namespace quibra::view::repo
