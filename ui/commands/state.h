#pragma once
// What the command palette's rows do, kept by the root view for the rows it
// shows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "base/cancel.h"
#include "core/compare/model.h"
#include "toolkit/executor.h"

namespace quibra::ui {

// What a palette row does when chosen. Small copied values: running one
// looks its tab, entry or file up again.
namespace palette_target {
struct Command {
  std::string id;
  bool operator==(const Command&) const = default;
};
struct ActivateTab {
  app::TabId tab;
  bool operator==(const ActivateTab&) const = default;
};
struct ReopenClosed {
  size_t index = 0;  // into the closed tabs, 0 the newest
  bool operator==(const ReopenClosed&) const = default;
};
struct RestoreHistory {
  std::string link;
  bool operator==(const RestoreHistory&) const = default;
};
struct RevealFile {
  core::model::FileAlignId pair;
  bool operator==(const RevealFile&) const = default;
};
struct CompareLine {
  app::Side side = app::Side::Left;
  core::model::FileAlignId pair;
  uint32_t line = 0;
  bool operator==(const CompareLine&) const = default;
};
struct ExplorerLine {
  app::Side side = app::Side::Left;
  size_t file = 0;  // in that explorer panel
  uint32_t line = 0;
  bool operator==(const ExplorerLine&) const = default;
};
struct OpenInExplorer {
  std::filesystem::path path;
  bool operator==(const OpenInExplorer&) const = default;
};
struct UseAsSide {
  std::filesystem::path path;
  app::Side side = app::Side::Left;
  bool operator==(const UseAsSide&) const = default;
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
}  // namespace palette_target

using PaletteTarget =
    std::variant<palette_target::Command, palette_target::ActivateTab, palette_target::ReopenClosed,
                 palette_target::RestoreHistory, palette_target::RevealFile, palette_target::CompareLine,
                 palette_target::ExplorerLine, palette_target::OpenInExplorer, palette_target::UseAsSide,
                 palette_target::Nothing>;

// The palette's search of the active comparison's file names: the last
// answer it shows and the search still out, each for one tab.
struct PaletteFileSearch {
  struct Results {
    std::string query;  // lower case
    std::vector<core::model::FileAlignId> pairs;  // best first, at most 50
    size_t more = 0;
    app::TabId tab;
    uint64_t revision = 0;
  };
  struct Running {
    std::string query;
    toolkit::TaskHandle task;
    base::CancellationToken cancel;
    app::TabId tab;
    uint64_t revision = 0;  // of the snapshot it searches
  };
  std::optional<Results> results;
  std::optional<Running> running;

  void cancel() {
    if (!running) return;
    running->cancel.cancel();
    running.reset();
  }
};

// A go-to-line waiting for its file's text; ids only, so nothing it holds
// can go stale.
struct PaletteLineSeek {
  std::chrono::steady_clock::time_point deadline;
  app::TabId tab;
  uint8_t side = 0;
  core::model::FileAlignId pair;
  uint32_t line = 1;
};

}  // namespace quibra::ui
