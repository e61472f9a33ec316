#pragma once
// Search in all files, as the compare view's rows show it.
#include "toolkit/element.h"
#include "view/stage.h"

namespace quibra::ui::multi_search {

// One side's hit count as a small badge beside a file's name. Until search
// in all files draws its badges this is an empty box.
toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount& hits, float badge_size, float text_size,
                                    toolkit::Window& window);

}  // namespace quibra::ui::multi_search
