#pragma once
// Where a drag over an explorer panel would drop, and whether it would copy,
// move or be refused there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "core/vfs/ids.h"
#include "toolkit/input.h"
#include "view/explorer_drop.h"

namespace quibra::ui {

// From the keys held: none, Ctrl, Shift.
enum class DropMode : uint8_t { Natural = 0, ForceCopy = 1, ForceMove = 2 };

enum class DropRefusal : uint8_t {
  AlreadyThere = 0,  // nothing to do, or not an operation the drag allows
  IntoItself = 1,    // the folder is a dragged folder or lies inside one
  ReadOnlyPlace = 2,  // the panel is not a writable folder on the local disk
};

// The folder a drag would drop into now.
struct ExplorerDropTarget {
  std::filesystem::path path;  // absolute, on the local disk
  app::TabId tab{0};
  uint8_t side = 0;
  core::model::FolderId folder{0};
  bool refused = false;
  // Refused: the refusal; else 1 for a move, 0 for a copy.
  uint8_t code = 0;
  DropMode mode = DropMode::Natural;
  bool moves() const { return !refused && code == 1; }
  bool operator==(const ExplorerDropTarget&) const = default;
};

// What a drag move hovers: a file row, a folder row or the panel itself.
struct DropOn {
  enum class Kind : uint8_t { OnFile, OnFolder, OnPanel };
  Kind kind = Kind::OnPanel;
  uint32_t index = 0;  // the file's or the folder's id
  static DropOn file(core::model::FileId f) { return {Kind::OnFile, uint32_t(f.index())}; }
  static DropOn folder(core::model::FolderId f) { return {Kind::OnFolder, uint32_t(f.index())}; }
  static DropOn panel() { return {}; }
  bool operator==(const DropOn&) const = default;
};

// What a panel highlights: one folder's row, or the whole panel.
struct DropMark {
  bool panel = false;
  core::model::FolderId folder{0};
  static DropMark mark_folder(core::model::FolderId f) { return {false, f}; }
  static DropMark mark_panel(core::model::FolderId cwd) { return {true, cwd}; }
  bool operator==(const DropMark&) const = default;
};

// The row a drag move is over, heard by the row before its tree hears the
// same move.
struct DropRowHint {
  app::TabId tab{0};
  uint8_t side = 0;
  DropOn on;
};

enum class SameVolume : uint8_t { Unknown, Yes, No };

// A drag that came from another program, or went out to one, drops as the
// other program would: the keys play no part.
DropMode explorer_drop_mode(const toolkit::Modifiers& held, bool external);

namespace explorer_drop {

struct Verdict {
  bool refused = false;
  uint8_t code = 0;
  bool operator==(const Verdict&) const = default;
};

// The operation the mode and volumes choose, then the plan that carries it
// out, or the refusal.
std::expected<view::explorer_drop::DropPlan, DropRefusal> plan(const std::vector<std::filesystem::path>& paths,
                                                                const std::filesystem::path& folder, SameVolume same,
                                                                DropMode mode, bool can_copy, bool can_move);
Verdict judge(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& folder, SameVolume same,
              DropMode mode, bool can_copy, bool can_move);

}  // namespace explorer_drop

}  // namespace quibra::ui
