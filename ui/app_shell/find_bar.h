#pragma once
// The find bar over a compare or explorer tab: its status line and the
// switches the view hands it with each frame.
#include <string>

#include "view/search.h"

namespace quibra::ui::find_bar {

// The bar's status: a text, with the error flag set when the query does not
// compile.
struct Status {
  std::string text;
  bool error = false;
  bool operator==(const Status&) const = default;
};

Status find_status(const view::search::PairSearchState& search);

// What the view offers in the bar, in the order the bar takes it.
struct Options {
  bool hex_kind = false;          // the hex-bytes query kind
  bool differences_only = false;  // the differences-only toggle
  bool narrow = false;            // the matches-only toggle
  bool replace_open = false;      // the replace row is shown
  bool results = false;           // next and previous have something to go to
  bool operator==(const Options&) const = default;
};

}  // namespace quibra::ui::find_bar
