// The terminal in the bottom panel of the real program: the shell sees the
// grid that is drawn, colours reach the screen, an ended shell says so and
// Enter starts another, the cursor shows where the keys go, the tab's
// tooltip names the shell, and a hosted shell outlives a killed program.
#include <signal.h>

#include <cmath>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

namespace terminal_window {

std::string file_text(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Whether the process's environment holds `entry` ("NAME=value") exactly.
bool environment_holds(const std::string& pid_folder, const std::string& entry) {
  std::istringstream all(file_text(pid_folder + "/environ"));
  for (std::string one; std::getline(all, one, '\0');)
    if (one == entry) return true;
  return false;
}

// The pid of a process whose command line is exactly `words` and whose
// environment holds `variable`; 0 when none.
pid_t process_with(const std::vector<std::string>& words, const std::string& variable) {
  std::string want;
  for (const std::string& w : words) want += w + '\0';
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (file_text(entry.path().string() + "/cmdline") != want) continue;
    if (environment_holds(entry.path().string(), variable)) return pid_t(std::stol(name));
  }
  return 0;
}

}  // namespace terminal_window

class TerminalPanelWindow : public DesktopWindow {
 protected:
  // Hosted shells wait for the next start after a quit: those of this
  // test's runtime folder end with it.
  void TearDown() override {
    program.stop();
    const std::string mine = runtime();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      if (terminal_window::environment_holds(entry.path().string(), mine)) kill(pid_t(std::stol(name)), SIGKILL);
    }
    DesktopWindow::TearDown();
  }
  std::string runtime() const { return "XDG_RUNTIME_DIR=" + dir + "/run"; }
  // The program with the jig, its staged host program in a data folder of
  // its own.
  std::optional<Placed> started_with_jig(std::string left = "") {
    fifo = dir + "/jig";
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) return std::nullopt;
    start({left.empty() ? dir + "/left" : left, dir + "/right"}, {"QUIBRA_JIG_REQUESTS=" + fifo, "XDG_DATA_HOME=" + dir + "/data", "PS1=$ "});
    auto w = find_window();
    if (!w || elements_with("aligned-body").empty()) return std::nullopt;
    return w;
  }
  // The window with its panel on a terminal running bash without its rc
  // files, the grid focused and the shell started.
  std::optional<Placed> with_terminal(const std::string& extra = "", const std::string& left = "") {
    std::ofstream(dir + "/profile/settings.json")
        << R"({"terminal": {"shell": {"program": "bash", "args": ["--norc", "--noprofile"]}, "shell_integration": false)"
        << extra << "}}\n";
    std::ofstream(dir + "/profile/layout.json") << R"({"panel_fraction": 0.4})" << "\n";
    auto w = started_with_jig(left);
    if (!w) return std::nullopt;
    jig("request terminal_panel_requested");
    // A drawn cursor means a session is there to type into.
    if (dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-cursor") != nullptr; }).empty())
      return std::nullopt;
    return w;
  }
  // Types a line into the terminal.
  bool type_line(const std::string& text) {
    return xdotool({"type", "--delay", "20", text}) && xdotool({"key", "Return"});
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  // The pointer off the rows and the panel, so that nothing lights up.
  bool pointer_away(const Placed& w) {
    return xdotool({"mousemove", std::to_string(w.x + 2), std::to_string(w.y + 2)}) && at_rest();
  }
  // Pixels of the grid's lower part that are not its background (the
  // bottom-right corner's colour).
  size_t ink_in_grid(const Pixels& shot, const Element& grid) {
    auto at = [&](int x, int y) { return &shot.rgb[3 * (size_t(y) * shot.w + x)]; };
    const uint8_t* bg = at(grid.x + grid.w - 3, std::min(grid.y + grid.h, shot.h) - 3);
    size_t ink = 0;
    for (int y = grid.y + 40; y < std::min(grid.y + grid.h, shot.h) - 4; ++y)
      for (int x = grid.x; x < std::min(grid.x + 300, shot.w); ++x) {
        const uint8_t* p = at(x, y);
        ink += std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60;
      }
    return ink;
  }
  bool file_says(const std::string& name, const std::function<bool(const std::string&)>& ok) {
    return eventually([&] { return ok(terminal_window::file_text(file(name))); });
  }
  // Forty lines of numbers under a short prompt, the pointer away: the grid
  // as drawn and a shot of it; none when either did not come.
  struct Listing {
    Element grid;
    Pixels shot;
  };
  std::optional<Listing> forty_lines(const Placed& w, const std::string& png) {
    if (!type_line("PS1='$ '; clear; seq 1 40") || !pointer_away(w)) return std::nullopt;
    const auto drawn = elements();
    const Element* grid = by_id(drawn, "terminal-grid");
    if (!grid) return std::nullopt;
    auto shot = settled_shot(w, png);
    if (!shot) return std::nullopt;
    return Listing{*grid, std::move(*shot)};
  }
};

TEST_F(TerminalPanelWindow, TheShellSeesTheGridThatIsDrawn) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  // The cursor taken to the last cell: it lands where the drawn grid ends.
  ASSERT_TRUE(type_line("stty size > " + file("size.txt") + "; printf '\\033[999;999H'; sleep 100"));
  ASSERT_TRUE(file_says("size.txt", [](const std::string& t) { return t.find('\n') != std::string::npos; }));
  std::istringstream said(terminal_window::file_text(file("size.txt")));
  int lines = 0, columns = 0;
  said >> lines >> columns;
  ASSERT_GT(lines, 1);
  ASSERT_GT(columns, 10);
  const auto all = dump_when([&](const std::vector<Element>& d) {
    const Element* c = by_id(d, "terminal-cursor");
    const Element* g = by_id(d, "terminal-grid");
    return c && g && c->y + 2 * c->h > g->y + g->h;
  });
  ASSERT_FALSE(all.empty()) << "the cursor reaches the last line";
  const Element* cursor = by_id(all, "terminal-cursor");
  const Element* grid = by_id(all, "terminal-grid");
  ASSERT_TRUE(cursor && grid);
  // One more cell would not fit, and every drawn cell the shell counts.
  const double cell_w = double(cursor->x - grid->x) / (columns - 1);
  const double cell_h = double(cursor->y - grid->y) / (lines - 1);
  EXPECT_NEAR(cell_w, cursor->w, 1.0);
  EXPECT_NEAR(cell_h, cursor->h, 1.0);
  EXPECT_LE(columns * cell_w, grid->w + 1);
  EXPECT_GT((columns + 1) * cell_w, grid->w - 1);
  EXPECT_LE(lines * cell_h, grid->h + 1);
  EXPECT_GT((lines + 1) * cell_h, grid->h - 1);
}

TEST_F(TerminalPanelWindow, ColouredOutputReachesTheScreen) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("clear; printf '\\033[31mXXXX\\033[0m done\\n'"));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-terminal-red.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  const auto all = elements();
  const Element* grid = by_id(all, "terminal-grid");
  ASSERT_TRUE(grid);
  // Red where the first line's text is, within the grid.
  size_t red = 0;
  for (int y = grid->y; y < std::min(grid->y + 60, shot->h); ++y)
    for (int x = grid->x; x < std::min(grid->x + 200, shot->w); ++x) {
      const uint8_t* p = &shot->rgb[3 * (size_t(y) * shot->w + x)];
      red += p[0] > 150 && p[1] < 110 && p[2] < 110;
    }
  EXPECT_GT(red, 20u) << "no red text in " << png;
}

TEST_F(TerminalPanelWindow, AnEndedShellSaysItsCodeAndEnterStartsANewOne) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("exit 1"));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-banner") != nullptr; }).empty());
  const std::string png = "/tmp/quibra-terminal-exited.png";
  ASSERT_TRUE(settled_shot(*w, png));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-banner") == nullptr; }).empty());
  // The new shell takes commands.
  ASSERT_TRUE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-cursor") != nullptr; }).size());
  ASSERT_TRUE(type_line("echo again > " + file("again.txt")));
  EXPECT_TRUE(file_says("again.txt", [](const std::string& t) { return t == "again\n"; }));
}

TEST_F(TerminalPanelWindow, AClickElsewhereLeavesAHollowCursor) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(at_rest());
  const auto before = elements();
  EXPECT_TRUE(by_id(before, "terminal-focus-ring"));
  // The location field takes the keyboard.
  ASSERT_TRUE(press_in(*w, "location-side[0]"));
  const auto after = dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-cursor-hollow") != nullptr; });
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(by_id(after, "terminal-cursor"));
  EXPECT_FALSE(by_id(after, "terminal-focus-ring"));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-hollow.png"));
}

TEST_F(TerminalPanelWindow, ColouredListingAsStored) {
  const std::string listed = dir + "/listed";
  fs::create_directories(listed + "/folder");
  std::ofstream(listed + "/plain.txt") << "x\n";
  std::ofstream(listed + "/run.sh") << "#!/bin/sh\n";
  fs::permissions(listed + "/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("plain.txt", listed + "/link");
  auto w = with_terminal(R"(, "colors": "dark")");
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("cd " + listed + " && PS1='$ ' && clear && ls --color=always"));
  ASSERT_TRUE(at_rest());
  // Off the rows and the panel, so that nothing under the pointer lights up.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + 2), std::to_string(w->y + 2)}));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-terminal-listing.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "terminal_listing.png");
}

TEST_F(TerminalPanelWindow, TheTabsTooltipNamesTheShell) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(at_rest());
  const auto all = elements();
  const Element* tab = by_id(all, "panel-tab-terminal[0]");
  ASSERT_TRUE(tab);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + tab->x + tab->w / 2),
                       std::to_string(w->y + tab->y + tab->h / 2)}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "panel-tab-terminal-tip") != nullptr; }).empty());
  const std::string png = "/tmp/quibra-terminal-tooltip.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "terminal_tab_tooltip.png");
}

TEST_F(TerminalPanelWindow, TheShellMenuStartsAnotherTerminal) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(press_in(*w, "panel-terminal-shells"));
  const auto menu = dump_when([](const std::vector<Element>& d) { return by_id(d, "make-default") != nullptr; });
  ASSERT_FALSE(menu.empty()) << "the shell menu shows";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-shell-menu.png"));
  const Element* first = by_id(menu, "shell-0");
  ASSERT_TRUE(first);
  ASSERT_TRUE(click(*w, *first));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) {
                 return by_id(d, "panel-tab-terminal[1]") != nullptr && by_id(d, "terminal-cursor") != nullptr;
               }).empty())
      << "a second terminal, started and focused";
}

TEST_F(TerminalPanelWindow, AHostedShellIsAttachedAgainAfterTheProgramWasKilled) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("PS1='$ '; clear; echo earlier output; sleep 1031"));
  pid_t sleeper = 0;
  ASSERT_TRUE(eventually([&] { return (sleeper = terminal_window::process_with({"sleep", "1031"}, runtime())) != 0; }));
  // The record names the terminal before the program goes.
  ASSERT_TRUE(eventually([&] {
    return terminal_window::file_text(dir + "/profile/workbench.json").find("\"terminals\": [{") != std::string::npos ||
           terminal_window::file_text(dir + "/profile/workbench.json").find("\"key\"") != std::string::npos;
  })) << terminal_window::file_text(dir + "/profile/workbench.json");
  ASSERT_TRUE(at_rest());
  ASSERT_GT(program.pid, 0);
  ASSERT_EQ(kill(program.pid, SIGKILL), 0);
  ASSERT_TRUE(program.wait_exit(kPatience));

  auto again = started_with_jig();
  ASSERT_TRUE(again);
  const auto all = dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-cursor") != nullptr; });
  ASSERT_FALSE(all.empty()) << "the terminal is drawn again";
  size_t tabs = 0;
  for (const Element& e : all) tabs += e.path.ends_with("panel-tab-terminal[0]") || e.path.ends_with("panel-tab-terminal[1]");
  EXPECT_EQ(tabs, 1u);
  EXPECT_EQ(kill(sleeper, 0), 0) << "the shell's program still runs";
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(again->x + 2), std::to_string(again->y + 2)}));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-terminal-reattached.png";
  ASSERT_TRUE(settled_shot(*again, png));
  expect_as_stored(png, "terminal_reattached.png");
}

TEST_F(TerminalPanelWindow, TheMenuKeyOpensTheContextMenuWhoseClearEmptiesTheScreen) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  const std::optional<Listing> listed = forty_lines(*w, "/tmp/quibra-terminal-before-clear.png");
  ASSERT_TRUE(listed);
  const Element* grid = &listed->grid;
  const Pixels* before = &listed->shot;
  ASSERT_TRUE(xdotool({"key", "Menu"}));
  const auto menu = elements_with("terminal-context-clear");
  ASSERT_FALSE(menu.empty()) << "the context menu opens";
  std::vector<std::string> rows;
  for (const Element& e : menu) {
    const std::string leaf = e.path.substr(e.path.rfind('/') + 1);
    if (leaf.starts_with("terminal-context-") && leaf != "terminal-context-menu") rows.push_back(leaf);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"terminal-context-copy", "terminal-context-paste",
                                           "terminal-context-insert_name", "terminal-context-insert_path",
                                           "terminal-context-insert_folder", "terminal-context-insert_other_folder",
                                           "terminal-context-run_file", "terminal-context-cd",
                                           "terminal-context-clear"}));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-context-menu.png"));
  ASSERT_TRUE(click(*w, *by_id(menu, "terminal-context-clear")));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-context-clear") == nullptr; })
                   .empty());
  ASSERT_TRUE(pointer_away(*w));
  auto after = settled_shot(*w, "/tmp/quibra-terminal-cleared.png");
  ASSERT_TRUE(after);
  const size_t ink_before = ink_in_grid(*before, *grid), ink_after = ink_in_grid(*after, *grid);
  EXPECT_GT(ink_before, 500u) << "forty lines of numbers";
  EXPECT_LT(ink_after, ink_before / 20) << "the screen is empty";
}

TEST_F(TerminalPanelWindow, TheGearMenusScrollToTopShowsTheFirstLine) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("PS1='$ '; clear; seq 1 500"));
  ASSERT_TRUE(pointer_away(*w));
  ASSERT_TRUE(press_in(*w, "panel-terminal-gear"));
  const auto menu = elements_with("terminal-gear-scroll_to_top");
  ASSERT_FALSE(menu.empty()) << "the gear menu opens";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-gear-menu.png"));
  ASSERT_TRUE(click(*w, *by_id(menu, "terminal-gear-scroll_to_top")));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-gear-scroll_to_top") == nullptr; })
                   .empty());
  ASSERT_TRUE(pointer_away(*w));
  const std::string png = "/tmp/quibra-terminal-scrolled-to-top.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "terminal_scrolled_to_top.png");
}

TEST_F(TerminalPanelWindow, DraggingOverTheListingSelectsItAndCopyOnSelectCopiesIt) {
  const std::string listed = dir + "/listed";
  fs::create_directories(listed);
  for (const char* name : {"alpha.txt", "beta.txt"}) std::ofstream(listed + "/" + name) << "x\n";
  auto w = with_terminal(R"(, "copy_on_select": true)");
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("cd " + listed + " && PS1='$ ' && clear && ls"));
  ASSERT_TRUE(at_rest());
  const auto cursor_at = [&]() -> std::optional<Element> {
    const auto all = elements();
    if (const Element* c = by_id(all, "terminal-cursor")) return *c;
    return std::nullopt;
  };
  const std::optional<Element> after_prompt = cursor_at();
  const auto all = elements();
  const Element* grid = by_id(all, "terminal-grid");
  ASSERT_TRUE(grid && after_prompt);
  const int grid_y = grid->y;
  // The dump gives whole pixels and a cell is a fraction wide: over nine
  // cells the rounding of one cursor's width would land a cell off. The
  // cursor's travel over forty typed cells gives the width to a fortieth.
  constexpr int typed = 40;
  ASSERT_TRUE(xdotool({"type", "--delay", "10", std::string(typed, 'x')}));
  std::optional<Element> after_typing;
  ASSERT_TRUE(eventually([&] {
    after_typing = cursor_at();
    return after_typing && after_typing->x > after_prompt->x + typed * (after_prompt->w - 1);
  }));
  ASSERT_TRUE(at_rest());
  after_typing = cursor_at();
  ASSERT_TRUE(after_typing);
  ASSERT_TRUE(xdotool({"key", "ctrl+u"}));
  ASSERT_TRUE(eventually([&] {
    const std::optional<Element> c = cursor_at();
    return c && c->x == after_prompt->x;
  }));
  ASSERT_TRUE(at_rest());
  // "alpha.txt" fills the first nine cells of the first line.
  const double cw = double(after_typing->x - after_prompt->x) / typed, ch = after_prompt->h;
  // The cursor stands after "$ ": two cells from the first column, which
  // the grid's padding puts a little right of the grid element's edge.
  const double first = w->x + after_prompt->x + 0.5 - 2 * cw;
  const int y = w->y + grid_y + int(ch / 2);
  const auto at = [&](double cells) { return std::to_string(int(std::lround(first + cells * cw))); };
  ASSERT_TRUE(xdotool({"mousemove", "--sync", at(0.1), std::to_string(y)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", at(4), std::to_string(y)}));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", at(8.75), std::to_string(y)}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-selection") != nullptr; }).empty());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-drag-selected.png"));
  std::optional<std::string> copied;
  EXPECT_TRUE(eventually([&] {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"});
    return copied == "alpha.txt";
  })) << copied.value_or("(nothing)");
}

TEST_F(TerminalPanelWindow, TheWheelScrollsBackToTheFirstLineOfLongOutput) {
  auto w = with_terminal(R"(, "copy_on_select": true)");
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("PS1='$ '; clear; seq 1 500"));
  ASSERT_TRUE(at_rest());
  const auto all = elements();
  const Element* grid = by_id(all, "terminal-grid");
  const Element* cursor = by_id(all, "terminal-cursor");
  ASSERT_TRUE(grid && cursor);
  const int x0 = w->x + grid->x, y0 = w->y + grid->y;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0 + grid->w / 2), std::to_string(y0 + grid->h / 2)}));
  // More notches than lines: the top of the scrollback.
  ASSERT_TRUE(xdotool({"click", "--repeat", "600", "--delay", "2", "4"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-wheel-top.png"));
  // The top lines copied by a drag down the first cells say what is shown.
  const double ch = cursor->h;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0 + 1), std::to_string(y0 + int(ch / 2))}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0 + int(cursor->w * 3)), std::to_string(y0 + int(ch * 5.5))}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  std::optional<std::string> copied;
  EXPECT_TRUE(eventually([&] {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"});
    return copied && copied->find("1\n2\n3\n4\n") != std::string::npos;
  })) << copied.value_or("(nothing)");
}

TEST_F(TerminalPanelWindow, ClipboardTextPastedWithCtrlShiftVReachesTheShell) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  ASSERT_TRUE(x.run({"sh", "-c", "printf %s 'pasted words' | xclip -selection clipboard >/dev/null 2>&1"}));
  // xclip takes the clipboard after it returned: under load a paste at once
  // would read the clipboard before it does.
  ASSERT_EQ(clipboard_when("pasted words"), "pasted words");
  ASSERT_TRUE(type_line("PS1='$ '; clear"));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "echo "}));
  ASSERT_TRUE(pointer_away(*w));
  const auto all = elements();
  const Element* grid = by_id(all, "terminal-grid");
  ASSERT_TRUE(grid);
  // Ink anywhere in the grid, against its bottom-right corner's colour.
  const auto ink = [&](const Pixels& shot) {
    auto at = [&](int x, int y) { return &shot.rgb[3 * (size_t(y) * shot.w + x)]; };
    const int bottom = std::min(grid->y + grid->h, shot.h) - 3, right = std::min(grid->x + grid->w, shot.w) - 3;
    const uint8_t* bg = at(right, bottom);
    size_t n = 0;
    for (int y = grid->y; y < bottom; ++y)
      for (int x = grid->x; x < right; ++x) {
        const uint8_t* p = at(x, y);
        n += std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60;
      }
    return n;
  };
  auto before = settled_shot(*w, "/tmp/quibra-terminal-before-paste.png");
  ASSERT_TRUE(before);
  const size_t typed = ink(*before);
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+v"}));
  // The clipboard is read asynchronously: what is typed next must wait until
  // the pasted words are on the line, or it would reach the shell first.
  EXPECT_TRUE(eventually([&] {
    auto shot = settled_shot(*w, "/tmp/quibra-terminal-pasted.png");
    return shot && ink(*shot) > typed + typed / 2;
  }));
  ASSERT_TRUE(type_line(" > " + file("pasted.txt")));
  EXPECT_TRUE(file_says("pasted.txt", [](const std::string& t) { return t == "pasted words\n"; }))
      << terminal_window::file_text(file("pasted.txt"));
}

TEST_F(TerminalPanelWindow, TheContextMenusCdTakesTheShellToTheComparedFolderWhateverItsName) {
  const std::string left = dir + "/it's $(id) left";
  fs::create_directories(left);
  std::ofstream(left + "/notes.txt") << "left\n";
  auto w = with_terminal("", left);
  ASSERT_TRUE(w);
  ASSERT_TRUE(type_line("PS1='$ '; clear"));
  ASSERT_TRUE(pointer_away(*w));
  ASSERT_TRUE(xdotool({"key", "Menu"}));
  const auto menu = elements_with("terminal-context-cd");
  ASSERT_FALSE(menu.empty()) << "the context menu opens";
  ASSERT_TRUE(click(*w, *by_id(menu, "terminal-context-cd")));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return by_id(d, "terminal-context-cd") == nullptr; })
                   .empty());
  // The grid has the keys again: what is typed runs in the folder.
  ASSERT_TRUE(type_line("pwd > " + file("pwd.txt")));
  EXPECT_TRUE(file_says("pwd.txt", [&](const std::string& t) { return t == left + "\n"; }))
      << terminal_window::file_text(file("pwd.txt"));
  ASSERT_TRUE(pointer_away(*w));
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-terminal-cd-quoted.png"));
}

TEST_F(TerminalPanelWindow, CtrlShiftKClearsTheTerminalThoughAnEditorCommandSharesTheChord) {
  auto w = with_terminal();
  ASSERT_TRUE(w);
  const std::optional<Listing> listed = forty_lines(*w, "/tmp/quibra-terminal-before-ctrl-shift-k.png");
  ASSERT_TRUE(listed);
  const Element* grid = &listed->grid;
  const size_t ink_before = ink_in_grid(listed->shot, *grid);
  ASSERT_GT(ink_before, 500u) << "forty lines of numbers";
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+k"}));
  size_t ink_after = ink_before;
  EXPECT_TRUE(eventually([&] {
    auto after = settled_shot(*w, "/tmp/quibra-terminal-after-ctrl-shift-k.png");
    if (after) ink_after = ink_in_grid(*after, *grid);
    return ink_after < ink_before / 20;
  })) << "the screen still holds " << ink_after << " of " << ink_before;
}

}  // namespace
}  // namespace quibra::toolkit::xtest
