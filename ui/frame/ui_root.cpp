#include "ui/frame/ui_root.h"

#include <atomic>

#include "app/layout.h"
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/commands/command_history.h"
#include "ui/commands/registry.h"
#include "ui/shell/shell.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/aligned_half.h"
#include "ui/frame/notice.h"
#include "ui/compare_view/text_measure.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/places/filters_view.h"
#include "ui/places/profile_editor.h"

namespace quibra::ui {

using toolkit::Entity;
using toolkit::WeakEntity;

namespace {
constexpr const char* kLocationPlaceholder = "Folder, file, archive (a.zip!/) or revision (repo@HEAD)";
std::atomic<bool> file_manager_launch_check{true};
}  // namespace

bool take_file_manager_launch_check() { return file_manager_launch_check.exchange(false); }

LocationCall location_call_for(LocationInputEvent event) {
  switch (event) {
    case LocationInputEvent::Changed: return LocationCall::TypedChanged;
    case LocationInputEvent::FocusGained: return LocationCall::None;
    case LocationInputEvent::FocusLost: return LocationCall::Cancel;
    case LocationInputEvent::Submit: return LocationCall::Commit;
  }
  return LocationCall::None;
}

Entity<UiRoot> UiRoot::create(Entity<AppShell> shell_handle, app::settings_store::SettingsStore settings,
                              toolkit::Window& window, toolkit::Application& app, WindowLaunch launch,
                              float base_text_size, float base_mono_size) {
  // 1. Shared handles of the shell.
  AppShell& sh = shell_handle.get();
  auto commands = sh.commands;
  auto key_bindings = sh.key_bindings;
  auto command_history = sh.command_history;

  Entity<UiRoot> self = app.app().create<UiRoot>(shell_handle, std::move(settings));
  UiRoot& r = self.get();
  // Held behind pointers so that the root view's header needs no module
  // header for them.
  r.shaped_lines = std::make_shared<ShapedLineCache>();
  r.inline_ranges = std::make_shared<aligned_view::InlineRangeCache>();
  r.image_store = std::make_shared<image_store::ImageStore>();
  r.window_ = &window;
  r.app_ = &app;
  r.weak_self = self.downgrade();
  r.install_repository_heads();
  r.terminal_ui = TerminalUiState::make(app.executor().foreground_poster(), [weak = self.downgrade()] {
    auto root = weak.upgrade();
    if (!root) return false;
    root->get().refresh();
    return true;
  });
  r.native_services = default_native_services();
  // The toolkit's own box and list scrollers take part in the latch the
  // compare view's scrollers use: one touchpad gesture, one scroller.
  window.set_scroll_latch(r.scroll_latch);
  // The quit, the window close and the bulk-close question wait on this
  // save before they go on.
  r.editing.auto_save_all = [weak = self.downgrade()](std::function<void(bool)> done) {
    if (auto root = weak.upgrade()) return root->get().auto_save_all(std::move(done));
    done(false);
  };

  // 2. The text inputs, in their order.
  r.palette_query.set_placeholder("Search commands");
  for (auto& input : r.location_inputs) input.set_placeholder(kLocationPlaceholder);
  r.log_filter.set_placeholder("Filter log");
  r.debug_ui = DebugUiState::create(r.log_filter);

  // 3. The bottom panel from a fresh layout snapshot.
  r.layout = shell_handle->layout;
  r.workbench = r.layout ? WorkbenchState::from_layout(r.layout->snapshot()) : WorkbenchState{};

  // 4. The rest: the tab model starts on its blank tab.
  r.dispatcher = std::make_shared<ActionDispatcher>(commands);
  r.key_bindings = key_bindings;
  r.command_history = command_history;
  r.base_text_size = base_text_size;
  r.base_mono_size = base_mono_size;
  r.subscribe_location_inputs(self.downgrade());
  r.filters = std::make_shared<FiltersPanel>(self.downgrade());
  r.profile_editor = std::make_shared<ProfileEditor>(self.downgrade());
  r.name_owners.save_profile = [root = self.downgrade()](std::string name) {
    if (auto r = root.upgrade()) r->get().store_profile_save_as(std::move(name));
  };
  r.name_owners.repository_value = [root = self.downgrade()](const name_prompts::RepoNamePrompt& p, std::string value) {
    if (auto r = root.upgrade()) r->get().repository_name_value(p, std::move(value));
  };

  // 5. The history hook. The history's file is written on the background,
  // where a failure is dropped without a notice.
  r.dispatcher->set_history_hook([history = command_history](std::string_view id, ActionTriggerSource) {
    if (history) history->record_success(id);
  });

  // 6. The launch window of an instance that is not a guest restores the workbench.
  if (launch.launch && !sh.guest) r.restore_on_launch();

  // 7. The first link.
  if (launch.start) {
    RouteOutcome outcome = r.dispatch_incoming_uri(*launch.start);
    if (auto* failed = std::get_if<RouteFailure>(&outcome)) r.notify_launch_failure(failed->text);
  }

  // 8.-11. Observers, adaptive zoom, menus, the should-close handler.
  r.install_observers(self.downgrade());
  r.install_adaptive_zoom(self.downgrade());
  r.install_app_menus();
  r.install_window_close_observer();
  // 12. The daily update check.
  r.install_daily_update_check();
  // 13. Launch-only work.
  if (launch.launch) r.run_launch_steps();
  return self;
}

void UiRoot::subscribe_location_inputs(WeakEntity<UiRoot> self) {
  for (size_t side = 0; side < location_inputs.size(); ++side) {
    auto route = [self, side](LocationInputEvent e) {
      if (auto r = self.upgrade()) r->get().route_location_event(side, e);
    };
    toolkit::TextInput& input = location_inputs[side];
    // Detached: they end with the inputs, which hold only a weak reference.
    input.on_change([route](const std::string&, toolkit::Window&) { route(LocationInputEvent::Changed); }).detach();
    input.on_focus([route](toolkit::Window&) { route(LocationInputEvent::FocusGained); }).detach();
    input.on_blur([route](toolkit::Window&) { route(LocationInputEvent::FocusLost); }).detach();
    input.on_submit([route](toolkit::Window&) { route(LocationInputEvent::Submit); }).detach();
  }
}

void UiRoot::route_location_event(size_t side, LocationInputEvent event) {
  LocationCall call = location_call_for(event);
  if (location_trace) location_trace(side, call);
  switch (call) {
    case LocationCall::TypedChanged: location_typed_changed(side); break;
    case LocationCall::Cancel: location_cancel(side); break;
    case LocationCall::Commit: location_commit(side); break;
    case LocationCall::None: break;
  }
}

void UiRoot::run_launch_steps() {
  ran_launch_steps = true;
  // The applied-update notice and the update check come with the updater.
  if (take_file_manager_launch_check() && settings.snapshot().application.file_manager_item)
    auto_install_file_manager_item();
}

void UiRoot::refresh() {
  if (window_ && !frame_waits_for_edit()) window_->refresh();
}

}  // namespace quibra::ui
