#pragma once
// The words of the questions about unsaved files.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quibra::ui::unsaved {

// The heading and the line of the question asked when a drag would carry
// unsaved files: singular for one file (with its name when known, shortened
// in the middle to 40 characters), plural with the count otherwise.
std::pair<std::string, std::string> unsaved_drag_asks(std::string_view name, size_t count);

// The save and discard items' words for `count` files with unsaved edits.
std::pair<std::string, std::string> unsaved_labels(size_t count);

}  // namespace quibra::ui::unsaved
