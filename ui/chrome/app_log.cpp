/*
 * Keeps a bounded log of notices: both record overloads turn their text into a shared string for
 * append, which drops the oldest entries, stamps the new one and counts it.
 */
#include "ui/chrome/state.h"

#include <ctime>

namespace quibra::ui {

LocalDateTime LocalDateTime::now() {
  const auto at = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  LocalDateTime out{.utc = at, .utc_offset = std::chrono::seconds(0)};
  // If the conversion fails, the offset stays 0, which reads as UTC.
  if (::localtime_r(&secs, &local)) out.utc_offset = std::chrono::seconds(local.tm_gmtoff);
  return out;
}

void AppLog::record(NoticeLevel level, std::string&& text) {
  append(level, std::make_shared<const std::string>(std::move(text)));
}

void AppLog::record(NoticeLevel level, std::string_view text) {
  append(level, std::make_shared<const std::string>(text));
}

void AppLog::append(NoticeLevel level, std::shared_ptr<const std::string> text) {
  while (entries_.size() >= kMaxEntries) entries_.pop_front();
  entries_.push_back({std::chrono::steady_clock::now(), LocalDateTime::now(), level, std::move(text)});
  // Not lowered when old entries are dropped.
  ++count_;
}

}  // namespace quibra::ui
