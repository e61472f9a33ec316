#pragma once
// The live text editor of a window, in the form the frame keeps it: what it
// edits and its carets. A compare tab keeps a parked one while another tab
// is active.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "toolkit/geometry.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui {

// What the editor edits: the tab, the pane (or side) and the file's identity.
struct ContentKey {
  app::TabId tab;
  uint8_t pane = 0;
  uint64_t file = 0;
  bool operator==(const ContentKey&) const = default;
};

// Where the primary caret's anchor was last laid out; the input method's
// windows are placed by it.
using BodyBounds = std::shared_ptr<std::optional<toolkit::Bounds>>;

struct EditorState {
  // None: the editor edits nothing.
  std::optional<ContentKey> editing;
  view::text_cursor::selections::Selections selections;
  // The input method's composition in progress.
  std::optional<std::string> composition;
  bool operator==(const EditorState&) const = default;
};

// Set while a caret of the live editor sits on the end row of a file pair's
// text.
struct EndRowMark {
  bool set = false;
  uint64_t pair = 0;
  uint8_t pane = 0;
  bool operator==(const EndRowMark&) const = default;
};

}  // namespace quibra::ui
