// The desktop entry with a stand-in shell, for the tests that run it as a
// process. The shell prints its role and what it was given on standard
// output; as primary it serves the instance protocol and prints every frame.
// QUIBC_PROBE_* variables point the services elsewhere:
//   UNINSTALL  "none", "fail:<text>" or the removed paths joined by ':'
//   DRM, ICD   the drm root and the driver folders (':'-joined); by default
//              no drm root, so the host's GPU never matters
//   EXE        the executable a guard runs again
//   READ_MS    the primary's limit for reading one request frame
//   BUDGET_MS  the election's budget
//   STAY       a solo or guest shell waits to be killed
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/entry.h"
#include "ipc/testdata/frame_text.h"

extern char** environ;

namespace entry = quibra::desktop::entry;
namespace ipc = quibra::ipc;
namespace fs = std::filesystem;

namespace {

std::mutex out_mutex;
std::chrono::steady_clock::time_point started;

void say(const std::string& text) {
  std::lock_guard lock(out_mutex);
  std::string l = text + "\n";
  [[maybe_unused]] auto n = ::write(1, l.data(), l.size());
}

std::optional<std::string> var(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t to = text.find(':', from);
    out.push_back(text.substr(from, to - from));
    if (to == std::string::npos) return out;
    from = to + 1;
  }
}

std::expected<entry::UninstallReport, std::string> uninstall(const std::string& how) {
  if (how.starts_with("fail:")) return std::unexpected(how.substr(5));
  entry::UninstallReport report;
  if (how != "none")
    for (const auto& p : split(how)) report.removed.emplace_back(p);
  return report;
}

int shell(std::optional<quibra::app::QuibraURI> uri, std::optional<std::vector<fs::path>> pick,
          std::optional<ipc::server::InstanceListener> listener, bool guest) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  say(std::string("role ") + (listener ? "primary" : guest ? "guest" : "solo"));
  // From main to the shell: the guards, the command line and the election.
  say("after-ms " + std::to_string(ms.count()));
  say("uri " + (uri ? uri->to_uri_string() : std::string("none")));
  std::string paths;
  if (pick)
    for (const auto& p : *pick) paths += (paths.empty() ? "" : "|") + p.native();
  say("pick " + (pick ? paths : std::string("none")));
  say("wayland " + var("WAYLAND_DISPLAY").value_or("unset"));
  say("icd " + var("VK_ICD_FILENAMES").value_or("unset"));
  if (!listener) {
    if (var("QUIBC_PROBE_STAY")) {
      say("staying");
      for (;;) ::pause();
    }
    return 0;
  }
  ipc::server::Limits limits;
  if (auto ms = var("QUIBC_PROBE_READ_MS")) limits.read = std::chrono::milliseconds(std::atol(ms->c_str()));
  auto handle = ipc::server::serve(
      std::move(*listener),
      [](ipc::protocol::RequestFrame frame, quibra::base::ReplySender<ipc::server::Dispatch> answer) {
        say(ipc::testing::describe_frame(frame));
        std::move(answer).send(ipc::server::Accept{1, std::nullopt});
        return true;
      },
      limits);
  say("serving");
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  started = std::chrono::steady_clock::now();
  say("run");
  entry::Environment env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  entry::Services services;
  std::error_code ec;
  services.cwd = fs::current_path(ec);
  services.run_app_shell = shell;
  services.drm_root = var("QUIBC_PROBE_DRM").value_or("/nonexistent-drm");
  if (auto icd = var("QUIBC_PROBE_ICD")) {
    services.icd_folders.clear();
    for (const auto& f : split(*icd)) services.icd_folders.emplace_back(f);
  }
  if (auto exe = var("QUIBC_PROBE_EXE")) services.current_exe = [p = fs::path(*exe)] { return p; };
  if (auto ms = var("QUIBC_PROBE_BUDGET_MS")) services.election_budget = std::chrono::milliseconds(std::atol(ms->c_str()));
  if (auto how = var("QUIBC_PROBE_UNINSTALL")) services.uninstall_cli_tools = [how = *how] { return uninstall(how); };
  return entry::run(std::vector<std::string>(argv, argv + argc), env, services);
}
