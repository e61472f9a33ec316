#pragma once
// Element ids of menu rows that the test jig addresses: a fixed prefix per
// menu and the row's key text.
#include <string>
#include <string_view>

namespace quibra::ui::jig_ids {

std::string tab_menu_item(std::string_view key);
std::string strip_menu_item(std::string_view key);
std::string history_menu_item(std::string_view key);
std::string location_menu_item(std::string_view key);
std::string repository_jump_menu_item(std::string_view key);

}  // namespace quibra::ui::jig_ids
