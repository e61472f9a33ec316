// The observers a root view installs while it is built. Each holds only a
// weak reference to the root view, so an event after it went does nothing.
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/window_geometry.h"

namespace quibra::ui {

using toolkit::WeakEntity;

void UiRoot::install_observers(WeakEntity<UiRoot> self) {
  install_window_geometry_observer(self);
  install_keyboard_shortcut_observer(self);
  install_focus_loss_observer(self);
  install_theme_font_guard(self);
  install_settings_observer(self);
  install_clipboard_observer(self);
}

void UiRoot::install_window_geometry_observer(WeakEntity<UiRoot> self) {
  observers.push_back(window_->on_bounds_changed([self](toolkit::Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    root.geometry = window_geometry::persist_window_geometry(root.layout.get(), w, *root.app_);
  }));
  // Once at once: a window that never moves still has its placement stored.
  geometry = window_geometry::persist_window_geometry(layout.get(), *window_, *app_);
}

void UiRoot::install_focus_loss_observer(WeakEntity<UiRoot> self) {
  observers.push_back(window_->on_activation_changed([self](bool active, toolkit::Window&) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    if (active) {
      root.shell->active_window = root.window_id_;
      root.reset_caret_blink();
    } else {
      ++root.blink_epoch;  // a running blink timer stops
      root.caret_visible = true;
      if (root.settings.snapshot().editor.save_on_focus_loss) root.auto_save_all();
    }
    root.refresh();
  }));
}

void UiRoot::install_theme_font_guard(WeakEntity<UiRoot> self) {
  // A theme switch keeps the user's font scale.
  observers.push_back(app_->app().observe_global<toolkit::GlobalTheme>([self] {
    if (auto r = self.upgrade())
      if (r->get().assert_theme_font_scale()) r->get().refresh();
  }));
}

void UiRoot::install_settings_observer(WeakEntity<UiRoot> self) {
  observers.push_back(app_->app().observe_global<SettingsRevision>([self] {
    if (auto r = self.upgrade()) r->get().refresh();
  }));
}

}  // namespace quibra::ui
