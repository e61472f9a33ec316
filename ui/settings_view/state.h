#pragma once
// A settings tab's state: the page it was last asked to show, the free-text
// rows it keeps between frames, and the controls that remember what the
// user is typing or pointing at.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/components/text_input.h"

namespace quibra::ui {

struct SettingsPage {
  enum Id : std::uint8_t {
    General,
    Appearance,
    Content,
    Comparison,
    Terminal,
    Repository,
    Keyboard,
    Advanced,
    None = 255,
  };
  static constexpr std::uint8_t kCount = 8;

  Id id = General;

  // The page of an exact, lower-case id; None for any other text.
  static SettingsPage from_id(std::string_view text);
  std::string_view title() const;
  bool operator==(const SettingsPage&) const = default;
};

// One free-text row. `text` is what the input is known to hold: the last
// derived text written into it, or the last text typed.
struct TextRow {
  std::string text;
  toolkit::TextInput input;
  toolkit::Subscription subscription;
  // Set while the last typed text was refused; holds the derived text at
  // that moment, so the typed text stays until the setting itself moves.
  std::optional<std::string> refused_over;
};

// The controls of number, dropdown and font rows, kept by row id.
struct SettingsRowControls;

struct SettingsTabState {
  std::optional<TextRow> program_row;
  std::optional<TextRow> args_row;
  std::optional<TextRow> git_row;
  // Page requests that changed the page; a new value starts the frame's own
  // state (search, selected page) afresh.
  std::uint64_t revision = 0;
  SettingsPage page;
  std::shared_ptr<SettingsRowControls> controls;
};

}  // namespace quibra::ui
