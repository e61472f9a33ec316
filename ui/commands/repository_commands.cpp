/*
 * Defines the commands of the "Repository" category and adds them to the registry. Their actions
 * do no git work themselves: they leave a request on the root view and report success at once.
 * Most store a code in `repository_request`, while opening sets a flag and exploring stores a
 * session jump. The actions and tooltips are templates because a descriptor holds plain function
 * pointers, so what varies must be fixed at compile time.
 */
#include "ui/commands/request_commands.h"
#include "ui/commands/repository_commands.h"

#include <utility>
#include <vector>

#include "ui/commands/active_tab_kind.h"
#include "ui/commands/settings_commands.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::repository_commands {

namespace {

using request_codes::RepositoryRequest;

// Each text gives its own function, which fits TooltipOf without any state. The key hint stays
// empty.
template <const char* Text>
CommandTooltip fixed(const ActionContext&) {
  return {Text, std::nullopt};
}

// Success here means only that the request was stored, so a Done outcome, and the history entry
// that follows it, say nothing about how a fetch or clean-up went. The field is assigned, not
// queued: a second request overwrites one still waiting there.
template <RepositoryRequest R>
ActionResult action_request(ActionContext& c) {
  c.root.repository_request = uint8_t(R);
  return {};
}
ActionResult action_open(ActionContext& c) {
  c.root.open_repository_requested = true;
  return {};
}
// The argument travels as the second member of the jump: `action_explore<true>` stores an Explore
// jump with the new-tab flag set.
template <bool NewTab>
ActionResult action_explore(ActionContext& c) {
  c.root.session_jump_request = request_codes::SessionJump{request_codes::SessionJumpKind::Explore, NewTab};
  return {};
}

// Named arrays rather than literals in place, because a string literal cannot be a template
// argument and `fixed` needs an object with static storage.
constexpr char kOpen[] = "Open a repository's branches and history";
constexpr char kRefresh[] = "Refresh refs, statuses and the history";
constexpr char kFetch[] = "Fetch: git fetch --all --prune, run by the app";
constexpr char kCleanUp[] = "Clean up: pick merged branches, stale worktrees and stashes to delete";
constexpr char kExplore[] = "Browse the work tree in the Explorer";
constexpr char kExploreInNewTab[] = "Browse the work tree in a new Explorer tab";
constexpr char kFollower[] = "Open the compare tab that follows this tab's selection, or show it";
constexpr char kToggleFocus[] = "Focus the history on one branch, tag or commit";
constexpr char kToggleFirstParent[] = "git log --first-parent: the mainline reading";
constexpr char kClearFilter[] = "Drop the focus on one tip: every ref's history";
constexpr char kToggleKeepFetching[] = "Keep fetching on an interval";
constexpr char kWriteCommitGraph[] = "git commit-graph write --reachable: a long history reads fast";

// Fixes what these commands share: the category and an empty list of default bindings. Effective
// bindings are therefore empty until the user's overrides name the command.
CommandDescriptor row(std::string_view id, std::string_view title, std::optional<CommandIcon> icon, WhenTest when,
                      CommandAction action, TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = "Repository",
          .icon = icon,
          .bindings = {},
          .when = when,
          .action = action,
          .tooltip = tooltip};
}
// A name is looked up in the icon table when the path is asked for; one the table lacks yields no
// path, not an error.
constexpr CommandIcon named(std::string_view name) { return CommandIcon::named(name); }
constexpr CommandIcon asset(std::string_view path) { return CommandIcon::asset(path); }

using enum RepositoryRequest;
// The one command here that does not depend on a repository tab being active, as it is the way to
// get to one.
CommandDescriptor command_open() {
  return row("repository.open", "Repository: Open…", asset("icons/git-branch.svg"),
             settings_commands::when_always_enabled, action_open, fixed<kOpen>);
}
CommandDescriptor command_refresh() {
  return row("repository.refresh", "Repository: Refresh", named("refresh-cw"), when_repository_tab,
             action_request<Refresh>, fixed<kRefresh>);
}
CommandDescriptor command_fetch() {
  return row("repository.fetch", "Repository: Fetch", named("cloud-download"), when_repository_tab,
             action_request<Fetch>, fixed<kFetch>);
}
CommandDescriptor command_clean_up() {
  return row("repository.clean_up", "Repository: Clean Up Branches and Worktrees", named("broom"),
             when_repository_tab, action_request<CleanUp>, fixed<kCleanUp>);
}
// Goes through the session jump, not `repository_request`, and shares its action template with the
// new-tab variant below.
CommandDescriptor command_explore() {
  return row("repository.explore", "Repository: Explore", asset("icons/compass.svg"), when_repository_tab,
             action_explore<false>, fixed<kExplore>);
}
CommandDescriptor command_explore_in_new_tab() {
  return row("repository.explore_in_new_tab", "Repository: Explore in New Tab", asset("icons/compass.svg"),
             when_repository_tab, action_explore<true>, fixed<kExploreInNewTab>);
}
CommandDescriptor command_follower() {
  return row("repository.follower", "Repository: Show Follower", asset("icons/link.svg"), when_repository_tab,
             action_request<ShowFollower>, fixed<kFollower>);
}
CommandDescriptor command_toggle_focus() {
  return row("repository.toggle_focus", "Repository: Toggle Focus", named("crosshair"), when_repository_tab,
             action_request<ToggleFocus>, fixed<kToggleFocus>);
}
CommandDescriptor command_toggle_first_parent() {
  return row("repository.toggle_first_parent", "Repository: Toggle First Parent Only", named("git-commit-vertical"),
             when_repository_tab, action_request<ToggleFirstParent>, fixed<kToggleFirstParent>);
}
// No icon is given, so code that draws this command must cope with an empty optional.
CommandDescriptor command_clear_filter() {
  return row("repository.clear_filter", "Repository: Show All History", std::nullopt, when_repository_tab,
             action_request<ClearFilter>, fixed<kClearFilter>);
}
CommandDescriptor command_toggle_keep_fetching() {
  return row("repository.toggle_keep_fetching", "Repository: Toggle Keep Fetching", named("cloud-sync"),
             when_repository_tab, action_request<ToggleKeepFetching>, fixed<kToggleKeepFetching>);
}
CommandDescriptor command_write_commit_graph() {
  return row("repository.write_commit_graph", "Repository: Write Commit-Graph", std::nullopt, when_repository_tab,
             action_request<WriteCommitGraph>, fixed<kWriteCommitGraph>);
}

}  // namespace

// Answers Hidden rather than Disabled on other tabs, and the dispatcher then returns before the
// action. That keeps a repository request from being stored by a dispatch while another kind of
// tab is active.
CommandState when_repository_tab(const ActionContext& c) {
  return active_tab_kind(c.root) == TabKind::Repository ? CommandState::Enabled : CommandState::Hidden;
}

// The helper's result is passed on unchanged, so the caller has to check it for a taken id. Place
// a new command in the list with care, as registration order breaks ties between keystrokes.
RegistryResult register_repository_commands(CommandRegistry& registry) {
  return request_commands::register_in_order(
      registry, {command_open(), command_refresh(), command_fetch(), command_clean_up(), command_explore(),
                 command_explore_in_new_tab(), command_follower(), command_toggle_focus(),
                 command_toggle_first_parent(), command_clear_filter(), command_toggle_keep_fetching(),
                 command_write_commit_graph()});
}

}  // namespace quibra::ui::repository_commands
