#pragma once
// Strict JSON for every state file: one reader, one writer.
//
// Reading:
//   auto doc = json::parse(bytes);              // IoResult<Value>
//   if (!doc) return std::unexpected(doc.error());
//   Settings s;
//   static constexpr std::string_view kKeys[] = {"theme", "next_profile_id"};
//   auto seen = json::read_record(*doc, {"struct Settings", kKeys},
//       [&](std::size_t field, const json::Value& v) -> IoResult<void> {
//         switch (field) {
//           case 0: return read_theme(v, s.theme);
//           case 1: return json::assign(s.next_profile_id, v.as_u32());
//         }
//         return {};
//       });
//   if (!seen) return std::unexpected(seen.error());
//   // Absent fields keep their defaults; seen->has(i) tells which were given;
//   // json::missing_field(*doc, "uri") builds the error for a required one.
//
// Writing:
//   json::Value root = json::Value::object();
//   root.add("version", 1u);
//   root.add("ratio", json::Value::from_f32(0.5f));
//   json::Value& list = root.add("entries", json::Value::array());
//   list.push("text");
//   std::string bytes = json::write(root);      // two-space pretty form, no final newline
//
// The reader keeps members in document order, duplicates included: a key that
// no record knows may repeat, a known one may not (read_record checks that).
// Numbers keep their lexeme, so an integer (`100`) is told from a float
// (`100.0`, `1e2`) and every range is checked on the exact text. Error
// messages name the fault and end with " at line L column C".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/io_error.h"

namespace quibra::base::json {

enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

// 1-based line; column counts bytes from 1 at the start of the line.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  bool operator==(const Position&) const = default;
};

struct Member;

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), bool_(b) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      set_integer(n < 0, n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
    } else {
      set_integer(false, n);
    }
  }

  // Floats go through from_f32/from_f64 (the text depends on the width), and
  // no other pointer may turn into a bool.
  template <class F>
    requires std::is_floating_point_v<F>
  Value(F) = delete;
  Value(const void*) = delete;

  static Value array() { return Value(Kind::Array); }
  static Value object() { return Value(Kind::Object); }
  // Shortest text that reads back to the same float, always with a fraction
  // or an exponent ("1.0", "0.1", "1e-7"); NaN and infinities become null.
  static Value from_f32(float f);
  static Value from_f64(double d);

  // Rewrites every float made by from_f32, here and below, as the shortest
  // text of its 64-bit widening (0.1f becomes 0.10000000149011612): the
  // form records take when they pass through a general JSON value first.
  void widen_f32();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Integer || kind_ == Kind::Float; }
  // Where the value starts in the parsed text ({1, 1} for built values).
  Position position() const { return pos_; }

  // Building. add() appends a member (no check for duplicates) and returns
  // the stored value; push() appends an array item. Both require the kind.
  Value& add(std::string key, Value v);
  Value& push(Value v);

  // Structure. Empty spans for other kinds.
  std::span<const Value> items() const;
  std::span<const Member> members() const;
  // The first member with this key, or null.
  const Value* find(std::string_view key) const;

  // Raw views, valid for their kind: the string's text, a number's lexeme.
  const std::string& text() const { return text_; }
  bool bool_value() const { return bool_; }

  // Typed reads: the value must have exactly this type and fit it; otherwise
  // an InvalidData error such as "invalid type: string \"x\", expected u32"
  // or "invalid value: integer `-1`, expected u32". Integers are accepted
  // only without fraction or exponent; f32/f64 take any number in range.
  IoResult<bool> as_bool() const;
  IoResult<std::string> as_string() const;
  IoResult<std::uint8_t> as_u8() const;
  IoResult<std::uint16_t> as_u16() const;
  IoResult<std::uint32_t> as_u32() const;
  IoResult<std::uint64_t> as_u64() const;
  IoResult<std::int64_t> as_i64() const;
  IoResult<float> as_f32() const;
  IoResult<double> as_f64() const;
  // The array's items, or an "invalid type" error expecting `expected`.
  IoResult<std::span<const Value>> as_array(std::string_view expected = "a sequence") const;

  // The serde-style description of this value for messages: `integer \`5\``,
  // `string "x"`, `null`, `sequence`, `map` ...
  std::string describe() const;

  // Structural equality; positions and number spelling of equal kinds are
  // compared by lexeme.
  bool operator==(const Value& other) const;

 private:
  friend class Parser;
  explicit Value(Kind k) : kind_(k) {}
  void set_integer(bool negative, std::uint64_t magnitude);
  IoResult<std::uint64_t> unsigned_in(std::uint64_t max, std::string_view expected) const;

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  bool negative_ = false;    // integers: the sign
  bool overflow_ = false;    // integers: magnitude beyond 64 bits
  bool single_ = false;      // floats: made from a 32-bit value
  std::uint64_t magnitude_ = 0;
  Position pos_;
  std::string text_;         // string contents or number lexeme
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Position key_position;
  Value value;
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

// Reads one whole document: leading and trailing whitespace (space, tab, line
// feed, carriage return) only; no byte-order mark, comments, trailing commas
// or trailing garbage; strings must be UTF-8.
IoResult<Value> parse(std::string_view text);

// The one pretty form: two-space indent, ": " after keys, one member or item
// per line, "[]" and "{}" when empty, no final newline. Strings escape only
// '"', '\\' and bytes below 0x20 (\b \t \n \f \r, else \u00xx); invalid UTF-8
// is replaced by U+FFFD.
std::string write(const Value& v);

// An error at the value's position: "<message> at line L column C".
IoError error_at(Position pos, std::string_view message);
std::unexpected<IoError> fail_at(Position pos, std::string_view message);

// "invalid type: <describe()>, expected <expected>"
std::unexpected<IoError> invalid_type(const Value& v, std::string_view expected);
// "missing field `<key>`", placed at the record's value.
std::unexpected<IoError> missing_field(const Value& record, std::string_view key);
// "invalid length <length>, expected <expected>", for a record given as a too
// short array ("struct PlaceAnchor with 2 elements").
std::unexpected<IoError> invalid_length(const Value& v, std::size_t length, std::string_view expected);

// The fields of a record in declared order, and how its messages name it
// ("struct Settings").
struct Shape {
  std::string_view name;
  std::span<const std::string_view> fields;
  // Also accept a JSON array of the fields' values in declared order; a
  // shorter array leaves the rest absent, a longer one fails.
  bool allow_array = true;
};

// Which fields a record read saw.
struct FieldSet {
  std::uint64_t bits = 0;
  bool from_array = false;  // the record was given as an array ...
  std::size_t length = 0;   // ... of this many items
  bool has(std::size_t field) const { return (bits >> field) & 1u; }
};

// Reads a record: an object whose known keys (compared byte for byte) call
// visit(field, value) in document order, unknown keys skipped, a known key
// given twice failing with "duplicate field `k`"; or, with allow_array, an
// array taken by position. Any other value fails with "invalid type: ...,
// expected <shape.name>". At most 64 fields.
IoResult<FieldSet> read_record(const Value& v, const Shape& shape,
                               const std::function<IoResult<void>(std::size_t, const Value&)>& visit);

// Reads an enumeration stored by name: a string equal to one of `names`, or
// an object with one such key whose value is null. Returns the index.
// "unknown variant `x`, expected one of `a`, `b`" otherwise.
IoResult<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names);

// For read_record visitors: stores a successful typed read into a field.
template <class T, class U>
IoResult<void> assign(T& field, IoResult<U> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

}  // namespace quibra::base::json
