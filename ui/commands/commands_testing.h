#pragma once
// Small test commands for a window: a registry of its own that the window's
// dispatcher and key handler use, and a record of what ran.
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/input.h"
#include "ui/commands/registry.h"

namespace quibra::ui::testing {

inline ActionResult succeeds(ActionContext&) { return {}; }
inline ActionResult fails(ActionContext&) { return std::unexpected(std::string("it broke")); }
inline CommandState disabled(const ActionContext&) { return CommandState::Disabled; }
inline CommandState hidden(const ActionContext&) { return CommandState::Hidden; }

// The chord of a keystroke in its text form ("ctrl-shift-t"), for every
// system; the platform key as meta.
inline KeyBinding binding_of(std::string_view keystroke) {
  KeyBinding b;
  auto k = toolkit::Keystroke::parse(keystroke);
  if (!k) return b;
  if (k->modifiers.control) b.keys.push_back(KeyToken::ctrl());
  if (k->modifiers.alt) b.keys.push_back(KeyToken::alt());
  if (k->modifiers.shift) b.keys.push_back(KeyToken::shift());
  if (k->modifiers.platform) b.keys.push_back(KeyToken::meta());
  if (auto key = key_token_from_storage_key(k->key)) b.keys.push_back(std::move(*key));
  return b;
}

// A new folder for the test's files, removed with them.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char name[] = "/tmp/quibra-commands-XXXXXX";
    if (::mkdtemp(name)) path = name;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

struct Command {
  std::string_view id;
  CommandAction action = succeeds;
  WhenTest when = always_enabled;
  std::vector<KeyBinding> bindings = {};
};

class TestCommands {
 public:
  using Ran = std::vector<std::pair<std::string, ActionTriggerSource>>;

  TestCommands() = default;
  explicit TestCommands(std::vector<Command> commands) {
    for (Command& c : commands) add(std::move(c));
  }

  // Registers a command unless its id is there already.
  TestCommands& add(Command c) {
    if (registry->find(c.id)) return *this;
    const std::string& id = ids_->emplace_back(c.id);
    (void)registry->register_command(
        {.id = id, .title = id, .category = "Test", .bindings = std::move(c.bindings), .when = c.when, .action = c.action});
    return *this;
  }

  // A dispatcher over these commands that records every success here with
  // its source; a window given it runs them by key, menu and button.
  std::shared_ptr<ActionDispatcher> dispatcher() const {
    auto d = std::make_shared<ActionDispatcher>(registry);
    d->set_history_hook([ran = ran](std::string_view id, ActionTriggerSource source) { ran->emplace_back(id, source); });
    return d;
  }

  // The ids that ran, in order.
  std::vector<std::string> ran_ids() const {
    std::vector<std::string> out;
    for (const auto& [id, source] : *ran) out.push_back(id);
    return out;
  }

  std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
  std::shared_ptr<Ran> ran = std::make_shared<Ran>();

 private:
  // The registry keeps views of the ids.
  std::shared_ptr<std::deque<std::string>> ids_ = std::make_shared<std::deque<std::string>>();
};

}  // namespace quibra::ui::testing
