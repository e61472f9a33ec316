#pragma once
// A tab's view that shows one line of text in the middle of the view box;
// the text can be selected and copied.
#include <string>

#include "toolkit/element.h"

namespace quibra::ui::compare_tab {

toolkit::AnyElement message_view(std::string message);

}  // namespace quibra::ui::compare_tab
