// The entry's steps in this process: the command line, the guards' readings
// of the environment and of fake drm and driver trees, the tool removal's
// report, and agreement with the command lines quibc starts the program with.
#include "desktop/entry.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "cli/launch.h"
#include "cli/testdata/process.h"

namespace quibra::desktop::entry {
namespace {

using app::QuibraURI;
using app::instance::StartupRequest;
using Paths = std::vector<fs::path>;

QuibraURI compare(const char* l, const char* r) { return QuibraURI{QuibraURI::Compare{l, r}}; }

// read_command_line returns the request but hands its notes back through a reference; this pairs
// the two, so one value carries all that a command line gave.
struct Read {
  StartupRequest request;
  std::vector<std::string> notes;
};
Read read(const std::vector<std::string>& args) {
  Read r;
  r.request = read_command_line(args, r.notes);
  return r;
}

// Each row is checked on all four results, so it also proves what must stay unset. With
// --dock-action 2 a b, the refused index costs one note, yet a and b still become a comparison and
// no new window is asked for.
TEST(CommandLine, EveryArgumentListEndsInOneRequest) {
  struct Case {
    std::vector<std::string> args;
    std::optional<QuibraURI> uri;
    // Unset means no pick mode, while an empty list means pick mode without paths. A bare --pick
    // gives the empty list and an empty command line gives the unset one, so the two must not be
    // merged.
    std::optional<Paths> pick;
    bool new_window;
    std::vector<std::string> notes;
  };
  // Shared by the rows whose value is missing or is not an index. 18446744073709551616 is one more
  // than a 64-bit unsigned number can hold: wrapped around it would be 0, the one valid index, and
  // would open a new window. By contrast +007 does parse, and its note shows it as 7.
  const std::string dock_none = "Ignoring --dock-action without a task index";
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, false, {}},
      // Two paths compare as typed, existing or not.
      {{"a", "b"}, compare("a", "b"), std::nullopt, false, {}},
      {{"../no such", "-x"}, compare("../no such", "-x"), std::nullopt, false, {}},
      {{"a"}, std::nullopt, Paths{"a"}, false, {}},
      {{"a", "b", "c"}, std::nullopt, Paths{"a", "b", "c"}, false, {}},
      {{"--pick", "a", "b"}, std::nullopt, Paths{"a", "b"}, false, {}},
      {{"--pick"}, std::nullopt, Paths{}, false, {}},
      // An unknown option drops every positional argument.
      {{"--frob", "a", "b"}, std::nullopt, std::nullopt, false, {"Ignoring unknown option --frob"}},
      {{"a", "--", "--x"}, std::nullopt, std::nullopt, false, {"Ignoring unknown option --"}},
      {{"--pick", "--frob"}, std::nullopt, Paths{"--frob"}, false, {}},
      {{"--pick", "quibc://start", "x"}, std::nullopt, Paths{"quibc://start", "x"}, false, {}},
      {{"quibc://start"}, QuibraURI{}, std::nullopt, false, {}},
      {{"QUIBC://START"}, std::nullopt, Paths{"QUIBC://START"}, false, {}},
      {{"quibc://frob"},
       std::nullopt,
       std::nullopt,
       false,
       {"Ignoring invalid QuibraURI argument: " + QuibraURI::parse("quibc://frob").error().message()}},
      {{"--new-window", "a", "b"}, compare("a", "b"), std::nullopt, true, {}},
      {{"--dock-action", "0"}, std::nullopt, std::nullopt, true, {}},
      {{"--dock-action", "2", "a", "b"},
       compare("a", "b"),
       std::nullopt,
       false,
       {"Ignoring --dock-action 2: the jump list has one task"}},
      {{"--dock-action", "+007"}, std::nullopt, std::nullopt, false, {"Ignoring --dock-action 7: the jump list has one task"}},
      {{"--dock-action", "-1"}, std::nullopt, std::nullopt, false, {dock_none}},
      {{"--dock-action", "+"}, std::nullopt, std::nullopt, false, {dock_none}},
      {{"--dock-action", ""}, std::nullopt, std::nullopt, false, {dock_none}},
      {{"--dock-action", "18446744073709551616"}, std::nullopt, std::nullopt, false, {dock_none}},
      {{"a", "--dock-action"}, std::nullopt, Paths{"a"}, false, {dock_none}},
      // The option takes --pick as its value, so pick mode stays off.
      {{"--dock-action", "--pick", "a", "b"}, compare("a", "b"), std::nullopt, false, {dock_none}},
      {{"--Pick", "a"}, std::nullopt, std::nullopt, false, {"Ignoring unknown option --Pick"}},
  };
  for (const auto& c : cases) {
    std::string line;
    // The brackets keep empty arguments and spaces visible in a failure: --dock-action followed by
    // an empty value prints as [--dock-action][].
    for (const auto& a : c.args) line += "[" + a + "]";
    Read r = read(c.args);
    EXPECT_EQ(r.request.uri, c.uri) << line;
    EXPECT_EQ(r.request.pick, c.pick) << line;
    EXPECT_EQ(r.request.new_window, c.new_window) << line;
    EXPECT_EQ(r.notes, c.notes) << line;
  }
}

TEST(WaylandGuard, ValueQuotedWithEscapes) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"wayland-9", R"("wayland-9")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("\x01\x1b\x7f", 3), R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
      {"a\xff\xc3", R"("a\x{ff}\x{c3}")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_value(c.value), c.shown) << c.value;
}

TEST(WaylandGuard, SocketOfTheValue) {
  EXPECT_EQ(wayland_socket("/run/w/wayland-0", std::nullopt), fs::path("/run/w/wayland-0"));
  // An absolute value is the socket's path by itself; the directory in the second argument matters
  // only for a relative name.
  EXPECT_EQ(wayland_socket("/run/w/wayland-0", "/elsewhere"), fs::path("/run/w/wayland-0"));
  EXPECT_EQ(wayland_socket("wayland-1", "/run/user/1"), fs::path("/run/user/1/wayland-1"));
  // An empty directory counts as none. Joined with the name it would give the relative path
  // wayland-1, which depends on the working directory.
  EXPECT_EQ(wayland_socket("wayland-1", ""), std::nullopt);
  EXPECT_EQ(wayland_socket("wayland-1", std::nullopt), std::nullopt);
}

// Each test gets a new fixture and with it a fresh root, so the trees built below start out empty
// and cannot affect one another.
class FakeTree : public ::testing::Test {
 protected:
  void SetUp() override { root_ = cli::testing::make_temp(fs::temp_directory_path(), "qdesk"); }
  void TearDown() override { fs::remove_all(root_); }
  // A drm entry whose device driver link points at target.
  void card(const std::string& name, const std::string& target) {
    fs::create_directories(root_ / "drm" / name / "device");
    // Creating a link does not require its target. From the device folder, ../../.. leads back to
    // root_, where no bus folder is ever made, so these links dangle and the driver's name has to
    // come from the link's own text.
    fs::create_symlink(target, root_ / "drm" / name / "device" / "driver");
  }
  fs::path icd(int n) const { return root_ / ("icd" + std::to_string(n)); }
  fs::path root_;
};

TEST_F(FakeTree, VirtioIsACardsDriverNeverAConnectors) {
  fs::create_directories(root_ / "drm");
  EXPECT_FALSE(has_virtio_gpu(root_ / "drm"));
  EXPECT_FALSE(has_virtio_gpu(root_ / "missing"));
  card("card0", "../../../bus/pci/drivers/i915");
  card("card0-HDMI-A-1", "../../../bus/virtio/drivers/virtio_gpu");
  card("renderD128", "../../../bus/virtio/drivers/virtio_gpu");
  fs::create_directories(root_ / "drm" / "card2");  // no driver link at all
  // By now virtio_gpu is linked below a connector and a render node, and card2 has no driver link.
  // None of these may count, so the card1 entry added next is the only thing that can turn the
  // answer to true.
  EXPECT_FALSE(has_virtio_gpu(root_ / "drm"));
  card("card1", "../../../bus/virtio/drivers/virtio_gpu");
  EXPECT_TRUE(has_virtio_gpu(root_ / "drm"));
}

TEST_F(FakeTree, LavapipeIsTheFirstRegularFileInFolderOrder) {
  for (int i = 0; i < 3; ++i) fs::create_directories(icd(i));
  // The last folder is never created, so a folder that cannot be listed must be passed over
  // without an error.
  const std::vector<fs::path> folders = {icd(0), icd(1), icd(2), root_ / "unlistable"};
  EXPECT_EQ(find_lavapipe(folders), std::nullopt);
  // A folder named like the file does not count; nor does another suffix.
  fs::create_directories(icd(0) / "lvp_icd.json");
  cli::testing::write_file(icd(0) / "lvp_icd.json.bak", "{}");
  cli::testing::write_file(icd(2) / "lvp_icd.json", "{}");
  EXPECT_EQ(find_lavapipe(folders), icd(2) / "lvp_icd.json");
  cli::testing::write_file(icd(1) / "lvp_icd.x86_64.json", "{}");
  // Folder 2 still holds its match, so the order of the folders decides, not which file was there
  // first.
  EXPECT_EQ(find_lavapipe(folders), icd(1) / "lvp_icd.x86_64.json");
  cli::testing::write_file(icd(1) / "lvp_icd.json", "{}");
  // Both names match within one folder; lvp_icd.json wins, which is also the first of the two by
  // name.
  EXPECT_EQ(find_lavapipe(folders), icd(1) / "lvp_icd.json");
}

struct Streams {
  // The file has no name to clean up: closing it deletes it. Services receives only the raw
  // pointer, so a Streams object has to outlive every use of the services that write to it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), &std::fclose};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err{std::tmpfile(), &std::fclose};
  static std::string text(std::FILE* f) {
    // The position is at the end after writing, and C streams need a reposition between writing
    // and reading. Without this the text would come back empty or undefined.
    std::rewind(f);
    std::string s;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) s.append(buf, n);
    return s;
  }
};

TEST(Uninstall, ReportsOnTheirStreams) {
  using Result = std::expected<UninstallReport, std::string>;
  // The text of both streams is compared in full, so a success must leave err empty, and a failure
  // must leave out empty and return 1.
  struct Case {
    Result result;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {Result(UninstallReport{{"/home/u/.local/bin/quibc", "/usr/local/bin/quibc"}, false}),
       0,
       "Command line tools removed:\n  /home/u/.local/bin/quibc\n  /usr/local/bin/quibc\n",
       ""},
      {Result(UninstallReport{}), 0, "No command line tools were installed.\n", ""},
      {Result(UninstallReport{{"/b/quibc"}, true}),
       0,
       "Command line tools removed:\n  /b/quibc\nRemoved the directory from your PATH; open a new terminal.\n",
       ""},
      {Result(std::unexpect, "permission denied: /usr/local/bin/quibc"),
       1,
       "",
       "Could not remove the command line tools: permission denied: /usr/local/bin/quibc\n"},
  };
  for (const auto& c : cases) {
    Streams s;
    Services services;
    services.out = s.out.get();
    services.err = s.err.get();
    services.uninstall_cli_tools = [r = c.result] { return r; };
    EXPECT_EQ(uninstall_cli_tools_headless(services), c.status);
    EXPECT_EQ(Streams::text(s.out.get()), c.out);
    EXPECT_EQ(Streams::text(s.err.get()), c.err);
  }
}

TEST(Uninstall, EndsTheStartBeforeTheGuardsAndTheElection) {
  Streams s;
  Services services;
  services.out = s.out.get();
  services.err = s.err.get();
  // Every hook appends its name, including those that must not run. Comparing the whole list then
  // proves both the order and the absence of "exe" and "shell".
  std::vector<std::string> steps;
  services.update_startup = [&](const std::function<void()>&) { steps.push_back("update"); };
  services.install_crash_log = [&](std::string_view) { steps.push_back("crash log"); };
  services.uninstall_cli_tools = [&] {
    steps.push_back("uninstall");
    return std::expected<UninstallReport, std::string>(UninstallReport{});
  };
  services.current_exe = [&] {
    steps.push_back("exe");
    return std::optional<fs::path>();
  };
  services.run_app_shell = [&](auto&&...) {
    steps.push_back("shell");
    return 0;
  };
  // An unreachable compositor without DISPLAY would end with 1.
  const Environment env = {"WAYLAND_DISPLAY=/nowhere/wayland-0"};
  // Elsewhere an option after --pick is read as a path, but --uninstall-cli-tools is still obeyed
  // here. The 0 shows that the compositor guard was not reached.
  EXPECT_EQ(run({"quibc-desktop", "--pick", "--uninstall-cli-tools", "a"}, env, services), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"update", "crash log", "uninstall"}));
  EXPECT_EQ(Streams::text(s.out.get()), "No command line tools were installed.\n");
  EXPECT_EQ(Streams::text(s.err.get()), "");
}

// Help and version end the start before the guards, the election and the
// shell; a jump-list value that reads like an option is only a value.
TEST(CommandLine, HelpAndVersionPrintAndEndBeforeAnyWindow) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;  // of the standard output; empty: the start goes on
  };
  const std::vector<Case> cases = {
      {{"--help"}, "usage:"},
      {{"-h", "a", "b"}, "usage:"},
      {{"a", "b", "--version"}, "quibc-desktop 0.1.77"},
      {{"-V"}, "quibc-desktop 0.1.77"},
      {{"--dock-action", "--help"}, ""},
      {{"--", "--help"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Streams s;
    Services services;
    services.out = s.out.get();
    services.err = s.err.get();
    bool shell = false;
    services.run_app_shell = [&](auto&&...) {
      shell = true;
      return 0;
    };
    services.election_budget = std::chrono::milliseconds(0);
    // run expects the program's name first, as main passes it, whereas read above takes the
    // arguments alone.
    std::vector<std::string> argv{"quibc-desktop"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (c.first_line.empty()) {
      // Past the options the start goes on; stop it at the guard with an
      // unreachable compositor.
      const Environment env = {"WAYLAND_DISPLAY=/nowhere/wayland-0"};
      (void)run(argv, env, services);
      // The status is ignored because the guard decides it; what counts is that the usage text was
      // not printed.
      EXPECT_EQ(Streams::text(s.out.get()).find("usage:"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run(argv, {}, services), 0);
    const std::string out = Streams::text(s.out.get());
    // Only the first line is compared, so the rest of the help text can change freely. If there is
    // no line break, the whole output is taken.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line);
    EXPECT_EQ(Streams::text(s.err.get()), "");
    EXPECT_FALSE(shell);
  }
}

TEST(Environment, LookupWithoutAndWith) {
  // Holds the awkward entries: A twice, AB sharing its first letter, B set but empty, and C
  // without an equals sign, which lookup treats as unset.
  const Environment env = {"A=1", "AB=2", "B=", "C", "A=3"};
  EXPECT_EQ(lookup(env, "A"), "1");
  EXPECT_EQ(lookup(env, "B"), "");
  EXPECT_EQ(lookup(env, "C"), std::nullopt);
  EXPECT_EQ(lookup(env, "D"), std::nullopt);
  // Both entries for A go, while AB stays because the whole name has to match.
  EXPECT_EQ(without(env, "A"), (Environment{"AB=2", "B=", "C"}));
  // The old B is dropped and the new one goes to the end; the two entries for A are left alone.
  EXPECT_EQ(with(env, "B", "x"), (Environment{"A=1", "AB=2", "C", "A=3", "B=x"}));
}

// What quibc starts the program with reads back as the request quibc meant.
TEST(CommandLine, AgreesWithTheLinesQuibcStartsItWith) {
  using cli::GuiTarget;
  struct Case {
    GuiTarget target;
    std::optional<QuibraURI> uri;
    std::optional<Paths> pick;
  };
  // The values hold characters with a meaning in URIs or on command lines, and must survive
  // unchanged: /r/%41 must not turn into /r/A, and the &, = and # in a Repo's second value must
  // not split it.
  const Case cases[] = {
      {{GuiTarget::Start{}}, std::nullopt, std::nullopt},
      {{GuiTarget::Compare{"/l/a b", "/r/%41"}}, compare("/l/a b", "/r/%41"), std::nullopt},
      {{GuiTarget::Repo{"/w/my repo+x", std::nullopt}}, QuibraURI{QuibraURI::Repo{"/w/my repo+x", std::nullopt}},
       std::nullopt},
      {{GuiTarget::Repo{"/w/r", "feature/a&b=c #1"}}, QuibraURI{QuibraURI::Repo{"/w/r", "feature/a&b=c #1"}},
       std::nullopt},
      {{GuiTarget::Pick{{"/p"}}}, std::nullopt, Paths{"/p"}},
      {{GuiTarget::Pick{{"/a", "/quibc://x", "/b"}}}, std::nullopt, Paths{"/a", "/quibc://x", "/b"}},
      {{GuiTarget::Pick{{}}}, std::nullopt, Paths{}},
  };
  for (const auto& c : cases) {
    Read r = read(cli::launch::desktop_args(c.target));
    // A note would mean that part of the line was ignored, even if the request happened to match.
    EXPECT_EQ(r.notes, std::vector<std::string>{});
    EXPECT_EQ(r.request.uri, c.uri);
    EXPECT_EQ(r.request.pick, c.pick);
    EXPECT_FALSE(r.request.new_window);
  }
}

}  // namespace
}  // namespace quibra::desktop::entry
