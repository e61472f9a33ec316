// Notices as toasts, their buttons and where application-wide ones go.
#include "ui/frame/notice.h"

#include "base/invariant.h"
#include "fmt/format.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace {

// The name becomes the toast's id behind "notice-", so two kinds with the same name would share
// one toast. The switch has no default, which lets a compiler that checks enum switches report a
// kind left out; the last return answers for a value outside the enum.
const char* kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Update: return "update";
    case NoticeKind::CliTools: return "cli-tools";
    case NoticeKind::FileManager: return "file-manager";
    case NoticeKind::OutsideApp: return "outside-app";
    case NoticeKind::Terminal: return "terminal";
    case NoticeKind::Save: return "save";
    case NoticeKind::FileOperation: return "file-operation";
    case NoticeKind::Navigation: return "navigation";
    case NoticeKind::SessionFailure: return "session-failure";
    case NoticeKind::Git: return "git";
    case NoticeKind::Editing: return "editing";
    case NoticeKind::Explorer: return "explorer";
    case NoticeKind::SessionWarning: return "session-warning";
    case NoticeKind::LaunchFailure: return "launch-failure";
    case NoticeKind::General: return "general";
    case NoticeKind::LocationBar: return "location-bar";
    case NoticeKind::FeedbackForm: return "feedback-form";
  }
  return "general";
}

// The kinds for which notice_identity demands a tab. A kind added here needs a tab in each notice
// raised with it, or the invariant there fails.
bool per_tab(NoticeKind kind) { return kind == NoticeKind::SessionFailure || kind == NoticeKind::SessionWarning; }

toolkit::NotificationType type_of(NoticeLevel level) {
  switch (level) {
    case NoticeLevel::Info: return toolkit::NotificationType::Info;
    case NoticeLevel::Done: return toolkit::NotificationType::Success;
    case NoticeLevel::Warning: return toolkit::NotificationType::Warning;
    case NoticeLevel::Error: return toolkit::NotificationType::Error;
  }
  return toolkit::NotificationType::Info;
}

// The button holds a copy of the action and a weak reference to the root, so a toast that outlives
// the root does nothing when pressed.
toolkit::NotificationButton action_button(const NoticeAction& action, bool primary,
                                          toolkit::WeakEntity<UiRoot> root) {
  // The list takes the toast down before it runs the button.
  return {std::string(action.button_id()), std::string(action.label()), primary, [root, action] {
            if (auto r = root.upgrade()) action.perform(r->get());
          }};
}

}  // namespace

bool is_application_wide(NoticeKind kind) { return kind == NoticeKind::Update || kind == NoticeKind::CliTools; }

std::string_view NoticeAction::button_id() const {
  switch (kind) {
    case Kind::RestartToUpdate: return "notice-restart-to-update";
    case Kind::CloseMissingTabs: return "notice-close-missing-tabs";
    case Kind::ShowTerminal: return "notice-show-terminal";
    case Kind::Rescan: return "notice-rescan";
    case Kind::UndoReplaceAll: return "notice-undo-replace-all";
    case Kind::SaveAll: return "notice-save-all";
  }
  return "notice-action";
}

std::string_view NoticeAction::label() const {
  switch (kind) {
    case Kind::RestartToUpdate: return "Restart to update";
    case Kind::CloseMissingTabs: return "Close Them";
    case Kind::ShowTerminal: return "Show";
    case Kind::Rescan: return "Rescan";
    case Kind::UndoReplaceAll: return "Undo";
    case Kind::SaveAll: return "Save All";
  }
  return "";
}

// The two tab actions check for their tab first: NoticeAction::of(Kind::Rescan) carries none, so
// pressing it merely redraws.
void NoticeAction::perform(UiRoot& root) const {
  switch (kind) {
    case Kind::RestartToUpdate: root.apply_pending_update(); break;
    case Kind::CloseMissingTabs: root.close_tabs_with_missing_folders(); break;
    case Kind::ShowTerminal: root.show_terminal(terminal); break;
    case Kind::Rescan:
      if (tab) root.refresh_compare_tab(*tab);
      break;
    case Kind::UndoReplaceAll: root.undo_replace_all(false); break;
    case Kind::SaveAll:
      if (tab) root.save_all_in_tab(*tab, false);
      break;
  }
  root.refresh();
}

// A SessionFailure with tab 7 gives "notice-session-failure" with index 7. A Save notice with tab
// 7 gives "notice-save" without an index, since the tab is ignored for kinds that are not per tab.
toolkit::NotificationId notice_identity(NoticeKind kind, std::optional<app::TabId> tab) {
  toolkit::NotificationId id{std::string("notice-") + kind_name(kind), std::nullopt};
  if (per_tab(kind)) {
    QUIBRA_INVARIANT(tab.has_value(), "a session notice names its tab");
    id.index = tab->value;
  }
  return id;
}

std::string Notice::log_line() const { return title ? fmt::format("{} {}", *title, message) : message; }

toolkit::Notification Notice::into_notification(toolkit::WeakEntity<UiRoot> root) const {
  // A secondary action alone would be lost silently, as the button code below adds it just when a
  // primary stands beside it.
  QUIBRA_INVARIANT(primary || !secondary, "a notice's secondary action comes with a primary one");
  toolkit::Notification n;
  n.id = notice_identity(kind, tab);
  n.type = type_of(level);
  // Names and errors from outside are drawn as they are, so nothing in them
  // may hide or reorder what the toast says. The log keeps them raw.
  if (title) n.title = visible_text::for_display(*title, false);
  n.message = visible_text::for_display(message, false);
  n.autohide = !sticky;
  n.on_click = [root] {
    if (auto r = root.upgrade()) r->get().open_app_log();
  };
  // The buttons run Close, secondary, primary. Rescan with Save All beside it gives Close, Save
  // All, Rescan; Rescan alone gives a single button.
  if (primary && secondary) {
    n.buttons.push_back({"notice-close", "Close", false, nullptr});
    n.buttons.push_back(action_button(*secondary, false, root));
  }
  if (primary) n.buttons.push_back(action_button(*primary, true, root));
  return n;
}

// An application-wide notice raised in another window is passed to the notice window's root before
// anything is logged or counted here, so it is logged once. That second call finds itself to be
// the target and goes on below. Without a notice window, or when its root is gone, the raising
// window keeps the notice.
void UiRoot::notify_user(Notice notice) {
  if (is_application_wide(notice.kind) && shell->notice_window)
    if (auto target = shell->root_of(*shell->notice_window); target && &target->get() != this)
      return target->get().notify_user(std::move(notice));
  // The log line has to be built before the notice is moved into the queue.
  log_quietly(notice.level, notice.log_line());
  ++unseen_notices;
  pending_notices.push_back(std::move(notice));
  refresh();
}

// This kind is not application-wide, so the notice stays with this window.
void UiRoot::notify_launch_failure(const std::string& text) {
  notify_user(Notice{.primary = std::nullopt,
                     .secondary = std::nullopt,
                     .kind = NoticeKind::LaunchFailure,
                     .tab = std::nullopt,
                     .message = fmt::format("Could not open: {}", text),
                     .title = std::nullopt,
                     .sticky = true,
                     .level = NoticeLevel::Error});
}

// Applying a downloaded update comes with the updater.
void UiRoot::apply_pending_update() { trace_seam("apply_pending_update"); }

// A terminal tab that has gone since the notice still leaves the panel open
// on the terminals.
void UiRoot::show_terminal(size_t index) {
  // With two tabs, index 1 makes the second active, while index 2 leaves the active one as it was.
  if (index < terminal_ui.tabs.size()) terminal_ui.active = index;
  workbench.open = true;
  show_panel_view(PanelView::Terminal);
}

void UiRoot::open_app_log() {
  // Debug events are recorded only while the Debug view shows them: the
  // panel's debug rule stops them here.
  workbench.open = true;
  show_panel_view(PanelView::Log);
  log_jump_to_newest = true;
  // Opening the log counts as having seen the notices, so the count that notify_user raises starts
  // again at zero.
  unseen_notices = 0;
  refresh();
}

}  // namespace quibra::ui
