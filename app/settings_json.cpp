/*
 * Moves values between parsed JSON and the members of settings records. Scalars go through small
 * read_json and write_json overloads, read_enum_index turns a stored name or position into an
 * index in the enumeration's name table, and read_members passes each value of an object or array
 * to a MemberReader by member number. Failures come back as error values with a message, which the
 * callers here pass on.
 */
#include "app/settings_json.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>

namespace quibra::app::settings {
namespace {

template <class T>
base::IoResult<void> store(T& out, base::IoResult<T> read) {
  return json::assign(out, std::move(read));
}

// The message the strict reader gives for an unknown name, for the forms it
// does not read itself.
std::unexpected<base::IoError> unknown_name(json::Position pos, std::string_view got,
                                            std::span<const std::string_view> names) {
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("expected `{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("expected `{}` or `{}`", names[0], names[1]);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
      expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  }
  return json::fail_at(pos, fmt::format("unknown variant `{}`, {}", got, expected));
}

std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view s) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return i;
  return std::nullopt;
}

}  // namespace

base::IoResult<void> read_json(const json::Value& value, bool& out, const ReadOptions&) {
  return store(out, value.as_bool());
}

base::IoResult<void> read_json(const json::Value& value, std::uint32_t& out, const ReadOptions&) {
  return store(out, value.as_u32());
}

base::IoResult<void> read_json(const json::Value& value, std::uint8_t& out, const ReadOptions&) {
  return store(out, value.as_u8());
}

base::IoResult<void> read_json(const json::Value& value, std::uint64_t& out, const ReadOptions&) {
  return store(out, value.as_u64());
}

base::IoResult<void> read_json(const json::Value& value, float& out, const ReadOptions&) {
  auto f = value.as_f32();
  // The is_number test keeps the original error for strings, null and the like. For 1e39 only the
  // sign of the double is used, giving FLT_MAX, and -1e39 gives -FLT_MAX. If the double cannot be
  // read either, the first error stands.
  if (!f && value.is_number()) {
    // Beyond the float range but a valid number: saturate.
    auto d = value.as_f64();
    if (d) f = static_cast<float>(std::copysign(FLT_MAX, *d));
  }
  return store(out, std::move(f));
}

base::IoResult<void> read_json(const json::Value& value, std::string& out, const ReadOptions&) {
  return store(out, value.as_string());
}

json::Value write_json(bool value) { return json::Value(value); }
json::Value write_json(std::uint32_t value) { return json::Value(value); }
json::Value write_json(std::uint8_t value) {
  return json::Value(static_cast<std::uint32_t>(value));
}
json::Value write_json(std::uint64_t value) { return json::Value(value); }
json::Value write_json(float value) { return json::Value::from_f32(value); }
json::Value write_json(const std::string& value) { return json::Value(value); }

namespace detail {

base::IoResult<std::size_t> read_enum_index(const json::Value& value, const EnumTable& table,
                                            const ReadOptions& options) {
  // An older spelling, as a string or as the one key of an object.
  const json::Member* tag = nullptr;
  // Only an object with exactly one member can be a tag. Other objects leave tag null and text
  // empty, and end up at read_variant below.
  if (value.kind() == json::Kind::Object && value.members().size() == 1) tag = &value.members()[0];
  std::string_view text = value.kind() == json::Kind::String ? std::string_view(value.text())
                          : tag                              ? std::string_view(tag->key)
                                                             : std::string_view();
  // Takes a name whose value is an empty object, such as {"color": {}}, when the caller allows it.
  // Current names are tried before older ones, and an unknown name is reported at the key, not at
  // its value.
  if (tag && options.tag_may_hold_empty_object && tag->value.kind() == json::Kind::Object &&
      tag->value.members().empty()) {
    if (auto i = index_of(table.names, text)) return *i;
    if (auto a = index_of(table.alias_names, text)) return table.alias_values[*a];
    return unknown_name(tag->key_position, text, table.names);
  }
  // Older spellings are resolved first because read_variant is given the current names alone.
  // "font_style" yields index 1, monochrome; a current name finds no alias and falls through.
  if (value.kind() == json::Kind::String || (tag && tag->value.is_null())) {
    if (auto a = index_of(table.alias_names, text)) return table.alias_values[*a];
  }
  if (table.position_readable && options.enum_position_accepted &&
      value.kind() == json::Kind::Integer) {
    // A negative number fails as_u64 and a position past the end fails the comparison, so both get
    // the same range message. With three names, 2 is accepted and 3 is not.
    auto n = value.as_u64();
    if (n && *n < table.names.size()) return static_cast<std::size_t>(*n);
    return json::fail_at(value.position(),
                         fmt::format("invalid value: {}, expected variant index 0 <= i < {}",
                                     value.describe(), table.names.size()));
  }
  return json::read_variant(value, table.names);
}

base::IoResult<void> read_members(const json::Value& value, const RecordKeys& keys,
                                  const MemberReader& read) {
  // The strict reader takes an array by position; the earlier keys come after
  // the members and must not be reachable that way.
  if (value.kind() == json::Kind::Array && value.items().size() > keys.members)
    return json::invalid_length(value, value.items().size(), "fewer elements in array");

  // One bit per member, so member numbers must stay below 64; a larger shift would be undefined.
  std::uint64_t seen = 0;
  auto visit = [&](std::size_t key, const json::Value& v) -> base::IoResult<void> {
    // Several keys may lead to one member: among the editor keys, highlight_edit is key 2 and
    // highlight key 17, and both map to member 2. Tracking members instead of keys is what catches
    // the pair.
    std::size_t member = keys.member_of[key];
    if ((seen >> member) & 1u) {
      // The same member under its current and its earlier key.
      json::Position pos = v.position();
      // Finds the key by the address of its value, so v must refer to the element inside value,
      // not to a copy. Without a match the error points at the value.
      for (const json::Member& m : value.members())
        if (&m.value == &v) pos = m.key_position;
      return json::fail_at(pos, fmt::format("duplicate field `{}`", keys.keys[key]));
    }
    seen |= std::uint64_t{1} << member;
    return read(member, v);
  };
  auto given = json::read_record(value, json::Shape{keys.name, keys.keys}, visit);
  if (!given) return std::unexpected(std::move(given.error()));

  // Runs after the whole record is read, as a key may come at any place in an object. The first
  // absent required member in table order is reported: by length for an array, by key for an
  // object. keys.keys can be indexed by member number because the members' current keys come
  // first.
  for (std::size_t member = 0; member < keys.members; ++member) {
    if (!(keys.flags[member] & kRequired) || ((seen >> member) & 1u)) continue;
    if (given->from_array)
      return json::invalid_length(value, given->length,
                                  fmt::format("{} with {} elements", keys.name, keys.members));
    return json::missing_field(value, keys.keys[member]);
  }
  return {};
}

}  // namespace detail
}  // namespace quibra::app::settings
