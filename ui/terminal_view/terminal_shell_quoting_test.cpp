// Hostile names typed into real bash, dash and fish: an inserted path and
// its short form reach the command as exactly the name, a cd ends in the
// folder, and no part of a name runs as a command. Fish reads backslashes
// inside single quotes, so it gets quoting of its own.
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "ui/terminal_view/terminal_test_support.h"

namespace quibra::ui::terminal_shell_quoting_test {
namespace {

namespace fs = std::filesystem;
using K = TerminalRequest::Kind;

struct Shell {
  const char* label;
  std::string program;
  std::vector<std::string> args;
};

void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.label; }

const std::vector<Shell>& shells() {
  static const std::vector<Shell> all = {
      {"bash", "/usr/bin/bash", {"--norc", "--noprofile", "-i"}},
      {"dash", "/usr/bin/dash", {"-i"}},
      {"fish", "/usr/bin/fish", {"--no-config", "-i"}},
  };
  return all;
}

const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> all = {"it's", "a b", "\\';touch p;#", "$(id)", "`id`",
                                               "*",    "-rf", "caf\xc3\xa9"};
  return all;
}

class ShellQuotingTest : public testing::TerminalFixture, public ::testing::WithParamInterface<Shell> {
 protected:
  void SetUp() override {
    TerminalFixture::SetUp();
    work = dir / "work";
    fs::create_directories(work);
    use_program(GetParam().program, GetParam().args);
    r().terminal_ui.next_folder = work;
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
    ASSERT_TRUE(until([&] { return !r().terminal_ui.tabs.empty() && tab().session; }));
    ASSERT_NO_FATAL_FAILURE(run_line("true"));
  }
  terminal::TerminalSession& session() { return *tab().session; }
  // Finishes the line typed so far with `rest`, presses Enter and waits
  // for the shell to have run it. The marker is split by quotes so that
  // only the shell's output of it matches, not the echoed line.
  void run_line(const std::string& rest) {
    ++lines;
    session().paste(fmt::format("{}; echo do''ne{}", rest, lines));
    session().send_enter();
    ASSERT_TRUE(until([&] { return screen_shows(fmt::format("done{}", lines)); })) << screen();
  }
  // What the shell gave `printf %s` as its argument, written to a file.
  std::string read_back(const std::function<void()>& insert) {
    const fs::path out = dir / fmt::format("out{}", lines);
    session().clear();
    session().paste("printf %s ");
    insert();
    run_line("> " + session().shell_kind().quote_path(out));
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void expect_nothing_ran() {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
      EXPECT_NE(e.path().filename(), "p") << "a name ran as a command";
  }

  fs::path work;
  int lines = 0;
};

TEST_P(ShellQuotingTest, AnInsertedPathAndItsShortFormReachTheCommandAsTheName) {
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    const fs::path path = work / name;
    EXPECT_EQ(read_back([&] { r().terminal_insert_of({K::InsertFilePath}, TerminalTargets{.folder = work, .path = path}); }),
              path.string());
    // As typed into a terminal that starts in `work`: the short form.
    const std::string want = name.starts_with('-') ? "./" + name : name;
    EXPECT_EQ(read_back([&] {
                r().terminal_type_insert({K::InsertName}, TerminalTargets{.folder = work, .path = path}, true);
              }),
              want);
  }
  expect_nothing_ran();
}

TEST_P(ShellQuotingTest, GoingToAFolderEndsInThatFolder) {
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    const fs::path there = work / name;
    fs::create_directories(there);
    const fs::path out = dir / fmt::format("pwd{}", lines);
    session().clear();
    r().terminal_go_to(there);
    ASSERT_NO_FATAL_FAILURE(run_line("pwd > " + session().shell_kind().quote_path(out)));
    std::ifstream in(out, std::ios::binary);
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, there.string()) << screen();
  }
  expect_nothing_ran();
}

INSTANTIATE_TEST_SUITE_P(RealShells, ShellQuotingTest, ::testing::ValuesIn(shells()),
                         [](const ::testing::TestParamInfo<Shell>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quibra::ui::terminal_shell_quoting_test
