#include "app/settings_window.h"

namespace quibra::app::settings {
namespace {

const auto kDisplayFields = std::tuple{field("display_id", &DisplayRef::display_id)};

const auto kPositionFields = std::tuple{
    field("x", &WindowPosition::x, kRequired),
    field("y", &WindowPosition::y, kRequired),
};

const auto kSizeFields = std::tuple{
    field("width", &WindowSize::width, kRequired),
    field("height", &WindowSize::height, kRequired),
};

using W = WindowSettings;
const auto kWindowFields = std::tuple{
    field("display", &W::display),
    field("position", &W::position),
    field("size", &W::size),
    field("maximized", &W::maximized),
    field("fullscreen", &W::fullscreen),
    field("desktop", &W::desktop, kOmitWhenUnset),
};

}  // namespace

QUIBRA_SETTINGS_RECORD(DisplayRef, kDisplayFields)

QUIBRA_SETTINGS_RECORD(WindowPosition, kPositionFields)

QUIBRA_SETTINGS_RECORD(WindowSize, kSizeFields)

QUIBRA_SETTINGS_RECORD(WindowSettings, kWindowFields)

}  // namespace quibra::app::settings
