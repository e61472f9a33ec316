#include "ui/app_shell/multi_search.h"

namespace quibra::ui::multi_search {

toolkit::AnyElement hit_count_badge(const view::stage::FileHitCount&, float, float, toolkit::Window&) {
  return toolkit::into_any(toolkit::div());
}

}  // namespace quibra::ui::multi_search
