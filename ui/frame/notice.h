#pragma once
// Notices: the one way any part of the program tells the user something.
// Each is written to the application log and queued on a window, whose
// next frame turns it into a toast.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "toolkit/components/notification.h"
#include "toolkit/entity.h"
#include "ui/chrome/state.h"

namespace quibra::ui {

class UiRoot;

// Which part of the program raised a notice. Each kind has one toast on
// screen at a time; the two session kinds have one per tab.
enum class NoticeKind : uint8_t {
  Update,          // application-wide
  CliTools,        // application-wide
  FileManager,
  OutsideApp,
  Terminal,
  Save,
  FileOperation,
  Navigation,
  SessionFailure,  // of the notice's tab
  Git,
  Editing,
  Explorer,
  SessionWarning,  // of the notice's tab
  LaunchFailure,
  General,
  LocationBar,
  FeedbackForm,
};

// Whether notices of the kind go to the application's notice window
// rather than the window that raised them.
bool is_application_wide(NoticeKind kind);

// The action behind a toast button, with its argument.
struct NoticeAction {
  enum class Kind : uint8_t {
    RestartToUpdate,   // applies the downloaded update and restarts
    CloseMissingTabs,  // closes the tabs whose folders are missing
    ShowTerminal,      // shows terminal `terminal` in the bottom panel
    Rescan,            // rescans compare tab `tab`
    UndoReplaceAll,    // undoes the window's last Replace All
    SaveAll,           // saves every unsaved file of tab `tab`
  };
  Kind kind = Kind::Rescan;
  std::optional<app::TabId> tab;
  size_t terminal = 0;
  bool operator==(const NoticeAction&) const = default;

  static NoticeAction rescan(app::TabId tab) { return {Kind::Rescan, tab, 0}; }
  static NoticeAction save_all(app::TabId tab) { return {Kind::SaveAll, tab, 0}; }
  static NoticeAction show_terminal(size_t index) { return {Kind::ShowTerminal, std::nullopt, index}; }
  static NoticeAction of(Kind kind) { return {kind, std::nullopt, 0}; }

  // "notice-rescan", "notice-save-all", …
  std::string_view button_id() const;
  // "Rescan", "Save All", …
  std::string_view label() const;
  // Runs on the window's own root view; a target that is gone is its
  // owner's to ignore.
  void perform(UiRoot& root) const;
};

struct Notice {
  std::optional<NoticeAction> primary;
  // Only beside a primary action.
  std::optional<NoticeAction> secondary;
  NoticeKind kind = NoticeKind::General;
  // The tab the notice is about; the session kinds' toasts are one per tab.
  std::optional<app::TabId> tab;
  std::string message;
  std::optional<std::string> title;
  // Stays until the user closes it; a plain one hides itself.
  bool sticky = false;
  NoticeLevel level = NoticeLevel::Info;

  Notice with_title(std::string text) && {
    title = std::move(text);
    return std::move(*this);
  }
  // The message, or the title, a space and the message.
  std::string log_line() const;
  // The toast that shows it; its body and buttons act on `root`.
  toolkit::Notification into_notification(toolkit::WeakEntity<UiRoot> root) const;
};

// A plain notice of the window's own: no buttons, no tab, no title.
inline Notice plain_notice(std::string message, NoticeLevel level) {
  return Notice{.primary = std::nullopt,
                .secondary = std::nullopt,
                .kind = NoticeKind::General,
                .tab = std::nullopt,
                .message = std::move(message),
                .title = std::nullopt,
                .sticky = false,
                .level = level};
}

// A plain notice about what a request of one tab did or could not do.
inline Notice tab_notice(app::TabId tab, std::string message, NoticeLevel level) {
  Notice n = plain_notice(std::move(message), level);
  n.tab = tab;
  return n;
}

// A toast's identity: one per kind, and per tab for the session kinds
// ("notice-launch-failure", "notice-session-failure[7]").
toolkit::NotificationId notice_identity(NoticeKind kind, std::optional<app::TabId> tab);

}  // namespace quibra::ui
