// Small operations of the root view that commands, menus and observers call:
// running a bound command, pasting, saving the key-binding overrides and
// keeping the theme's text sizes in step with the user zoom.
#include <fmt/format.h>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/keybindings_store.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/zoom_values.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

DispatchOutcome UiRoot::execute_command(ActionTriggerSource source, std::string_view id) {
  ActionContext context{*this, settings, source};
  // Held here: an action may replace the window's dispatcher.
  const std::shared_ptr<ActionDispatcher> held = dispatcher;
  DispatchOutcome result = held->dispatch(source, id, context);
  if (result.done()) {
    // A command may have changed the zoom; every window shows its effect.
    assert_theme_font_scale();
    for (toolkit::WindowId w : app_->windows())
      if (toolkit::Window* window = app_->window(w)) window->refresh();
  }
  return result;
}

void UiRoot::paste(const toolkit::ClipboardItem& item) {
  // Paths alone carry nothing to type.
  if (item.text.empty()) return;
  replace_text_in_range(std::nullopt, item.text);
}

void UiRoot::persist_keybinding_overrides() {
  // A guest writes nothing. A failed write is told: the overrides in memory
  // hold for the session, but the next start would not have them.
  if (settings.read_only() || !key_bindings) return;
  auto saved = keybindings_store::save_keybinding_overrides(settings.path(), dispatcher->registry(), *key_bindings);
  if (saved) return;
  notify_user(plain_notice(fmt::format("Could not save keybindings.json: {}", saved.error().message),
                           NoticeLevel::Warning));
}

bool UiRoot::assert_theme_font_scale() {
  float s = settings.snapshot().font.scale;
  toolkit::App& app = app_->app();
  if (const UserZoom* user = app.global<UserZoom>(); !user || user->value != s) app.set_global(UserZoom{s});
  // The toolkit's components size themselves in rem, which the frame scales:
  // the theme's two text sizes are all there is to scale here.
  return toolkit::theme::set_text_sizes(app, s * base_text_size, s * base_mono_size);
}

}  // namespace quibra::ui
