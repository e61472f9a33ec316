#pragma once
// The one-byte request codes that commands, menus and keys leave on a root
// view for its next frame. Both the commands that write a code and the frame
// steps that read it take the numbering from here.
#include <cstdint>
#include <optional>

namespace quibra::ui::request_codes {

// Nothing requested, for the byte requests.
inline constexpr uint8_t kNone = 255;

// "item.details.toggle", "view.details.show_all", "view.details.hide_all",
// "view.details.toggle_all".
enum class ItemDetails : uint8_t { ToggleFocused = 0, ShowAll = 1, HideAll = 2, ToggleAll = 3 };

// The find request: open, open with the replace row, toggle the bar, the
// next and the previous match, the selection as the search text.
enum class FindRequest : uint8_t { Open = 0, Replace = 1, Toggle = 2, Next = 3, Previous = 4, UseSelection = 5 };

// The move check of the active comparison.
enum class MoveCheck : uint8_t { Stop = 0, CheckRemaining = 1, ScoreRemaining = 2 };

// How much matching text stays around the differences.
enum class MatchingContent : uint8_t { ShowAll = 0, Collapse = 1, More = 2, Less = 3, Menu = 4 };

// How many matching entries stay around the differences.
enum class MatchingItems : uint8_t { ShowAll = 0, Collapse = 1, DifferencesOnly = 2, More = 3, Less = 4, Menu = 5 };

// Folding of definitions.
enum class Fold : uint8_t { FoldAtFocus = 0, UnfoldAtFocus = 1, FoldAll = 2, UnfoldAll = 3 };

// How image pairs show pixel differences.
enum class ImageDiff : uint8_t { Cycle = 0, Off = 1, HeatMap = 2, OnionSkin = 3 };

// From a comparison or an explorer tab to the explorer, another comparison
// or the repository view, here or in a new tab.
enum class SessionJumpKind : uint8_t { Explore = 0, CompareFolders = 1, ShowInRepository = 2 };
struct SessionJump {
  SessionJumpKind kind = SessionJumpKind::Explore;
  bool new_tab = false;
  bool operator==(const SessionJump&) const = default;
};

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

// The editing request on the text that holds the caret, in the order the
// editing step numbers its operations.
enum class EditingRequest : uint8_t {
  DeleteLine = 0,
  CopyLineUp = 1,
  CopyLineDown = 2,
  MoveLineUp = 3,
  MoveLineDown = 4,
  JoinLines = 5,
  AddCaretAbove = 6,
  AddCaretBelow = 7,
  AddNextOccurrence = 8,
  SelectAllOccurrences = 9,
  IndentToSpaces = 10,
  IndentToTabs = 11,
  LineEndingsToLf = 12,
  LineEndingsToCrlf = 13,
  AddByteOrderMark = 14,
  RemoveByteOrderMark = 15,
  UpperCase = 16,
  LowerCase = 17,
  SortLinesAscending = 18,
  SortLinesDescending = 19,
};

// The highlighting request: set one mode, step through them, or switch
// between colour and monochrome.
enum class HighlightRequest : uint8_t { Color = 0, Monochrome = 1, Off = 2, Cycle = 3, ToggleColor = 4 };

// The column request.
enum class ColumnsRequest : uint8_t { Size = 0, Modified = 1, Cycle = 2 };

// The Repository tab's request.
enum class RepositoryRequest : uint8_t {
  Refresh = 0,
  Fetch = 1,
  ShowFollower = 2,
  ToggleFirstParent = 3,
  ClearFilter = 4,
  ToggleFocus = 5,
  ToggleKeepFetching = 6,
  WriteCommitGraph = 7,
  CleanUp = 8,
};

// The kind byte of a sort request; the value byte is a grouping (folders
// first, files first, mixed) for Grouping and a key (name, size, modified,
// extension) for Key, and unused otherwise.
enum class SortKind : uint8_t { Menu = 0, Grouping = 1, Key = 2, Descending = 3, NaturalNumbers = 4, IgnoreCase = 5 };

// A terminal command's request. Its byte on the root view: a scroll stores
// its step (0 to 5), every other kind its own number; 22 is never stored.
enum class TerminalScrollStep : uint8_t { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, Top = 4, Bottom = 5 };
struct TerminalRequest {
  enum class Kind : uint8_t {
    TogglePanel = 6,
    Flip = 7,
    Leave = 8,
    ToggleMouseMode = 9,
    InsertName = 10,
    InsertFilePath = 11,
    InsertFolderPath = 12,
    InsertOtherFolder = 13,
    RunFile = 14,
    Cd = 15,
    Clear = 16,
    OpenExternal = 17,
    New = 18,
    Close = 19,
    Rename = 20,
    SetDefaultShell = 21,
    Scroll = 22,
    ToggleCopyOnSelect = 23,
    ToggleOptionAsMeta = 24,
  };
  Kind kind = Kind::TogglePanel;
  TerminalScrollStep step = TerminalScrollStep::LineUp;
  bool operator==(const TerminalRequest&) const = default;
};

constexpr uint8_t terminal_code(TerminalRequest request) {
  return request.kind == TerminalRequest::Kind::Scroll ? uint8_t(request.step) : uint8_t(request.kind);
}
// None for kNone and for a byte no request stores.
constexpr std::optional<TerminalRequest> terminal_request_of(uint8_t code) {
  using K = TerminalRequest::Kind;
  if (code <= uint8_t(TerminalScrollStep::Bottom)) return TerminalRequest{K::Scroll, TerminalScrollStep(code)};
  if (code < uint8_t(K::TogglePanel) || code > uint8_t(K::ToggleOptionAsMeta) || code == uint8_t(K::Scroll))
    return std::nullopt;
  return TerminalRequest{K(code)};
}

// The layout request; 2 is none.
enum class LayoutChoice : uint8_t { Tree = 0, List = 1 };
inline constexpr uint8_t kNoLayout = 2;

// The difference jump; 2 is none.
enum class DifferenceJump : uint8_t { Previous = 0, Next = 1 };
inline constexpr uint8_t kNoJump = 2;

}  // namespace quibra::ui::request_codes
