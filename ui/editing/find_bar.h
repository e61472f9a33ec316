#pragma once
// The find bar over a compare or explorer tab: its status line, the faces
// of its buttons, the search it opens with, the options remembered across
// tabs, the side menu and the needle a selection gives.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/layout.h"
#include "toolkit/components/menu_model.h"
#include "toolkit/element.h"
#include "ui/editing/multi_search.h"
#include "view/search.h"

namespace quibra::toolkit {
class Window;
}
namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::find_bar {

// The window's find input takes the text and the focus asked for since the
// last frame; returns what it holds then.
const std::string& take_input_requests(UiRoot& root, toolkit::Window& window);

// The bar's status: a text, with the error flag set when the query does not
// compile.
struct Status {
  std::string text;
  bool error = false;
  bool operator==(const Status&) const = default;
};

// Reads the state's counters and its current place, never its hits.
Status find_status(const view::search::PairSearchState& search);
Status find_status(const view::search::FileSearchState& search);

// What a tool button of the bar shows: an icon (an asset path) or a short
// text label.
struct Face {
  struct Icon {
    std::string path;
    bool operator==(const Icon&) const = default;
  };
  struct Label {
    std::string text;
    bool operator==(const Label&) const = default;
  };
  std::variant<Icon, Label> shown;

  static Face icon(std::string path) { return {Icon{std::move(path)}}; }
  static Face label(std::string text) { return {Label{std::move(text)}}; }
  // The button with the face as its content; `icon_px` sizes an icon.
  toolkit::Div on(toolkit::Div button, float icon_px) const;
  bool operator==(const Face&) const = default;
};

// What the caller offers in the bar with each drawing.
struct Options {
  // The search in all files, when one runs and the status is no error.
  std::optional<multi_search::ScanView> scan_view;
  bool show_hex = false;
  bool show_differences_only = false;
  bool show_narrow = false;
  bool replace_row = false;
  // Next, previous and replace have something to go to.
  bool navigation = false;
  // The current match's side, line and first byte in a text, which the
  // element dump notes beside the status for the test jig.
  struct Place {
    uint8_t side = 0;
    uint32_t line = 0, start = 0;
    bool operator==(const Place&) const = default;
  };
  std::optional<Place> current;
  bool operator==(const Options&) const = default;
};

// The status and scan view as the bar shows them: an error passes no scan
// view, and with a scan view and nothing found in the loaded files the
// indicator speaks instead of the text.
void settle_status(Status& status, std::optional<multi_search::ScanView>& scan_view, bool loaded_hits);

// The search to open the bar with: with remembered toggles, case, whole word,
// differences only, the mode (a hex search is not remembered) and narrow
// come from them; the needle and side scope stay.
view::search::SearchSpec find_open_spec(view::search::SearchSpec spec,
                                        const std::optional<app::layout::FindToggles>& remembered);

// The remembered record for a changed search, or none when its first five
// fields are as stored. Hex mode keeps the stored `regex`; an explorer tab
// keeps the stored `differences_only`; `keep_case` is never part of the search.
std::optional<app::layout::FindToggles> toggles_after(const app::layout::FindToggles& stored,
                                                      const view::search::SearchSpec& spec, bool explorer);

// The side scopes in the menu's order, with their labels and icons.
struct ScopeChoice {
  std::optional<uint8_t> sides;
  std::string_view label;
  std::string_view icon;
};
std::span<const ScopeChoice> scope_choices();
const ScopeChoice& scope_choice(std::optional<uint8_t> sides);
// The side menu's rows, the current scope's checked; `choose` gets the scope.
std::vector<toolkit::MenuItem> side_menu_items(std::optional<uint8_t> current,
                                               std::function<void(std::optional<uint8_t>)> choose);

// The needle that columns [start, end) of one line give (the line without
// its ending): both clamped to the line, at most 256 bytes, valid UTF-8 and
// not only white space; none otherwise.
std::optional<std::string> needle_in_line(std::string_view line, uint32_t start, uint32_t end);
inline constexpr size_t kMaxSelectionNeedle = 256;

}  // namespace quibra::ui::find_bar
