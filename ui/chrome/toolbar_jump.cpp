// The toolbar's jump buttons: to the explorer, the comparison, the
// repository or a repository tab's follower, by the active tab's kind.
#include <algorithm>

#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/chrome/toolbar.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/shell/assets.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

// Builds one jump with its note and hint left empty. An empty new_tab means the button runs the
// same command whatever modifiers are held.
ToolbarJump jump(std::string key, std::string label, std::string command, std::optional<std::string> new_tab,
                 bool enabled) {
  ToolbarJump j;
  // Must come before key is moved on the next line, because it still reads it. Key "compare" gives
  // the id "toolbar-jump-compare".
  j.element_id = "toolbar-jump-" + key;
  j.key = std::move(key);
  j.label = std::move(label);
  j.command = std::move(command);
  j.new_tab_command = std::move(new_tab);
  j.enabled = enabled;
  return j;
}

}  // namespace

// Decides which jumps exist and whether the tab's state allows them; toolbar_jump_buttons then
// drops or disables more of them by the state of their commands. A repository jump is added only
// when repository_jump returns one.
std::vector<ToolbarJump> UiRoot::toolbar_jumps() {
  std::vector<ToolbarJump> out;
  const app::TabId tab = state.tabs().active_tab().id;
  switch (active_tab_kind(*this)) {
    case TabKind::Compare:
      out.push_back(jump("explore", "Explore", "session.explore", "session.explore_in_new_tab", true));
      if (auto r = repository_jump(tab, "session.show_in_repository")) out.push_back(std::move(*r));
      break;
    case TabKind::Explore: {
      auto it = explorer_tabs.find(tab);
      const ExplorerTabState* x = it != explorer_tabs.end() ? &it->second : nullptr;
      // A side shows its panel, or its picker while it has none.
      const auto shown = [&](size_t i) {
        // Without explorer state neither side counts as shown, so the compare jump is left out. A
        // null panel counts as shown because its picker stands there.
        return x && !(x->panel_closed && x->closed_side == i) && (!x->panels[i] || x->panels[i]->shown);
      };
      if (shown(0) && shown(1)) {
        // Two shown sides are enough for the jump to appear, but it is enabled only once both
        // panels exist and have a place. A folder on the left and a picker on the right give a
        // disabled button.
        const bool both = x->panels[0] && x->panels[0]->place && x->panels[1] && x->panels[1]->place;
        out.push_back(
            jump("compare", "Compare", "explorer.compare_folders", "explorer.compare_folders_in_new_tab", both));
      }
      if (auto r = repository_jump(tab, "explorer.show_in_repository")) out.push_back(std::move(*r));
      break;
    }
    case TabKind::Repository: {
      out.push_back(jump("explore", "Explore", "repository.explore", "repository.explore_in_new_tab", true));
      bool follower = false;
      // Follower 0 means none. The jump is added either way, and enabled only if some tab in
      // follower_tabs holds the same follower.
      if (auto it = repository_tabs.find(tab); it != repository_tabs.end() && it->second.follower != 0)
        for (const auto& [t, entry] : follower_tabs) follower = follower || entry == it->second.follower;
      out.push_back(jump("follower", "Follower", "repository.follower", std::nullopt, follower));
      break;
    }
    case TabKind::Settings: break;
  }
  return out;
}

std::vector<AnyElement> UiRoot::toolbar_jump_buttons(const std::vector<ToolbarJump>& jumps,
                                                     toolbar_layout::JumpPlace place) {
  std::vector<AnyElement> out;
  if (!window_ || !dispatcher) return out;
  const Theme& theme = theme::global(window_->app()).active;
  const float z = effective_zoom();
  for (const ToolbarJump& j : jumps) {
    const CommandDescriptor* d = dispatcher->registry().find(j.command);
    if (!d) continue;
    ActionContext context{*this, settings, ActionTriggerSource::Pointer};
    const CommandState when = d->when(context);
    // A command in another state gets no button at all, whereas Disabled keeps a muted one.
    if (when != CommandState::Enabled && when != CommandState::Disabled) continue;
    const std::optional<std::string> path = d->icon ? command_icon_path(*d->icon) : std::nullopt;
    if (!path || !Assets::get(*path)) continue;
    const bool enabled = when == CommandState::Enabled && j.enabled;

    ToolbarTooltipSpec spec = toolbar_command_tooltip(j.command).value_or(ToolbarTooltipSpec{std::string(d->title), {}, {}});
    if (j.hint) spec.title = *j.hint;
    if (j.note) spec.note = j.note;
    // Comes after the jump's own note, so the new-tab note wins when both are set.
    if (j.new_tab_command) spec.note = std::string(toolbar::kNewTabNote);

    Svg glyph = svg_asset(*path).size(px(16 * z)).flex_none();
    if (!enabled) glyph.color(theme.colors.muted_foreground);
    Div button = div().id("tool-button").flex().flex_row().items_center().justify_center().flex_none().gap(px(4 * z))
                     .h(px(28 * z)).min_w(px(28 * z)).rounded(theme.radius).child(std::move(glyph));
    if (place == toolbar_layout::JumpPlace::Labelled) {
      button.pad_x(px(6 * z));
      button.child(div().opacity(0.75f).text_size(px(13 * z)).whitespace_nowrap().text_color(theme.colors.muted_foreground)
                       .child(text(j.label)));
    }
    if (enabled) {
      button.cursor_pointer().hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); });
      // The handler runs after this frame's jumps may be gone, so it holds copies of the commands
      // and a weak handle. If the root no longer exists, the click does nothing.
      button.on_click([weak = weak_self, command = j.command, new_tab = j.new_tab_command](const ClickEvent& e,
                                                                                           Window&) {
        auto self = weak.upgrade();
        if (!self) return;
        const Modifiers m = e.modifiers();
        // Without a new-tab command, a held modifier falls through to the plain command.
        const std::string& run = (m.control || m.platform) && new_tab ? *new_tab : command;
        (void)self->get().execute_command(ActionTriggerSource::Pointer, run);
        self->get().refresh();
      });
    }
    // Disabled buttons get their tooltip too; they lack just the click handler and the hover
    // colour.
    out.push_back(tool_button::tool_button_with_tooltip(ElementId(std::string_view(j.element_id)),
                                                        into_any(std::move(button)), std::move(spec)));
  }
  return out;
}

}  // namespace quibra::ui
