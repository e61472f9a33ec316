#pragma once
// The application-wide commands: zoom, theme, the palette and go to line,
// shortcuts and settings, feedback, about, updates, the command-line tools
// and the file-manager entries, and the view and editor switches kept in the
// user's settings. The first group registered: its chords win ties.
#include <string>

#include "app/settings_editor.h"
#include "ui/commands/registry.h"

namespace quibra::ui::settings_commands {

// The 34 commands in table order.
RegistryResult register_settings_commands(CommandRegistry& registry);

// Enabled for every context.
CommandState when_always_enabled(const ActionContext& context);

// Each at once, through the settings store.
void set_dim_scope(app::settings_store::SettingsStore& settings, app::settings::DimScope value);
void set_inline_diff(app::settings_store::SettingsStore& settings, app::settings::InlineDiffSetting value);

// "Zoom: 110%": the scale in whole percent, halves away from zero.
std::string zoom_percent_text(float scale);

}  // namespace quibra::ui::settings_commands
