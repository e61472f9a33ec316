#pragma once
// The commands: what one is (`CommandDescriptor`), the one table that holds
// them all, filled at start-up and read-only afterwards, and the per-window
// dispatcher through which keys, menus, buttons and the palette run them.
// Interface thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/keybindings.h"

namespace quibra::app::settings_store {
class SettingsStore;
}  // namespace quibra::app::settings_store

namespace quibra::ui {

class UiRoot;
class CommandHistoryStore;

// Where a command was started from.
enum class ActionTriggerSource : uint8_t { Pointer = 0, Palette = 1, Keyboard = 2, Menu = 3 };

// A when-test's answer. Every value other than Enabled and Disabled counts
// as hidden.
enum class CommandState : uint8_t { Enabled = 0, Disabled = 1, Hidden = 2 };

// What a command's when-test, action and tooltip see.
struct ActionContext {
  UiRoot& root;
  app::settings_store::SettingsStore& settings;
  // Written by the dispatcher before the when-test runs.
  ActionTriggerSource source = ActionTriggerSource::Pointer;
};

// An embedded SVG asset ("icons/settings.svg") or a short icon name ("plus").
struct CommandIcon {
  enum class Kind : uint8_t { AssetPath, Name };
  Kind kind = Kind::Name;
  std::string_view text;
  static constexpr CommandIcon asset(std::string_view path) { return {Kind::AssetPath, path}; }
  static constexpr CommandIcon named(std::string_view name) { return {Kind::Name, name}; }
  bool operator==(const CommandIcon&) const = default;
};
// The icon's asset path; none for a name the icon table lacks.
std::optional<std::string> command_icon_path(const CommandIcon& icon);

struct CommandTooltip {
  // Owned: some tooltips fill in a setting ("Zoom: 110%").
  std::string text;
  std::optional<std::string_view> key_hint;
};

// Success, or the failure text.
using ActionResult = std::expected<void, std::string>;
using WhenTest = CommandState (*)(const ActionContext&);
using CommandAction = ActionResult (*)(ActionContext&);
using TooltipOf = CommandTooltip (*)(const ActionContext&);

CommandState always_enabled(const ActionContext&);

// One command. Its texts are compiled into the program; no function holds
// state of its own, everything reaches it through the context.
struct CommandDescriptor {
  std::string_view id;  // "tab.new"
  std::string_view title;
  std::string_view category;
  std::optional<CommandIcon> icon;
  std::vector<KeyBinding> bindings;  // the defaults, in stored order
  WhenTest when = always_enabled;
  CommandAction action = nullptr;
  TooltipOf tooltip = nullptr;
};

struct RegistryError {
  enum class Kind : uint8_t { DuplicateCommandId };
  Kind kind = Kind::DuplicateCommandId;
  std::string id;
  // `DuplicateCommandId("tab.new")`
  std::string debug_text() const;
  bool operator==(const RegistryError&) const = default;
};
using RegistryResult = std::expected<void, RegistryError>;

class CommandRegistry {
 public:
  struct Entry {
    CommandDescriptor descriptor;
    uint32_t position = 0;  // in registration order
  };
  using Entries = std::map<std::string_view, Entry, std::less<>>;

  // Refuses an id already present, leaving the registry as it was.
  RegistryResult register_command(CommandDescriptor descriptor);

  const CommandDescriptor* find(std::string_view id) const;
  // The ids in registration order: the tie-break of keystroke resolution.
  std::vector<std::string_view> order() const;
  // The descriptors in registration order.
  std::span<const CommandDescriptor* const> ordered() const { return ordered_; }
  // The descriptors in ascending id order.
  auto descriptors() const {
    return entries_ | std::views::transform([](const auto& e) -> const CommandDescriptor& {
             return e.second.descriptor;
           });
  }
  const Entries& entries() const { return entries_; }
  size_t size() const { return ordered_.size(); }

  // None for an unknown id; else the user's list when the map has one, even
  // an empty one, else the defaults.
  std::optional<std::vector<KeyBinding>> effective_bindings(std::string_view id,
                                                            const KeyBindingOverrides* overrides) const;

 private:
  Entries entries_;
  std::vector<const CommandDescriptor*> ordered_;
};

struct DispatchOutcome {
  enum class Kind : uint8_t { Done, Disabled, Hidden, Unknown, Failed };
  using enum Kind;
  Kind kind = Unknown;
  std::string failure;  // with Failed

  bool done() const { return kind == Done; }
  bool operator==(const DispatchOutcome&) const = default;
};

// One per window.
class ActionDispatcher {
 public:
  using HistoryHook = std::function<void(std::string_view id, ActionTriggerSource source)>;

  explicit ActionDispatcher(std::shared_ptr<const CommandRegistry> registry) : registry_(std::move(registry)) {}

  // Called after every command that succeeded; replaces an earlier hook.
  void set_history_hook(HistoryHook hook) { history_hook_ = std::move(hook); }
  // Shows nothing: the callers react to the outcome.
  DispatchOutcome dispatch(ActionTriggerSource source, std::string_view id, ActionContext& context) const;

  const CommandRegistry& registry() const { return *registry_; }
  const std::shared_ptr<const CommandRegistry>& shared_registry() const { return registry_; }

 private:
  std::shared_ptr<const CommandRegistry> registry_;
  HistoryHook history_hook_;
};

}  // namespace quibra::ui
