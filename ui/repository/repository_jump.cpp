// The jumps between tabs and repositories: from a compare or explorer tab
// to the Repository tab of the work tree its sides lie in (a menu when they
// lie in two), from a follower back to the tab it follows, and from a
// Repository tab's selection to the two locations a compare tab shows.
#include "ui/repository/repository_jump.h"

#include <cstdlib>

#include "core/vfs/vfs_path.h"
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/chrome/toolbar.h"
#include "ui/frame/ui_root.h"
#include "ui/places/line_menu.h"
#include "ui/repository/repository_files.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using app::TabId;
using view::repo::RowId;
namespace fs = std::filesystem;

std::string repository_full_hex(const core::repo::ObjectId& id);

namespace {

// The path's components, without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
  // The root stays a component of its own: "/a/b/" gives "/", "a" and "b".
  std::vector<fs::path> out;
  for (const fs::path& part : path)
    if (!part.empty()) out.push_back(part);
  return out;
}

// The two location texts of a compare or explorer tab; none for other tabs.
std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> tab_sides(const app::AppState& state,
                                                                                          TabId tab) {
  auto index = state.tabs().index_of(tab);
  if (!index) return std::nullopt;
  const app::SessionContext& context = state.tabs().tabs()[*index].context;
  const auto text = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return p->string();
  };
  // A compare tab has both sides, while an explorer tab may lack either one, which is why each
  // half of the pair is optional.
  if (const auto* c = context.get<app::CompareSessionContext>())
    return std::pair{std::optional(c->left.string()), std::optional(c->right.string())};
  if (const auto* e = context.get<app::ExplorerContext>()) return std::pair{text(e->left), text(e->right)};
  return std::nullopt;
}

// The Repository tab of this window that the follower key names.
std::optional<TabId> followed_here(const UiRoot& root, FollowerEntry entry) {
  // A state may still be held for a tab that is no longer in the tab list, so the tab has to be
  // found there too before anyone is sent to it.
  for (const auto& [tab, s] : root.repository_tabs)
    if (s.follower == entry && root.state.tabs().index_of(tab)) return tab;
  return std::nullopt;
}

}  // namespace

namespace repository_jump {

// "/srv/app/" gives "app". The root directory and an empty path have no last name to show, so they
// come back whole.
std::string repo_name(const fs::path& path) {
  const std::vector<fs::path> parts = components(path);
  if (parts.empty() || parts.back() == "/") return core::vfs::lossy_text(path.native());
  return core::vfs::lossy_text(parts.back().native());
}

// Whole components are compared, not characters: with a home of "/home/me", "/home/me/src/app"
// becomes "~/src/app", while "/home/me2/src" is left alone. An unset or empty HOME leaves every
// path as it is.
std::string tilde(const fs::path& path) {
  const std::string whole = core::vfs::lossy_text(path.native());
  const char* home = std::getenv("HOME");
  if (!home || !*home) return whole;
  const std::vector<fs::path> at = components(path), base = components(fs::path(home));
  // The size test has to come first, because std::equal reads as many components from the path as
  // the home folder has.
  if (base.size() > at.size() || !std::equal(base.begin(), base.end(), at.begin())) return whole;
  fs::path rest;
  for (std::size_t i = base.size(); i < at.size(); ++i) rest /= at[i];
  if (rest.empty()) return "~";
  return "~/" + core::vfs::lossy_text(rest.native());
}

// A label reads like "Left: app @ main — ~/src", where the last part is the folder that holds the
// repository, so two of the same name can be told apart.
std::string target_label(const RepositoryTarget& target) {
  const fs::path parent = target.root.parent_path();
  // The parent of "/" is "/" itself, so a parent equal to the root counts as none.
  const bool has_parent = !parent.empty() && parent != target.root;
  return fmt::format("{}: {}{} — {}", target.side == RepositoryTarget::Side::Left ? "Left" : "Right",
                     repo_name(target.root), target.revision ? fmt::format(" @ {}", *target.revision) : "",
                     has_parent ? tilde(parent) : "");
}

}  // namespace repository_jump

// --- from a tab to its repository ---

std::vector<RepositoryTarget> UiRoot::repository_targets(TabId tab) {
  // The answer is kept per tab and reused while both side texts stay the same, which spares the
  // disk when the toolbar asks again. A changed side causes a new lookup that overwrites the
  // entry.
  const auto sides = tab_sides(state, tab);
  if (!sides) return {};
  auto cached = jump_targets.find(tab);
  if (cached != jump_targets.end() && cached->second.left == sides->first && cached->second.right == sides->second)
    return cached->second.targets;
  // Each side's walk up to its ".git" asks the disk once per folder.
  JumpTargets fresh{sides->first, sides->second, repository_jump::resolve_targets(sides->first, sides->second)};
  std::vector<RepositoryTarget> out = fresh.targets;
  jump_targets.insert_or_assign(tab, std::move(fresh));
  return out;
}

// A follower first looks for the tab it follows in this window, then in the others, and the first
// match ends the search. Only when none is found, or when the tab is no follower, do its sides
// decide: no target does nothing, one opens directly and two bring up a menu.
void UiRoot::show_in_repository(TabId tab) {
  if (auto follows = follower_tabs.find(tab); follows != follower_tabs.end()) {
    const FollowerEntry entry = follows->second;
    if (std::optional<TabId> here = followed_here(*this, entry)) {
      state.activate_tab(*here);
      refresh();
      return;
    }
    // The loop goes over a copy of the window list, so activating a tab or window cannot disturb
    // it.
    for (const WindowEntry& other : std::vector<WindowEntry>(shell->windows)) {
      if (other.window == window_id_) continue;
      auto root = other.root.upgrade();
      // A root that is already gone is skipped, and so is this one, which has been searched above.
      if (!root || &root->get() == this) continue;
      std::optional<TabId> there = followed_here(root->get(), entry);
      if (!there) continue;
      app_->app().update([&] {
        UiRoot& r = root->get();
        r.state.activate_tab(*there);
        r.refresh();
      });
      // A window closed meanwhile is passed over.
      if (toolkit::Window* w = app_->window(other.window)) w->platform_window().activate();
      return;
    }
    // The tab it followed is gone everywhere: its sides decide.
  }
  const std::vector<RepositoryTarget> targets = repository_targets(tab);
  if (targets.empty()) return;
  if (targets.size() == 1) return open_repository_at(targets.front().root, targets.front().revision);

  std::vector<Line<std::size_t>> lines;
  // Each line carries its index into targets. The callback keeps its own copy of that list, so a
  // choice still fits if the tab's sides change while the menu is open.
  for (std::size_t i = 0; i < targets.size(); ++i)
    lines.push_back(Line<std::size_t>::row(targets[i].side == RepositoryTarget::Side::Left ? "left" : "right",
                                           repository_jump::target_label(targets[i]), i));
  // The menu opens at the mouse, or at the origin when there is no window to ask.
  const toolkit::Point at = window_ ? window_->mouse_position() : toolkit::Point{};
  open_line_menu<std::size_t>(
      std::move(lines),
      [targets](UiRoot& root, const std::size_t& i, toolkit::Window&) {
        if (i < targets.size()) root.open_repository_at(targets[i].root, targets[i].revision);
      },
      at, line_menu::pattern("repo-jump-menu/{}"));
}

std::string UiRoot::repository_jump_detail(TabId tab) {
  if (follower_tabs.contains(tab)) return "Back to the Repository tab this follows";
  const std::vector<RepositoryTarget> targets = repository_targets(tab);
  // A single target is spelled out with its revision and path. Several are only named, as in "app
  // or lib".
  if (targets.size() == 1) {
    const RepositoryTarget& t = targets.front();
    return fmt::format("{}{} — {}", repository_jump::repo_name(t.root),
                       t.revision ? fmt::format(" @ {}", *t.revision) : "", repository_jump::tilde(t.root));
  }
  std::string out;
  for (const RepositoryTarget& t : targets) out += (out.empty() ? "" : " or ") + repository_jump::repo_name(t.root);
  return out;
}

std::optional<ToolbarJump> UiRoot::repository_jump(TabId tab, std::string_view command) {
  // Without a followed tab or a target there is no button at all, so one that is returned can be
  // marked enabled outright.
  if (!follower_tabs.contains(tab) && repository_targets(tab).empty()) return std::nullopt;
  ToolbarJump j;
  j.key = "repository";
  j.element_id = "toolbar-jump-repository";
  j.label = "Repository";
  j.command = std::string(command);
  j.note = repository_jump_detail(tab);
  j.enabled = true;
  return j;
}

// --- from a repository tab's selection to a comparison ---

std::optional<std::pair<std::string, std::string>> UiRoot::repository_comparison_uris(TabId repository) const {
  auto it = repository_tabs.find(repository);
  if (it == repository_tabs.end()) return std::nullopt;
  const std::optional<view::repo::Comparison> comparison = it->second.panel.comparison();
  if (!comparison) return std::nullopt;
  auto older = repository_view::side_uri(it->second.path, comparison->older);
  auto newer = repository_view::side_uri(it->second.path, comparison->newer);
  // Both sides need an address: a pair with one missing would not make a comparison. The older
  // side comes first and becomes the left one in repository_open_in_new_tab.
  if (!older || !newer) return std::nullopt;
  return std::pair{std::move(*older), std::move(*newer)};
}

// The result tells whether the selection made a comparison, not whether the tab opened. A failed
// route still returns true and is reported to the user as a warning notice.
bool UiRoot::repository_open_in_new_tab(TabId tab) {
  const auto sides = repository_comparison_uris(tab);
  if (!sides) return false;
  const app::QuibraURI link{app::QuibraURI::Compare{sides->first, sides->second}};
  const RouteOutcome outcome = open_uri_in_tab_from(link, false);
  if (const auto* failed = std::get_if<RouteFailure>(&outcome)) {
    Notice n;
    n.kind = NoticeKind::Git;
    n.level = NoticeLevel::Warning;
    n.message = failed->text;
    notify_user(std::move(n));
  }
  refresh();
  return true;
}

// The folder is set for any live repository tab; a name or path is added only when something is
// selected in the part that has the focus.
TerminalTargets UiRoot::repository_terminal_targets(TabId tab) const {
  TerminalTargets out;
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !state.tabs().index_of(tab)) return out;
  const RepositoryTabState& s = it->second;
  const view::repo::RepositoryPanel& panel = s.panel;
  out.folder = s.path;
  if (s.history_focused) {
    std::optional<RowId> row = panel.selection;
    // The keyboard cursor takes precedence over the selection, but only while its row is loaded
    // and on display. A cursor on a row hidden by a narrowed find falls back to the selection.
    if (s.history_cursor)
      if (auto index = panel.row_index(*s.history_cursor); index && panel.display_of(*index)) row = s.history_cursor;
    if (!row) return out;
    if (const auto* c = std::get_if<RowId::Commit>(&row->value)) {
      out.name = repository_full_hex(c->id);
    } else {
      std::size_t index = 0;
      std::visit([&](const auto& v) {
        if constexpr (requires { v.index; }) index = v.index;
      }, row->value);
      // The row may name a worktree that has since left the list; then only the folder is given.
      if (index < panel.worktrees.size()) out.path = panel.worktrees[index].path;
    }
    return out;
  }
  if (!s.tree_selected) return out;
  // A worktree chosen in the tree gives its path, and any other entry gives the ref name the panel
  // has for it.
  if (const auto* w = std::get_if<view::repo::RefKey::Worktree>(&s.tree_selected->value)) out.path = w->path;
  else out.name = panel.ref_name(*s.tree_selected);
  return out;
}

}  // namespace quibra::ui
