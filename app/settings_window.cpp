/*
 * Maps the JSON keys of the window records to their members through one table of fields per
 * record, which `QUIBRA_SETTINGS_RECORD` then ties to the type. Keys are written in table order,
 * and the "struct ..." names show up in the error messages for wrong types.
 */
#include "app/settings_window.h"

namespace quibra::app::settings {
namespace {

const auto kDisplayFields =
    record("struct DisplayRef", field("display_id", &DisplayRef::display_id));

// Both keys must be present although the struct has defaults: `{"x": 1}` is refused for its
// missing `y`. The defaults apply when the whole `position` is left out.
const auto kPositionFields =
    record("struct WindowPosition", field("x", &WindowPosition::x, kRequired),
           field("y", &WindowPosition::y, kRequired));

const auto kSizeFields = record("struct WindowSize", field("width", &WindowSize::width, kRequired),
                                field("height", &WindowSize::height, kRequired));

using W = WindowSettings;
// An unset `desktop` is left out of the text, while an unset `display_id` is written as `null`.
const auto kWindowFields =
    record("struct WindowSettings", field("display", &W::display), field("position", &W::position),
           field("size", &W::size), field("maximized", &W::maximized),
           field("fullscreen", &W::fullscreen), field("desktop", &W::desktop, kOmitWhenUnset));

}  // namespace

QUIBRA_SETTINGS_RECORD(DisplayRef, kDisplayFields)

QUIBRA_SETTINGS_RECORD(WindowPosition, kPositionFields)

QUIBRA_SETTINGS_RECORD(WindowSize, kSizeFields)

QUIBRA_SETTINGS_RECORD(WindowSettings, kWindowFields)

}  // namespace quibra::app::settings
