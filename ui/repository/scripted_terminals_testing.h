#pragma once
// Terminal tabs of the bottom panel whose sessions talk to scripted hosts:
// the test makes up the shell's prompt and foreground, and reads what the
// session sent it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::testing {

inline constexpr std::string_view kScriptedPrompt = "\x1b]133;A\x1b\\$ \x1b]133;B\x1b\\";

template <class Base>
class ScriptedTerminals : public Base {
 protected:
  using Front = terminal::host::Foreground::Front;
  // A new terminal tab whose session is attached to a scripted host for
  // `program`; with marks it starts at its prompt. Without marks the host
  // answers that `front` is in the foreground.
  size_t attach(const std::string& program, bool marks, Front front = Front::Shell) {
    namespace st = terminal::session_testing;
    const std::string name = fmt::format("c{}", hosts.size());
    auto ep = terminal::host::endpoint_for(name);
    EXPECT_TRUE(ep);
    hosts.push_back(std::make_unique<st::FakeHost>(
        *ep, st::FakeHost::Options{.hello = terminal::host::Hello{.host_pid = 100, .child_pid = 101, .columns = 250,
                                                                  .lines = 24, .key = key},
                                   .replay = marks ? std::string(kScriptedPrompt) : "$ ",
                                   .foreground_delay = std::chrono::milliseconds(0),
                                   .foreground = terminal::host::Foreground{.front = front}}));
    auto s = terminal::TerminalSession::attach(terminal::AttachOptions{
        .endpoint = *ep,
        .shell = terminal::AttachedShell{.id = name, .shell = terminal::ShellProgram{program, {}}},
        .wake = wakes.wake(),
        .key = key});
    EXPECT_TRUE(s) << s.error().message;
    this->r().terminal_ui.add(program).session = std::move(*s);
    return this->r().terminal_ui.tabs.size() - 1;
  }
  terminal::TerminalSession& session(size_t i) { return *this->r().terminal_ui.tabs.at(i).session; }
  // Everything typed into terminal `i` so far, once it reached the host.
  std::string typed(size_t i) {
    const std::string mark = fmt::format("<{}>", ++marks_sent);
    session(i).write(mark);
    EXPECT_TRUE(hosts[i]->wait_for([&](const auto&) { return hosts[i]->input().ends_with(mark); }));
    std::string in = hosts[i]->input();
    for (int n = 1; n <= marks_sent; ++n)
      if (const std::string m = fmt::format("<{}>", n); in.find(m) != std::string::npos) in.erase(in.find(m), m.size());
    return in;
  }

  const terminal::host::HostKey key{{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3}};
  terminal::session_testing::RuntimeFolder runtime{"scripted"};
  std::vector<std::unique_ptr<terminal::session_testing::FakeHost>> hosts;
  terminal::session_testing::Wakes wakes;
  int marks_sent = 0;
};

// A window whose blank tab stands for a Repository tab on the folder
// "repo", over scripted terminals.
class ScriptedRepositoryTab : public ScriptedTerminals<PanelFixture> {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    repo = folder("repo");
    start();
    tab = r().state.tabs().active_tab().id;
    r().repository_tabs[tab].path = repo;
  }
  void TearDown() override {
    root.reset();
    hosts.clear();
    PanelFixture::TearDown();
  }
  // The shell prints `bytes`; waits until the session has read them.
  void say(size_t i, const std::string& bytes) {
    const std::string mark = fmt::format("[{}]", ++marks_sent);
    hosts[i]->send(terminal::host::FrameKind::Output, bytes + mark);
    ASSERT_TRUE(wakes.until([&] { return terminal::session_testing::screen_has(session(i), mark); }));
  }
  // The shell ends the command it runs and shows its prompt again.
  void finish(size_t i, int exit, const std::string& output = "") {
    say(i, fmt::format("\r\n\x1b]133;C\x1b\\{}\x1b]133;D;{}\x1b\\{}", output, exit, kScriptedPrompt));
  }
  // The shell ends its command and prompts again; its report is handed to
  // the runner as the frame would hand it, without the frame's sweep of
  // ended series.
  void end_line(size_t i, int exit, const std::string& output = "") {
    finish(i, exit, output);
    std::vector<std::string> lines;
    if (!output.empty()) lines.push_back(output);
    r().repository_command_finished(i, session(i).id(),
                                    terminal::CommandOutcome{.output_lines = lines, .exit_status = exit});
  }
  // A git line as typed for the repository.
  std::string line(std::string_view words) const { return fmt::format("git -C {} {}", repo.string(), words); }
  // Real time for the host's foreground answer; the clock stays.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  app::TabId tab;
  std::filesystem::path repo;
};

}  // namespace quibra::ui::testing
