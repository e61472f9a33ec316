/*
 * Decides what a starting process becomes and translates between links and request frames. elect
 * goes through the jig switch, the endpoint and the bind in that order, and returns at the first
 * that settles the matter. Only when the bind gives neither an error nor a listener does it build
 * a frame with request_for_startup and hand it to the running primary. Each failure on the way
 * ends as Solo or Guest, so the caller gets a usable answer in every case. uri_for_request turns a
 * request body back into a link.
 */
#include "app/instance.h"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/path.h"
#include "base/utf8.h"
#include "ipc/client.h"
#include "ipc/endpoint.h"

namespace quibra::app::instance {

namespace fs = std::filesystem;
namespace pr = ipc::protocol;

namespace {

// The view points into the environment itself, so it holds only until the variable is next
// changed. Text that is not valid UTF-8 counts as unset.
std::optional<std::string_view> env_text(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (!raw || !base::is_valid_utf8(raw)) return std::nullopt;
  return std::string_view(raw);
}

std::string_view trimmed(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  return v;
}

}  // namespace

bool is_false_word(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string lower(trimmed(*value));
  for (char& c : lower) {
    // ASCII letters only, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "0" || lower == "no" || lower == "off" || lower == "false";
}

bool switch_on(std::optional<std::string_view> value) {
  // Blank needs its own test: "  " trims to "", which is not a false word and yet must not switch
  // anything on.
  return value && !trimmed(*value).empty() && !is_false_word(value);
}

pr::RequestFrame request_for_startup(const StartupRequest& start, const fs::path& cwd) {
  auto abs = [&](const fs::path& p) { return base::absolutize(cwd, p).native(); };
  pr::RequestFrame frame;
  // A pick wins over a link given beside it, and the link is dropped.
  if (start.pick) {
    pr::Paths paths;
    for (const auto& p : *start.pick) paths.paths.push_back(abs(p));
    frame.body = std::move(paths);
    return frame;
  }
  // Start is also what a link without a request of its own, such as a settings link, is sent as.
  frame.body = pr::Start{};
  if (!start.uri) return frame;
  if (const auto* c = start.uri->get<QuibraURI::Compare>()) {
    frame.body = pr::Compare{abs(c->left), abs(c->right)};
  } else if (const auto* e = start.uri->get<QuibraURI::Explore>()) {
    // A side the link does not have is encoded as an empty argument.
    pr::Explore out;
    if (e->left) out.left = abs(*e->left);
    if (e->right) out.right = abs(*e->right);
    frame.body = std::move(out);
  } else if (const auto* r = start.uri->get<QuibraURI::Repo>()) {
    // The selection is not a path, so it is passed on without being joined to cwd.
    frame.body = pr::Repo{abs(r->path), r->select};
  }
  return frame;
}

std::optional<QuibraURI> uri_for_request(const pr::RequestBody& body) {
  return std::visit(
      [](const auto& b) -> std::optional<QuibraURI> {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, pr::Start>) {
          return QuibraURI{};
        } else if constexpr (std::is_same_v<B, pr::Compare>) {
          return QuibraURI{QuibraURI::Compare{b.left, b.right}};
        } else if constexpr (std::is_same_v<B, pr::Explore>) {
          QuibraURI::Explore e;
          if (b.left) e.left = fs::path(*b.left);
          if (b.right) e.right = fs::path(*b.right);
          return QuibraURI{std::move(e)};
        } else if constexpr (std::is_same_v<B, pr::Repo>) {
          std::optional<std::string> select;
          // Only the selection is repaired; the paths keep their bytes, since a file name need not
          // be valid UTF-8.
          if (b.select) select = base::to_valid_utf8(*b.select);
          return QuibraURI{QuibraURI::Repo{b.path, std::move(select)}};
        } else {
          return std::nullopt;  // Ping and Paths
        }
      },
      body);
}

Election elect(const StartupRequest& start, const fs::path& cwd, std::FILE* err, std::chrono::milliseconds budget) {
  // Tested before the endpoint is looked up, so a jig run neither claims it nor reaches a running
  // primary.
  if (switch_on(env_text(kJigVar))) return Solo{};
  auto endpoint = ipc::endpoint::Endpoint::for_current_exe();
  if (!endpoint) return Solo{};
  auto bound = ipc::server::bind(*endpoint);
  if (!bound) {
    fmt::print(err, "warning: could not claim the single-instance endpoint: {}\n", bound.error().message);
    return Solo{};
  }
  if (*bound) return Primary{std::move(**bound)};

  pr::RequestFrame frame = request_for_startup(start, cwd);
  frame.new_window = start.new_window;
  // Read only once a primary is known to exist. A start that becomes primary prints no note, nor
  // does one that already asked for a new window.
  if (!start.new_window && is_false_word(env_text(kSingleInstanceVar))) {
    fmt::print(err, "{} is retired; opening in a new window as --new-window would\n", kSingleInstanceVar);
    frame.new_window = true;
  }
  auto outcome = ipc::client::hand_off(*endpoint, frame, budget);
  // A refusal and a spent budget both come out as Guest, with nothing printed.
  if (std::holds_alternative<ipc::client::Accepted>(outcome)) return Delivered{};
  return Guest{};
}

}  // namespace quibra::app::instance
