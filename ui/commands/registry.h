#pragma once
// The command registry, the per-window dispatcher and the command history.
// Not built yet: the shell and the root view keep empty slots of these.
namespace quibra::ui {

struct CommandRegistry {};
struct ActionDispatcher {};
struct CommandHistoryStore {};
struct KeyBindingOverrides {};

}  // namespace quibra::ui
