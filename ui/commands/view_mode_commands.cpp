/*
 * Builds the descriptors of the view and sort commands and registers them, the view rows first.
 * Each descriptor comes out of one helper that fills in the shared parts, while its when-test,
 * action and tooltip are chosen per row. The actions are templates instantiated with a request
 * field of UiRoot or a sort kind, and mostly a value, so a command carries its meaning in its
 * action and needs no arguments when run. Commands of one family name the same field and differ
 * only in the value. Item details and sorting ask for an editor tab, the rest for a compare
 * session.
 */
#include "ui/commands/view_mode_commands.h"

#include "base/invariant.h"
#include "ui/commands/find_commands.h"
#include "ui/commands/request_commands.h"
#include "ui/commands/session_commands.h"
#include "view/sort.h"

namespace quibra::ui::view_mode_commands {

using namespace request_commands;
using find_commands::when_editor_tab;
using session_commands::when_compare_session;
using namespace request_codes;
using view::sort::SortGrouping;
using view::sort::SortKey;

namespace {

// Packs any sort choice into two bytes, the kind and its value. The value means something only
// together with the kind, since groupings and keys are different enums squeezed into the same
// byte; both must fit in 0 to 255 or the cast would cut them. Kinds without a value store 0. A
// second sort command before the request is read overwrites the first.
template <SortKind Kind, auto Value = 0>
ActionResult sort(ActionContext& c) {
  c.root.sort_request = std::pair{uint8_t(Kind), uint8_t(Value)};
  return {};
}

// The category is "View" for every row, including item.details.toggle, whose id and title say
// Item. Leaving out the bindings gives a command with no default key from here.
CommandDescriptor row(std::string_view id, std::string_view title, std::optional<std::string_view> icon, WhenTest when,
                      CommandAction action, TooltipOf tooltip, std::vector<KeyBinding> bindings = {}) {
  return {.id = id,
          .title = title,
          .category = "View",
          .icon = icon ? std::optional(CommandIcon::named(*icon)) : std::nullopt,
          .bindings = std::move(bindings),
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

// An empty optional, which row turns into a descriptor without an icon.
constexpr std::optional<std::string_view> kNoIcon;

}  // namespace

// The qualified name matters: a plain primary_bindings here would find this very function and call
// itself without end.
std::vector<KeyBinding> primary_bindings(const std::vector<KeyToken>& keys) {
  return find_commands::primary_bindings(keys);
}

// The key is written twice, once in the tooltip and once in the binding, and neither is derived
// from the other, so a new key must be changed in both places. The same holds for the
// previous-difference command.
CommandDescriptor command_next_difference() {
  return row("view.difference.next", "View: Next Difference", "chevron-down", when_compare_session,
             put<&UiRoot::difference_jump, DifferenceJump::Next>, hinted_tooltip<"Next difference", "F7">,
             {chord("f7")});
}
CommandDescriptor command_previous_difference() {
  return row("view.difference.previous", "View: Previous Difference", "chevron-up", when_compare_session,
             put<&UiRoot::difference_jump, DifferenceJump::Previous>, hinted_tooltip<"Previous difference", "Shift+F7">,
             {chord("shift+f7")});
}

// The four fold commands share fold_request and follow one key scheme: '[' folds and ']' unfolds,
// with Alt for the definition at the focus and Shift added for all of them. Their tooltips do not
// name the key.
CommandDescriptor command_fold_scope() {
  return row("view.fold.scope", "View: Fold Definition", kNoIcon, when_compare_session,
             put<&UiRoot::fold_request, Fold::FoldAtFocus>, fixed_tooltip<"Fold the definition at the focus">,
             primary_bindings({KeyToken::alt(), KeyToken::chr('[')}));
}
CommandDescriptor command_unfold_scope() {
  return row("view.unfold.scope", "View: Unfold Definition", kNoIcon, when_compare_session,
             put<&UiRoot::fold_request, Fold::UnfoldAtFocus>, fixed_tooltip<"Unfold the definition at the focus">,
             primary_bindings({KeyToken::alt(), KeyToken::chr(']')}));
}
CommandDescriptor command_fold_all() {
  return row("view.fold.all", "View: Fold All Definitions", kNoIcon, when_compare_session,
             put<&UiRoot::fold_request, Fold::FoldAll>, fixed_tooltip<"Fold every definition">,
             primary_bindings({KeyToken::alt(), KeyToken::shift(), KeyToken::chr('[')}));
}
CommandDescriptor command_unfold_all() {
  return row("view.unfold.all", "View: Unfold All Definitions", kNoIcon, when_compare_session,
             put<&UiRoot::fold_request, Fold::UnfoldAll>, fixed_tooltip<"Unfold every definition">,
             primary_bindings({KeyToken::alt(), KeyToken::shift(), KeyToken::chr(']')}));
}

// Turns a mode known at run time into an action. Each mode needs its own return because the value
// is a template argument and must be a constant. Cycle is no mode to set, so it leaves the switch
// and fails the invariant; no return follows, so that call must not come back. With no default
// case, a compiler can warn when a new enumerator is not handled.
CommandAction image_diff_action_for(ImageDiff mode) {
  switch (mode) {
    case ImageDiff::Off: return put<&UiRoot::image_diff_request, ImageDiff::Off>;
    case ImageDiff::HeatMap: return put<&UiRoot::image_diff_request, ImageDiff::HeatMap>;
    case ImageDiff::OnionSkin: return put<&UiRoot::image_diff_request, ImageDiff::OnionSkin>;
    case ImageDiff::Cycle: break;
  }
  base::invariant_failed("an image-difference command sets a mode");
}

// Precondition: mode is not Cycle, since image_diff_action_for runs while the descriptor is being
// built and fails then, not when the command is used.
CommandDescriptor command_image_diff_set(std::string_view id, std::string_view title, ImageDiff mode) {
  return row(id, title, kNoIcon, when_compare_session, image_diff_action_for(mode),
             fixed_tooltip<"Set how image pairs show pixel differences">);
}

// The order of the add calls is the order of registration, so inserting a row in the middle shifts
// those after it.
std::vector<CommandDescriptor> commands() {
  using MC = MatchingContent;
  using MI = MatchingItems;
  std::vector<CommandDescriptor> out;
  const auto add = [&](CommandDescriptor d) { out.push_back(std::move(d)); };
  add(row("view.mode.aligned", "View: Aligned Mode", "git-compare", when_compare_session,
          raise<&UiRoot::aligned_mode_requested>, fixed_tooltip<"Aligned mode (side-by-side compare)">));
  // The four detail rows share item_details_request and ask for an editor tab instead of a compare
  // session. This one acts on the focused item, the next three on all items.
  add(row("item.details.toggle", "Item: Toggle Details", "info", when_editor_tab,
          put<&UiRoot::item_details_request, ItemDetails::ToggleFocused>,
          fixed_tooltip<"Show or hide the focused item's details">));
  add(row("view.details.show_all", "View: Show All Item Details", "info", when_editor_tab,
          put<&UiRoot::item_details_request, ItemDetails::ShowAll>, fixed_tooltip<"Open every item's details">));
  add(row("view.details.hide_all", "View: Hide All Item Details", "info", when_editor_tab,
          put<&UiRoot::item_details_request, ItemDetails::HideAll>, fixed_tooltip<"Close every item's details">));
  add(row("view.details.toggle_all", "View: Toggle Item Details", "info", when_editor_tab,
          put<&UiRoot::item_details_request, ItemDetails::ToggleAll>,
          fixed_tooltip<"Show or hide every item's details">));
  add(command_next_difference());
  add(command_previous_difference());
  add(row("view.matching.show", "View: Show All Matching Content", "matching-content", when_compare_session,
          put<&UiRoot::matching_content_request, MC::ShowAll>, fixed_tooltip<"Show all matching content">));
  add(row("view.matching.collapse", "View: Collapse Matching Content", "matching-content", when_compare_session,
          put<&UiRoot::matching_content_request, MC::Collapse>, fixed_tooltip<"Collapse matching content">));
  // More and Less pass only a direction; no line count is kept here, so whoever reads the request
  // must know the current amount.
  add(row("view.matching.more", "View: More Matching Context", "matching-content", when_compare_session,
          put<&UiRoot::matching_content_request, MC::More>,
          fixed_tooltip<"Keep more matching lines around each difference">));
  add(row("view.matching.less", "View: Less Matching Context", "matching-content", when_compare_session,
          put<&UiRoot::matching_content_request, MC::Less>,
          fixed_tooltip<"Keep fewer matching lines around each difference">));
  add(row("view.matching.menu", "View: Matching Content…", "matching-content", when_compare_session,
          put<&UiRoot::matching_content_request, MC::Menu>, fixed_tooltip<"Choose how much matching content to keep">));
  add(command_fold_scope());
  add(command_unfold_scope());
  add(command_fold_all());
  add(command_unfold_all());
  // Uses raise, which takes just the field and no value, as do the aligned mode and the view
  // reset: there is nothing to choose beyond asking.
  add(row("view.treat_as.menu", "View: Treat As…", kNoIcon, when_compare_session,
          raise<&UiRoot::treat_as_menu_requested>,
          fixed_tooltip<"Highlight the focused pair as a chosen language or format">));
  // Mirrors the matching-content rows for folder entries instead of lines, with its own field and
  // enum, so the two settings are requested independently. DifferencesOnly exists only on this
  // side.
  add(row("view.matching_items.show", "View: Show All Matching Items", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::ShowAll>, fixed_tooltip<"Show all matching subfolders and files">));
  add(row("view.matching_items.collapse", "View: Collapse Matching Items", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::Collapse>,
          fixed_tooltip<"Collapse matching subfolders and files">));
  add(row("view.matching_items.differences_only", "View: Differences Only", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::DifferencesOnly>,
          fixed_tooltip<"Show only the entries that differ">));
  add(row("view.matching_items.more", "View: More Matching Items Context", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::More>,
          fixed_tooltip<"Keep more matching entries around each difference">));
  add(row("view.matching_items.less", "View: Less Matching Items Context", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::Less>,
          fixed_tooltip<"Keep fewer matching entries around each difference">));
  add(row("view.matching_items.menu", "View: Matching Items…", "matching-items", when_compare_session,
          put<&UiRoot::matching_items_request, MI::Menu>, fixed_tooltip<"Choose how many matching entries to keep">));
  // Built with row directly, because command_image_diff_set would fail the invariant on Cycle. The
  // three rows after it set a fixed mode and can use that helper.
  add(row("view.image_diff.cycle", "View: Cycle Image Diff (Off / Heat Map / Onion Skin)", "image-diff",
          when_compare_session, put<&UiRoot::image_diff_request, ImageDiff::Cycle>,
          fixed_tooltip<"Cycle how image pairs show pixel differences">));
  add(command_image_diff_set("view.image_diff.off", "View: Image Diff Off", ImageDiff::Off));
  add(command_image_diff_set("view.image_diff.heat_map", "View: Image Diff as Heat Map", ImageDiff::HeatMap));
  add(command_image_diff_set("view.image_diff.onion_skin", "View: Image Diff as Onion Skin", ImageDiff::OnionSkin));
  add(row("view.reset_to_defaults", "View: Reset Tab to Defaults", kNoIcon, when_compare_session,
          raise<&UiRoot::view_reset_requested>, fixed_tooltip<"Reset this tab's view settings to the defaults">));
  add(row("view.layout.tree", "View: Tree Layout", "layout-tree", when_compare_session,
          put<&UiRoot::layout_request, LayoutChoice::Tree>, fixed_tooltip<"Tree layout: folders nested">));
  add(row("view.layout.list", "View: List Layout", "layout-list", when_compare_session,
          put<&UiRoot::layout_request, LayoutChoice::List>, fixed_tooltip<"List layout: one row per file with its path">));
  return out;
}

std::vector<CommandDescriptor> sort_commands() {
  std::vector<CommandDescriptor> out;
  // Fixes the when-test to an editor tab and passes no bindings, so no sort command gets a default
  // key here.
  const auto add = [&](std::string_view id, std::string_view title, std::optional<std::string_view> icon,
                       CommandAction action, TooltipOf tooltip) {
    out.push_back(row(id, title, icon, when_editor_tab, action, tooltip));
  };
  add("view.sort.menu", "View: Sort Order…", "arrow-down-a-z", sort<SortKind::Menu>, fixed_tooltip<"Sort order">);
  // The groupings and the keys are separate kinds: a request names one or the other, so choosing a
  // key says nothing about the grouping.
  add("view.sort.folders_first", "View: Sort Folders First", kNoIcon,
      sort<SortKind::Grouping, SortGrouping::FoldersFirst>, fixed_tooltip<"Sub-folders before files">);
  add("view.sort.files_first", "View: Sort Files First", kNoIcon, sort<SortKind::Grouping, SortGrouping::FilesFirst>,
      fixed_tooltip<"Files before subfolders">);
  add("view.sort.interleaved", "View: Sort Folders and Files Together", kNoIcon,
      sort<SortKind::Grouping, SortGrouping::Interleaved>, fixed_tooltip<"One order over subfolders and files">);
  add("view.sort.by_name", "View: Sort by Name", kNoIcon, sort<SortKind::Key, SortKey::Name>,
      fixed_tooltip<"Sort by name">);
  add("view.sort.by_size", "View: Sort by Size", kNoIcon, sort<SortKind::Key, SortKey::Size>,
      fixed_tooltip<"Sort by size (the larger side of a pair)">);
  add("view.sort.by_modified", "View: Sort by Modified", kNoIcon, sort<SortKind::Key, SortKey::Modified>,
      fixed_tooltip<"Sort by modified time (the later side of a pair)">);
  add("view.sort.by_extension", "View: Sort by Extension", kNoIcon, sort<SortKind::Key, SortKey::Extension>,
      fixed_tooltip<"Sort by extension">);
  // The last three are switches and send only their kind. The stored value is the default 0 and
  // does not mean "off"; the reader of the request has to flip the current state.
  add("view.sort.descending", "View: Toggle Descending Sort", kNoIcon, sort<SortKind::Descending>,
      fixed_tooltip<"Reverse the sort order">);
  // Compared character by character, "file10" comes before "file2" because '1' is less than '2';
  // compared as numbers, 2 comes before 10.
  add("view.sort.natural_numbers", "View: Toggle Natural Number Order", kNoIcon, sort<SortKind::NaturalNumbers>,
      fixed_tooltip<"file2 before file10">);
  // By character code 'R' (82) sorts before 'a' (97), which would put README.md first; with case
  // ignored, 'a' comes before 'r'.
  add("view.sort.ignore_case", "View: Toggle Ignore Case in Sort", kNoIcon, sort<SortKind::IgnoreCase>,
      fixed_tooltip<"apple.txt before README.md">);
  return out;
}

// Registers the 30 view rows and then the 11 sort rows. An error in the first group returns at
// once and the sort commands are not tried; an error in the second leaves the first group
// registered, as nothing here takes it back.
RegistryResult register_view_mode_commands(CommandRegistry& registry) {
  if (RegistryResult r = register_in_order(registry, commands()); !r) return r;
  return register_in_order(registry, sort_commands());
}

}  // namespace quibra::ui::view_mode_commands
