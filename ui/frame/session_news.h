#pragma once
// What a window's compare sessions and explorer panels publish, turned into
// notices and log lines, each once. Every step is a pure function of the
// records it reads and of its said set, which it updates.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/vfs/ids.h"
#include "ui/frame/notice.h"

namespace quibra::ui::session_news {

// One compare tab's session as this frame read it.
struct SessionRecord {
  app::TabId tab;
  std::string title;                   // "Comparison" for a tab the window no longer has
  std::optional<std::string> failure;  // the failed phase's message
  std::shared_ptr<const std::vector<std::string>> warnings;
  // The binding generation the tab's session belongs to: a rescan's new
  // session is news of its own, whatever the old one said.
  uint64_t generation = 0;
};

// A notice per newly failed session; a tab that recovered, or whose
// session was bound anew, may fail again. `said` holds the generation whose
// failure each tab announced.
std::vector<Notice> failure_notices(std::map<app::TabId, uint64_t>& said, const std::vector<SessionRecord>& sessions);

// One tab's new warnings: its notice, then the lines written without one.
struct WarningNews {
  Notice notice;
  std::vector<LogLine> lines;
};
// How many warnings of which binding generation a tab announced.
struct SaidWarnings {
  uint64_t generation = 0;
  size_t count = 0;
};
inline constexpr const char* kTooManyChanges =
    "the compared tree changed on disk in a way live refresh does not cover (too many changes at once); reopen the "
    "session to rescan";
inline constexpr const char* kWatchDegraded = "filesystem watching degraded";
// The warnings past each tab's announced count; a shorter list, or a new
// generation's, starts over.
std::vector<WarningNews> warning_news(std::map<app::TabId, SaidWarnings>& said,
                                      const std::vector<SessionRecord>& sessions);

enum class SaidWatch : uint8_t { Full, Partial, Lost };
enum class WatchStatus : uint8_t { NotWatching, SettingUp, Full, Partial, Lost };
struct WatchRecord {
  app::TabId tab;
  size_t panel = 0;
  WatchStatus status = WatchStatus::NotWatching;
  std::string reason;  // for Lost
  std::string label;
};
using WatchKey = std::pair<app::TabId, size_t>;
std::vector<LogLine> watch_lines(std::map<WatchKey, SaidWatch>& said, const std::vector<WatchRecord>& panels);

enum class SaidHighlight : uint8_t { GrammarTooLarge, SpanBudget, IndexBudget };
struct HighlightRecord {
  app::TabId tab;
  core::model::SideId side;
  core::model::FileId file;
  bool too_large = false;
  std::optional<uint32_t> span_line;   // 0-based
  std::optional<uint32_t> index_line;  // 0-based
  std::string path;
  std::string reading;
};
using HighlightKey = std::tuple<app::TabId, core::model::SideId, core::model::FileId, SaidHighlight>;
std::vector<LogLine> highlight_lines(std::set<HighlightKey>& said, const std::vector<HighlightRecord>& files);

}  // namespace quibra::ui::session_news
