/*
 * Registers the commands that edit text at the caret and answers whether an id is one of them. One
 * table drives it all: descriptors, actions and the sorted ids are derived from its rows, matched
 * by index. Running a command changes no text here; it leaves a request code on the window's root,
 * which is carried out later. The commands are enabled only while the root says the caret is in
 * the active tab.
 */
#include "ui/commands/editing_commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::editing_commands {

namespace {

using request_codes::EditingRequest;
using E = EditingRequest;

// The texts are views, and the registry keeps views of ids, so they must outlive it; the literals
// below do.
struct Row {
  std::string_view id;
  std::string_view title;
  EditingRequest request;
};

// The order here is the order of registration. The size is written out: an extra row does not
// compile, but a missing one would leave an empty row at the end, so change both together. A new
// row's keys go in bindings_of.
constexpr std::array<Row, 20> kRows{{
    {"editor.delete_line", "Editor: Delete Line", E::DeleteLine},
    {"editor.move_line_up", "Editor: Move Line Up", E::MoveLineUp},
    {"editor.move_line_down", "Editor: Move Line Down", E::MoveLineDown},
    {"editor.copy_line_up", "Editor: Copy Line Up", E::CopyLineUp},
    {"editor.copy_line_down", "Editor: Copy Line Down", E::CopyLineDown},
    {"editor.join_lines", "Editor: Join Lines", E::JoinLines},
    {"editor.add_caret_above", "Editor: Add Caret Above", E::AddCaretAbove},
    {"editor.add_caret_below", "Editor: Add Caret Below", E::AddCaretBelow},
    {"editor.add_next_occurrence", "Editor: Add Next Occurrence", E::AddNextOccurrence},
    {"editor.select_all_occurrences", "Editor: Select All Occurrences", E::SelectAllOccurrences},
    {"editor.indent_to_spaces", "Editor: Convert Indentation to Spaces", E::IndentToSpaces},
    {"editor.indent_to_tabs", "Editor: Convert Indentation to Tabs", E::IndentToTabs},
    {"editor.line_endings_to_lf", "Editor: Convert Line Endings to LF", E::LineEndingsToLf},
    {"editor.line_endings_to_crlf", "Editor: Convert Line Endings to CRLF", E::LineEndingsToCrlf},
    {"editor.add_byte_order_mark", "Editor: Add Byte Order Mark", E::AddByteOrderMark},
    {"editor.remove_byte_order_mark", "Editor: Remove Byte Order Mark", E::RemoveByteOrderMark},
    {"editor.upper_case", "Editor: Transform to Uppercase", E::UpperCase},
    {"editor.lower_case", "Editor: Transform to Lowercase", E::LowerCase},
    {"editor.sort_lines_ascending", "Editor: Sort Lines Ascending", E::SortLinesAscending},
    {"editor.sort_lines_descending", "Editor: Sort Lines Descending", E::SortLinesDescending},
}};

// The ids in byte order, for the membership test.
constexpr std::array<std::string_view, kRows.size()> sorted_ids() {
  std::array<std::string_view, kRows.size()> ids{};
  for (size_t i = 0; i < kRows.size(); ++i) ids[i] = kRows[i].id;
  std::ranges::sort(ids);
  return ids;
}
// Sorted at compile time from the table itself, so a new row is found without a second list to
// keep up.
constexpr std::array<std::string_view, kRows.size()> kSortedIds = sorted_ids();

// Default keys for each system. A system not named in a case has no default key there: Join Lines
// is bound on the Mac alone.
std::vector<KeyBinding> bindings_of(EditingRequest request) {
  using enum BindingOs;
  switch (request) {
    case E::DeleteLine:
      return {chord("shift+cmd+k", Mac), chord("ctrl+shift+k", Windows), chord("ctrl+shift+k", Linux)};
    case E::MoveLineUp:
      return {chord("alt+up", Mac), chord("alt+up", Windows), chord("alt+up", Linux)};
    case E::MoveLineDown:
      return {chord("alt+down", Mac), chord("alt+down", Windows), chord("alt+down", Linux)};
    case E::CopyLineUp:
      // Linux takes ctrl as well because shift+alt+up is the key for Add Caret Above there; the
      // downward pair is split in the same way.
      return {chord("shift+alt+up", Mac), chord("shift+alt+up", Windows), chord("ctrl+shift+alt+up", Linux)};
    case E::CopyLineDown:
      return {chord("shift+alt+down", Mac), chord("shift+alt+down", Windows), chord("ctrl+shift+alt+down", Linux)};
    case E::JoinLines:
      return {chord("ctrl+j", Mac)};
    case E::AddCaretAbove:
      return {chord("alt+cmd+up", Mac), chord("ctrl+alt+up", Windows), chord("shift+alt+up", Linux)};
    case E::AddCaretBelow:
      return {chord("alt+cmd+down", Mac), chord("ctrl+alt+down", Windows), chord("shift+alt+down", Linux)};
    case E::AddNextOccurrence:
      return {chord("cmd+d", Mac), chord("ctrl+d", Windows), chord("ctrl+d", Linux)};
    case E::SelectAllOccurrences:
      return {chord("shift+cmd+l", Mac), chord("ctrl+shift+l", Windows), chord("ctrl+shift+l", Linux)};
    // The ten conversion, case and sorting commands have no default keys. A new request without a
    // case also ends up here, with no warning.
    default:
      return {};
  }
}

CommandTooltip tooltip_editing(const ActionContext&) { return {"Edit the text at the caret", std::nullopt}; }

// Actions are plain functions: each row's request is its template argument.
template <EditingRequest R>
ActionResult action_edit(ActionContext& context) {
  // Success means only that the request was noted. There is one slot, so a second command run
  // before it is taken replaces the first.
  context.root.editing_command = uint8_t(R);
  return {};
}

// Makes one function per row, in row order: entry 0 is action_edit<E::DeleteLine>, the request of
// row 0. The rows can serve as template arguments because the table is constexpr.
template <size_t... I>
constexpr std::array<CommandAction, sizeof...(I)> actions_of(std::index_sequence<I...>) {
  return {&action_edit<kRows[I].request>...};
}
constexpr auto kActions = actions_of(std::make_index_sequence<kRows.size()>{});

// Category "Editor", no icon, the caret test and the shared tooltip.
CommandDescriptor command(size_t row) {
  return {.id = kRows[row].id,
          .title = kRows[row].title,
          .category = "Editor",
          .icon = std::nullopt,
          .bindings = bindings_of(kRows[row].request),
          .when = when_caret,
          .action = kActions[row],
          .tooltip = tooltip_editing};
}

}  // namespace

// Reads what the last frame noted, not the editor itself, so a caret placed since then counts only
// after the next frame.
CommandState when_caret(const ActionContext& context) {
  return context.root.caret_in_active_tab ? CommandState::Enabled : CommandState::Disabled;
}

// The binary search depends on kSortedIds being in the same byte order that string_view compares
// by.
bool is_editing_command(std::string_view id) { return std::ranges::binary_search(kSortedIds, id); }

RegistryResult register_editing_commands(CommandRegistry& registry) {
  // Stops at the first refusal and returns it; the rows before it have been registered by then.
  for (size_t row = 0; row < kRows.size(); ++row)
    if (RegistryResult r = registry.register_command(command(row)); !r) return r;
  return {};
}

}  // namespace quibra::ui::editing_commands
