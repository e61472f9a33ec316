#pragma once
// What the root view names of the places room: the act of a place line, and
// the shapes of a line menu's lines and handler (line_menu.h has the rest).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/editing/state.h"

namespace quibra::toolkit {
class Window;
}  // namespace quibra::toolkit

namespace quibra::ui {

class UiRoot;

// What a place line does, in one byte: the kind, and for OpenIn the editor.
class PlaceAct {
 public:
  enum class Kind : uint8_t { Terminal, OpenIn, DefaultApp, CopyPath, CopyName, Reveal };

  // Any kind but OpenIn, which names its editor.
  constexpr PlaceAct(Kind kind) : code_(uint8_t(uint8_t(kind) << 2)) {}  // NOLINT: a kind is an act
  static constexpr PlaceAct open_in(Editor editor) {
    PlaceAct act(Kind::OpenIn);
    act.code_ |= uint8_t(editor);
    return act;
  }

  constexpr Kind kind() const { return Kind(code_ >> 2); }
  constexpr std::optional<Editor> editor() const {
    if (kind() != Kind::OpenIn) return std::nullopt;
    return Editor(code_ & 3);
  }
  constexpr bool operator==(const PlaceAct&) const = default;

 private:
  uint8_t code_;
};
static_assert(sizeof(PlaceAct) == 1);

// One line of a line menu; its act type is the menu's.
template <class Act>
struct Line;
// What a pick runs, on the window's root view.
template <class Act>
using LineHandler = std::function<void(UiRoot&, const Act&, toolkit::Window&)>;
// A line's id to its row's test identifier.
using LineJigId = std::function<std::string(std::string_view line_id)>;

}  // namespace quibra::ui
