/*
 * Parses the chord notation, compares chords with keystrokes, finds the command a keystroke runs
 * and picks the binding to show. Both public resolvers end in `resolve`, which merges the
 * overrides with the registry's id-ordered entries, marks the overridden commands and then scans
 * the defaults of the rest. `shown_binding` works apart from this: its caller hands it the
 * effective list. No state is kept between calls.
 */
#include "ui/commands/keybindings.h"

#include <limits>

#include "base/utf8.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The name "plus" is needed because `chord` splits its text at every '+', so that character cannot
// be written there as a key. It accepts "=" as well as "+".
bool named_key_matches(std::string_view name, std::string_view key) {
  if (equal_ignoring_ascii_case(name, key)) return true;
  if (equal_ignoring_ascii_case(name, "plus")) return key == "+" || key == "=";
  if (equal_ignoring_ascii_case(name, "minus")) return key == "-";
  return false;
}

// Compared as UTF-8 text: the case of ASCII letters is ignored, other characters must agree byte
// for byte.
bool char_key_matches(char32_t c, std::string_view key) {
  std::string bytes;  // at most four: no allocation
  base::append_utf8(bytes, c);
  return equal_ignoring_ascii_case(bytes, key);
}

// Bare F5 only: shift+f5 has two tokens and does not count. The exact comparison relies on names
// being held in lower case.
bool lone_f5(const KeyBinding& b) {
  return b.keys.size() == 1 && b.keys[0].kind == KeyTokenKind::Named && b.keys[0].name == "f5";
}

using Family = std::function<bool(std::string_view)>;
// Greater than a real registration position, so the first match always passes the `<` tests below.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Whether one of the bindings of exactly `os` (none: every system) matches.
bool any_matches(std::span<const KeyBinding> bindings, std::optional<BindingOs> os, const toolkit::Keystroke& k) {
  for (const KeyBinding& b : bindings)
    if (b.os == os && binding_matches_keystroke(b, k)) return true;
  return false;
}

std::optional<std::string_view> resolve(const CommandRegistry& registry, const KeyBindingOverrides* overrides,
                                        BindingOs os, const toolkit::Keystroke& k, const Family* family) {
  const auto ordered = registry.ordered();
  // Registration positions of the commands with an override entry; both maps
  // are in byte order of the ids, so one merge finds them.
  std::vector<bool> overridden;
  // Without overrides the vector stays empty, which the default passes read as nothing overridden.
  if (overrides && !overrides->empty()) {
    overridden.assign(ordered.size(), false);
    uint32_t first_for_os = kNone, first_for_all = kNone;
    const auto& entries = registry.entries();
    auto r = entries.begin();
    for (const auto& [id, list] : *overrides) {
      while (r != entries.end() && r->first < std::string_view(id)) ++r;
      // The ids still to come sort after the registry's last one, so none of them is registered.
      if (r == entries.end()) break;
      // An override for an unregistered id is passed over; `r` stays where it is, as the next id
      // may match it.
      if (r->first != std::string_view(id)) continue;
      if (family && !(*family)(r->first)) continue;
      const uint32_t at = r->second.position;
      // Marked before the list is looked at, so that an empty or non-matching list also keeps the
      // defaults from running.
      overridden[at] = true;
      // The merge runs in id order, not registration order, so it cannot stop at a match and keeps
      // the smallest position. If find.open at 5 and then tab.new at 2 both match, tab.new wins.
      if (at < first_for_os && any_matches(list, os, k)) first_for_os = at;
      if (at < first_for_all && any_matches(list, std::nullopt, k)) first_for_all = at;
    }
    // A match for this system wins even over an earlier registered one for every system: position
    // 9 here beats position 1 there.
    if (first_for_os != kNone) return ordered[first_for_os]->id;
    if (first_for_all != kNone) return ordered[first_for_all]->id;
  }
  for (const std::optional<BindingOs> pass : {std::optional<BindingOs>(os), std::optional<BindingOs>()}) {
    // The whole registry is scanned for one pass before the next begins, so a late command bound
    // for this system beats an early one bound for all.
    for (uint32_t at = 0; at < ordered.size(); ++at) {
      if (!overridden.empty() && overridden[at]) continue;
      const CommandDescriptor& d = *ordered[at];
      if (family && !(*family)(d.id)) continue;
      if (any_matches(d.bindings, pass, k)) return d.id;
    }
  }
  return std::nullopt;
}

}  // namespace

// Empty pieces are skipped, so "ctrl++" yields just the ctrl token.
KeyBinding chord(std::string_view keys, std::optional<BindingOs> os) {
  KeyBinding binding{{}, os};
  while (!keys.empty()) {
    const size_t plus = keys.find('+');
    if (auto token = key_token_from_storage_key(keys.substr(0, plus))) binding.keys.push_back(std::move(*token));
    if (plus == std::string_view::npos) break;
    keys.remove_prefix(plus + 1);
  }
  return binding;
}

std::vector<KeyBinding> ctrl_or_cmd(std::string_view rest) {
  // Without this case an empty `rest` would leave a trailing "+".
  const std::string tail = rest.empty() ? std::string() : "+" + std::string(rest);
  return {chord("ctrl" + tail, BindingOs::Windows), chord("ctrl" + tail, BindingOs::Linux),
          chord("cmd" + tail, BindingOs::Mac)};
}

bool binding_matches_keystroke(const KeyBinding& binding, const toolkit::Keystroke& keystroke) {
  bool control = false, platform = false, alt = false, shift = false;
  const KeyToken* key = nullptr;
  for (const KeyToken& t : binding.keys) {
    switch (t.kind) {
      case KeyTokenKind::Ctrl: control = true; break;
      // Cmd and Meta stand for the same held modifier, so cmd+t and meta+t match alike although
      // their tokens compare unequal.
      case KeyTokenKind::Cmd:
      case KeyTokenKind::Meta: platform = true; break;
      case KeyTokenKind::Alt: alt = true; break;
      case KeyTokenKind::Shift: shift = true; break;
      case KeyTokenKind::Char:
      case KeyTokenKind::Named:
        // The first character or named key counts; further ones in the chord are ignored.
        if (!key) key = &t;
        break;
    }
  }
  if (!key) return false;
  const toolkit::Modifiers& m = keystroke.modifiers;
  if (m.control != control || m.platform != platform || m.alt != alt) return false;
  // Plus sits on a shifted key on many layouts: it is its own key either way.
  const bool plus = key->kind == KeyTokenKind::Named && equal_ignoring_ascii_case(key->name, "plus");
  // For ctrl+plus the keystroke may come as "=" without Shift or as "+" with it, and both match.
  if (!plus && m.shift != shift) return false;
  if (key->kind == KeyTokenKind::Char) return char_key_matches(key->character, keystroke.key);
  return named_key_matches(key->name, keystroke.key);
}

std::optional<std::string_view> resolve_command_for_keystroke(const CommandRegistry& registry,
                                                              const KeyBindingOverrides* overrides, BindingOs os,
                                                              const toolkit::Keystroke& keystroke) {
  return resolve(registry, overrides, os, keystroke, nullptr);
}

std::optional<std::string_view> resolve_command_among(const CommandRegistry& registry,
                                                      const KeyBindingOverrides* overrides, BindingOs os,
                                                      const toolkit::Keystroke& keystroke, const Family& family) {
  // An empty `std::function` becomes a null pointer, meaning no filter; calling it would throw.
  return resolve(registry, overrides, os, keystroke, family ? &family : nullptr);
}

namespace {

struct FixedHint {
  std::string_view id;
  std::string_view keys;
  std::string_view mac_keys;
};

// Keys the explorer and the compare view handle themselves, shown beside
// commands that have no binding of their own.
constexpr FixedHint kFixedHints[] = {
    {"explorer.copy", "f5", "f5"},
    {"explorer.move", "f6", "f6"},
    {"explorer.paste", "ctrl+v", "cmd+v"},
    {"explorer.rename", "f2", "f2"},
    {"explorer.delete", "f8", "f8"},
    {"selection.paste", "ctrl+v", "cmd+v"},
    {"selection.rename", "f2", "f2"},
    {"explorer.new_file", "shift+f4", "shift+f4"},
    {"selection.copy_path", "ctrl+shift+c", "alt+cmd+c"},
    {"explorer.new_folder", "f7", "f7"},
    {"explorer.copy_beside", "shift+f5", "shift+f5"},
    {"selection.copy_relative_path", "ctrl+alt+shift+c", "shift+alt+cmd+c"},
};

}  // namespace

std::optional<KeyBinding> shown_binding(std::string_view id, std::span<const KeyBinding> bindings, BindingOs os,
                                        bool explorer_tab_active) {
  auto first = [&](std::optional<BindingOs> of, bool skip_f5) -> std::optional<KeyBinding> {
    for (const KeyBinding& b : bindings)
      if (b.os == of && !(skip_f5 && lone_f5(b))) return b;
    return std::nullopt;
  };
  // With f5 and ctrl+r bound for this system, an explorer tab shows ctrl+r and other tabs show f5,
  // the first in the list.
  if (id == "session.refresh" && explorer_tab_active) {
    if (auto b = first(os, true)) return b;
    if (auto b = first(std::nullopt, true)) return b;
  }
  if (!bindings.empty()) {
    if (auto b = first(os, false)) return b;
    // A binding of another system does nothing here: none is shown.
    return first(std::nullopt, false);
  }
  // Reached only with an empty list. The chord is made without a system, since the right text for
  // `os` is already chosen.
  for (const FixedHint& hint : kFixedHints)
    if (hint.id == id) return chord(os == BindingOs::Mac ? hint.mac_keys : hint.keys);
  return std::nullopt;
}

}  // namespace quibra::ui
