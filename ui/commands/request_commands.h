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
#include <type_traits>
#include <variant>
#include <vector>

#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::request_commands {

// In the order of the tab contexts.
enum class TabType : uint8_t { Compare, Explorer, Settings, Repository };
static_assert(std::is_same_v<std::variant_alternative_t<0, app::SessionContext::Value>, app::CompareSessionContext> &&
              std::is_same_v<std::variant_alternative_t<1, app::SessionContext::Value>, app::ExplorerContext> &&
              std::is_same_v<std::variant_alternative_t<2, app::SessionContext::Value>, app::SettingsContext> &&
              std::is_same_v<std::variant_alternative_t<3, app::SessionContext::Value>, app::RepositoryContext>);

// The kind of the window's active tab.
inline TabType active_kind(const ActionContext& c) {
  return TabType(c.root.state.tabs().active_tab().context.value.index());
}
inline bool active_is(const ActionContext& c, TabType kind) { return active_kind(c) == kind; }
inline bool active_is_compare_or_explorer(const ActionContext& c) {
  const TabType kind = active_kind(c);
  return kind == TabType::Compare || kind == TabType::Explorer;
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
