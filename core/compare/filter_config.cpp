/*
 * Turns a FileFilterConfig into JSON and back, and builds the config for comparing two single
 * files. Reading goes through json::read_record, which reports a field by its index in a table of
 * names; the callback writes the value straight into the config being filled. Writing adds the
 * keys by hand in the same order. Neither direction judges whether the values make sense: a depth
 * of 0 or an empty size range passes here and is refused later by FileFilter::compile.
 */
#include "core/compare/filter_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace quibra::core::filter {
namespace {

namespace json = base::json;
using base::IoResult;

// Indexed by the DetectMoves value in both directions: detect_moves_text casts the enum to an
// index and deserialize casts an index back, so the order must follow Off, Exact, Similar.
constexpr std::string_view kDetectNames[] = {"off", "exact", "similar"};

// The position in this table is the number the switch in deserialize selects on, so "max_depth" at
// index 6 is case 6. A name inserted in the middle shifts the later cases, and also the meaning of
// a config given as an array, whose values go by position. serialize spells its keys separately
// and has to be kept in step.
constexpr std::string_view kFields[] = {
    "include",          "exclude",        "include_regex",          "exclude_regex",
    "case_insensitive", "exclude_folders", "max_depth",             "size_range",
    "modified_range",   "modified_within_days", "modified_older_than_days", "ignore_hidden",
    "ignore_vcs",       "follow_links",   "detect_moves",           "move_similarity"};

// Collects into a local list and moves it to the output only when every item was a string, so a
// failed read leaves the previous content alone.
IoResult<void> read_strings(const json::Value& v, std::vector<std::string>& out) {
  auto items = v.as_array();
  if (!items) return std::unexpected(items.error());
  std::vector<std::string> list;
  list.reserve(items->size());
  for (const auto& item : *items) {
    auto s = item.as_string();
    if (!s) return std::unexpected(s.error());
    list.push_back(std::move(*s));
  }
  out = std::move(list);
  return {};
}

// A two-field record that accepts nothing else: {"a": .., "b": ..} or [a, b].
IoResult<void> read_pair(const json::Value& v, std::string_view name, std::string_view a, std::string_view b,
                         const std::function<IoResult<void>(size_t, const json::Value&)>& visit) {
  // The index handed to the visitor is the position here: 0 for the first name, 1 for the second.
  const std::array<std::string_view, 2> fields{a, b};
  if (v.kind() == json::Kind::Object) {
    // Checked ahead of read_record, which lets unknown keys through, as the top-level config
    // relies on. Without this pass a stray "step" in a size range would go unnoticed.
    for (const auto& m : v.members())
      if (m.key != a && m.key != b)
        return json::fail_at(m.key_position, fmt::format("unknown field `{}`, expected `{}` or `{}`", m.key, a, b));
  }
  auto seen = json::read_record(v, {name, fields}, visit);
  if (!seen) return std::unexpected(seen.error());
  // Both fields are required, and the first missing one is reported: for an array by its length,
  // for an object by the field's name.
  for (size_t f = 0; f < 2; ++f) {
    if (seen->has(f)) continue;
    if (seen->from_array)
      return json::invalid_length(v, seen->length, fmt::format("{} with 2 elements", name));
    return json::missing_field(v, fields[f]);
  }
  return {};
}

// Both numbers are read as unsigned, so a time before 1970 cannot be expressed; time_value refuses
// to write one for its part.
IoResult<vfs::SystemTime> read_time(const json::Value& v) {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  auto r = read_pair(v, "struct SystemTime", "secs_since_epoch", "nanos_since_epoch",
                     [&](size_t f, const json::Value& x) -> IoResult<void> {
                       return f == 0 ? json::assign(secs, x.as_u64()) : json::assign(nanos, x.as_u32());
                     });
  if (!r) return std::unexpected(r.error());
  using namespace std::chrono;
  // Nanoseconds worth a full second or more are carried over: 5 s and 1,500,000,000 ns become 6 s
  // and 500,000,000 ns.
  secs += nanos / 1'000'000'000u;
  nanos %= 1'000'000'000u;
  // The clock counts nanoseconds in 64 bits: about 292 years either side.
  constexpr uint64_t kMaxSecs = static_cast<uint64_t>(INT64_MAX / 1'000'000'000) - 1;
  // INT64_MAX / 1,000,000,000 is 9223372036, so the last second accepted is 9223372035, which
  // leaves room for the fraction in the signed 64-bit count.
  if (secs > kMaxSecs) return json::fail_at(v.position(), "overflow deserializing SystemTime");
  return vfs::SystemTime{} + duration_cast<vfs::SystemTime::duration>(seconds(secs) + nanoseconds(nanos));
}

// A null clears the range; otherwise both bounds must be there. They land in a local Range first,
// so the output keeps its old value when one fails. Their order is not checked.
template <class T, class ReadOne>
IoResult<void> read_range(const json::Value& v, std::optional<Range<T>>& out, ReadOne read_one) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Range<T> r;
  auto ok = read_pair(v, "struct Range", "start", "end", [&](size_t f, const json::Value& x) -> IoResult<void> {
    auto value = read_one(x);
    if (!value) return std::unexpected(value.error());
    (f == 0 ? r.start : r.end) = *value;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  out = r;
  return {};
}

// A null clears the value, and an error from the reader leaves it as it was.
template <class T, class Read>
IoResult<void> read_optional(const json::Value& v, std::optional<T>& out, Read read) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto value = read(v);
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

json::Value strings(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const auto& s : list) a.push(s);
  return a;
}

// Splits a time into whole seconds and the remaining nanoseconds. The sign is tested before the
// casts to unsigned, which would turn one second before 1970 into 18446744073709551615 seconds.
IoResult<json::Value> time_value(vfs::SystemTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  if (ns < 0) return base::io_error(base::IoErrorKind::InvalidInput, "SystemTime must be later than UNIX_EPOCH");
  json::Value o = json::Value::object();
  o.add("secs_since_epoch", static_cast<uint64_t>(ns / 1'000'000'000));
  o.add("nanos_since_epoch", static_cast<uint32_t>(ns % 1'000'000'000));
  return o;
}

}  // namespace

std::string_view detect_moves_text(DetectMoves d) { return kDetectNames[static_cast<size_t>(d)]; }

// Unset optionals are written as null rather than left out, and deserialize reads that null back
// as unset.
IoResult<json::Value> FileFilterConfig::serialize() const {
  json::Value o = json::Value::object();
  o.add("include", strings(include));
  o.add("exclude", strings(exclude));
  o.add("include_regex", strings(include_regex));
  o.add("exclude_regex", strings(exclude_regex));
  o.add("case_insensitive", case_insensitive);
  o.add("exclude_folders", strings(exclude_folders));
  o.add("max_depth", max_depth ? json::Value(*max_depth) : json::Value());
  if (size_range) {
    json::Value& r = o.add("size_range", json::Value::object());
    r.add("start", size_range->start);
    r.add("end", size_range->end);
  } else {
    o.add("size_range", json::Value());
  }
  if (modified_range) {
    // These two conversions are the only steps here that can fail.
    auto start = time_value(modified_range->start);
    if (!start) return std::unexpected(start.error());
    auto end = time_value(modified_range->end);
    if (!end) return std::unexpected(end.error());
    json::Value& r = o.add("modified_range", json::Value::object());
    r.add("start", std::move(*start));
    r.add("end", std::move(*end));
  } else {
    o.add("modified_range", json::Value());
  }
  o.add("modified_within_days", modified_within_days ? json::Value(*modified_within_days) : json::Value());
  o.add("modified_older_than_days", modified_older_than_days ? json::Value(*modified_older_than_days) : json::Value());
  o.add("ignore_hidden", ignore_hidden);
  o.add("ignore_vcs", ignore_vcs);
  o.add("follow_links", follow_links);
  o.add("detect_moves", std::string(detect_moves_text(detect_moves)));
  o.add("move_similarity", move_similarity.percent);
  return o;
}

// Starts from the defaults and overwrites the fields that appear, so an empty object gives a
// default config. An array works too; values it lacks at the end keep their defaults.
IoResult<FileFilterConfig> FileFilterConfig::deserialize(const json::Value& v) {
  FileFilterConfig c;
  auto seen = json::read_record(v, {"struct FileFilterConfig", kFields}, [&](size_t f, const json::Value& x) -> IoResult<void> {
    switch (f) {
      case 0: return read_strings(x, c.include);
      case 1: return read_strings(x, c.exclude);
      case 2: return read_strings(x, c.include_regex);
      case 3: return read_strings(x, c.exclude_regex);
      case 4: return json::assign(c.case_insensitive, x.as_bool());
      case 5: return read_strings(x, c.exclude_folders);
      case 6: return read_optional(x, c.max_depth, [](const json::Value& y) { return y.as_u64(); });
      case 7: return read_range(x, c.size_range, [](const json::Value& y) { return y.as_u64(); });
      case 8: return read_range(x, c.modified_range, read_time);
      case 9: return read_optional(x, c.modified_within_days, [](const json::Value& y) { return y.as_u32(); });
      case 10: return read_optional(x, c.modified_older_than_days, [](const json::Value& y) { return y.as_u32(); });
      case 11: return json::assign(c.ignore_hidden, x.as_bool());
      case 12: return json::assign(c.ignore_vcs, x.as_bool());
      case 13: return json::assign(c.follow_links, x.as_bool());
      case 14: {
        // Gives the index into kDetectNames, from a plain "off" as well as from {"off": null}.
        auto i = json::read_variant(x, kDetectNames);
        if (!i) return std::unexpected(i.error());
        c.detect_moves = static_cast<DetectMoves>(*i);
        return {};
      }
      case 15: return json::assign(c.move_similarity.percent, x.as_u32());
    }
    return {};
  });
  if (!seen) return std::unexpected(seen.error());
  return c;
}

namespace {

// A gitignore line that matches exactly this name.
std::string literal_pattern(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  for (char c : name) {
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c == '!' || c == '#' || c == ' ') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

FileFilterConfig file_pair_config(const std::string& left_name, const std::string& right_name) {
  FileFilterConfig config;
  // Sorted, so that swapping the two sides gives an equal config.
  config.include = {literal_pattern(std::min(left_name, right_name)), literal_pattern(std::max(left_name, right_name))};
  // Equal names produce the same pattern twice, and one is enough.
  if (left_name == right_name) config.include.pop_back();
  config.follow_links = true;
  // The parents' other folders are not part of a two-file comparison.
  config.max_depth = 1;
  return config;
}

}  // namespace quibra::core::filter
