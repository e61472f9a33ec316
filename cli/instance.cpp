/*
 * Passes a target to a desktop process that is already listening, or connects to one that was just
 * started. endpoint_for derives the endpoint from the program's folder, and try_hand_off and
 * attach_after_spawn both send it a frame built by request_for. Not reaching a process is an
 * ordinary result here, reported as NotHandedOff or monostate without a reason.
 */
#include "cli/instance.h"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app/instance.h"
#include "base/utf8.h"

namespace quibra::cli::instance {

namespace fs = std::filesystem;
namespace pr = ipc::protocol;
namespace client = ipc::client;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

pr::RequestFrame request_for(const GuiTarget& target, bool wait) {
  pr::RequestFrame frame;
  frame.body = std::visit(
      Overloaded{
          [](const GuiTarget::Start&) -> pr::RequestBody { return pr::Start{}; },
          [](const GuiTarget::Compare& c) -> pr::RequestBody { return pr::Compare{c.left.native(), c.right.native()}; },
          [](const GuiTarget::Repo& r) -> pr::RequestBody { return pr::Repo{r.path.native(), r.select}; },
          [](const GuiTarget::Pick& p) -> pr::RequestBody {
            pr::Paths out;
            for (const auto& path : p.paths) out.paths.push_back(path.native());
            return out;
          },
      },
      target.value);
  // Only a Compare can be waited for: a Repo passed with wait true still goes out with the flag
  // clear.
  frame.wait = wait && std::holds_alternative<GuiTarget::Compare>(target.value);
  return frame;
}

std::optional<ipc::endpoint::Endpoint> endpoint_for(const fs::path& desktop_exe) {
  std::error_code ec;
  // Links are resolved first so that a start through a link and a direct one agree on the folder,
  // and so on the endpoint.
  fs::path exe = fs::canonical(desktop_exe, ec);
  if (ec) exe = desktop_exe;
  if (!exe.has_parent_path()) return std::nullopt;
  auto endpoint = ipc::endpoint::Endpoint::for_install_dir(exe.parent_path());
  if (!endpoint) return std::nullopt;
  return *endpoint;
}

HandOffResult try_hand_off(const ipc::endpoint::Endpoint& endpoint, const GuiTarget& target, bool wait,
                           bool new_window) {
  pr::RequestFrame frame = request_for(target, wait);
  frame.new_window = new_window;
  client::HandOff outcome = client::hand_off(endpoint, frame, kHandOffBudget);
  auto* accepted = std::get_if<client::Accepted>(&outcome);
  if (!accepted) return NotHandedOff{};
  if (accepted->wait) return HandedOffWaiting{std::move(*accepted->wait)};
  return HandedOff{};
}

std::variant<std::monostate, client::SessionWait, int> attach_after_spawn(const ipc::endpoint::Endpoint& endpoint,
                                                                          const GuiTarget& target,
                                                                          std::optional<launch::ChildProcess> child) {
  // wait_for_instance's loop, with a look at the child between attempts: a
  // desktop process that has already ended will never answer.
  auto deadline = ipc::Clock::now() + kAttachLimit;
  // The first pass skips both the deadline and the sleep, so a process already listening is found
  // without delay. The deadline is tested before the sleep: a pass at 9.98 s still sleeps 50 ms
  // and probes once more at about 10.03 s.
  for (bool first = true;; first = false) {
    if (!first) {
      if (ipc::Clock::now() >= deadline) return std::monostate{};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (client::is_running(endpoint, kHandOffBudget)) break;
    if (child) {
      // A status obtained here has also reaped the child, so a caller that receives the int must
      // not wait for that pid again.
      if (auto code = launch::child_ended(*child)) return *code;
    }
  }
  client::HandOff outcome = client::hand_off(endpoint, request_for(target, true), kHandOffBudget);
  // An acceptance that carries no session ends as monostate, just like a failed hand-off.
  if (auto* a = std::get_if<client::Accepted>(&outcome); a && a->wait) return std::move(*a->wait);
  return std::monostate{};
}

bool single_instance_allowed(std::optional<std::string_view> value) {
  // The desktop's election reads the same words.
  return !app::instance::is_false_word(value);
}

bool env_asks_new_window(std::string_view program, std::FILE* err) {
  const char* raw = std::getenv(std::string(kSingleInstanceVar).c_str());
  std::optional<std::string_view> value;
  // A value that isn't valid UTF-8 is treated as if the variable were unset.
  if (raw && base::is_valid_utf8(raw)) value = raw;
  if (single_instance_allowed(value)) return false;
  fmt::print(err, "{}: {} is retired; opening in a new window as --new-window would (the application is one process)\n",
             program, kSingleInstanceVar);
  return true;
}

}  // namespace quibra::cli::instance
