#pragma once
// The one-byte request codes that commands, menus and keys leave on a root
// view for its next frame. Both the commands that write a code and the frame
// steps that read it take the numbering from here.
#include <cstdint>

namespace quibra::ui::request_codes {

// Nothing requested, for the byte requests.
inline constexpr uint8_t kNone = 255;

// "item.details.toggle", "view.details.show_all", "view.details.hide_all",
// "view.details.toggle_all".
enum class ItemDetails : uint8_t { ToggleFocused = 0, ShowAll = 1, HideAll = 2, ToggleAll = 3 };

// The compare view's selection requests. The open-in targets are stored as
// their own number; every other kind k as k + 6, so that 22 is never used.
enum class SelectionAction : uint8_t {
  OpenInVsCode = 0,
  OpenInCursor = 1,
  OpenInZed = 2,
  OpenInTerminal = 3,
  OpenInFourth = 4,
  OpenInDefaultApp = 5,
  CopyToRight = 6,
  CopyToLeft = 7,
  Delete = 8,
  Rename = 9,
  RenameThisSide = 10,
  Paste = 11,
  Dismiss = 12,
  RestoreDismissed = 13,
  CompareInNewTab = 14,
  Align = 15,
  Unalign = 16,
  GoToCounterpart = 17,
  CopyPath = 18,
  CopyRelativePath = 19,
  CopyName = 20,
  Reveal = 21,
  UpdateRight = 23,
  UpdateLeft = 24,
  MirrorRight = 25,
  MirrorLeft = 26,
  Nothing = 27,
};

// The explorer's requests on the focused panel of the active explorer tab.
// Opening elsewhere carries its target: the three editors, the terminal and
// the default application, in that order.
enum class ExplorerOp : uint8_t {
  Copy = 0,
  Move = 1,
  CopyBeside = 2,
  Rename = 3,
  Delete = 4,
  NewFolder = 5,
  NewFile = 6,
  Paste = 7,
  OpenEntry = 8,
  Compare = 9,
  OpenAsRepository = 10,
  OpenInNewTab = 11,
  CopyPath = 12,
  CopyRelativePath = 13,
  CopyName = 14,
  Reveal = 15,
  OpenInVsCode = 16,
  OpenInCursor = 17,
  OpenInZed = 18,
  OpenInTerminal = 19,
  OpenInDefaultApp = 20,
  ShowMenu = 21,
};
inline constexpr uint8_t kExplorerOps = 22;

// The kind byte of a sort request; the value byte is a grouping (folders
// first, files first, mixed) for Grouping and a key (name, size, modified,
// extension) for Key, and unused otherwise.
enum class SortKind : uint8_t { Menu = 0, Grouping = 1, Key = 2, Descending = 3, NaturalNumbers = 4, IgnoreCase = 5 };

// The layout request; 2 is none.
enum class LayoutChoice : uint8_t { Tree = 0, List = 1 };
inline constexpr uint8_t kNoLayout = 2;

// The difference jump; 2 is none.
enum class DifferenceJump : uint8_t { Previous = 0, Next = 1 };
inline constexpr uint8_t kNoJump = 2;

}  // namespace quibra::ui::request_codes
