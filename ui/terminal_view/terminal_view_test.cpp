#include "ui/terminal_view/terminal_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "toolkit/keymap.h"

namespace quibra::ui::terminal_view {
namespace {

namespace fs = std::filesystem;
using terminal::KeyKind;

toolkit::Keystroke tv_key(std::string key, std::optional<std::string> typed = std::nullopt) {
  toolkit::Keystroke k;
  k.key = std::move(key);
  k.key_char = std::move(typed);
  return k;
}

TEST(TerminalKeys, KeyNames) {
  struct Case {
    const char* name;
    std::optional<KeyKind> kind;
    char32_t character = 0;
    uint8_t function = 0;
  } cases[] = {
      {"f12", KeyKind::Function, 0, 12}, {"f1", KeyKind::Function, 0, 1},
      {"f+5", KeyKind::Function, 0, 5},  {"f05", KeyKind::Function, 0, 5},
      {"f13", std::nullopt},             {"f0", std::nullopt},
      {"f", KeyKind::Char, U'f'},        {"f+", std::nullopt},
      {"f-1", std::nullopt},             {"fx", std::nullopt},
      {"menu", std::nullopt},            {"", std::nullopt},
      {"é", KeyKind::Char, U'é'},        {"a", KeyKind::Char, U'a'},
      {"pageup", KeyKind::PageUp},       {"escape", KeyKind::Escape},
      {"space", KeyKind::Space},         {"delete", KeyKind::Delete},
  };
  for (const auto& c : cases) {
    auto got = key_input_from_keystroke(tv_key(c.name));
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.name;
    EXPECT_EQ(got->character, c.character) << c.name;
    EXPECT_EQ(got->function, c.function) << c.name;
  }
}

TEST(TerminalKeys, TypedTextAndModifiersCarryOver) {
  auto k = tv_key("a", "A");
  k.modifiers = {.control = true, .alt = false, .shift = true, .platform = true};
  auto got = key_input_from_keystroke(k);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "A");
  EXPECT_TRUE(got->shift && got->control && got->super_key);
  EXPECT_FALSE(got->alt);
}

TEST(TerminalKeys, BindingsInsideAndOutsideTheTerminal) {
  toolkit::App app;
  init(app);
  const toolkit::Keymap& keys = *app.global<toolkit::Keymap>();
  auto match = [&](std::string_view key, std::vector<std::string> contexts) {
    auto k = toolkit::Keystroke::parse(key);
    return keys.match(std::span(&*k, 1), contexts);
  };
  using Kind = toolkit::Keymap::Match::Kind;
  const std::vector<std::string> inside{"Workbench", "BottomPanel", "Terminal"}, outside{"Workbench", "Editor"};
  EXPECT_EQ(match("ctrl-q", inside).kind, Kind::NoAction);
  EXPECT_EQ(match("ctrl-q", outside), (toolkit::Keymap::Match{Kind::Action, "menu::Quit"}));
  EXPECT_EQ(match("tab", inside).kind, Kind::NoAction);
  EXPECT_EQ(match("shift-tab", inside).kind, Kind::NoAction);
  EXPECT_EQ(match("tab", outside).kind, Kind::None);
}

TEST(TerminalTooltip, Lines) {
  using app::terminal_caption::CaptionSource;
  struct Case {
    const char* what;
    TabTooltipInput in;
    std::vector<std::string> want;
  } cases[] = {
      {"idle shell under home",
       {.shell = "/bin/bash", .folder = "/home/ann/src/q", .home = "/home/ann"},
       {"~/src/q", "Shell: bash (/bin/bash)"}},
      {"running program, caption shows the folder",
       {.caption_shows = CaptionSource::Folder, .shell = "zsh", .folder = "/srv", .program = "vim",
        .title = "notes.txt", .running = true, .closing = "Ctrl+Shift+W closes it"},
       {"/srv", "Running vim", "Title: notes.txt", "Shell: zsh", "Ctrl+Shift+W closes it"}},
      {"caption shows the program",
       {.caption_shows = CaptionSource::Program, .shell = "sh", .program = "top", .title = "top", .running = true},
       {"Title: top", "Shell: sh"}},
      {"caption shows the title",
       {.caption_shows = CaptionSource::Title, .shell = "sh", .program = "htop", .title = "htop", .running = true},
       {"Running htop", "Shell: sh"}},
      {"nothing running: no program lines",
       {.shell = "sh", .program = "make", .title = "build", .running = false},
       {"Shell: sh"}},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_tab_tooltip_lines(c.in), c.want) << c.what;
}

class TerminalPaths : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/quibra-tpaths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = fs::canonical(tmpl);
    fs::create_directories(root / "real/sub");
    std::ofstream(root / "real/sub/f.txt") << "x";
    fs::create_directory_symlink(root / "real", root / "link");
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(TerminalPaths, ReadFromAndRunFrom) {
  struct Case {
    const char* what;
    std::optional<fs::path> folder, other;
    fs::path path, want;
  } cases[] = {
      {"inside", "/a", std::nullopt, "/a/b/c.txt", "b/c.txt"},
      {"the folder itself", "/a", std::nullopt, "/a", "/a"},
      {"a sibling with a longer name", "/a", std::nullopt, "/ab/c", "/ab/c"},
      {"no folder", std::nullopt, std::nullopt, "/a/b", "/a/b"},
      {"through the other spelling", root / "link", root / "real", root / "real/sub/f.txt", "sub/f.txt"},
      {"other spelling of another folder", root / "real/sub", root / "real", root / "real/sub2", root / "real/sub2"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_from(c.folder, c.other, c.path), c.want) << c.what;
  EXPECT_EQ(run_from("bin/tool"), "./bin/tool");
  EXPECT_EQ(run_from("tool.sh"), "./tool.sh");
  EXPECT_EQ(run_from("/usr/bin/tool"), "/usr/bin/tool");
}

TEST_F(TerminalPaths, SpellingsOfOneFolder) {
  EXPECT_TRUE(same_folder(root / "link", root / "real"));
  EXPECT_TRUE(same_folder("/no/such/place", "/no/such/place"));
  EXPECT_FALSE(same_folder(root / "real", root / "missing"));
  EXPECT_FALSE(same_folder(root / "real", root / "real/sub"));

  EXPECT_EQ(spelled_under(root / "real/sub/f.txt", root / "link"), root / "link/sub/f.txt");
  EXPECT_EQ(spelled_under(root / "link/sub", root / "link"), root / "link/sub");
  EXPECT_EQ(spelled_under(root / "missing/x", root / "link"), root / "missing/x");
  EXPECT_EQ(spelled_under(root, root / "link"), root);
}

TEST_F(TerminalPaths, HostRoots) {
  fs::path zip = root / "a.zip";
  {
    // The smallest zip archive: an empty central directory.
    std::ofstream out(zip, std::ios::binary);
    const char end[22] = {'P', 'K', 5, 6};
    out.write(end, sizeof end);
  }
  fs::path member = zip.string() + "!/member.txt";
  auto [plain, absolute] = host_roots({root / "real", member});
  EXPECT_TRUE(plain[0]);
  EXPECT_FALSE(plain[1]);
  EXPECT_EQ(absolute[0], root / "real");
  EXPECT_EQ(absolute[1], member);

  auto here = fs::current_path();
  auto [p2, a2] = host_roots({"rel/x", ""});
  EXPECT_EQ(a2[0], here / "rel/x");
  EXPECT_EQ(a2[1], "");
}

}  // namespace
}  // namespace quibra::ui::terminal_view
