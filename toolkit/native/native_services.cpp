/*
 * Decides by scheme which addresses may be opened, and implements services that launch nothing:
 * accepted requests go into lists, and a pick waits for its answer.
 */
#include "toolkit/native/native_services.h"

#include <fmt/format.h>

#include <utility>

namespace quibra::toolkit {

bool is_openable_url(std::string_view url) {
  auto scheme_end = url.find(':');
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme;
  for (char c : url.substr(0, scheme_end)) scheme += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string_view rest = url.substr(scheme_end + 1);
  if (scheme == "mailto") return !rest.empty();
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return false;
}

void TestNativeServices::pick_paths(
    const PickOptions& options, std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  picks.push_back(options);
  pending_ = std::move(done);
}

void TestNativeServices::answer_pick(std::optional<std::vector<std::filesystem::path>> paths) {
  // The exchange clears pending_ before the call, so the callback may start a new pick, and an
  // answer with nothing pending does nothing.
  if (auto f = std::exchange(pending_, nullptr)) f(std::move(paths));
}

base::IoResult<void> TestNativeServices::open_path(const std::filesystem::path& path) {
  opened_paths.push_back(path);
  return {};
}

base::IoResult<void> TestNativeServices::open_url(std::string_view url) {
  if (!is_openable_url(url))
    return base::io_error(base::IoErrorKind::InvalidInput, fmt::format("{} is not a web or mail address", url));
  opened_urls.emplace_back(url);
  return {};
}

base::IoResult<void> TestNativeServices::reveal_path(const std::filesystem::path& path) {
  revealed.push_back(path);
  return {};
}

}  // namespace quibra::toolkit
