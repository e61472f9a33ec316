#pragma once
// The root view's side of the pair rows' presses.
#include <memory>

#include "toolkit/entity.h"
#include "ui/compare_view/aligned_half.h"

namespace quibra::ui {

class UiRoot;

// What the presses of pair rows and of menu rows run, through a weak handle
// on the root.
std::shared_ptr<aligned_view::HalfCommands> half_commands(toolkit::WeakEntity<UiRoot> root);

}  // namespace quibra::ui
