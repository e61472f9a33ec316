// The feedback sender against a loopback HTTPS server: readiness, the body,
// the signed request and every outcome. The signature is checked with
// OpenSSL's HMAC directly, apart from the sender's own code.
#include "app/feedback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "app/test_server/https_test_server.h"
#include "base/json.h"

namespace quibra::app {
namespace {

using ::testing::ElementsAre;
using R = FeedbackReadiness;

// One row of the readiness table; name is printed when the row fails.
struct ReadinessCase {
  const char* name;
  std::string message;
  std::string email;
  R want;
};

// Walks each limit from both sides, so that an off-by-one change to a comparison in readiness or
// email_looks_valid fails a named row.
TEST(FeedbackReadinessTest, MessageAndAddressRules) {
  // 10,000 characters but 20,000 bytes: the row that uses it fails if the limit ever counts
  // characters.
  const std::string two_byte_10000 = [] {
    std::string s;
    for (int i = 0; i < 10'000; ++i) s += "\xc3\xa9";
    return s;
  }();
  const std::vector<ReadinessCase> cases = {
      {"only spaces and line breaks", " \n \r\n\t ", "", R::EmptyMessage},
      {"10,000 bytes after trimming", "  " + std::string(10'000, 'x') + "\n", "", R::Ready},
      {"10,001 bytes", std::string(10'001, 'x'), "", R::MessageTooLong},
      {"10,000 two-byte characters", two_byte_10000, "", R::MessageTooLong},
      {"shortest address", "hi", "a@b.c", R::Ready},
      {"address trimmed", "hi", "  a@b.c \t", R::Ready},
      {"spaces only count as no address", "hi", "   ", R::Ready},
      {"domain without a full stop", "hi", "first.last@host", R::BadEmail},
      {"empty local part", "hi", "@b.c", R::BadEmail},
      {"domain starts with a full stop", "hi", "a@.b.c", R::BadEmail},
      {"ends with a full stop", "hi", "a@b.c.", R::BadEmail},
      {"two @ adjacent", "hi", "a@@b.c", R::BadEmail},
      {"two @ apart", "hi", "a@b@c.d", R::BadEmail},
      {"a space inside", "hi", "a b@c.d", R::BadEmail},
      {"a no-break space inside", "hi", "a\xc2\xa0" "b@c.d", R::BadEmail},
      {"a control character", "hi", "a\x01" "b@c.d", R::BadEmail},
      {"254 bytes", "hi", std::string(248, 'a') + "@b.cde", R::Ready},
      {"255 bytes", "hi", std::string(249, 'a') + "@b.cde", R::BadEmail},
      {"empty message with a bad address", "  ", "nonsense", R::EmptyMessage},
  };
  for (const auto& c : cases) EXPECT_EQ(feedback::readiness(c.message, c.email), c.want) << c.name;
  for (char ch : std::string(",;:<>()[]\"\\")) {
    std::string email = std::string("a") + ch + "b@c.d";
    EXPECT_EQ(feedback::readiness("hi", email), R::BadEmail) << email;
  }
}

TEST(FeedbackRecordTest, BodyIsCompactInFieldOrderWithoutAnAbsentAddress) {
  const Feedback with = Feedback::compose("  it \"broke\"\n", " me@x.org ");
  // The whole body is compared, which pins key order, spacing and the escaped quotes. The doubled
  // braces are fmt's way of writing a single one. The version is a literal here, so a change of
  // base::kVersion must be made here as well.
  EXPECT_EQ(*with.body(), fmt::format(R"({{"message":"it \"broke\"","email":"me@x.org","version":"0.1.77",)"
                                      R"("os":"linux","arch":"{}"}})",
                                      with.arch));
  const std::string without = *Feedback::compose("ok", "  ").body();
  EXPECT_EQ(without.find("email"), std::string::npos) << without;
  EXPECT_TRUE(without.starts_with(R"({"message":"ok","version":)")) << without;
  EXPECT_EQ(Feedback::build_line(), "Quibra 0.1.77 on linux " + with.arch);
}

// Takes the signed text ready joined, so each test spells out the "{t}.{body}" form itself. The
// 32-byte buffer is the exact size of a SHA-256 result.
std::string independent_signature(std::string_view key, std::string_view signed_text) {
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signed_text.data()),
       signed_text.size(), mac, &len);
  std::string hex = "v1=";
  for (unsigned char b : mac) hex += fmt::format("{:02x}", b);
  return hex;
}

// A key made for this run, never one kept in the tree.
std::string run_time_key() {
  // 32 bytes become 64 lowercase hex digits, the form key_is_valid asks for.
  unsigned char raw[32];
  RAND_bytes(raw, sizeof raw);
  std::string key;
  for (unsigned char b : raw) key += fmt::format("{:02x}", b);
  return key;
}

// Gives each test its own server, a configuration that reaches it and a record without an address.
// Tests change record or config first and then call send.
class FeedbackSendTest : public ::testing::Test {
 protected:
  // Must stay the first member: config and url read the server's host while they are initialised,
  // and members are initialised in order of declaration.
  testing::HttpsTestServer server;
  feedback::SenderConfig config{.host = server.host(), .key = run_time_key(), .ca_file = server.ca_file()};
  std::string url = feedback::endpoint_for(server.host());
  Feedback record = Feedback::compose("the diff is wrong", "");

  std::expected<void, SendError> send() { return feedback::send_blocking_with(config, url, record); }
};

TEST_F(FeedbackSendTest, SignedPostCarriesTheHeadersInOrderAndTheBody) {
  record = Feedback::compose("hello", "me@x.org");
  ASSERT_TRUE(send());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const testing::RecordedRequest& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/feedback");
  std::vector<std::string> ours;
  // The HTTP client adds headers of its own, such as Host, so the list is narrowed to the ones
  // post sets before their order is compared.
  for (const auto& [k, v] : req.headers)
    if (k.starts_with("X-QB-") || k == "Content-Type") ours.push_back(k);
  EXPECT_THAT(ours, ElementsAre("Content-Type", "X-QB-Timestamp", "X-QB-Signature"));
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, *record.body());
  const std::string t = req.header("X-QB-Timestamp");
  const std::string sig = req.header("X-QB-Signature");
  // Three characters of "v1=" and 64 digits.
  EXPECT_EQ(sig.size(), 67u);
  EXPECT_THAT(sig, ::testing::MatchesRegex("v1=[0-9a-f]{64}"));
  // The signed text is rebuilt from the header and body as received, which proves that both
  // travelled unchanged and that the header holds the time that was signed.
  EXPECT_EQ(sig, independent_signature(config.key, t + "." + req.body));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A minute of slack keeps a slow run from failing.
  EXPECT_NEAR(std::stoll(t), now.count(), 60);
}

// Calls attempt directly, since the default clock used by send does not go below 0.
TEST_F(FeedbackSendTest, ANegativeTimestampKeepsItsSignInHeaderAndSignedText) {
  feedback::Client client(config);
  const std::string body = *record.body();
  EXPECT_TRUE(std::holds_alternative<feedback::Sent>(feedback::attempt(client, url, body, -42)));
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.header("X-QB-Timestamp"), "-42");
  EXPECT_EQ(req.header("X-QB-Signature"), independent_signature(config.key, "-42." + body));
}

// One row: the answers the server gives in turn, the text the user would see, and the number of
// requests the row should cause.
struct OutcomeCase {
  const char* name;
  std::vector<testing::ScriptedAnswer> answers;
  std::optional<std::string> error_text;  // none: sent
  std::size_t requests;
};

// Covers the split between answers that end the send and the one that earns a retry. In the "5.0"
// row the error text is right but the time is not a whole number, so it stays a refusal with one
// request.
TEST_F(FeedbackSendTest, EveryAnswerBecomesItsOutcome) {
  const std::string stale = R"({"error":"stale_timestamp","server_time":1700000000})";
  const std::vector<OutcomeCase> cases = {
      {"200", {{200, ""}}, std::nullopt, 1},
      {"204", {{204, ""}}, std::nullopt, 1},
      {"429", {{429, "{}"}}, "The feedback service is not taking more messages today.", 1},
      {"413", {{413, ""}}, "The feedback service refused the message (413).", 1},
      {"500", {{500, "oops"}}, "The feedback service refused the message (500).", 1},
      {"400 not JSON", {{400, "nope"}}, "The feedback service refused the message (400).", 1},
      {"400 another error", {{400, R"({"error":"too_long","server_time":5})"}},
       "The feedback service refused the message (400).", 1},
      {"400 time with a fraction", {{400, R"({"error":"stale_timestamp","server_time":5.0})"}},
       "The feedback service refused the message (400).", 1},
      {"400 time missing", {{400, R"({"error":"stale_timestamp"})"}},
       "The feedback service refused the message (400).", 1},
      {"stale then sent", {{400, stale}, {200, ""}}, std::nullopt, 2},
      {"stale then 429", {{400, stale}, {429, ""}}, "The feedback service is not taking more messages today.", 2},
      {"stale twice", {{400, stale}, {400, stale}}, "The feedback service refused the message (400).", 2},
  };
  // The server's record runs on from row to row, so each row is measured by how much the total has
  // grown.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    server.script(c.answers);
    auto got = send();
    if (c.error_text) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), *c.error_text) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(got) << c.name << ": " << got.error().text();
    }
    const auto reqs = server.requests();
    EXPECT_EQ(reqs.size() - seen, c.requests) << c.name;
    seen = reqs.size();
  }
}

TEST_F(FeedbackSendTest, TheRetryIsSignedAgainWithTheServerTime) {
  // A negative time cannot come from wall_seconds, which stops at 0, so the first header cannot
  // match it by chance.
  server.script({{400, R"({"error":"stale_timestamp","server_time":-1234567})"}, {200, ""}});
  ASSERT_TRUE(send());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].header("X-QB-Timestamp"), "-1234567");
  EXPECT_EQ(reqs[1].header("X-QB-Timestamp"), "-1234567");
  EXPECT_EQ(reqs[1].header("X-QB-Signature"), independent_signature(config.key, "-1234567." + reqs[1].body));
  // Only the timestamp and signature change on the retry; the body is sent again byte for byte.
  EXPECT_EQ(reqs[1].body, reqs[0].body);
}

// Covers three ways to get no HTTP answer: nothing listening, a certificate that does not verify,
// and a scheme the client is not allowed to use. The user sees the same sentence for each.
TEST_F(FeedbackSendTest, NoAnswerIsUnreachable) {
  const std::string unreachable = "The feedback service could not be reached.";
  struct Case {
    const char* name;
    feedback::SenderConfig config;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"closed port", config, feedback::endpoint_for("127.0.0.1:" + std::to_string(testing::closed_loopback_port()))},
      // The system's authorities do not know the server's certificate.
      {"unknown authority", {.host = config.host, .key = config.key}, url},
      {"plain http refused", config, "http://" + server.host() + "/v1/feedback"},
  };
  for (const auto& c : cases) {
    auto got = feedback::send_blocking_with(c.config, c.url, record);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), unreachable) << c.name;
    EXPECT_TRUE(std::holds_alternative<SendError::Unreachable>(got.error().value)) << c.name;
  }
  // None of the cases got far enough for the server to record a request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedbackSendTest, WithoutKeyOrHostNothingIsSent) {
  // In turn: no host, no key, 64 characters in uppercase, and a key cut to 63 characters. The CA
  // file is right in each, so the certificate cannot be the cause of the failure.
  const std::vector<feedback::SenderConfig> configs = {
      {.host = "", .key = config.key, .ca_file = config.ca_file},
      {.host = config.host, .key = "", .ca_file = config.ca_file},
      {.host = config.host, .key = std::string(64, 'A'), .ca_file = config.ca_file},
      {.host = config.host, .key = config.key.substr(1), .ca_file = config.ca_file},
  };
  for (const auto& c : configs) {
    auto got = feedback::send_blocking_with(c, url, record);
    ASSERT_FALSE(got);
    const auto* u = std::get_if<SendError::Unreachable>(&got.error().value);
    ASSERT_TRUE(u);
    // The shown text is the same as for a network failure; the detail is what proves the early
    // check stopped the send.
    EXPECT_EQ(u->detail, "this build has no feedback service");
    EXPECT_EQ(got.error().text(), "The feedback service could not be reached.");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quibra::app
