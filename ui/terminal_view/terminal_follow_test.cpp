// Folder following between the active terminal and the explorer panel:
// the step on a virtual clock, then the root view with an explorer tab and a
// session attached to a scripted host that reports the shell's folder.
#include "ui/terminal_view/terminal_follow.h"

#include <gmock/gmock.h>

#include "terminal/integration.h"
#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_follow_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tv = terminal_view;
using Clock = std::chrono::steady_clock;

// What one frame sees, and what the step should do.
struct Frame {
  Clock::duration at;
  std::optional<fs::path> shell;
  std::optional<fs::path> panel;  // none: no explorer side
  bool focused = true;
  uint64_t prompts = 1;
  uint64_t session = 1;
  tv::FollowAction want = tv::follow::Nothing{};
};

std::string describe(const tv::FollowAction& a) {
  if (const auto* e = std::get_if<tv::follow::ExplorerTo>(&a)) return "explorer to " + e->folder.string();
  if (const auto* t = std::get_if<tv::follow::TerminalTo>(&a)) return "terminal to " + t->folder.string();
  return "nothing";
}

void run(const std::vector<Frame>& frames, TerminalFollow state = {}) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    std::optional<tv::FollowPanel> panel;
    if (f.panel) panel = tv::FollowPanel{*f.panel, "/"};
    const tv::FollowAction got =
        tv::follow_step(state, {.session = f.session, .shell_folder = f.shell, .prompt_count = f.prompts,
                                .focused = f.focused},
                        panel, Clock::time_point(f.at));
    EXPECT_EQ(describe(got), describe(f.want));
  }
}

tv::FollowAction explorer_to(const char* p) { return tv::follow::ExplorerTo{p}; }
tv::FollowAction terminal_to(const char* p) { return tv::follow::TerminalTo{p}; }

TEST(FollowStep, AShellCdWithTheFocusMovesTheExplorerAndItsEchoIsNotSentBack) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a"},
      {.at = 1s, .shell = "/a/b", .panel = "/a", .want = explorer_to("/a/b")},
      // The panel passing through another folder on its way: no cd.
      {.at = 2s, .shell = "/a/b", .panel = "/a/x"},
      {.at = 3900ms, .shell = "/a/b", .panel = "/a/y"},
      // Three whole seconds after the follow, a move of the panel counts.
      {.at = 4s, .shell = "/a/b", .panel = "/a/z", .want = terminal_to("/a/z")},
  });
}

TEST(FollowStep, AShellCdWithoutTheFocusLeavesThePanelWhereItIs) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a", .focused = false},
      {.at = 1s, .shell = "/b", .panel = "/a", .focused = false, .prompts = 2},
      {.at = 2s, .shell = "/b", .panel = "/a", .focused = false, .prompts = 3},
      // Gaining the focus later is no cd of the shell's.
      {.at = 3s, .shell = "/b", .panel = "/a", .focused = true, .prompts = 3},
  });
}

TEST(FollowStep, AMovedPanelSendsACdAtOnceAndAgainAtEachWakeUntilBothAgree) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a", .focused = false},
      {.at = 1s, .shell = "/a", .panel = "/b", .focused = false, .want = terminal_to("/b")},
      {.at = 2s, .shell = "/a", .panel = "/b", .focused = false},
      // The prompt came back without the change: sent again.
      {.at = 3s, .shell = "/a", .panel = "/b", .focused = false, .prompts = 2, .want = terminal_to("/b")},
      // So when the terminal gains the focus.
      {.at = 4s, .shell = "/a", .panel = "/b", .focused = true, .prompts = 2, .want = terminal_to("/b")},
      {.at = 5s, .shell = "/b", .panel = "/b", .prompts = 3},
      // Agreed: a wake sends nothing.
      {.at = 6s, .shell = "/b", .panel = "/b", .focused = false, .prompts = 4},
      {.at = 7s, .shell = "/b", .panel = "/b", .focused = true, .prompts = 4},
  });
}

TEST(FollowStep, WhenBothSidesShowTheSameFolderNothingIsSent) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a"},
      {.at = 1s, .shell = "/c", .panel = "/c", .prompts = 2},
      {.at = 2s, .shell = "/c", .panel = "/c", .focused = false, .prompts = 3},
      {.at = 3s, .shell = "/c", .panel = "/c", .focused = true, .prompts = 3},
  });
}

TEST(FollowStep, APanelMoveOutsideTheWindowWinsOverAShellCdInTheSameFrame) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a"},
      {.at = 1s, .shell = "/b", .panel = "/c", .prompts = 2, .want = terminal_to("/c")},
  });
}

TEST(FollowStep, AnotherSessionStartsAfreshAndOwesNothing) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a", .focused = false},
      {.at = 1s, .shell = "/a", .panel = "/b", .focused = false, .want = terminal_to("/b")},
      // Another terminal becomes the active one: neither its folder nor a
      // wake is a change, and the cd owed to the first is dropped.
      {.at = 2s, .shell = "/z", .panel = "/b", .focused = true, .prompts = 9, .session = 2},
      {.at = 3s, .shell = "/z", .panel = "/b", .focused = true, .prompts = 10, .session = 2},
  });
}

TEST(FollowStep, WithoutAnExplorerSideNothingHappensAndThePanelIsSeenAgainOnReturn) {
  run({
      {.at = 0s, .shell = "/a", .panel = "/a"},
      {.at = 1s, .shell = "/b", .panel = std::nullopt, .prompts = 2},
      {.at = 2s, .shell = "/b", .panel = std::nullopt, .prompts = 3},
      // Back on the explorer tab, its panel shows another folder than the shell.
      {.at = 3s, .shell = "/b", .panel = "/a", .prompts = 3, .want = terminal_to("/a")},
  });
}

TEST(FollowStep, ForgettingTheTerminalKeepsOnlyThePanelFolder) {
  TerminalFollow state{.seen_terminal = 4,
                       .seen_shell_folder = "/a",
                       .seen_panel_folder = "/p",
                       .seen_prompt_count = 3,
                       .was_focused = true,
                       .follow_started = Clock::time_point(1s),
                       .cd_pending = true};
  tv::forget_terminal(state);
  EXPECT_EQ(state.seen_panel_folder, fs::path("/p"));
  EXPECT_FALSE(state.seen_terminal || state.seen_shell_folder || state.follow_started || state.cd_pending ||
               state.was_focused);
  EXPECT_EQ(state.seen_prompt_count, 0u);
}

// The root view: an explorer tab over a real folder, and the active
// terminal's session attached to a scripted host with a bash shell at its
// prompt, which takes requests by keys.
class FollowingInTheWindow : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    top = dir / "top";
    fs::create_directories(top / "sub");
    fs::create_directories(top / "other");
    auto ep = terminal::host::endpoint_for("f1");
    ASSERT_TRUE(ep) << ep.error().message;
    host.emplace(*ep, terminal::session_testing::FakeHost::Options{
                          .hello = terminal::host::Hello{.host_pid = 100, .child_pid = 101, .columns = 80, .lines = 24,
                                                         .key = key},
                          .replay = "\x1b]133;A;quibc=requests\x1b\\$ \x1b]133;B\x1b\\"});
    install("{}");
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{top, top}}, .geometry = {}, .launch = false}));
    explorer = r().state.tabs().active_tab().id;
    ASSERT_TRUE(until([&] { return tree() && tree()->child_named(tree()->cwd, "sub"); }));
    r().explorer_tabs.at(explorer).active_panel = 0;
    auto s = terminal::TerminalSession::attach(terminal::AttachOptions{
        .endpoint = *ep,
        .shell = terminal::AttachedShell{.id = "f1", .shell = terminal::ShellProgram{"bash", {}},
                                         .integration_dir = runtime.path()},
        .wake = wakes.wake(),
        .key = key});
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->requests().kind, terminal::RequestRoute::Kind::Keys);
    r().terminal_ui.add("bash").session = std::move(*s);
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    r().seam_trace = [this](std::string call) { traces.push_back(std::move(call)); };
  }
  void TearDown() override {
    root.reset();
    host.reset();
    PanelFixture::TearDown();
  }
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  view::explorer::ExplorerPanel* tree() {
    auto it = r().explorer_tabs.find(explorer);
    if (it == r().explorer_tabs.end() || !it->second.panels[0]) return nullptr;
    return it->second.panels[0]->panel.get();
  }
  fs::path panel_folder() { return tree()->entry_path(core::model::FileOrFolderId{tree()->cwd}); }
  terminal::TerminalSession& session() { return *r().terminal_ui.tabs[0].session; }
  // The shell reports a folder at a new prompt; waits until the session read it.
  void shell_in(const fs::path& folder) {
    const uint64_t prompts = session().shell_state().prompt_count;
    host->send(terminal::host::FrameKind::Output,
               "\x1b]7;file://localhost" + folder.string() + "\x1b\\\x1b]133;A;quibc=requests\x1b\\$ \x1b]133;B\x1b\\");
    ASSERT_TRUE(wakes.until([&] {
      const terminal::ShellState st = session().shell_state();
      return st.prompt_count > prompts && st.folder == folder;
    }));
  }
  // Everything the session wrote so far has reached the host.
  void settle() {
    const std::string mark = "<" + std::to_string(++marks) + ">";
    session().write(mark);
    ASSERT_TRUE(host->wait_for([&](const auto&) { return host->input().ends_with(mark); }));
  }
  void focus_terminal(bool on) {
    if (on)
      r().window().focus(r().terminal_ui.focus);
    else
      r().window().blur();
  }
  // The cd requests the host was sent since `from` bytes of input.
  size_t cds_since(size_t from, const fs::path& folder) {
    const std::string keys = *terminal::integration::change_directory_bytes(folder.string());
    const std::string in = host->input().substr(from);
    size_t n = 0;
    for (size_t at = in.find(keys); at != std::string::npos; at = in.find(keys, at + keys.size())) ++n;
    return n;
  }

  terminal::session_testing::RuntimeFolder runtime{"follow"};
  const terminal::host::HostKey key{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
  std::optional<terminal::session_testing::FakeHost> host;
  terminal::session_testing::Wakes wakes;
  fs::path top;
  app::TabId explorer;
  std::vector<std::string> traces;
  int marks = 0;
};

TEST_F(FollowingInTheWindow, AShellCdWithTheFocusMovesTheExplorerPanel) {
  shell_in(top);
  focus_terminal(true);
  frame();
  frame();
  shell_in(top / "sub");
  const size_t from = host->input().size();
  frame();
  EXPECT_EQ(panel_folder(), top / "sub");
  frame();
  settle();
  EXPECT_EQ(cds_since(from, top / "sub"), 0u) << "the terminal is not sent where it already is";
}

TEST_F(FollowingInTheWindow, AShellCdWithoutTheFocusLeavesThePanel) {
  shell_in(top);
  focus_terminal(false);
  frame();
  shell_in(top / "sub");
  frame();
  frame();
  EXPECT_EQ(panel_folder(), top);
}

TEST_F(FollowingInTheWindow, MovingThePanelSendsTheTerminalThereInTheSameFrameAndAgainAtTheNextPrompt) {
  shell_in(top);
  focus_terminal(false);
  frame();
  const size_t from = host->input().size();
  r().explorer_go_to(explorer, 0, top / "other");
  frame();
  ASSERT_EQ(panel_folder(), top / "other");
  // Sent in the frame that saw the move, and once only while nothing wakes.
  settle();
  EXPECT_EQ(cds_since(from, top / "other"), 1u);
  frame();
  frame();
  settle();
  EXPECT_EQ(cds_since(from, top / "other"), 1u);
  // The shell came back to its prompt still in the old folder: sent again.
  shell_in(top);
  frame();
  settle();
  EXPECT_EQ(cds_since(from, top / "other"), 2u);
  // Now it went there: nothing more, whatever wakes it.
  shell_in(top / "other");
  frame();
  focus_terminal(true);
  frame();
  shell_in(top / "other");
  frame();
  frame();
  settle();
  EXPECT_EQ(cds_since(from, top / "other"), 2u);
}

}  // namespace
}  // namespace quibra::ui::terminal_follow_test
