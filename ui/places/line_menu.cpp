#include "ui/places/line_menu.h"

#include <set>

#include "ui/chrome/tool_button.h"
#include "toolkit/window.h"

namespace quibra::ui::line_menu {

KeyHints key_hints(const std::vector<std::string>& ids, const KeyLookup& lookup) {
  KeyHints hints;
  std::set<std::string_view> asked;
  for (const std::string& id : ids) {
    if (!asked.insert(id).second) continue;
    if (std::optional<toolkit::Keystroke> key = lookup(id)) hints.emplace(id, std::move(*key));
  }
  return hints;
}

LineJigId pattern(std::string_view pattern) {
  const size_t braces = pattern.find("{}");
  if (braces == std::string_view::npos) return [text = std::string(pattern)](std::string_view) { return text; };
  return [head = std::string(pattern.substr(0, braces)), tail = std::string(pattern.substr(braces + 2))](
             std::string_view id) { return head + std::string(id) + tail; };
}

Opening begin(UiRoot& root, const std::vector<std::string>& ids) {
  Opening opening;
  opening.keys = std::make_shared<const KeyHints>(key_hints(ids, [&root](std::string_view command) {
    std::optional<ToolbarTooltipSpec> tip = root.toolbar_command_tooltip(command);
    return tip ? tip->keystroke : std::nullopt;
  }));
  opening.root = root.weak_self;
  opening.look = toolkit::PopupMenuLook{.scale = root.effective_zoom()};
  // Before the menu takes the keyboard: the element it acts on behalf of.
  opening.focus = root.window().focused();
  return opening;
}

void show(UiRoot& root, const Opening& opening, std::vector<toolkit::MenuItem> items, toolkit::Point point) {
  toolkit::PopupMenu menu("line-menu", std::move(items), point, opening.look);
  if (opening.focus) menu.set_action_context(opening.focus);
  menu.focus(root.window());
  // The slot's own dismissal handler clears it only for the menu it holds,
  // so a replaced menu closing late leaves its successor open.
  root.show_popup_menu(PopupMenuSlot::SharedLine, std::move(menu));
}

}  // namespace quibra::ui::line_menu
