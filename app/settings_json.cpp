#include "app/settings_json.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quibra::app::settings {

std::unexpected<base::IoError> ReadContext::fail(std::string_view problem) const {
  std::string path = root_;
  for (const Segment& s : path_) {
    if (s.is_index) {
      path += fmt::format("[{}]", s.index);
    } else {
      if (!path.empty()) path += '.';
      path += s.key;
    }
  }
  if (path.empty()) return base::io_error(base::IoErrorKind::InvalidData, std::string(problem));
  return base::io_error(base::IoErrorKind::InvalidData, fmt::format("{}: {}", path, problem));
}

namespace {

// Whole numbers are checked on their lexeme, so that 4.0 and 4e0 are refused
// where a count is asked even though their value is whole.
template <class U>
base::IoResult<void> read_unsigned(const json::Value& value, U& out, ReadContext& ctx) {
  constexpr std::uint64_t max = std::numeric_limits<U>::max();
  auto whole = value.as_u64_if_integer();
  if (!whole || *whole > max)
    return ctx.fail(fmt::format("expected a whole number from 0 to {}, found {}", max,
                                describe(value)));
  out = static_cast<U>(*whole);
  return {};
}

}  // namespace

std::string describe(const json::Value& value) {
  if (value.is_null()) return "null";
  if (value.is_bool()) return value.as_bool() ? "true" : "false";
  if (value.is_number()) return std::string(value.number_text());
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

base::IoResult<void> read_json(const json::Value& value, bool& out, ReadContext& ctx) {
  if (!value.is_bool()) return ctx.fail(fmt::format("expected true or false, found {}", describe(value)));
  out = value.as_bool();
  return {};
}

base::IoResult<void> read_json(const json::Value& value, std::uint32_t& out, ReadContext& ctx) {
  return read_unsigned(value, out, ctx);
}

base::IoResult<void> read_json(const json::Value& value, std::uint8_t& out, ReadContext& ctx) {
  return read_unsigned(value, out, ctx);
}

base::IoResult<void> read_json(const json::Value& value, float& out, ReadContext& ctx) {
  if (!value.is_number()) return ctx.fail(fmt::format("expected a number, found {}", describe(value)));
  float f = value.as_f32();
  if (std::isinf(f)) f = std::copysign(FLT_MAX, f);
  out = f;
  return {};
}

base::IoResult<void> read_json(const json::Value& value, std::string& out, ReadContext& ctx) {
  if (!value.is_string()) return ctx.fail(fmt::format("expected a string, found {}", describe(value)));
  out = value.as_string();
  return {};
}

json::Value write_json(bool value) { return json::Value(value); }
json::Value write_json(std::uint32_t value) { return json::Value(static_cast<std::uint64_t>(value)); }
json::Value write_json(std::uint8_t value) { return json::Value(static_cast<std::uint64_t>(value)); }
json::Value write_json(float value) { return json::Value::f32(value); }
json::Value write_json(const std::string& value) { return json::Value(value); }

namespace detail {

base::IoResult<std::string_view> enum_text(const json::Value& value, ReadContext& ctx,
                                           bool positions, std::optional<std::size_t>& position) {
  if (value.is_string()) return std::string_view(value.as_string());
  if (positions && value.is_number()) {
    auto whole = value.as_u64_if_integer();
    if (!whole) return ctx.fail(fmt::format("expected a name or a position, found {}", describe(value)));
    position = static_cast<std::size_t>(*whole);
    return std::string_view();
  }
  // The one-key object form: {"name": null}, or {"name": {}} in buffered tab records.
  if (value.is_object()) {
    const auto& members = value.as_object();
    if (members.size() != 1)
      return ctx.fail(fmt::format("expected a name or an object with one name, found {} keys",
                                  members.size()));
    const json::Value& inner = members.front().value;
    bool empty_object = inner.is_object() && inner.as_object().empty();
    if (!inner.is_null() && !(empty_object && ctx.options().tag_may_hold_empty_object))
      return ctx.fail(fmt::format("expected null as the value of \"{}\", found {}",
                                  members.front().key, describe(inner)));
    return std::string_view(members.front().key);
  }
  return ctx.fail(fmt::format("expected a name, found {}", describe(value)));
}

std::unexpected<base::IoError> unknown_enum_name(ReadContext& ctx, std::string_view text,
                                                 const std::string& accepted) {
  return ctx.fail(fmt::format("unknown value \"{}\", expected one of {}", text, accepted));
}

std::unexpected<base::IoError> enum_position_out_of_range(ReadContext& ctx, std::size_t position,
                                                          std::size_t count) {
  return ctx.fail(fmt::format("position {} is out of range, expected 0 to {}", position, count - 1));
}

json::Value enum_value(std::string_view name) { return json::Value(std::string(name)); }

base::IoResult<void> expect_array(const json::Value& value, ReadContext& ctx) {
  if (!value.is_array()) return ctx.fail(fmt::format("expected an array, found {}", describe(value)));
  return {};
}

std::unexpected<base::IoError> duplicate_key(ReadContext& ctx, std::string_view key) {
  return ctx.fail(fmt::format("duplicate key \"{}\"", key));
}

std::unexpected<base::IoError> missing_key(ReadContext& ctx, std::string_view key) {
  return ctx.fail(fmt::format("missing key \"{}\"", key));
}

std::unexpected<base::IoError> too_many_elements(ReadContext& ctx, std::size_t limit,
                                                 std::size_t found) {
  return ctx.fail(fmt::format("expected at most {} elements, found {}", limit, found));
}

std::unexpected<base::IoError> not_a_record(ReadContext& ctx, const json::Value& value) {
  return ctx.fail(fmt::format("expected an object, found {}", describe(value)));
}

}  // namespace detail
}  // namespace quibra::app::settings
