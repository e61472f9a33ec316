// Inserts typed at the terminal's prompt: the quoted path and one space
// with no Enter, the short form below the shell's folder, a run command
// pasted and entered only into a terminal started for it, nothing while a
// program runs, and names with control characters never typed. The shell
// prints every byte it reads, so the tests see exactly what was typed.
#include <gmock/gmock.h>

#include <cctype>
#include <mutex>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/terminal_view/terminal_tabs.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui::terminal_insert_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = TerminalRequest::Kind;

// Each byte as "<hex>" with no line break: twenty to a row from the row's
// start, so a screen holds hundreds of them and none is cut by the wrap.
constexpr const char* kBytePrinter =
    "stty raw -echo; printf 'ready\\r\\n'; while :; do b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'); "
    "printf '<%s>' \"$b\"; done";

class TerminalInsertTest : public testing::PanelFixture {
 protected:
  void use_script(std::string script) {
    start();
    r().terminal_starter = [this, script](terminal_view::StartPlan plan) {
      {
        std::lock_guard lock(mutex);
        folders.push_back(plan.options.cwd);
      }
      plan.options.shell = terminal::ShellProgram{"/bin/sh", {"-c", script}};
      plan.options.integration_dir.reset();
      plan.host.reset();
      return terminal_view::start_terminal(std::move(plan));
    };
  }
  void open_running(std::string script = kBytePrinter) {
    use_script(std::move(script));
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
    ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  }
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
  bool screen_shows(std::string_view text) {
    return !r().terminal_ui.tabs.empty() && tab().session && terminal::session_testing::screen_has(*tab().session, text);
  }
  // The bytes printed on the screen, split at each marker byte 01; the
  // last piece is what follows the last marker. Rows are joined as they wrap.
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
  // marker before it, or since the screen was cleared.
  std::string typed() {
    const size_t markers = printed().size() - 1;
    tab().session->input("\x01");
    std::vector<std::string> pieces;
    if (!until([&] { return (pieces = printed()).size() - 1 > markers; })) return "(no marker)";
    return pieces[markers];
  }
  fs::path file(const std::string& name) {
    fs::path p = dir / name;
    write(p, "#!/bin/sh\n");
    return p;
  }

  std::mutex mutex;
  std::vector<std::optional<fs::path>> folders;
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

}  // namespace
}  // namespace quibra::ui::terminal_insert_test
