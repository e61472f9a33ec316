/*
 * Turns status payloads into reports and keeps the resulting records, from which one is picked for
 * display. parse() yields a Query, Clear or Set, and StatusStore::apply() edits the records
 * accordingly; parse_progress() and progress() do the same for OSC 9;4, working on the root
 * record. Applying a Clear or Set shuts the OSC 9;4 path out until reset(). set() stamps the
 * record it writes from one rising counter, and both eviction and the choice in shown() depend on
 * those stamps.
 */
#include "terminal/status.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/utf8.h"
#include "terminal/untrusted.h"

namespace quibra::terminal {
namespace {

// Indexed by StatusState::Value, and parse() casts the index back to it, so the order must match
// the enum.
constexpr std::array<std::string_view, 5> state_words = {"idle", "working", "done", "blocked", "error"};
// Also indexed by the enum value. From low to high this ranks idle, done, working, error, blocked,
// which is not the enum's own order.
constexpr std::array<int, 5> state_priorities = {0, 2, 1, 4, 3};
constexpr std::array<std::string_view, 3> blocked_words = {"permission", "question", "auth"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_name_char(char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; }
bool is_value_char(char c) { return is_name_char(c) || c == ',' || c == '/' || c == '='; }

// Accepts 1 to 128 bytes made of at most 8 segments of 1 to 32 name characters each.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  std::size_t segments = 0;
  for (;;) {
    std::size_t slash = id.find('/');
    std::string_view seg = id.substr(0, slash);
    // The empty-segment test is what rejects a leading, trailing or doubled slash: "a/" leaves an
    // empty rest after the slash is removed.
    if (seg.empty() || seg.size() > 32 || !std::ranges::all_of(seg, is_name_char)) return false;
    if (++segments > 8) return false;
    if (slash == std::string_view::npos) return true;
    id.remove_prefix(slash + 1);
  }
}

// A decimal whole number from 0 to 100, "+" allowed in front.
std::optional<std::uint8_t> percentage(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    // Leaving at the first value above 100 keeps a long run of digits from overflowing v. Leading
    // zeros are fine: "007" gives 7.
    if (v > 100) return std::nullopt;
  }
  return static_cast<std::uint8_t>(v);
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Requiring a slash right after the prefix makes "build" cover "build/tests" but not "builder".
// The empty id is the root and covers everything.
bool is_ancestor_or_self(std::string_view ancestor, std::string_view id) {
  if (ancestor.empty()) return true;
  return id == ancestor || (id.size() > ancestor.size() && id.starts_with(ancestor) && id[ancestor.size()] == '/');
}

}  // namespace

std::optional<StatusState> StatusState::parse(std::string_view word) {
  for (std::size_t i = 0; i < state_words.size(); ++i) {
    if (state_words[i] == word) return StatusState(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view StatusState::word() const { return state_words[value_]; }
int StatusState::priority() const { return state_priorities[value_]; }

std::optional<BlockedOn> BlockedOn::parse(std::string_view word) {
  for (std::size_t i = 0; i < blocked_words.size(); ++i) {
    if (blocked_words[i] == word) return BlockedOn(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view BlockedOn::word() const { return blocked_words[value_]; }

namespace status {

std::optional<std::string> text(std::string_view value, std::size_t max_encoded, std::size_t max_decoded,
                                std::size_t max_chars) {
  if (value.size() > max_encoded) return std::nullopt;
  std::size_t pads = 0;
  while (pads < value.size() && value[value.size() - 1 - pads] == '=') ++pads;
  // Padding may be left out, but where present it is at most two signs and must bring the length
  // to a multiple of four.
  if (pads > 2) return std::nullopt;
  if (pads > 0 && value.size() % 4 != 0) return std::nullopt;
  // One character left over carries 6 bits, too few for a byte.
  if (pads == 0 && value.size() % 4 == 1) return std::nullopt;
  std::string_view data = value.substr(0, value.size() - pads);
  std::string bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : data) {
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Old bits simply fall off the top of the unsigned accumulator; just the lowest ones are read.
    // For "aGk" the values 26 and 6 make 1670, and 1670 >> 4 is 104, "h"; adding 36 leaves 10
    // pending bits and yields 105, "i".
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((acc >> bits) & 0xFF));
      // Checked per byte, so decoding stops at the first byte over the limit.
      if (bytes.size() > max_decoded) return std::nullopt;
    }
  }
  // This has to come before one_line(), which drops control characters silently where a report
  // must be voided.
  if (!base::is_valid_utf8(bytes) || untrusted::has_control(bytes)) return std::nullopt;
  return untrusted::one_line(bytes, max_chars);
}

std::optional<StatusReport> parse(std::string_view payload) {
  if (payload.size() > 4092) return std::nullopt;
  if (trim(payload) == "?") return StatusReport{StatusReport::Query{}};

  // Keys and values are views into the payload, so nothing is copied until a field is accepted.
  std::map<std::string_view, std::string_view> fields;
  std::string_view rest = payload;
  for (bool more = true; more;) {
    std::size_t colon = rest.find(':');
    std::string_view field = rest.substr(0, colon);
    more = colon != std::string_view::npos;
    if (more) rest.remove_prefix(colon + 1);
    // Splits at the first "=", so the "=" padding of a base64 value stays in the value.
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(field.substr(0, eq));
    std::string_view value = trim(field.substr(eq + 1));
    // Runs before the length test: a long key with a capital or digit is merely skipped, while 17
    // lower-case letters void the whole report.
    if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    if (key.size() > 16) return std::nullopt;
    // Skipping leaves an earlier value of the same key in force: "app=make:app=my tool" still
    // gives "make".
    if (!std::ranges::all_of(value, is_value_char)) continue;
    fields[key] = value;
  }
  auto field = [&](std::string_view key) -> std::optional<std::string_view> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  };

  StatusRecord record;
  if (auto id = field("id")) {
    // A missing id means the root, but "id=" is present and empty, which fails here.
    if (!valid_id(*id)) return std::nullopt;
    record.id = std::string(*id);
  }
  auto state_word = field("state");
  if (!state_word) return std::nullopt;
  // Returns before the other fields are read, so a malformed title or message cannot void a clear.
  if (*state_word == "clear") return StatusReport{StatusReport::Clear{std::move(record.id)}};
  auto state = StatusState::parse(*state_word);
  if (!state) return std::nullopt;
  record.state = *state;

  if (auto app = field("app")) {
    // Too long voids the report; an empty app is just left out.
    if (app->size() > 32) return std::nullopt;
    if (!app->empty() && std::ranges::all_of(*app, is_name_char)) record.app = std::string(*app);
  }
  if (auto title = field("title")) {
    // The two limits agree: 192 bytes take 256 base64 characters. For the message below, 2048
    // bytes take 2732 with padding.
    auto decoded = text(*title, 256, 192, 192);
    if (!decoded) return std::nullopt;
    if (!decoded->empty()) record.title = std::move(*decoded);
  }
  if (auto msg = field("msg")) {
    auto decoded = text(*msg, 2732, 2048, 200);
    if (!decoded) return std::nullopt;
    if (!decoded->empty()) record.message = std::move(*decoded);
  }
  if (record.state == StatusState::Blocked) {
    // An unknown kind leaves the reason unset and the record still counts as blocked.
    if (auto kind = field("kind")) record.blocked_on = BlockedOn::parse(*kind);
  }
  if (record.state == StatusState::Working || record.state == StatusState::Blocked) {
    if (auto progress = field("progress")) record.progress = percentage(*progress);
  }
  return StatusReport{StatusReport::Set{std::move(record)}};
}

std::optional<Progress> parse_progress(std::string_view payload) {
  std::size_t first = payload.find(';');
  // A bare "4" with no semicolon is no progress report either.
  if (payload.substr(0, first) != "4" || first == std::string_view::npos) return std::nullopt;
  std::string_view rest = payload.substr(first + 1);
  std::size_t second = rest.find(';');
  std::string_view kind = trim(rest.substr(0, second));
  std::string_view percent;
  if (second != std::string_view::npos) {
    std::string_view third = rest.substr(second + 1);
    // Anything after a further semicolon is ignored, so "4;1;50;x" still reads 50.
    percent = trim(third.substr(0, third.find(';')));
  }
  if (kind.size() != 1) return std::nullopt;
  switch (kind[0]) {
    case '0':
      return Progress{ProgressKind::Remove, std::nullopt};
    case '1':
    case '4':
      // A missing or out-of-range percentage does not void the report; it becomes work without a
      // figure.
      return Progress{ProgressKind::Working, percentage(percent)};
    case '2':
      return Progress{ProgressKind::Error, std::nullopt};
    case '3':
      return Progress{ProgressKind::Working, std::nullopt};
    default:
      return std::nullopt;
  }
}

}  // namespace status

StatusChange StatusStore::apply(const StatusReport& report) {
  if (auto* clear = std::get_if<StatusReport::Clear>(&report.value)) {
    // Set even when the clear removes nothing: speaking the protocol at all is what counts.
    used_protocol_ = true;
    return {.changed = remove_under(clear->id)};
  }
  if (auto* set_report = std::get_if<StatusReport::Set>(&report.value)) {
    used_protocol_ = true;
    return set(set_report->record);
  }
  return {};
}

StatusChange StatusStore::set(StatusRecord record) {
  // A repeat of an identical record takes a new stamp too, which makes it the most recent.
  ++counter_;
  bool blocked = record.state == StatusState::Blocked;
  for (auto& [sequence, held] : records_) {
    if (held.id != record.id) continue;
    sequence = counter_;
    // Both comparisons need the old record, so they come before the move. became_blocked marks the
    // step into blocked, not a repeated blocked report.
    StatusChange change{.changed = held != record,
                        .became_blocked = blocked && held.state != StatusState::Blocked};
    held = std::move(record);
    return change;
  }
  // Reached just for a new id, so updating a held one never evicts. The smallest stamp belongs to
  // the record set longest ago.
  if (records_.size() >= status::max_records) {
    auto oldest = std::ranges::min_element(records_, {}, &std::pair<std::uint64_t, StatusRecord>::first);
    records_.erase(oldest);
  }
  records_.emplace_back(counter_, std::move(record));
  return {.changed = true, .became_blocked = blocked};
}

bool StatusStore::progress(const Progress& progress) {
  if (used_protocol_) return false;
  if (progress.kind == ProgressKind::Remove) {
    return std::erase_if(records_, [](const auto& r) { return r.second.id.empty(); }) > 0;
  }
  StatusRecord record;
  record.state = progress.kind == ProgressKind::Error ? StatusState::Error : StatusState::Working;
  if (progress.kind == ProgressKind::Working) record.progress = progress.percent;
  // Calls set() directly rather than apply(), which leaves used_protocol_ false so that later
  // progress is still accepted.
  return set(std::move(record)).changed;
}

bool StatusStore::remove_under(std::string_view id) {
  return std::erase_if(records_, [&](const auto& r) { return is_ancestor_or_self(id, r.second.id); }) > 0;
}

std::optional<StatusRecord> StatusStore::shown() const {
  const std::pair<std::uint64_t, StatusRecord>* best = nullptr;
  for (const auto& r : records_) {
    if (!best) {
      best = &r;
      continue;
    }
    int p = r.second.state.priority(), q = best->second.state.priority();
    // Equal priority goes to the larger stamp, the record set last.
    if (p > q || (p == q && r.first > best->first)) best = &r;
  }
  if (!best) return std::nullopt;
  StatusRecord shown = best->second;
  if (shown.app || shown.id.empty()) return shown;
  auto find = [&](std::string_view id) -> const StatusRecord* {
    for (const auto& r : records_) {
      if (r.second.id == id) return &r.second;
    }
    return nullptr;
  };
  std::string_view id = shown.id;
  while (!id.empty()) {
    std::size_t slash = id.rfind('/');
    // Climbs one level per round: "build/tests", then "build", then the empty root id, after which
    // the loop ends. The nearest ancestor with an app wins, and ancestors with no record are
    // passed over.
    id = slash == std::string_view::npos ? std::string_view() : id.substr(0, slash);
    if (const StatusRecord* ancestor = find(id); ancestor && ancestor->app) {
      shown.app = ancestor->app;
      break;
    }
  }
  return shown;
}

bool StatusStore::settle() {
  return std::erase_if(records_, [](const auto& r) {
           auto s = r.second.state;
           return s == StatusState::Idle || s == StatusState::Working || s == StatusState::Blocked;
         }) > 0;
}

bool StatusStore::mark_seen() {
  bool any = false;
  for (auto& [order, record] : records_)
    if (record.state == StatusState::Done || record.state == StatusState::Error) {
      // The stamp is kept, so seeing a record does not make it look newly reported.
      record.state = StatusState::Idle;
      any = true;
    }
  return any;
}

bool StatusStore::reset() {
  bool had = !records_.empty();
  // clear() keeps the vector's capacity, so footprint() can stay above zero. counter_ keeps rising
  // as well.
  records_.clear();
  used_protocol_ = false;
  return had;
}

std::size_t StatusStore::footprint() const {
  // Uses capacity rather than size, since unused slots occupy memory too. sizeof does not evaluate
  // records_[0], so an empty vector is fine.
  std::size_t bytes = records_.capacity() * sizeof(records_[0]);
  for (const auto& [_, r] : records_) {
    bytes += r.id.capacity() + (r.app ? r.app->capacity() : 0) + (r.title ? r.title->capacity() : 0) +
             (r.message ? r.message->capacity() : 0);
  }
  return bytes;
}

}  // namespace quibra::terminal
