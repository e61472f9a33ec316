#pragma once
// Reading and writing the settings records and the records the state files
// share with them, on top of the strict JSON reader and writer.
//
// Every stored type T has two overloads in this namespace:
//   base::IoResult<void> read_json(const base::json::Value&, T&, ReadContext&);
//   base::json::Value write_json(const T&);
// Records describe their members once, as a table of Fields, and get both
// from read_record / write_record. The reading rules are the same
// everywhere: a missing member keeps its default, a key that names no member
// is skipped with its value, a member given twice or a value of the wrong
// type fails the whole read, and `null` is taken only by optional members.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The read's options and where in the document it stands, for error texts
// such as `editor.tab_size: expected a whole number from 0 to 4294967295`.
class ReadContext {
 public:
  explicit ReadContext(ReadOptions options = {}, std::string root = {})
      : options_(options), root_(std::move(root)) {}

  const ReadOptions& options() const { return options_; }

  class Scope {
   public:
    explicit Scope(ReadContext& ctx) : ctx_(ctx) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { ctx_.path_.pop_back(); }

   private:
    ReadContext& ctx_;
  };

  [[nodiscard]] Scope key(std::string_view key) {
    path_.push_back(Segment{key, 0, false});
    return Scope(*this);
  }
  [[nodiscard]] Scope index(std::size_t i) {
    path_.push_back(Segment{{}, i, true});
    return Scope(*this);
  }

  // "<path>: <problem>", or the problem alone at the top.
  std::unexpected<base::IoError> fail(std::string_view problem) const;

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;
    bool is_index;
  };
  ReadOptions options_;
  std::string root_;
  std::vector<Segment> path_;
};

// What was found, for error texts: "null", "true", "a string", "4.0" ...
std::string describe(const json::Value& value);

// ---- Scalars -------------------------------------------------------------

base::IoResult<void> read_json(const json::Value& value, bool& out, ReadContext& ctx);
// A whole number with no fraction or exponent, from 0 to the type's maximum.
base::IoResult<void> read_json(const json::Value& value, std::uint32_t& out, ReadContext& ctx);
base::IoResult<void> read_json(const json::Value& value, std::uint8_t& out, ReadContext& ctx);
// Any number, kept as the nearest single-precision float. Beyond the float
// range it saturates at the largest finite float, so that what is written
// back can be read again.
base::IoResult<void> read_json(const json::Value& value, float& out, ReadContext& ctx);
base::IoResult<void> read_json(const json::Value& value, std::string& out, ReadContext& ctx);

json::Value write_json(bool value);
json::Value write_json(std::uint32_t value);
json::Value write_json(std::uint8_t value);
json::Value write_json(float value);
json::Value write_json(const std::string& value);

// ---- Enumerations ----------------------------------------------------------

namespace detail {
// The name inside an enumeration value: its string, or the one key of the
// one-key object form. Sets `position` instead when a number is given and
// positions are accepted.
base::IoResult<std::string_view> enum_text(const json::Value& value, ReadContext& ctx,
                                           bool positions, std::optional<std::size_t>& position);
std::unexpected<base::IoError> unknown_enum_name(ReadContext& ctx, std::string_view text,
                                                 const std::string& accepted);
std::unexpected<base::IoError> enum_position_out_of_range(ReadContext& ctx, std::size_t position,
                                                          std::size_t count);
json::Value enum_value(std::string_view name);
}  // namespace detail

// An enumeration whose EnumNames declares `position_readable = true` takes its
// position in place of its name where ReadOptions allow it.
template <StoredEnum E>
constexpr bool position_readable() {
  if constexpr (requires { EnumNames<E>::position_readable; })
    return EnumNames<E>::position_readable;
  else
    return false;
}

template <StoredEnum E>
base::IoResult<void> read_json(const json::Value& value, E& out, ReadContext& ctx) {
  std::optional<std::size_t> position;
  bool positions = position_readable<E>() && ctx.options().enum_position_accepted;
  auto text = detail::enum_text(value, ctx, positions, position);
  if (!text) return std::unexpected(std::move(text.error()));
  if (position) {
    if (*position >= value_count<E>())
      return detail::enum_position_out_of_range(ctx, *position, value_count<E>());
    out = static_cast<E>(*position);
    return {};
  }
  auto found = from_name<E>(*text);
  if (!found) return detail::unknown_enum_name(ctx, *text, accepted_names<E>());
  out = *found;
  return {};
}

template <StoredEnum E>
json::Value write_json(E value) {
  return detail::enum_value(name_of(value));
}

// ---- Optional values and lists ---------------------------------------------

// `null` is unset; anything else must read as T.
template <class T>
base::IoResult<void> read_json(const json::Value& value, std::optional<T>& out, ReadContext& ctx) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto r = read_json(value, inner, ctx); !r) return r;
  out = std::move(inner);
  return {};
}

template <class T>
json::Value write_json(const std::optional<T>& value) {
  if (!value) return json::Value();
  return write_json(*value);
}

namespace detail {
base::IoResult<void> expect_array(const json::Value& value, ReadContext& ctx);
}

template <class T>
base::IoResult<void> read_json(const json::Value& value, std::vector<T>& out, ReadContext& ctx) {
  if (auto r = detail::expect_array(value, ctx); !r) return r;
  std::vector<T> items;
  const auto& elements = value.as_array();
  items.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto scope = ctx.index(i);
    T item{};
    if (auto r = read_json(elements[i], item, ctx); !r) return r;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
json::Value write_json(const std::vector<T>& items) {
  json::Value array = json::Value::array();
  for (const T& item : items) array.push_back(write_json(item));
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
  std::string_view alias = {};  // read as this member, never written
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, std::uint8_t flags = 0,
                            std::string_view alias = {}) {
  return Field<R, T>{key, member, flags, alias};
}

namespace detail {
std::unexpected<base::IoError> duplicate_key(ReadContext& ctx, std::string_view key);
std::unexpected<base::IoError> missing_key(ReadContext& ctx, std::string_view key);
std::unexpected<base::IoError> too_many_elements(ReadContext& ctx, std::size_t limit,
                                                 std::size_t found);
std::unexpected<base::IoError> not_a_record(ReadContext& ctx, const json::Value& value);

template <class Fields, class F, std::size_t... Is>
void visit_at(const Fields& fields, std::size_t i, F&& f, std::index_sequence<Is...>) {
  ((i == Is ? (f(std::get<Is>(fields)), true) : false) || ...);
}
}  // namespace detail

// Reads a record from an object (or from an array of its members in declared
// order, a form no writer produces). Members not given keep the defaults of
// R{}; `out` is left alone when the read fails.
template <class R, class... Ts>
base::IoResult<void> read_record(const json::Value& value, R& result_out, ReadContext& ctx,
                                 const std::tuple<Field<R, Ts>...>& fields) {
  R out{};
  constexpr std::size_t n = sizeof...(Ts);
  constexpr auto seq = std::index_sequence_for<Ts...>{};
  const std::array<std::string_view, n> keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, fields);
  const std::array<std::string_view, n> aliases = std::apply(
      [](const auto&... f) { return std::array<std::string_view, n>{f.alias...}; }, fields);
  const std::array<std::uint8_t, n> flags = std::apply(
      [](const auto&... f) { return std::array<std::uint8_t, n>{f.flags...}; }, fields);

  base::IoResult<void> result;
  auto read_member = [&](std::size_t i, const json::Value& v) {
    detail::visit_at(
        fields, i, [&](const auto& f) { result = read_json(v, out.*(f.member), ctx); }, seq);
    return result.has_value();
  };

  std::array<bool, n> seen{};
  if (value.is_object()) {
    for (const auto& member : value.as_object()) {
      std::string_view key = member.key;
      std::size_t i = 0;
      while (i < n && keys[i] != key && (aliases[i].empty() || aliases[i] != key)) ++i;
      if (i == n) continue;
      if (seen[i]) return detail::duplicate_key(ctx, key);
      seen[i] = true;
      auto scope = ctx.key(key);
      if (!read_member(i, member.value)) return result;
    }
  } else if (value.is_array()) {
    const auto& elements = value.as_array();
    if (elements.size() > n) return detail::too_many_elements(ctx, n, elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      seen[i] = true;
      auto scope = ctx.key(keys[i]);
      if (!read_member(i, elements[i])) return result;
    }
  } else {
    return detail::not_a_record(ctx, value);
  }
  for (std::size_t i = 0; i < n; ++i)
    if ((flags[i] & kRequired) && !seen[i]) return detail::missing_key(ctx, keys[i]);
  result_out = std::move(out);
  return {};
}

// Every member in declared order; an unset optional is written as null unless
// its field says to leave it out.
template <class R, class... Ts>
json::Value write_record(const R& record, const std::tuple<Field<R, Ts>...>& fields) {
  json::Value object = json::Value::object();
  std::apply(
      [&](const auto&... f) {
        auto put = [&](const auto& fld) {
          const auto& member = record.*(fld.member);
          if constexpr (requires { member.has_value(); }) {
            if ((fld.flags & kOmitWhenUnset) && !member.has_value()) return;
          }
          object.insert(std::string(fld.key), write_json(member));
        };
        (put(f), ...);
      },
      fields);
  return object;
}

// Defines a record's read_json and write_json from its field table.
#define QUIBRA_SETTINGS_RECORD(Type, fields)                                            \
  base::IoResult<void> read_json(const json::Value& value, Type& out, ReadContext& ctx) { \
    return read_record(value, out, ctx, fields);                                        \
  }                                                                                     \
  json::Value write_json(const Type& value) { return write_record(value, fields); }

// ---- Whole values ------------------------------------------------------------

// Reads a T from a parsed value, all or nothing.
template <class T>
base::IoResult<T> deserialize(const json::Value& value, const ReadOptions& options = {}) {
  ReadContext ctx(options);
  T out{};
  if (auto r = read_json(value, out, ctx); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Parses one strict JSON text, then reads a T from it.
template <class T>
base::IoResult<T> deserialize(std::string_view text, const ReadOptions& options = {}) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return deserialize<T>(*value, options);
}

// The JSON value a closed-tab record embeds; written out it is exactly
// serialize(value).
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
