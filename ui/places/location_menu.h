#pragma once
// The menu a right press opens on a side of a location bar: edit the
// location, choose another root, go to a path from the clipboard, act on
// the root as a place, and open it as an explorer tab or a repository.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "ui/places/line_menu.h"
#include "ui/places/path_runs.h"
#include "ui/places/state.h"

namespace quibra::ui::location_menu {

// What the menu was opened for.
struct Request {
  // None while the side has no root yet.
  std::optional<std::string> path;
  app::TabId tab;
  size_t side = 0;
  RootKind kind = RootKind::Folder;
};

// What a line does, in one byte: the kind, and for Place its place act.
class Act {
 public:
  enum class Kind : uint8_t { Edit, Choose, PasteAndGo, Place, OpenInNewTab, OpenAsRepository };

  // Any kind but Place, which names its place act.
  constexpr Act(Kind kind) : code_(uint8_t(uint8_t(kind) << 5)) {}  // NOLINT: a kind is an act
  static constexpr Act place(PlaceAct act) {
    Act out(Kind::Place);
    out.code_ |= uint8_t(uint8_t(act.kind()) << 2);
    if (auto editor = act.editor()) out.code_ |= uint8_t(*editor);
    return out;
  }

  constexpr Kind kind() const { return Kind(code_ >> 5); }
  constexpr std::optional<PlaceAct> place_act() const {
    if (kind() != Kind::Place) return std::nullopt;
    const auto place = PlaceAct::Kind((code_ >> 2) & 7);
    if (place == PlaceAct::Kind::OpenIn) return PlaceAct::open_in(Editor(code_ & 3));
    return PlaceAct(place);
  }
  constexpr bool operator==(const Act&) const = default;

 private:
  uint8_t code_;
};
static_assert(sizeof(Act) == 1);

enum class TabKind : uint8_t { Compare, Explorer, Repository };

// What decides the lines, worked out when the menu opens.
struct Items {
  std::span<const Editor> editors;
  bool is_file = false;
  bool has_path = false;
  bool on_this_disk = false;
  bool work_tree_top = false;
  bool clipboard_has_path = false;
  TabKind tab = TabKind::Compare;
};

using LocationLine = Line<Act>;

// Edit, Choose and Paste and Go; with a path the root's place lines and the
// ways to open it elsewhere follow.
std::vector<LocationLine> lines(const Items& items);

// The path a clipboard text holds: its first line that is not blank,
// trimmed, one pair of enclosing quotes removed. Never checked against the
// disk.
std::optional<std::string> pasted_path(std::string_view text);

// Whether the path is the top folder of a git work tree; reads the disk.
bool is_work_tree_top(const std::filesystem::path& path);

}  // namespace quibra::ui::location_menu
