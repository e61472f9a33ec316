// The file-manager dialog and the launch check on the headless shell, over
// the real file-manager service in a temporary home (HOME set to it) with
// this build's programs stood in by files of a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "ui/dialogs/dialog_testing.h"

namespace quibra::ui::testing {
namespace {

namespace fm = app::file_manager;
using S = fm::FileManagerStatus;

// Checks the dialog, its actions and the launch check against files written in a temporary home.
// start makes the home and stub programs and describes them in env, and use_env wraps the real
// service over it with gates and counters; a test that changes env calls use_env again. Work runs
// in the background, so a test waits for the shared status, the busy mark or a count before it
// looks at text, element ids or files. Closing a gate holds such work at its start. kWhere spells
// out the dialog's wording a second time, so a change there shows up here.
constexpr const char* kWhere = "the file manager's right-click menu (under Scripts in Nautilus, Actions in Dolphin)";

// Shared by the test and the wrapped service calls, which run on other threads. mu covers the list
// and the two counts; the gates are passed without holding it, or a held call would block the
// test's own reads of the counts.
struct Gates {
  std::mutex mu;
  std::vector<bool> installs;  // the replace flag of each install
  int plans = 0;
  int statuses = 0;  // reads finished
  HeldGate status_gate, action_gate;
};

// A file that cannot be opened reads as the empty string, so a missing file and an empty one look
// the same.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of its statement, so the text is written before
// the permissions change. The default makes the file executable for its owner, as a stub program
// would be.
void write_file(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

// Standard error sent to a file for the test's length.
struct StderrFile {
  fs::path path;
  int saved = -1;
  explicit StderrFile(fs::path p) : path(std::move(p)) {
    std::fflush(stderr);
    saved = ::dup(2);
    // Truncated on opening, so cases that use one path in turn each start with an empty file.
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrFile() {
    // Flushed while descriptor 2 still leads to the file, then pointed back at the saved copy;
    // without the flush, late text would go to the real stream.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
  }
  std::string text() const { return slurp(path); }
};

class FileManagerDialogTest : public DialogTest {
 protected:
  void start(const std::string& settings = "{}") {
    install(settings);
    home = dir / "home";
    fs::create_directories(home);
    // An empty old_home means HOME was not set, and TearDown then unsets it instead of restoring a
    // value.
    if (const char* h = std::getenv("HOME")) old_home = h;
    ::setenv("HOME", home.c_str(), 1);
    write_file(dir / "build/quibc", "#!/bin/sh\n");
    write_file(dir / "build/quibc-desktop", "#!/bin/sh\n");
    // The home is given here and in HOME alike, so code reading either sees the temporary folder.
    // Without XDG folders the entries land under .local/share and .config in it, where the path
    // helpers below look.
    env = fm::IntegrationEnv{.cli = dir / "build/quibc",
                             .home = home,
                             .unmanaged = false,
                             .desktop = dir / "build/quibc-desktop",
                             .xdg_data = std::nullopt,
                             .xdg_config = std::nullopt};
    use_env();
    root.emplace(open());
  }
  // The real service over `env`, with gates and counts in front.
  void use_env() {
    // Each wrapper captures the real service and the gates by value, so a call still running does
    // not depend on the fixture.
    auto real = FileManagerService::over(env);
    auto g = gates;
    shell->get().file_manager_service = FileManagerService{
        .status =
            [real, g] {
              // The gate counts a read on arrival, statuses counts it when done; tests use the
              // first to show that no read began and the second to wait for its end.
              g->status_gate.pass();
              S out = real.status();
              std::lock_guard lock(g->mu);
              ++g->statuses;
              return out;
            },
        .plan =
            [real, g] {
              {
                std::lock_guard lock(g->mu);
                // Counted before the plan is made, so a higher count means a plan was asked for,
                // not that it has arrived.
                ++g->plans;
              }
              return real.plan();
            },
        .install =
            [real, g](bool replace) {
              g->action_gate.pass();
              {
                std::lock_guard lock(g->mu);
                g->installs.push_back(replace);
              }
              return real.install(replace);
            },
        .uninstall =
            [real, g] {
              g->action_gate.pass();
              return real.uninstall();
            }};
  }
  void TearDown() override {
    // Opened before the windows go, since a test that stopped early may have left a background
    // call waiting at either gate.
    gates->status_gate.set(true);
    gates->action_gate.set(true);
    second.reset();
    root.reset();
    DialogTest::TearDown();
    if (old_home)
      ::setenv("HOME", old_home->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  UiRoot& r() { return root->get(); }
  AppShell& sh() { return shell->get(); }
  fs::path nautilus() const { return home / ".local/share/nautilus/scripts/Quibra"; }
  fs::path launcher() const { return home / ".local/share/applications/quibra-app.desktop"; }
  fs::path uca() const { return home / ".config/Thunar/uca.xml"; }
  template <class State>
  bool status_is() {
    return sh().file_manager_status && std::holds_alternative<State>(sh().file_manager_status->value);
  }
  int plan_count() {
    std::lock_guard lock(gates->mu);
    return gates->plans;
  }
  int read_count() {
    std::lock_guard lock(gates->mu);
    return gates->statuses;
  }
  bool item_setting() { return r().settings.snapshot().application.file_manager_item; }
  // Nothing comes back for a file that is missing, foreign or unreadable as a launcher, so
  // comparing with the build's program tests for our own entry.
  std::optional<fs::path> runs(const fs::path& entry) {
    auto l = fm::linux::read_launcher(entry);
    if (auto* r = std::get_if<fm::linux::Launcher::Runs>(&l.value)) return r->program;
    return std::nullopt;
  }
  // Opens the dialog as the command does and waits for its reload.
  void open_dialog(UiRoot& w) {
    w.file_manager_dialog_requested = true;
    frame(w);
    ASSERT_TRUE(w.file_manager_dialog);
    // The expected status comes straight from the environment, past the gates and counts, so the
    // wait ends when the shell holds what is on disk now.
    const S want = fm::status_in(env);
    ASSERT_TRUE(wait([&] { return sh().file_manager_status == want; }));
    // The status may already match from an earlier read, so the plan is waited for separately; a
    // freshly opened dialog starts without one. plan_in is asked first because a plan that fails
    // would never arrive.
    if (std::holds_alternative<S::NotInstalled>(want.value) && fm::plan_in(env)) {
      ASSERT_TRUE(wait([&] { return !w.file_manager_dialog || w.file_manager_dialog->plan.has_value(); }));
    }
    frame(w);
  }
  // The last path segment of every element under the body, in dump order: a path ending in
  // file-manager-body/x/banner gives "banner". The slash in the prefix keeps out ids that merely
  // begin with the same name.
  std::vector<std::string> body_ids(const UiRoot& w) {
    std::vector<std::string> out;
    const std::string body = path_of(w, "file-manager-body") + "/";
    for (const std::string& p : dump_paths(w))
      if (p.starts_with(body)) out.push_back(p.substr(p.rfind('/') + 1));
    return out;
  }
  std::optional<toolkit::Notification> last_notification(UiRoot& w) {
    const auto& list = w.notifications.list().entries();
    if (list.empty()) return std::nullopt;
    return list.back().notification;
  }

  fs::path home;
  std::optional<std::string> old_home;
  fm::IntegrationEnv env;
  std::shared_ptr<Gates> gates = std::make_shared<Gates>();
  std::optional<toolkit::Entity<UiRoot>> root, second;
};

// --- contents by state ---

TEST_F(FileManagerDialogTest, BeforeTheFirstReadOnlyCheckingShowsWithNoEmptyLine) {
  start();
  // Closed before the dialog is asked for, so the status stays unknown for as long as the test
  // looks.
  gates->status_gate.set(false);
  r().file_manager_dialog_requested = true;
  frame(r());
  ASSERT_TRUE(r().file_manager_dialog);
  EXPECT_TRUE(painted(r(), "File Manager Integration"));
  EXPECT_TRUE(painted(r(), "Checking\u2026"));
  std::vector<std::string> ids = body_ids(r());
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"banner", "banner-body", "banner-title"}));
  EXPECT_EQ(children_of(r(), path_of(r(), "file-manager-footer")), std::vector<std::string>{"cancel"});
  gates->status_gate.set(true);
}

TEST_F(FileManagerDialogTest, EachStatusShowsItsBannerBodyAndFooter) {
  start();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    std::vector<std::string> absent;
    std::vector<std::string> footer;
  };
  const std::vector<std::string> close_only{"cancel"};
  // Kept because env is changed further down, while these cases and the later ones start from the
  // original.
  const fm::IntegrationEnv ours = env;
  auto other_build = [&] {
    fm::IntegrationEnv old = ours;
    // Installed through an environment that names another program, which the original environment
    // then reads as stale.
    old.cli = home / "old/quibc";
    write_file(*old.cli, "#!/bin/sh\n");
    ASSERT_TRUE(fm::install_in(old, false));
  };
  const std::vector<Case> cases{
      {"not installed",
       [&] { fs::create_directories(home / ".local/share/nautilus"); },
       {"Not installed", "A Quibra item in the file manager's menu hands the selection to the app.", "WHAT WILL CHANGE",
        "~/.local/share/nautilus/scripts/Quibra will be created, running this build.",
        "~/.local/share/applications/quibra-app.desktop will be created, running this build.", "THEN",
        std::string("Select one or two files or folders, right-click, and choose Quibra from ") + kWhere +
            ". They land in a small panel; press Compare when both sides are in."},
       {"file-manager-install"},
       {"file-manager-conflicts", "file-manager-remove"},
       close_only},
      {"installed",
       [&] {
         fs::create_directories(home / ".local/share/nautilus");
         ASSERT_TRUE(fm::install_in(ours, false));
       },
       {"Installed", "The file manager's menu has a Quibra item for this build.", "TRY IT",
        "~/.local/share/applications/quibra-app.desktop"},
       {"file-manager-remove"},
       {"file-manager-install", "file-manager-changes"},
       close_only},
      {"another build",
       [&] {
         fs::create_directories(home / ".local/share/nautilus");
         other_build();
       },
       {"Points at another build", "Installed, but it runs a copy of Quibra that is not this one.",
        "\u2192 ~/old/quibc", "Repair points it at this build. Nothing else changes."},
       {"file-manager-repair"},
       {"file-manager-remove"},
       {"file-manager-remove-footer", "cancel"}},
      {"no file manager", [] {}, {"Unavailable", "No supported file manager was found: Nautilus, Nemo, Thunar or Dolphin."},
       {}, {"file-manager-install"}, close_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own disk state from an empty home; open_dialog then replaces the dialog
    // left by the case before.
    fs::remove_all(home);
    fs::create_directories(home);
    c.arrange();
    open_dialog(r());
    for (const std::string& t : c.texts) EXPECT_TRUE(painted(r(), t)) << t << "\n in: " << painted_text(r());
    for (const std::string& id : c.ids) EXPECT_TRUE(shows(r(), id)) << id;
    for (const std::string& id : c.absent) EXPECT_FALSE(shows(r(), id)) << id;
    EXPECT_EQ(children_of(r(), path_of(r(), "file-manager-footer")), c.footer);
  }

  // The unavailable reasons that come from the copy itself.
  struct Reason {
    fm::IntegrationEnv env;
    const char* line;
  };
  fm::IntegrationEnv no_program = ours, no_home = ours;
  no_program.cli.reset();
  no_home.home.reset();
  for (const Reason& c : {Reason{no_program, "The quibc executable is missing from this build."},
                          Reason{no_home, "No home directory, so there is nowhere to install to."}}) {
    SCOPED_TRACE(c.line);
    // The home holds no file manager after the last case, yet the reason shown has to be the
    // copy's own.
    env = c.env;
    use_env();
    open_dialog(r());
    EXPECT_TRUE(painted(r(), "Unavailable"));
    EXPECT_TRUE(painted(r(), c.line)) << painted_text(r());
  }
}

TEST_F(FileManagerDialogTest, WhatWillChangeSaysRewrittenForAFileOnDiskAndAForeignEntryIsReplacedOnlyAsked) {
  start();
  // Thunar's shared file holds an action of the user's; Nautilus has a
  // script of the same name that is not ours.
  write_file(uca(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><name>Mine</name></action>\n"
                    "</actions>\n");
  // No launcher of ours in it, so the plan counts it as a conflict, unlike Thunar's file, which is
  // shared and merely rewritten.
  write_file(nautilus(), "#!/bin/sh\necho mine\n");
  open_dialog(r());
  EXPECT_TRUE(painted(r(), "~/.config/Thunar/uca.xml will be rewritten, running this build.")) << painted_text(r());
  EXPECT_TRUE(painted(r(), "~/.local/share/applications/quibra-app.desktop will be created, running this build."));
  EXPECT_TRUE(painted(r(), "These are not ours and will be overwritten:"));
  EXPECT_TRUE(painted(r(), "~/.local/share/nautilus/scripts/Quibra"));
  EXPECT_FALSE(painted(r(), "~/.local/share/nautilus/scripts/Quibra will be")) << "listed once, as in the way";
  EXPECT_TRUE(painted(r(), "Replace and install"));

  click(r(), path_of(r(), "file-manager-install"));
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy && gates->installs.size() == 1; }));
  // The mark is cleared before the reload that follows an action has finished, so the new status
  // needs a wait of its own.
  ASSERT_TRUE(wait([&] { return status_is<S::UpToDate>(); }));
  frame(r());
  EXPECT_EQ(gates->installs, std::vector<bool>{true}) << "installed with replacement";
  EXPECT_EQ(runs(nautilus()), env.cli);
  EXPECT_NE(slurp(uca()).find("<name>Mine</name>"), std::string::npos) << "the user's own action stays";
  auto n = last_notification(r());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->message, std::string("Quibra added to ") + kWhere);
  EXPECT_TRUE(n->autohide);
  EXPECT_TRUE(painted(r(), "The file manager's menu has a Quibra item for this build.")) << "the new state";
}

// --- actions ---

TEST_F(FileManagerDialogTest, OneActionAtATimeAcrossWindowsAndFailuresGoToTheOpenDialogElseALastingNotice) {
  // The setting starts off, so the check after the click shows that pressing Install turns it on.
  start("{\"application\": {\"file_manager_item\": false}}");
  fs::create_directories(home / ".local/share/nautilus");
  second.emplace(open());
  open_dialog(r());
  open_dialog(second->get());
  gates->action_gate.set(false);
  click(r(), path_of(r(), "file-manager-install"));
  ASSERT_TRUE(wait([&] { return gates->action_gate.count() == 1; }));
  EXPECT_TRUE(sh().file_manager_busy);
  EXPECT_TRUE(item_setting()) << "an install asks for the item";
  // A second press here or in the other window does nothing.
  frame(r());
  click(r(), path_of(r(), "file-manager-install"));
  frame(second->get());
  click(second->get(), path_of(second->get(), "file-manager-install"));
  second->get().start_file_manager_uninstall();
  // Still the first install alone: the three requests after it ended at the busy mark and did not
  // reach the service.
  EXPECT_EQ(gates->action_gate.count(), 1);
  EXPECT_TRUE(item_setting()) << "an ignored removal leaves the setting";
  gates->action_gate.set(true);
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy; }));
  ASSERT_TRUE(wait([&] { return status_is<S::UpToDate>(); }));

  // A failing install: the scripts folder cannot be made.
  fs::remove_all(home / ".local");
  // A plain file where a folder must go: Nautilus still counts as present, so the status offers an
  // install, and the install then fails.
  write_file(home / ".local/share/nautilus/scripts", "in the way");
  open_dialog(r());
  ASSERT_TRUE(shows(r(), "file-manager-install"));
  // The reload after the failure plans again, so a higher count shows it has started.
  const int plans_before = plan_count();
  click(r(), path_of(r(), "file-manager-install"));
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy && plan_count() > plans_before; }));
  ASSERT_TRUE(wait([&] { return r().file_manager_dialog->plan.has_value(); }));
  frame(r());
  ASSERT_TRUE(r().file_manager_dialog->error);
  EXPECT_TRUE(r().file_manager_dialog->error->starts_with("That did not work: "));
  ASSERT_TRUE(shows(r(), "file-manager-error"));
  const std::vector<std::string> ids = body_ids(r());
  // Positions in dump order. An id that is missing gives the index past the end, so without the
  // error line the second comparison fails.
  auto at = [&](const char* id) { return std::ranges::find(ids, id) - ids.begin(); };
  EXPECT_LT(at("file-manager-install-row"), at("file-manager-error"));
  EXPECT_LT(at("file-manager-error"), at("file-manager-usage"));
  EXPECT_TRUE(r().notifications.list().entries().empty() ||
              !r().notifications.list().entries().back().notification.message.starts_with("That did not work"))
      << "no notice with the dialog open";

  // Reopening drops the failure line.
  open_dialog(r());
  EXPECT_FALSE(r().file_manager_dialog->error);

  // Closed: a notice that stays, and the status read again.
  r().close_file_manager_dialog();
  // Emptied so that a value appearing again proves the read made without a dialog.
  sh().file_manager_status.reset();
  r().install_file_manager();
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy && sh().file_manager_status.has_value(); }));
  frame(r());
  auto n = last_notification(r());
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->message.starts_with("That did not work: ")) << n->message;
  EXPECT_FALSE(n->autohide) << "it stays";
  EXPECT_EQ(n->type, toolkit::NotificationType::Error);
}

TEST_F(FileManagerDialogTest, RemovingNothingSaysSoAndTurnsTheSettingOff) {
  start();
  fs::create_directories(home / ".local/share/nautilus");
  ASSERT_TRUE(item_setting());
  r().start_file_manager_uninstall();
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy; }));
  frame(r());
  auto n = last_notification(r());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->message, "No file manager item was installed");
  EXPECT_EQ(n->type, toolkit::NotificationType::Success);
  EXPECT_FALSE(item_setting());

  // With the item in place, "Remove" takes it out.
  ASSERT_TRUE(fm::install_in(env, false));
  open_dialog(r());
  click(r(), path_of(r(), "file-manager-remove"));
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy && !fs::exists(nautilus()); }));
  ASSERT_TRUE(wait([&] { return status_is<S::NotInstalled>(); }));
  frame(r());
  EXPECT_EQ(last_notification(r())->message, "File manager item removed");
  EXPECT_FALSE(fs::exists(launcher()));
}

TEST_F(FileManagerDialogTest, AClosedWindowsActionEndsSilentlyAndALaterOneIsAccepted) {
  start();
  fs::create_directories(home / ".local/share/nautilus");
  second.emplace(open());
  gates->action_gate.set(false);
  r().install_file_manager();
  ASSERT_TRUE(wait([&] { return gates->action_gate.count() == 1; }));
  auto gone = root->downgrade();
  application->request_close(r().window_id());
  // The test's handle keeps the window alive too, so closing it is not enough; it has to be
  // released before the weak handle can expire.
  root.reset();
  ASSERT_TRUE(wait([&] { return !gone.alive(); }));
  gates->action_gate.set(true);
  ASSERT_TRUE(wait([&] { return !sh().file_manager_busy; })) << "the mark is cleared all the same";
  frame(second->get());
  EXPECT_TRUE(second->get().notifications.list().entries().empty()) << "nothing is reported";
  EXPECT_TRUE(fs::exists(nautilus())) << "the install completed";
  second->get().start_file_manager_uninstall();
  // The gate has counted the first install and this removal, which shows the cleared mark let the
  // second action through.
  ASSERT_TRUE(wait([&] { return gates->action_gate.count() == 2 && !sh().file_manager_busy; }));
  EXPECT_FALSE(fs::exists(nautilus()));
}

// --- the launch check ---

TEST_F(FileManagerDialogTest, TheLaunchCheckInstallsRepairsOrLeavesAloneAndSaysWhereItMust) {
  start();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool unmanaged;
    bool written;         // our Nautilus script runs this build afterwards
    const char* notice;   // the info notice, if any
    const char* stderr_line;
    bool attempted;       // the shared status is read afresh
  };
  const fm::IntegrationEnv ours = env;
  const std::string now_in =
      std::string("Quibra is now in ") + kWhere + ". Settings \u203a File manager removes it.";
  auto nautilus_folder = [&] { fs::create_directories(home / ".local/share/nautilus"); };
  const std::vector<Case> cases{
      {"a new install", nautilus_folder, false, true, now_in.c_str(), nullptr, true},
      {"a repair",
       [&] {
         nautilus_folder();
         fm::IntegrationEnv old = ours;
         old.cli = home / "old/quibc";
         write_file(*old.cli, "#!/bin/sh\n");
         ASSERT_TRUE(fm::install_in(old, false));
       },
       false, true, nullptr, nullptr, true},
      {"up to date",
       [&] {
         nautilus_folder();
         ASSERT_TRUE(fm::install_in(ours, false));
       },
       false, true, nullptr, nullptr, false},
      {"a copy that is not an installation", nautilus_folder, true, false, nullptr, nullptr, false},
      {"a failure",
       [&] { write_file(home / ".local/share/nautilus/scripts", "in the way"); },
       false, false, nullptr, "file manager item: could not install at launch: ", true},
      {"a foreign entry",
       [&] { write_file(nautilus(), "#!/bin/sh\necho mine\n"); },
       false, false, nullptr, " already exists and is not a Quibra item", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home);
    c.arrange();
    env = ours;
    env.unmanaged = c.unmanaged;
    use_env();
    const std::string before = fs::exists(nautilus()) ? slurp(nautilus()) : "";
    // A value no case here would lead to, so finding the status empty means the check dropped it,
    // and finding it present means it was left alone.
    sh().file_manager_status = S{S::Unavailable{fm::UnavailableReason::NoHome}};
    const size_t notices = r().notifications.list().entries().size();
    const int statuses = read_count();
    std::string err;
    {
      StderrFile captured(dir / "stderr.txt");
      r().auto_install_file_manager_item();
      ASSERT_TRUE(wait([&] {
        // Every case reads the status; a case that acts must also have dropped the shared one, and
        // a case that logs must have written its line.
        return read_count() > statuses && (!c.attempted || !sh().file_manager_status) &&
               (!c.stderr_line || !captured.text().empty());
      }));
      // Cases that should do nothing have no end to wait for, so these rounds give a stray notice
      // or line the time to appear before it is checked.
      for (int i = 0; i < 20; ++i) platform.run_until_idle();
      err = captured.text();
    }
    frame(r());
    EXPECT_EQ(runs(nautilus()) == ours.cli, c.written);
    if (!c.written && !before.empty()) {
      EXPECT_EQ(slurp(nautilus()), before) << "nothing that is not ours is touched";
    }
    // A failed attempt is left out, since an install may have written the launcher before it
    // stopped.
    if (!c.written && !c.attempted) {
      EXPECT_FALSE(fs::exists(launcher())) << "nothing at all is written";
    }
    if (c.stderr_line) {
      EXPECT_NE(err.find(c.stderr_line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(!sh().file_manager_status.has_value(), c.attempted);
    const auto& list = r().notifications.list().entries();
    if (c.notice) {
      // One more than before: the window keeps the notices of earlier cases.
      ASSERT_EQ(list.size(), notices + 1);
      EXPECT_EQ(list.back().notification.message, c.notice);
      EXPECT_EQ(list.back().notification.type, toolkit::NotificationType::Info);
      EXPECT_TRUE(list.back().notification.autohide);
    } else {
      EXPECT_EQ(list.size(), notices);
    }
    EXPECT_TRUE(item_setting()) << "the launch check never changes the setting";
  }
}

TEST_F(FileManagerDialogTest, WithTheSettingOffTheLaunchWindowTakesTheCheckAndWritesNothing) {
  start("{\"application\": {\"file_manager_item\": false}}");
  fs::create_directories(home / ".local/share/nautilus");
  // This window takes the check while the setting is off, which uses up the process's one turn
  // without reading anything.
  auto launch = open({.start = {}, .geometry = {}, .launch = true});
  EXPECT_FALSE(take_file_manager_launch_check()) << "taken once, by the launch window or before";
  // A later launch window, with the setting on now, skips it too.
  r().settings.update([](app::settings::Settings& s) { s.application.file_manager_item = true; });
  auto later = open({.start = {}, .geometry = {}, .launch = true});
  for (int i = 0; i < 20; ++i) platform.run_until_idle();
  // The gate counts on arrival, so even a read that had just begun would show.
  EXPECT_EQ(gates->status_gate.count(), 0) << "no status read for the launch check";
  EXPECT_FALSE(fs::exists(nautilus()));
}

}  // namespace
}  // namespace quibra::ui::testing
