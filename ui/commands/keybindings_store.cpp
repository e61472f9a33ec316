/*
 * Reads and writes the user's key-binding overrides as JSON. Loading takes the bytes through plain
 * file records to key tokens, dropping what cannot be used; saving goes the other way and leaves
 * out lists equal to the defaults. Both directions look commands up in the registry, so it must be
 * filled first: an unregistered command's entry is lost on loading and not written on saving.
 */
#include "ui/commands/keybindings_store.h"

#include <fmt/format.h>

#include <array>

#include "app/settings_json.h"
#include "base/state_file.h"
#include "ui/commands/registry.h"

namespace quibra::ui::keybindings_store {

// Kept apart from `BindingOs`, so the spelling in the file does not depend on the enum the rest of
// the program uses.
enum class StorageOs : uint8_t { Windows, MacOS, Linux };

}  // namespace quibra::ui::keybindings_store

namespace quibra::app::settings {
// A specialization has to stand in a namespace enclosing its template, so the surrounding
// namespace is closed and reopened around it. It comes before the records that read and write a
// `StorageOs`.
template <>
struct EnumNames<ui::keybindings_store::StorageOs> {
  // In the order of the enumerators; these words are the file format, so changing one would make
  // existing files unreadable.
  static constexpr std::array<std::string_view, 3> names{"windows", "mac_o_s", "linux"};
};
}  // namespace quibra::app::settings

namespace quibra::ui::keybindings_store {

namespace fs = std::filesystem;
namespace json = base::json;
using app::settings::field;
using app::settings::kRequired;
using app::settings::ReadOptions;
using app::settings::record;

namespace {

struct BindingEntry {
  std::optional<StorageOs> os;  // none: every system
  std::vector<std::string> keys;
};
struct OverrideEntry {
  std::string command;
  std::vector<BindingEntry> bindings;
};
struct KeybindingsFile {
  uint32_t version = 0;
  std::vector<OverrideEntry> overrides;
};

// Only `os` may be left out, which means every system, as null does.
const auto kBindingFields = record("struct BindingEntry", field("os", &BindingEntry::os),
                                   field("keys", &BindingEntry::keys, kRequired));
const auto kOverrideFields = record("struct OverrideEntry", field("command", &OverrideEntry::command, kRequired),
                                    field("bindings", &OverrideEntry::bindings, kRequired));
const auto kFileFields = record("struct KeybindingsFile", field("version", &KeybindingsFile::version, kRequired),
                                field("overrides", &KeybindingsFile::overrides, kRequired));

QUIBRA_SETTINGS_RECORD(BindingEntry, kBindingFields)
QUIBRA_SETTINGS_RECORD(OverrideEntry, kOverrideFields)
QUIBRA_SETTINGS_RECORD(KeybindingsFile, kFileFields)

constexpr uint32_t kVersion = 1;

// Mapped case by case, not by cast, so neither enum depends on the other's order. No system stays
// no system.
std::optional<BindingOs> binding_os(std::optional<StorageOs> os) {
  if (!os) return std::nullopt;
  switch (*os) {
    case StorageOs::Windows: return BindingOs::Windows;
    case StorageOs::MacOS: return BindingOs::Mac;
    case StorageOs::Linux: return BindingOs::Linux;
  }
  return std::nullopt;
}

std::optional<StorageOs> storage_os(std::optional<BindingOs> os) {
  if (!os) return std::nullopt;
  switch (*os) {
    case BindingOs::Windows: return StorageOs::Windows;
    case BindingOs::Mac: return StorageOs::MacOS;
    case BindingOs::Linux: return StorageOs::Linux;
  }
  return std::nullopt;
}

}  // namespace

fs::path beside_settings(const fs::path& settings_path, std::string_view file_name) {
  const fs::path folder = settings_path.parent_path();
  return (folder.empty() ? fs::path(".") : folder) / file_name;
}

fs::path keybindings_path(const fs::path& settings_path) { return beside_settings(settings_path, kFileName); }

// The result views either a literal or the argument itself, so it must not outlive the argument's
// text.
std::string_view current_command_id(std::string_view id) {
  if (id == "session.swap-sides") return "session.swap_sides";
  if (id == "editor.monospaceNames.toggle") return "editor.monospace_names.toggle";
  return id;
}

KeyBindingOverrides overrides_from_text(std::string_view text, const CommandRegistry& registry) {
  // The message is dropped here; a caller that wants to report it uses the checked form.
  auto checked = checked_overrides_from_text(text, registry);
  return checked ? std::move(*checked) : KeyBindingOverrides{};
}

std::expected<KeyBindingOverrides, std::string> checked_overrides_from_text(std::string_view text,
                                                                            const CommandRegistry& registry) {
  KeyBindingOverrides overrides;
  auto file = app::settings::deserialize<KeybindingsFile>(text);
  // Errors in the text's form or version refuse the whole file, while the loop below drops single
  // entries and keeps the others.
  if (!file) return std::unexpected(file.error().message);
  if (file->version != kVersion)
    return std::unexpected(fmt::format("version {} of the key bindings file is not known", file->version));
  for (OverrideEntry& entry : file->overrides) {
    const std::string_view id = current_command_id(entry.command);
    if (!registry.find(id)) continue;
    std::vector<KeyBinding> list;
    for (const BindingEntry& b : entry.bindings) {
      KeyBinding binding{{}, binding_os(b.os)};
      for (const std::string& key : b.keys)
        if (auto token = key_token_from_storage_key(key)) binding.keys.push_back(std::move(*token));
      // Keys that did not read are already gone: "ctrl", "", "n" is kept as ctrl+n, while a single
      // "" leaves nothing and drops the binding.
      if (!binding.keys.empty()) list.push_back(std::move(binding));
    }
    // An entry whose bindings were all unreadable says nothing; one that
    // gave none unbinds the command.
    if (list.empty() && !entry.bindings.empty()) continue;
    // The later entry of a command replaces the earlier one, also when one uses the old id and the
    // other the new. A later entry skipped above leaves the earlier one standing.
    overrides.insert_or_assign(std::string(id), std::move(list));
  }
  return overrides;
}

std::string overrides_to_text(const CommandRegistry& registry, const KeyBindingOverrides& overrides) {
  KeybindingsFile file{kVersion, {}};
  for (const auto& [id, list] : overrides) {
    const CommandDescriptor* d = registry.find(id);
    // Lists are compared in order, so the defaults rearranged count as an override. An empty list
    // for a command without defaults equals them and is not written.
    if (!d || list == d->bindings) continue;
    OverrideEntry entry{id, {}};
    for (const KeyBinding& b : list) {
      BindingEntry stored{storage_os(b.os), {}};
      // A named key "p" and the character p both become `p`, so the difference between them does
      // not survive a save.
      for (const KeyToken& t : b.keys) stored.keys.push_back(key_token_to_storage_key(t));
      entry.bindings.push_back(std::move(stored));
    }
    file.overrides.push_back(std::move(entry));
  }
  return app::settings::serialize(file);
}

KeyBindingOverrides load_keybinding_overrides(const fs::path& settings_path, const CommandRegistry& registry) {
  auto bytes = base::state_file::read_bytes(keybindings_path(settings_path));
  if (!bytes) return {};
  return overrides_from_text(*bytes, registry);
}

base::IoResult<void> save_keybinding_overrides(const fs::path& settings_path, const CommandRegistry& registry,
                                               const KeyBindingOverrides& overrides) {
  return base::state_file::write_bytes_atomically(keybindings_path(settings_path),
                                                  overrides_to_text(registry, overrides));
}

}  // namespace quibra::ui::keybindings_store
