#pragma once
// The small controls: buttons, icon buttons, switches, checkboxes, radio
// groups, segmented buttons, key caps, progress circles, links, and the
// content of tooltips. They keep no state: each frame the caller gives the
// current value and gets the change back through a callback.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/input.h"

namespace quibra::toolkit {

class Window;

enum class ButtonVariant : uint8_t { Secondary, Primary, Ghost, Danger };
enum class ButtonSize : uint8_t { Default, Small };

struct ButtonOptions {
  ButtonVariant variant = ButtonVariant::Secondary;
  ButtonSize size = ButtonSize::Default;
  bool disabled = false;
  bool selected = false;  // shown toggled on
  bool round = false;     // fully rounded corners
  std::shared_ptr<const std::string> icon;  // drawn before the label
  std::optional<std::string> tooltip;
};

using ClickHandler = std::function<void(Window&)>;

Div button(Window& w, ElementId id, std::string label, ClickHandler on_click, ButtonOptions o = {});
// A square button holding an icon only.
Div icon_button(Window& w, ElementId id, std::shared_ptr<const std::string> icon, ClickHandler on_click,
                ButtonOptions o = {});

Div switch_control(Window& w, ElementId id, bool on, std::function<void(bool, Window&)> on_change,
                   bool disabled = false);
Div checkbox(Window& w, ElementId id, bool checked, std::string label,
             std::function<void(bool, Window&)> on_change, bool disabled = false);
// Options in a column; the chosen one is reported by index. With a focus
// handle the arrow keys move the choice while the group has the focus.
Div radio_group(Window& w, ElementId id, const std::vector<std::string>& labels, std::optional<size_t> selected,
                std::function<void(size_t, Window&)> on_select, std::optional<FocusHandle> focus = {});
// Toggle buttons in a row, one of them (or none) selected; each button is
// ("<id>", index) inside the group.
Div segmented(Window& w, ElementId id, const std::vector<std::string>& labels, std::optional<size_t> selected,
              std::function<void(size_t, Window&)> on_select);

// A keystroke as key caps: one cap per modifier and one for the key.
Div key_caps(Window& w, const Keystroke& k);
// The label a key cap shows for a key name ("enter" → "Enter", "up" → "↑").
std::string key_cap_label(std::string_view key);

// A ring filled clockwise from the top by `fraction` (0 to 1), `size` pixels.
AnyElement progress_circle(Window& w, float fraction, float size = 16);

Div link(Window& w, ElementId id, std::string label, ClickHandler on_click);

// Tooltip content: a title with an optional shortcut and a second line.
Div tooltip_content(Window& w, std::string title, std::optional<Keystroke> keystroke = {},
                    std::optional<std::string> note = {});

// A text in the muted colour at 0.875 rem.
Text muted_text(Window& w, std::string s);

}  // namespace quibra::toolkit
