// The command-line tool dialog on the headless shell: the frame and banner,
// the contents of each state, and the actions serialised across windows.
// The service is a stand-in; the background executor is real.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "ui/dialogs/dialog_testing.h"

namespace quibra::ui::testing {
namespace {

namespace ct = app::cli_tools;
using CliStatus = ct::CliToolsStatus;

// What the stand-in service answers, changed by the test between calls.
struct CliToolsScript {
  // Guards the answers and the list of installs, which background calls read or extend while the
  // test changes them. The gates stay outside it: a call passes its gate before locking, so the
  // test can hold a call there and still edit the script.
  std::mutex mu;
  CliStatus status{CliStatus::Unavailable{ct::UnavailableReason::NoProgram}};
  std::optional<ct::InstallPlan> plan;
  ct::Result<ct::Installed> install = ct::Installed{};
  ct::Result<ct::Removed> uninstall = ct::Removed{};
  std::vector<bool> installs;  // the replace flag of each install
  HeldGate status_gate, action_gate;
};

// For the home /home/u the folder is /home/u/.local/bin.
ct::ToolPaths tool_paths(const fs::path& home) { return {home / ".local/bin", "/opt/build/quibc", false}; }

// Joins a scripted service to a real shell and up to two windows. A test calls start(), sets the
// script, opens the dialog through open_dialog() and then acts. The service lambdas run on
// background threads, so script fields are changed under the script's mutex, while the shell and
// the windows are touched from the test thread only.
class CliToolsDialogTest : public DialogTest {
 protected:
  // Call it first in a test: root is empty until then, and r() dereferences it. The service is put
  // in place before the window opens, so nothing the window starts can reach another one.
  void start() {
    install();
    // The lambdas hold their own shared pointer, so a background call that is still running keeps
    // the script alive even after the fixture has let go of it.
    auto sc = script;
    shell->get().cli_tools_service = CliToolsService{
        .status =
            [sc] {
              // The gate comes before the lock. The other way round, a held call would keep the
              // mutex and the test would block on its next change to the script.
              sc->status_gate.pass();
              std::lock_guard lock(sc->mu);
              return sc->status;
            },
        .plan = [sc]() -> ct::Result<ct::InstallPlan> {
          std::lock_guard lock(sc->mu);
          // A script without a plan answers with an error, not with an empty plan. open_dialog()
          // then expects the dialog's plan to be empty as well.
          if (!sc->plan) return std::unexpected(ct::InstallError{ct::InstallError::NoFolder{}});
          return *sc->plan;
        },
        .install = [sc](bool replace) {
          sc->action_gate.pass();
          std::lock_guard lock(sc->mu);
          // Recorded after the gate, so an install still being held is counted by the gate but is
          // not yet in this list.
          sc->installs.push_back(replace);
          return sc->install;
        },
        .uninstall = [sc] {
          sc->action_gate.pass();
          std::lock_guard lock(sc->mu);
          return sc->uninstall;
        }};
    root.emplace(open());
  }
  // Both gates open first, so a call left waiting by a test that stopped early can finish. The
  // windows then go before the base class takes down what they were opened on.
  void TearDown() override {
    script->status_gate.set(true);
    script->action_gate.set(true);
    second.reset();
    root.reset();
    DialogTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  AppShell& sh() { return shell->get(); }
  // Status and plan change under one lock, so no call sees the new one beside the old. Leaving out
  // the plan clears the previous one: set_status(s) after set_status(s, plan) leaves none.
  void set_status(CliStatus s, std::optional<ct::InstallPlan> plan = std::nullopt) {
    std::lock_guard lock(script->mu);
    script->status = std::move(s);
    script->plan = std::move(plan);
  }
  // Opens the dialog as the command does and waits for its reload.
  void open_dialog(UiRoot& w) {
    w.cli_tools_dialog_requested = true;
    frame(w);
    // A failed ASSERT here returns from this helper only; the calling test carries on with its
    // next line.
    ASSERT_TRUE(w.cli_tools_dialog);
    // The status is read without the lock, because only the test thread writes it and the service
    // calls merely copy it.
    ASSERT_TRUE(wait([&] { return sh().cli_tools_status == script->status; }));
    std::optional<ct::InstallPlan> want;
    {
      std::lock_guard lock(script->mu);
      want = script->plan;
    }
    // The status and the plan come from separate service calls, so the first having arrived says
    // nothing about the second. The wait also ends if the dialog has gone, rather than running to
    // its deadline.
    ASSERT_TRUE(wait([&] { return !w.cli_tools_dialog || w.cli_tools_dialog->plan == want; }));
    frame(w);
  }
  std::shared_ptr<CliToolsScript> script = std::make_shared<CliToolsScript>();
  // Optional, so that a test can drop a window half way through, and the second exists only where
  // a test opens it.
  std::optional<toolkit::Entity<UiRoot>> root, second;
};

// --- the frame and the banner ---

TEST_F(CliToolsDialogTest, WithNoStatusReadOnlyCheckingAndCloseShowAndTheBannerLeavesNoEmptyLine) {
  start();
  // Shut before the dialog is requested, so that the reload is held and the shell has no status
  // while the first checks run.
  script->status_gate.set(false);
  r().cli_tools_dialog_requested = true;
  frame(r());
  ASSERT_TRUE(r().cli_tools_dialog);
  EXPECT_TRUE(painted(r(), "Checking\u2026"));
  // Only the banner, and no line under its title.
  const std::string body = path_of(r(), "cli-tools-body") + "/";
  // Keeps the last segment of each path below the body: one ending in "banner-body/banner-title"
  // adds "banner-title". The missing "banner-text" in the expected set is the proof that no empty
  // line is left under the title.
  std::set<std::string> inside;
  for (const std::string& p : dump_paths(r()))
    if (p.starts_with(body)) inside.insert(p.substr(p.rfind('/') + 1));
  EXPECT_EQ(inside, (std::set<std::string>{"banner", "banner-body", "banner-title"}));
  EXPECT_EQ(children_of(r(), path_of(r(), "cli-tools-footer")), (std::vector<std::string>{"cancel"}));
  script->status_gate.set(true);
  ASSERT_TRUE(wait([&] { return sh().cli_tools_status.has_value(); }));
  frame(r());
  // With the gate open the script's default status arrives, Unavailable for want of a program, and
  // this one does have a text under its title.
  EXPECT_TRUE(painted(r(), "Unavailable"));
  EXPECT_TRUE(shows(r(), "banner-text"));
}

TEST_F(CliToolsDialogTest, PressesInsideKeepTheDialogWhileBesideItAndCloseAndEscapeCloseIt) {
  start();
  open_dialog(r());
  // Inside: the title, the body, the footer's free space.
  const std::string card = path_of(r(), "cli-tools-dialog");
  // Each press lands two pixels in from the top left corner of the element: for a box at (100, 50)
  // that is (102, 52). The bounds are read afresh on each round, because a press may have caused a
  // new layout.
  for (const std::string& path : {card + "/title", path_of(r(), "cli-tools-body"), path_of(r(), "cli-tools-footer")}) {
    SCOPED_TRACE(path);
    auto box = r().window().element_bounds(path);
    ASSERT_TRUE(box);
    press_at(r(), {box->origin.x + 2, box->origin.y + 2});
    EXPECT_TRUE(r().cli_tools_dialog);
  }
  // Beside the card.
  press_at(r(), {3, 3});
  EXPECT_FALSE(r().cli_tools_dialog);
  EXPECT_FALSE(r().dialogs.cli_tool_dialog);
  // shows() looks at the last frame drawn, so the closed dialog must be given a frame in which to
  // vanish.
  frame(r());
  EXPECT_FALSE(shows(r(), "cli-tools-dialog"));

  // "Close" and Escape send the same cancel action.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "close");
    open_dialog(r());
    if (escape)
      platform_window(r()).simulate_keystroke("escape");
    else
      click(r(), path_of(r(), "cancel"));
    platform.run_until_idle();
    EXPECT_FALSE(r().cli_tools_dialog);
  }
}

// --- contents by state ---

TEST_F(CliToolsDialogTest, EachStateShowsItsBannerRowsAndFooter) {
  start();
  // Taken from the environment because the expected texts shorten the home folder: with
  // HOME=/home/u, the link /home/u/.local/bin/quibc must be painted as ~/.local/bin/quibc. A fixed
  // home would fail wherever HOME differs.
  const fs::path home = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/home/u");
  const ct::ToolPaths paths = tool_paths(home);
  // The base plan has one link to create, nothing in the way and no change to the PATH. The two
  // variants below each alter one field of a copy, so a difference in the contents comes from that
  // field.
  ct::InstallPlan plain{paths.dir, {paths.dir / "quibc"}, {}, paths.cli, {}, false};
  ct::InstallPlan in_way = plain;
  in_way.conflicts = {paths.dir / "quibc"};
  ct::InstallPlan off_path = plain;
  off_path.path = {ct::PathAction::Kind::AddToPath, paths.dir};
  // The texts and ids must be present and the absent ids missing, but others may appear unnoticed.
  // The footer is compared whole and in order, so an extra button there fails the case.
  struct Case {
    const char* name;
    CliStatus status;
    std::optional<ct::InstallPlan> plan;
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    std::vector<std::string> absent;
    std::vector<std::string> footer;
  };
  const std::vector<std::string> close_only{"cancel"};
  const std::vector<Case> cases{
      {"not installed without a plan", CliStatus{CliStatus::NotInstalled{paths}}, std::nullopt,
       {"Not installed", "quibc compares two paths from a terminal."}, {}, {"cli-tools-install", "try-it"}, close_only},
      {"not installed", CliStatus{CliStatus::NotInstalled{paths}}, plain,
       {"WHAT WILL CHANGE", "~/.local/bin/quibc will be created, linking to this build.", "THEN YOU CAN TYPE",
        "quibc ./apples ./oranges", "Opens the two folders side by side in Quibra."},
       {"cli-tools-install"}, {"cli-tools-conflicts"}, close_only},
      {"a file in the way", CliStatus{CliStatus::NotInstalled{paths}}, in_way,
       {"These are not ours and will be overwritten:", "Replace and install"}, {"cli-tools-conflicts"}, {},
       close_only},
      {"off the PATH before installing", CliStatus{CliStatus::NotInstalled{paths}}, off_path,
       {"That folder is not on your PATH, and this will not change it.", "export PATH=\"$HOME/.local/bin:$PATH\""},
       {}, {}, close_only},
      {"installed", CliStatus{CliStatus::Installed{paths}}, std::nullopt,
       {"Installed", "Links to this build and is on your PATH.", "TRY IT"}, {"cli-tools-remove"}, {}, close_only},
      {"not on the PATH", CliStatus{CliStatus::NotOnPath{paths}}, std::nullopt,
       {"Installed, but not on your PATH", "TO FIX IT", "Add this line to your shell profile and open a new terminal:",
        "export PATH=\"$HOME/.local/bin:$PATH\""},
       {"cli-tools-remove"}, {}, close_only},
      {"another build", CliStatus{CliStatus::OtherBuild{paths, "/elsewhere/quibc"}}, std::nullopt,
       {"Points at another build", "\u2192 /elsewhere/quibc", "Repair points it at this build. Nothing else changes."},
       {"cli-tools-repair"}, {}, {"cli-tools-remove-footer", "cancel"}},
      {"shadowed", CliStatus{CliStatus::Shadowed{paths, "/usr/bin/quibc"}}, std::nullopt,
       {"Another quibc comes first", "/usr/bin/quibc comes first on your PATH and runs instead."},
       {"cli-tools-remove"}, {}, close_only},
      {"no program", CliStatus{CliStatus::Unavailable{ct::UnavailableReason::NoProgram}}, std::nullopt,
       {"Unavailable", "The quibc executable is missing from this build."}, {}, {"cli-tools-remove"}, close_only},
      {"no folder", CliStatus{CliStatus::Unavailable{ct::UnavailableReason::NoFolder}}, std::nullopt,
       {"No home directory, so there is nowhere to install to."}, {}, {}, close_only},
  };
  // One window serves all the cases and the dialog is requested again without being closed, so
  // each case also checks that nothing of the state before it remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_status(c.status, c.plan);
    open_dialog(r());
    for (const std::string& t : c.texts) EXPECT_TRUE(painted(r(), t)) << t << "\n in: " << painted_text(r());
    for (const std::string& id : c.ids) EXPECT_TRUE(shows(r(), id)) << id;
    for (const std::string& id : c.absent) EXPECT_FALSE(shows(r(), id)) << id;
    // Only the case of another build has two entries: removal moves to the footer there, ahead of
    // "Close", and the row offers the repair.
    EXPECT_EQ(children_of(r(), path_of(r(), "cli-tools-footer")), c.footer);
  }
}

TEST_F(CliToolsDialogTest, ALongLinkPathIsCutOnOneLine) {
  start();
  // The folder is 210 characters long (6 + 200 + 4) and has no spaces, far more than one line of
  // the card can hold.
  ct::ToolPaths paths{"/very/" + std::string(200, 'x') + "/bin", "/opt/build/quibc", false};
  set_status(CliStatus{CliStatus::Installed{paths}});
  open_dialog(r());
  auto row = r().window().element_bounds(path_of(r(), "cli-tools-remove-row"));
  auto box = r().window().element_bounds(path_of(r(), "cli-tools-remove-row") + "/location");
  auto button = r().window().element_bounds(path_of(r(), "cli-tools-remove"));
  ASSERT_TRUE(row && box && button);
  // Measured against the button's height, not in fixed pixels, so that the font and zoom do not
  // matter: with a button 28 high, the location must stay under 70.
  EXPECT_LT(box->size.height, 2.5f * button->size.height) << "never wrapped";
  // Half a pixel of slack is allowed at the row's right edge. A path that pushed the button
  // outwards would go well past it.
  EXPECT_LE(button->origin.x + button->size.width, row->origin.x + row->size.width + 0.5f) << "the button stays in";
}

// --- actions ---

TEST_F(CliToolsDialogTest, ReplaceAndInstallReplacesAndASuccessNotifiesAndShowsTheNewState) {
  start();
  const ct::ToolPaths paths = tool_paths("/home/u");
  // The link to create is also listed as a conflict, which is what should make the button send the
  // replace flag.
  ct::InstallPlan in_way{paths.dir, {paths.dir / "quibc"}, {paths.dir / "quibc"}, paths.cli, {}, false};
  set_status(CliStatus{CliStatus::NotInstalled{paths}}, in_way);
  open_dialog(r());
  {
    // Changed after the dialog has loaded the conflicting plan and before the click. Set earlier,
    // the dialog would open as installed and have no install button; set later, the reload after
    // the install could still read the old status.
    std::lock_guard lock(script->mu);
    script->install = ct::Installed{paths.dir, {paths.dir / "quibc"}, {}};
    script->status = CliStatus{CliStatus::Installed{paths}};
    script->plan.reset();
  }
  click(r(), path_of(r(), "cli-tools-install"));
  // The end of the action is not enough, since the dialog's new contents depend on the status read
  // again after it. Both must hold before the frame is drawn.
  ASSERT_TRUE(wait(
      [&] { return !sh().cli_tools_busy && sh().cli_tools_status == CliStatus{CliStatus::Installed{paths}}; }));
  frame(r());
  // Exactly one call, with the replace flag on; a second call would make the list longer and fail
  // this too.
  EXPECT_EQ(script->installs, std::vector<bool>{true});
  ASSERT_TRUE(r().cli_tools_dialog) << "a success keeps the dialog open";
  EXPECT_TRUE(painted(r(), "Links to this build and is on your PATH."));
  const auto& log = sh().log.entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(*log.back().text, "Command line tools installed in /home/u/.local/bin");
}

TEST_F(CliToolsDialogTest, FailuresShowInTheOpenDialogElseAsALastingNoticeAndOnlyTheExactCancelIsQuiet) {
  start();
  const ct::ToolPaths paths = tool_paths("/home/u");
  set_status(CliStatus{CliStatus::Installed{paths}});
  open_dialog(r());
  {
    std::lock_guard lock(script->mu);
    script->uninstall = std::unexpected(ct::InstallError{ct::InstallError::Failed{"no way"}});
  }
  // Counted just before the click, so that entries logged while the dialog opened do not affect
  // the comparison below.
  const size_t logged = sh().log.entries().size();
  click(r(), path_of(r(), "cli-tools-remove"));
  ASSERT_TRUE(wait([&] { return !sh().cli_tools_busy; }));
  frame(r());
  ASSERT_TRUE(r().cli_tools_dialog);
  EXPECT_EQ(r().cli_tools_dialog->error, "That did not work: no way");
  EXPECT_TRUE(painted(r(), "That did not work: no way"));
  EXPECT_EQ(sh().log.entries().size(), logged) << "no notice with the dialog open";

  // Reopening drops the failure line.
  open_dialog(r());
  EXPECT_FALSE(r().cli_tools_dialog->error);

  // A failure while Unavailable is stored but not shown.
  set_status(CliStatus{CliStatus::Unavailable{ct::UnavailableReason::NoFolder}});
  open_dialog(r());
  // Called directly with a made-up failure, as the Unavailable state has no removal button to
  // click.
  r().finish_cli_tools_action(std::unexpected(ct::InstallError{ct::InstallError::Failed{"hidden"}}));
  frame(r());
  EXPECT_EQ(r().cli_tools_dialog->error, "That did not work: hidden");
  EXPECT_FALSE(painted(r(), "hidden"));

  // Closed: a notice that stays; a cancel only when the text is exactly it.
  r().close_cli_tools_dialog();
  struct Case {
    std::string text;
    bool reported;
  };
  for (const Case& c : {Case{"administrator prompt cancelled", false}, Case{"/home/cancelled/bin: denied", true}}) {
    SCOPED_TRACE(c.text);
    // A notice may still be pending or already be in the list, and a frame may move it from one to
    // the other. The sum is unaffected by that move and grows only when a notice is added.
    const size_t before = r().pending_notices.size() + r().notifications.list().entries().size();
    r().finish_cli_tools_action(std::unexpected(ct::InstallError{ct::InstallError::Failed{c.text}}));
    frame(r());
    const size_t after = r().pending_notices.size() + r().notifications.list().entries().size();
    // The second text contains "cancelled" as part of a path and must still be reported, so a
    // search for the word would fail here where a comparison of the whole text passes.
    EXPECT_EQ(after > before, c.reported);
    if (c.reported) {
      const auto& n = r().notifications.list().entries().back().notification;
      EXPECT_EQ(n.message, "That did not work: " + c.text);
      EXPECT_FALSE(n.autohide) << "it stays";
    }
  }
}

TEST_F(CliToolsDialogTest, UninstallingNothingSaysSoAsADoneNotice) {
  start();
  r().cli_tools_removal_requested = true;
  // The request is a flag taken up while drawing. Without this frame the wait below would find
  // nothing busy and return at once. The script's default answer is an empty Removed, the case of
  // nothing to remove.
  frame(r());
  ASSERT_TRUE(wait([&] { return !sh().cli_tools_busy; }));
  frame(r());
  ASSERT_FALSE(r().notifications.list().entries().empty());
  const auto& n = r().notifications.list().entries().back().notification;
  EXPECT_EQ(n.message, "No command line tools were installed");
  EXPECT_EQ(n.type, toolkit::NotificationType::Success);
  EXPECT_TRUE(n.autohide);
  EXPECT_FALSE(r().cli_tools_dialog) << "a removal opens no dialog";
}

TEST_F(CliToolsDialogTest, OneActionAtATimeAcrossWindowsAndAClosedWindowsActionEndsSilently) {
  start();
  const ct::ToolPaths paths = tool_paths("/home/u");
  set_status(CliStatus{CliStatus::NotInstalled{paths}},
             ct::InstallPlan{paths.dir, {paths.dir / "quibc"}, {}, paths.cli, {}, false});
  // Both windows belong to one shell and so share its busy mark, which is what this test turns on.
  second.emplace(open());
  open_dialog(r());
  open_dialog(second->get());
  // Shut only once both dialogs have loaded. It holds installs and removals but not status reads,
  // which have a gate of their own.
  script->action_gate.set(false);
  click(r(), path_of(r(), "cli-tools-install"));
  // A count of one means that the install has reached the service and is waiting there, so what
  // follows happens during the action.
  ASSERT_TRUE(wait([&] { return script->action_gate.count() == 1; }));
  EXPECT_TRUE(sh().cli_tools_busy);
  // The second window's button is drawn disabled and a call does nothing.
  frame(second->get());
  click(second->get(), path_of(second->get(), "cli-tools-install"));
  EXPECT_EQ(script->action_gate.count(), 1);
  EXPECT_TRUE(second->get().cli_tools_dialog) << "the click went to the dialog's button";

  // The first window goes while its install runs.
  auto gone = root->downgrade();
  application->request_close(r().window_id());
  root.reset();
  ASSERT_TRUE(wait([&] { return !gone.alive(); }));
  script->action_gate.set(true);
  ASSERT_TRUE(wait([&] { return !sh().cli_tools_busy; })) << "the mark is cleared all the same";
  frame(second->get());
  EXPECT_TRUE(second->get().notifications.list().entries().empty()) << "nothing is reported";
  // A later install elsewhere is accepted.
  second->get().install_cli_tools();
  ASSERT_TRUE(wait([&] { return script->action_gate.count() == 2 && !sh().cli_tools_busy; }));
}

}  // namespace
}  // namespace quibra::ui::testing
