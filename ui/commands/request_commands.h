#pragma once
// What the command groups that only leave requests for the next frame are
// made of: the active tab's kind for their when-tests, actions that set one
// request field of the root view, fixed tooltips, and registration of a
// table in its order. Every piece is a plain function: none holds state.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/active_tab_kind.h"
#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::request_commands {

// The kind of the window's active tab.
inline TabKind active_kind(const ActionContext& c) { return active_tab_kind(c.root); }
inline bool active_is(const ActionContext& c, TabKind kind) { return active_kind(c) == kind; }
inline bool active_is_compare_or_explorer(const ActionContext& c) {
  const TabKind kind = active_kind(c);
  return kind == TabKind::Compare || kind == TabKind::Explore;
}

// Sets a flag of the root view.
template <bool UiRoot::*Flag>
ActionResult raise(ActionContext& c) {
  c.root.*Flag = true;
  return {};
}

// Sets a one-byte request of the root view; a later one replaces it.
template <uint8_t UiRoot::*Field, auto Code>
ActionResult put(ActionContext& c) {
  c.root.*Field = uint8_t(Code);
  return {};
}

// A text usable as a template argument, so that a tooltip is one function.
template <size_t N>
struct Text {
  char chars[N];
  constexpr Text(const char (&s)[N]) { std::copy_n(s, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

template <Text T>
CommandTooltip fixed_tooltip(const ActionContext&) {
  return {std::string(T.view()), std::nullopt};
}
template <Text T, Text Hint>
CommandTooltip hinted_tooltip(const ActionContext&) {
  return {std::string(T.view()), Hint.view()};
}

// Registers the table's commands in order, stopping at the first error.
inline RegistryResult register_in_order(CommandRegistry& registry, std::vector<CommandDescriptor> table) {
  for (CommandDescriptor& d : table)
    if (RegistryResult r = registry.register_command(std::move(d)); !r) return r;
  return {};
}

}  // namespace quibra::ui::request_commands
