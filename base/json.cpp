/*
 * Parses JSON text into a Value tree, writes a tree back as indented text, and offers checked
 * reads that turn a tree into typed data. parse runs one Parser over the text; value() dispatches
 * on the first character and recurses through array() and object(), and the first error ends the
 * parse. Numbers keep their source text, integers also a decoded magnitude, so conversion to a
 * float type waits until as_f32 or as_f64 asks for it. Parsed values carry their line and column,
 * which the typed reads and read_record put into their error messages.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/invariant.h"
#include "base/utf8.h"

namespace quibra::base::json {
namespace {

// Deepest nesting the parser accepts, arrays and objects counted together. The parser recurses for
// each level, so this bounds its stack use: 128 open brackets are accepted, the 129th fails.
constexpr int kMaxDepth = 128;

// True when a float lexeme that from_chars found out of range is too large
// (rather than too small, which reads as zero): the sign of its decimal
// exponent tells which.
bool lexeme_overflows(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  long long point = 0;   // digits before the decimal point
  long long first = -1;  // index of the first non-zero digit among all digits
  long long count = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = count;
      continue;
    }
    if (s[i] != '0' && first < 0) first = count;
    ++count;
  }
  if (s.find('.') == std::string_view::npos) point = count;
  if (first < 0) return false;
  long long exp = 0;
  if (i < s.size()) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Capped at each digit so that an exponent of any length can't overflow exp.
    for (; i < s.size(); ++i) exp = std::min<long long>(exp * 10 + (s[i] - '0'), 1'000'000'000);
    if (neg) exp = -exp;
  }
  // 1e400 has point 1, first 0 and exp 400, giving 401: too large. 0.001e-400 has point 1, first 3
  // and exp -400, giving -402: too small.
  return point - first + exp > 0;
}

// Returns false only when the number is too large for F; one too small becomes a zero of the same
// sign, set here because from_chars leaves out unchanged in that case. Other from_chars errors are
// not looked at, so the lexeme must already have the form that number() checks.
template <class F>
bool parse_float(std::string_view lexeme, F& out) {
  auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    if (lexeme_overflows(lexeme)) return false;
    out = lexeme.starts_with('-') ? -F(0) : F(0);
  }
  return true;
}

// Shortest round-trip text in the plain form for moderate exponents and the
// scientific form ("1e-7", "3.4028235e38") otherwise.
template <class F>
std::string shortest_text(F f) {
  // f must be finite: the steps below rely on the form with digits, e and exponent, which inf and
  // nan lack.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.starts_with('-')) {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::string_view es = sci.substr(e + 1);
  bool neg = es.starts_with('-');
  // from_chars takes no leading plus sign, which to_chars writes in exponents such as e+02, so the
  // sign is handled by hand.
  if (es.starts_with('-') || es.starts_with('+')) es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  if (neg) exp = -exp;
  int len = static_cast<int>(digits.size());
  int kk = exp + 1;  // where the decimal point falls, counted in digits
  // 100 has digits 1 and kk 3, giving 100.0; 1.5 has digits 15 and kk 1, giving 1.5; 0.00123 has
  // digits 123 and kk -2, giving 0.00123; 1e16 has kk 17 and stays scientific. The .0 on whole
  // numbers makes the text parse as a float again, not as an integer.
  if (len <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(s.substr(i));
      if (n == 0) {
        // Text from users may hold anything; replace what is not UTF-8.
        std::size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80 &&
               utf8_sequence_length(s.substr(j)) == 0)
          ++j;
        out += to_valid_utf8(s.substr(i, j - i));
        i = j;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// indent is the indentation of the line on which the value starts; children go two deeper and the
// closing bracket returns to it. The caller has already indented that first line, so nothing is
// added before an opening bracket. Numbers go out as text, without being formatted anew.
void write_value(std::string& out, const Value& v, std::size_t indent) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.bool_value() ? "true" : "false"; return;
    case Kind::Integer:
    case Kind::Float: out += v.text(); return;
    case Kind::String: append_escaped(out, v.text()); return;
    case Kind::Array: {
      auto items = v.items();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out.append(indent + 2, ' ');
        write_value(out, items[i], indent + 2);
        if (i + 1 < items.size()) out.push_back(',');
        out.push_back('\n');
      }
      out.append(indent, ' ');
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      auto members = v.members();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members.size(); ++i) {
        out.append(indent + 2, ' ');
        append_escaped(out, members[i].key);
        out += ": ";
        write_value(out, members[i].value, indent + 2);
        if (i + 1 < members.size()) out.push_back(',');
        out.push_back('\n');
      }
      out.append(indent, ' ');
      out.push_back('}');
      return;
    }
  }
}

// Messages show strings with the quote, backslash and control characters
// escaped, so a message stays on one line.
std::string quoted(std::string_view s) {
  std::string out;
  append_escaped(out, s);
  return out;
}

}  // namespace

// Recursive-descent parser for one text. i_ is the next unread byte; each parse method starts on
// the first character of its construct and, on success, leaves i_ just after it. Only document(),
// array() and object() skip blanks, so value() must be called on a non-blank character. An error
// leaves the state as it was at that point, so an instance serves one document() call.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  IoResult<Value> document() {
    skip_ws();
    auto v = value();
    if (!v) return v;
    skip_ws();
    if (i_ < s_.size()) return fail("trailing characters");
    return v;
  }

 private:
  // Columns count bytes from 1, so a two-byte character moves the column by two.
  Position here() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)}; }
  std::unexpected<IoError> fail(std::string_view message) const { return fail_at(here(), message); }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  // Lines are counted only here. That suffices because string() refuses a raw line feed, so none
  // is consumed elsewhere.
  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  IoResult<Value> value() {
    if (at_end()) return fail("EOF while parsing a value");
    Position pos = here();
    IoResult<Value> v;
    switch (peek()) {
      case '{': v = object(); break;
      case '[': v = array(); break;
      case '"': {
        auto s = string();
        if (!s) return std::unexpected(std::move(s.error()));
        v = Value(std::move(*s));
        break;
      }
      case 't': v = literal("true", Value(true)); break;
      case 'f': v = literal("false", Value(false)); break;
      case 'n': v = literal("null", Value()); break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          v = number();
        } else {
          return fail("expected value");
        }
    }
    if (v) v->pos_ = pos;
    return v;
  }

  IoResult<Value> literal(std::string_view word, Value v) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++i_;
    }
    return v;
  }

  IoResult<Value> number() {
    std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (at_end()) return fail("EOF while parsing a value");
    if (!digit()) return fail("invalid number");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (peek() == '0') {
      ++i_;
      // JSON allows no leading zeros: 0 and 0.5 pass, 01 does not.
      if (digit()) return fail("invalid number");
    } else {
      while (digit()) {
        auto d = static_cast<std::uint64_t>(peek() - '0');
        // Tests magnitude * 10 + d against the maximum without computing it. 18446744073709551615
        // passes because 1844674407370955161 is not above (max - 5) / 10; with a final 6 the bound
        // drops by one and overflow is set. From then on magnitude stays at the last prefix that
        // fit.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + d;
        ++i_;
      }
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    std::string_view lexeme = s_.substr(start, i_ - start);
    Value v;
    if (is_float) {
      double d;
      // d is thrown away; the conversion only proves that the number fits a double. 1e400 fails
      // here, reported at its first character, while 1e-400 passes as zero.
      if (!parse_float(lexeme, d)) return fail_at(here_at(start), "number out of range");
      v.kind_ = Kind::Float;
    } else {
      v.kind_ = Kind::Integer;
      // -0 isn't counted as negative, so the unsigned reads accept it as 0; its text stays -0.
      v.negative_ = negative && (magnitude != 0 || overflow);
      v.magnitude_ = magnitude;
      v.overflow_ = overflow;
    }
    v.text_ = std::string(lexeme);
    return v;
  }

  // Valid only for an offset on the current line; number() can use it because a lexeme holds no
  // line feed.
  Position here_at(std::size_t offset) const {
    return {line_, static_cast<std::uint32_t>(offset - line_start_ + 1)};
  }

  // Reads four hex digits. Returns -2 at the end of the text and -1 on any other character, which
  // lets string() tell a cut-off text from a bad escape; i_ then stays where reading stopped.
  int hex4() {
    int cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return -2;
      char c = peek();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      cp = cp * 16 + d;
      ++i_;
    }
    return cp;
  }

  IoResult<std::string> string() {
    ++i_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_sequence_length(s_.substr(i_));
        if (n == 0) return fail("invalid unicode code point");
        out.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      ++i_;
      if (at_end()) return fail("EOF while parsing a string");
      char e = peek();
      ++i_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int cp = hex4();
          if (cp == -2) return fail("EOF while parsing a string");
          if (cp < 0) return fail("invalid escape");
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid unicode code point");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(i_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
            i_ += 2;
            int lo = hex4();
            if (lo == -2) return fail("EOF while parsing a string");
            if (lo < 0) return fail("invalid escape");
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            // Joins the surrogate halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        // Steps back so that the error points at the character after the backslash.
        default: --i_; return fail("invalid escape");
      }
    }
  }

  IoResult<Value> array() {
    // Arrays and objects share depth_. It is lowered on each successful return but not on errors,
    // since those end the parse.
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    ++i_;
    Value v(Kind::Array);
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++i_;
      --depth_;
      return v;
    }
    while (true) {
      auto item = value();
      if (!item) return item;
      v.items_.push_back(std::move(*item));
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        --depth_;
        return v;
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      // Without this check value() would meet the bracket and report the less telling "expected
      // value".
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
  }

  // Members keep their source order, and repeated keys are all stored: read_record refuses a
  // repeat among the fields it knows, while find returns the first.
  IoResult<Value> object() {
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    ++i_;
    Value v(Kind::Object);
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++i_;
      --depth_;
      return v;
    }
    while (true) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      Position key_pos = here();
      auto key = string();
      if (!key) return std::unexpected(std::move(key.error()));
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++i_;
      skip_ws();
      auto item = value();
      if (!item) return item;
      v.members_.push_back(Member{std::move(*key), key_pos, std::move(*item)});
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        --depth_;
        return v;
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      ++i_;
      skip_ws();
      if (!at_end() && peek() == '}') return fail("trailing comma");
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  int depth_ = 0;
};

IoResult<Value> parse(std::string_view text) { return Parser(text).document(); }

std::string write(const Value& v) {
  std::string out;
  write_value(out, v, 0);
  return out;
}

Value Value::from_f32(float f) {
  if (!std::isfinite(f)) return Value();
  Value v(Kind::Float);
  v.text_ = shortest_text(f);
  // Marks text that is shortest for a float rather than a double, which widen_f32 looks for.
  v.single_ = true;
  return v;
}

void Value::widen_f32() {
  if (kind_ == Kind::Float && single_) {
    // The shortest text reads back as exactly the float it came from.
    float f = 0.0f;
    std::from_chars(text_.data(), text_.data() + text_.size(), f);
    text_ = shortest_text(static_cast<double>(f));
    single_ = false;
  }
  for (Value& item : items_) item.widen_f32();
  for (Member& m : members_) m.value.widen_f32();
}

Value Value::from_f64(double d) {
  if (!std::isfinite(d)) return Value();
  Value v(Kind::Float);
  v.text_ = shortest_text(d);
  return v;
}

void Value::set_integer(bool negative, std::uint64_t magnitude) {
  kind_ = Kind::Integer;
  negative_ = negative && magnitude != 0;
  magnitude_ = magnitude;
  text_ = negative_ ? "-" + std::to_string(magnitude) : std::to_string(magnitude);
}

// Appends without looking for an equal key. Use the returned reference only until the next add to
// this object, which may move the members.
Value& Value::add(std::string key, Value v) {
  QUIBRA_INVARIANT(kind_ == Kind::Object, "json: add on a value that is not an object");
  members_.push_back(Member{std::move(key), Position{}, std::move(v)});
  return members_.back().value;
}

Value& Value::push(Value v) {
  QUIBRA_INVARIANT(kind_ == Kind::Array, "json: push on a value that is not an array");
  items_.push_back(std::move(v));
  return items_.back();
}

std::span<const Value> Value::items() const { return items_; }
std::span<const Member> Value::members() const { return members_; }

const Value* Value::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Numbers are equal when their text is: 1.0 and 1.00 differ, and 1 and 1.0 already differ by kind.
// Members are compared in sequence, so their order counts. The values' own positions play no part.
bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == o.bool_;
    case Kind::Integer:
    case Kind::Float:
    case Kind::String: return text_ == o.text_;
    case Kind::Array: return items_ == o.items_;
    case Kind::Object: return members_ == o.members_;
  }
  return false;
}

// Names the value for error messages. Floats are printed from their parsed double, so 1.50 shows
// as `1.5`, while integers show their stored text.
std::string Value::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return bool_ ? "boolean `true`" : "boolean `false`";
    case Kind::Integer: return fmt::format("integer `{}`", text_);
    case Kind::Float: {
      double d = 0;
      if (!parse_float(text_, d)) return fmt::format("floating point `{}`", text_);
      return fmt::format("floating point `{}`", shortest_text(d));
    }
    case Kind::String: return "string " + json::quoted(text_);  // qualified: std::quoted is a closer match by argument lookup
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

IoResult<bool> Value::as_bool() const {
  if (kind_ != Kind::Bool) return invalid_type(*this, "a boolean");
  return bool_;
}

IoResult<std::string> Value::as_string() const {
  if (kind_ != Kind::String) return invalid_type(*this, "a string");
  return text_;
}

IoResult<std::uint64_t> Value::unsigned_in(std::uint64_t max, std::string_view expected) const {
  if (kind_ != Kind::Integer) return invalid_type(*this, expected);
  // overflow_ must be tested too: an overflowing magnitude_ holds only the prefix that fit, which
  // could pass the max test by itself.
  if (negative_ || overflow_ || magnitude_ > max)
    return fail_at(pos_, fmt::format("invalid value: {}, expected {}", describe(), expected));
  return magnitude_;
}

namespace {
// The cast loses nothing as long as the max given to unsigned_in is that of T, as in the callers
// below.
template <class T>
IoResult<T> narrow(IoResult<std::uint64_t> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return static_cast<T>(*r);
}
}  // namespace

IoResult<std::uint8_t> Value::as_u8() const { return narrow<std::uint8_t>(unsigned_in(0xFF, "u8")); }
IoResult<std::uint16_t> Value::as_u16() const { return narrow<std::uint16_t>(unsigned_in(0xFFFF, "u16")); }
IoResult<std::uint32_t> Value::as_u32() const {
  return narrow<std::uint32_t>(unsigned_in(0xFFFFFFFF, "u32"));
}
IoResult<std::uint64_t> Value::as_u64() const {
  return unsigned_in(std::numeric_limits<std::uint64_t>::max(), "u64");
}

IoResult<std::int64_t> Value::as_i64() const {
  if (kind_ != Kind::Integer) return invalid_type(*this, "i64");
  constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A negative number may be one larger in magnitude: 9223372036854775808 is accepted only with a
  // minus sign.
  if (overflow_ || magnitude_ > kMaxPos + (negative_ ? 1 : 0))
    return fail_at(pos_, fmt::format("invalid value: {}, expected i64", describe()));
  if (!negative_) return static_cast<std::int64_t>(magnitude_);
  // Negates in unsigned arithmetic, where 2^63 wraps to itself, so the smallest i64 comes out
  // without signed overflow.
  return static_cast<std::int64_t>(0 - magnitude_);
}

// Parses the text straight to float, since going through double could round twice. 1e39 fits a
// double, so it gets past the parser but fails here.
IoResult<float> Value::as_f32() const {
  if (!is_number()) return invalid_type(*this, "f32");
  float f = 0;
  if (!parse_float(text_, f))
    return fail_at(pos_, fmt::format("invalid value: {}, expected f32", describe()));
  return f;
}

IoResult<double> Value::as_f64() const {
  if (!is_number()) return invalid_type(*this, "f64");
  double d = 0;
  if (!parse_float(text_, d))
    return fail_at(pos_, fmt::format("invalid value: {}, expected f64", describe()));
  return d;
}

IoResult<std::span<const Value>> Value::as_array(std::string_view expected) const {
  if (kind_ != Kind::Array) return invalid_type(*this, expected);
  return items();
}

IoError error_at(Position pos, std::string_view message) {
  return IoError{IoErrorKind::InvalidData,
                 fmt::format("{} at line {} column {}", message, pos.line, pos.column)};
}

std::unexpected<IoError> fail_at(Position pos, std::string_view message) {
  return std::unexpected(error_at(pos, message));
}

std::unexpected<IoError> invalid_type(const Value& v, std::string_view expected) {
  return fail_at(v.position(), fmt::format("invalid type: {}, expected {}", v.describe(), expected));
}

std::unexpected<IoError> missing_field(const Value& record, std::string_view key) {
  return fail_at(record.position(), fmt::format("missing field `{}`", key));
}

std::unexpected<IoError> invalid_length(const Value& v, std::size_t length, std::string_view expected) {
  return fail_at(v.position(), fmt::format("invalid length {}, expected {}", length, expected));
}

// Matches an object's members against shape.fields and calls visit with the field's index and
// value, in document order. Unknown keys are skipped without an error. Absent fields aren't
// reported either; the returned set tells the caller which were seen. With allow_array, an array
// is read by position and may be shorter than the field list but not longer.
IoResult<FieldSet> read_record(const Value& v, const Shape& shape,
                               const std::function<IoResult<void>(std::size_t, const Value&)>& visit) {
  // Each field takes one bit of a 64-bit mask, and a shift by 64 or more would be undefined.
  QUIBRA_INVARIANT(shape.fields.size() <= 64, "json: a record has more than 64 fields");
  FieldSet seen;
  if (v.kind() == Kind::Object) {
    for (const Member& m : v.members()) {
      for (std::size_t f = 0; f < shape.fields.size(); ++f) {
        if (shape.fields[f] != m.key) continue;
        if (seen.has(f)) return fail_at(m.key_position, fmt::format("duplicate field `{}`", m.key));
        seen.bits |= std::uint64_t{1} << f;
        if (auto r = visit(f, m.value); !r) return std::unexpected(std::move(r.error()));
        break;
      }
    }
    return seen;
  }
  if (v.kind() == Kind::Array && shape.allow_array) {
    auto items = v.items();
    if (items.size() > shape.fields.size())
      return invalid_length(v, items.size(), "fewer elements in array");
    seen.from_array = true;
    seen.length = items.size();
    for (std::size_t f = 0; f < items.size(); ++f) {
      seen.bits |= std::uint64_t{1} << f;
      if (auto r = visit(f, items[f]); !r) return std::unexpected(std::move(r.error()));
    }
    return seen;
  }
  return invalid_type(v, shape.name);
}

namespace {
std::unexpected<IoError> unknown_variant(Position pos, std::string_view got,
                                         std::span<const std::string_view> names) {
  std::string expected;
  if (names.empty()) {
    expected = "there are no variants";
  } else if (names.size() == 1) {
    expected = fmt::format("expected `{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("expected `{}` or `{}`", names[0], names[1]);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fail_at(pos, fmt::format("unknown variant `{}`, {}", got, expected));
}
}  // namespace

// Returns the variant's index in names. It may be written as "b" or as {"b": null}; with names a
// and b, both give 1. An object with no member or several is a type error.
IoResult<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  auto lookup = [&](std::string_view s, Position pos) -> IoResult<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    return unknown_variant(pos, s, names);
  };
  if (v.kind() == Kind::String) return lookup(v.text(), v.position());
  if (v.kind() == Kind::Object && v.members().size() == 1) {
    const Member& m = v.members()[0];
    auto index = lookup(m.key, m.key_position);
    if (!index) return index;
    // Checked after the lookup, so an unknown name is reported before a wrong payload.
    if (!m.value.is_null()) return invalid_type(m.value, "unit variant");
    return index;
  }
  return invalid_type(v, "variant identifier");
}

}  // namespace quibra::base::json
