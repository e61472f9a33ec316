#pragma once
// Notices a window raises, and the application log their texts go to. The
// frame turns the window's pending notices into toasts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "toolkit/components/notification.h"
#include "toolkit/entity.h"

namespace quibra::ui {

class UiRoot;

enum class NoticeLevel : uint8_t { Info = 0, Done = 1, Warning = 2, Error = 3 };

enum class NoticeKind : uint8_t {
  Update = 0,
  SessionFailure = 8,
  RepositoryActions = 10,
  Explorer = 12,
  SessionWarning = 13,
  OpenFailure = 14,
  General = 15,
  LocationBar = 16,
};

// A button of a notice, with its argument.
struct NoticeAction {
  enum class Kind : uint8_t {
    Rescan,               // rescans the compare tab
    CloseMissingFolders,  // closes the tabs whose folders are missing
    SaveAll,              // saves every unsaved file of the tab
    UndoReplaceAll,       // undoes the window's last Replace All, in any tab
  };
  Kind kind = Kind::Rescan;
  std::optional<app::TabId> tab;
  bool operator==(const NoticeAction&) const = default;
};

struct Notice {
  std::vector<NoticeAction> actions;  // at most two
  NoticeKind kind = NoticeKind::General;
  std::optional<app::TabId> tab;
  std::string message;
  std::optional<std::string> title;
  bool sticky = false;
  NoticeLevel level = NoticeLevel::Info;

  // The toast that shows it; its buttons act on `root`.
  toolkit::Notification into_notification(toolkit::WeakEntity<UiRoot> root) const;
};

// A plain notice of the window's own: no buttons, no tab, no title.
inline Notice plain_notice(std::string message, NoticeLevel level) {
  return Notice{.actions = {},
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
// ("notice-open-failure", "notice-session-failure[7]").
toolkit::NotificationId notice_identity(NoticeKind kind, std::optional<app::TabId> tab);

struct AppLogEntry {
  NoticeLevel level;
  std::string text;
};

// The application's log, in memory.
struct AppLog {
  std::vector<AppLogEntry> entries;
  void record(NoticeLevel level, std::string text) { entries.push_back({level, std::move(text)}); }
};

}  // namespace quibra::ui
