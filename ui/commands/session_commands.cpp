/*
 * Builds the command rows for comparison and explorer tabs and hands them to the registry. A row
 * pairs a when-test, which decides whether the command is offered, with an action that does no
 * work itself but leaves a flag or a request value on UiRoot. The flag, jump kind or move check is
 * a template argument, so each instantiation is a plain function with the signature a row takes,
 * and the actions keep no state of their own. Rows are registered in the order commands() pushes
 * them.
 */
#include "ui/commands/session_commands.h"

#include "ui/commands/find_commands.h"
#include "ui/commands/request_commands.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::session_commands {

using namespace request_commands;
using find_commands::when_editor_tab;
using request_codes::MoveCheck;
using request_codes::SessionJump;
using request_codes::SessionJumpKind;

namespace {

// Run on another tab, these succeed and leave nothing: the when-test is
// the caller's business, the tab kind the action's own.
template <bool UiRoot::*Flag>
ActionResult raise_on_compare_or_explorer(ActionContext& c) {
  // Flag is a pointer to member, so one body serves both refresh_requested and
  // filter_menu_requested. The action raises the flag and never lowers it, so two runs in a row
  // leave the same state as one.
  if (active_is_compare_or_explorer(c)) c.root.*Flag = true;
  return {};
}
template <bool UiRoot::*Flag>
ActionResult raise_on_compare(ActionContext& c) {
  if (active_is(c, TabKind::Compare)) c.root.*Flag = true;
  return {};
}

// Unlike the raise_on_ actions, this does not look at the active tab. The row's when-test decides
// where a jump is offered.
template <SessionJumpKind Kind, bool NewTab>
ActionResult jump(ActionContext& c) {
  // The assignment replaces a jump request still held here, so the last one wins.
  c.root.session_jump_request = SessionJump{Kind, NewTab};
  return {};
}

// Fixes the target field once, so the three rows differ in the MoveCheck value alone and share one
// request slot.
template <MoveCheck Kind>
ActionResult move_check(ActionContext& c) {
  return put<&UiRoot::move_detection_request, Kind>(c);
}

// Any tab other than an explorer gets the comparison wording.
CommandTooltip tooltip_refresh(const ActionContext& c) {
  return {active_is(c, TabKind::Explore) ? "Refresh (re-list every open folder)" : "Refresh comparison (rescan folders)",
          std::nullopt};
}

// Leaves bindings empty, so a command with keys has to fill them in afterwards, as refresh does.
// The designated initializers must follow the order in which CommandDescriptor declares its
// fields.
CommandDescriptor row(std::string_view id, std::string_view title, std::string_view category,
                      std::optional<CommandIcon> icon, WhenTest when, CommandAction action, TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = category,
          .icon = icon,
          .bindings = {},
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

}  // namespace

// Asks for the kind of tab and nothing about the comparison in it, so the profile and move-check
// rows stay enabled whatever state that comparison is in.
CommandState when_compare_session(const ActionContext& c) {
  return active_is(c, TabKind::Compare) ? CommandState::Enabled : CommandState::Hidden;
}

CommandState when_explorer_tab(const ActionContext& c) {
  return active_is(c, TabKind::Explore) ? CommandState::Enabled : CommandState::Hidden;
}

std::vector<CommandDescriptor> commands() {
  const auto compass = CommandIcon::asset("icons/compass.svg");
  const auto branch = CommandIcon::asset("icons/git-branch.svg");
  const auto search = CommandIcon::named("search");
  std::vector<CommandDescriptor> out;
  // Held in a local because it is the one row here with key bindings, which are set before it is
  // moved into the list.
  CommandDescriptor refresh = row("session.refresh", "Refresh", "Comparison", CommandIcon::named("refresh-cw"),
                                  when_editor_tab, raise_on_compare_or_explorer<&UiRoot::refresh_requested>,
                                  tooltip_refresh);
  // F5 before Ctrl+R on Windows and Linux: the first is the one shown.
  refresh.bindings = {chord("cmd+r", BindingOs::Mac),    chord("f5", BindingOs::Windows),
                      chord("ctrl+r", BindingOs::Windows), chord("f5", BindingOs::Linux),
                      chord("ctrl+r", BindingOs::Linux)};
  out.push_back(std::move(refresh));
  out.push_back(row("session.swap_sides", "Comparison: Swap Sides", "Comparison", CommandIcon::named("arrow-left-right"),
                    when_compare_session, raise_on_compare<&UiRoot::swap_requested>,
                    fixed_tooltip<"Swap left and right sides">));
  out.push_back(row("session.explore", "Comparison: Explore", "Comparison", compass, when_compare_session,
                    jump<SessionJumpKind::Explore, false>,
                    fixed_tooltip<"Browse both roots side by side in the Explorer">));
  out.push_back(row("session.explore_in_new_tab", "Comparison: Explore in New Tab", "Comparison", compass,
                    when_compare_session, jump<SessionJumpKind::Explore, true>,
                    fixed_tooltip<"Browse both roots side by side in a new Explorer tab">));
  out.push_back(row("session.show_in_repository", "Comparison: Show in Repository", "Comparison", branch,
                    when_compare_session, jump<SessionJumpKind::ShowInRepository, false>,
                    fixed_tooltip<"Show this comparison's repository">));
  // Runs the same jump instantiation as the row above. The id, wording, category and when-test are
  // what set them apart.
  out.push_back(row("explorer.show_in_repository", "Explorer: Show in Repository", "Explorer", branch,
                    when_explorer_tab, jump<SessionJumpKind::ShowInRepository, false>,
                    fixed_tooltip<"Show this folder's repository">));
  // Pairs the wider when_editor_tab with an action that checks the tab again, as refresh does,
  // because filters apply to explorer tabs as well as comparisons.
  out.push_back(row("session.filter.menu", "Comparison: Filters…", "Comparison", CommandIcon::named("filter"),
                    when_editor_tab, raise_on_compare_or_explorer<&UiRoot::filter_menu_requested>,
                    fixed_tooltip<"File filters">));
  out.push_back(row("session.profile.menu", "Comparison: Profile…", "Comparison", std::nullopt, when_compare_session,
                    raise_on_compare<&UiRoot::profile_menu_requested>, fixed_tooltip<"Profile">));
  out.push_back(row("session.profile.save", "Comparison: Save to Profile", "Comparison", std::nullopt,
                    when_compare_session, raise_on_compare<&UiRoot::profile_save_requested>,
                    fixed_tooltip<"Write this comparison's filter, layout, matching and sort to its profile">));
  out.push_back(row("session.profile.reset", "Comparison: Reset to Profile", "Comparison", std::nullopt,
                    when_compare_session, raise_on_compare<&UiRoot::profile_reset_requested>,
                    fixed_tooltip<"Back to the profile's filter, layout, matching and sort">));
  out.push_back(row("comparison.outrider_stop", "Comparison: Stop Checking for Moves", "Comparison",
                    CommandIcon::named("x"), when_compare_session, move_check<MoveCheck::Stop>,
                    fixed_tooltip<"Stop the pass that checks for moved files">));
  out.push_back(row("comparison.outrider_check_remaining", "Comparison: Check Remaining Files for Moves", "Comparison",
                    search, when_compare_session, move_check<MoveCheck::CheckRemaining>,
                    fixed_tooltip<"Read the files the move check's budget left unread, whatever their size">));
  out.push_back(row("comparison.outrider_score_remaining", "Comparison: Score Remaining Files for Moves", "Comparison",
                    search, when_compare_session, move_check<MoveCheck::ScoreRemaining>,
                    fixed_tooltip<"Score the files the move check skipped at its pair limit, whatever their count">));
  return out;
}

RegistryResult register_session_commands(CommandRegistry& registry) {
  return register_in_order(registry, commands());
}

}  // namespace quibra::ui::session_commands
