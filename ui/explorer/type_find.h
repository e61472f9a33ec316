#pragma once
// What a keystroke means to an open or a starting type-to-find.
#include <cstdint>
#include <string>

#include "toolkit/input.h"

namespace quibra::ui::type_find {

struct FindKey {
  enum class Kind : uint8_t { Text, Backspace, Escape, Enter, Down, Up, Other };
  Kind kind = Kind::Other;
  std::string text;  // for Text
  bool operator==(const FindKey&) const = default;
};

// Shift+Up and Shift+Down are Other: they extend the selection instead.
FindKey find_key(const toolkit::Keystroke& k);

}  // namespace quibra::ui::type_find
