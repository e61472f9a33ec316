#pragma once
// Which part of a window receives typed keys now, by fixed precedence, and
// the dialogs and questions that take the whole window while they are up.
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/input.h"
#include "ui/shell/state.h"

namespace quibra::ui {

}  // namespace quibra::ui
