// The tab menu and the strip menu: their lines, the opening with the
// window's facts, and what each line does when picked.
#include "ui/tab_strip/tab_menu.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "app/closed_tabs.h"
#include "toolkit/application.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/commands/command_palette.h"
#include "ui/commands/registry.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/places/history_view.h"
#include "ui/places/place_rows.h"
#include "ui/repository/repository_jump.h"
#include "ui/shell/shell.h"

// Builds the lines of the tab menu and the strip menu and carries out the line picked.
// UiRoot::open_tab_menu and open_tab_strip_menu gather a Facts value from the window, lines()
// turns it into grouped rows without touching the window, and open_line_menu shows them with a
// handler for the pick. A pick comes back as one Act value; the tab may have changed by then, so
// act_on_tab looks it up again by id. Apart from that path, reveal starts an outside program with
// this process's environ, and install_menu_keys lets Escape close a window's other popups.
extern char** environ;

namespace quibra::ui {

using app::TabId;

namespace tab_menu {

// The array index is the side number that Place carries, so the order here must match the rows
// built in lines(). A context of another kind falls through to two empty entries.
std::array<std::optional<std::filesystem::path>, 2> tab_paths(const app::Tab& tab) {
  if (const auto* c = tab.context.get<app::CompareSessionContext>()) return {c->left, c->right};
  if (const auto* e = tab.context.get<app::ExplorerContext>()) return {e->left, e->right};
  if (const auto* r = tab.context.get<app::RepositoryContext>()) return {r->path, std::nullopt};
  return {};
}

bool is_blank(const app::Tab& tab) { return tab.is_empty(); }

// This gates duplication twice: lines() greys the row by it, and act_on_tab asks again at the
// pick.
bool has_context(const app::Tab& tab) {
  return !is_blank(tab) && !tab.context.get<app::SettingsContext>();
}

// The views point at string literals, so they stay valid after the call.
std::pair<std::string_view, std::string_view> side_words(bool side_list) {
  if (side_list) return {"Above", "Below"};
  return {"to the Left", "to the Right"};
}

// A pure function of the facts: each group is filled on its own and the order is settled only at
// the end. The follower and place groups can stay empty. Rows that cannot act now are mostly kept
// but disabled, so the menu holds its shape from tab to tab.
std::vector<Line<Act>> lines(const Facts& f) {
  using L = Line<Act>;
  const auto [before, after] = side_words(f.side_list);
  const bool blank = is_blank(f.tab);
  const bool context = has_context(f.tab);
  // Works only on lines made by L::row, since it writes through as_row(). Leaving out the command
  // leaves the row without one.
  auto with = [](L line, bool enabled, std::optional<std::string> command = std::nullopt) {
    line.as_row()->enabled = enabled;
    line.as_row()->command = std::move(command);
    return line;
  };

  std::vector<L> follower;
  if (f.follower) {
    follower.push_back(L::row("stop-following", "Stop Following", StopFollowing{}));
    follower.push_back(L::row("open-unlinked", "Open as a New Tab", OpenUnlinked{}));
  }

  std::vector<L> fresh;
  fresh.push_back(L::row("new-right", fmt::format("New Tab {}", after), NewTabAfter{}));
  fresh.push_back(with(L::row("duplicate", "Duplicate Tab", Duplicate{}), context));

  std::vector<L> placement;
  placement.push_back(L::row("pin", f.tab.pinned ? "Unpin Tab" : "Pin Tab", TogglePin{}));
  placement.push_back(with(L::row("move-new-window", "Move to New Window", MoveToNewWindow{}), !blank, "tab.detach"));
  // A blank tab or a lone window gets the inert line in place of the submenu. The number in a
  // row's id is only its position; the action itself holds the weak window handle, so a window
  // closed in the meantime is noticed at the pick.
  if (!blank && !f.other_windows.empty()) {
    std::vector<L> windows;
    for (size_t i = 0; i < f.other_windows.size(); ++i)
      windows.push_back(L::row(fmt::format("move-window/{}", i), visible_text::for_display(f.other_windows[i].second, true),
                               MoveToWindow{f.other_windows[i].first}));
    placement.push_back(L::submenu("Move to Window", std::move(windows)));
  } else {
    placement.push_back(L::inert("move-window", "Move to Window"));
  }

  std::vector<L> place;
  if (context) {
    const auto paths = tab_paths(f.tab);
    // Wraps an act on a place together with its side. A pick under "Right" becomes Place{1, act},
    // which act_on_tab later resolves through tab_paths(tab)[1].
    auto on = [](uint8_t side) {
      return place_rows::ActOf<Act>([side](PlaceAct act) { return Act{Place{side, act}}; });
    };
    // A repository fills only paths[0], so it gets one line; the other kinds get both sides, even
    // where a side has no path.
    if (f.tab.context.get<app::RepositoryContext>()) {
      place.push_back(place_rows::named_line<Act>("Work Tree", "work-tree", paths[0], f.editors, on(0)));
    } else {
      place.push_back(place_rows::named_line<Act>("Left", "left", paths[0], f.editors, on(0)));
      place.push_back(place_rows::named_line<Act>("Right", "right", paths[1], f.editors, on(1)));
    }
    place.push_back(L::row("copy-link", "Copy quibc:// Link", CopyLink{}));
    const bool targeted = f.tab.context.get<app::CompareSessionContext>() || f.tab.context.get<app::ExplorerContext>();
    // A follower gets the plain row however many targets were found. Otherwise the count decides:
    // none gives no row, one gives the plain row, and three give a submenu with
    // show-in-repository/0 to show-in-repository/2, each carrying its index into the target list.
    if (targeted && (f.follower || f.targets.size() == 1)) {
      place.push_back(L::row("show-in-repository", "Show in Repository", ShowInRepository{}));
    } else if (targeted && f.targets.size() >= 2) {
      std::vector<L> targets;
      for (size_t i = 0; i < f.targets.size(); ++i)
        targets.push_back(L::row(fmt::format("show-in-repository/{}", i), f.targets[i], ShowInRepositoryAt{i}));
      place.push_back(L::submenu("Show in Repository", std::move(targets)));
    }
  }

  std::vector<L> close;
  // Closing stays enabled for a pinned tab too; the pin only protects it from the rows below that
  // close several tabs by position.
  close.push_back(with(L::row("close", "Close Tab", Close{}), true, "tab.close"));
  close.push_back(with(L::row("close-others", "Close Other Tabs", CloseOthers{}), f.other_unpinned));
  close.push_back(with(L::row("close-left", fmt::format("Close Tabs {}", before), CloseBefore{}), f.unpinned_before));
  close.push_back(with(L::row("close-right", fmt::format("Close Tabs {}", after), CloseAfter{}), f.unpinned_after));
  close.push_back(with(L::row("close-missing", "Close Tabs with Missing Folders", CloseMissing{}), f.missing_folders));

  std::vector<L> reopen;
  reopen.push_back(with(L::row("reopen-closed", "Reopen Closed Tab", ReopenClosed{}), f.closed_entries,
                        "tab.reopen_closed"));

  // The order of these pushes is the order of the groups in the menu.
  std::vector<std::vector<L>> groups;
  groups.push_back(std::move(follower));
  groups.push_back(std::move(fresh));
  groups.push_back(std::move(placement));
  groups.push_back(std::move(place));
  groups.push_back(std::move(close));
  groups.push_back(std::move(reopen));
  return line_menu::grouped(std::move(groups));
}

void reveal(const std::filesystem::path& path) {
  // Absolute, so that no argument can read as an option of the program.
  std::error_code ec;
  const std::filesystem::path full = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) {
    std::fprintf(stderr, "%s\n", fmt::format("reveal {}: {}", path.native(), ec.message()).c_str());
    return;
  }
  // The root directory is its own parent and is passed as it is. For example, /a/b.txt opens /a,
  // while / opens /.
  const std::filesystem::path parent = full.has_parent_path() && full.parent_path() != full ? full.parent_path() : full;
  // posix_spawnp takes mutable char pointers, so both strings are copied into locals, which live
  // until the call has returned.
  std::string program = reveal_program;
  std::string argument = parent.native();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // No descriptor of ours is opened here; the ones the program inherits are
  // those without close-on-exec, which the rest of the program avoids.
  const int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number instead of setting errno, so the message is made from
  // the return value.
  if (failed != 0) {
    std::fprintf(stderr, "%s\n", fmt::format("reveal {}: {}", path.native(), std::strerror(failed)).c_str());
    return;
  }
  // Reaped off the interface thread, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is retried, and
    // any other error ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The hook keeps a reference to app, so app must outlive the subscription placed in hooks.
void install_menu_keys(toolkit::Application& app, std::vector<toolkit::Subscription>& hooks) {
  hooks.push_back(toolkit::KeyHooks::of(app.app()).intercept([&app](const toolkit::KeystrokeEvent& e, toolkit::Window& w) {
    // Escape with a modifier held is left to other handlers.
    if (e.keystroke.key != "escape" || e.keystroke.modifiers.any()) return;
    auto shell = AppShell::of(app.app());
    if (!shell) return;
    for (toolkit::Entity<UiRoot>& root : shell->get().window_roots()) {
      UiRoot& r = root.get();
      // The hook sees keystrokes of every window, so only the root that owns the window of this
      // event is touched.
      if (&r.window() != &w) continue;
      bool was_open = false;
      if (r.fs_menu_open()) {
        r.close_fs_menu();
        was_open = true;
      }
      if (r.tab_overflow_anchor) {
        r.tab_overflow_anchor.reset();
        was_open = true;
      }
      AppShell& sh = shell->get();
      // The popover's entry is erased in either case, but it counts as open only if it had a job
      // to show. With no jobs listed, Escape is not swallowed for a popover the user could not
      // see.
      if (sh.transfer_watch.popover_open.contains(r.window_id())) {
        const bool shown = !sh.shown_transfers(sh.transfer_engine.snapshot().jobs).empty();
        sh.transfer_watch.popover_open.erase(r.window_id());
        was_open |= shown;
      }
      // Nothing visible was closed, so the keystroke travels on to whoever else handles Escape.
      if (!was_open) return;
      r.refresh();
      w.stop_propagation();
      return;
    }
  }));
}

}  // namespace tab_menu

namespace tab_strip_menu {

std::vector<Line<Act>> lines(const Facts& f) {
  using L = Line<Act>;
  // The command id goes in twice: into the action, which the handler executes, and into the row's
  // own command field.
  auto command = [](std::string_view id, std::string_view label, std::string_view command, bool enabled = true) {
    L line = L::row(id, label, Command{std::string(command)});
    line.as_row()->command = std::string(command);
    line.as_row()->enabled = enabled;
    return line;
  };
  std::vector<std::vector<L>> groups(4);
  groups[0].push_back(command("new-tab", "New Tab", "tab.new"));
  groups[0].push_back(command("new-window", "New Window", "workbench.new_window"));
  // The index in ReopenAt is the position in f.closed, which open_tab_strip_menu fills from the
  // front of the closed entries, so it is also the index into those entries.
  if (f.closed_entries) {
    std::vector<L> closed;
    for (size_t i = 0; i < f.closed.size(); ++i)
      closed.push_back(L::row(fmt::format("closed/{}", i), f.closed[i], ReopenAt{i}));
    groups[1].push_back(L::submenu("Recently Closed", std::move(closed)));
  } else {
    groups[1].push_back(L::inert("closed", "Recently Closed"));
  }
  groups[1].push_back(command("reopen-closed", "Reopen Closed Tab", "tab.reopen_closed", f.closed_entries));
  groups[2].push_back(command("close-all", "Close All Tabs", "tab.close_all", f.closable));
  // This action is not a registered command here but an alternative of its own, so the row is
  // built without the helper and shows no command.
  L missing = L::row("close-missing", "Close Tabs with Missing Folders", CloseMissing{});
  missing.as_row()->enabled = f.missing_folders;
  groups[2].push_back(std::move(missing));
  groups[3].push_back(command("vertical-tabs", f.vertical_tabs ? "Show Tabs on Top" : "Show Tabs on the Side",
                              "view.vertical_tabs.toggle"));
  return line_menu::grouped(std::move(groups));
}

}  // namespace tab_strip_menu

namespace {

// Unpinned tabs other than `tab`, those before it and those after it, in order.
struct Unpinned {
  std::vector<TabId> others, before, after;
};
// One pass splits the tabs at the given one. With A, a pinned P, B, C and D, asking for B gives
// others A, C, D, before A, and after C, D. If the tab is not in the list, seen never turns true
// and all unpinned tabs land in before.
Unpinned unpinned_around(const app::AppState& state, TabId tab) {
  Unpinned out;
  bool seen = false;
  for (const app::Tab& t : state.tabs().tabs()) {
    if (t.id == tab) {
      seen = true;
      continue;
    }
    if (t.pinned) continue;
    out.others.push_back(t.id);
    (seen ? out.after : out.before).push_back(t.id);
  }
  return out;
}

// The pointer leads into the state's own tab list, so it must not be kept across a call that
// changes the list. Null means the tab is gone.
const app::Tab* find_tab(const app::AppState& state, TabId tab) {
  auto index = state.tabs().index_of(tab);
  return index ? &state.tabs().tabs()[*index] : nullptr;
}

// Runs when a line is picked, which may be long after the opening. A tab closed in the meantime
// makes the pick do nothing.
void act_on_tab(UiRoot& root, TabId id, const tab_menu::Act& act, toolkit::Window& window) {
  using namespace tab_menu;
  const app::Tab* found = find_tab(root.state, id);
  if (!found) return;
  // Copied because the branches below insert, move and close tabs, which could leave found
  // dangling while link and context are still being read.
  const app::Tab tab = *found;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, StopFollowing>) {
          root.stop_following(id);
        } else if constexpr (std::is_same_v<T, OpenUnlinked>) {
          root.state.activate_tab(root.state.insert_tab_after(id, tab.link, tab.context));
        } else if constexpr (std::is_same_v<T, NewTabAfter>) {
          root.state.insert_tab_after(id, app::QuibraURI{app::QuibraURI::Explore{}}, app::SessionContext{app::ExplorerContext{}});
        } else if constexpr (std::is_same_v<T, Duplicate>) {
          // The row's enabled state dates from the opening, so the tab's present state is checked
          // again.
          if (!has_context(tab)) return;
          namespace wr = app::workbench_restore;
          // The view is read before the copy exists: the copy opens as the tab looks now.
          if (tab.context.get<app::CompareSessionContext>()) {
            std::optional<StageRestore> stage = root.capture_stage_restore(id);
            const TabId copy = root.state.insert_tab_after(id, tab.link, tab.context);
            // The restore is filed under the copy's id, so the copy must be inserted first.
            // Without a captured stage the copy simply has no pending restore.
            if (stage) root.pending_restores.insert_or_assign(copy, std::move(*stage));
          } else if (tab.context.get<app::RepositoryContext>()) {
            wr::TabRestore record = root.repository_tab_restore(id);
            const auto& r = std::get<wr::TabRestore::Repository>(record.tab);
            const TabId copy = root.state.insert_tab_after(id, tab.link, tab.context);
            // Not its link number: followers keep following the tab they follow.
            root.repository_restore_bits.insert_or_assign(
                copy, RepositoryRestoreBits{std::nullopt, r.select, r.filter_tip, r.first_parent});
          } else if (const auto* explore = tab.link.get<app::QuibraURI::Explore>()) {
            // The sides come from the tab's link, while the rest of the view comes from the record
            // taken under the original id.
            wr::TabRestore record = root.explorer_tab_restore(id, {explore->left, explore->right});
            const TabId copy = root.state.insert_tab_after(id, tab.link, tab.context);
            root.pending_explorer_restores.insert_or_assign(
                copy, PendingExplorerRestore::of(std::get<wr::TabRestore::Explore>(record.tab)));
          }
        } else if constexpr (std::is_same_v<T, MoveToNewWindow>) {
          root.detach_tab_to(id, std::nullopt);
        } else if constexpr (std::is_same_v<T, TogglePin>) {
          root.state.set_tab_pinned(id, !tab.pinned);
        } else if constexpr (std::is_same_v<T, MoveToWindow>) {
          // A target window that has closed since the opening no longer upgrades, and the tab
          // stays where it is.
          if (a.root.upgrade()) root.move_tab_to_window(id, a.root, std::nullopt);
        } else if constexpr (std::is_same_v<T, Place>) {
          // The side may have lost its path since the menu was built; then nothing happens.
          if (auto path = tab_paths(tab)[a.side]) root.place_act(*path, a.act);
        } else if constexpr (std::is_same_v<T, CopyLink>) {
          window.platform().write_to_clipboard(toolkit::ClipboardItem{tab.link.to_uri_string(), {}});
        } else if constexpr (std::is_same_v<T, Close>) {
          root.request_close_tab(id);
        } else if constexpr (std::is_same_v<T, CloseOthers>) {
          // Worked out anew at the pick, so tabs opened, closed or pinned while the menu was up
          // are taken into account. The two branches below do the same.
          root.request_close_tabs(unpinned_around(root.state, id).others);
        } else if constexpr (std::is_same_v<T, CloseBefore>) {
          root.request_close_tabs(unpinned_around(root.state, id).before);
        } else if constexpr (std::is_same_v<T, CloseAfter>) {
          root.request_close_tabs(unpinned_around(root.state, id).after);
        } else if constexpr (std::is_same_v<T, ReopenClosed>) {
          root.reopen_closed_tab();
        } else if constexpr (std::is_same_v<T, CloseMissing>) {
          root.close_tabs_with_missing_folders();
        } else if constexpr (std::is_same_v<T, ShowInRepository>) {
          root.show_in_repository(id);
        } else if constexpr (std::is_same_v<T, ShowInRepositoryAt>) {
          // Read again: the menu may have stayed open while the tab changed.
          const std::vector<RepositoryTarget> targets = root.repository_targets(id);
          if (a.index < targets.size()) root.open_repository_at(targets[a.index].root, targets[a.index].revision);
        }
      },
      act);
}

// A single tab that passes this test is enough to enable "Close All Tabs".
bool closable(const app::Tab& tab) { return !tab.pinned && !tab_menu::is_blank(tab); }

}  // namespace

// Gathers the facts at the moment of opening. They live only for this call: the lines are built
// from them at once, and the handler keeps nothing but the tab's id.
void UiRoot::open_tab_menu(TabId tab, toolkit::Point at) {
  trace_seam(fmt::format("tab menu {} at {},{}", tab.value, at.x, at.y));
  const app::Tab* found = find_tab(state, tab);
  if (!found) return;
  AppShell& sh = shell.get();
  tab_menu::Facts facts;
  facts.tab = *found;
  facts.follower = follower_tabs.contains(tab);
  facts.side_list = settings.snapshot().workbench.vertical_tabs;
  // This window is left out, so an empty list means there is nowhere else to move the tab. The
  // handles are weak so that an open menu does not keep another window's root alive.
  for (toolkit::Entity<UiRoot>& other : sh.window_roots())
    if (&other.get() != this) facts.other_windows.emplace_back(other.downgrade(), other->window_title_text());
  facts.editors = external_apps::installed();
  for (const RepositoryTarget& target : repository_targets(tab))
    facts.targets.push_back(repository_jump::target_label(target));
  const Unpinned around = unpinned_around(state, tab);
  facts.other_unpinned = !around.others.empty();
  facts.unpinned_before = !around.before.empty();
  facts.unpinned_after = !around.after.empty();
  facts.missing_folders = !tabs_with_missing_folders().empty();
  // closed_tabs may be null, which counts as having no entries.
  facts.closed_entries = sh.closed_tabs && !sh.closed_tabs->entries().empty();
  open_line_menu<tab_menu::Act>(
      tab_menu::lines(facts),
      [tab](UiRoot& root, const tab_menu::Act& act, toolkit::Window& window) { act_on_tab(root, tab, act, window); },
      at, line_menu::pattern("tab-menu/{}"));
}

void UiRoot::open_tab_strip_menu(toolkit::Point at) {
  AppShell& sh = shell.get();
  tab_strip_menu::Facts facts;
  if (sh.closed_tabs) {
    const auto& entries = sh.closed_tabs->entries();
    facts.closed_entries = !entries.empty();
    // Only the labels are capped; closed_entries looks at the whole list. With 14 entries the
    // submenu offers closed/0 to closed/9.
    for (size_t i = 0; i < entries.size() && i < 10; ++i)
      facts.closed.push_back(
          visible_text::for_display(history_view::entry_labels(command_palette::closed_uri(entries[i])).first, true));
  }
  for (const app::Tab& t : state.tabs().tabs()) facts.closable |= closable(t);
  facts.missing_folders = !tabs_with_missing_folders().empty();
  facts.vertical_tabs = settings.snapshot().workbench.vertical_tabs;
  open_line_menu<tab_strip_menu::Act>(
      tab_strip_menu::lines(facts),
      [](UiRoot& root, const tab_strip_menu::Act& act, toolkit::Window&) {
        // Command is the alternative left for the last branch, where std::get throws on anything
        // else. A new alternative in Act needs its own branch before it.
        if (const auto* reopen = std::get_if<tab_strip_menu::ReopenAt>(&act)) {
          root.reopen_closed_tab_at(reopen->index);
        } else if (std::holds_alternative<tab_strip_menu::CloseMissing>(act)) {
          root.close_tabs_with_missing_folders();
        } else {
          // A success redraws every window; a failure has its own report.
          (void)root.execute_command(ActionTriggerSource::Menu, std::get<tab_strip_menu::Command>(act).id);
        }
      },
      at, line_menu::pattern("strip-menu/{}"));
}

}  // namespace quibra::ui
