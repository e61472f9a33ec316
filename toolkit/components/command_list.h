#pragma once
// A query field over a grouped list: the rows the caller builds for the
// query each frame, one highlighted row that up and down move, and a
// confirm (Enter or a click) that reports the highlighted position. Also a
// placeholder, a busy mark, the text shown when nothing matches, and a
// footer under the list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/components/text_input.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

class Window;

struct CommandListItem {
  std::string label;
  bool disabled = false;
  bool current = false;  // stands for what is active now; the list marks it
  // Draws the row's content; none: the label.
  std::function<AnyElement(Window&, bool highlighted)> render;
};

struct CommandListGroup {
  std::optional<std::string> title;
  std::vector<CommandListItem> items;
};

struct CommandListPosition {
  size_t group = 0;
  size_t row = 0;
  bool operator==(const CommandListPosition&) const = default;
};

// The position of the `flat`-th row across the groups, if there is one.
std::optional<CommandListPosition> command_list_position(const std::vector<CommandListGroup>& groups, size_t flat);

struct CommandListOptions {
  std::string empty_text;
  AnyElement footer;
  float max_list_height = 400;
  std::function<void(CommandListPosition, Window&)> on_confirm;
};

class CommandList {
 public:
  explicit CommandList(std::string placeholder = {});

  TextInput& query();
  const std::string& text() const;
  void set_busy(bool busy);
  bool busy() const;
  size_t highlighted() const;
  // Moves the highlight by `step` rows over `total`, wrapping around.
  void move(int step, size_t total);

  AnyElement render(Window& w, ElementId id, std::vector<CommandListGroup> groups, CommandListOptions o);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
