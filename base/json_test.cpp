/*
 * Pins the JSON reader, writer and typed reads to exact results, mostly through tables of inputs
 * and expected text that a loop checks row by row. Small helpers flatten a result to one string,
 * so a success and an error message, position included, are compared in the same way. Writer tests
 * build a tree by hand or at random, write it, and parse the text back to compare the two. Record
 * tests go through a sample reader that parses, visits the known fields and then looks for absent
 * ones. The tests share no mutable state, so their order does not matter.
 */
#include "base/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "base/utf8.h"

namespace quibra::base::json {
namespace {

// Returns the error message, or "accepted" when the text parses, so both outcomes fit one string
// comparison. The error kind is checked here, which spares the tables a column for it.
std::string error_of(std::string_view text) {
  auto v = parse(text);
  if (v) return "accepted";
  EXPECT_EQ(v.error().kind, IoErrorKind::InvalidData);
  return v.error().message;
}

TEST(JsonParse, RefusesWhatStrictJsonForbids) {
  struct Case {
    std::string_view input;
    std::string_view message;
  };
  // At the end of input the column is one past the last byte: `[1,` has three bytes and fails at
  // column 4. A trailing comma is reported at the closing bracket: in `{"a": 1,}` the comma is
  // byte 8 and the error column is 9. Surrogate errors point just after the escape, invalid UTF-8
  // at the first byte of the bad sequence, and an out-of-range number at its start.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
      {"[1, 2,\n]", "trailing comma at line 2 column 1"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"{/* c */}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 8"},
      {"{'a': 1}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 8"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"\v{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.message) << c.input;
}

TEST(JsonParse, AcceptsStrictJson) {
  // `1e-400` underflows and is accepted, while `1e400` is refused. The last input is 2^64: the
  // reader takes integers of that size and leaves the range check to the typed reads.
  const std::string_view cases[] = {
      "{}", " \t\r\n{}\r\n \t", "[]", "null", "true", "0", "-0", "-12", "1.5e-3", "1E5", "1e-400",
      "\"\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80 \xC3\xA9\"",
      "{\"a\": [1, {\"b\": null}], \"a\": 2}", "18446744073709551616",
  };
  for (auto c : cases) EXPECT_EQ(error_of(c), "accepted") << c;
}

TEST(JsonParse, KeepsOrderDuplicatesPositionsAndLexemes) {
  auto v = parse("{\n  \"z\": 1,\n  \"a\": 1.0,\n  \"z\": \"x\\u00e9\"\n}");
  ASSERT_TRUE(v) << v.error().message;
  auto m = v->members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "z");
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[2].key, "z");
  EXPECT_EQ(m[0].value.kind(), Kind::Integer);
  EXPECT_EQ(m[1].value.kind(), Kind::Float);
  EXPECT_EQ(m[1].value.text(), "1.0");
  EXPECT_EQ(m[2].value.text(), "x\xC3\xA9");
  EXPECT_EQ(m[1].key_position, (Position{3, 3}));
  EXPECT_EQ(m[1].value.position(), (Position{3, 8}));
  // Addresses are compared, not contents: with two `z` members, find must return the first stored
  // one itself. `m` is a view into `v`, so `v` has to stay alive and unchanged while it is used.
  EXPECT_EQ(v->find("z"), &m[0].value);
  EXPECT_EQ(v->find("Z"), nullptr);
}

TEST(JsonParse, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '[');
  // The 129th bracket is the one refused, so 128 open levels still fit.
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_EQ(error_of(ok), "accepted");
}

// Reads `text` as a single value and applies one typed accessor.
template <class F>
std::string typed(std::string_view text, F read) {
  auto v = parse(text);
  // The prefix keeps a text that does not parse apart from a failed typed read, whose message is
  // returned bare.
  if (!v) return "parse: " + v.error().message;
  auto r = read(*v);
  if (!r) return r.error().message;
  // The branches must be `if constexpr`: std::to_string has no overload for std::string, so that
  // call would not compile for as_string. A bool gets its own branch because to_string would print
  // it as 1 or 0. A std::uint8_t promotes to int there, so 255 comes out as digits and not as a
  // character.
  if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, bool>) {
    return *r ? "true" : "false";
  } else {
    return std::to_string(*r);
  }
}

TEST(JsonTyped, RangesAndTypesAreExact) {
  auto u8 = [](const Value& v) { return v.as_u8(); };
  auto u16 = [](const Value& v) { return v.as_u16(); };
  auto u32 = [](const Value& v) { return v.as_u32(); };
  auto u64 = [](const Value& v) { return v.as_u64(); };
  auto i64 = [](const Value& v) { return v.as_i64(); };
  auto boolean = [](const Value& v) { return v.as_bool(); };
  auto str = [](const Value& v) { return v.as_string(); };
  struct Case {
    // These are owning strings because typed() returns temporaries, which a view would outlive.
    std::string got, want;
  };
  // Upper limits come in pairs, the last value that fits and the next one, such as 255 and 256 for
  // u8. A wrong kind gives "invalid type", a right kind outside the range "invalid value". `-0`
  // still reads as 0. `1e2` is described as `100.0`, so a float's description is not its lexeme.
  const Case cases[] = {
      {typed("255", u8), "255"},
      {typed("256", u8), "invalid value: integer `256`, expected u8 at line 1 column 1"},
      {typed("65535", u16), "65535"},
      {typed("65536", u16), "invalid value: integer `65536`, expected u16 at line 1 column 1"},
      {typed("4294967295", u32), "4294967295"},
      {typed("4294967296", u32), "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
      {typed("-1", u32), "invalid value: integer `-1`, expected u32 at line 1 column 1"},
      {typed("-0", u32), "0"},
      {typed("100.0", u32), "invalid type: floating point `100.0`, expected u32 at line 1 column 1"},
      {typed("1e2", u32), "invalid type: floating point `100.0`, expected u32 at line 1 column 1"},
      {typed("true", u32), "invalid type: boolean `true`, expected u32 at line 1 column 1"},
      {typed("null", u32), "invalid type: null, expected u32 at line 1 column 1"},
      {typed("\"7\"", u32), "invalid type: string \"7\", expected u32 at line 1 column 1"},
      {typed(" [7]", u32), "invalid type: sequence, expected u32 at line 1 column 2"},
      {typed("{}", u32), "invalid type: map, expected u32 at line 1 column 1"},
      {typed("18446744073709551615", u64), "18446744073709551615"},
      {typed("18446744073709551616", u64),
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1"},
      {typed("-9223372036854775808", i64), "-9223372036854775808"},
      {typed("9223372036854775807", i64), "9223372036854775807"},
      {typed("9223372036854775808", i64),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1"},
      {typed("-9223372036854775809", i64),
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 1"},
      {typed("false", boolean), "false"},
      {typed("1", boolean), "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {typed("\"a\\\"b\\n\"", str), "a\"b\n"},
      {typed("\"a\\\"b\\n\"", boolean), "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 1"},
      {typed("5", str), "invalid type: integer `5`, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(JsonTyped, FloatsTakeAnyNumberInRange) {
  auto f32 = parse("0.1");
  ASSERT_TRUE(f32);
  EXPECT_EQ(*f32->as_f32(), 0.1f);  // read from the text, not through double
  // 16777217 is 2^24 + 1, halfway between two neighbouring floats, and rounds to the even one,
  // 16777216. Losing precision is accepted; only leaving the range is an error.
  EXPECT_EQ(*parse("16777217")->as_f32(), 16777216.0f);
  EXPECT_EQ(*parse("3")->as_f64(), 3.0);
  EXPECT_EQ(*parse("1e-400")->as_f64(), 0.0);
  // 1e39 fits a double, so it parses, but it exceeds the f32 maximum of about 3.4e38 and fails at
  // the typed read.
  EXPECT_EQ(parse("1e39")->as_f32().error().message,
            "invalid value: floating point `1e39`, expected f32 at line 1 column 1");
  EXPECT_EQ(parse("null")->as_f64().error().message, "invalid type: null, expected f64 at line 1 column 1");
}

TEST(JsonWrite, FloatTextIsShortestWithFractionOrExponent) {
  struct Case {
    float f;
    std::string_view text;
  };
  // Small values change to an exponent somewhere between 1.5e-5 (`0.000015`) and 1.5e-6, large
  // ones between 16777216 and 1e16. FLT_TRUE_MIN is about 1.4e-45, yet the single digit of `1e-45`
  // is enough to read back the same float, so the shorter text wins.
  const Case cases[] = {
      {1.0f, "1.0"},           {0.1f, "0.1"},
      {1e-7f, "1e-7"},         {3.4028235e38f, "3.4028235e38"},
      {0.0f, "0.0"},           {-2.5f, "-2.5"},
      {100.0f, "100.0"},       {123456.79f, "123456.79"},
      {0.00012f, "0.00012"},   {1.5e-5f, "0.000015"}, {1.5e-6f, "1.5e-6"},
      {1e16f, "1e16"},         {FLT_MIN, "1.1754944e-38"},
      {FLT_TRUE_MIN, "1e-45"}, {16777216.0f, "16777216.0"},
  };
  for (const auto& c : cases) {
    Value v = Value::from_f32(c.f);
    EXPECT_EQ(write(v), c.text);
    // The text reads back to the same float.
    auto back = parse(write(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->as_f32(), c.f) << c.text;
    // Without the fraction, 100.0f would be written as `100` and come back as an Integer.
    EXPECT_EQ(back->kind(), Kind::Float) << c.text;
  }
  EXPECT_EQ(write(Value::from_f32(std::nanf(""))), "null");
  EXPECT_EQ(write(Value::from_f64(0.1)), "0.1");
  EXPECT_EQ(write(Value::from_f64(1e300)), "1e300");
}

TEST(JsonWrite, WideningRewritesOnlySinglePrecisionFloats) {
  Value root = Value::object();
  root.add("single", Value::from_f32(0.1f));
  // The same decimal as the member above, but made from a double, so widening must leave its text
  // alone.
  root.add("double", Value::from_f64(0.1));
  Value& list = root.add("nested", Value::array());
  // 0.5 is exact in binary, so its 32-bit and 64-bit texts are the same and widening shows no
  // change here.
  list.push(Value::from_f32(0.5f));
  // push returns the stored item, so the member lands in the object inside the tree. This makes
  // widen_f32 descend through both an array and an object.
  list.push(Value::object()).add("deep", Value::from_f32(1e-7f));
  root.widen_f32();
  EXPECT_EQ(write(root),
            "{\n  \"single\": 0.10000000149011612,\n  \"double\": 0.1,\n  \"nested\": [\n    0.5,\n    {\n"
            "      \"deep\": 1.0000000116860974e-7\n    }\n  ]\n}");
  // Widening twice changes nothing more, and the text still reads as the float.
  root.widen_f32();
  EXPECT_EQ(root.find("single")->text(), "0.10000000149011612");
  EXPECT_EQ(*parse(write(*root.find("single")))->as_f32(), 0.1f);
}

TEST(JsonWrite, PrettyLayoutIsByteExact) {
  Value root = Value::object();
  // The reference points into the root's member vector, which a later root.add may reallocate. The
  // theme is therefore filled before the next member is added, and `list` below follows the same
  // rule.
  Value& theme = root.add("theme", Value::object());
  theme.add("selected", "Default");
  theme.add("chooser_sort", "alphabetically");
  root.add("filter_presets", Value::array());
  root.add("empty", Value::object());
  Value& list = root.add("list", Value::array());
  list.push(1u);
  list.push(Value::array()).push(-3);
  list.push(nullptr);
  root.add("flag", false);
  // The largest 64-bit value would not survive a detour through a signed type or a double.
  root.add("max", std::numeric_limits<std::uint64_t>::max());
  const std::string_view expected =
      "{\n"
      "  \"theme\": {\n"
      "    \"selected\": \"Default\",\n"
      "    \"chooser_sort\": \"alphabetically\"\n"
      "  },\n"
      "  \"filter_presets\": [],\n"
      "  \"empty\": {},\n"
      "  \"list\": [\n"
      "    1,\n"
      "    [\n"
      "      -3\n"
      "    ],\n"
      "    null\n"
      "  ],\n"
      "  \"flag\": false,\n"
      "  \"max\": 18446744073709551615\n"
      "}";
  EXPECT_EQ(write(root), expected);
  auto back = parse(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, root);
  EXPECT_EQ(write(*back), expected);
  EXPECT_EQ(write(Value::array()), "[]");
  EXPECT_EQ(write(Value("x")), "\"x\"");
}

TEST(JsonWrite, StringsEscapeOnlyWhatTheyMust) {
  struct Case {
    std::string_view in, out;
  };
  // The explicit length 3 keeps the leading NUL, at which a view made from a plain literal would
  // end. The literal around `\xFF` is split because `b` is a hex digit and would join the escape.
  // The cut-off sequence E2 86 becomes one U+FFFD, while ED A0 80, an encoded surrogate, becomes
  // one per byte, three in all.
  const Case cases[] = {
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"/\x7f", "\"/\x7f\""},
      {"\xC3\xA9\xE2\x86\x94\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x86\x94\xF0\x9F\x98\x80\""},
      // Invalid UTF-8 from user text becomes U+FFFD, never an error.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x86", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.in)), c.out);
    auto back = parse(c.out);
    ASSERT_TRUE(back) << back.error().message;
    // Replacement cannot be undone, so the text read back is compared with the repaired input and
    // not with the raw one.
    EXPECT_EQ(back->text(), to_valid_utf8(c.in));
  }
  Value keyed = Value::object();
  // Keys need the same escaping as string values.
  keyed.add("k\"\n", 1);
  EXPECT_EQ(write(keyed), "{\n  \"k\\\"\\n\": 1\n}");
}

// Random trees through write and parse: whatever the strings hold, the text
// reads back to the same tree (strings made valid UTF-8) and writes the same.
TEST(JsonWrite, RandomTreesRoundTrip) {
  // State of a xorshift generator. The fixed seed gives the same numbers on each run; it must not
  // be zero, because shifts and xors would then yield zero forever.
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto random_string = [&] {
    std::string s;
    // Counts pieces, 0 to 11, not bytes: case 2 below appends five bytes at once.
    std::size_t n = next() % 12;
    for (std::size_t i = 0; i < n; ++i) {
      switch (next() % 4) {
        case 0: s.push_back(static_cast<char>(next() % 0x20)); break;  // control
        case 1: s.push_back(static_cast<char>(0x80 + next() % 0x80)); break;  // maybe invalid
        case 2: s += "\\\"/\xC3\xA9"; break;
        default: s.push_back(static_cast<char>(0x20 + next() % 0x5F));
      }
    }
    return s;
  };
  std::function<Value(int)> random_value = [&](int depth) -> Value {
    // Beyond depth 3 only cases 0 to 5 remain, which are all leaves. Containers thus occur at
    // depths 0 to 3, which ends the recursion and keeps the text far below the reader's nesting
    // limit.
    switch (next() % (depth > 3 ? 6 : 8)) {
      case 0: return Value();
      case 1: return Value(next() % 2 == 0);
      // The cast turns the upper half of the 64-bit range into negative numbers; the next case
      // keeps that half as large unsigned ones.
      case 2: return Value(static_cast<std::int64_t>(next()));
      case 3: return Value(next());
      // A 32-bit integer divided by 1024 is always finite, so this never becomes null and reads
      // back as a Float.
      case 4: return Value::from_f32(static_cast<float>(static_cast<std::int32_t>(next())) / 1024.0f);
      case 5: return Value(random_string());
      case 6: {
        Value a = Value::array();
        for (std::size_t i = next() % 4; i > 0; --i) a.push(random_value(depth + 1));
        return a;
      }
      default: {
        Value o = Value::object();
        // The order in which the two arguments are evaluated is up to the compiler, so the same
        // seed may build different trees on different compilers.
        for (std::size_t i = next() % 4; i > 0; --i) o.add(random_string(), random_value(depth + 1));
        return o;
      }
    }
  };
  // What the reader must give back: the tree with its strings repaired.
  std::function<Value(const Value&)> repaired = [&](const Value& v) -> Value {
    switch (v.kind()) {
      case Kind::String: return Value(to_valid_utf8(v.text()));
      case Kind::Array: {
        Value a = Value::array();
        for (const auto& item : v.items()) a.push(repaired(item));
        return a;
      }
      case Kind::Object: {
        Value o = Value::object();
        // Two different keys can become equal once repaired. The comparison still holds, because
        // add and the reader both keep duplicates in order.
        for (const auto& m : v.members()) o.add(to_valid_utf8(m.key), repaired(m.value));
        return o;
      }
      default: return v;
    }
  };
  for (int round = 0; round < 300; ++round) {
    Value v = random_value(0);
    std::string text = write(v);
    ASSERT_TRUE(is_valid_utf8(text));
    auto back = parse(text);
    ASSERT_TRUE(back) << back.error().message << "\n" << text;
    EXPECT_EQ(*back, repaired(v)) << text;
    // The first write has already replaced invalid bytes, so a second one must find nothing left
    // to change.
    EXPECT_EQ(write(*back), text);
  }
}

constexpr std::string_view kAnchorFields[] = {"path", "offset"};
// The shape only views the field list, which must outlive it. A name's index in that list is the
// number the visitor receives and the bit set in FieldSet.
const Shape kAnchor{"struct PlaceAnchor", kAnchorFields};

struct Anchor {
  std::string path;
  double offset = 0;
};

// A record reader as the state files write them.
IoResult<Anchor> read_anchor(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  Anchor a;
  // Field numbers follow kAnchorFields, 0 for path and 1 for offset, so reordering that list means
  // changing this visitor too. A failed assign becomes the error of the whole read.
  auto seen = read_record(*doc, kAnchor, [&](std::size_t f, const Value& v) -> IoResult<void> {
    if (f == 0) return assign(a.path, v.as_string());
    return assign(a.offset, v.as_f64());
  });
  if (!seen) return std::unexpected(seen.error());
  // read_record accepts absent fields, so the required ones are checked here and the first one
  // absent in declared order is reported. `["p"]` sets only bit 0 with length 1 and gives "invalid
  // length 1"; `{"path": "p"}` names the missing `offset`.
  for (std::size_t f = 0; f < 2; ++f) {
    if (seen->has(f)) continue;
    if (seen->from_array) return invalid_length(*doc, seen->length, "struct PlaceAnchor with 2 elements");
    return missing_field(*doc, kAnchorFields[f]);
  }
  return a;
}

TEST(JsonRecord, KnownKeysOnceUnknownSkippedArraysByPosition) {
  struct Case {
    std::string_view input, result;
  };
  // A duplicate is reported at the second key, byte 15 in that row. An array that is too long is
  // refused by read_record, one that is too short by read_anchor. `Path` differs in case, so it is
  // skipped as unknown and `path` counts as missing.
  const Case cases[] = {
      {"{\"offset\": 2, \"path\": \"p\"}", "p@2"},
      {"{\"x\": 1, \"x\": {\"deep\": [1]}, \"path\": \"p\", \"offset\": 1.5}", "p@1.5"},
      {"[\"p\", 3]", "p@3"},
      {"{\"path\": \"p\", \"path\": \"q\", \"offset\": 1}", "duplicate field `path` at line 1 column 15"},
      {"{\"path\": \"p\"}", "missing field `offset` at line 1 column 1"},
      {"[\"p\"]", "invalid length 1, expected struct PlaceAnchor with 2 elements at line 1 column 1"},
      {"[\"p\", 1, 2]", "invalid length 3, expected fewer elements in array at line 1 column 1"},
      {"{\"path\": 5, \"offset\": 1}", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"\"p\"", "invalid type: string \"p\", expected struct PlaceAnchor at line 1 column 1"},
      {"{\"Path\": \"p\", \"offset\": 1}", "missing field `path` at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto a = read_anchor(c.input);
    EXPECT_EQ(a ? fmt::format("{}@{}", a->path, a->offset) : a.error().message, c.result) << c.input;
  }
}

TEST(JsonRecord, ArrayFormCanBeRefused) {
  const Shape strict{"struct PlaceAnchor", kAnchorFields, false};
  auto v = parse("[\"p\", 1]");
  // The visitor accepts anything, so the failure can only come from read_record refusing the
  // array.
  auto r = read_record(*v, strict, [](std::size_t, const Value&) -> IoResult<void> { return {}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: sequence, expected struct PlaceAnchor at line 1 column 1");
}

TEST(JsonVariant, ExactNamesOrUnitObject) {
  // Two list sizes are needed because the message differs: two names are joined by "or", three are
  // listed after "one of".
  constexpr std::string_view three[] = {"off", "exact", "similar"};
  constexpr std::string_view two[] = {"restore", "fresh"};
  struct Case {
    std::string_view input;
    std::span<const std::string_view> names;
    std::string_view result;
  };
  // In the object form an unknown name is reported at the key, column 2, and a value other than
  // null at that value, column 9.
  const Case cases[] = {
      {"\"exact\"", three, "1"},
      {"{\"similar\": null}", three, "2"},
      {"\"Exact\"", three,
       "unknown variant `Exact`, expected one of `off`, `exact`, `similar` at line 1 column 1"},
      {"\"Restore\"", two, "unknown variant `Restore`, expected `restore` or `fresh` at line 1 column 1"},
      {"true", three, "invalid type: boolean `true`, expected variant identifier at line 1 column 1"},
      {"{\"off\": 1}", three, "invalid type: integer `1`, expected unit variant at line 1 column 9"},
      {"{\"nope\": null}", two, "unknown variant `nope`, expected `restore` or `fresh` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so the inputs in this table must be valid JSON.
    // The returned index is a plain number and does not depend on the temporary Value.
    auto r = read_variant(*parse(c.input), c.names);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message, c.result) << c.input;
  }
}

}  // namespace
}  // namespace quibra::base::json
