#pragma once
// The command registry, the per-window dispatcher and the command history.
// Not built yet: the shell and the root view keep empty slots of these, and
// the dispatcher runs whatever stand-in is given to it.
#include <cstdint>
#include <functional>
#include <string>
#include <map>
#include <string_view>
#include <vector>

namespace quibra::ui {

// What set a command off.
enum class CommandSource : uint8_t { Keyboard, Menu, Palette, Button };

enum class DispatchOutcome : uint8_t { Ran, Disabled, Hidden, Unknown, Failed };
struct DispatchResult {
  DispatchOutcome outcome = DispatchOutcome::Unknown;
  std::string failure;  // with Failed
  bool ok() const { return outcome == DispatchOutcome::Ran; }
  bool operator==(const DispatchResult&) const = default;
};

struct CommandRegistry {};
struct ActionDispatcher {
  // Until the registry holds commands, every id is unknown unless a stand-in
  // runs it.
  std::function<DispatchResult(std::string_view id, CommandSource source)> stand_in;
  DispatchResult dispatch(std::string_view id, CommandSource source) const {
    return stand_in ? stand_in(id, source) : DispatchResult{};
  }
};
struct CommandHistoryStore {};
// The user's own key bindings: command id to keystrokes ("ctrl-k").
struct KeyBindingOverrides {
  std::map<std::string, std::vector<std::string>> bindings;
};

}  // namespace quibra::ui
