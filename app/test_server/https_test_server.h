#pragma once
// A small HTTPS server on 127.0.0.1 for tests. It makes its own certificate
// (for 127.0.0.1 and localhost) and writes it to a file that clients take as
// their only trusted authority; it answers each request with the next
// scripted answer (200 with an empty body once the script runs out) and
// records what it was sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quibra::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  // The first header of that name (ASCII case ignored), or empty.
  std::string header(std::string_view name) const;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
};

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:{port}".
  std::string host() const;
  // The PEM file of the server's certificate.
  const std::string& ca_file() const { return ca_file_; }

  void script(std::vector<ScriptedAnswer> answers);
  std::vector<RecordedRequest> requests() const;
  // Waits until at least n requests were answered; false after the timeout.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void serve();
  void handle(int fd);

  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string ca_file_;
  void* ctx_ = nullptr;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<ScriptedAnswer> script_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on.
std::uint16_t closed_loopback_port();

}  // namespace quibra::testing
