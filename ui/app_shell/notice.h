#pragma once
// Notices a window raises, and the application log their texts go to. The
// toasts that show notices come later; until then they wait in the window's
// pending list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace quibra::ui {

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

// A button of a notice. None are built yet.
struct NoticeAction {};

struct Notice {
  std::vector<NoticeAction> actions;  // at most two
  NoticeKind kind = NoticeKind::General;
  std::optional<app::TabId> tab;
  std::string message;
  std::optional<std::string> title;
  bool sticky = false;
  NoticeLevel level = NoticeLevel::Info;
};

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
