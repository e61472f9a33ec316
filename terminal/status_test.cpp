/*
 * Checks the status parsers and the store together, mostly by running payloads through both and
 * looking at the record that would be shown. A table drives the main test, with each row getting
 * its own store and a list of the changes its payloads caused. The other tests cover size limits,
 * base64 decoding, eviction and the settle and reset steps. Small helpers build encoded values and
 * expected records, so that rows can compare whole records.
 */
#include "terminal/status.h"

#include <gtest/gtest.h>

#include <functional>

namespace quibra::terminal {
namespace {

// Padded encoder for building titles and messages; the decoder under test is not used to make its
// own input.
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    // Takes the 24 bits six at a time from the top, with shifts 18, 12, 6 and 0.
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  // One byte left over fills two characters. "h" is 104, whose top six bits are 26, "a", and whose
  // last two bits are zero, "A", giving "aA==".
  if (bytes.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A void payload returns the same default change as a report that altered nothing, so rows about
// void input check the store's size instead.
StatusChange feed(StatusStore& store, std::string_view payload) {
  auto report = status::parse(payload);
  if (!report) return {};
  return store.apply(*report);
}

// Leaves app, title, message and blocked_on unset, so comparing with it also proves that none of
// them was filled in.
StatusRecord record(std::string id, StatusState state, std::optional<std::uint8_t> progress = std::nullopt) {
  StatusRecord r;
  r.id = std::move(id);
  r.state = state;
  r.progress = progress;
  return r;
}

// Each case runs payloads (OSC 7501 ones, or OSC 9 ones with a "9;" in
// front) on a fresh store and checks what it holds and shows.
TEST(StatusTest, StoreFollowsTheReports) {
  struct Case {
    const char* name;
    std::vector<std::string> payloads;
    std::function<void(const StatusStore&, const std::vector<StatusChange>&)> check;
  };
  const std::string long_key = "abcdefghijklmnopq";  // 17 letters
  const Case cases[] = {
      {"working at 40 under build/tests",
       {"state=working:progress=40:id=build/tests"},
       [](const StatusStore& s, const auto& changes) {
         // Compares the whole record through its defaulted equality, not just the state and
         // percentage.
         EXPECT_EQ(s.shown(), record("build/tests", StatusState::Working, 40));
         EXPECT_TRUE(changes[0].changed);
       }},
      {"the same payload again changes nothing but refreshes its sequence",
       {"state=working:id=a", "state=working:id=b", "state=working:id=a"},
       [](const StatusStore& s, const auto& changes) {
         // The third payload equals the held "a", so nothing changes, yet its stamp moves from 1
         // to 3 and passes the 2 of "b".
         EXPECT_FALSE(changes[2].changed);
         EXPECT_EQ(s.shown()->id, "a");  // the latest of equal priority
       }},
      {"done without id sets the root",
       {"state=done"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown(), record("", StatusState::Done)); }},
      {"clear without id removes everything",
       {"state=working:id=a", "state=error:id=b/c", "state=clear"},
       [](const StatusStore& s, const auto& changes) {
         EXPECT_EQ(s.size(), 0u);
         // An empty id in the clear matches every record, including the nested "b/c".
         EXPECT_TRUE(changes[2].changed);
       }},
      {"clear of build keeps builder",
       {"state=working:id=build", "state=working:id=build/tests", "state=done:id=builder", "state=clear:id=build"},
       [](const StatusStore& s, const auto&) {
         // The clear takes "build" and "build/tests"; "builder" shares the letters but has no
         // slash after them.
         EXPECT_EQ(s.size(), 1u);
         EXPECT_EQ(s.shown()->id, "builder");
       }},
      {"blocked on a question with progress 101 has no percentage",
       {"state=blocked:kind=question:progress=101"},
       [](const StatusStore& s, const auto& changes) {
         // 101 is over the range, so progress stays unset while the kind is still read.
         auto r = record("", StatusState::Blocked);
         r.blocked_on = BlockedOn::Question;
         EXPECT_EQ(s.shown(), r);
         EXPECT_TRUE(changes[0].became_blocked);
       }},
      {"kind and progress outside their states are not read",
       {"state=done:kind=auth:progress=+7"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown(), record("", StatusState::Done)); }},
      {"an app with a space is dropped, the report stands",
       {"state=working:app=my tool"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown(), record("", StatusState::Working)); }},
      {"an app of 33 letters voids the report",
       {"state=working:app=" + std::string(33, 'a')},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"a 17-letter key voids the report",
       {"state=working:" + long_key + "=x"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"a key with a capital letter is skipped",
       {"state=working:Id=x:app=tool"},
       [](const StatusStore& s, const auto&) {
         // "Id=x" is skipped instead of voiding, so the record lands on the root and the app after
         // it is still read.
         auto r = record("", StatusState::Working);
         r.app = "tool";
         EXPECT_EQ(s.shown(), r);
       }},
      {"a title decoding to a line feed voids",
       {"state=working:title=" + base64("a\nb")},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"a title decoding to more than 192 bytes voids",
       {"state=working:title=" + base64(std::string(193, 'x'))},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"a 250-character message keeps 200",
       {"state=working:title=" + base64(std::string(192, 't')) + ":msg=" + base64(std::string(250, 'm'))},
       [](const StatusStore& s, const auto&) {
         // 250 bytes are far below the decoded limit of 2048, so the message is cut to 200
         // characters rather than voided.
         EXPECT_EQ(s.shown()->message, std::string(200, 'm'));
         // 192 bytes encode to exactly 256 characters, so this title sits on both of its limits
         // and must come through whole.
         EXPECT_EQ(s.shown()->title, std::string(192, 't'));
       }},
      {"a later field wins, trimmed",
       {" state = working : id = x : id = y "},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown()->id, "y"); }},
      {"bad ids and states void",
       {"state=working:id=", "state=working:id=a//b", "state=working:id=a/b/c/d/e/f/g/h/i",
        "state=working:id=" + std::string(33, 'a'), "state=busy", "id=a"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"after any 7501 set OSC 9;4 changes nothing",
       {"state=done:id=x", "9;4;1;50"},
       [](const StatusStore& s, const auto& changes) {
         EXPECT_EQ(s.size(), 1u);
         // The progress has no root record to replace here; it is refused because the earlier set
         // marked the protocol as used.
         EXPECT_FALSE(changes[1].changed);
       }},
      {"4;1;50 works at fifty",
       {"9;4;1;50"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown(), record("", StatusState::Working, 50)); }},
      {"4;3 is indeterminate",
       {"9;4;3;50"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown(), record("", StatusState::Working)); }},
      {"4;2 is an error, 4;0 removes",
       {"9;4;2", "9;4;0"},
       [](const StatusStore& s, const auto& changes) {
         EXPECT_TRUE(changes[0].changed);
         // The removal reports a change because the error before it had created the root record.
         EXPECT_TRUE(changes[1].changed);
         EXPECT_EQ(s.size(), 0u);
       }},
      {"5;1;50 and 4;12 are ignored",
       {"9;5;1;50", "9;4;12;50", "9;4"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.size(), 0u); }},
      {"blocked shows over error",
       {"state=blocked:id=b", "state=error:id=e"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown()->id, "b"); }},
      {"an app is borrowed from build",
       {"state=working:id=build:app=make", "state=working:app=shell", "state=error:id=build/tests"},
       [](const StatusStore& s, const auto&) {
         // Error ranks above working, so the record without an app is the one shown. Its parent
         // "build" is asked before the root, hence "make" and not "shell".
         EXPECT_EQ(s.shown()->id, "build/tests");
         EXPECT_EQ(s.shown()->app, "make");
       }},
      {"an app is borrowed from the root when build has none",
       {"state=working:id=build", "state=working:app=shell", "state=error:id=build/tests"},
       [](const StatusStore& s, const auto&) { EXPECT_EQ(s.shown()->app, "shell"); }},
  };
  for (const auto& c : cases) {
    // Names the row in any failure message, since the rows share the same loop.
    SCOPED_TRACE(c.name);
    StatusStore store;
    std::vector<StatusChange> changes;
    for (const auto& p : c.payloads) {
      if (p.starts_with("9;")) {
        auto progress = status::parse_progress(std::string_view(p).substr(2));
        // Short-circuits when the payload did not parse, so the optional is never read while
        // empty. became_blocked stays false on this path.
        changes.push_back({.changed = progress && store.progress(*progress)});
      } else {
        changes.push_back(feed(store, p));
      }
    }
    c.check(store, changes);
  }
}

TEST(StatusTest, ParsesQueriesAndLimits) {
  EXPECT_EQ(status::parse(" ? "), StatusReport{StatusReport::Query{}});
  // The repeated state overwrites the first with the same word, and the id between them is kept.
  EXPECT_EQ(status::parse("state=clear:id=a:state=clear"), StatusReport{StatusReport::Clear{"a"}});
  // The prefix "state=done:zz=" is 14 bytes long, so the total is exactly 4092, the longest
  // payload accepted.
  std::string padded = "state=done:zz=" + std::string(4092 - 14, 'A');  // an unknown key
  EXPECT_TRUE(status::parse(padded.substr(0, 4092)));
  EXPECT_FALSE(status::parse(padded + "A"));  // 4093 bytes: ignored whole
}

TEST(StatusTest, DecodesBase64ByItsRules) {
  struct Case {
    std::string value;
    std::optional<std::string> text;
  };
  // Unpadded forms decode like padded ones. The failures cover a lone leftover character, padding
  // that misses a multiple of four, three padding signs, "=" in the middle and a foreign
  // character. The last row shows that U+202E is dropped without failing, leaving an empty text.
  const Case cases[] = {
      {"aGk=", "hi"},    {"aGk", "hi"},       {"aA==", "h"},  {"aA", "h"},         {"", ""},
      {"a", std::nullopt},     {"aGk==", std::nullopt},  {"a===", std::nullopt},     {"aG=k", std::nullopt},
      {"aGk*", std::nullopt},  {base64("  \u00e9t\u00e9 "), "\u00e9t\u00e9"},  {base64("\xff"), std::nullopt},
      {base64("tab\there"), std::nullopt}, {base64("\u202e"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(status::text(c.value, 256, 192, 192), c.text) << c.value;
  // "abcd" encodes to 8 characters, one over the limit of 7; the next line lets it decode to 4
  // bytes against a limit of 3.
  EXPECT_FALSE(status::text(base64("abcd"), 7, 192, 192));
  EXPECT_FALSE(status::text(base64("abcd"), 256, 3, 192));
}

TEST(StatusTest, TheSixtyFifthIdEvictsTheLeastRecentlySet) {
  StatusStore store;
  // Fills the store to max_records with r0 to r63, stamped in that order.
  for (int i = 0; i < 64; ++i) store.set(record("r" + std::to_string(i), StatusState::Working));
  store.set(record("r0", StatusState::Working));  // r1 is now the oldest
  EXPECT_TRUE(store.set(record("new", StatusState::Working)).changed);
  EXPECT_EQ(store.size(), 64u);
  // r1 must already be gone, so there is nothing to remove; r0 survived because it had been set
  // again.
  EXPECT_FALSE(store.remove_under("r1"));
  EXPECT_TRUE(store.remove_under("r0"));
}

TEST(StatusTest, SettleKeepsDoneAndErrorAndResetReopensProgress) {
  StatusStore store;
  // One record per state, each with its own id so that none replaces another.
  for (auto [id, state] : {std::pair{"i", StatusState::Idle}, {"w", StatusState::Working},
                           {"b", StatusState::Blocked}, {"d", StatusState::Done}, {"e", StatusState::Error}}) {
    store.set(record(id, state));
  }
  EXPECT_TRUE(store.settle());
  EXPECT_EQ(store.size(), 2u);
  // A second call finds just done and error records and so reports no change.
  EXPECT_FALSE(store.settle());

  feed(store, "state=working");
  // Refused because feed() went through apply(), which marked the protocol as used; the direct
  // set() calls above did not.
  EXPECT_FALSE(store.progress({ProgressKind::Error, std::nullopt}));
  EXPECT_TRUE(store.reset());
  EXPECT_FALSE(store.used_protocol());
  EXPECT_TRUE(store.progress({ProgressKind::Error, std::nullopt}));
}

}  // namespace
}  // namespace quibra::terminal
