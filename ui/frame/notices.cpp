// Notices as toasts.
#include "ui/frame/notice.h"

#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

const char* kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Update: return "update";
    case NoticeKind::SessionFailure: return "session-failure";
    case NoticeKind::RepositoryActions: return "repository-actions";
    case NoticeKind::Explorer: return "explorer";
    case NoticeKind::SessionWarning: return "session-warning";
    case NoticeKind::OpenFailure: return "open-failure";
    case NoticeKind::General: return "general";
    case NoticeKind::LocationBar: return "location-bar";
  }
  return "general";
}

toolkit::NotificationType type_of(NoticeLevel level) {
  switch (level) {
    case NoticeLevel::Info: return toolkit::NotificationType::Info;
    case NoticeLevel::Done: return toolkit::NotificationType::Success;
    case NoticeLevel::Warning: return toolkit::NotificationType::Warning;
    case NoticeLevel::Error: return toolkit::NotificationType::Error;
  }
  return toolkit::NotificationType::Info;
}

const char* label_of(NoticeAction::Kind kind) {
  switch (kind) {
    case NoticeAction::Kind::Rescan: return "Rescan";
    case NoticeAction::Kind::CloseMissingFolders: return "Close Tabs";
    case NoticeAction::Kind::SaveAll: return "Save All";
    case NoticeAction::Kind::UndoReplaceAll: return "Undo";
  }
  return "";
}

// The button's element id: its own for the actions that have one, else by
// the toast and the button's place.
std::string button_id(NoticeAction::Kind kind, const std::string& toast, size_t index) {
  switch (kind) {
    case NoticeAction::Kind::SaveAll: return "notice-save-all";
    case NoticeAction::Kind::UndoReplaceAll: return "notice-undo-replace-all";
    default: break;
  }
  return toast + "-action-" + std::to_string(index);
}

void perform(UiRoot& root, const NoticeAction& action) {
  switch (action.kind) {
    case NoticeAction::Kind::Rescan:
      if (action.tab) root.refresh_compare_tab(*action.tab);
      break;
    case NoticeAction::Kind::CloseMissingFolders:
      root.close_tabs_with_missing_folders();
      break;
    case NoticeAction::Kind::SaveAll:
      if (action.tab) root.save_all_in_tab(*action.tab, false);
      break;
    case NoticeAction::Kind::UndoReplaceAll:
      root.undo_replace_all(false);
      break;
  }
  root.refresh();
}

}  // namespace

toolkit::NotificationId notice_identity(NoticeKind kind, std::optional<app::TabId> tab) {
  toolkit::NotificationId id{std::string("notice-") + kind_name(kind), std::nullopt};
  if (tab && (kind == NoticeKind::SessionFailure || kind == NoticeKind::SessionWarning)) id.index = tab->value;
  return id;
}

toolkit::Notification Notice::into_notification(toolkit::WeakEntity<UiRoot> root) const {
  toolkit::Notification n;
  n.id = notice_identity(kind, tab);
  n.type = type_of(level);
  n.title = title;
  n.message = message;
  n.autohide = !sticky && actions.empty();
  for (size_t i = 0; i < actions.size() && i < 2; ++i) {
    const NoticeAction action = actions[i];
    // The list takes the toast down before it runs the button.
    n.buttons.push_back({button_id(action.kind, n.id->name, i), label_of(action.kind), i == 0,
                         [root, action] {
                           if (auto r = root.upgrade()) perform(r->get(), action);
                         }});
  }
  return n;
}

}  // namespace quibra::ui
