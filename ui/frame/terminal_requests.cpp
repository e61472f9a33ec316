// The frame's terminal step: the one request a terminal command left is
// taken, cleared and carried out on the active terminal. Text for a shell
// goes through the insert, go-to and run paths with their quoting and
// refusals; nothing here types into a shell itself.
#include <utility>

#include <fmt/format.h>

#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

// Takes the request before carrying it out, so one stored while it is being carried out stays for
// the next call instead of being wiped. The byte is cleared even when it decodes to no request, so
// 200, for example, is dropped rather than tried again.
void UiRoot::apply_terminal_requests() {
  const uint8_t code = std::exchange(terminal_request, request_codes::kNone);
  if (const std::optional<TerminalRequest> request = request_codes::terminal_request_of(code))
    apply_terminal_request(*request);
}

namespace {

terminal::Scroll scroll_of(TerminalScrollStep step) {
  using Kind = terminal::Scroll::Kind;
  switch (step) {
    // A positive delta goes back into the history: from 10 lines back, LineUp leads to 11 and
    // LineDown to 9.
    case TerminalScrollStep::LineUp: return terminal::Scroll::delta(1);
    case TerminalScrollStep::LineDown: return terminal::Scroll::delta(-1);
    case TerminalScrollStep::PageUp: return {Kind::PageUp, 0};
    case TerminalScrollStep::PageDown: return {Kind::PageDown, 0};
    case TerminalScrollStep::Top: return {Kind::Top, 0};
    case TerminalScrollStep::Bottom: return {Kind::Bottom, 0};
  }
  // Only a value that no case names gets here; without this return the function would run off its
  // end.
  return {Kind::Bottom, 0};
}

}  // namespace

void UiRoot::apply_terminal_request(TerminalRequest request) {
  using K = TerminalRequest::Kind;
  TerminalUiState& tu = terminal_ui;
  // With no tabs an index of 0 fails this test (0 < 0), so tab and session stay null and the cases
  // below must check them. A tab can also exist without a session.
  const bool has_tab = tu.active < tu.tabs.size();
  TerminalTab* tab = has_tab ? &tu.tabs[tu.active] : nullptr;
  terminal::TerminalSession* session = tab && tab->session ? &*tab->session : nullptr;
  toolkit::Window* w = window_;
  // Read once, before a case changes the panel or the focus. True implies a window, which is why
  // leave can call blur without a check of its own.
  const bool keys_held = w && panel_shows_terminals() && tu.focus.is_focused(*w);

  // The keyboard back to the window, and a maximised panel to its height.
  auto leave = [&] {
    // A focus request still waiting would otherwise hand the keyboard back to the terminal on a
    // later frame.
    tu.focus_pending = false;
    // Blurs only when the terminal has the keyboard, so that focus held by another input is left
    // alone.
    if (keys_held) w->blur();
    refresh();
    // The call is a toggle: without the test for maximized it would enlarge a panel of normal
    // height.
    if (workbench.open && workbench.maximized) toggle_panel_maximized();
  };
  // The member pointer picks the switch, and the new value is worked out from the settings that
  // update hands in, not from an earlier snapshot.
  auto flip_setting = [&](bool app::settings::TerminalSettings::*field) {
    settings.update([&](app::settings::Settings& s) { s.terminal.*field = !(s.terminal.*field); });
    refresh();
  };

  switch (request.kind) {
    case K::TogglePanel:
      toggle_terminal_panel();
      return;
    case K::Leave:
      leave();
      return;
    // Steps through three states: a hidden panel is shown, a shown one without the keyboard asks
    // for it, and one that has it gives it up but stays open.
    case K::Flip:
      if (!panel_shows_terminals()) {
        toggle_terminal_panel();
      } else if (keys_held) {
        leave();
      } else {
        tu.focus_pending = true;
        refresh();
      }
      return;
    case K::ToggleMouseMode:
      if (!tab) return;
      tab->mouse_to_programs = !tab->mouse_to_programs;
      refresh();
      return;
    case K::InsertName:
    case K::InsertFilePath:
    case K::InsertFolderPath:
    case K::InsertOtherFolder:
      terminal_insert_of(request, terminal_targets());
      return;
    case K::RunFile: {
      TerminalTargets targets = terminal_targets();
      if (!targets.path) return;
      // Run when it has an execute bit, else opened by the desktop's opener.
      std::filesystem::path path = *targets.path;
      // The path is a copy because targets is moved in this same call, and the order in which
      // arguments are evaluated is not fixed.
      terminal_run_file(std::move(path), std::move(targets));
      return;
    }
    case K::Cd:
      if (const TerminalTargets targets = terminal_targets(); targets.folder) terminal_go_to(*targets.folder);
      return;
    case K::Clear:
      if (!session) return;
      session->clear();
      refresh();
      return;
    case K::OpenExternal: {
      const TerminalTargets targets = terminal_targets();
      if (!targets.folder) return;
      // Success is silent; only a failure leaves a notice, with the folder and the error's own
      // text.
      if (base::IoResult<void> opened = open_external_terminal(*targets.folder); !opened)
        notify_user(Notice{.primary = std::nullopt,
                           .secondary = std::nullopt,
                           .kind = NoticeKind::Terminal,
                           .tab = std::nullopt,
                           .message = fmt::format("Could not open a terminal on {}: {}",
                                                  visible_text::for_display(targets.folder->native(), true),
                                                  opened.error().message),
                           .title = std::nullopt,
                           .sticky = false,
                           .level = NoticeLevel::Error});
      return;
    }
    // The default is used only when there is no active tab. A tab whose shell choice is empty
    // passes on the empty choice.
    case K::New:
      // A terminal started with a shell of its own passes that shell on.
      open_terminal_tab(tab ? tab->shell : default_shell_choice());
      return;
    case K::Close:
      if (tab) close_terminal_tab(tu.active);
      return;
    case K::Rename:
      if (tab) open_terminal_rename(tu.active);
      return;
    case K::SetDefaultShell:
      set_default_shell();
      return;
    case K::Scroll:
      // Leaves the shared scroll state untouched when no shell is there to scroll.
      if (!session) return;
      tu.scroll->fraction = 0;
      session->scroll(scroll_of(request.step));
      refresh();
      return;
    case K::ToggleCopyOnSelect:
      flip_setting(&app::settings::TerminalSettings::copy_on_select);
      return;
    case K::ToggleOptionAsMeta:
      flip_setting(&app::settings::TerminalSettings::option_as_meta);
      return;
  }
}

}  // namespace quibra::ui
