/*
 * Centres the message on both axes in a full-size flex column and moves the string into the
 * selectable text.
 */
#include "ui/compare_tabs/message_view.h"

#include "toolkit/components/selectable_text.h"

namespace quibra::ui::compare_tab {

using namespace toolkit;

AnyElement message_view(std::string message) {
  return into_any(div().id("tab-message").size_full().flex_col().items_center().justify_center()
                      .child(selectable_text(std::move(message))));
}

}  // namespace quibra::ui::compare_tab
