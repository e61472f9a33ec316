// Inserts typed at the terminal's prompt: the quoted path and one space
// with no Enter, the short form below the shell's folder, a run command
// pasted and entered only into a terminal started for it, nothing while a
// program runs, and names with control characters never typed. The shell
// prints every byte it reads, so the tests see exactly what was typed.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "terminal/integration.h"
#include "ui/terminal_view/terminal_tabs.h"
#include "ui/terminal_view/terminal_test_support.h"

namespace quibra::ui::terminal_insert_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = TerminalRequest::Kind;

using testing::kBytePrinter;

class TerminalInsertTest : public testing::TerminalFixture {
 protected:
  fs::path file(const std::string& name) {
    fs::path p = dir / name;
    write(p, "#!/bin/sh\n");
    return p;
  }
};

TEST_F(TerminalInsertTest, APathIsTypedQuotedWithOneSpaceAndNoEnter) {
  open_running();
  const fs::path quoted = file("it's");
  const TerminalTargets targets{.folder = dir, .other_folder = dir / "other", .path = quoted};
  struct Case {
    TerminalRequest::Kind kind;
    std::string want;
  };
  const Case cases[] = {
      {K::InsertFilePath, "'" + dir.string() + "/it'\\''s' "},
      {K::InsertFolderPath, "'" + dir.string() + "' "},
      {K::InsertOtherFolder, "'" + dir.string() + "/other' "},
      // No folder reported by the shell: the whole path.
      {K::InsertName, "'" + dir.string() + "/it'\\''s' "},
      // An existing terminal without integration: typed, not run.
      {K::RunFile, "'" + dir.string() + "/it'\\''s' "},
      {K::Cd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    tab().session->clear();
    r().terminal_insert_of({c.kind}, targets);
    EXPECT_EQ(typed(), c.want);
  }
  // A target the request needs is absent: nothing.
  tab().session->clear();
  r().terminal_insert_of({K::InsertOtherFolder}, TerminalTargets{.folder = dir});
  EXPECT_EQ(typed(), "");
}

TEST_F(TerminalInsertTest, ANameIsTypedBelowTheFolderTheTerminalStartedIn) {
  open_running();
  const fs::path sub = dir / "sub";
  fs::create_directories(sub);
  const fs::path dashed = file("sub/-rf"), plain = file("sub/a b");
  // Fresh: the shell is in the targets' folder.
  struct Case {
    fs::path path;
    bool fresh;
    std::string want;
  };
  const Case cases[] = {
      {plain, true, "'a b' "},
      {dashed, true, "'./-rf' "},           // never read as an option
      {plain, false, "'" + plain.string() + "' "},  // the shell's folder unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    tab().session->clear();
    r().terminal_type_insert({K::InsertName}, TerminalTargets{.folder = sub, .path = c.path}, c.fresh);
    EXPECT_EQ(typed(), c.want);
  }
}

TEST_F(TerminalInsertTest, ANameIsTypedBelowTheFolderTheShellReported) {
  const fs::path sub = dir / "sub";
  fs::create_directories(sub);
  const fs::path below = file("sub/deep/a b"), elsewhere = file("x.txt");
  // The shell reports its folder (OSC 7) but takes no insert request.
  open_running(fmt::format("printf '\\033]7;file://%s\\007' '{}'; {}", sub.string(), testing::kBytePrinter));
  ASSERT_TRUE(until([&] { return tab().session->shell_state().folder == sub; })) << screen();
  const std::pair<fs::path, std::string> cases[] = {
      {below, "'deep/a b' "},
      {elsewhere, "'" + elsewhere.string() + "' "},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path.string());
    tab().session->clear();
    r().terminal_insert_of({K::InsertName}, TerminalTargets{.folder = dir, .path = path});
    EXPECT_EQ(typed(), want);
  }
}

TEST_F(TerminalInsertTest, WithoutATerminalTheInsertWaitsAndRunsAtOnceInTheNewOne) {
  use_script(kBytePrinter);
  const fs::path run = file("run.sh");
  ASSERT_FALSE(r().workbench.open);
  r().terminal_insert_of({K::RunFile}, TerminalTargets{.folder = dir, .path = run, .executable = true});
  EXPECT_TRUE(r().workbench.open);
  EXPECT_EQ(r().workbench.view, PanelView::Terminal);
  ASSERT_TRUE(r().terminal_ui.pending_request.has_value());
  ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  EXPECT_FALSE(r().terminal_ui.pending_request.has_value());
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], dir);
  }
  // Typed before the script set its terminal raw: the line discipline may
  // have turned the Enter into a line feed.
  EXPECT_THAT(typed(), ::testing::AnyOf("'./run.sh'\r", "'./run.sh'\n")) << "pasted and entered";
}

TEST_F(TerminalInsertTest, NothingIsTypedWhileAProgramRuns) {
  // A running command reported (OSC 133 C) before the bytes are printed.
  open_running(std::string("printf '\\033]133;C\\007'; ") + kBytePrinter);
  ASSERT_TRUE(until([&] { return tab().session->shell_state().integrated; }));
  r().terminal_insert_of({K::RunFile}, TerminalTargets{.folder = dir, .path = file("run.sh")});
  EXPECT_EQ(typed(), "");
}

TEST_F(TerminalInsertTest, AControlCharacterOrInvalidUtf8IsNeverTyped) {
  open_running();
  const std::pair<fs::path, std::string> cases[] = {
      {"/tmp/a\nb", "Cannot type /tmp/a\xef\xbf\xbd" "b into the terminal: it contains control characters"},
      {"/tmp/a\x1b[31m", "Cannot type /tmp/a\xef\xbf\xbd[31m into the terminal: it contains control characters"},
      {"/tmp/a\xc2\x85", "Cannot type /tmp/a\xef\xbf\xbd into the terminal: it contains control characters"},
      {"/tmp/a\xff", "Cannot type /tmp/a\xef\xbf\xbd into the terminal: its name is not valid UTF-8"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(path.string()));
    for (K kind : {K::InsertFilePath, K::InsertName, K::RunFile}) {
      const size_t seen = r().pending_notices.size();
      tab().session->clear();
      r().terminal_insert_of({kind}, TerminalTargets{.path = path});
      // Read before the next frame takes the notice on to the list shown.
      ASSERT_EQ(r().pending_notices.size(), seen + 1);
      EXPECT_EQ(r().pending_notices.back().message, message);
      EXPECT_EQ(r().pending_notices.back().kind, NoticeKind::Terminal);
      EXPECT_EQ(typed(), "");
    }
  }
}

// A shell that takes requests by key: a refused name or folder reaches it
// neither typed nor as a request, so the next line it reads is the user's.
TEST_F(TerminalInsertTest, ARefusedNameSendsNoRequestToAShellThatTakesThem) {
  const fs::path base = dir / "runtime", home = dir / "home";
  fs::create_directories(base);
  fs::create_directories(home);
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
  // The machine's own start-up files stay out of it.
  for (const char* rc : {".bashrc", ".profile"}) write(home / rc, "");
  start();
  r().terminal_starter = [base, home](terminal_view::StartPlan plan) {
    plan.options.shell = terminal::ShellProgram{"bash", {}};
    plan.options.env = {{"HOME", home.string()}, {"PS1", "$ "}, {"HISTFILE", (home / ".history").string()}};
    plan.options.integration_dir = terminal::integration::directory_for(base, "test");
    plan.options.cwd = home;
    plan.host.reset();
    return terminal_view::start_terminal(std::move(plan));
  };
  r().workbench.open = true;
  r().workbench.view = PanelView::Terminal;
  frame();
  ASSERT_TRUE(until([&] {
    return tab().session && tab().session->listens_for_requests() && tab().session->shell_state().at_prompt;
  })) << screen();
  // Every name ends in "zq": whatever reached the shell would show it.
  const fs::path fine = home / "fine-zq";
  const TerminalTargets cases[] = {
      {.folder = home, .path = home / "a\nbzq"},
      {.folder = home, .path = home / "a\x1b[31mzq"},
      {.folder = home, .path = home / "a\xc2\x85zq"},
      {.folder = home, .path = home / "a\xffzq"},
      // A fine name in a folder the request would carry.
      {.folder = home / "a\xffzq", .path = fine},
      {.folder = home / "a\x1bzq", .path = fine},
      {.folder = home / "a\xffzq", .name = "fine-zq"},
  };
  for (const TerminalTargets& targets : cases) {
    SCOPED_TRACE(::testing::PrintToString(targets.folder->string() + " " + (targets.path ? targets.path->string() : "")));
    for (K kind : {K::InsertName, K::RunFile}) {
      if (kind == K::RunFile && !targets.path) continue;
      const size_t seen = r().pending_notices.size();
      r().terminal_insert_of({kind}, targets);
      ASSERT_EQ(r().pending_notices.size(), seen + 1);
      EXPECT_EQ(r().pending_notices.back().kind, NoticeKind::Terminal);
    }
  }
  tab().session->paste("echo done:$((6*7))");
  tab().session->send_enter();
  ASSERT_TRUE(until([&] { return screen_shows("done:42"); })) << screen();
  EXPECT_FALSE(screen_shows("zq")) << screen();
}

}  // namespace
}  // namespace quibra::ui::terminal_insert_test
