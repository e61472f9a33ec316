/*
 * Builds the descriptors of the find commands and registers them in a fixed order. A row joins
 * default bindings, a visibility test, an action and a tooltip; except for the undo of Replace
 * All, the actions come from one template that differs only in the `FindRequest` value it passes
 * on. The visibility tests ask about the active tab at the time of the call, and no state is kept
 * here. The rows for stepping and for the selection are built by functions of their own and
 * appended last.
 */
#include "ui/commands/find_commands.h"

#include "ui/commands/request_commands.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::find_commands {

using namespace request_commands;
using request_codes::FindRequest;

namespace {

// The request is a template argument, so each kind gives a function of its own that a row can name
// directly, with nothing captured.
template <FindRequest Kind>
ActionResult find_request_of(ActionContext& c) {
  return put<&UiRoot::find_request, Kind>(c);
}

CommandDescriptor row(std::string_view id, std::string_view title, std::string_view icon,
                      std::vector<KeyBinding> bindings, WhenTest when, CommandAction action, TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = "Find",
          .icon = CommandIcon::named(icon),
          .bindings = std::move(bindings),
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

// find.toggle shows the same tooltip.
constexpr auto tooltip_find_open = hinted_tooltip<"Find in files", "Ctrl/Cmd + F">;

CommandDescriptor command_find_next() {
  return row("find.next", "Find: Next Match", "chevron-down", primary_bindings({KeyToken::chr('g')}), when_find_tab,
             find_request_of<FindRequest::Next>, hinted_tooltip<"Next match", "Ctrl/Cmd + G">);
}
CommandDescriptor command_find_prev() {
  return row("find.prev", "Find: Previous Match", "chevron-up",
             primary_bindings({KeyToken::shift(), KeyToken::chr('g')}), when_find_tab, find_request_of<FindRequest::Previous>,
             hinted_tooltip<"Previous match", "Ctrl/Cmd + Shift + G">);
}
CommandDescriptor command_find_use_selection() {
  return row("find.use_selection", "Find: Use Selection for Find", "text-cursor", primary_bindings({KeyToken::chr('e')}),
             when_editor_tab, find_request_of<FindRequest::UseSelection>, hinted_tooltip<"Use selection for find", "Ctrl/Cmd + E">);
}

}  // namespace

// The keys are appended unchanged, so they must already stand in display order: shift, g gives
// ctrl shift g twice and cmd shift g. An empty list would give lone modifiers, which match no
// keystroke.
std::vector<KeyBinding> primary_bindings(const std::vector<KeyToken>& keys) {
  const auto with = [&](KeyToken modifier, BindingOs os) {
    KeyBinding b{{std::move(modifier)}, os};
    b.keys.insert(b.keys.end(), keys.begin(), keys.end());
    return b;
  };
  return {with(KeyToken::ctrl(), BindingOs::Windows), with(KeyToken::ctrl(), BindingOs::Linux),
          with(KeyToken::cmd(), BindingOs::Mac)};
}

CommandState when_find_tab(const ActionContext& c) {
  return active_is(c, TabKind::Settings) ? CommandState::Hidden : CommandState::Enabled;
}

CommandState when_editor_tab(const ActionContext& c) {
  return active_is_compare_or_explorer(c) ? CommandState::Enabled : CommandState::Hidden;
}

std::vector<CommandDescriptor> commands() {
  std::vector<CommandDescriptor> out;
  out.push_back(row("find.open", "Find: Open Find Bar", "search", primary_bindings({KeyToken::chr('f')}),
                    when_find_tab, find_request_of<FindRequest::Open>, tooltip_find_open));
  // No default chord on any system; a binding can only come from the user's overrides.
  out.push_back(row("find.toggle", "Find: Show or Hide Find Bar", "search", {}, when_find_tab,
                    find_request_of<FindRequest::Toggle>, tooltip_find_open));
  // Spelled out instead of using `primary_bindings`, because the Mac chord differs in its key and
  // not just in its modifier.
  out.push_back(row("find.replace", "Find: Replace", "search",
                    {chord("ctrl+h", BindingOs::Windows), chord("ctrl+h", BindingOs::Linux),
                     chord("cmd+alt+f", BindingOs::Mac)},
                    when_editor_tab, find_request_of<FindRequest::Replace>,
                    hinted_tooltip<"Replace in files", "Cmd + Option + F / Ctrl + H">));
  // Raises a member of its own on the root, so undo is no `FindRequest` value.
  out.push_back(row("find.undo_replace_all", "Find: Undo Replace All", "undo-2", {}, when_editor_tab,
                    raise<&UiRoot::undo_replace_all_requested>, fixed_tooltip<"Undo the last Replace All">));
  // Position counts: when two commands match a keystroke in the same pass, the earlier registered
  // one runs.
  out.push_back(command_find_next());
  out.push_back(command_find_prev());
  out.push_back(command_find_use_selection());
  return out;
}

RegistryResult register_find_commands(CommandRegistry& registry) { return register_in_order(registry, commands()); }

}  // namespace quibra::ui::find_commands
