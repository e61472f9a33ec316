// The feedback sender: readiness, the record, the signature and the request.
#include "app/feedback.h"

#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/utf8.h>

#include "app/build_settings.h"
#include "app/settings_text.h"
#include "base/json.h"
#include "base/version.h"

namespace quibra::app {

namespace {

constexpr std::string_view kFeedbackOs = "linux";
// Exclusive: an address of 254 bytes passes and one of 255 is refused.
constexpr std::size_t kEmailLimit = 255;
constexpr std::size_t kResponseLimit = 64 * 1024;
constexpr long kRequestSeconds = 15;

// Refuses the control characters of both ranges (0x00 to 0x1F, 0x7F to 0x9F), white space, and
// punctuation that is special in a mail header. The full stop and @ are left for email_looks_valid
// to judge by position.
bool email_char_refused(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (settings::is_white_space(cp)) return true;
  return std::u32string_view(U",;:<>()[]\"\\").find(cp) != std::u32string_view::npos;
}

bool email_looks_valid(std::string_view email) {
  if (email.size() >= kEmailLimit) return false;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(email.size());
  while (i < n) {
    UChar32 cp;
    // U8_NEXT moves i past a whole sequence and sets cp negative when the bytes are ill-formed, so
    // broken UTF-8 is refused here too.
    U8_NEXT(email.data(), i, n, cp);
    if (cp < 0 || email_char_refused(static_cast<char32_t>(cp))) return false;
  }
  const auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  if (at == 0) return false;
  const std::string_view domain = email.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.')) return false;
  return !email.ends_with('.');
}

std::int64_t wall_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0, so this function does not return a negative time.
  return s < 0 ? 0 : s;
}

size_t feedback_read_body(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Past the cap the rest is dropped, not refused: the status is what counts.
  if (out->size() < kResponseLimit) out->append(data, std::min(n, kResponseLimit - out->size()));
  // Returning less than n would make curl abort the transfer with a write error, and the status
  // would be lost.
  return n;
}

}  // namespace

// Trims with the same function as readiness does, so the text that was checked is the text that is
// sent.
Feedback Feedback::compose(std::string_view message, std::string_view email) {
  Feedback f;
  f.message = std::string(settings::trim_white_space(message));
  const std::string_view address = settings::trim_white_space(email);
  if (!address.empty()) f.email = std::string(address);
  f.version = std::string(base::kVersion);
  f.os = std::string(kFeedbackOs);
  f.arch = std::string(base::kArchitecture);
  return f;
}

std::string Feedback::build_line() { return fmt::format("Quibra {} on {} {}", base::kVersion, kFeedbackOs, base::kArchitecture); }

std::expected<std::string, std::string> Feedback::body() const {
  // ordered_json keeps the order of insertion; the plain json type would sort the keys.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["message"] = message;
  if (email) j["email"] = *email;
  j["version"] = version;
  j["os"] = os;
  j["arch"] = arch;
  // dump throws on text that is not valid UTF-8. Catching it here turns that into an error value,
  // which send_blocking_with reports before any request is made.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string SendError::text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Unreachable>)
          return "The feedback service could not be reached.";
        else if constexpr (std::is_same_v<T, DailyLimit>)
          return "The feedback service is not taking more messages today.";
        else
          return fmt::format("The feedback service refused the message ({}).", v.status);
      },
      value);
}

// Refusals are equal when their statuses match. Two Unreachable values are equal whatever their
// details say.
bool SendError::operator==(const SendError& o) const {
  if (value.index() != o.value.index()) return false;
  if (const auto* r = std::get_if<Refused>(&value)) return r->status == std::get<Refused>(o.value).status;
  return true;
}

namespace feedback {

// The message is judged before the address, so an empty message with a bad address reports
// EmptyMessage. The limit counts bytes after trimming, not characters: 10,000 two-byte letters are
// 20,000 bytes and too long.
FeedbackReadiness readiness(std::string_view message, std::string_view email) {
  const std::string_view m = settings::trim_white_space(message);
  if (m.empty()) return FeedbackReadiness::EmptyMessage;
  if (m.size() > kMessageLimit) return FeedbackReadiness::MessageTooLong;
  const std::string_view e = settings::trim_white_space(email);
  if (e.empty()) return FeedbackReadiness::Ready;
  return email_looks_valid(e) ? FeedbackReadiness::Ready : FeedbackReadiness::BadEmail;
}

// Uppercase hex is refused as well: the key is used as text, so a different case would give a
// different signature.
bool key_is_valid(std::string_view key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

const SenderConfig& build_config() {
  // Built once on the first call, then shared by reference for the life of the process.
  static const SenderConfig config{.host = std::string(build_settings::feedback_host()),
                                   .key = std::string(build_settings::feedback_key())};
  return config;
}

std::string endpoint_for(std::string_view host) {
  if (host.empty()) return {};
  return fmt::format("https://{}/v1/feedback", host);
}

std::string endpoint() { return endpoint_for(build_config().host); }

std::string signature(std::string_view key, std::int64_t t, std::string_view body) {
  // For t = 5 and a body of "{}" the signed text is "5.{}".
  std::string signed_text = fmt::format("{}.", t);
  signed_text.append(body);
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signed_text.data()),
       signed_text.size(), mac.data(), &len);
  std::string out = "v1=";
  // SHA-256 gives 32 bytes, so 64 digits follow the prefix and the result is 67 characters long.
  for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", mac[i]);
  return out;
}

Client::Client(const SenderConfig& config) : config_(config) {
  // The function-local static runs curl's global setup once per process, even when several threads
  // build clients, and before the first handle is made. A null handle is kept and reported later
  // by post.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
  curl_ = curl_easy_init();
}

Client::~Client() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::expected<Client::Response, std::string> Client::post(const std::string& url, std::string_view timestamp,
                                                          std::string_view signature, std::string_view body) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return std::unexpected(std::string("the HTTP client could not start"));
  // Clears the options of an earlier post on this handle but keeps its open connection, which a
  // retry can then reuse.
  curl_easy_reset(c);
  Response response;
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  // curl_slist_append copies its string, so the temporaries made by fmt::format may go at the end
  // of each statement.
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, fmt::format("X-QB-Timestamp: {}", timestamp).c_str());
  headers = curl_slist_append(headers, fmt::format("X-QB-Signature: {}", signature).c_str());
  // curl adds these two of its own; the service wants only ours after the host.
  headers = curl_slist_append(headers, "Accept:");
  // A name with nothing after the colon makes curl leave the header out, not send it empty.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // With no CA file set, curl falls back on its default authorities.
  if (!config_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config_.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kRequestSeconds);
  // Keeps curl from using signals for its timeouts, which matters when a send runs on a background
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // curl does not copy these bytes, so body must outlive curl_easy_perform. The size is given on
  // its own because a string_view need not end in a null byte.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, feedback_read_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quibra-feedback");
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  // The buffer is a local array while the handle lives on, so the handle must not keep pointing at
  // it.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

// Makes one request and sorts the answer: 2xx is sent, 429 is the daily limit, no answer is
// unreachable, and a 400 may ask for another try with the server's time. Other statuses are
// refusals. The same timestamp goes into the header and the signed text; the two must agree.
AttemptOutcome attempt(Client& client, const std::string& endpoint, std::string_view body, std::int64_t timestamp) {
  const std::string t = fmt::format("{}", timestamp);
  auto response = client.post(endpoint, t, signature(client.config().key, timestamp, body), body);
  if (!response) return SendError{SendError::Unreachable{std::move(response.error())}};
  const long status = response->status;
  if (status >= 200 && status <= 299) return Sent{};
  if (status == 429) return SendError{SendError::DailyLimit{}};
  const auto refused = [status] { return SendError{SendError::Refused{static_cast<std::uint16_t>(status)}}; };
  if (status != 400) return refused();
  // From here on the answer has to match in full: JSON, the expected error text and a whole-number
  // time. Anything short of that stays a plain refusal and causes no retry.
  auto doc = base::json::parse(response->body);
  if (!doc) return refused();
  const base::json::Value* error = doc->find("error");
  const base::json::Value* server_time = doc->find("server_time");
  if (!error || !server_time || error->kind() != base::json::Kind::String || error->text() != "stale_timestamp")
    return refused();
  auto s = server_time->as_i64();
  if (!s) return refused();
  return StaleTimestamp{*s};
}

std::expected<void, SendError> send_blocking_with(const SenderConfig& config, const std::string& endpoint,
                                                  const Feedback& feedback) {
  // Checked before a client exists, so an unusable configuration causes no network traffic.
  if (config.host.empty() || endpoint.empty() || !key_is_valid(config.key))
    return std::unexpected(SendError{SendError::Unreachable{"this build has no feedback service"}});
  auto body = feedback.body();
  if (!body) return std::unexpected(SendError{SendError::Unreachable{std::move(body.error())}});
  // One client serves both attempts, and at most two requests are made. Of the outcomes of the
  // first, only StaleTimestamp gets past the two returns below.
  Client client(config);
  AttemptOutcome first = attempt(client, endpoint, *body, config.clock ? config.clock() : wall_seconds());
  if (std::holds_alternative<Sent>(first)) return {};
  if (auto* e = std::get_if<SendError>(&first)) return std::unexpected(std::move(*e));
  // Signed again with the server's own time; a second stale answer is a refusal.
  AttemptOutcome again = attempt(client, endpoint, *body, std::get<StaleTimestamp>(first).server_time);
  if (std::holds_alternative<Sent>(again)) return {};
  if (auto* e = std::get_if<SendError>(&again)) return std::unexpected(std::move(*e));
  // Reached only when the second answer was stale too. attempt yields that for a 400 alone, hence
  // the fixed status.
  return std::unexpected(SendError{SendError::Refused{400}});
}

std::expected<void, SendError> send_blocking(const std::string& endpoint, const Feedback& feedback) {
  return send_blocking_with(build_config(), endpoint, feedback);
}

}  // namespace feedback
}  // namespace quibra::app
