#pragma once
// A fixed panel that explains how a location names more than a folder: an
// archive read as a folder, a git revision's tree and one folder of it.
#include <string_view>

#include "toolkit/element.h"

namespace quibra::toolkit {
class App;
}

namespace quibra::ui {

namespace path_hints {

// The examples' column, before the text scale.
inline constexpr float kExampleWidth = 190;
inline constexpr float kTextSize = 12;

struct Example {
  std::string_view example;
  std::string_view explanation;
};

}  // namespace path_hints

// Reads the theme's muted colour and monospace family; holds no state.
toolkit::AnyElement path_syntax_hints(toolkit::App& app, float text_scale);

}  // namespace quibra::ui
