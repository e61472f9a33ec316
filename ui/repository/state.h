#pragma once
// A repository tab's state. Only what the window's keys look at is built:
// the history's find and the filter field, each input absent until shown.
#include <optional>
#include <string>

#include "toolkit/components/text_input.h"

namespace quibra::ui {
struct RepositoryTabState {
  bool find_open = false;
  std::optional<toolkit::TextInput> find_input;
  std::optional<toolkit::TextInput> filter_input;
  // The panel's caption summary; none until the panel has read its state.
  std::optional<std::string> caption_summary;
};
}  // namespace quibra::ui
