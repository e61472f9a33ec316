#pragma once
// The window's one live text editor: what it edits, its carets, the keys
// that wait for an edit's publication and the carets to restore per
// revision. A compare tab keeps a parked one while another tab is active.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/vfs/ids.h"
#include "core/vfs/rope.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "view/hex_cursor.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui {

namespace sel = view::text_cursor::selections;

// What the editor edits: the tab, the side (an explorer tab's panel) and
// the file within it.
struct EditorFocus {
  app::TabId tab;
  uint8_t side = 0;
  core::model::FileId file;
  bool operator==(const EditorFocus&) const = default;
};

// The read-only hex caret of a hex pair's side; its pair is looked up
// from the focus when needed.
struct HexFocus {
  view::hex_cursor::HexCursor cursor;
  EditorFocus focus;
  uint8_t column = 0;  // 0 hex digits, 1 characters
  // A plain press placed it: moves with the button held extend.
  bool dragging = false;
  bool operator==(const HexFocus&) const = default;
};

// What the coordinator said of an edit, filled in on the main loop: the
// generation of the first snapshot that shows its outcome, or that it went
// without an answer (the coordinator stopped).
struct EditHeard {
  std::optional<uint64_t> shown_in;
  bool closed = false;
};

// A request sent and not yet seen published: when, and the revision it
// was computed on. An edit also has the coordinator's answer to wait for.
struct AwaitedPublish {
  std::chrono::steady_clock::time_point sent_at;
  uint8_t side = 0;
  core::rope::FileContentRevision revision;
  core::model::FileId file;
  std::shared_ptr<const EditHeard> heard;
  bool operator==(const AwaitedPublish&) const = default;
};

// The carets of one file at one revision. It names no tab: the history is
// the window's.
struct CaretKey {
  uint8_t side = 0;
  core::model::FileId file;
  core::rope::FileContentRevision revision;
  bool operator==(const CaretKey&) const = default;
};

// The carets to restore when an undo or redo lands on a revision; the
// newest 512 keys, one entry each.
class CaretHistory {
 public:
  static constexpr size_t kCapacity = 512;
  using Entry = std::pair<CaretKey, sel::Selections>;

  // The key becomes the newest entry; a full history drops its oldest.
  void record(const CaretKey& key, sel::Selections selections);
  const sel::Selections* find(const CaretKey& key) const;
  // Every entry of (side, old) moves to the new file id.
  void rekey(uint8_t side, core::model::FileId old_file, core::model::FileId new_file);
  const std::deque<Entry>& entries() const { return entries_; }
  bool operator==(const CaretHistory&) const = default;

 private:
  std::deque<Entry> entries_;  // oldest first
};

struct EditorState {
  std::optional<EditorFocus> text_focus;
  std::optional<HexFocus> hex_focus;
  sel::Selections selections;
  // Keys that came while an edit awaited its publication, oldest first.
  std::vector<toolkit::Keystroke> queued_keys;
  CaretHistory caret_history;
  // The input method's composition in progress.
  std::optional<std::string> marked_text;
  std::optional<AwaitedPublish> awaiting_edit;
  std::optional<AwaitedPublish> awaiting_history;
  bool menu_open = false;
  toolkit::Point menu_position;
  // What a press set for the drag that may follow it.
  sel::DragUnit drag_unit = sel::DragUnit::Character;
  view::text_cursor::PointRange drag_origin;
  bool dragging = false;
  // Edit mode was left while keys waited: the editor resets once they are
  // applied.
  bool leave_when_drained = false;

  // The primary selection's head.
  view::text_cursor::Point cursor() const;
  void set_caret(uint32_t line, uint32_t column);
  void collapse();
  // A file of the tab listed again under a new id: the records of that
  // file follow it.
  void rekey_file(app::TabId tab, uint8_t side, core::model::FileId old_file, core::model::FileId new_file);
  bool operator==(const EditorState&) const = default;
};

// Where the primary caret's anchor was last laid out; the input method's
// windows are placed by it.
using BodyBounds = std::shared_ptr<std::optional<toolkit::Bounds>>;

// Set while a caret of the live editor sits on the end row of a file pair's
// text.
struct EndRowMark {
  bool set = false;
  uint64_t pair = 0;
  uint8_t pane = 0;
  bool operator==(const EndRowMark&) const = default;
};

}  // namespace quibra::ui
