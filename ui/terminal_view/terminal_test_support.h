#pragma once
// The terminal tests' window: a panel whose terminals run a script of the
// test's in place of the user's shell, frames run until a condition holds,
// and a script that prints every byte the terminal sends it, so that a test
// reads back exactly what was typed, pasted or reported.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/terminal_view/terminal_tabs.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui::testing {

// Each byte as "<hex>" with no line break: twenty to a row from the row's
// start, so a screen holds hundreds of them and none is cut by the wrap.
inline constexpr const char* kBytePrinter =
    "stty raw -echo; printf 'ready\\r\\n'; while :; do b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'); "
    "printf '<%s>' \"$b\"; done";

class TerminalFixture : public PanelFixture {
 protected:
  // Terminals started from now on run `program` with `args`, locally and
  // without integration; the folders they were asked to start in are kept.
  void use_program(std::string program, std::vector<std::string> args) {
    if (!root) start();
    r().terminal_starter = [this, program, args](terminal_view::StartPlan plan) {
      {
        std::lock_guard lock(mutex);
        folders.push_back(plan.options.cwd);
      }
      plan.options.shell = terminal::ShellProgram{program, args};
      plan.options.integration_dir.reset();
      plan.host.reset();
      return terminal_view::start_terminal(std::move(plan));
    };
  }
  void use_script(std::string script) { use_program("/bin/sh", {"-c", std::move(script)}); }
  // The panel open on a terminal running `script`, once it printed "ready".
  void open_running(std::string script = kBytePrinter) {
    use_script(std::move(script));
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
    ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  }
  // The terminal's tab closed and a new one running `script` in its place,
  // once it printed "ready" and the grid was laid out.
  void reopen_running(std::string script) {
    use_script(std::move(script));
    while (!r().terminal_ui.tabs.empty()) r().close_terminal_tab(0);
    r().open_terminal_tab(r().default_shell_choice());
    frame();
    ASSERT_TRUE(until([&] { return screen_shows("ready") && r().terminal_ui.grid_bounds->has_value(); })) << screen();
  }
  bool until(const std::function<bool()>& done) { return frames_until(done); }
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
  bool screen_shows(std::string_view text) {
    return !r().terminal_ui.tabs.empty() && tab().session && terminal::session_testing::screen_has(*tab().session, text);
  }
  std::string screen() {
    return !r().terminal_ui.tabs.empty() && tab().session ? terminal::session_testing::screen_of(*tab().session) : "";
  }
  // What kBytePrinter printed, split at each marker byte 01; the last
  // piece is what follows the last marker. Rows are joined as they wrap.
  std::vector<std::string> printed() {
    std::string screen;
    for (const std::string& line : tab().session->lines_text()) screen += line;
    std::vector<std::string> pieces(1);
    for (size_t at = screen.find('<'); at != std::string::npos; at = screen.find('<', at + 1)) {
      if (at + 3 >= screen.size() || screen[at + 3] != '>' || !std::isxdigit(static_cast<unsigned char>(screen[at + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(screen[at + 2])))
        continue;
      const char byte = char(std::stoi(screen.substr(at + 1, 2), nullptr, 16));
      if (byte == 1)
        pieces.emplace_back();
      else
        pieces.back() += byte;
    }
    return pieces;
  }
  // Sends a marker byte and returns every byte the shell read since the
  // marker before it, or since the screen was cleared. The marker goes
  // through the session's input, which clears its selection.
  std::string typed() {
    const size_t markers = printed().size() - 1;
    tab().session->input("\x01");
    std::vector<std::string> pieces;
    if (!until([&] { return (pieces = printed()).size() - 1 > markers; })) return "(no marker)";
    return pieces[markers];
  }

  std::mutex mutex;
  std::vector<std::optional<std::filesystem::path>> folders;
};

}  // namespace quibra::ui::testing
