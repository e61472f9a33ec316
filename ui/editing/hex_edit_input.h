#pragma once
// The read-only hex caret of a binary pair's side: where it may walk, the
// byte under a press, and what each key does to it. Nothing here changes a
// byte.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/compare/rich.h"
#include "core/text/snapshot.h"
#include "toolkit/input.h"
#include "ui/editing/editor_state.h"
#include "view/hex_cursor.h"
#include "view/hex_view.h"

namespace quibra::ui::hex_edit {

using core::model::FileAlignId;
using view::hex_cursor::HexCursor;

// A copy of more than this would build its text on the interface thread
// for too long.
inline constexpr uint64_t kCopyLimit = uint64_t{16} << 20;
inline constexpr std::string_view kCopyTooLarge = "The selection is too large to copy as hex (more than 16 MiB).";

// The byte under the pointer: whose, which and in which column (0 hex
// digits, 1 characters).
struct HexHit {
  EditorFocus focus;
  uint64_t offset = 0;
  uint8_t column = 0;
  bool operator==(const HexHit&) const = default;
};

// What a pair side's caret needs of the pair.
struct HexPairInputs {
  std::shared_ptr<const core::rich::FileContentAlignRich> rich;
  EditorFocus focus;
  uint32_t bytes_per_row = 16;
};

// A binary file open inline in an explorer panel and shown as hex rows:
// its bytes, its bytes per row and the rows its block shows above them.
struct LeafHexFile {
  core::content::ContentSnapshot content;
  uint32_t bytes_per_row = 16;
  uint32_t rows_above = 0;
};

// The rows a caret walks on its side: a pair's hex view, or the rows of a
// file shown alone, each full but the last.
struct HexWalk {
  const view::hex_view::HexView* view = nullptr;  // none for a file alone
  uint64_t length = 0;
  uint32_t bytes_per_row = 16;

  std::optional<view::hex_cursor::ByteRow> byte_row(uint8_t side, uint64_t offset) const;
  uint64_t step_rows(uint8_t side, uint64_t offset, int64_t delta) const;
};

// What the caret walks, looked up when needed and never kept: a side of a
// compare view's pair (with its view), or an explorer's inline file.
struct HexFocusInputs {
  std::shared_ptr<const core::rich::FileContentAlignRich> rich;
  core::content::ContentSnapshot content;
  FileAlignId pair;
  uint8_t side = 0;
  uint64_t length = 0;
  uint32_t bytes_per_row = 16;
  const view::hex_view::HexView* view = nullptr;
  bool explorer = false;
  uint32_t rows_above = 0;  // explorer: the block's rows before the hex rows

  HexWalk walk() const { return {view, length, bytes_per_row}; }
};

// The caret's group of 8 as a selection: anchor on its first byte, head on
// its last one inside the side.
HexCursor group_of(uint64_t head, uint64_t length);
// Everything: anchor 0, head on the last byte (0 for an empty side).
HexCursor all_of(uint64_t length);
// The bytes a copy takes, [start, end), within the side.
view::hex_cursor::ByteRange copy_range(const HexCursor& cursor, uint64_t length);

// The explorer's form of the hit: the column is one of the row's text, the
// display row counts the rows above the hex rows. Kind 2 is no hit (the
// column given back unchanged).
struct LeafHit {
  uint64_t offset = 0;
  uint8_t kind = 2;
  bool operator==(const LeafHit&) const = default;
};
LeafHit leaf_byte_at(uint64_t length, uint32_t bytes_per_row, uint32_t rows_above, uint32_t display_row,
                     uint64_t column);

// What a key does in hex edit mode.
enum class HexAction : uint8_t { Leave, Left, Right, Up, Down, PageUp, PageDown, Home, End, Copy, SelectAll };
struct HexKey {
  HexAction action = HexAction::Leave;
  bool extend = false;
  bool operator==(const HexKey&) const = default;
};
// None for a key the mode leaves alone.
std::optional<HexKey> hex_key(const toolkit::Keystroke& k);

// A movement of the caret on a side of `length` bytes (at least 1), with
// its rows for row steps and `page` rows a page.
HexCursor hex_move(HexCursor cursor, HexKey key, uint64_t length, const HexWalk& rows, uint8_t side, uint32_t page);

}  // namespace quibra::ui::hex_edit
