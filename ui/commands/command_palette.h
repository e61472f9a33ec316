#pragma once
// The command palette dialog: the sections each query mode lists, the rows
// and their ranking, the footer, and the targets the shown rows run.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/closed_tabs.h"
#include "toolkit/components/command_list.h"
#include "toolkit/element.h"
#include "toolkit/input.h"
#include "ui/commands/palette.h"
#include "ui/commands/state.h"

namespace quibra::toolkit {
class Window;
}  // namespace quibra::toolkit

namespace quibra::ui {

struct Trailing {
  struct Keys {
    toolkit::Keystroke keystroke;
    bool operator==(const Keys&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  std::variant<Keys, Text> value;
  bool operator==(const Trailing&) const = default;
};

struct PaletteRow {
  PaletteTarget target;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> icon;  // asset path
  std::optional<Trailing> trailing;
  // Lower-case text matched besides the title.
  std::string search_text;
  bool current = false;  // the window's active tab
  bool disabled = false;

  static PaletteRow make(PaletteTarget target, std::string title) {
    return PaletteRow{.target = std::move(target), .title = std::move(title)};
  }
  bool operator==(const PaletteRow&) const = default;
};

struct PaletteSection {
  std::vector<PaletteRow> rows;
  std::optional<std::string> title;
  bool operator==(const PaletteSection&) const = default;
};

namespace command_palette {

inline constexpr std::string_view kOpenId = "app.command_palette.open";
inline constexpr std::string_view kCommandsId = "app.command_palette.commands";

// "Recently Used" and "Other Commands" under two bytes of query when some
// item is recent; else one untitled section.
std::vector<PaletteSection> command_sections(const std::vector<PaletteCommandItem>& items, std::string_view query);
PaletteRow command_row(const PaletteCommandItem& item);
// The three things a typed path can be used for.
PaletteSection path_section(std::string_view text);
// The rows that equal, start with or contain the query in their title or
// search text, in that order; equal ones keep theirs.
std::vector<PaletteRow> rank_rows(std::vector<PaletteRow> rows, std::string_view query);
// The link's paths, lower-cased and joined by spaces; empty for other links.
std::string uri_haystack(std::string_view link);
PaletteRow uri_row(PaletteTarget target, std::string_view link);
// The link a closed tab reopens, in canonical form.
std::string closed_uri(const app::closed_tabs::ClosedTab& entry);

// A copy of the target at the section and row; none outside the table.
std::optional<PaletteTarget> target_at(const std::vector<std::vector<PaletteTarget>>& table, size_t section,
                                       size_t row);

toolkit::AnyElement key_hint(toolkit::Window& w, std::string_view key, std::string_view word);
toolkit::AnyElement prefix_hint(toolkit::Window& w, std::string_view prefix, std::string_view word);
toolkit::AnyElement palette_footer(toolkit::Window& w, const PaletteQuery& query);
toolkit::AnyElement palette_row(toolkit::Window& w, const PaletteRow& row);
toolkit::CommandListItem palette_item(PaletteRow row);

}  // namespace command_palette

}  // namespace quibra::ui
