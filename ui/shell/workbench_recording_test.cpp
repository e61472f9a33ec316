/*
 * Drives a shell on a test platform and compares what the shell holds with the files it leaves in
 * the test's folder. One group opens windows, lets posted work run or moves the clock by the
 * autosave period, and reads workbench.json back. Another plants that file before the shell is
 * installed and looks at what the launch opens, logs, offers and deletes. The terminal probes use
 * real sockets in a runtime folder of their own, and the unsaved-change tests swap the editors'
 * callbacks. Where a test installs twice, the shell is reset before the application.
 */
#include "ui/shell/workbench_recording.h"

#include <fmt/format.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "app/closed_tabs.h"
#include "app/history.h"
#include "app/layout.h"
#include "ipc/endpoint.h"
#include "ipc/stream.h"
#include "ipc/unique_fd.h"

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
namespace wr = app::workbench_restore;
using testing::ShellTest;

struct Recording : ShellTest {
  fs::path record_path() { return dir / "workbench.json"; }
  std::optional<wr::WorkbenchRestore::Loaded> on_disk() { return wr::WorkbenchRestore::load(record_path()); }
  // Counts saves that succeeded, so a test can see a second write even when it left the same
  // content.
  std::uint64_t writes() { return shell->get().workbench_writes; }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The tab opened by `link` in `root`.
  app::TabId open_tab(UiRoot& root, const app::QuibraURI& link) {
    auto outcome = root.open_uri_in_tab_from(link, false);
    const auto* here = std::get_if<RouteHere>(&outcome);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; a link that did not open here gives a default id.
    EXPECT_TRUE(here);
    return here ? here->tab : app::TabId{};
  }
  // Tabs of other kinds are dropped without a sign, so a test about the number of tabs checks
  // w.tabs as well.
  std::vector<std::string> uris_of(const wr::WindowRestore& w) {
    std::vector<std::string> out;
    for (const auto& t : w.tabs)
      if (const auto* c = std::get_if<wr::TabRestore::Compare>(&t.tab)) out.push_back(c->uri);
    return out;
  }
};

TEST_F(Recording, TheAutosaveWritesOnceAfterAChangeAndQuitWritesAgain) {
  install();
  auto root = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  platform.run_until_idle();
  EXPECT_FALSE(fs::exists(record_path()));

  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  auto first = on_disk();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->writer, wr::Writer::Tick);
  ASSERT_EQ(first->record.windows.size(), 1u);
  EXPECT_EQ(uris_of(first->record.windows[0]), std::vector<std::string>{compare("a", "b").to_uri_string()});
  EXPECT_EQ(writes(), 1u);

  // A minute without change: no further write.
  for (int i = 0; i < 12; ++i) {
    // Twelve periods of 5 s make the minute. Each tick still captures, but the record equals the
    // last one and is not written.
    platform.advance_clock(shell::kAutosavePeriod);
    platform.run_until_idle();
  }
  EXPECT_EQ(writes(), 1u);

  // A change is written by the next pass, or at once when scheduled.
  root->open_uri_in_tab_from(compare("c", "d"), false);
  // Called twice before the platform runs, so the second call finds the request still pending and
  // posts nothing.
  shell::schedule_autosave(shell->get());
  shell::schedule_autosave(shell->get());
  platform.run_until_idle();
  auto second = on_disk();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->record.tab_count(), 2u);
  EXPECT_EQ(writes(), 2u) << "two requests in one update, one pass";
  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  EXPECT_EQ(writes(), 2u);

  // Quit right after a tick records again, as "quit".
  application->quit();
  auto quit = on_disk();
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->writer, wr::Writer::Quit);
  EXPECT_EQ(quit->record, second->record);
}

TEST_F(Recording, AClosingWindowIsLeftOutWhileAnotherRemains) {
  install();
  auto a = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  auto b = open(WindowLaunch{.start = compare("c", "d"), .geometry = std::nullopt, .launch = false});
  platform.run_until_idle();
  ASSERT_EQ(shell->get().active_window, b->window_id());

  auto record = shell::capture_workbench(shell->get(), b->window_id());
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->windows.size(), 1u);
  EXPECT_EQ(uris_of(record->windows[0]), std::vector<std::string>{compare("a", "b").to_uri_string()});
  EXPECT_EQ(record->active_window, 0u) << "the active window was the closing one";

  // Without a closing window both are kept in opening order, so the active second window has index
  // 1.
  record = shell::capture_workbench(shell->get(), std::nullopt);
  ASSERT_EQ(record->windows.size(), 2u);
  EXPECT_EQ(record->active_window, 1u);

  shell->get().record_workbench("window_close", a->window_id());
  auto loaded = on_disk();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->writer, wr::Writer::WindowClose);
  ASSERT_EQ(loaded->record.windows.size(), 1u);
  EXPECT_EQ(uris_of(loaded->record.windows[0]), std::vector<std::string>{compare("c", "d").to_uri_string()});

  // The last window is recorded as it closes.
  ASSERT_TRUE(application->request_close(a->window_id()));
  platform.run_until_idle();
  // b is now the only window, so naming it as the closing one no longer leaves it out.
  record = shell::capture_workbench(shell->get(), b->window_id());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->windows.size(), 1u);
}

TEST_F(Recording, AGuestNeverWritesButStillCaptures) {
  install();
  // The flag is set before a window opens or the clock moves, so the guest has had no chance to
  // write.
  shell->get().guest = true;
  open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  platform.advance_clock(shell::kAutosavePeriod);
  platform.run_until_idle();
  // The kept record proves that the pass ran, so the missing file at the end is due to the guest
  // check and not to an idle autosave.
  EXPECT_TRUE(shell->get().last_workbench.has_value());
  shell->get().record_workbench("window_close", std::nullopt);
  application->quit();
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(Recording, CaptureLeavesOutBlankAndSettingsTabsAndKeepsTheActiveIndexInside) {
  install();
  auto root = open();
  root->open_uri_in_tab_from(compare("a", "b"), false);
  // Opened last, so that the active tab is one that the record skips. The index then lands one
  // past the single recorded tab.
  root->open_uri_in_tab_from(app::QuibraURI{app::QuibraURI::Settings{}}, false);
  platform.run_until_idle();
  wr::WindowRestore w = root->capture_window_restore();
  EXPECT_EQ(uris_of(w), std::vector<std::string>{compare("a", "b").to_uri_string()});
  EXPECT_EQ(w.tabs.size(), 1u);
  EXPECT_EQ(w.active, 1u) << "the settings tab is active and not recorded";
}

// The URI goes through the JSON writer, which adds the quotes and escapes; doubled braces are
// fmt's literal ones. `with_stage` chooses between a small object and null.
std::string compare_tab_json(const std::string& uri, bool pinned = false, bool with_stage = false) {
  return fmt::format(R"({{"kind": "compare", "uri": {}, "pinned": {}, "stage": {}}})",
                     base::json::write(base::json::Value(uri)), pinned ? "true" : "false",
                     with_stage ? R"({"layout": "list"})" : "null");
}

TEST_F(Recording, LaunchRestoreOpensTheRecordedWindowsAndDeletesTheFile) {
  const std::string pinned = compare("a", "b").to_uri_string();
  app::QuibraURI gone_link = compare("gone", "c");
  // The link stays valid while its folder is gone, so this tab must come back, unlike the link
  // that does not parse.
  fs::remove_all(dir / "gone");
  const std::string second = compare("e", "f").to_uri_string();
  // Four tabs in two windows: three in the first and one in the second. That is the 4 in the log
  // line below, while the count of tabs that could not be restored is 1.
  std::ofstream(dir / "workbench.json") << fmt::format(
      R"({{"version": 2, "written_by": "quit", "written_at": "2026-03-04T05:06:07+00:00", "windows": [)"
      R"({{"tabs": [{}, {}, {}], "active": 0}}, {{"tabs": [{}]}}], "active_window": 0}})",
      compare_tab_json(pinned, true, true), compare_tab_json(gone_link.to_uri_string()),
      compare_tab_json("quibc://nonsense?x"), compare_tab_json(second));
  install();
  auto root = open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  EXPECT_FALSE(fs::exists(record_path())) << "read once, then deleted";

  const auto& tabs = root->state.tabs().tabs();
  std::vector<std::string> links;
  for (const auto& t : tabs) links.push_back(t.link.to_uri_string());
  EXPECT_EQ(links, (std::vector<std::string>{pinned, gone_link.to_uri_string()}));
  EXPECT_TRUE(tabs[0].pinned);
  EXPECT_FALSE(tabs[1].pinned);
  EXPECT_EQ(root->state.tabs().active(), 0u);

  const auto& log = shell->get().log.entries();
  auto logged = [&](std::string_view text) {
    return std::any_of(log.begin(), log.end(), [&](const AppLogEntry& e) { return e.text->find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Restore: 4 tab(s) and 0 of 0 terminal(s) in the record, last written by quit at "
                     "2026-03-04T05:06:07+00:00"));
  // The summary line also begins with "Restore: " but contains "tab(s)", so excluding that text
  // leaves the entry about the broken link.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AppLogEntry& e) {
    return e.text->starts_with("Restore: ") && e.text->find("tab(s)") == std::string::npos;
  })) << "the unparsable link is logged with its reason";
  EXPECT_TRUE(logged("Could not restore 1 tab(s); the log has the reasons"));

  platform.run_until_idle();
  ASSERT_EQ(shell->get().windows.size(), 2u) << "the second window opens after the update";
  auto other = shell->get().root_of(shell->get().windows[1].window);
  ASSERT_TRUE(other.has_value());
  ASSERT_EQ(other->get().state.tabs().tabs().size(), 1u);
  EXPECT_EQ(other->get().state.tabs().tabs()[0].link.to_uri_string(), second);
}

TEST_F(Recording, ALaterRecordedActiveWindowWithoutPlacementIsActivatedOnceAllHaveOpened) {
  const std::string placed =
      R"("geometry": {"display_key": "desk", "window": {"position": {"x": 10, "y": 10}, "size": {"width": 800, "height": 600}}}, )";
  struct Case {
    const char* name;
    int active;
    bool placed;
    int want;  // the window the shell holds active, in record order
  };
  // Three windows open in record order, and the last one opened, index 2, is active unless
  // something changes it. Only a recorded active window that is not the first and has no placement
  // is activated afterwards, so the first case expects 1 and the others 2.
  for (const Case& c : {Case{"unplaced", 1, false, 1}, Case{"placed", 1, true, 2}, Case{"the first", 0, false, 2}}) {
    SCOPED_TRACE(c.name);
    {
      std::string windows;
      for (int i = 0; i < 3; ++i)
        windows += fmt::format(R"({}{{{}"tabs": [{}]}})", i ? ", " : "", c.placed && i == c.active ? placed : "",
                               compare_tab_json(compare("l" + std::to_string(i), "r").to_uri_string()));
      std::ofstream(dir / "workbench.json") << fmt::format(
          R"({{"version": 2, "written_by": "quit", "windows": [{}], "active_window": {}}})", windows, c.active);
      install(R"({"workbench": {"on_launch": "restore"}})");
      auto root = open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
      platform.run_until_idle();
      const auto& entries = shell->get().windows;
      ASSERT_EQ(entries.size(), 3u);
      ASSERT_TRUE(shell->get().active_window.has_value());
      EXPECT_EQ(*shell->get().active_window, entries[static_cast<size_t>(c.want)].window);
      // Each window holds its own recorded tab.
      auto opened = entries[1].root.upgrade();
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->get().state.tabs().tabs().back().link.to_uri_string(),
                compare("l1", "r").to_uri_string());
    }
    // The block above has released the root by now. The next case needs an application and shell
    // of its own, installed over a new record.
    shell.reset();
    application.reset();
  }
}

TEST_F(Recording, FreshLaunchOffersTheTabsUntilAsked) {
  const std::string link = compare("a", "b").to_uri_string();
  std::ofstream(dir / "workbench.json")
      << fmt::format(R"({{"version": 2, "written_by": "tick", "windows": [{{"tabs": [{}]}}]}})", compare_tab_json(link));
  install(R"({"workbench": {"on_launch": "fresh"}})");
  auto root = open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  // The file is deleted on a fresh launch as well; from then on the tabs exist only as the offer
  // held by the shell.
  EXPECT_FALSE(fs::exists(record_path()));
  EXPECT_TRUE(shell->get().offered_workbench.has_value());
  for (const auto& t : root->state.tabs().tabs()) EXPECT_NE(t.link.to_uri_string(), link);

  root->restore_offered_workbench();
  ASSERT_FALSE(root->state.tabs().tabs().empty());
  EXPECT_EQ(root->state.tabs().tabs().back().link.to_uri_string(), link);
  EXPECT_FALSE(shell->get().offered_workbench.has_value());
  // The first call used up the offer, so the second has nothing to open and leaves a notice.
  root->restore_offered_workbench();
  ASSERT_FALSE(root->pending_notices.empty());
  EXPECT_EQ(root->pending_notices.back().message, "Nothing to restore");
}

TEST_F(Recording, ARecordOfGoneTerminalsAloneRestoresNothingAndSaysNothing) {
  // The record has no tabs and one terminal whose host does not answer, so nothing is left to
  // restore. The file is deleted all the same.
  std::ofstream(dir / "workbench.json")
      << R"({"version": 2, "written_by": "quit", "windows": [{"panel": {"terminals": [{"id": "x", "key": "k"}]}}]})";
  install();
  open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  for (const auto& e : shell->get().log.entries()) EXPECT_FALSE(e.text->starts_with("Restore: ")) << *e.text;
  EXPECT_FALSE(fs::exists(record_path()));
  EXPECT_FALSE(shell->get().offered_workbench.has_value());
}

// A runtime folder of the test's own, where terminal hosts' endpoints lie.
struct HostProbe : Recording {
  void SetUp() override {
    Recording::SetUp();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, since the pointer from getenv may no longer hold after setenv. An
    // unset variable is kept as nullopt so that TearDown can unset it again.
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(dir / "run");
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    Recording::TearDown();
  }
  // Resolves under the XDG_RUNTIME_DIR set in SetUp, so no test socket lands in the real runtime
  // folder.
  fs::path socket_of(const std::string& id) { return ipc::endpoint::Endpoint::for_scope("term-" + id)->socket_path; }
  // A listening socket at `path`; closed with the returned descriptor.
  ipc::UniqueFd listen_at(const fs::path& path) {
    ipc::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto addr = ipc::unix_address(path);
    EXPECT_TRUE(fd && addr);
    // bind creates the socket file; closing the descriptor later does not remove it, which the
    // stale case relies on.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0) << path;
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
  }
  static wr::TerminalRestore terminal(std::string id) {
    wr::TerminalRestore t;
    t.id = std::move(id);
    t.key = std::string(32, 'a');
    return t;
  }
  std::optional<std::string> saved;
};

TEST_F(HostProbe, OnlyAListeningEndpointOfAValidIdAnswers) {
  // All three have the right form, 16 lower-case hex digits, so they differ only in the socket
  // behind them: listening, left behind, or absent.
  const std::string live = "0123456789abcdef", stale = "00000000000000ff", gone = "fedcba9876543210";
  ipc::UniqueFd listener = listen_at(socket_of(live));
  { ipc::UniqueFd closed = listen_at(socket_of(stale)); }  // its file stays, nobody listens
  ASSERT_TRUE(fs::exists(socket_of(stale)));
  // The same socket under an id of the wrong form is never reached.
  fs::create_symlink(socket_of(live), socket_of(live).parent_path() / "term-0123456789ABCDEF.sock");
  struct Case {
    std::string id;
    bool answers;
  };
  // The last id is 16 characters long, so its length alone would pass; its dots and slashes are
  // what rule it out. The one before the empty id is a digit short.
  for (const Case& c : {Case{live, true}, Case{stale, false}, Case{gone, false}, Case{"0123456789ABCDEF", false},
                        Case{"0123456789abcde", false}, Case{"", false}, Case{"../../0123456789", false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(terminal_host_answers(terminal(c.id)), c.answers);
  }
  // A probe sends nothing: the host sees a connection that closes at once.
  ipc::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(accepted);
  char byte;
  // recv returning 0 means the peer closed the connection without sending a byte.
  EXPECT_EQ(::recv(accepted.get(), &byte, 1, 0), 0);
}

TEST_F(HostProbe, AHostOfAnotherUserDoesNotAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const std::string id = "0123456789abcdef";
  // Outside the profile folder, which only we may enter.
  char tmpl[] = "/tmp/quibra-probe-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path shared = tmpl;
  fs::permissions(shared, fs::perms::all);
  const fs::path there = shared / "host.sock";
  // Built before the fork, so the child needs no allocation to get its address.
  auto addr = ipc::unix_address(there);
  ASSERT_TRUE(addr);
  // `ready` carries one byte from the child once it listens; `done` keeps the child alive until
  // the parent closes its end.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after a fork of a threaded process.
    char b = 0;
    ::close(ready[0]);
    ::close(done[1]);
    // The group goes first, because after giving up root the process may no longer change it. Each
    // failing step has its own exit code, which shows up in `status` below.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
    if (::write(ready[1], &b, 1) != 1) ::_exit(3);
    (void)::read(done[0], &b, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char b = 0;
  // A child that could not listen closes its end without a byte.
  const bool listening = ::read(ready[0], &b, 1) == 1;
  // A link in our private folder to the other user's socket.
  fs::create_symlink(there, socket_of(id));
  // A child that failed is not reported here but after it has been reaped and the shared folder
  // removed.
  if (listening) {
    EXPECT_FALSE(terminal_host_answers(terminal(id)));
  }
  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  fs::remove_all(shared);
  ASSERT_TRUE(listening) << "the other user's host did not start: " << status;
  EXPECT_EQ(status, 0);
  // The same link to a host of ours answers: the refusal was the user's.
  ipc::UniqueFd ours = listen_at(shared.parent_path() / (shared.filename().native() + ".sock"));
  // The old link has to go first, as create_symlink fails on a path that exists.
  fs::remove(socket_of(id));
  fs::create_symlink(shared.parent_path() / (shared.filename().native() + ".sock"), socket_of(id));
  EXPECT_TRUE(terminal_host_answers(terminal(id)));
  fs::remove(shared.parent_path() / (shared.filename().native() + ".sock"));
}

TEST_F(HostProbe, TheLaunchKeepsTheTerminalsWhoseHostAnswersAndCountsThem) {
  const std::string live = "0123456789abcdef";
  ipc::UniqueFd listener = listen_at(socket_of(live));
  std::ofstream(dir / "workbench.json") << fmt::format(
      R"({{"version": 2, "written_by": "quit", "written_at": "2026-12-17T10:00:00Z", "windows": [{{"panel": {{"terminals": [
         {{"id": "{}", "key": "{}"}}, {{"id": "fedcba9876543210", "key": "{}"}}]}}}}]}})",
      live, std::string(32, 'a'), std::string(32, 'b'));
  install();
  open(WindowLaunch{.start = std::nullopt, .geometry = std::nullopt, .launch = true});
  std::vector<std::string> lines;
  for (const auto& e : shell->get().log.entries())
    if (e.text->starts_with("Restore: ")) lines.push_back(*e.text);
  // Exactly one line: the terminal that is gone shows up in the count of 1 out of 2, not as an
  // entry of its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Restore: 0 tab(s) and 1 of 2 terminal(s) in the record, last written by quit"))
      << lines[0];
  EXPECT_FALSE(fs::exists(record_path()));
}

TEST_F(Recording, TheQuitEndsEveryWindowsLocalTerminalsBeforeItRecords) {
  using namespace std::chrono_literals;
  install();
  // A local shell in a window's panel: it cannot outlive the quit.
  auto with_shell = [](UiRoot& r) {
    terminal::SpawnOptions options;
    options.shell = terminal::ShellProgram{"/bin/sh", {}};
    auto session = terminal::TerminalSession::spawn(std::move(options));
    ASSERT_TRUE(session) << session.error().message;
    r.terminal_ui.add("sh").session = std::move(*session);
  };
  auto a = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  // The window without terminals sits between the two that have one, so the quit must pass over it
  // and go on.
  auto plain = open(WindowLaunch{.start = compare("c", "d"), .geometry = std::nullopt, .launch = false});
  auto c = open(WindowLaunch{.start = compare("e", "f"), .geometry = std::nullopt, .launch = false});
  platform.run_until_idle();
  with_shell(a.get());
  with_shell(c.get());
  // The waiting budget is measured on the platform's clock, so an unchanged clock after the quit
  // shows that no wait was spent.
  const auto before = platform.now();
  application->quit();
  for (UiRoot* r : {&a.get(), &c.get()}) {
    ASSERT_EQ(r->terminal_ui.tabs.size(), 1u);
    ASSERT_TRUE(r->terminal_ui.tabs[0].session);
    EXPECT_TRUE(r->terminal_ui.tabs[0].session->was_ended());
  }
  EXPECT_EQ(platform.now(), before) << "local shells leave at once: nothing waits";
  auto quit = on_disk();
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->writer, wr::Writer::Quit);
  EXPECT_EQ(quit->record.windows.size(), 3u);
  // An ended session is left out by the capture, so the local shells leave no terminal in the
  // record.
  for (const wr::WindowRestore& w : quit->record.windows) EXPECT_TRUE(w.panel.terminals.empty());
}

// Stand-in edits: the listed tabs hold one unsaved file each until closed.
struct UnsavedQuit : Recording {
  // Tab ids are per window, so the edited tabs of two windows can share one entry here. A test
  // that cleans one window alone has to change that window's callback, not this set.
  std::set<app::TabId> dirty;
  void edit(UiRoot& r) {
    r.editing.unsaved_files = [this](app::TabId tab) {
      return dirty.contains(tab) ? std::vector<EditorFocus>{EditorFocus{tab, 0, core::model::FileId{900}}} : std::vector<EditorFocus>{};
    };
  }
  void quit_from(UiRoot& r) {
    r.window().dispatch_action("menu::Quit");
    platform.run_until_idle();
  }
};

TEST_F(UnsavedQuit, EachWindowAsksInTurnAndCancelWithdrawsTheQuit) {
  install();
  auto a = open();
  auto b = open();
  int n = 0;
  for (auto* r : {&a.get(), &b.get()}) {
    edit(*r);
    ++n;
    dirty.insert(open_tab(*r, compare(fmt::format("edited{}", n), "x")));
    open_tab(*r, compare(fmt::format("clean{}", n), "x"));
  }
  platform.run_until_idle();
  const size_t tabs_of_a = a->state.tabs().tabs().size();

  // The quit is sent from b to show that the asking order does not depend on where it came from.
  quit_from(b.get());
  EXPECT_FALSE(platform.quit_requested());
  ASSERT_TRUE(a->bulk_close.has_value()) << "the first such window in list order asks";
  EXPECT_EQ(*a->bulk_close, a->unsaved_tabs());
  EXPECT_FALSE(b->bulk_close.has_value());
  EXPECT_TRUE(painted(a.get(), "1 tab has unsaved changes"));

  click(a.get(), "bulk-close-cancel");
  EXPECT_FALSE(platform.quit_requested());
  EXPECT_FALSE(a->bulk_close.has_value());
  EXPECT_EQ(a->state.tabs().tabs().size(), tabs_of_a) << "Cancel closes nothing";

  // After Cancel nothing of the first quit is left, so a new one starts over at a.
  quit_from(b.get());
  ASSERT_TRUE(a->bulk_close.has_value());
  click(a.get(), "bulk-close-discard");
  EXPECT_FALSE(platform.quit_requested());
  EXPECT_EQ(a->state.tabs().tabs().size(), tabs_of_a - 1) << "the edited tab closed without saving";
  ASSERT_TRUE(b->bulk_close.has_value()) << "the question moves to the next window";

  click(b.get(), "bulk-close-discard");
  EXPECT_TRUE(platform.quit_requested());
  auto quit = on_disk();
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->writer, wr::Writer::Quit);
  EXPECT_EQ(quit->record.tab_count(), 2u) << "the clean tabs";
}

TEST_F(UnsavedQuit, SaveAllGoesOnWithTheQuitOnlyOnceItsSavesHaveEnded) {
  install();
  auto a = open();
  auto b = open();
  // Holds each window's completion callback, so the test decides when a save ends and whether it
  // succeeded.
  std::map<UiRoot*, std::vector<std::function<void(bool)>>> running;  // saves not yet ended
  int n = 0;
  for (auto* r : {&a.get(), &b.get()}) {
    edit(*r);
    dirty.insert(open_tab(*r, compare(fmt::format("edited{}", ++n), "x")));
    r->editing.auto_save_all = [&running, r](std::function<void(bool)> done) { running[r].push_back(std::move(done)); };
  }
  platform.run_until_idle();

  quit_from(b.get());
  ASSERT_TRUE(a->bulk_close.has_value());
  click(a.get(), "bulk-close-save");
  ASSERT_EQ(running[&a.get()].size(), 1u) << "one save of the window's tabs";
  EXPECT_FALSE(a->bulk_close.has_value()) << "not asked again while the save runs";
  EXPECT_FALSE(b->bulk_close.has_value());
  EXPECT_FALSE(platform.quit_requested());

  // Saved: the quit goes on, and the next window asks.
  // (Tab ids are per window: the other window's edited tab has the same one.)
  a->editing.unsaved_files = [](app::TabId) { return std::vector<EditorFocus>{}; };
  running[&a.get()].front()(true);
  platform.run_until_idle();
  EXPECT_FALSE(a->bulk_close.has_value());
  ASSERT_TRUE(b->bulk_close.has_value());

  // A failed save keeps the application running and asks nothing more.
  click(b.get(), "bulk-close-save");
  ASSERT_EQ(running[&b.get()].size(), 1u);
  running[&b.get()].front()(false);
  platform.run_until_idle();
  EXPECT_FALSE(platform.quit_requested());
  EXPECT_FALSE(a->bulk_close.has_value());
  EXPECT_FALSE(b->bulk_close.has_value());
}

TEST_F(UnsavedQuit, WithSaveOnFocusLossTheQuitWaitsForEverySave) {
  // The platform's quit cannot be taken back: the failing case goes first.
  for (bool all_saved : {false, true}) {
    SCOPED_TRACE(all_saved ? "every save succeeds" : "one save fails");
    install(R"({"editor": {"save_on_focus_loss": true}})");
    {
    auto a = open();
    auto b = open();
    int saves = 0, n = 0;
    for (auto* r : {&a.get(), &b.get()}) {
      edit(*r);
      dirty.insert(open_tab(*r, compare(fmt::format("edited{}{}", all_saved, ++n), "x")));
      // In the failing pass only a fails. Both saves are still expected to run, which shows that a
      // failure in one window does not keep the next from saving.
      const bool ok = all_saved || r == &b.get();
      r->editing.auto_save_all = [&saves, ok](std::function<void(bool)> done) {
        ++saves;
        // The save ends inside the call, so the answers are in by the time the platform is idle.
        done(ok);
      };
    }
    platform.run_until_idle();
    quit_from(a.get());
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(platform.quit_requested(), all_saved);
    EXPECT_FALSE(a->bulk_close.has_value()) << "nothing is asked";
    }
    shell.reset();
    application.reset();
    // Ids can come up again in the next pass, where a leftover would mark a tab as edited.
    dirty.clear();
  }
}

TEST_F(Recording, AnOlderSettingsFilesRecentLinksMoveIntoTheHistoryOnce) {
  const std::string link = compare("a", "b").to_uri_string();
  // The link sits only in the old list in the settings, so the history entry below can only have
  // come from the move.
  install(fmt::format(R"({{"recent_sessions": {{"uris": [{}]}}}})", base::json::write(base::json::Value(link))));
  ASSERT_TRUE(shell->get().history);
  EXPECT_TRUE(shell->get().history->entry(link));
  EXPECT_NE(read(dir / "history.json").find("compare"), std::string::npos);
  // Read back after the move; this text, without the list, is what the second start is given.
  const std::string settings = read(dir / "settings.json");
  EXPECT_EQ(settings.find("recent_sessions"), std::string::npos) << settings;

  // The next start finds no list: an emptied history stays empty.
  shell.reset();
  application.reset();
  // Were the list still in the settings, this emptied history would get the link again.
  std::ofstream(dir / "history.json") << R"({"version": 1, "entries": []})";
  install(settings);
  EXPECT_TRUE(shell->get().history->entries().empty());
}

TEST_F(Recording, AClosedTabGoesIntoTheClosedTabsFileButNotAGuests) {
  for (bool guest : {false, true}) {
    SCOPED_TRACE(guest ? "guest" : "primary");
    fs::remove(dir / "closed-tabs.json");
    install();
    shell->get().guest = guest;
    {
      auto root = open();
      open_tab(root.get(), compare("a", "b"));
      app::TabId closed = open_tab(root.get(), compare("c", "d"));
      platform.run_until_idle();
      root->request_close_tab(closed);
      root->refresh();  // the frame records what closed
      platform.run_until_idle();
      const auto& entries = shell->get().closed_tabs->entries();
      ASSERT_EQ(entries.size(), 1u);
      const auto* c = std::get_if<wr::TabRestore::Compare>(&entries[0].tab.tab);
      ASSERT_TRUE(c);
      EXPECT_EQ(c->uri, compare("c", "d").to_uri_string());
      auto saved = app::closed_tabs::ClosedTabs::load(dir / "closed-tabs.json");
      // Both passes keep the closed tab in memory; only the file differs.
      if (guest)
        EXPECT_TRUE(saved.entries().empty());
      else
        EXPECT_EQ(saved.entries(), entries);
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(Recording, TheRecordingSavesTheLayoutAndTheBottomPanelComesFromIt) {
  install();
  ASSERT_TRUE(shell->get().layout);
  // Set before the window opens, since the window takes its panel view and fraction from the
  // layout as it opens. The panel itself still starts closed.
  shell->get().layout->update([](app::settings::Layout& l) {
    l.panel_view = app::settings::PanelView::Debug;
    l.panel_fraction = 0.5f;
  });
  auto root = open(WindowLaunch{.start = compare("a", "b"), .geometry = std::nullopt, .launch = false});
  EXPECT_EQ(root->workbench.view, PanelView::Debug);
  EXPECT_EQ(root->workbench.panel_fraction, 0.5f);
  EXPECT_FALSE(root->workbench.open);
  const auto before = shell->get().layout->writes();
  // The clock is not moved here, so a write that waited for a delay would not show up in the
  // count.
  shell->get().record_workbench("window_close", std::nullopt);
  EXPECT_GT(shell->get().layout->writes(), before) << "saved at once, not after the writer's delay";
}

}  // namespace
}  // namespace quibra::ui
