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
#include "ui/shell/state.h"

namespace quibra::ui {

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
