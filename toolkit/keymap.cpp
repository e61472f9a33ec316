/*
 * Turns binding text into keystroke lists and picks the binding that answers the keys typed so
 * far. Bindings stay in the order they were added, and a lookup scans them once, tracking the best
 * complete binding and the deepest one that still needs keys. Comparing those two depths decides
 * between acting and waiting. No half-typed chord is kept here, so callers pass the whole sequence
 * each time.
 */
#include "toolkit/keymap.h"

namespace quibra::toolkit {

bool keystroke_matches(const Keystroke& binding, const Keystroke& typed) {
  if (binding.modifiers != typed.modifiers || binding.key.size() != typed.key.size()) return false;
  for (size_t i = 0; i < binding.key.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(binding.key[i]) != lower(typed.key[i])) return false;
  }
  return true;
}

bool Keymap::add(std::string_view text, std::optional<std::string> action, std::string context) {
  KeyBinding b{{}, std::move(action), std::move(context)};
  while (!text.empty()) {
    size_t sp = text.find(' ');
    std::string_view part = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    if (part.empty()) continue;
    auto k = Keystroke::parse(part);
    if (!k) return false;
    b.keystrokes.push_back(std::move(*k));
  }
  if (b.keystrokes.empty()) return false;
  // Reached only once the whole text has parsed, so a bad keystroke leaves the list unchanged.
  bindings_.push_back(std::move(b));
  return true;
}

Keymap::Match Keymap::match(std::span<const Keystroke> typed,
                            std::span<const std::string> contexts) const {
  // Depth of a binding's context in the stack: -1 for every context, none
  // when its context is not active.
  auto depth_of = [&](const std::string& ctx) -> std::optional<int> {
    // Ranks below index 0, so a binding for an active named context beats one for every context.
    if (ctx.empty()) return -1;
    for (int i = int(contexts.size()) - 1; i >= 0; --i)
      if (contexts[size_t(i)] == ctx) return i;
    return std::nullopt;
  };
  std::optional<int> best_depth, pending_depth;
  const KeyBinding* best = nullptr;
  for (const KeyBinding& b : bindings_) {
    auto depth = depth_of(b.context);
    if (!depth || b.keystrokes.size() < typed.size()) continue;
    bool prefix = true;
    for (size_t i = 0; i < typed.size() && prefix; ++i) prefix = keystroke_matches(b.keystrokes[i], typed[i]);
    if (!prefix) continue;
    if (b.keystrokes.size() == typed.size()) {
      // With >=, a later binding replaces an earlier one of equal depth.
      if (!best_depth || *depth >= *best_depth) {
        best_depth = depth;
        best = &b;
      }
    } else if (!pending_depth || *depth > *pending_depth) {
      pending_depth = depth;
    }
  }
  // A longer chord in a context at least as deep waits for its next key.
  if (pending_depth && (!best_depth || *pending_depth >= *best_depth)) return {Match::Kind::Pending, {}};
  if (!best) return {};
  // It won on depth like any other, so wider bindings stay hidden.
  if (!best->action) return {Match::Kind::NoAction, {}};
  return {Match::Kind::Action, *best->action};
}

}  // namespace quibra::toolkit
