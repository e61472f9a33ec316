/*
 * Runs a small HTTPS server on the loopback address for tests, with a fresh self-signed
 * certificate written to a file that clients can be told to trust. The constructor prepares
 * certificate, socket and wake pipe and then starts a thread, which serves one connection at a
 * time with one request each. A request is paired with the next scripted answer, recorded, and
 * then answered. The mutex guards the script and the recorded requests, which the test's thread
 * shares with the server's; the destructor wakes the thread and joins it before releasing what it
 * uses.
 */
#include "app/test_server/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <random>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace quibra::testing {

namespace {

// Folds only A to Z, independent of the locale, which suits header names.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] void server_fail(const char* what) { throw std::runtime_error(std::string("test server: ") + what); }

// The certificate is passed as both issuer and subject because it signs itself. Its public key
// must be set before the "hash" key identifier is asked for. X509_add_ext stores a copy, so the
// extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (!ext) server_fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// The first match wins, and a missing header looks the same as an empty one.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequal(k, name)) return v;
  return {};
}

HttpsTestServer::HttpsTestServer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) server_fail("key");
  X509* cert = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device{}() & 0x7fffffff));
  // Starting an hour in the past tolerates a clock that is slightly behind; the certificate runs
  // out a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all fields and extensions set above.
  if (!X509_sign(cert, key, EVP_sha256())) server_fail("sign");

  std::string pattern = (std::filesystem::temp_directory_path() / "qb-test-ca-XXXXXX").string();
  // mkstemp replaces the X characters in place, so pattern holds the real file name afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) server_fail("certificate file");
  FILE* f = fdopen(fd, "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  ca_file_ = pattern;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  ctx_ = ctx;
  // The context holds its own references to the certificate and key, so these can be released.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, which makes the system pick a free one; it can only be read back
  // after bind.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    server_fail("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) server_fail("pipe");
  // Started last, since serve uses the context, the socket and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  const char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  // The thread must be gone before its descriptors and context are released. A connection in
  // progress is finished first, so this can wait for a slow client.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  std::filesystem::remove(ca_file_, ec);
}

std::string HttpsTestServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

// Replaces any answers not yet used rather than adding to them.
void HttpsTestServer::script(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(mu_);
  script_.assign(answers.begin(), answers.end());
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// n counts all requests since the server started, not just new ones. At the timeout the result is
// whether the count has been reached by then.
bool HttpsTestServer::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void HttpsTestServer::serve() {
  for (;;) {
    // poll waits without a time limit, so the pipe's read end is what lets the destructor
    // interrupt it.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so a waiting connection does not delay the stop.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that never finishes must not hold the server forever.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    handle(fd);
    ::close(fd);
  }
}

void HttpsTestServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    // A client that refused our certificate; nothing to record.
    SSL_free(ssl);
    return;
  }
  std::string in;
  char buf[16384];
  size_t head_end = std::string::npos;
  // TLS reads may split the head anywhere, so the whole buffer is searched again after each read
  // until the blank line appears.
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  // The client closed or timed out before its head was complete, so nothing is recorded and no
  // scripted answer is used up.
  if (head_end == std::string::npos) {
    SSL_free(ssl);
    return;
  }
  RecordedRequest req;
  std::string_view head(in.data(), head_end);
  size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.find(' ', sp1 + 1);
  req.method = std::string(first.substr(0, sp1));
  req.path = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t content_length = 0;
  // line_end is the line break before the next header line. For "GET / HTTP/1.1\r\nHost: x" it is
  // 14, so the line starts at 16 and has 23 - 14 - 2 = 7 characters. The last line has no break
  // after it, which ends the loop.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const size_t next = head.find("\r\n", line_end + 2);
    std::string_view line = head.substr(line_end + 2, (next == std::string_view::npos ? head.size() : next) - line_end - 2);
    line_end = next;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (ascii_iequal(line.substr(0, colon), "content-length")) content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
  }
  // The last read may have brought part of the body along; the 4 skips the blank line's two line
  // breaks. Only the rest is read below, and a client that stops early leaves a shorter body.
  req.body = in.substr(head_end + 4);
  while (req.body.size() < content_length) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    req.body.append(buf, static_cast<size_t>(n));
  }
  ScriptedAnswer answer;
  {
    std::lock_guard lock(mu_);
    // With the script used up, the default-constructed answer is sent.
    if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    }
  }
  // Recorded before the answer goes out: a client that has its answer finds
  // its request here.
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(req));
  }
  // Wakes wait_for, which checks the count again under the lock.
  cv_.notify_all();
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + answer.body;
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

// The port is bound but never listened on and then released, so connecting to it is refused as
// long as nobody else takes it.
std::uint16_t closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace quibra::testing
