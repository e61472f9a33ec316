/*
 * Keeps commands in a map keyed by id, beside a list of pointers in registration order, and runs
 * them by id. Registration fills both containers together; lookups, effective bindings and
 * dispatch only read them. A dispatch goes through the lookup, the when-test, the action and last
 * the history hook, and stops at the first step that refuses.
 */
#include "ui/commands/registry.h"

#include <fmt/format.h>

#include "base/invariant.h"
#include "ui/shell/icon_assets.h"

namespace quibra::ui {

std::optional<std::string> command_icon_path(const CommandIcon& icon) {
  if (icon.kind == CommandIcon::Kind::AssetPath)
    return icon_assets::icon_asset_path(icon_assets::AssetPath{std::string(icon.text)});
  return icon_assets::icon_asset_path(icon_assets::IconName{std::string(icon.text)});
}

CommandState always_enabled(const ActionContext&) { return CommandState::Enabled; }

std::string RegistryError::debug_text() const { return fmt::format("DuplicateCommandId(\"{}\")", id); }

RegistryResult CommandRegistry::register_command(CommandDescriptor descriptor) {
  QUIBRA_INVARIANT(descriptor.action && descriptor.when, "a command has a when-test and an action");
  if (entries_.contains(descriptor.id))
    return std::unexpected(RegistryError{RegistryError::Kind::DuplicateCommandId, std::string(descriptor.id)});
  // Copied out first, because the emplace call below moves the descriptor that holds it.
  const std::string_view id = descriptor.id;
  auto [it, inserted] =
      entries_.emplace(id, Entry{std::move(descriptor), static_cast<uint32_t>(ordered_.size())});
  // A std::map does not relocate its nodes, so this pointer stays good while later commands are
  // added.
  ordered_.push_back(&it->second.descriptor);
  return {};
}

const CommandDescriptor* CommandRegistry::find(std::string_view id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second.descriptor;
}

std::vector<std::string_view> CommandRegistry::order() const {
  std::vector<std::string_view> ids;
  ids.reserve(ordered_.size());
  for (const CommandDescriptor* d : ordered_) ids.push_back(d->id);
  return ids;
}

std::optional<std::vector<KeyBinding>> CommandRegistry::effective_bindings(
    std::string_view id, const KeyBindingOverrides* overrides) const {
  const CommandDescriptor* d = find(id);
  if (!d) return std::nullopt;
  if (overrides)
    if (auto it = overrides->find(id); it != overrides->end()) return it->second;
  return d->bindings;
}

DispatchOutcome ActionDispatcher::dispatch(ActionTriggerSource source, std::string_view id,
                                           ActionContext& context) const {
  // Written before the lookup, so the context keeps the new source even when the id turns out to
  // be unknown.
  context.source = source;
  const CommandDescriptor* d = registry_ ? registry_->find(id) : nullptr;
  if (!d) return {DispatchOutcome::Unknown, {}};
  switch (d->when(context)) {
    case CommandState::Enabled: break;
    case CommandState::Disabled: return {DispatchOutcome::Disabled, {}};
    default: return {DispatchOutcome::Hidden, {}};
  }
  ActionResult result = d->action(context);
  if (!result) return {DispatchOutcome::Failed, std::move(result.error())};
  // Reached only after a success, and given the descriptor's own id rather than the caller's text.
  if (history_hook_) history_hook_(d->id, source);
  return {DispatchOutcome::Done, {}};
}

}  // namespace quibra::ui
