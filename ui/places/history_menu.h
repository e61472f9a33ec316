#pragma once
// The line menu of one history entry: reopen it, act on its folders, copy
// its link or remove it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/places/line_menu.h"
#include "ui/places/state.h"

namespace quibra::ui {

// The places of an entry's link the menu can act on.
struct Places {
  struct Sides {
    std::optional<std::filesystem::path> left, right;
    bool operator==(const Sides&) const = default;
  };
  struct WorkTree {
    std::filesystem::path path;
    bool operator==(const WorkTree&) const = default;
  };
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  std::variant<Sides, WorkTree, Empty> value;

  // A comparison or an explorer link with a side gives Sides, a repository
  // its work tree; anything else, unparsable text too, nothing.
  static Places of(std::string_view link);
  // The place at `index`: a side, or the work tree at 0.
  std::optional<std::filesystem::path> at(uint8_t index) const;
  bool operator==(const Places&) const = default;
};

namespace history_menu {

struct Open {
  bool operator==(const Open&) const = default;
};
struct Place {
  PlaceAct act;
  uint8_t index = 0;
  bool operator==(const Place&) const = default;
};
struct CopyLink {
  bool operator==(const CopyLink&) const = default;
};
struct Remove {
  bool operator==(const Remove&) const = default;
};
using Act = std::variant<Open, Place, CopyLink, Remove>;

// Open | the places and Copy Link | Remove, never empty.
std::vector<Line<Act>> lines(const Places& places, std::span<const Editor> editors);

// What Copy Link puts on the clipboard: the canonical text of a link that
// parses, else the stored text.
std::string link_text(std::string_view link);

}  // namespace history_menu

}  // namespace quibra::ui
