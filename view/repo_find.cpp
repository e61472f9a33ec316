#include "view/repo_find.h"

namespace quibra::view::repo {

void FindState::forget_hits() {
  hits.clear();
  scanned = 0;
  cursor.reset();
  landing.reset();
  gave_up.reset();
  if (pending) pending = 0;
}

}  // namespace quibra::view::repo
