#pragma once
// Window placement and bottom-panel records, embedded by the layout and
// workbench state files (not by settings.json).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings_enum.h"
#include "app/settings_json.h"

namespace quibra::app::settings {

enum class PanelView : std::uint8_t { Log, Debug, Terminal };

template <>
struct EnumNames<PanelView> {
  static constexpr std::array<std::string_view, 3> names{"log", "debug", "terminal"};
};

struct DisplayRef {
  // A display UUID in hyphenated form, or "id-" and the display's number.
  std::optional<std::string> display_id;

  bool operator==(const DisplayRef&) const = default;
};

// Both members are required in the file.
struct WindowPosition {
  float x = 0.0f;
  float y = 0.0f;

  bool operator==(const WindowPosition&) const = default;
};

struct WindowSize {
  float width = 1280.0f;
  float height = 800.0f;

  bool operator==(const WindowSize&) const = default;
};

// Bounds in the window system's logical pixels. Values are kept as read;
// fitting them to the displays is the placer's job.
struct WindowSettings {
  DisplayRef display;
  WindowPosition position;
  WindowSize size;
  bool maximized = false;
  bool fullscreen = false;
  std::optional<std::string> desktop;  // kept as read, written only when set

  bool operator==(const WindowSettings&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(DisplayRef);
QUIBRA_DECLARE_SETTINGS_RECORD(WindowPosition);
QUIBRA_DECLARE_SETTINGS_RECORD(WindowSize);
QUIBRA_DECLARE_SETTINGS_RECORD(WindowSettings);

}  // namespace quibra::app::settings
