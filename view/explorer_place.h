#pragma once
// The saved place of one explorer panel: where it stood, what was expanded
// and focused, and where it was scrolled, all relative to the panel's root.
// The state files store it inside their tab records and only copy and
// compare it; the panel captures and applies it.
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/json.h"

namespace quibra::view::explorer_place {

// The row that held the scroll still.
struct PlaceAnchor {
  std::string path;     // of the row's entry
  double offset = 0.0;  // scroll position minus the row's top, in pixels

  bool operator==(const PlaceAnchor&) const = default;
};

// The empty place: the root, nothing expanded or focused, no anchor, no
// sideways scroll.
struct ExplorerPlace {
  std::string cwd;
  std::vector<std::string> expanded;
  std::optional<std::string> selection;
  std::optional<PlaceAnchor> anchor;
  float scroll_x = 0.0f;

  bool operator==(const ExplorerPlace&) const = default;
};

// Every key written, in field order, absent values as null.
base::json::Value to_json(const ExplorerPlace& place);
// Keys in any order, unknown keys skipped; a key given twice, a wrong type
// or an anchor without both keys fails. Either record may also be an array
// of its values in field order (a place's may stop early).
base::IoResult<ExplorerPlace> from_json(const base::json::Value& value);

}  // namespace quibra::view::explorer_place
