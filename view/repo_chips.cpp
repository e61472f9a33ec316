#include "view/repo_chips.h"

#include "view/repo_panel.h"

namespace quibra::view::repo {

// Until the history draws chips and walks, the refs give none and the walk
// spec never changes.
void RepositoryPanel::rebuild_chips() { chips.clear(); }

bool RepositoryPanel::resync_spec() { return false; }

Slot RepositoryPanel::slot_of_ref(std::string_view) const { return 0; }

}  // namespace quibra::view::repo
