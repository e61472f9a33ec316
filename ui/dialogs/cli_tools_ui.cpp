// The command-line tool dialog: its state in each window, the actions that
// the whole application serialises, and what it shows in each state.
#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/dialogs/dialog_utils.h"
#include "ui/dialogs/installer_rows.h"
#include "ui/frame/modal_card.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;
namespace ct = app::cli_tools;
namespace fs = std::filesystem;
using Outcome = std::expected<std::string, ct::InstallError>;

namespace {

// Runs the command-line tool dialog, from request flags through background work to the rows on
// screen. The status and the busy mark live in the shell and outlast a window, while the plan and
// the failure line belong to one root's dialog. Installing and removing share one path: check and
// set the busy mark, work on the executor, then come back through deliver_cli_tools_outcome, which
// clears the mark even if the window has gone. Results are stored first and a refresh then
// rebuilds the dialog from them.
struct Loaded {
  ct::CliToolsStatus status;
  std::optional<ct::InstallPlan> plan;
};

// These are the two states whose main button installs. For the others the plan is neither computed
// nor shown.
bool plans_for(const ct::CliToolsStatus& s) {
  return std::holds_alternative<ct::CliToolsStatus::NotInstalled>(s.value) ||
         std::holds_alternative<ct::CliToolsStatus::OtherBuild>(s.value);
}

// Puts the folder ahead of $PATH, so its quibc is found before one further along. Inside double
// quotes the shell still expands $PATH.
std::string profile_line(const fs::path& dir) { return "export PATH=\"" + ct::shell_path(dir) + ":$PATH\""; }

}  // namespace

namespace cli_tools_ui {
std::string installed_message(const ct::Installed& done) {
  return fmt::format("Command line tools installed in {}", ct::display_path(done.dir));
}
}  // namespace cli_tools_ui

// --- requests and state ---

void UiRoot::apply_cli_tools_requests() {
  // exchange clears each flag before acting on it, so a request runs once. With both set the
  // dialog opens first, and a failed removal is then reported inside it.
  if (std::exchange(cli_tools_dialog_requested, false)) open_cli_tools_dialog();
  if (std::exchange(cli_tools_removal_requested, false)) start_cli_tools_uninstall();
}

void UiRoot::open_cli_tools_dialog() {
  // Reopening starts afresh: no failure line, the plan computed again.
  cli_tools_dialog.emplace();
  dialogs.cli_tool_dialog = true;
  // Has to follow the emplace above, since the reload returns at once when there is no dialog.
  // Until its result arrives, the dialog shows the status the shell already holds, or "Checking"
  // if there is none.
  reload_cli_tools_dialog();
  refresh();
}

// Does not stop an action already running. Its outcome finds no dialog and is shown as a notice
// instead.
void UiRoot::close_cli_tools_dialog() {
  cli_tools_dialog.reset();
  dialogs.cli_tool_dialog = false;
  refresh();
}

void UiRoot::reload_cli_tools_dialog() {
  if (!cli_tools_dialog) return;
  app_->executor()
      .background<Loaded>(
          [service = shell.get().cli_tools_service](const base::CancellationToken&) {
            // Runs off the window's thread on a copy of the service, without touching the root. A
            // plan that fails is left empty, and a not-installed dialog then shows its banner
            // without an install row.
            Loaded out{service.status(), std::nullopt};
            if (plans_for(out.status))
              if (auto p = service.plan()) out.plan = std::move(*p);
            return out;
          },
          [self = weak_self, app_shell = shell.downgrade()](Loaded loaded) {
            // With the window gone the result is dropped whole, the status included.
            if (!self.alive()) return;
            // The status goes to the shell even if the dialog was closed during the load; the plan
            // is kept only if there is a dialog to hold it.
            if (auto s = app_shell.upgrade()) s->get().cli_tools_status = loaded.status;
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            // Sets the plan alone, so a failure line from the last action stays visible through
            // the reload that follows it.
            if (r.cli_tools_dialog) r.cli_tools_dialog->plan = std::move(loaded.plan);
            r.refresh();
          })
      .detach();
}

void UiRoot::refresh_cli_tools_status() {
  AppShell& s = shell.get();
  // The mark sits in the shell, so windows sharing it start one refresh at a time. The dialog's
  // own reload neither checks nor sets it.
  if (s.cli_tools_refreshing) return;
  s.cli_tools_refreshing = true;
  app_->executor()
      .background<ct::CliToolsStatus>(
          [service = s.cli_tools_service](const base::CancellationToken&) { return service.status(); },
          [self = weak_self, app_shell = shell.downgrade()](ct::CliToolsStatus status) {
            auto s = app_shell.upgrade();
            if (!s) return;
            // Cleared before the window is looked for. Were it cleared after, closing the window
            // during the read would leave it set and block every later refresh.
            s->get().cli_tools_refreshing = false;
            auto root = self.upgrade();
            if (!root) return;
            s->get().cli_tools_status = std::move(status);
            root->get().refresh();
          })
      .detach();
}

// Callers check the busy mark before they get here, as this sets it unconditionally. The old
// failure line goes now, so it is not taken for the result of the new action.
void UiRoot::begin_cli_tools_action() {
  shell.get().cli_tools_busy = true;
  if (cli_tools_dialog) cli_tools_dialog->error.reset();
  refresh();
}

// The outcome comes back here, or only clears the mark when the window is gone.
static void deliver_cli_tools_outcome(WeakEntity<UiRoot> self, WeakEntity<AppShell> app_shell, Outcome outcome) {
  auto root = self.upgrade();
  if (!root) {
    // The mark outlives the window. Left set, it would make install and uninstall return early in
    // every window that shares the shell.
    if (auto s = app_shell.upgrade()) s->get().cli_tools_busy = false;
    return;
  }
  root->get().finish_cli_tools_action(std::move(outcome));
}

void UiRoot::install_cli_tools() {
  AppShell& s = shell.get();
  if (s.cli_tools_busy) return;
  // True only when this dialog's plan lists files in the way. Without a dialog, or before the plan
  // has arrived, the installer is told not to replace anything.
  const bool replace = cli_tools_dialog && cli_tools_dialog->plan && !cli_tools_dialog->plan->conflicts.empty();
  begin_cli_tools_action();
  app_->executor()
      .background<Outcome>(
          [install = s.cli_tools_service.install, replace](const base::CancellationToken&) -> Outcome {
            // Only the install function and the flag are captured, so the work does not depend on
            // the window staying open.
            auto done = install(replace);
            if (!done) return std::unexpected(std::move(done.error()));
            // Success is already turned into its message here, which lets finish_cli_tools_action
            // serve both actions without knowing which one ran.
            return cli_tools_ui::installed_message(*done);
          },
          [self = weak_self, app_shell = shell.downgrade()](Outcome outcome) {
            deliver_cli_tools_outcome(self, app_shell, std::move(outcome));
          })
      .detach();
}

void UiRoot::start_cli_tools_uninstall() {
  AppShell& s = shell.get();
  if (s.cli_tools_busy) return;
  begin_cli_tools_action();
  app_->executor()
      .background<Outcome>(
          [uninstall = s.cli_tools_service.uninstall](const base::CancellationToken&) -> Outcome {
            auto removed = uninstall();
            if (!removed) return std::unexpected(std::move(removed.error()));
            // Finding no links to remove counts as success, only with other words.
            return std::string(removed->links.empty() ? "No command line tools were installed"
                                                      : "Command line tools removed");
          },
          [self = weak_self, app_shell = shell.downgrade()](Outcome outcome) {
            deliver_cli_tools_outcome(self, app_shell, std::move(outcome));
          })
      .detach();
}

void UiRoot::finish_cli_tools_action(Outcome outcome) {
  // Cleared before anything is redrawn, so the buttons come back with the outcome.
  shell.get().cli_tools_busy = false;
  auto notice = [](std::string message, NoticeLevel level, bool sticky) {
    return Notice{.kind = NoticeKind::CliTools, .message = std::move(message), .sticky = sticky, .level = level};
  };
  // Success is announced by a passing notice even with the dialog open; the dialog itself shows it
  // through its new status.
  if (outcome) {
    notify_user(notice(std::move(*outcome), NoticeLevel::Done, false));
  } else {
    // Only a dismissed administrator prompt is quiet; a path holding the
    // word must still be reported.
    const auto* failed = std::get_if<ct::InstallError::Failed>(&outcome.error().value);
    // Compares the whole text, so the wording here must stay equal to the installer's. If either
    // changes, a cancelled prompt would be reported as a failure.
    if (!(failed && failed->text == "administrator prompt cancelled")) {
      std::string line = fmt::format("That did not work: {}", outcome.error().text());
      // In the dialog the line stays until the next action or a reopening. With no dialog it
      // becomes a notice that is sticky, so it does not pass unseen.
      if (cli_tools_dialog)
        cli_tools_dialog->error = std::move(line);
      else
        notify_user(notice(std::move(line), NoticeLevel::Error, true));
    }
  }
  // Read again after a failure or a cancelled prompt too, so the screen follows what is installed
  // and not what the action was meant to do. The dialog's reload also brings a new plan.
  if (cli_tools_dialog)
    reload_cli_tools_dialog();
  else
    refresh_cli_tools_status();
  refresh();
}

// --- contents ---

namespace {

// title and icon are bare pointers and must outlive the banner, which string literals do; the
// detail is owned and can be absent.
struct BannerLook {
  const char* title;
  std::optional<std::string> detail;
  const char* icon;
  Rgba colour;
};

BannerLook banner_look(const std::optional<ct::CliToolsStatus>& status, const ThemeColors& c) {
  using S = ct::CliToolsStatus;
  const char* alert = "icons/triangle-alert.svg";
  // No status means it has not been read yet, which is different from finding nothing installed.
  if (!status) return {"Checking\u2026", std::nullopt, "icons/terminal.svg", c.muted_foreground};
  // The last branch takes whatever the earlier ones do not name. A state added to the variant
  // would compile and be shown as "Unavailable" until it gets a branch here.
  return std::visit(
      [&](const auto& v) -> BannerLook {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, S::NotInstalled>)
          return {"Not installed", "quibc compares two paths from a terminal.", "icons/terminal.svg", c.muted_foreground};
        else if constexpr (std::is_same_v<T, S::Installed>)
          return {"Installed", "Links to this build and is on your PATH.", "icons/check.svg", c.success};
        else if constexpr (std::is_same_v<T, S::NotOnPath>)
          return {"Installed, but not on your PATH", "Terminals will not find it until that folder is on the PATH.",
                  alert, c.warning};
        else if constexpr (std::is_same_v<T, S::OtherBuild>)
          return {"Points at another build", "Installed, but linked to a copy of Quibra that is not this one.", alert,
                  c.warning};
        else if constexpr (std::is_same_v<T, S::Shadowed>)
          return {"Another quibc comes first",
                  "Installed, but a different quibc earlier on your PATH runs instead.", alert, c.warning};
        else
          return {"Unavailable", "There is nothing to install from this copy of Quibra.", "icons/info.svg",
                  c.muted_foreground};
      },
      status->value);
}

}  // namespace

// A long path is cut short: the zero minimum width lets the line shrink below its text, so it does
// not widen the card.
AnyElement UiRoot::plan_replacement_note(const fs::path& file) {
  const Theme& theme = installer_rows::theme_of(*this);
  return into_any(div().font_family(theme.mono_font_family).text_color(theme.colors.danger_background)
                      .min_w(px(0)).overflow_x_hidden().child(toolkit::text(ct::display_path(file)).truncate()));
}

// Shared by the three states in which this build's link is in place. For another build the row is
// taken by Repair, and Remove moves to the footer.
AnyElement UiRoot::remove_row(const fs::path& link, bool busy) {
  installer_rows::Blocks b{installer_rows::theme_of(*this), effective_zoom()};
  return b.location_row("cli-tools-remove-row", ct::display_path(link),
                        b.action_button(window(), "cli-tools-remove", "Remove", busy, false,
                                        [this] { start_cli_tools_uninstall(); }));
}

// Only shows the line for the user to add; the profile is not written.
AnyElement UiRoot::off_path_fix(const fs::path& dir) {
  installer_rows::Blocks b{installer_rows::theme_of(*this), effective_zoom()};
  Div col = div().id("cli-tools-path-fix").flex_col().gap(rems(0.5f));
  col.child(b.section_label("To fix it"));
  col.child(div().child("Add this line to your shell profile and open a new terminal:"));
  col.child(b.code_block(profile_line(dir)));
  return into_any(std::move(col));
}

AnyElement UiRoot::cli_tools_dialog_element(float viewport_height) {
  if (!cli_tools_dialog) return {};
  using S = ct::CliToolsStatus;
  const Theme& theme = installer_rows::theme_of(*this);
  const ThemeColors& c = theme.colors;
  const float z = effective_zoom();
  installer_rows::Blocks b{theme, z};
  Window& w = window();
  const AppShell& app_shell = shell.get();
  const std::optional<S>& status = app_shell.cli_tools_status;
  const bool busy = app_shell.cli_tools_busy;
  const CliToolsDialog& dialog = *cli_tools_dialog;

  std::vector<AnyElement> items;
  BannerLook look = banner_look(status, c);
  items.push_back(dialog_utils::mark_banner(theme, b.banner_icon(look.icon, look.colour), look.title,
                                            std::move(look.detail), look.colour)
                      .into_any_element());
  // Each state with an action row calls this right after that row, so the message sits next to the
  // button that caused it.
  auto failure = [&] {
    if (dialog.error)
      items.push_back(into_any(div().id("cli-tools-error").text_size(rems(0.875f)).text_color(c.danger_background)
                                   .child(*dialog.error)));
  };
  // Set inside the visitor and read again when the footer is built.
  bool other_build = false;
  if (status) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, S::NotInstalled>) {
            // Leaves only the visitor. The banner and footer are still built, and the rows appear
            // once the reload has delivered a plan.
            if (!dialog.plan) return;
            const ct::InstallPlan& plan = *dialog.plan;
            // A plan without links still needs a path to show, so the one for the status's folder
            // stands in.
            const fs::path link = plan.links.empty() ? ct::link_path(v.paths.dir) : plan.links.front();
            Div change = div().id("cli-tools-changes").flex_col().gap(rems(0.5f));
            change.child(b.section_label("What will change"));
            std::string created = fmt::format("{} will be created, linking to this build.", ct::display_path(link));
            if (plan.unmanaged)
              created += fmt::format(
                  " This is a development build: the link points at {} and breaks if that build is removed.",
                  plan.cli.string());
            change.child(div().text_color(c.muted_foreground).child(std::move(created)));
            // The install does not edit the profile, so the line has to be shown before the user
            // decides.
            if (plan.path.kind == ct::PathAction::Kind::AddToPath) {
              Div add = div().flex_col().gap(rems(0.5f));
              add.child(div().text_color(c.warning).child(
                  "That folder is not on your PATH, and this will not change it. Add this line to your shell "
                  "profile:"));
              add.child(b.code_block(profile_line(plan.path.dir)));
              change.child(std::move(add));
            }
            // The same list renames the button below to "Replace and install" and makes
            // install_cli_tools pass replace, so the warning and the action go together.
            if (!plan.conflicts.empty()) {
              Div list = div().id("cli-tools-conflicts").flex_col().gap(rems(0.25f));
              list.child(div().text_color(c.danger_background).child("These are not ours and will be overwritten:"));
              for (const fs::path& f : plan.conflicts) list.child(plan_replacement_note(f));
              change.child(std::move(list));
            }
            items.push_back(into_any(std::move(change)));
            items.push_back(b.location_row(
                "cli-tools-install-row", ct::display_path(link),
                b.action_button(w, "cli-tools-install", plan.conflicts.empty() ? "Install" : "Replace and install",
                                busy, true, [this] { install_cli_tools(); })));
            failure();
            items.push_back(b.plan_try_it("Then you can type"));
          } else if constexpr (std::is_same_v<T, S::Installed>) {
            items.push_back(remove_row(ct::link_path(v.paths.dir), busy));
            failure();
            if (v.paths.unmanaged)
              items.push_back(b.muted_line(fmt::format(
                  "This is a development build: the link points at {} and breaks if that build is removed.",
                  v.paths.cli.string())));
            items.push_back(b.plan_try_it("Try it"));
          } else if constexpr (std::is_same_v<T, S::NotOnPath>) {
            items.push_back(remove_row(ct::link_path(v.paths.dir), busy));
            failure();
            items.push_back(off_path_fix(v.paths.dir));
          } else if constexpr (std::is_same_v<T, S::OtherBuild>) {
            // Repair is an ordinary install: it runs install_cli_tools, which makes the link point
            // at this build.
            other_build = true;
            items.push_back(b.location_row("cli-tools-repair-row", ct::display_path(ct::link_path(v.paths.dir)),
                                           b.action_button(w, "cli-tools-repair", "Repair", busy, true,
                                                           [this] { install_cli_tools(); })));
            failure();
            // The arrow line shows where the link leads now, under the path of the link itself.
            items.push_back(b.mono_line(fmt::format("\u2192 {}", v.target.string())));
            items.push_back(b.muted_line("Repair points it at this build. Nothing else changes."));
          } else if constexpr (std::is_same_v<T, S::Shadowed>) {
            items.push_back(remove_row(ct::link_path(v.paths.dir), busy));
            failure();
            // Names the program that wins and the folder that would have to come before it, the
            // two things needed to settle the order.
            items.push_back(b.muted_line(
                fmt::format("{} comes first on your PATH and runs instead. Remove it, or put {} ahead of its folder.",
                            v.first.string(), v.paths.dir.string())));
          } else {
            // Reads v.reason, so unlike the banner's last branch this one stops compiling if a
            // state without a reason is added.
            items.push_back(b.muted_line(v.reason == ct::UnavailableReason::NoProgram
                                             ? "The quibc executable is missing from this build."
                                             : "No home directory, so there is nowhere to install to."));
          }
        },
        status->value);
  }

  const ScrollAreaId area{"cli-tools"};
  // The list and the scroll chrome share this handle and area, so both speak of the same scroll
  // position.
  ScrollHandle handle = scroll_handle(area);
  // Only the list scrolls, at up to 70% of the window: 700 of a height of 1000. The title and
  // footer stay in view.
  Div list = div().id("cli-tools-body").flex_col().gap(rems(0.75f)).max_h(px(0.7f * viewport_height))
                 .overflow_y_scroll().track_scroll(handle);
  for (AnyElement& item : items) list.child(div().flex_col().child(std::move(item)));
  // The chrome is a sibling of the list inside a relative box, so it does not scroll away with the
  // rows.
  Div body = div().relative().flex_col().min_h(px(0));
  body.child(std::move(list));
  body.child(scroll_chrome_with(area, handle, {}));

  Div footer = div().id("cli-tools-footer").flex_row().justify_end().gap(rems(0.5f));
  if (other_build)
    footer.child(b.action_button(w, "cli-tools-remove-footer", "Remove", busy, false,
                                 [this] { start_cli_tools_uninstall(); }));
  footer.child(dialog_utils::close_button(w));

  // Both ways out, dismiss and cancel, end in close_cli_tools_dialog, which drops the plan and
  // failure line along with the flag.
  return dialog_utils::dialog_frame(theme, {.id = "cli-tools-dialog",
                                            .width = 520 * z,
                                            .title = "Command Line Tools",
                                            .title_option = false,
                                            .body = into_any(std::move(body)),
                                            .footer = into_any(std::move(footer)),
                                            .root = weak_self,
                                            .dismiss = [](UiRoot& r) { r.close_cli_tools_dialog(); },
                                            .focus = dialog_focus,
                                            .cancel = [self = weak_self](Window&) {
                                              // Held weakly, so the frame's handler does not keep
                                              // a closed window's root alive.
                                              if (auto r = self.upgrade()) r->get().close_cli_tools_dialog();
                                            }});
}

void UiRoot::build_installer_dialog_overlays() {
  const float height = window_->viewport_size().height;
  // Assigned on every build, open or not: a closed dialog returns an empty element, which replaces
  // the one from the last frame.
  overlays[static_cast<size_t>(OverlaySlot::CliToolDialog)] = cli_tools_dialog_element(height);
  overlays[static_cast<size_t>(OverlaySlot::FileManagerDialog)] = file_manager_dialog_element(height);
}

}  // namespace quibra::ui
