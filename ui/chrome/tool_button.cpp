/*
 * Builds the element for one registered command's button and the tooltip that goes with it.
 * command_tool_button first settles whether there is a button at all, from the command's lookup,
 * its state and its icon's asset, and returns none before building anything if one of these fails.
 * It then gets the tooltip through toolbar_command_tooltip, which turns the shown key binding into
 * a toolkit keystroke, unless the caller gave one. The result is nested: the glyph in the button,
 * the button in the element with the caller's id, and that in the badge's frame if there is a
 * badge. Theme and zoom are read on each call, so a change shows once the button is built again.
 */
#include "ui/chrome/tool_button.h"

#include <cmath>
#include <utility>

#include "base/utf8.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/value_scope.h"
#include "ui/commands/keybindings.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/assets.h"

namespace quibra::ui {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;

namespace {

// `length` must be the nonzero sequence length found at the start of `bytes`; it is not checked
// here. The lead byte loses its length bits and each later byte adds six: E3 80 80 gives 3 << 12 =
// 0x3000, which white_space accepts.
char32_t code_point(std::string_view bytes, size_t length) {
  const auto b = [&](size_t i) { return char32_t(static_cast<unsigned char>(bytes[i])); };
  switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Unicode's White_Space characters.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as white space. A sequence length of 0 ends the loop with false, since
// removing a prefix of 0 bytes would never get further.
bool only_white_space(std::string_view text) {
  while (!text.empty()) {
    const size_t n = base::utf8_sequence_length(text);
    if (n == 0 || !white_space(code_point(text, n))) return false;
    text.remove_prefix(n);
  }
  return true;
}

// ASCII only and independent of the locale; the bytes of a longer UTF-8 character pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

Div build_toolbar_tooltip(toolkit::Window& window, const ToolbarTooltipSpec& spec) {
  return toolkit::tooltip_content(window, spec.title, spec.keystroke, spec.note);
}

namespace tool_button {

// Modifiers gather in the order of the binding's tokens, and the key goes last wherever it stood.
// If there are several key tokens, the last one wins.
std::optional<toolkit::Keystroke> keybinding_to_keystroke(const KeyBinding& binding) {
  std::string modifiers;
  std::optional<std::string> key;
  for (const KeyToken& t : binding.keys) {
    switch (t.kind) {
      case KeyTokenKind::Ctrl: modifiers += "ctrl-"; break;
      case KeyTokenKind::Alt: modifiers += "alt-"; break;
      case KeyTokenKind::Shift: modifiers += "shift-"; break;
      // The toolkit names the Super key the platform key.
      case KeyTokenKind::Cmd:
      case KeyTokenKind::Meta: modifiers += "platform-"; break;
      case KeyTokenKind::Char: {
        std::string c;
        base::append_utf8(c, t.character);
        // One byte means an ASCII character: 'F' becomes "f", while 'É' takes two bytes and keeps
        // its case.
        if (c.size() == 1) c[0] = lower(c[0]);
        key = std::move(c);
        break;
      }
      case KeyTokenKind::Named: {
        std::string name = t.name;
        for (char& c : name) c = lower(c);
        key = name == "minus" ? "-" : name == "plus" ? "+" : std::move(name);
        break;
      }
    }
  }
  // A Named token with an empty name counts as no key, just like a binding without a key token.
  if (!key || key->empty()) return std::nullopt;
  return toolkit::Keystroke::parse(modifiers + *key);
}

// The tooltip's closure owns its spec, so the content can be built after the caller's values are
// gone.
AnyElement tool_button_with_tooltip(toolkit::ElementId id, AnyElement button, ToolbarTooltipSpec spec) {
  return toolkit::into_any(toolkit::div().id(std::move(id)).flex().flex_none().child(std::move(button)).tooltip(
      [spec = std::move(spec)](toolkit::Window& w) { return toolkit::into_any(build_toolbar_tooltip(w, spec)); }));
}

// The outer element is `relative` so that the badge's absolute position counts from its edges.
// Equal minimum sides keep a short text's pill round, and the padding lets a longer text widen it.
// At z = 2 the pill is at least 22 px each way and rises 2 px above the top edge.
AnyElement with_badge(toolkit::Window& window, AnyElement element, std::string text, float z) {
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  Div badge = toolkit::div()
                  .id("tool-badge")
                  .absolute()
                  .top(px(-z))
                  .right(px(0))
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(9999)
                  .pad_x(px(2 * z))
                  .min_w(px(11 * z))
                  .min_h(px(11 * z))
                  .bg(theme.colors.muted_foreground)
                  .text_color(theme.colors.background)
                  .child(toolkit::text(std::move(text)).text_size(px(8 * z)).line_height(px(8 * z)));
  return toolkit::into_any(toolkit::div().relative().flex().flex_none().child(std::move(element)).child(std::move(badge)));
}

}  // namespace tool_button

// None only for an unregistered command. The keystroke stays unset if the command has no effective
// binding, none to show, or one that has no keystroke form.
std::optional<ToolbarTooltipSpec> UiRoot::toolbar_command_tooltip(std::string_view command) {
  const CommandRegistry& registry = dispatcher->registry();
  const CommandDescriptor* d = registry.find(command);
  if (!d) return std::nullopt;
  ToolbarTooltipSpec spec{std::string(d->title), std::nullopt, std::nullopt};
  if (d->tooltip) {
    ActionContext context{*this, settings, ActionTriggerSource::Pointer};
    const CommandTooltip tip = d->tooltip(context);
    if (!only_white_space(tip.text)) spec.title = std::string(tip.text);
  }
  // The kind of tab takes part in choosing the binding to show, so one command can name different
  // keys on different tabs.
  const bool explorer = state.tabs().active_tab().context.get<app::ExplorerContext>() != nullptr;
  if (const auto bindings = registry.effective_bindings(command, key_bindings.get()))
    if (const auto shown = shown_binding(command, *bindings, kRunningOs, explorer))
      spec.keystroke = tool_button::keybinding_to_keystroke(*shown);
  return spec;
}

std::optional<AnyElement> UiRoot::command_tool_button(toolkit::Window& window, toolkit::ElementId id,
                                                      std::string_view command, const ToolButtonOptions& options) {
  const CommandDescriptor* d = dispatcher->registry().find(command);
  if (!d) return std::nullopt;
  // 1.
  CommandState state_now = CommandState::Hidden;
  // A given state replaces the when-test, which is then not called here.
  if (options.state) {
    state_now = *options.state;
  } else {
    ActionContext context{*this, settings, ActionTriggerSource::Pointer};
    state_now = d->when(context);
  }
  if (state_now != CommandState::Enabled && state_now != CommandState::Disabled) return std::nullopt;
  const bool disabled = state_now == CommandState::Disabled;
  // 2.
  const std::optional<CommandIcon> icon = options.icon ? options.icon : d->icon;
  const std::optional<std::string> path = icon ? command_icon_path(*icon) : std::nullopt;
  // Looked up now, so that an icon name without an asset gives no button rather than an empty one.
  if (!path || !Assets::get(*path)) return std::nullopt;
  // 3. A value's button says how far the value reaches and, for a tab's
  // own, where the one in force came from.
  ToolbarTooltipSpec spec = options.tooltip ? *options.tooltip
                                            : toolbar_command_tooltip(command).value_or(
                                                  ToolbarTooltipSpec{std::string(d->title), std::nullopt, std::nullopt});
  // A note in the caller's tooltip is kept; the scope line only fills an empty place.
  if (!spec.note)
    if (const std::optional<value_scope::ValueScope> scope = value_scope::control_scope(d->id)) {
      std::optional<value_scope::ValueOrigin> origin;
      // The scope doubles as the index into view_value_marks, so the lookup is made for tab-level
      // scopes only. Without a comparison entry for the active tab the origin stays unset.
      if (value_scope::tab_level(*scope))
        if (auto it = compare_tabs.find(state.tabs().active_tab().id); it != compare_tabs.end())
          origin = value_scope::ValueOrigin(it->second.view_value_marks[size_t(*scope)]);
      spec.note = value_scope::scope_line(*scope, origin);
    }
  // 5.
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  // The caller's colour wins even on a disabled button; the muted one is the fallback.
  std::optional<toolkit::Rgba> colour = options.color;
  if (!colour && disabled) colour = theme.colors.muted_foreground;
  // 6.
  const float z = effective_zoom();
  // Only Fixed follows the zoom here: at 1.5 it is 33 px with a 21 px icon, while Small stays at
  // 22 and 14.
  float side = 28, icon_px = 16;
  if (options.size == ToolButtonSize::Small || options.size == ToolButtonSize::Round) side = 22, icon_px = 14;
  if (options.size == ToolButtonSize::Fixed) side = 22 * z, icon_px = 14 * z;
  toolkit::Svg glyph = toolkit::svg_asset(*path).size(px(icon_px)).flex_none();
  if (colour) glyph.color(*colour);
  Div button = toolkit::div()
                   .id("tool-button")
                   .flex()
                   .items_center()
                   .justify_center()
                   .flex_none()
                   .size(px(side))
                   .rounded(options.size == ToolButtonSize::Round ? 9999 : theme.radius)
                   .text_color(theme.colors.foreground)
                   .child(std::move(glyph));
  if (options.selected) button.bg(theme.colors.accent_background);
  // A disabled button gets no pointer, hover or click handler, so pressing it runs nothing.
  if (!disabled) {
    button.cursor_pointer().hover([c = theme.colors.secondary_hover](toolkit::StyleBuilder& b) { b.bg(c); });
    // 7.
    if (!options.no_click)
      button.on_click([weak = weak_self, id = std::string(d->id)](const toolkit::ClickEvent&, toolkit::Window&) {
        // The handler holds the view weakly and has its own copy of the command's id, so it relies
        // on neither the view nor the descriptor staying alive.
        auto self = weak.upgrade();
        if (!self) return;
        (void)self->get().execute_command(ActionTriggerSource::Pointer, id);
        // A button's state and selection are settled while it is built, so the view has to be
        // drawn again after the command.
        self->get().refresh();
      });
  }
  // 8.
  AnyElement out = options.no_tooltip
                       ? toolkit::into_any(toolkit::div().id(std::move(id)).flex().flex_none().child(std::move(button)))
                       : tool_button::tool_button_with_tooltip(std::move(id), toolkit::into_any(std::move(button)),
                                                               std::move(spec));
  // 9.
  if (options.badge) out = tool_button::with_badge(window, std::move(out), *options.badge, z);
  return out;
}

}  // namespace quibra::ui
