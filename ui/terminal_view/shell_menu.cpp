/*
 * Builds the menu that opens a terminal tab with a chosen shell or makes the active tab's shell
 * the default. open_shell_menu takes one settings snapshot, resolves the default, merges it into
 * the available shells and turns the result into rows. The rows hold a weak handle to the root and
 * do nothing once it is gone.
 */
#include "ui/terminal_view/shell_menu.h"

#include "toolkit/components/popup_menu.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace shell_menu {

app::ShellEntry default_entry(const app::settings::TerminalSettings& terminal, const app::ShellEntry& system) {
  auto chosen = terminal.chosen_shell();
  if (!chosen) return system;
  return {app::shells::shell_label(chosen->program), chosen->program, chosen->args};
}

// The first match takes the check, so duplicate entries never show two. With three shells and no
// match the default becomes the fourth row and checked is 3; an empty list still yields one
// checked entry.
Offered offered(const app::ShellEntry& default_shell, std::vector<app::ShellEntry> available) {
  const app::settings::ShellSetting wanted = app::ShellEntry::setting(default_shell);
  Offered out;
  out.entries = std::move(available);
  for (size_t i = 0; i < out.entries.size(); ++i)
    if (app::ShellEntry::matches(out.entries[i], wanted)) {
      out.checked = i;
      return out;
    }
  out.entries.push_back(default_shell);
  out.checked = out.entries.size() - 1;
  return out;
}

}  // namespace shell_menu

void UiRoot::set_default_shell() {
  // The menu has its last row even when there is no tab, so the index is checked on the click.
  if (terminal_ui.active >= terminal_ui.tabs.size()) return;
  const terminal::ShellChoice& shell = terminal_ui.tabs[terminal_ui.active].shell;
  std::optional<app::settings::ShellSetting> stored;
  // A tab with no shell choice of its own clears the setting instead of pinning a program.
  if (shell) stored = app::settings::ShellSetting{shell->program, shell->args};
  settings.update([&](app::settings::Settings& s) { s.terminal.shell = stored; });
  refresh();
}

void UiRoot::open_shell_menu(toolkit::Point position) {
  const auto snap = settings.snapshot();
  const app::ShellEntry fallback = shell_menu::default_entry(snap.terminal, app::shells::system_shell());
  const shell_menu::Offered offered = shell_menu::offered(fallback, app::shells::available_shells());
  toolkit::WeakEntity<UiRoot> self = weak_self;
  std::vector<toolkit::MenuItem> rows;
  for (size_t i = 0; i < offered.entries.size(); ++i) {
    const app::ShellEntry& e = offered.entries[i];
    terminal::ShellProgram program{e.program, e.args};
    rows.push_back(toolkit::MenuItem::row("shell-" + std::to_string(i), e.label, [self, program] {
                     if (auto r = self.upgrade()) r->get().open_terminal_tab(program);
                   }).with_checked(i == offered.checked));
  }
  rows.push_back(toolkit::MenuItem::separator());
  const std::string label =
      terminal_ui.active < terminal_ui.tabs.size() ? terminal_ui.tabs[terminal_ui.active].label : std::string();
  rows.push_back(toolkit::MenuItem::row("make-default", "Make \u201c" + label + "\u201d the default", [self] {
    if (auto r = self.upgrade()) r->get().set_default_shell();
  }));
  toolkit::PopupMenu menu("shell-menu", std::move(rows), position, {.scale = effective_zoom()});
  menu.restore_focus_to(terminal_ui.focus);
  menu.on_dismissed([self](toolkit::MenuDismissReason) {
    auto r = self.upgrade();
    if (!r) return;
    r->get().terminal_ui.shell_menu.reset();
    if (auto* w = r->get().window_) r->get().terminal_ui.focus.focus(*w);
    r->get().refresh();
  });
  if (window_) menu.focus(*window_);
  // Keeps only the position; the menu itself moves into the popup slot. The value stays set until
  // on_dismissed resets it.
  terminal_ui.shell_menu = StripMenu{nullptr, position, nullptr};
  show_popup_menu(PopupMenuSlot::BottomPanel, std::move(menu));
}

}  // namespace quibra::ui
