#pragma once
// The settings tab's rows and pages. Every row reads the frame's one
// snapshot of the settings and writes through the store at once; the
// controls that must outlive a frame (number fields, dropdowns, the font
// previews) are kept in the tab's state by row id.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/settings_store.h"
#include "app/settings_text_key.h"
#include "app/shells.h"
#include "toolkit/components/settings_view.h"
#include "toolkit/components/value_controls.h"
#include "toolkit/entity.h"
#include "ui/settings_view/settings_keyboard.h"
#include "ui/settings_view/state.h"

namespace quibra::ui {

class UiRoot;

namespace settings_tab {

using app::settings::Settings;
using app::settings_store::SettingsStore;

// What the font preview remembers for one row during one opening of its menu.
struct PreviewState {
  std::optional<std::string> saved;
  std::optional<std::string> hovered;
};

struct NumberRow {
  toolkit::NumberField field;
  toolkit::Subscription changed;
  toolkit::Subscription typed;
  toolkit::Subscription blurred;
  // The typed text does not read as a number: the field keeps it and says so.
  bool refused = false;
};

struct PreviewMenu {
  PreviewState state;
  bool open = false;
  toolkit::FocusHandle focus;
  toolkit::ScrollHandle scroll;
};

}  // namespace settings_tab

struct SettingsRowControls {
  std::map<std::string, std::shared_ptr<settings_tab::NumberRow>, std::less<>> numbers;
  std::map<std::string, toolkit::Dropdown, std::less<>> dropdowns;
  std::map<std::string, std::shared_ptr<settings_tab::PreviewMenu>, std::less<>> previews;
  // The Shell row's list, read when the page is first built and again at
  // most once a second while the tab is shown.
  std::optional<std::vector<app::ShellEntry>> shells;
  std::uint64_t shells_read_ms = 0;
  // The settings frame, under its identity ("settings", revision).
  std::optional<toolkit::SettingsView> view;
  std::uint64_t view_revision = 0;
  // The Keyboard page: the command whose keys are being recorded, and the
  // page's own search field.
  std::optional<ShortcutRecording> recording;
  std::optional<toolkit::TextInput> keyboard_search;
  // The "Reset all settings?" question is open.
  bool reset_alert = false;
  toolkit::FocusHandle reset_focus;
  // What the settings file on disk held when last looked at: its stamp
  // and, when it did not read as settings, the parser's message.
  struct FileCheck {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::optional<std::string> problem;
  };
  std::optional<FileCheck> settings_file_check;
};

namespace settings_tab {

using Choices = std::vector<std::pair<std::string, std::string>>;  // (value, label)

// The binding of rows to the settings, one per frame.
struct Wiring {
  SettingsStore store;
  toolkit::WeakEntity<UiRoot> root;
  toolkit::Window* window = nullptr;
  std::weak_ptr<const void> window_alive;
  // The frame's one snapshot; every getter reads it.
  std::shared_ptr<const Settings> now;
  std::shared_ptr<SettingsRowControls> controls;
  // A guest instance's store: every control is drawn disabled.
  bool read_only = false;

  using Control = std::function<toolkit::AnyElement(toolkit::Window&)>;

  Control switch_(std::function<bool(const Settings&)> get, std::function<void(Settings&, bool)> set) const;
  // `id` keeps the field's typed text between frames.
  Control number(std::string id, std::function<double(const Settings&)> get,
                 std::function<void(Settings&, double)> set, double min, double max, double step) const;
  // Segmented buttons up to four choices, a dropdown from five (or always).
  Control choice(std::string id, Choices choices, std::function<std::string(const Settings&)> get,
                 std::function<void(Settings&, const std::string&)> set, bool dropdown = false) const;
  // Runs `action` on the root view once the current event is handled; does
  // nothing when the window or the root view is gone by then.
  std::function<void(toolkit::Window&)> on_root(std::function<void(UiRoot&, toolkit::Window&)> action) const;
  // A control drawn disabled while the store is read-only.
  toolkit::AnyElement guarded(toolkit::AnyElement control, toolkit::Window& w) const;
};

// The first choice whose value equals `current` byte for byte.
std::optional<size_t> chosen_index(const Choices& choices, std::string_view current);
// Toggle buttons "choice", one per choice; the one whose value equals
// `current` byte for byte is selected, none when no value does.
toolkit::AnyElement segmented(toolkit::Window& w, const Choices& choices, const std::string& current,
                              SettingsStore store, std::function<void(Settings&, const std::string&)> on_select);

// The font row's dropdown: hovering an item stores it at once; leaving the
// menu, Escape or a click outside put back what was stored before.
toolkit::AnyElement preview_dropdown(toolkit::Window& w, const Wiring& wiring, std::string id, Choices choices,
                                     std::function<std::string(const Settings&)> get,
                                     std::function<void(Settings&, const std::string&)> set);

// The text a free-text row shows for the settings.
std::string derived_text(app::settings::TextKey::Which key, const Settings& s);
// Whether a typed text holds a control character (C0, DEL or C1).
bool has_control_character(std::string_view text);

// "Default (<family>)" for the theme's proportional or monospace family; the
// framework's alias for the system face reads as the system UI font's name.
std::string default_font_label(const std::string& proportional, const std::string& monospace, bool mono);
// round(scale × 100) formed in single precision, halves away from zero.
std::string zoom_label(float scale);

struct TabButtons {
  toolkit::AnyElement profile;
  toolkit::AnyElement filters;
};

// What the choice rows store for a picked value; any text they do not know
// gives the row's fallback.
app::settings::HighlightMode highlight_from(const std::string& v);
app::settings::DimScope dim_from(const std::string& v);
app::settings::InlineDiffSetting inline_from(const std::string& v);
app::settings::ImageDiffSetting image_from(const std::string& v);
app::settings::TerminalColors colors_from(const std::string& v);
app::settings::TerminalBell bell_from(const std::string& v);

// The eight pages in their fixed order. The inputs are the tab's text rows,
// absent until the first frame made them.
struct PageInputs {
  std::vector<std::string> families;
  std::string theme_proportional;
  std::string theme_monospace;
  std::optional<std::pair<toolkit::TextInput, toolkit::TextInput>> shell_inputs;
  std::optional<toolkit::TextInput> git_input;
  // Refusal lines under the text rows, by key.
  std::array<bool, 3> refused{};
};

toolkit::SettingsPage general_page(const Wiring& wiring);
toolkit::SettingsPage appearance_page(const Wiring& wiring, const PageInputs& inputs);
toolkit::SettingsGroup window_group(const Wiring& wiring);
toolkit::SettingsRow on_launch_item(const Wiring& wiring);
toolkit::SettingsRow zoom_item(const Wiring& wiring);
toolkit::SettingsRow theme_item(const Wiring& wiring);
toolkit::SettingsRow font_item(const Wiring& wiring, const std::vector<std::string>& families, std::string title,
                               std::string description, std::string default_label,
                               std::function<std::string(const Settings&)> get,
                               std::function<void(Settings&, const std::string&)> set);
toolkit::SettingsPage content_page(const Wiring& wiring);
toolkit::SettingsPage comparison_page(const Wiring& wiring, std::function<toolkit::AnyElement()> profile_button,
                                      std::function<toolkit::AnyElement()> filters_button);
toolkit::SettingsPage terminal_page(const Wiring& wiring, const PageInputs& inputs,
                                    const std::vector<app::ShellEntry>& shells);
toolkit::SettingsPage repository_page(const Wiring& wiring, const PageInputs& inputs);
toolkit::SettingsPage advanced_page(const Wiring& wiring);
// The "Reset all settings?" question over the window.
toolkit::AnyElement reset_alert(UiRoot& root, SettingsRowControls& controls, toolkit::Window& w);
// The parser's message for a settings file on disk that the store could
// not take in; none while it reads as settings, or when it is missing.
std::optional<std::string> settings_file_problem(SettingsRowControls& controls, const std::filesystem::path& path);

}  // namespace settings_tab

namespace settings_keyboard {

// The controls of the window's settings tab, made when missing.
SettingsRowControls& controls_of(UiRoot& root);
void start_recording(UiRoot& root, std::string_view id);
void reset_one(UiRoot& root, std::string_view id);
void reset_all(UiRoot& root);

}  // namespace settings_keyboard

namespace settings_tab {

// Where each stored key is edited: (key path, page title, row title) for the
// keys with a row on a page.
struct KeyRow {
  std::string_view key;
  std::string_view page;
  std::string_view row;
};
const std::vector<KeyRow>& key_rows();
// Keys edited somewhere else than a row (pickers, menus, popovers, dialogs),
// or only in the settings file; a trailing ".*" names a whole section.
const std::vector<std::string_view>& keys_edited_elsewhere();

inline constexpr std::string_view kReadOnlyLine =
    "These settings are read-only: another Quibra is running but did not answer.";

}  // namespace settings_tab
}  // namespace quibra::ui
