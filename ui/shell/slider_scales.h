#pragma once
// The words a count slider's steps are labelled with.
#include <string>

#include "ui/compare_view/state.h"

namespace quibra::ui::slider_scales {

// "∅" for nothing, the count's digits, or "All".
std::string count_label(Kept kept);

}  // namespace quibra::ui::slider_scales
