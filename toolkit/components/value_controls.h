#pragma once
// Controls that keep a little state of their own between frames: sliders
// (dragging), number fields (their text while typed) and dropdowns (their
// open menu). Each is a handle; copies share one control.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/components/popup_menu.h"
#include "toolkit/components/text_input.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

class Window;

// The value a slider position stands for: `fraction` (0 to 1) of the way
// from min to max, snapped to whole steps from min (no step: unsnapped).
double slider_value_at(double fraction, double min, double max, double step);
// A typed number, or none when the text is not a whole decimal number.
std::optional<double> parse_number(std::string_view text);

class Slider {
 public:
  Slider(double min, double max, double step, double value);
  double value() const;
  void set_value(double v);  // clamped and snapped, without a change event
  Subscription on_change(std::function<void(double, Window&)> f);
  // Left/right (and down/up) step while the slider has the focus. A width of
  // 0 takes the width of the parent.
  AnyElement render(Window& w, ElementId id, float width = 200);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class NumberField {
 public:
  NumberField(double min, double max, double step, double value);
  double value() const;
  // Shows `v` unless the user is typing in the field.
  void set_value(double v, Window* w = nullptr);
  TextInput& input();
  // A parsed, clamped value after typing or stepping.
  Subscription on_change(std::function<void(double, Window&)> f);
  AnyElement render(Window& w, ElementId id, float width = 120);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

struct DropdownChoice {
  std::string value;
  std::string label;
};

class Dropdown {
 public:
  Dropdown();
  bool is_open() const;
  // The button shows the label of the choice whose value is `current` (or
  // `current` itself); the menu checks it. A pick calls `on_select`.
  AnyElement render(Window& w, ElementId id, const std::vector<DropdownChoice>& choices,
                    const std::string& current, std::function<void(const std::string&, Window&)> on_select,
                    PopupMenuLook look = {});

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
