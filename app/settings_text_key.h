#pragma once
// The settings view's free-text rows: what a typed text does to the settings.
#include <cstdint>
#include <string_view>

#include "app/settings.h"

namespace quibra::app::settings {

struct TextKey {
  enum Which : std::uint8_t { ShellProgram, ShellArguments, GitPath };

  // Writes one row's text. A text still holding a control character (other
  // than a tab) after trimming changes nothing: a NUL would cut the program
  // short and a line break cannot be shown in a one-line row. The arguments
  // stay a list, to be handed over as an argument vector, never as one line.
  static void write(Which key, Settings& settings, std::string_view text);
};

}  // namespace quibra::app::settings
