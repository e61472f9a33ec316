// The start sequence on the test platform: the stores, the shell and the
// first window in a fresh profile folder, with the platform's handlers and
// the dock actions.
#include "app/feedback.h"
#include "ui/shell/start_sequence.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>

#include "app/workbench_restore.h"
#include "core/vfs/git_program.h"
#include "ipc/client.h"
#include "ipc/endpoint.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/shell_testing.h"
#include "ui/shell/window_geometry.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;
using testing::ShellTest;

// Lines written to a stream, read back.
struct Captured {
  // An unnamed temporary file, which the system removes once the destructor closes it.
  std::FILE* file = std::tmpfile();
  ~Captured() { std::fclose(file); }
  // Each call returns the whole stream from its start. Reading on to the end of the file also lets
  // the next note be written without a further seek, since C allows output after input there.
  std::string text() {
    std::fflush(file);
    std::rewind(file);
    std::string all;
    // The int keeps a byte of 0xFF apart from EOF; the cast to char comes after the comparison.
    for (int c; (c = std::fgetc(file)) != EOF;) all += char(c);
    return all;
  }
};

// A test calls prepare(), then run(). What it does between the two happens with an application but
// no shell or window yet, which is how early paths and a recorded workbench are set up.
class StartSequence : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ::setenv("QUIBC_PROFILE_DIR", dir.c_str(), 1);
    platform.set_x11(true);
  }
  void TearDown() override {
    // Started goes first: its hooks and the deleter of `attached` refer to the application, so
    // they have to run while it still exists.
    started.reset();
    shell.reset();
    if (application) pending_open_uri::detach(*application);
    ::unsetenv("QUIBC_PROFILE_DIR");
    ShellTest::TearDown();
  }
  // The application, with the pick window's calls heard, before the start.
  void prepare(const std::string& settings_json = "{}") {
    // The temporary stream closes at the end of this statement, so the settings are complete on
    // disk before run() loads them.
    std::ofstream(dir / "settings.json") << settings_json;
    application.emplace(platform);
  }
  // The sides of the open pick window; none without one.
  std::optional<pick_panel::Sides> picked() {
    auto* state = application->app().global<pick_panel::PickPanelState>();
    // A state that was never set and a pick window that is closed both count as none.
    if (!state || !state->open) return std::nullopt;
    return state->open->second->sides;
  }
  void run(start::StartInputs inputs = {}) {
    started.emplace(start::start_sequence(*application, std::move(inputs), err.file));
    shell = started->shell;
    // The start sequence posts the theme callback and the attaching of pick paths instead of
    // running them, so neither has taken effect until the queue is drained here.
    platform.run_until_idle();
  }
  UiRoot& window(size_t i) { return shell->get().root_of(shell->get().windows.at(i).window)->get(); }
  // A recorded workbench whose one window stood at 40, 60.
  void record_workbench() {
    // Needs prepare() before it, for the display key, and run() after it, because the record is
    // read while the first window opens.
    app::settings::WindowSettings placed;
    placed.position = {40, 60};
    placed.size = {900, 700};
    wr::WindowRestore w;
    app::QuibraURI link{app::QuibraURI::Compare{folder("wl"), folder("wr")}};
    w.tabs.push_back(wr::TabRestore{wr::TabRestore::Compare{link.to_uri_string(), std::nullopt, false, std::nullopt}});
    w.geometry = WindowGeometry{window_geometry::current_display_config_key(*application), placed};
    wr::WorkbenchRestore record;
    record.windows.push_back(std::move(w));
    // A failed ASSERT leaves this helper only; the calling test goes on without a record.
    ASSERT_TRUE(record.save(dir / "workbench.json", wr::Writer::Quit));
  }
  toolkit::Point origin(size_t i) { return platform_window(window(i)).window_bounds().restore.origin; }

  Captured err;
  std::optional<start::Started> started;
};

// The early path waits in the pending queue. The posted step attaches first, which opens the
// queued batch, and opens the command line's paths after that; swapping the two would swap the
// sides below.
TEST_F(StartSequence, PathsHandedInEarlyOpenAfterTheFirstWindowAndBeforeTheCommandLinesOwn) {
  prepare();
  // The platform hands in a file before the application is attached.
  start::open_urls({"file:///early/one%20file"}, err.file);
  EXPECT_FALSE(picked()) << "kept until attached";
  run({.start_link = std::nullopt, .pick = std::vector<fs::path>{"/cli/a"}});
  // The early file came first: it holds the left side.
  EXPECT_EQ(picked(), (pick_panel::Sides{"/early/one file", "/cli/a"}));
  // The shell lists main windows, the application lists all of them, hence 1 here and 2 on the
  // next line.
  EXPECT_EQ(shell->get().windows.size(), 1u) << "the pick window is no main window";
  EXPECT_EQ(application->windows().size(), 2u);
  EXPECT_EQ(err.text(), "");
  // Attached now: a later batch goes to the pick window at once.
  start::open_urls({"file:///late"}, err.file);
  // With both sides taken, a further path replaces the right one: "/cli/a" gives way to "/late"
  // and the left side stays.
  EXPECT_EQ(picked(), (pick_panel::Sides{"/early/one file", "/late"}));
}

TEST_F(StartSequence, TheLogOpensWithTheLaunchHeader) {
  prepare();
  run({.start_link = std::nullopt, .pick = std::vector<fs::path>{"/cli/a", "/cli/b"}});
  std::vector<std::string> lines;
  for (const auto& e : shell->get().log.entries()) lines.push_back(*e.text);
  const auto header = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("Started: "); });
  // If no line matched, the distance is 0 and the test stops here, before header[0] to header[2]
  // are read.
  ASSERT_GE(std::distance(header, lines.end()), 3) << "the header's three lines";
  std::string want = "Started: " + app::Feedback::build_line();
#ifndef NDEBUG
  // Follows the same NDEBUG condition under which the start sequence sets debug_build.
  want += ", a debug build";
#endif
  EXPECT_EQ(header[0], want);
  // The paths "/cli/a" and "/cli/b" are listed by their last component.
  EXPECT_EQ(header[1], "Launched with 2 files: a, b");
  EXPECT_EQ(header[2], "Profile: " + dir.string());
}

TEST_F(StartSequence, OpenUrlsQueuesLinksPicksFilesAndReportsTheRest) {
  prepare();
  run();
  std::string left = folder("l").string(), right = folder("r").string();
  app::QuibraURI link{app::QuibraURI::Compare{left, right}};
  // Parsed here to get the error's own words, so the expected note below does not repeat their
  // text.
  auto nonsense = app::QuibraURI::parse("quibc://nowhere");
  ASSERT_FALSE(nonsense);
  // The bad link comes first, to show that it is skipped and the two texts after it are still
  // handled.
  start::open_urls({"quibc://nowhere", link.to_uri_string(), "file:///some/file"}, err.file);
  EXPECT_EQ(err.text(), "ignoring invalid quibc:// URL quibc://nowhere: " + nonsense.error().message() + "\n");
  EXPECT_EQ(picked(), (pick_panel::Sides{"/some/file", std::nullopt}));
  // The window takes the queued link with its next frame.
  platform.run_until_idle();
  EXPECT_EQ(window(0).state.tabs().active_tab().link, link);
}

TEST_F(StartSequence, TheFirstWindowTakesTheRecordedPlaceOnlyWhenRestoring) {
  struct Case {
    const char* name;
    const char* settings;
    bool guest;
    bool placed;
  } cases[] = {
      {"restore", "{}", false, true},
      {"fresh", R"({"workbench": {"on_launch": "fresh"}})", false, false},
      {"guest", "{}", true, false},
  };
  // Restoring is the default, as "{}" shows. The guest case has the same settings and record, but
  // the guest flag is set before the window opens and rules the recorded place out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.settings);
    record_workbench();
    run({.guest = c.guest});
    ASSERT_EQ(shell->get().windows.size(), 1u);
    EXPECT_EQ(origin(0) == (toolkit::Point{40, 60}), c.placed);
    // Each case needs a new folder and application. The body ends on SetUp() because the framework
    // calls TearDown() once more after it.
    TearDown();
    SetUp();
  }
}

TEST_F(StartSequence, AGuestAnnouncesItselfAndLeavesTheProfileFolderAsItWas) {
  prepare(R"({"font": {"scale": 1.25}})");
  record_workbench();
  app::QuibraURI link = compare("l", "r");
  std::ofstream(dir / "history.json") << "[]";
  std::ofstream(dir / "layout.json") << "{}";
  // Maps each path under the folder to its size and modification time in nanoseconds, so an added,
  // removed or rewritten file shows as a difference. With lstat a link is described itself, not
  // its target.
  auto listing = [this] {
    std::map<std::string, std::pair<uintmax_t, long>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      out[e.path().lexically_relative(dir).string()] = {uintmax_t(st.st_size), long(st.st_mtim.tv_sec * 1'000'000'000L + st.st_mtim.tv_nsec)};
    }
    return out;
  };
  // Taken after the last file is set up and before the start, so anything the start sequence
  // itself wrote would count too.
  auto before = listing();
  run({.guest = true});
  EXPECT_EQ(err.text(), std::string(start::kGuestNote) + "\n");
  EXPECT_TRUE(shell->get().guest);
  // What a user does: a comparison opens, its tab closes, settings change,
  // the workbench is recorded and the program quits.
  UiRoot& root = window(0);
  root.dispatch_incoming_uri(link);
  frame(root);
  root.request_close_tab(root.state.tabs().active_tab().id);
  frame(root);
  shell->get().settings.update([](app::settings::Settings& s) { s.font.scale = 2; });
  shell->get().record_workbench("quit", std::nullopt);
  application->quit();
  platform.run_until_idle();
  // Released before the second listing, so that a write made while the shell is torn down would be
  // seen as well.
  started.reset();
  shell.reset();
  EXPECT_EQ(listing(), before);
}

TEST_F(StartSequence, DockNewWindowPlacesTheFirstWindowAsAFirstOne) {
  prepare();
  run();
  // With a window open the action opens a further one, shifted.
  ASSERT_TRUE(window(0).window().dispatch_action(start::kDockNewWindow));
  ASSERT_EQ(shell->get().windows.size(), 2u);
  EXPECT_EQ(origin(1).x - origin(0).x, app_shell::kCascadeOffset);
  // The last window to close leaves its place in the saved settings.
  toolkit::Point saved = origin(1);
  // The expected place is the second window's, so the test relies on that window being closed
  // last.
  for (toolkit::WindowId id : application->windows()) application->close_window(id);
  platform.run_until_idle();
  ASSERT_TRUE(shell->get().windows.empty());
  // With no window left, the action passes true for a first window, which leaves out the shift.
  start::dock_new_window(*application);
  ASSERT_EQ(shell->get().windows.size(), 1u);
  EXPECT_EQ(origin(0), saved) << "no window open: placed as a first one, not shifted";
}

TEST_F(StartSequence, ReopenOpensAWindowOnlyWhenNoneIsOpen) {
  prepare();
  run();
  start::reopen(*application);
  EXPECT_EQ(shell->get().windows.size(), 1u);
  // reopen() returns early while any window is open, so the count of 1 above is the old window and
  // the one below a new one.
  application->close_window(application->windows().front());
  platform.run_until_idle();
  start::reopen(*application);
  EXPECT_EQ(shell->get().windows.size(), 1u);
}

TEST_F(StartSequence, OpenRecentOpensALinkAndReportsOneThatDoesNotParse) {
  prepare();
  run();
  auto bad = app::QuibraURI::parse("quibc://compare?left=only");
  ASSERT_FALSE(bad);
  start::open_recent(*application, "quibc://compare?left=only", err.file);
  EXPECT_EQ(err.text(), "ignoring Dock recent quibc://compare?left=only: " + bad.error().message() + "\n");
  platform.run_until_idle();
  // The link that failed to parse was dropped before it reached a window: the single tab is still
  // empty.
  EXPECT_TRUE(window(0).state.tabs().active_tab().is_empty());
  ASSERT_EQ(window(0).state.tabs().tabs().size(), 1u);

  app::QuibraURI link = compare("l", "r");
  // The link travels as the action's string data, which the hook installed by the start sequence
  // reads and hands to open_recent().
  ASSERT_TRUE(window(0).window().dispatch_action(start::kOpenRecent, link.to_uri_string()));
  platform.run_until_idle();
  EXPECT_EQ(window(0).state.tabs().active_tab().link, link);
  EXPECT_EQ(shell->get().windows.size(), 1u);
}

TEST_F(StartSequence, TheThemeCallbackAppliesOnlyATheFolderHas) {
  prepare(R"({"font": {"scale": 1.5}})");
  run();
  auto& registry = *started->registry;
  ASSERT_FALSE(registry.themes().empty());
  toolkit::App& app = application->app();
  auto sizes = [&] {
    const auto& t = toolkit::theme::global(app).active;
    return std::pair(t.font_size, t.mono_font_size);
  };
  const auto before_sizes = sizes();
  const std::string before_name = toolkit::theme::global(app).active_config().name;
  // The missing name makes the function return before it sets any size, so the scale of 3 has no
  // effect.
  start::apply_selected_theme(*application, registry, "No Such Theme", 3);
  EXPECT_EQ(sizes(), before_sizes) << "the scale is not applied either";
  // The 1.5 comes from the settings, applied by the callback that run() drained.
  EXPECT_FLOAT_EQ(before_sizes.first, shell->get().base_text_size * 1.5f);
  EXPECT_EQ(toolkit::theme::global(app).active_config().name, before_name);

  // A theme of the other mode from the folder: its slot, its mode, the
  // scale over the unscaled sizes.
  const auto mode = toolkit::theme::global(app).mode;
  std::shared_ptr<const toolkit::ThemeConfig> other;
  for (const auto& [name, theme] : registry.themes())
    if (theme->mode != mode) other = theme;
  ASSERT_TRUE(other);
  start::apply_selected_theme(*application, registry, other->name, 1.5);
  EXPECT_EQ(toolkit::theme::global(app).mode, other->mode);
  EXPECT_EQ(toolkit::theme::global(app).active_config().name, other->name);
  // Sizes are computed from the captured base. Scaling the current size again would give 1.5 × 1.5
  // = 2.25 times the base.
  EXPECT_FLOAT_EQ(sizes().first, shell->get().base_text_size * 1.5f) << "scaled once, not twice";
}

TEST_F(StartSequence, TheGitProgramFollowsItsSetting) {
  auto program = [this](const char* name) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n";
    // The execute permission makes the script pass as a usable program.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  fs::path one = program("git-one"), two = program("git-two");
  prepare(R"({"repository": {"git_path": ")" + one.string() + R"("}})");
  run();
  EXPECT_EQ(core::vfs::git::git_binary(), one);
  shell->get().settings.update([&](app::settings::Settings& s) { s.repository.git_path = two.string(); });
  // The update reaches the git program through the observer of SettingsRevision, so the queue is
  // drained before the new value is read.
  platform.run_until_idle();
  EXPECT_EQ(core::vfs::git::git_binary(), two);
  // A path that is no program falls back to the search at each run.
  shell->get().settings.update([&](app::settings::Settings& s) { s.repository.git_path = "relative/git"; });
  platform.run_until_idle();
  EXPECT_EQ(core::vfs::git::git_binary(), std::nullopt);
  // The choice is held outside the application and would outlast this test, naming a script in its
  // folder.
  core::vfs::git::set_git_binary(std::nullopt);
}

TEST_F(StartSequence, APrimaryAnswersRequestsOnceStarted) {
  prepare();
  auto e = ipc::endpoint::Endpoint::for_scope_in(dir / "run", "test");
  ASSERT_TRUE(e);
  auto bound = ipc::server::bind(*e);
  // Two layers are checked, the result and the optional listener in it, because the next line
  // dereferences both.
  ASSERT_TRUE(bound && *bound);
  run({.listener = std::move(**bound)});
  // The hand-off blocks until it is answered, and the answer needs this thread to keep running the
  // platform, so the client gets a thread of its own.
  auto answer = std::async(std::launch::async, [&] {
    return ipc::client::hand_off(*e, {ipc::protocol::Compare{folder("l").string(), folder("r").string()}, false, false},
                                 std::chrono::seconds(60));
  });
  // Longer than the client's 60 seconds, so a request without an answer ends by the client's own
  // limit first.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < until)
    platform.run_until_idle();
  // Checked before get(), which would block while nothing runs the platform.
  ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  auto got = answer.get();
  auto* accepted = std::get_if<ipc::client::Accepted>(&got);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->session, 1u);
  EXPECT_EQ(window(0).state.tabs().active_tab().link, compare("l", "r"));
}

}  // namespace
}  // namespace quibra::ui
