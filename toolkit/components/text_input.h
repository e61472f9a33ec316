#pragma once
// Text inputs: one line, or an area that grows from `min_lines` to
// `max_lines` lines and scrolls beyond. Selection by keys and mouse, the
// clipboard, undo, the input method (marked text), a placeholder, and change
// events after every edit. A TextInput is a handle: copies share one input,
// and the listeners of the last frame keep it alive until the next.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/components/text_model.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"

namespace quibra::toolkit {

class Window;

struct TextInputOptions {
  bool multiline = false;
  size_t min_lines = 2;  // areas only
  size_t max_lines = 8;
  std::string placeholder;
};

class TextInput {
 public:
  explicit TextInput(TextInputOptions options = {});

  const std::string& text() const;
  // Replaces the text without a change event (the program, not the user).
  void set_text(std::string_view text);
  void set_placeholder(std::string placeholder);
  TextModel& model();
  const FocusHandle& focus_handle() const;
  void focus(Window& w) const;

  // After every edit of the user's, with the new text.
  Subscription on_change(std::function<void(const std::string&, Window&)> f);
  // Enter in a single-line input, alone or with Control (the key goes on to
  // others as well).
  Subscription on_submit(std::function<void(Window&)> f);
  // The input got or lost the keyboard focus of a window it was drawn in or
  // focused through focus().
  Subscription on_focus(std::function<void(Window&)> f);
  Subscription on_blur(std::function<void(Window&)> f);

  // The input's element for this frame.
  AnyElement render(Window& w, ElementId id);

  // The height the input takes for its current text (pixels).
  float height(Window& w) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
