#include "ui/terminal_view/terminal_run.h"

#include <system_error>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace terminal_run {

std::optional<Launch> launch_of(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || st.type() != fs::file_type::regular) return std::nullopt;
  constexpr fs::perms any_exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (st.permissions() & any_exec) != fs::perms::none ? Launch::Run : Launch::Open;
}

}  // namespace terminal_run

void UiRoot::terminal_run_file(std::filesystem::path path, TerminalTargets targets) {
  const toolkit::WeakEntity<UiRoot> self = weak_self;
  app_->executor()
      .background<std::optional<terminal_run::Launch>>(
          [path](const base::CancellationToken&) { return terminal_run::launch_of(path); },
          // The targets are the ones taken with the request, not those of
          // whatever the user pointed at while the disk was read.
          [self, path, targets = std::move(targets)](std::optional<terminal_run::Launch> launch) {
            auto r = self.upgrade();
            if (!r || !launch) return;
            UiRoot& root = r->get();
            if (*launch == terminal_run::Launch::Run) {
              root.terminal_ui.last_launch = TerminalUiState::Launch{"run", path};
              root.terminal_insert_of(TerminalRequest{.kind = TerminalRequest::Kind::RunFile}, targets);
              return;
            }
            // Never executed by us: the desktop's opener picks the application.
            if (root.native_services) (void)root.native_services->open_path(path);
            root.terminal_ui.last_launch = TerminalUiState::Launch{"open", path};
            root.refresh();
          })
      .detach();
}

}  // namespace quibra::ui
