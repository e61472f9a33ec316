#pragma once
// Popup and context menus drawn over the window: a transparent layer over
// everything (a press on it cancels the menu), the menu at a point, and its
// open submenus beside their rows. The keyboard drives the menu while it has
// the focus; dismissal is reported after the current event, so a listener
// may drop the menu.
#include <functional>
#include <memory>
#include <optional>

#include "toolkit/components/menu_model.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

class Window;

// The content of a custom row, built each frame.
struct CustomMenuRow {
  std::function<AnyElement(Window&, bool highlighted)> render;
};
MenuItem custom_menu_row(std::string id, std::function<AnyElement(Window&, bool highlighted)> render,
                         std::function<void()> action = nullptr);

struct PopupMenuLook {
  float min_width = 180;
  std::optional<float> max_height;  // the first level scrolls beyond it
  float scale = 1;                  // zoom of rows and text
};

class PopupMenu {
 public:
  PopupMenu(ElementId id, std::vector<MenuItem> items, Point position, PopupMenuLook look = {});

  MenuModel& model();
  Point position() const;
  const FocusHandle& focus_handle() const;
  // Gives the menu the keyboard.
  void focus(Window& w) const;
  // After a pick (the row's action has run) or a cancel, once the current
  // event is handled.
  void on_dismissed(std::function<void(MenuDismissReason)> f);
  // The focus the menu acts on behalf of (what had it when the menu opened).
  void set_action_context(std::optional<FocusId> focus);
  std::optional<FocusId> action_context() const;
  // Where the keyboard goes back to when the menu is dismissed while it has
  // the focus.
  void restore_focus_to(FocusHandle focus);

  // The layer with the menu; render it into a full-window box.
  AnyElement render(Window& w);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
