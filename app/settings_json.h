#pragma once
// Reading and writing the settings records and the records the state files
// share with them, on top of the strict JSON reader and writer.
//
// Every stored type T has two overloads in this namespace:
//   base::IoResult<void> read_json(const json::Value&, T&, const ReadOptions&);
//   json::Value write_json(const T&);
// Records describe their members once, as a RecordShape, and get both from
// read_record / write_record (QUIBRA_SETTINGS_RECORD defines the pair). The
// rules are the same everywhere: a missing member keeps its default, a key
// that names no member is skipped with its value, a member given twice or a
// value of the wrong type fails the whole read, `null` is taken only by
// optional members, and every member is written in declared order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/settings_enum.h"
#include "base/io_error.h"
#include "base/json.h"

namespace quibra::app::settings {

namespace json = base::json;

struct ReadOptions {
  // The tab records of the workbench and closed-tab files go through a
  // buffered value, where a one-key enumeration object may hold {} as well
  // as null.
  bool tag_may_hold_empty_object = false;
  // The workbench file also takes an image comparison mode as its position
  // in the list of names.
  bool enum_position_accepted = false;
};

// ---- Scalars -------------------------------------------------------------

base::IoResult<void> read_json(const json::Value& value, bool& out, const ReadOptions&);
// A whole number with no fraction or exponent, from 0 to the type's maximum.
base::IoResult<void> read_json(const json::Value& value, std::uint32_t& out, const ReadOptions&);
base::IoResult<void> read_json(const json::Value& value, std::uint8_t& out, const ReadOptions&);
// Counts, indexes and milliseconds since 1970 take the whole unsigned 64-bit range.
base::IoResult<void> read_json(const json::Value& value, std::uint64_t& out, const ReadOptions&);
// Any number, kept as the nearest single-precision float. Beyond the float
// range it saturates at the largest finite float, so that what is written
// back can be read again.
base::IoResult<void> read_json(const json::Value& value, float& out, const ReadOptions&);
base::IoResult<void> read_json(const json::Value& value, std::string& out, const ReadOptions&);

json::Value write_json(bool value);
json::Value write_json(std::uint32_t value);
json::Value write_json(std::uint8_t value);
json::Value write_json(std::uint64_t value);
json::Value write_json(float value);
json::Value write_json(const std::string& value);

// ---- Enumerations ----------------------------------------------------------

namespace detail {
struct EnumTable {
  std::span<const std::string_view> names;
  std::span<const std::string_view> alias_names;  // older spellings ...
  std::span<const std::size_t> alias_values;      // ... and what they read as
  bool position_readable = false;
};
// The index of the value named by a string or a one-key object.
base::IoResult<std::size_t> read_enum_index(const json::Value& value, const EnumTable& table,
                                            const ReadOptions& options);

template <StoredEnum E>
struct EnumTableOf {
  static constexpr std::size_t alias_count() {
    if constexpr (HasAliases<E>)
      return EnumNames<E>::aliases.size();
    else
      return 0;
  }
  static constexpr auto alias_names = [] {
    std::array<std::string_view, alias_count()> out{};
    if constexpr (HasAliases<E>)
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumNames<E>::aliases[i].first;
    return out;
  }();
  static constexpr auto alias_values = [] {
    std::array<std::size_t, alias_count()> out{};
    if constexpr (HasAliases<E>)
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::size_t>(EnumNames<E>::aliases[i].second);
    return out;
  }();
  static constexpr bool position_readable() {
    if constexpr (requires { EnumNames<E>::position_readable; })
      return EnumNames<E>::position_readable;
    else
      return false;
  }
  static EnumTable table() {
    return EnumTable{EnumNames<E>::names, alias_names, alias_values, position_readable()};
  }
};
}  // namespace detail

// An enumeration whose EnumNames declares `position_readable = true` also
// takes its position where ReadOptions allow it.
template <StoredEnum E>
base::IoResult<void> read_json(const json::Value& value, E& out, const ReadOptions& options) {
  auto index = detail::read_enum_index(value, detail::EnumTableOf<E>::table(), options);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<E>(*index);
  return {};
}

template <StoredEnum E>
json::Value write_json(E value) {
  return json::Value(name_of(value));
}

// ---- Optional values and lists ---------------------------------------------

// `null` is unset; anything else must read as T.
template <class T>
base::IoResult<void> read_json(const json::Value& value, std::optional<T>& out,
                               const ReadOptions& options) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto r = read_json(value, inner, options); !r) return r;
  out = std::move(inner);
  return {};
}

template <class T>
json::Value write_json(const std::optional<T>& value) {
  if (!value) return json::Value();
  return write_json(*value);
}

template <class T>
base::IoResult<void> read_json(const json::Value& value, std::vector<T>& out,
                               const ReadOptions& options) {
  auto elements = value.as_array();
  if (!elements) return std::unexpected(std::move(elements.error()));
  std::vector<T> items;
  items.reserve(elements->size());
  for (const json::Value& element : *elements) {
    T item{};
    if (auto r = read_json(element, item, options); !r) return r;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
json::Value write_json(const std::vector<T>& items) {
  json::Value array = json::Value::array();
  for (const T& item : items) array.push(write_json(item));
  return array;
}

// ---- Records -----------------------------------------------------------------

enum FieldFlags : std::uint8_t {
  kRequired = 1,       // a missing key fails the read
  kOmitWhenUnset = 2,  // an unset optional is left out instead of written as null
};

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  std::uint8_t flags = 0;
  std::string_view alias = {};  // an earlier key, read as this member and never written
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, std::uint8_t flags = 0,
                            std::string_view alias = {}) {
  return Field<R, T>{key, member, flags, alias};
}

// A record's name for messages ("struct SortSetting") and its members in
// declared order.
template <class R, class... Ts>
struct RecordShape {
  std::string_view name;
  std::tuple<Field<R, Ts>...> fields;
};

template <class R, class... Ts>
constexpr RecordShape<R, Ts...> record(std::string_view name, Field<R, Ts>... fields) {
  return RecordShape<R, Ts...>{name, {fields...}};
}

namespace detail {
// The keys a record answers to: its members, then their earlier keys, each
// with the member it fills.
struct RecordKeys {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::span<const std::size_t> member_of;
  std::span<const std::uint8_t> flags;  // per member
  std::size_t members;
};

using MemberReader = std::function<base::IoResult<void>(std::size_t member, const json::Value&)>;

// Runs the strict record read, refusing a member given twice under two of
// its keys and a required member that is absent.
base::IoResult<void> read_members(const json::Value& value, const RecordKeys& keys,
                                  const MemberReader& read);

template <class Fields, class F, std::size_t... Is>
void visit_at(const Fields& fields, std::size_t i, F&& f, std::index_sequence<Is...>) {
  (void)((i == Is ? (f(std::get<Is>(fields)), true) : false) || ...);
}
}  // namespace detail

// Reads a record from an object (or from an array of its members in declared
// order, a form no writer produces). Members not given keep the defaults of
// R{}; `result` is left alone when the read fails.
template <class R, class... Ts>
base::IoResult<void> read_record(const json::Value& value, R& result, const ReadOptions& options,
                                 const RecordShape<R, Ts...>& shape) {
  constexpr std::size_t n = sizeof...(Ts);
  std::array<std::string_view, 2 * n> keys{};
  std::array<std::size_t, 2 * n> member_of{};
  std::array<std::uint8_t, n> flags{};
  std::size_t count = 0;
  std::apply(
      [&](const auto&... f) {
        ((keys[count] = f.key, member_of[count] = count, flags[count] = f.flags, ++count), ...);
      },
      shape.fields);
  std::size_t member = 0;
  std::apply(
      [&](const auto&... f) {
        ((f.alias.empty() ? void()
                          : (keys[count] = f.alias, member_of[count] = member, ++count, void()),
          ++member),
         ...);
      },
      shape.fields);

  R out{};
  auto read_member = [&](std::size_t i, const json::Value& v) {
    base::IoResult<void> r;
    detail::visit_at(
        shape.fields, i, [&](const auto& f) { r = read_json(v, out.*(f.member), options); },
        std::index_sequence_for<Ts...>{});
    return r;
  };
  detail::RecordKeys record_keys{shape.name, std::span(keys.data(), count),
                                 std::span(member_of.data(), count), flags, n};
  if (auto r = detail::read_members(value, record_keys, read_member); !r) return r;
  result = std::move(out);
  return {};
}

// Every member in declared order; an unset optional is written as null unless
// its field says to leave it out.
template <class R, class... Ts>
json::Value write_record(const R& record, const RecordShape<R, Ts...>& shape) {
  json::Value object = json::Value::object();
  auto put = [&](const auto& fld) {
    const auto& member = record.*(fld.member);
    if constexpr (requires { member.has_value(); }) {
      if ((fld.flags & kOmitWhenUnset) && !member.has_value()) return;
    }
    object.add(std::string(fld.key), write_json(member));
  };
  std::apply([&](const auto&... f) { (put(f), ...); }, shape.fields);
  return object;
}

// Declares a record's read_json and write_json ...
#define QUIBRA_DECLARE_SETTINGS_RECORD(Type)                                                       \
  base::IoResult<void> read_json(const json::Value& value, Type& out, const ReadOptions& options); \
  json::Value write_json(const Type& value)

// ... and defines them from its shape.
#define QUIBRA_SETTINGS_RECORD(Type, shape)                           \
  base::IoResult<void> read_json(const json::Value& value, Type& out, \
                                 const ReadOptions& options) {        \
    return read_record(value, out, options, shape);                   \
  }                                                                   \
  json::Value write_json(const Type& value) { return write_record(value, shape); }

// ---- Whole values ------------------------------------------------------------

// Reads a T from a parsed value, all or nothing.
template <class T>
base::IoResult<T> from_json_value(const json::Value& value, const ReadOptions& options = {}) {
  T out{};
  if (auto r = read_json(value, out, options); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Parses one strict JSON text, then reads a T from it.
template <class T>
base::IoResult<T> deserialize(std::string_view text, const ReadOptions& options = {}) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return from_json_value<T>(*value, options);
}

// The JSON value that records assembled as values embed (the closed-tab
// list); written out it is exactly serialize(value).
template <class T>
json::Value to_json_value(const T& value) {
  return write_json(value);
}

// Pretty-printed JSON text, at the top level of its own document.
template <class T>
std::string serialize(const T& value) {
  return json::write(write_json(value));
}

}  // namespace quibra::app::settings
