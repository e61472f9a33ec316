#pragma once
// Keystrokes to named actions, per key context. A binding without an action
// ("no action") claims its keys in its context so that they pass through to
// the focused element's own key listeners instead of a wider binding.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/input.h"

namespace quibra::toolkit {

struct KeyBinding {
  std::vector<Keystroke> keystrokes;   // a chord sequence, usually one
  std::optional<std::string> action;   // none: "no action"
  std::string context;                 // empty: every context
};

class Keymap {
 public:
  // `keystrokes` in text form, space-separated ("ctrl-k ctrl-s"). False
  // when the text names no keystroke.
  bool add(std::string_view keystrokes, std::optional<std::string> action, std::string context = {});
  void add(KeyBinding binding) { bindings_.push_back(std::move(binding)); }

  struct Match {
    enum class Kind { None, Pending, Action, NoAction } kind = Kind::None;
    std::string action;
    bool operator==(const Match&) const = default;
  };
  // `typed` is the chord so far, ending with the new keystroke; `contexts`
  // runs from the window's root to the focused element. The binding of the
  // innermost context wins, and among equals the one added last.
  Match match(std::span<const Keystroke> typed, std::span<const std::string> contexts) const;

  const std::vector<KeyBinding>& bindings() const { return bindings_; }

 private:
  std::vector<KeyBinding> bindings_;
};

// Modifiers and key names equal; the typed text plays no part.
bool keystroke_matches(const Keystroke& binding, const Keystroke& typed);

}  // namespace quibra::toolkit
