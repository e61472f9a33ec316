/*
 * Turns tables of rows into the terminal panel's popup menus and hands each finished menu to
 * show_terminal_menu, which records in terminal_ui which one is open. The gear menu opens at once.
 * The context menu takes two steps: it waits for the clipboard's answer, then publishes the
 * terminal status, and only after that asks the commands' when-tests. Callbacks that run later
 * hold a weak reference to the root view and do nothing once it is gone. A command row passes its
 * id to execute_command when it is chosen, so the tables hold no behaviour of their own.
 */
#include "ui/terminal_view/terminal_menus.h"

#include <memory>
#include <string>
#include <utility>

#include "toolkit/components/popup_menu.h"
#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace terminal_gear_menu {

// The empty entries become separators in open_gear_menu. Only the two toggles carry a check value;
// nullopt on the scroll rows means no mark is set at all, which is not the same as false.
std::vector<GearRow> rows(bool mouse_to_programs, bool copy_on_select) {
  return {{"terminal.toggle_mouse_mode", "Mouse Mode", mouse_to_programs},
          {"terminal.toggle_copy_on_select", "Copy on Select", copy_on_select},
          {},
          {"terminal.scroll_line_up", "Scroll Up One Line", std::nullopt},
          {"terminal.scroll_line_down", "Scroll Down One Line", std::nullopt},
          {"terminal.scroll_page_up", "Scroll Up One Page", std::nullopt},
          {"terminal.scroll_page_down", "Scroll Down One Page", std::nullopt},
          {"terminal.scroll_to_top", "Scroll to Top", std::nullopt},
          {"terminal.scroll_to_bottom", "Scroll to Bottom", std::nullopt},
          {},
          {"terminal.settings", "Terminal Settings…", std::nullopt}};
}

}  // namespace terminal_gear_menu

namespace terminal_context_menu {

// Copy and Paste depend on the arguments alone. The command rows ask the registry through `root`,
// so the terminal status must be published before the call. Positions count the separators: Copy
// is row 0 and Run File is row 7, which the tests rely on.
std::vector<Row> rows(bool has_selection, bool clipboard_has_text, bool executable, UiRoot& root) {
  // Hidden and a command the registry lacks disable the row alike.
  auto enabled = [&root](std::string_view id) {
    // Without a dispatcher the lookup yields null, so the command rows come out disabled.
    const CommandDescriptor* d = root.dispatcher ? root.dispatcher->registry().find(id) : nullptr;
    if (!d) return false;
    const ActionContext context{root, root.settings, ActionTriggerSource::Menu};
    return d->when(context) == CommandState::Enabled;
  };
  // `also` is tested first: with `executable` false, Run File is disabled without asking its
  // when-test; with it true, the when-test still decides.
  auto command = [&](std::string_view id, std::string_view label, bool also = true) {
    return Row{Row::Kind::Command, id, label, also && enabled(id)};
  };
  return {{Row::Kind::Copy, {}, "Copy", has_selection},
          {Row::Kind::Paste, {}, "Paste", clipboard_has_text},
          {},
          command("terminal.insert_name", "Insert File Name"),
          command("terminal.insert_path", "Insert File Path"),
          command("terminal.insert_folder", "Insert Folder Path"),
          command("terminal.insert_other_folder", "Insert Other Folder Path"),
          command("terminal.run_file", "Run File", executable),
          command("terminal.cd", "cd to Folder"),
          {},
          command("terminal.clear", "Clear")};
}

}  // namespace terminal_context_menu

namespace {

// "terminal.scroll_to_top" → "terminal-gear-scroll_to_top".
std::string row_id(std::string_view menu, std::string_view command) {
  // Only the part up to the first dot is dropped, and a command without a dot is kept whole:
  // "clear" in menu "terminal-context" would give "terminal-context-clear", just as
  // "terminal.clear" does.
  const size_t dot = command.find('.');
  return std::string(menu) + "-" + std::string(command.substr(dot == std::string_view::npos ? 0 : dot + 1));
}

// A command row's action: the command as from a menu, on the root view
// while it exists.
std::function<void()> run_command(toolkit::WeakEntity<UiRoot> self, std::string_view id) {
  // The closure keeps `id` as a view, not a copy, so the text must outlive the menu. The ids that
  // reach it here are string literals from the row tables.
  return [self, id] {
    auto r = self.upgrade();
    if (!r) return;
    r->get().execute_command(ActionTriggerSource::Menu, id);
    r->get().refresh();
  };
}

}  // namespace

// Shared by both menus: the key hint of a command row, the keyboard to the
// new menu, and on dismissal the keyboard back to the grid. The bottom
// panel's one popup slot holds it, so it replaces any menu there.
void UiRoot::show_terminal_menu(toolkit::PopupMenu menu, std::optional<StripMenu> TerminalUiState::*held,
                                toolkit::Point at) {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  menu.restore_focus_to(terminal_ui.focus);
  // `held` is a pointer to the TerminalUiState field this menu occupies, so one callback serves
  // every caller and clears the right field.
  menu.on_dismissed([self, held](toolkit::MenuDismissReason) {
    auto r = self.upgrade();
    if (!r) return;
    (r->get().terminal_ui.*held).reset();
    if (auto* w = r->get().window_) r->get().terminal_ui.focus.focus(*w);
    r->get().refresh();
  });
  if (window_) menu.focus(*window_);
  // All three fields are cleared before one is set, so after this call only the new menu is
  // recorded as open, whichever was recorded before.
  terminal_ui.shell_menu.reset();
  terminal_ui.gear_menu.reset();
  terminal_ui.context_menu.reset();
  terminal_ui.*held = StripMenu{nullptr, at, nullptr};
  show_popup_menu(PopupMenuSlot::BottomPanel, std::move(menu));
}

toolkit::MenuItem UiRoot::terminal_command_row(std::string_view menu, std::string_view command, std::string_view label) {
  toolkit::MenuItem item = toolkit::MenuItem::row(row_id(menu, command), std::string(label), run_command(weak_self, command));
  // The hint comes from the command's toolbar tooltip; a command without a tooltip or without a
  // keystroke gets a row with no hint.
  if (std::optional<ToolbarTooltipSpec> tip = toolbar_command_tooltip(command); tip && tip->keystroke)
    item.key_hint = tip->keystroke;
  return item;
}

void UiRoot::open_gear_menu(toolkit::Point at) {
  const TerminalUiState& tu = terminal_ui;
  // `active` may not name a tab, for instance when there are none. Mouse mode then counts as on
  // and its row shows a check mark.
  const bool mouse_mode = tu.active < tu.tabs.size() ? tu.tabs[tu.active].mouse_to_programs : true;
  std::vector<toolkit::MenuItem> items;
  for (const terminal_gear_menu::GearRow& row :
       terminal_gear_menu::rows(mouse_mode, settings.snapshot().terminal.copy_on_select)) {
    if (row.command.empty()) {
      items.push_back(toolkit::MenuItem::separator());
      continue;
    }
    toolkit::MenuItem item = terminal_command_row("terminal-gear", row.command, row.label);
    // A toggle that is off still passes false here; rows holding nullopt are left untouched.
    if (row.checked) item.with_checked(*row.checked);
    items.push_back(std::move(item));
  }
  toolkit::PopupMenuLook look;
  // The menu is scaled by the font setting times the zoom: a font scale of 1.5 at zoom 2 gives 3.
  look.scale = float(settings.snapshot().font.scale) * effective_zoom();
  show_terminal_menu(toolkit::PopupMenu("terminal-gear-menu", std::move(items), at, look), &TerminalUiState::gear_menu,
                     at);
}

void UiRoot::open_terminal_context_menu(toolkit::Point at) {
  // Recorded before the clipboard is asked, so the requested point can be read while the menu
  // itself is not open yet.
  terminal_ui.context_menu_asked = at;
  // The clipboard answers later; the menu opens with its answer.
  app_->platform().read_from_clipboard([self = weak_self, at](std::optional<toolkit::ClipboardItem> clip) {
    auto r = self.upgrade();
    if (!r) return;
    // A clip that holds files but no text counts as no text, so Paste stays disabled for it.
    r->get().open_terminal_context_menu_with(at, clip && !clip->text.empty());
  });
}

void UiRoot::open_terminal_context_menu_with(toolkit::Point at, bool clipboard_has_text) {
  // The when-tests below see this moment's targets and focus.
  publish_terminal_status(window_ ? window_->focused() : std::nullopt);
  TerminalUiState& tu = terminal_ui;
  // Null when no tab is active or the active tab has no session; there is then no selection and
  // Copy is disabled.
  terminal::TerminalSession* session =
      tu.active < tu.tabs.size() && tu.tabs[tu.active].session ? &*tu.tabs[tu.active].session : nullptr;
  const std::optional<std::string> selected = session ? session->selection_text() : std::nullopt;
  const bool has_selection = selected && !selected->empty();

  toolkit::WeakEntity<UiRoot> self = weak_self;
  std::vector<toolkit::MenuItem> items;
  using Kind = terminal_context_menu::Row::Kind;
  for (const terminal_context_menu::Row& row :
       terminal_context_menu::rows(has_selection, clipboard_has_text, terminal_targets().executable, *this)) {
    toolkit::MenuItem item;
    switch (row.kind) {
      case Kind::Separator:
        // The separator is pushed here and the loop goes on, skipping the shared end that sets the
        // disabled flag and pushes `item`.
        items.push_back(toolkit::MenuItem::separator());
        continue;
      case Kind::Copy:
        // The terminal that is active when the row runs.
        item = toolkit::MenuItem::row("terminal-context-copy", std::string(row.label), [self] {
          auto r = self.upgrade();
          if (!r) return;
          TerminalUiState& t = r->get().terminal_ui;
          // The selection is read again because it may have changed since the menu opened. If it
          // is gone or empty, nothing is written and the clipboard keeps what it had.
          if (t.active < t.tabs.size() && t.tabs[t.active].session)
            if (std::optional<std::string> text = t.tabs[t.active].session->selection_text(); text && !text->empty())
              r->get().app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
          r->get().refresh();
        });
        break;
      case Kind::Paste:
        // The clipboard answer from the opening only decided whether this row is enabled; it is
        // not passed on to terminal_paste.
        item = toolkit::MenuItem::row("terminal-context-paste", std::string(row.label), [self] {
          auto r = self.upgrade();
          if (!r) return;
          r->get().terminal_paste();
          r->get().refresh();
        });
        break;
      case Kind::Command:
        item = terminal_command_row("terminal-context", row.command, row.label);
        break;
    }
    item.with_disabled(!row.enabled);
    items.push_back(std::move(item));
  }
  toolkit::PopupMenuLook look;
  look.scale = float(settings.snapshot().font.scale) * effective_zoom();
  show_terminal_menu(toolkit::PopupMenu("terminal-context-menu", std::move(items), at, look),
                     &TerminalUiState::context_menu, at);
}

}  // namespace quibra::ui
