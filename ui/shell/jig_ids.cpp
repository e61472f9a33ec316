/*
 * Puts a menu's fixed prefix, slash included, in front of a row's key, so the same key gives
 * different ids in different menus: "copy" becomes "tab-menu/copy" in one and "strip-menu/copy" in
 * another.
 */
#include "ui/shell/jig_ids.h"

namespace quibra::ui::jig_ids {

namespace {

std::string join(std::string_view prefix, std::string_view key) {
  std::string id(prefix);
  id += key;
  return id;
}

}  // namespace

std::string tab_menu_item(std::string_view key) { return join("tab-menu/", key); }
std::string strip_menu_item(std::string_view key) { return join("strip-menu/", key); }
std::string history_menu_item(std::string_view key) { return join("history-menu/", key); }
std::string location_menu_item(std::string_view key) { return join("location-menu/", key); }
std::string repository_jump_menu_item(std::string_view key) { return join("repo-jump-menu/", key); }

}  // namespace quibra::ui::jig_ids
