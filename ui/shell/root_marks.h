#pragma once
// The folders of restored tabs, checked off the interface thread: per tab
// either still being checked, or the roots that were not found present.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/root_check.h"

namespace quibra::ui {

inline constexpr std::chrono::milliseconds kRootProbeLimit{2000};

struct RootEntry {
  std::filesystem::path path;
  app::root_check::RootState state;
  bool operator==(const RootEntry&) const = default;
};

// One tab's entry: the left root first. A compare tab has both, an explorer
// tab the roots that are set, a repository tab its folder as the first.
struct TabRoots {
  bool checking = true;
  std::array<std::optional<RootEntry>, 2> roots;
  // Which check the entry waits for: an answer to an older one is dropped.
  std::uint64_t check = 0;

  bool any(app::root_check::RootState::Kind kind) const {
    for (const auto& r : roots)
      if (r && r->state.kind == kind) return true;
    return false;
  }
};

enum class RootMarkKind : std::uint8_t { Missing, Unreachable };

// What the tab strip shows for a tab whose folders are not all there.
struct RootMark {
  RootMarkKind kind;
  std::string tooltip;  // one line per affected root
  bool operator==(const RootMark&) const = default;
};

namespace root_marks {
// "1 restored tab points at a folder that no longer exists", or the count.
std::string missing_notice_text(std::size_t tabs);
// The tooltip lines of the entry's roots, left first; empty when all are present.
std::string tooltip_of(const TabRoots& roots);
}  // namespace root_marks

}  // namespace quibra::ui
