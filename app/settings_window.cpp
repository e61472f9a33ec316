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

base::IoResult<void> read_json(const json::Value& value, DisplayRef& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kDisplayFields);
}
json::Value write_json(const DisplayRef& value) { return write_record(value, kDisplayFields); }

base::IoResult<void> read_json(const json::Value& value, WindowPosition& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kPositionFields);
}
json::Value write_json(const WindowPosition& value) {
  return write_record(value, kPositionFields);
}

base::IoResult<void> read_json(const json::Value& value, WindowSize& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kSizeFields);
}
json::Value write_json(const WindowSize& value) { return write_record(value, kSizeFields); }

base::IoResult<void> read_json(const json::Value& value, WindowSettings& out, ReadContext& ctx) {
  return read_record(value, out, ctx, kWindowFields);
}
json::Value write_json(const WindowSettings& value) { return write_record(value, kWindowFields); }

}  // namespace quibra::app::settings
