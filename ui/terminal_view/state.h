#pragma once
// The terminal panel's and the debug panel's state. The terminals' sessions
// are not built: the tabs are plain records that the panel strip shows, and
// the window's keys look at the terminal view's focus handle.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"

namespace quibra::ui {

// How the last command in a terminal ended, as its shell marks told.
struct TerminalCommandMark {
  // Absent: it finished; otherwise it failed with this exit code.
  std::optional<int32_t> failed_with;
  bool operator==(const TerminalCommandMark&) const = default;
};

// One terminal of the window's panel.
struct TerminalTab {
  // Stays with the terminal while tabs close and move around it.
  uint64_t id = 0;
  // The user's name for the tab; absent, it says its folder or program.
  std::optional<std::string> own_name;
  // What the tab says without an own name, as its program set it.
  std::string says;
  bool bell = false;
  std::optional<TerminalCommandMark> last_command;
  // The status mark's kind (see mark_slot).
  uint8_t mark = 255;
  // Further tooltip lines about the terminal's state.
  std::vector<std::string> status_lines;
};

struct TerminalUiState {
  toolkit::FocusHandle focus;
  std::vector<TerminalTab> tabs;
  size_t active = 0;
  // A terminal tab being dragged over the strip, and the gap it would land in.
  std::optional<size_t> tab_drag_dragged;
  std::optional<size_t> tab_drag_slot;
  uint64_t next_id = 1;

  // A new tab at the end, with a fresh id.
  TerminalTab& add(std::string says) {
    TerminalTab& t = tabs.emplace_back();
    t.id = next_id++;
    t.says = std::move(says);
    return t;
  }
  // The index of the terminal with that id, while it is there.
  std::optional<size_t> index_of(uint64_t id) const {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].id == id) return i;
    return std::nullopt;
  }
};

}  // namespace quibra::ui
