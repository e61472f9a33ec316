// The file-manager item's dialog: its state in each window, the install and
// removal the whole application serialises, the once-per-process launch
// check, and what the dialog shows in each state.
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/dialogs/dialog_utils.h"
#include "ui/dialogs/installer_rows.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;
namespace fm = app::file_manager;
namespace fs = std::filesystem;
using InstallOutcome = std::expected<std::string, fm::InstallError>;
using S = fm::FileManagerStatus;

namespace {

// Keeps one picture of the file-manager item for the whole application: the shell holds the status
// and the busy mark that every window reads, while each window's dialog holds its own plan and
// error line. Reads and changes run on background tasks with copies of the service calls; their
// results return to the interface thread through weak handles, which must be checked because the
// window or shell may be gone. An action sets the mark, runs, and comes back to
// finish_file_manager_action, which reports the outcome and reads the state again. The element
// builder just draws from this state.
constexpr std::string_view kWhere =
    "the file manager's right-click menu (under Scripts in Nautilus, Actions in Dolphin)";

// One reload's result, made in the background and moved back whole. existing runs parallel to
// plan->files: existing[i] tells whether files[i] was on disk. Both stay empty when the status
// calls for no plan or the plan fails.
struct LoadedState {
  S status;
  std::optional<fm::InstallPlan> plan;
  std::vector<bool> existing;
};

// The states that an install can change. Stale is planned for as well, though the dialog lists no
// changes for it: install_file_manager reads the plan's conflicts to decide whether a repair may
// replace foreign files.
bool plans_for(const S& s) {
  return std::holds_alternative<S::NotInstalled>(s.value) || std::holds_alternative<S::Stale>(s.value);
}

// Looks at the link itself, so a symlink whose target is gone still counts as there; following it
// would call the file new when it is about to be rewritten. Errors end in a status, not an
// exception.
bool on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// What the launch check did, carried back to the interface thread.
struct LaunchResult {
  // Nothing and InTheWay leave the shell's status as it was; the other three make the completion
  // drop it, since the disk may have changed.
  enum class Kind : uint8_t { Nothing, Installed, Repaired, Failed, InTheWay };
  Kind kind = Kind::Nothing;
  std::string text;  // the error, or the path in the way
};

// Acts on a missing or stale item alone; an up-to-date or unavailable one, and a copy marked
// unmanaged, give Nothing. It runs in the background, so it touches no window state and hands its
// findings back as a value.
LaunchResult launch_check(const FileManagerService& service) {
  using K = LaunchResult::Kind;
  const S status = service.status();
  bool repair = false;
  if (const auto* stale = std::get_if<S::Stale>(&status.value)) {
    if (stale->unmanaged) return {};
    repair = true;
  } else if (const auto* missing = std::get_if<S::NotInstalled>(&status.value)) {
    if (missing->unmanaged) return {};
  } else {
    return {};
  }
  // Never overwrite what is not ours unasked.
  auto plan = service.plan();
  if (!plan) return {K::Failed, plan.error().text()};
  if (plan->unmanaged) return {};
  if (!plan->conflicts.empty()) return {K::InTheWay, plan->conflicts.front().string()};
  // Without replacement, so a foreign file that turned up after the plan is still not asked to
  // give way.
  auto done = service.install(false);
  if (!done) return {K::Failed, done.error().text()};
  return {repair ? K::Repaired : K::Installed, {}};
}

}  // namespace

namespace file_manager_ui {

std::string development_note(const fs::path& cli) {
  return fmt::format("This is a development build: the item runs {} and breaks if that build is removed.",
                     fm::display_path(cli));
}

AnyElement then_line(const installer_rows::Blocks& b, std::string_view label) {
  Div col = div().id("file-manager-usage").flex_col().gap(rems(0.5f));
  col.child(b.section_label(label));
  col.child(b.muted_line(fmt::format("Select one or two files or folders, right-click, and choose Quibra from {}. "
                                     "They land in a small panel; press Compare when both sides are in.",
                                     kWhere)));
  return into_any(std::move(col));
}

// Puts each planned file in one of three groups. With files A, B, C, conflicts {B} and existing
// {true, true, false}, A will be rewritten, C created, and B appears just once, in the list of
// foreign files.
AnyElement plan_what_changes(const installer_rows::Blocks& b, const fm::InstallPlan& plan,
                             const std::vector<bool>& existing) {
  Div col = div().id("file-manager-changes").flex_col().gap(rems(0.5f));
  col.child(b.section_label("What will change"));
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const fs::path& file = plan.files[i];
    if (std::ranges::find(plan.conflicts, file) != plan.conflicts.end()) continue;
    // A list shorter than the plan is tolerated: a file without an entry is announced as created.
    const bool there = i < existing.size() && existing[i];
    col.child(b.muted_line(there ? fmt::format("{} will be rewritten, running this build.", fm::display_path(file))
                                 : fmt::format("{} will be created, running this build.", fm::display_path(file))));
  }
  if (!plan.conflicts.empty()) {
    Div list = div().id("file-manager-conflicts").flex_col().gap(rems(0.25f));
    list.child(div().text_color(b.theme.colors.danger_background).child("These are not ours and will be overwritten:"));
    for (const fs::path& f : plan.conflicts)
      list.child(div().font_family(b.theme.mono_font_family).text_color(b.theme.colors.danger_background)
                     .min_w(px(0)).overflow_x_hidden().child(toolkit::text(fm::display_path(f)).truncate()));
    col.child(std::move(list));
  }
  if (plan.unmanaged) col.child(b.muted_line(development_note(plan.cli)));
  return into_any(std::move(col));
}

}  // namespace file_manager_ui

// --- requests and state ---

void UiRoot::apply_file_manager_requests() {
  // The flag is cleared before the dialog opens, so one request opens it once.
  if (std::exchange(file_manager_dialog_requested, false)) open_file_manager_dialog();
}

void UiRoot::open_file_manager_dialog() {
  // Reopening starts afresh: no failure line, the plan computed again.
  file_manager_dialog.emplace();
  dialogs.file_manager_dialog = true;
  // After the dialog is in place, because a reload without one returns at once.
  reload_file_manager_dialog();
  refresh();
}

// An action under way goes on after the close; with the dialog gone, its failure becomes a notice
// instead.
void UiRoot::close_file_manager_dialog() {
  file_manager_dialog.reset();
  dialogs.file_manager_dialog = false;
  refresh();
}

// Reads the status, and a plan where one applies, then fills the dialog. The previous plan stays
// in the dialog until the new result arrives.
void UiRoot::reload_file_manager_dialog() {
  if (!file_manager_dialog) return;
  app_->executor()
      .background<LoadedState>(
          [service = shell.get().file_manager_service](const base::CancellationToken&) {
            LoadedState out{service.status(), std::nullopt, {}};
            if (plans_for(out.status))
              if (auto p = service.plan()) {
                // Taken before the plan is moved out below, and in the order of its files, which
                // is what lets an index serve both lists.
                for (const fs::path& f : p->files) out.existing.push_back(on_disk(f));
                out.plan = std::move(*p);
              }
            return out;
          },
          [self = weak_self, app_shell = shell.downgrade()](LoadedState loaded) {
            if (!self.alive()) return;
            // Set even if the dialog was closed in the meantime, as other windows draw from the
            // same status.
            if (auto s = app_shell.upgrade()) s->get().file_manager_status = loaded.status;
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            if (r.file_manager_dialog) {
              r.file_manager_dialog->plan = std::move(loaded.plan);
              r.file_manager_dialog->existing = std::move(loaded.existing);
            }
            r.refresh();
          })
      .detach();
}

// The lighter read, for when no dialog here needs a plan. The mark is in the shell, so while one
// window's read runs, a call from another returns at once.
void UiRoot::refresh_file_manager_status() {
  AppShell& s = shell.get();
  if (s.file_manager_refreshing) return;
  s.file_manager_refreshing = true;
  app_->executor()
      .background<S>(
          [service = s.file_manager_service](const base::CancellationToken&) { return service.status(); },
          [self = weak_self, app_shell = shell.downgrade()](S status) {
            auto s = app_shell.upgrade();
            if (!s) return;
            // Cleared before the window is looked up: were it after the return below, closing the
            // window during the read would block later refreshes for good.
            s->get().file_manager_refreshing = false;
            auto root = self.upgrade();
            if (!root) return;
            s->get().file_manager_status = std::move(status);
            root->get().refresh();
          })
      .detach();
}

// Callers test the mark first and reach this without giving up the interface thread, so two
// actions cannot both pass the test.
void UiRoot::begin_file_manager_action() {
  shell.get().file_manager_busy = true;
  if (file_manager_dialog) file_manager_dialog->error.reset();
  refresh();
}

// The outcome comes back here, or only clears the mark when the window is gone.
static void deliver_file_manager_outcome(WeakEntity<UiRoot> self, WeakEntity<AppShell> app_shell, InstallOutcome outcome) {
  auto root = self.upgrade();
  if (!root) {
    // Without this a window closed during an action would leave the mark set, and install and
    // removal would be refused in the other windows from then on.
    if (auto s = app_shell.upgrade()) s->get().file_manager_busy = false;
    return;
  }
  root->get().finish_file_manager_action(std::move(outcome));
}

void UiRoot::install_file_manager() {
  AppShell& s = shell.get();
  if (s.file_manager_busy) return;
  // Recorded before the work starts, so the wish for the item stands even when the install fails.
  settings.update([](app::settings::Settings& v) { v.application.file_manager_item = true; });
  // True only when this window's dialog is open and its plan has conflicts; with no dialog, or
  // with the plan still on its way, the install is asked not to replace foreign files.
  const bool replace =
      file_manager_dialog && file_manager_dialog->plan && !file_manager_dialog->plan->conflicts.empty();
  begin_file_manager_action();
  app_->executor()
      .background<InstallOutcome>(
          [install = s.file_manager_service.install, replace](const base::CancellationToken&) -> InstallOutcome {
            auto done = install(replace);
            if (!done) return std::unexpected(std::move(done.error()));
            return fmt::format("Quibra added to {}", kWhere);
          },
          [self = weak_self, app_shell = shell.downgrade()](InstallOutcome outcome) {
            deliver_file_manager_outcome(self, app_shell, std::move(outcome));
          })
      .detach();
}

void UiRoot::start_file_manager_uninstall() {
  AppShell& s = shell.get();
  if (s.file_manager_busy) return;
  // Removed by the user: the launch check must not bring it back.
  settings.update([](app::settings::Settings& v) { v.application.file_manager_item = false; });
  begin_file_manager_action();
  app_->executor()
      .background<InstallOutcome>(
          [uninstall = s.file_manager_service.uninstall](const base::CancellationToken&) -> InstallOutcome {
            auto removed = uninstall();
            if (!removed) return std::unexpected(std::move(removed.error()));
            return std::string(removed->files.empty() ? "No file manager item was installed"
                                                      : "File manager item removed");
          },
          [self = weak_self, app_shell = shell.downgrade()](InstallOutcome outcome) {
            deliver_file_manager_outcome(self, app_shell, std::move(outcome));
          })
      .detach();
}

void UiRoot::finish_file_manager_action(InstallOutcome outcome) {
  // Cleared before anything is drawn, so the buttons come back enabled with the outcome.
  shell.get().file_manager_busy = false;
  auto notice = [](std::string message, NoticeLevel level, bool sticky) {
    return Notice{.kind = NoticeKind::FileManager, .message = std::move(message), .sticky = sticky, .level = level};
  };
  if (outcome) {
    notify_user(notice(std::move(*outcome), NoticeLevel::Done, false));
  } else {
    std::string line = fmt::format("That did not work: {}", outcome.error().text());
    // An open dialog shows the failure next to its button. Otherwise the notice is sticky, since
    // nothing else in the window would tell of it.
    if (file_manager_dialog)
      file_manager_dialog->error = std::move(line);
    else
      notify_user(notice(std::move(line), NoticeLevel::Error, true));
  }
  // Done after failures too, because an install that stopped midway may have changed the disk. An
  // open dialog needs a new plan as well as the status.
  if (file_manager_dialog)
    reload_file_manager_dialog();
  else
    refresh_file_manager_status();
  refresh();
}

void UiRoot::auto_install_file_manager_item() {
  // Takes no part in the busy mark and never changes the setting.
  app_->executor()
      .background<LaunchResult>(
          [service = shell.get().file_manager_service](const base::CancellationToken&) {
            return launch_check(service);
          },
          [self = weak_self, app_shell = shell.downgrade()](LaunchResult result) {
            using K = LaunchResult::Kind;
            switch (result.kind) {
              case K::Nothing: return;
              case K::InTheWay:
                fmt::print(stderr, "file manager item: not installed at launch: {} already exists and is not a "
                                   "Quibra item\n",
                           result.text);
                std::fflush(stderr);
                return;
              case K::Failed:
                fmt::print(stderr, "file manager item: could not install at launch: {}\n", result.text);
                std::fflush(stderr);
                break;
              case K::Installed:
              case K::Repaired: break;
            }
            // Dropped, not read again: the dialog shows its checking banner until the next read.
            // It comes before the window test because other windows share this status.
            if (auto s = app_shell.upgrade()) s->get().file_manager_status.reset();
            auto root = self.upgrade();
            if (!root) return;
            // A repair or failure redraws without a notice; just a new install tells the user
            // where the item went.
            if (result.kind == K::Installed)
              root->get().notify_user(Notice{
                  .kind = NoticeKind::FileManager,
                  .message = fmt::format("Quibra is now in {}. Settings \u203a File manager removes it.", kWhere),
                  .level = NoticeLevel::Info});
            root->get().refresh();
          })
      .detach();
}

// --- contents ---

namespace {

// title and icon point at string literals, so the struct can be returned and kept freely; the
// detail owns its text.
struct ItemBannerLook {
  const char* title;
  std::optional<std::string> detail;
  const char* icon;
  Rgba colour;
};

ItemBannerLook banner_look(const std::optional<S>& status, const ThemeColors& c) {
  const char* folder = "icons/folder.svg";
  if (!status) return {"Checking\u2026", std::nullopt, folder, c.muted_foreground};
  return std::visit(
      [&](const auto& v) -> ItemBannerLook {
        using T = std::decay_t<decltype(v)>;
        // The last branch takes whatever is not named before it: a state added later would compile
        // and show as Unavailable.
        if constexpr (std::is_same_v<T, S::NotInstalled>)
          return {"Not installed", "A Quibra item in the file manager's menu hands the selection to the app.", folder,
                  c.muted_foreground};
        else if constexpr (std::is_same_v<T, S::UpToDate>)
          return {"Installed", "The file manager's menu has a Quibra item for this build.", "icons/check.svg",
                  c.success};
        else if constexpr (std::is_same_v<T, S::Stale>)
          return {"Points at another build", "Installed, but it runs a copy of Quibra that is not this one.",
                  "icons/triangle-alert.svg", c.warning};
        else
          return {"Unavailable", "There is nothing to install from this copy of Quibra.", "icons/info.svg",
                  c.muted_foreground};
      },
      status->value);
}

}  // namespace

AnyElement UiRoot::file_manager_dialog_element(float viewport_height) {
  if (!file_manager_dialog) return {};
  const Theme& theme = installer_rows::theme_of(*this);
  const ThemeColors& c = theme.colors;
  const float z = effective_zoom();
  installer_rows::Blocks b{theme, z};
  Window& w = window();
  const AppShell& app_shell = shell.get();
  const std::optional<S>& status = app_shell.file_manager_status;
  const bool busy = app_shell.file_manager_busy;
  const FileManagerDialog& dialog = *file_manager_dialog;

  std::vector<AnyElement> items;
  ItemBannerLook look = banner_look(status, c);
  items.push_back(dialog_utils::mark_banner(theme, b.banner_icon(look.icon, look.colour), look.title,
                                            std::move(look.detail), look.colour)
                      .into_any_element());
  // Called by each state that has an action, just after the action's row, so the error stands
  // beside the button that led to it.
  auto failure = [&] {
    if (dialog.error)
      items.push_back(into_any(div().id("file-manager-error").text_size(rems(0.875f))
                                   .text_color(c.danger_background).child(*dialog.error)));
  };
  // The id is a parameter because the button sits in the body when the item is up to date and in
  // the footer when it is stale.
  auto remove = [&](ElementId id) {
    return b.action_button(w, std::move(id), "Remove", busy, false, [this] { start_file_manager_uninstall(); });
  };
  bool stale = false;
  if (status) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, S::NotInstalled>) {
            // The status is shared and the plan is not: another window can bring NotInstalled
            // before this one has its plan, and the banner then stands alone.
            if (!dialog.plan) return;
            const fm::InstallPlan& plan = *dialog.plan;
            items.push_back(file_manager_ui::plan_what_changes(b, plan, dialog.existing));
            if (!plan.files.empty())
              items.push_back(b.location_row(
                  "file-manager-install-row", fm::display_path(plan.files.front()),
                  b.action_button(w, "file-manager-install",
                                  plan.conflicts.empty() ? "Install" : "Replace and install", busy, true,
                                  [this] { install_file_manager(); })));
            failure();
            items.push_back(file_manager_ui::then_line(b, "Then"));
          } else if constexpr (std::is_same_v<T, S::UpToDate>) {
            if (!v.files.empty()) {
              items.push_back(b.location_row("file-manager-remove-row", fm::display_path(v.files.front().path),
                                             remove("file-manager-remove")));
              for (size_t i = 1; i < v.files.size(); ++i)
                items.push_back(b.mono_line(fm::display_path(v.files[i].path)));
            }
            failure();
            if (v.unmanaged) items.push_back(b.muted_line(file_manager_ui::development_note(v.cli)));
            items.push_back(file_manager_ui::then_line(b, "Try it"));
          } else if constexpr (std::is_same_v<T, S::Stale>) {
            stale = true;
            if (!v.files.empty())
              items.push_back(b.location_row("file-manager-repair-row", fm::display_path(v.files.front().path),
                                             b.action_button(w, "file-manager-repair", "Repair", busy, true,
                                                             [this] { install_file_manager(); })));
            failure();
            if (!v.other.empty()) items.push_back(b.mono_line(fmt::format("\u2192 {}", fm::display_path(v.other))));
            items.push_back(b.muted_line("Repair points it at this build. Nothing else changes."));
          } else {
            const char* line = v.reason == fm::UnavailableReason::NoProgram
                                   ? "The quibc executable is missing from this build."
                               : v.reason == fm::UnavailableReason::NoHome
                                   ? "No home directory, so there is nowhere to install to."
                                   : "No supported file manager was found: Nautilus, Nemo, Thunar or Dolphin.";
            items.push_back(b.muted_line(line));
          }
        },
        status->value);
  }

  const ScrollAreaId area{"file-manager"};
  ScrollHandle handle = scroll_handle(area);
  // The list scrolls once it passes 0.7 of the viewport, 700 px of 1000, which leaves room for
  // title and footer.
  Div list = div().id("file-manager-body").flex_col().gap(rems(0.75f)).max_h(px(0.7f * viewport_height))
                 .overflow_y_scroll().track_scroll(handle);
  for (AnyElement& item : items) list.child(div().flex_col().child(std::move(item)));
  Div body = div().relative().flex_col().min_h(px(0));
  body.child(std::move(list));
  body.child(scroll_chrome_with(area, handle, {}));

  Div footer = div().id("file-manager-footer").flex_row().justify_end().gap(rems(0.5f));
  // Set while the body was built above, so the footer must come after it.
  if (stale) footer.child(remove("file-manager-remove-footer"));
  footer.child(dialog_utils::close_button(w));

  return dialog_utils::dialog_frame(theme, {.id = "file-manager-dialog",
                                            .width = 520 * z,
                                            .title = "File Manager Integration",
                                            .title_option = false,
                                            .body = into_any(std::move(body)),
                                            .footer = into_any(std::move(footer)),
                                            .root = weak_self,
                                            .dismiss = [](UiRoot& r) { r.close_file_manager_dialog(); },
                                            .focus = dialog_focus,
                                            .cancel = [self = weak_self](Window&) {
                                              if (auto r = self.upgrade()) r->get().close_file_manager_dialog();
                                            }});
}

}  // namespace quibra::ui
