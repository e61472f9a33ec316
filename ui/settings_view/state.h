#pragma once
namespace quibra::ui {
// A settings tab's state. Not built yet.
struct SettingsTabState {};
}  // namespace quibra::ui
