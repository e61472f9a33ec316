#pragma once
// The feedback form's service: whether a form can go, the record and its
// JSON body, and the signed HTTPS request with its one retry when the
// server says our clock is off. Sending blocks; callers run it in the
// background.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quibra::app {

struct Feedback {
  std::string message;
  std::optional<std::string> email;
  std::string version;
  std::string os;
  std::string arch;

  // Both texts trimmed; an address that trims to nothing is none.
  static Feedback compose(std::string_view message, std::string_view email);
  // "Quibra 0.1.77 on linux aarch64".
  static std::string build_line();
  // One compact object, keys in field order, "email" left out when absent;
  // the encoder's message when a text is not valid UTF-8.
  std::expected<std::string, std::string> body() const;
};

enum class FeedbackReadiness : std::uint8_t { EmptyMessage = 0, MessageTooLong = 1, BadEmail = 2, Ready = 255 };

struct SendError {
  struct Unreachable {
    std::string detail;  // the client's own words; never shown
  };
  struct DailyLimit {};
  struct Refused {
    std::uint16_t status;
  };
  std::variant<Unreachable, DailyLimit, Refused> value;

  std::string text() const;
  bool operator==(const SendError& o) const;
};

namespace feedback {

inline constexpr std::size_t kMessageLimit = 10'000;

FeedbackReadiness readiness(std::string_view message, std::string_view email);

// Where the build sends feedback and how it signs it. The key is the
// 64-character text itself; a test passes a CA file for its own server.
struct SenderConfig {
  std::string host;
  std::string key;
  std::string ca_file;
  // The wall clock in whole seconds; tests may pin it.
  std::int64_t (*clock)() = nullptr;
};

// The build's own settings; without a valid key or a host nothing is sent.
const SenderConfig& build_config();
bool key_is_valid(std::string_view key);

// "https://{host}/v1/feedback", or empty without a host.
std::string endpoint();
std::string endpoint_for(std::string_view host);

// "v1=" and the HMAC-SHA256 of "{t}.{body}" under the key, in lowercase hex.
std::string signature(std::string_view key, std::int64_t t, std::string_view body);

// One HTTPS client for one send: verification on, HTTPS only, no redirects,
// 15 s per request, statuses of 400 and above answered as responses.
class Client {
 public:
  explicit Client(const SenderConfig& config);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  struct Response {
    long status = 0;
    std::string body;  // at most 64 KiB
  };
  std::expected<Response, std::string> post(const std::string& url, std::string_view timestamp,
                                            std::string_view signature, std::string_view body);
  const SenderConfig& config() const { return config_; }

 private:
  SenderConfig config_;
  void* curl_ = nullptr;
};

struct Sent {};
struct StaleTimestamp {
  std::int64_t server_time;
};
using AttemptOutcome = std::variant<Sent, StaleTimestamp, SendError>;

AttemptOutcome attempt(Client& client, const std::string& endpoint, std::string_view body, std::int64_t timestamp);

std::expected<void, SendError> send_blocking(const std::string& endpoint, const Feedback& feedback);
std::expected<void, SendError> send_blocking_with(const SenderConfig& config, const std::string& endpoint,
                                                  const Feedback& feedback);

}  // namespace feedback
}  // namespace quibra::app
